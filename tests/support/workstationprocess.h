#pragma once

#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "veltoinstrument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

// One workstation installation for runs of the program as a process of its own: its own
// settings folder and working folder, pointed at a test database. Its name, made unique
// with the test's process id, is passed as "-ini=": it names the settings file and keeps
// the runs apart from other tests' workstations and from a workstation an operator runs on
// the same machine, which the one-instance guard would otherwise refuse.
class Station
{
public:
    Station(const TestDatabase &db, const QString &program,
            const QString &name = QStringLiteral("Station"))
        : db(db),
          program(program),
          name(name + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()))
    { }

    bool isValid() const { return root.isValid(); }
    // The settings name of the station ("-ini=") and the folder its runs work in.
    QString configName() const { return name; }
    QString workDir() const { return root.filePath(QStringLiteral("work")); }
    QString configDir() const { return root.filePath(QStringLiteral("config")); }
    QString iniPath() const
    {
        return configDir() + QStringLiteral("/KorvathWorks/") + name + QStringLiteral(".ini");
    }

    // The database values as the run script writes them: the password in the clear once.
    void writeDatabaseSettings() const { writeDatabaseSettingsTo(iniPath()); }
    // The same into another INI file (an older installation's "velto.ini").
    void writeDatabaseSettingsTo(const QString &path) const
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL"));
        ini.setValue(QStringLiteral("DB/Values/host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("DB/Values/port"), db.server().port);
        ini.setValue(QStringLiteral("DB/Values/name"), db.name());
        ini.setValue(QStringLiteral("DB/Values/user"), db.server().user);
        ini.setValue(QStringLiteral("DB/Values/pass"), db.server().password);
    }

    // The station belongs to the installation whose file is at path: a link to it in its
    // settings folder, so that workstations of one installation scramble alike.
    bool shareDeployment(const QString &path) const
    {
        const QString folder = configDir() + QStringLiteral("/KorvathWorks");
        return QDir().mkpath(folder)
            && QFile::link(path, folder + QStringLiteral("/deployment.ini"));
    }

    QProcess *start(const QStringList &arguments) const
    {
        auto *process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("VELTONIMAR_DEPLOYMENT"));
        process->setProcessEnvironment(env);
        QDir().mkpath(root.filePath(QStringLiteral("work")));
        process->setWorkingDirectory(root.filePath(QStringLiteral("work")));
        process->setProcessChannelMode(QProcess::MergedChannels);
        QStringList all = arguments;
        all.prepend(QStringLiteral("-ini=") + name);
        process->start(program, all);
        return process;
    }

private:
    const TestDatabase &db;
    QString program;
    QString name;
    QTemporaryDir root;
};

// The program as a link in a folder of its own (a copy where no link can be made), named like
// the program; empty when neither could be made. A run started from it has that folder as its
// program directory: its cache of stored files and its logs are its own, not those of other
// runs of the same build. The folder should lie beside the program, on its file system.
inline QString programInFolder(const QString &program, const QString &folder)
{
    const QString target = folder + QLatin1Char('/') + QFileInfo(program).fileName();
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(target).constData()) == 0)
        return target;
    if (!QFile::copy(program, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(program));
    return target;
}

// The exit code of the process once it ended within ms; -1000 when it had to be killed,
// -999 when it crashed.
inline int finishProcess(QProcess *process, int ms = 120000)
{
    if (!process->waitForFinished(ms)) {
        process->kill();
        process->waitForFinished();
        return -1000;
    }
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -999;
}

// The system's stop (SIGTERM), sent only to the running program itself. A process that
// already ended has the pid 0, and a signal to 0 would end the whole process group: the
// test, ctest and the test command with them, without a report.
inline bool signalStop(QProcess *process)
{
    const qint64 pid = process->processId();
    if (process->state() != QProcess::Running || pid <= 0) {
        qWarning().noquote() << "the workstation ended before it was stopped, exit"
                             << process->exitCode() << "; its output:\n"
                             << QString::fromLocal8Bit(process->readAll());
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

// The ordered way out of the program: its exit code, or -1001 when it had ended already
// (its output is in the test's log then).
inline int stopProcess(QProcess *process, int ms = 120000)
{
    if (!signalStop(process)) {
        process->waitForFinished(1000);
        return -1001;
    }
    return finishProcess(process, ms);
}

// The catalogue text of the journal record each run of the program writes at its start.
inline const QString programStartText
    = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");

// How many journal records of the catalogue text there are; -1 when they cannot be read.
inline int journalRecordCount(const TestDatabase &db, const QString &templ)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log e JOIN `%1`.messages m "
                       "ON m.id = e.messageID WHERE m.messageText = ?")
            .arg(db.name()),
        {templ});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

// Waits (running the event loop) until a record of the text is in the journal.
inline bool waitForJournalRecord(const TestDatabase &db, const QString &templ, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (journalRecordCount(db, templ) > 0)
            return true;
        QTest::qWait(200);
    }
    return false;
}

// Runs the event loop (simulators answer meanwhile) until the condition holds.
inline bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (condition())
            return true;
        QTest::qWait(200);
    }
    return condition();
}

// A first run of the program on the station's database: it makes the schema and the key
// rows, journals its start and ends. Objects can be stored for the next run afterwards.
inline bool makeStationDatabase(const TestDatabase &db, const Station &station)
{
    station.writeDatabaseSettings();
    std::unique_ptr<QProcess> first(station.start({}));
    if (!first->waitForStarted() || !waitForJournalRecord(db, programStartText, 90000)) {
        qWarning() << first->readAll();
        return false;
    }
    return stopProcess(first.get()) == 0;
}

