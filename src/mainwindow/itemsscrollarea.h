#pragma once

// The side lists of the main window. For now it carries the program-wide switch that stops
// the side lists from rebuilding while many objects arrive at once (the client's load of
// the serving workstation's objects); the widget itself joins it later.
class ItemsScrollArea
{
public:
    static void suspendListUpdate();
    static void resumeListUpdate();
    static bool isListUpdateSuspended();
};
