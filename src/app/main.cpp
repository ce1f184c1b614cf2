#include "app/dbstartup.h"
#include "app/debuglog.h"
#include "app/switches.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QTextStream>

#include <clocale>

namespace {

// The switches the database start-up needs; the other switches are read with the rest
// of the start-up.
void readDatabaseSwitches(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("-ini=")))
            QCoreApplication::setApplicationName(arg.mid(5));
        else if (arg.startsWith(QLatin1String("-v="))) {
            bool ok = false;
            const int level = arg.mid(3).toInt(&ok);
            debugLogLevel = ok && level >= 0 ? quint8(qMin(level, 3)) : 0;
        } else if (arg.startsWith(QLatin1String("-fixdbver")))
            fixDbVersion = true;
        else if (arg.startsWith(QLatin1String("-msc")))
            msSqlPortInServer = true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "ru_RU.UTF8");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvathworks.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltonimar"));
    qCDebug(logCategoryInfo) << "Start main vtnApplication\n";

    QCoreApplication app(argc, argv);
    readDatabaseSwitches(app.arguments());

    QTextStream out(stdout);
    QTextStream err(stderr);
    const DbSettings settings = DbSettings::fromSettings();
    if (settings.host.isEmpty()) {
        err << "No database is configured (DB/Values/host is missing in the settings file)\n";
        return 1;
    }
    switch (connectAndUpgradeDatabase(settings)) {
    case DbStartupResult::Ready:
        out << "Database " << settings.name << " on " << settings.host << ":" << settings.port
            << " is ready at schema version 23\n";
        return 0;
    case DbStartupResult::ServerUnreachable:
        err << "Cannot connect to the database server " << settings.host << ":" << settings.port
            << "\n";
        return 1;
    case DbStartupResult::DatabaseUnopened:
        err << "Cannot open the database " << settings.name << "\n";
        return 1;
    case DbStartupResult::UpgradeFailed:
        err << "The schema of the database " << settings.name
            << " could not be brought to version 23\n";
        return 1;
    }
    return 1;
}
