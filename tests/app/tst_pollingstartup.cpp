// A workstation that starts with a stored Modbus-TCP connection and a device on it: the link
// opens only once everything is loaded, the device is polled, and the end closes the link.

#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/settingsfile.h"
#include "closewindow.h"
#include "mainwindow/mainwindow.h"
#include "modbussimulator.h"
#include "model/ibaseobjectfactory.h"
#include "modelschema.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "recorders.h"
#include "startupsettings.h"
#include "testapplication.h"
#include "testdb.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads registers 0 and 1 over and over.
class PolledDevice : public ModbusDevice
{
public:
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("startupPolledDevice");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    QString getDeviceTypeName() const override { return QStringLiteral("Test"); }
    SRequest buildNextRequest() override { return SRequest(0, 2); }
    void parseAnswerData(SRequest &record) override
    {
        if (record.done)
            lastValues = record.values;
    }
    void resetPolling() override { }

    QVector<int> lastValues;
};

NewObjectFactory<PolledDevice> polledDeviceFactory;

} // namespace

class TestPollingStartup : public QObject
{
    Q_OBJECT
public:
    static void initMain();

private slots:
    void initTestCase();
    void storedConnectionOpensAfterLoadingAndClosesAtTheEnd();

private:
    static IVeltoApplication *app() { return static_cast<IVeltoApplication *>(qApp); }
};

void TestPollingStartup::initTestCase()
{
    REQUIRE_TEST_SERVER();
}

void TestPollingStartup::storedConnectionOpensAfterLoadingAndClosesAtTheEnd()
{
    TestDatabase db(QStringLiteral("polling_startup"));
    QVERIFY(db.isValid());
    ModbusSimulator simulator(ModbusSimulator::Link::ModbusTcp);
    RegisterMapDevice *registers = simulator.addRegisterMap(1);
    registers->setRegisters(0, {2150, 4370});
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));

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
                     {QStringLiteral("veltonimar"), QStringLiteral("-ini=PollingStartupMake"),
                      QStringLiteral("-import"), folder.path()});
        QCOMPARE(result, 0);
    }

    // Connection 500 to the simulator, device 501 at address 1 on it.
    QVERIFY2(storeObjects(db,
                          {{500,
                            MbIpPollService::staticTypeName(),
                            {{"poll.addressConnection", simulator.address()},
                             {"poll.paramConnection", simulator.parameter()},
                             {"poll.nameConnection", "Стенд"}}},
                           {501,
                            PolledDevice::staticTypeName(),
                            {{"device.name", "Прибор стенда"},
                             {"device.address", "1"},
                             {"device.pollServiceID", "500"}}}}),
             qPrintable(db.lastAdminError()));

    // What the program has done when the simulator sees the link come up.
    bool enabledAtConnect = false;
    bool windowAtConnect = false;
    int connects = 0;
    connect(&simulator, &ModbusSimulator::clientConnected, this, [&] {
        if (connects++ == 0) {
            enabledAtConnect = IPollService::isPollingEnabled();
            windowAtConnect = mainWindowExists();
        }
    });
    QPointer<PolledDevice> device;
    QPointer<IPollService> service;
    QTimer watch;
    watch.setInterval(50);
    bool closing = false;
    connect(&watch, &QTimer::timeout, [&] {
        if (!device)
            device = dynamic_cast<PolledDevice *>(app()->getDevice(501));
        if (!service)
            service = qobject_cast<IPollService *>(app()->getObject(500));
        // A few answers taken, the operator closes the window.
        if (!closing && device && device->lastValues.size() == 2 && simulator.requests().size() >= 3
            && mainWindowExists()) {
            closing = true;
            QTimer::singleShot(200, [] { closeAsTheAdministrator(); });
        }
    });
    watch.start();
    // The first reconnect step comes 5 s after the device joins; the run ends on its own
    // once the window is closed.
    QTimer::singleShot(60000, [] {
        if (mainWindowExists())
            closeAsTheAdministrator();
    });
    int result = -1;
    appMainStart(app(), result,
                 {QStringLiteral("veltonimar"), QStringLiteral("-ini=PollingStartupRun")});
    watch.stop();
    setDatabaseDialogRunner(DatabaseDialogRunner());
    QCOMPARE(result, 0);
    QVERIFY(closing);
    QVERIFY(service && device);
    QCOMPARE(device->getPollService(), service.data());
    QCOMPARE(device->lastValues, (QVector<int> {2150, 4370}));
    QVERIFY(enabledAtConnect);
    QVERIFY(windowAtConnect);
    // The end closed the link: the simulator sees its peer go and no request after it.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.clientCount(), 0, 5000);
    const int requests = simulator.requests().size();
    QTest::qWait(1500);
    QCOMPARE(simulator.requests().size(), requests);
}

void TestPollingStartup::initMain()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("VeltonimarPollingStartupTest"));
}

// The start-up under test installs the application object itself.
VELTONIMAR_TEST_MAIN_UNINSTALLED(TestPollingStartup)

#include "tst_pollingstartup.moc"
