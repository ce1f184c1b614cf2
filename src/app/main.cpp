#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/desktopui.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QTextStream>

#include <clocale>

int main(int argc, char *argv[])
{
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
    // The C locale above is the Part of the system that the machine may lack; Qt's own texts,
    // dates and numbers become Russian whatever it has.
    setUpRussianDesktop();
    // The pepper, the scrambler seed and the default password of the installation: without
    // them no password could be checked and no stored secret read.
    if (!DeploymentSecrets::isValid()) {
        QTextStream(stderr) << "The deployment secrets cannot be used: "
                            << DeploymentSecrets::problem() << "\n";
        return 1;
    }
    int result = 1;
    appMainStart(app, result);
    return result;
}