// Makes the program on the database serve client workstations on 127.0.0.1:port, through the
// values of the server object its first run made. False when it has none or a value is
// refused (the reason in the database's lastAdminError).
inline bool serveOnLoopback(const TestDatabase &db, quint16 port)
{
    const int serverObject
        = db.adminQuery(QStringLiteral("SELECT id FROM `%1`.objects WHERE objectType = 'server'")
                            .arg(db.name()))
              .value(0)
              .value(QStringLiteral("id"))
              .toInt();
    return serverObject > 0
        && storeValues(db, serverObject,
                       {{"pollServer.active", "1"},
                        {"pollServer.port", QString::number(port)},
                        {"pollServer.hostAddress", "127.0.0.1"}});
}

// Whether something accepts connections on the loopback port.
inline bool loopbackListens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// Ends a run of the program in order when the test leaves the scope, whatever its outcome.
class StopsAtEnd
{
public:
    explicit StopsAtEnd(QProcess *process) : process(process) { }
    ~StopsAtEnd()
    {
        if (process && process->state() != QProcess::NotRunning)
            stopProcess(process);
    }
    StopsAtEnd(const StopsAtEnd &) = delete;
    StopsAtEnd &operator=(const StopsAtEnd &) = delete;

private:
    QProcess *process;
};

// A stored connection to the simulator's loopback port.
inline StoredObject storedConnection(int id, const ModbusSimulator &simulator)
{
    return {id,
            QStringLiteral("poll_ip"),
            {{"poll.addressConnection", simulator.address()},
             {"poll.paramConnection", simulator.parameter()},
             {"poll.nameConnection", "Линия 1"}}};
}

// A served plant that alarms when told: an instrument (address 1) on the bench whose
// temperature, 21.50 until the test says otherwise, crosses the channel's upper threshold
// (30.00) at setOverheated(true).
struct OvenPlant
{
    static constexpr int connectionId = 700;
    static constexpr int deviceId = 701;
    static constexpr int channelId = 702;

    OvenPlant()
        : bench(ModbusSimulator::Link::RtuOverTcp), instrument(std::make_shared<VeltoInstrument>(1))
    {
        instrument->setSerial(0, {0, 0, 0, 0xB2A1});
        instrument->setDeviceRanges(0, -4000, 8000, 0, 10000);
        instrument->setValues(0, 2150, 4530, 0x0201);
        bench.addDevice(1, instrument);
    }
    void setTemperature(int hundredths) { instrument->setValues(0, hundredths, 4530, 0x0201); }
    void setOverheated(bool hot) { setTemperature(hot ? 3500 : 2150); }

    // The connection, the instrument (switched on, as the device dialog does: an instrument
    // that is off raises nothing) and its temperature channel.
    QList<StoredObject> objects() const
    {
        return {storedConnection(connectionId, bench),
                {deviceId,
                 VeltoDevice::staticTypeName(),
                 {{"device.name", "Прибор 1"},
                  {"device.address", "1"},
                  {"device.pollServiceID", QString::number(connectionId)},
                  {"device.readTime", "1"},
                  {"device.state", "1"}}},
                {channelId,
                 QStringLiteral("channel_temperature"),
                 {{"channel.name", "Печь"},
                  {"channel.sensorIDStr", "A1B2"},
                  {"channel.deviceIDAndIndex", QString::number(deviceId << 8)},
                  {"range.type", "1"},
                  {"range.minRange", "-4000"},
                  {"range.maxRange", "8000"},
                  {"range.minWarning", "-3000"},
                  {"range.maxWarning", "3000"}}}};
    }

    ModbusSimulator bench;
    std::shared_ptr<VeltoInstrument> instrument;
};

// The server's records of the oven channel's alarms and warnings, oldest first: "id",
// "acked" (1 once acknowledged) and "args".
inline QList<QVariantMap> ovenAlarmRecords(const TestDatabase &db)
{
    return db.adminQuery(QStringLiteral("SELECT e.id AS id, e.ackDT IS NOT NULL AS acked, e.args "
                                        "AS args FROM `%1`.events_log e WHERE e.objectID = ? AND "
                                        "e.mesType IN ('warning', 'error') ORDER BY e.id")
                             .arg(db.name()),
                         {OvenPlant::channelId});
}

// Waits until the server's record of the oven alarm at index (oldest first) is acknowledged
// and its arguments hold the comment. The acknowledgement and its reason are two updates of
// the row: a read between them sees the one without the other.
inline bool ovenAlarmAcknowledged(const TestDatabase &db, int index, const QString &comment, int ms)
{
    const auto done = [&] {
        const QVariantMap record = ovenAlarmRecords(db).value(index);
        return record.value(QStringLiteral("acked")).toInt() == 1
            && record.value(QStringLiteral("args")).toString().contains(comment);
    };
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(100);
    return done();
}

// The registry dump of a run (VELTONIMAR_TEST_DUMP_REGISTRY), by object id.
inline QMap<int, QJsonObject> readRegistryDump(const QString &path)
{
    QMap<int, QJsonObject> byId;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return byId;
    for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array())
        byId.insert(entry.toObject().value(QStringLiteral("id")).toInt(), entry.toObject());
    return byId;
}

// The client station connects by itself to the loopback port and logs in as the administrator
// with the installation's default password.
inline void connectClientTo(const Station &station, quint16 port)
{
    QSettings ini(station.iniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Client/address"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Client/port"), port);
    ini.setValue(QStringLiteral("Client/autorun"), true);
    ini.setValue(QStringLiteral("Client/defaultUser"), QStringLiteral("Администратор"));
    ini.setValue(QStringLiteral("Client/pass"), scrambleText(DeploymentSecrets::defaultPassword()));
}
