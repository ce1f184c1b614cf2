#pragma once

class AutoReportForm;
class IVeltoApplication;

// Makes the one hidden window of the automatic graph exports, which searches for due graphs
// for as long as the application runs, and returns it. A client workstation gets none (null):
// the serving workstation exports and mails its graphs.
AutoReportForm *installAutoReports(IVeltoApplication *application, bool clientMode);
