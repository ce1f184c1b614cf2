#include "app/autoreports.h"

#include "app/iveltoapplication.h"
#include "reports/forms/autoreportform.h"

#include <QPointer>

AutoReportForm *installAutoReports(IVeltoApplication *application, bool clientMode)
{
    static QPointer<AutoReportForm> form;
    if (form || !application || clientMode)
        return form;
    // No parent: it is a window of its own that nobody sees. It goes before the widgets'
    // application does.
    form = new AutoReportForm(nullptr);
    QObject::connect(application, &QCoreApplication::aboutToQuit, [] { delete form.data(); });
    return form;
}
