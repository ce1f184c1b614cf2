// A serving workstation with its monitoring port switched on: a tool that connects reads the
// alarm count, the lost devices plus the channels that show an alarm or are lost, as it is
// while alarms are raised, return and are acknowledged.

#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/settingsfile.h"
#include "channels/channelkinds.h"
#include "closewindow.h"
#include "events/veltoevent.h"
#include "mainwindow/mainwindow.h"
#include "model/ibaseobjectfactory.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "net/server/pollserver.h"
#include "recorders.h"
#include "startupsettings.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A device kind the loader can make; it is polled by nothing.
class IdleDevice : public TestDevice
{
public:
    IdleDevice() : TestDevice(0, staticTypeName(), QString(), false) { }
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("alarmCountDevice");
        return name;
    }
};

NewObjectFactory<IdleDevice> idleDeviceFactory;

// Tools connect again and again until one reads the bytes or the patience ends; the last
// read is returned.
QByteArray readToolUntil(int port, const QByteArray &bytes)
{
    QElapsedTimer wait;
    wait.start();
    QByteArray got;
    do {
        got = readMonitoringTool(port);
        if (got == bytes)
            break;
        QTest::qWait(100);
    } while (wait.elapsed() < 20000);
    return got;
}

// An alarm-level event of the channel, raised at once and acknowledged by hand.
VeltoEvent *alarmEvent(IChannel *channel)
{
    VeltoEvent *event = channel->getEvent(QStringLiteral("channel.progMaxEvent"));
    if (event)
        *event
            = VeltoEvent(VeltoEvent::TypeError, QStringLiteral("Перегрев"), true, QString(), true);
    return event;
}

} // namespace

class TestAlarmCount : public QObject
{
    Q_OBJECT
public:
    static void initMain();

private slots:
    void initTestCase();
    void toolReadsTheCountAsAlarmsComeAndGo();

private:
    static IVeltoApplication *app() { return static_cast<IVeltoApplication *>(qApp); }
};

void TestAlarmCount::initTestCase()
{
    REQUIRE_TEST_SERVER();
}

void TestAlarmCount::toolReadsTheCountAsAlarmsComeAndGo()
{
    TestDatabase db(QStringLiteral("alarm_count"));
    QVERIFY(db.isValid());

    // An import run of nothing makes the database, its schema and the key rows.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"AllObjects.json", "messages.json"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    setDatabaseDialogRunner([&] {
        writeDatabaseSettings(settingsStore(), db);
        return true;
    });
    {
        MessageBoxRecorder boxes;
        int result = -1;
        appMainStart(app(), result,
                     {QStringLiteral("veltonimar"), QStringLiteral("-ini=AlarmCountMake"),
                      QStringLiteral("-import"), folder.path()});
        QCOMPARE(result, 0);
    }

    // The server with its monitoring port on and a device with two channels (a channel
    // without a device raises nothing).
    const int port = freeLoopbackPort();
    QVERIFY2(storeObjects(db,
                          {{600,
                            PollServer::staticTypeName(),
                            {{"pollServer.portMonitor", QString::number(port)},
                             {"pollServer.activePortMonitor", "1"},
                             {"pollServer.active", "0"}}},
                           {601,
                            TemperatureChannel::staticTypeName(),
                            {{"channel.name", "T1"},
                             {"channel.deviceIDAndIndex", QString::number(603 << 8)}}},
                           {602,
                            TemperatureChannel::staticTypeName(),
                            {{"channel.name", "T2"},
                             {"channel.deviceIDAndIndex", QString::number((603 << 8) | 1)}}},
                           {603, IdleDevice::staticTypeName(), {{"device.name", "Прибор"}}}}),
             qPrintable(db.lastAdminError()));

    QStringList reads;
    QString failure;
    bool started = false;
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, [&] {
        IChannel *first = app()->getChannel(601);
        IChannel *second = app()->getChannel(602);
        IDevice *device = app()->getDevice(603);
        if (started || !mainWindowExists() || !first || !second || !device)
            return;
        started = true;
        auto step = [&](const QByteArray &expected) {
            reads << QString::fromLatin1(readToolUntil(port, expected).toPercentEncoding());
        };
        VeltoEvent *alarmOne = alarmEvent(first);
        VeltoEvent *alarmTwo = alarmEvent(second);
        if (!alarmOne || !alarmTwo || !first->isActive() || !second->isActive()) {
            failure = QStringLiteral("no alarm events, or channels not bound to their device");
        } else {
            step("0\n\r");
            alarmOne->setActive(true, QJsonObject());
            alarmTwo->setActive(true, QJsonObject());
            step("2\n\r");
            // The first returns and is acknowledged; the second stays raised.
            alarmOne->setActive(false, QJsonObject());
            alarmOne->acknowledge(nullptr, true);
            step("1\n\r");
            // An acknowledged alarm that is still raised counts on.
            alarmTwo->acknowledge(nullptr, true);
            device->setState(2);
            step("2\n\r");
        }
        // The raised alarms keep the pop-up open, a window of its own: the end is asked the
        // way the system's stop asks it.
        QTimer::singleShot(0, [] {
            closeAsTheAdministrator();
            app()->beforeClose();
            app()->quit();
        });
    });
    watch.start();
    QTimer::singleShot(120000, [] {
        if (mainWindowExists())
            closeAsTheAdministrator();
    });
    int result = -1;
    appMainStart(app(), result,
                 {QStringLiteral("veltonimar"), QStringLiteral("-ini=AlarmCountRun")});
    watch.stop();
    setDatabaseDialogRunner(DatabaseDialogRunner());
    QCOMPARE(result, 0);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(reads, QStringList({"0%0A%0D", "2%0A%0D", "1%0A%0D", "2%0A%0D"}));
}

void TestAlarmCount::initMain()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("VeltonimarAlarmCountTest"));
}

// The start-up under test installs the application object itself.
VELTONIMAR_TEST_MAIN_UNINSTALLED(TestAlarmCount)

#include "tst_alarmcount.moc"
