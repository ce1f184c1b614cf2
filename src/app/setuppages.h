#pragma once

class MainWindow;

// Hands the main window its settings pages in the order of its tool box (the two light pages
// only while the light menu is enabled) and the other-settings page the forms of this
// workstation.
void installSetupPages(MainWindow *window);
