#pragma once

// The side lists of the main window: the program-wide switch that stops the side lists from
// rebuilding while many objects arrive at once (the client's load of the serving
// workstation's objects).
class ItemsScrollArea
{
public:
    static void suspendListUpdate();
    static void resumeListUpdate();
    static bool isListUpdateSuspended();
};
