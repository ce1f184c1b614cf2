#pragma once

class IVeltoApplication;

// Makes the one hidden window of the automatic graph exports, which searches for due graphs
// for as long as the application runs.
void installAutoReports(IVeltoApplication *application);
