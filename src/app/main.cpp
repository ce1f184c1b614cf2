#include "app/dbstartup.h"
#include "app/debuglog.h"
#include "app/deploymentsecrets.h"
#include "app/switches.h"

#include "app/iveltoapplication.h"
#include "db/objectstoreload.h"
#include "model/idbparamcontainer.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QTextStream>

#include <clocale>

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "ru_RU.UTF8");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvathworks.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltonimar"));
    qCDebug(logCategoryInfo) << "Start main vtnApplication\n";

    auto *app = new IVeltoApplication(argc, argv);
    setApplication(app);
    readSwitches(switchArguments(argc, argv));

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!DeploymentSecrets::isValid()) {
        err << "The deployment secrets cannot be used: " << DeploymentSecrets::problem() << "\n";
        return 1;
    }
    movePlainDatabasePassword();
    const DbSettings settings = DbSettings::fromSettings();
    if (settings.host.isEmpty()) {
        err << "No database is configured (DB/Values/host is missing in the settings file)\n";
        return 1;
    }
    switch (connectAndUpgradeDatabase(settings)) {
    case DbStartupResult::Ready: {
        out << "Database " << settings.name << " on " << settings.host << ":" << settings.port
            << " is ready at schema version 23\n";
        writeDebugLogByType(QStringLiteral("Load options ids..."), 2);
        bool loaded = loadOptionsID();
        writeDebugLogByType(QStringLiteral("Load all objects..."), 2);
        loaded = restoreOptionsTrigger() && loaded;
        loaded = loadObjects(0) && loaded;
        writeDebugLog(QStringLiteral("load all objects - ok"), QStringLiteral("DB"));
        writeDebugLog(QStringLiteral("Try load all links"), QStringLiteral("DB"));
        loaded = IDBParamContainer::loadAllLinks() && loaded;
        writeDebugLogByType(QStringLiteral("Load links OK"), 2);
        int objects = 0;
        app->forEachObject([&objects](IDBParamContainer *) { ++objects; });
        if (!loaded) {
            err << "Loading the stored objects failed; see the \"DB\" log\n";
            return 1;
        }
        out << "Loaded " << objects << " stored objects\n";
        return 0;
    }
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
