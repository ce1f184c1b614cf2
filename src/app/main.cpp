#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/desktopui.h"
#include "base/heaptuning.h"
#include "base/settingsfile.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QTextStream>

#include <clocale>

int main(int argc, char *argv[])
{
    keepLargeBlocksInTheHeap();
    pinLocalTimeZone();
    std::setlocale(LC_ALL, "ru_RU.UTF8");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvathworks.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltonimar"));
    // "-ini=" names another settings file: it must be in force before anything opens the
    // settings, and the first log line already does (the logs are named after the database).
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("-ini=")) && argument.size() > 5)
            QCoreApplication::setApplicationName(argument.mid(5));
    }
    qCDebug(logCategoryInfo) << "Start main vtnApplication\n";

    auto *app = new IVeltoApplication(argc, argv);
    // The settings store is made, and an older "velto.ini" of the working folder taken over,
    // before the first log line: the log reads the database name from the store, and the
    // report of the take-over is itself a log line, written into the program's log folder
    // (known once the application object exists).
    settingsStore();
    // The C locale above is the part of the start-up that the machine may lack; Qt's own texts,
    // dates and numbers become Russian whatever it has.
    setUpRussianDesktop();
    // The pepper, the scrambler seed and the default password of the installation: without
    // them no password could be checked and no stored secret read.
    if (!DeploymentSecrets::isValid()) {
        QTextStream(stderr) << "The deployment secrets cannot be used: "
                            << DeploymentSecrets::problem() << "\n";
        finishDebugLogs();
        return 1;
    }
    int result = 1;
    appMainStart(app, result);
    // The application object lives on until the process ends (static windows and objects
    // still refer to it), so its end cannot archive the logs: the ordered end does it here,
    // after the close, for every way out of the start-up.
    finishDebugLogs();
    return result;
}
