/*
 * Tests a poll connection (IPollService) from its defaults to the load statistic it exchanges with
 * clients, against a database created for the run. The registry test creates real connections,
 * while most others take a ScriptedRig, whose service works on a scripted transport that counts
 * opens and closes. initTestCase() must run first: it opens the database, builds the schema and
 * diverts the commands' outgoing maps into two lists of the test class, which init() empties
 * before each test or data row. Polling is never enabled here, so no link is opened and timers are
 * only inspected, not waited for.
 */
#include "model/ibaseobjectfactory.h"
#include "model/objectfactoryregistry.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/comportphysicalcomm.h"
#include "polling/connectionloadstatisticpollcommand.h"
#include "polling/ethernetphysicalcomm.h"
#include "polling/gsmdispatch.h"
#include "polling/gsmphysicalcomm.h"
#include "polling/ipollservice.h"
#include "polling/modbustcpphysicalcomm.h"
#include "scriptedpolling.h"
#include "testdb.h"
#include "transporttesting.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Builds a time from whole seconds since the epoch, the same unit as "dtstart" and "dtrecon" in
// the statistic answer, so a test can use one number on both sides: utc(1700000000) goes in and
// 1700000000 is expected in the map.
QDateTime utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

class TestPollService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void newConnectionOfEachKindHasItsDefaultsAndTransport_data();
    void newConnectionOfEachKindHasItsDefaultsAndTransport();
    void commentIsCutTo127Characters();
    void firstDeviceStartsTheReconnectTimerASecondDoesNot();
    void removingTheLastDeviceStopsTheTimersClosesAndLeavesState1();
    void detachingAllDevicesEmptiesTheListAndClosesTheLink();
    void connectionParamsReopenUnlessAlreadyDisconnected_data();
    void connectionParamsReopenUnlessAlreadyDisconnected();
    void hexTextHasABlankAndTwoLowerCaseDigitsPerByte_data();
    void hexTextHasABlankAndTwoLowerCaseDigitsPerByte();
    void stateChangeWritesNoHistoryRow();

    void statisticAnswerCarriesTheFiguresOfTheNamedConnection();
    void statisticFiguresTravelWholePastThirtyTwoBits_data();
    void statisticFiguresTravelWholePastThirtyTwoBits();
    void statisticRequestForNoKnownConnectionIsNotAnswered_data();
    void statisticRequestForNoKnownConnectionIsNotAnswered();
    void clientAppliesTheStatisticAndReplacesTheSerialList();
    void clientIgnoresAStatisticOfAnUnknownConnection();

private:
    // Counts the stored rows of one parameter of one object; 0 means that no change of it was
    // recorded.
    int historyRows(int objectId, int optionId);

    TestDatabase db {QStringLiteral("pollservice")};
    // Filled by the send sink with what a command would send to a client. The client pointer is
    // dropped, so a test can check what was sent but not to whom.
    QList<QVariantMap> answers;
    // Filled by the request sink with what the client side would ask the server.
    QList<QVariantMap> requests;
};

void TestPollService::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // Both sinks capture this test object and stay installed across the tests, so
    // cleanupTestCase() has to take them out again.
    IPollServerCommand::setSendSink(
        [this](const QVariantMap &map, SPollServerClient *) { answers.append(map); });
    IPollServerCommand::setRequestSink([this](const QVariantMap &map) { requests.append(map); });
}

void TestPollService::cleanupTestCase()
{
    // Empty functions replace the lambdas, so that none of them outlives the object it captured.
    IPollServerCommand::setSendSink({});
    IPollServerCommand::setRequestSink({});
}

void TestPollService::init()
{
    // QtTest calls init() before each data row as well. Checks such as "exactly one request" or
    // "no answer" count from an empty list and would otherwise see the maps of earlier tests.
    answers.clear();
    requests.clear();
}

int TestPollService::historyRows(int objectId, int optionId)
{
    // COUNT(*) gives one row even when nothing matches, so the first row can be read without a
    // check for an empty result.
    return db
        .adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM options WHERE objectID = %1 AND "
                                   "optionID = %2")
                        .arg(objectId)
                        .arg(optionId))
        .value(0)
        .value("n")
        .toInt();
}

void TestPollService::newConnectionOfEachKindHasItsDefaultsAndTransport_data()
{
    // The columns hold only what differs between the kinds; values common to all four are written
    // out in the test itself.
    QTest::addColumn<QString>("typeKey");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("kindCaption");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reconnectSec");
    QTest::addColumn<QString>("transport");
    QTest::newRow("serial") << "poll_com"
                            << "com"
                            << "COM-порт" << QString() << "19200"
                            << "COM соединение" << 10800 << "ComPortPhysicalComm";
    QTest::newRow("Ethernet") << "poll_ip"
                              << "ip"
                              << "Ethernet"
                              << "192.168.0.100"
                              << "4040"
                              << "Ethernet соединение" << 10800 << "EthernetPhysicalComm";
    // GSM is the one kind with a reconnect time of 3600 s, one hour, where the others have 10800
    // s, three hours.
    QTest::newRow("GSM") << "poll_gsm"
                         << "gsm"
                         << "GSM" << QString() << "4080"
                         << "GSM соединение" << 3600 << "GsmPhysicalComm";
    // This kind starts without an address and a parameter and with the general connection name, so
    // those fields are expected to be empty, not filled with an example.
    QTest::newRow("Modbus-TCP") << "poll_mb_ip"
                                << "mb_ip"
                                << "Modbus-TCP" << QString() << QString() << "Новое соединение"
                                << 10800 << "ModbusTcpPhysicalComm";
}

void TestPollService::newConnectionOfEachKindHasItsDefaultsAndTransport()
{
    QFETCH(QString, typeKey);
    QFETCH(QString, kind);
    QFETCH(QString, kindCaption);
    QFETCH(QString, address);
    QFETCH(QString, parameter);
    QFETCH(QString, name);
    QFETCH(int, reconnectSec);
    QFETCH(QString, transport);

    // Created through the registry by its type key, so the row also proves that the key is
    // registered. The unique_ptr owns the object and the service pointer below only borrows it; a
    // null object or another class makes the cast null and fails the next check.
    std::unique_ptr<IDBParamContainer> object(objectFactoryRegistry()->createByType(typeKey));
    auto *service = qobject_cast<IPollService *>(object.get());
    QVERIFY(service);
    QCOMPARE(service->getTypeName(), typeKey);
    QCOMPARE(service->getType(), kind);
    QCOMPARE(service->getTypeCaption(), kindCaption);
    QCOMPARE(service->getAddressConnection(), address);
    QCOMPARE(service->getParamConnection(), parameter);
    QCOMPARE(service->getCaption(), name);
    QCOMPARE(service->getReconnectTimeSec(), reconnectSec);
    // From here on the expected values are the same for each kind.
    QCOMPARE(service->getRepeatePackCount(), 10);
    QCOMPARE(service->getPackTimeoutMs(), 500);
    QVERIFY(service->isActive());
    QVERIFY(!service->isTraceEnabled());
    QCOMPARE(service->getState(), 0);
    QCOMPARE(service->lostEventType.value, QStringLiteral("unknown"));
    QCOMPARE(service->iOrder.value, -1);
    // Events are compared by their setup strings: the expected one is parsed from text first, so
    // both sides pass through the same conversion.
    QCOMPARE(service->lostEvent.value.toSetupString(),
             VeltoEvent(QStringLiteral("EM|Потеря связи|E|Восстановление связи")).toSetupString());
    // Compares addresses: the lookup by key must return the connection's own event, not a copy, or
    // changes made through it would be lost.
    QCOMPARE(service->getEvent(QStringLiteral("poll.lostEvent")), &service->lostEvent.value);
    // A parameter added to or removed from the connection changes this number, which has to be
    // adjusted with it.
    QCOMPARE(service->getParams().size(), 13);
    // The state is a run-time value and stays out of the database, whereas the address is a
    // setting and is stored. stateChangeWritesNoHistoryRow() checks the effect of this flag.
    QVERIFY(!service->state.storeInDb);
    QVERIFY(service->addressConnection.storeInDb);

    // The transport stays closed until the request cycle runs.
    QVERIFY(service->getPhysicalComm());
    QCOMPARE(QString::fromLatin1(service->getPhysicalComm()->metaObject()->className()), transport);
    QVERIFY(!service->reconnectTimer()->isActive());
    QVERIFY(!service->idleTimer()->isActive());
}

void TestPollService::commentIsCutTo127Characters()
{
    ScriptedRig rig;
    const QString comment = QString(200, QLatin1Char('x'));
    // A changed value returns 2, an unchanged one 1.
    QCOMPARE(rig.service.setCommentLink(comment), 2);
    QCOMPARE(rig.service.getCommentLink(), comment.left(127));
    // The same 200 characters are passed again while 127 are stored. The result 1 shows that the
    // text is cut before it is compared; compared uncut, it would count as a change each time.
    QCOMPARE(rig.service.setCommentLink(comment), 1);
}

void TestPollService::firstDeviceStartsTheReconnectTimerASecondDoesNot()
{
    ScriptedRig rig;
    ScriptedDevice first, second;
    rig.service.addDevice(&first);
    QVERIFY(rig.service.reconnectTimer()->isActive());
    QCOMPARE(rig.service.reconnectTimer()->interval(), 5000);

    // Stopped by hand so that a start caused by the second device would show.
    rig.service.reconnectTimer()->stop();
    rig.service.addDevice(&second);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QCOMPARE(rig.service.getDeviceCount(), 2);
    QVERIFY(rig.service.containsDevice(&second));
}

void TestPollService::removingTheLastDeviceStopsTheTimersClosesAndLeavesState1()
{
    ScriptedRig rig;
    ScriptedDevice first, second;
    rig.service.addDevice(&first);
    rig.service.addDevice(&second);
    // State and timers are set by hand to imitate a connection in full work. The event loop does
    // not turn in this test, so the 500 ms timers cannot fire and can only be stopped by the
    // removal.
    rig.service.setState(2);
    rig.service.idleTimer()->start(500);
    rig.service.answerTimer()->start(500);

    QVERIFY(rig.service.removeDevice(&first));
    // A device that is no longer in the list is refused with false and has no further effect: the
    // link stays open for the second device.
    QVERIFY(!rig.service.removeDevice(&first));
    QCOMPARE(rig.comm->closes, 0);
    QVERIFY(rig.service.reconnectTimer()->isActive());

    // The list becomes empty here, which is what closes the link and stops the three timers.
    QVERIFY(rig.service.removeDevice(&second));
    QCOMPARE(rig.service.getDeviceCount(), 0);
    QCOMPARE(rig.comm->closes, 1);
    QCOMPARE(rig.service.getState(), 1);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QVERIFY(!rig.service.idleTimer()->isActive());
    QVERIFY(!rig.service.answerTimer()->isActive());
}

void TestPollService::detachingAllDevicesEmptiesTheListAndClosesTheLink()
{
    ScriptedRig rig;
    ScriptedDevice first, second;
    rig.service.addDevice(&first);
    rig.service.addDevice(&second);
    rig.service.setState(2);
    rig.service.detachAllDevices();
    QCOMPARE(rig.service.getDeviceCount(), 0);
    QCOMPARE(rig.service.getState(), 1);
    // Only a lower limit: the number of closes on the way to the empty list is not fixed, in
    // contrast to removeDevice(), which closes exactly once.
    QVERIFY(rig.comm->closes >= 1);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QCOMPARE(first.getPollServiceId(), 0);
}

void TestPollService::connectionParamsReopenUnlessAlreadyDisconnected_data()
{
    QTest::addColumn<int>("stateBefore");
    // Whether the connection has the address and parameter stored already.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("reconnects");
    // State 0 is a connection that was never up, 1 a disconnected one and 2 a connected one. Of
    // the changed parameters, only those set in state 1 leave the link alone.
    QTest::newRow("never connected") << 0 << false << true;
    QTest::newRow("disconnected") << 1 << false << false;
    QTest::newRow("connected") << 2 << false << true;
    // Both stored rows set the values the connection already has, so a working link must not be
    // interrupted for them.
    QTest::newRow("connected, stored address and parameter") << 2 << true << false;
    QTest::newRow("never connected, stored address and parameter") << 0 << true << false;
}

void TestPollService::connectionParamsReopenUnlessAlreadyDisconnected()
{
    QFETCH(int, stateBefore);
    QFETCH(bool, stored);
    QFETCH(bool, reconnects);
    ScriptedRig rig;
    ScriptedDevice device;
    rig.service.addDevice(&device);
    // addDevice() has started this timer. Stopped here, it can be active at the end only if
    // setConnectionParams() restarted it.
    rig.service.reconnectTimer()->stop();
    // Written straight into the values, past the setters, so that preparing the row does not
    // itself count as a change and close the link.
    if (stored) {
        rig.service.addressConnection.value = QStringLiteral("10.0.0.7");
        rig.service.paramConnection.value = QStringLiteral("5020");
    }
    // State 0 is what a new connection has, so that row needs no call.
    if (stateBefore != 0)
        rig.service.setState(stateBefore);

    rig.service.setConnectionParams(QStringLiteral("10.0.0.7"), QStringLiteral("5020"));
    QCOMPARE(rig.service.getAddressConnection(), QStringLiteral("10.0.0.7"));
    QCOMPARE(rig.service.getParamConnection(), QStringLiteral("5020"));
    if (stored) {
        // Nothing changed: the link is neither closed nor restarted.
        QCOMPARE(rig.service.getState(), stateBefore);
        QCOMPARE(rig.comm->closes, 0);
        QVERIFY(!rig.service.reconnectTimer()->isActive());
        return;
    }
    QCOMPARE(rig.service.getState(), 1);
    // This program never enabled polling: the reconnect step closes and waits 5000 ms.
    QCOMPARE(rig.comm->opens, 0);
    // When it reconnects, the close of the reconnect step comes on top of one for the change
    // itself, which makes 2.
    QCOMPARE(rig.comm->closes, reconnects ? 2 : 0);
    QCOMPARE(rig.service.reconnectTimer()->isActive(), reconnects);
    if (reconnects)
        QCOMPARE(rig.service.reconnectTimer()->interval(), 5000);
    // Holds for the changed rows, with or without a reconnect: a disconnected connection takes the
    // new values too.
    QVERIFY(rig.service.isChangePending());
}

void TestPollService::hexTextHasABlankAndTwoLowerCaseDigitsPerByte_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");
    // The blank stands before each byte, the first included, so three bytes give nine characters
    // and an empty frame gives none.
    QTest::newRow("three bytes") << QByteArray::fromHex("01ff0a") << " 01 ff 0a";
    QTest::newRow("none") << QByteArray() << "";
}

void TestPollService::hexTextHasABlankAndTwoLowerCaseDigitsPerByte()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, text);
    QCOMPARE(IPollService::toHexString(frame), text);
}

void TestPollService::stateChangeWritesNoHistoryRow()
{
    ScriptedRig rig;
    const int id = 4101;
    // The history is looked up by object and option number, so the object row and the option ids
    // must exist before the parameters change.
    QVERIFY(insertObjectRow(db, id, "poll_ip"));
    QString failed;
    QVERIFY2(giveOptionIds(db, rig.service.getParams(), &failed), qPrintable(failed));
    rig.service.setId(id);
    const int stateOption = rig.service.state.optionId();
    const int nameOption = rig.service.nameConnection.optionId();
    // Guards the zero expected below: with an option id of 0 the count would be 0 whatever had
    // been written.
    QVERIFY(stateOption > 0 && nameOption > 0);

    // Two real changes, 0 to 2 and 2 to 1, since setting a value it already has would prove
    // nothing.
    rig.service.setState(2);
    rig.service.setState(1);
    QCOMPARE(rig.service.getState(), 1);
    QCOMPARE(historyRows(id, stateOption), 0);
    // Another parameter of the same object does get its row.
    QCOMPARE(rig.service.setNameConnection(QStringLiteral("Линия 2")), 2);
    QCOMPARE(historyRows(id, nameOption), 1);
}

void TestPollService::statisticAnswerCarriesTheFiguresOfTheNamedConnection()
{
    ScriptedRig rig;
    rig.service.setId(4201);
    rig.service.addToTypeList();
    rig.comm->setStatistic(1200, 340, utc(1700000000), utc(1700000500));
    // The list belongs to the one dispatcher of the process and is returned by reference, so it
    // keeps its contents from test to test. Each test that reads it sets it first.
    GsmDispatch::instance()->getSerialNumberList() = QStringList {"0123456789A", "ABCDEF01234"};

    // The answer as the poll server sends it to a client that may see it (tests/net covers the
    // right over the wire).
    const QVariantMap answer = ConnectionLoadStatisticPollCommand::buildAnswer(&rig.service);
    QCOMPARE(answer.value("objID").toInt(), 4201);
    QCOMPARE(answer.value("dwnl").toInt(), 1200);
    QCOMPARE(answer.value("upld").toInt(), 340);
    QCOMPARE(answer.value("dtstart").toLongLong(), 1700000000LL);
    QCOMPARE(answer.value("dtrecon").toLongLong(), 1700000500LL);
    QCOMPARE(answer.value("snlist").toStringList(), (QStringList {"0123456789A", "ABCDEF01234"}));
}

void TestPollService::statisticFiguresTravelWholePastThirtyTwoBits_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("sent");
    // 0x80000005 is 2147483653 and would turn negative in a signed 32-bit number; 0x7FFFFFFF is
    // the largest value that still fits.
    QTest::newRow("past 2^31") << qint64(0x80000005) << qint64(0x7FFFFFFF);
    // Cut to 32 bits, 0x100000007 would arrive as 7 and 0x1FFFFFFFF as 4294967295.
    QTest::newRow("past 2^32") << qint64(0x100000007) << qint64(0x1FFFFFFFF);
    // The lower 32 bits of both figures are zero, so a cut would give 0. The brackets keep these
    // shifts apart from the << that fills the row.
    QTest::newRow("terabytes") << (qint64(3) << 40) << (qint64(1) << 41);
}

void TestPollService::statisticFiguresTravelWholePastThirtyTwoBits()
{
    QFETCH(qint64, received);
    QFETCH(qint64, sent);
    ScriptedRig rig;
    rig.service.setId(4203);
    rig.service.addToTypeList();
    rig.comm->setStatistic(received, sent, utc(10), utc(20));
    // The serving workstation's answer carries the figures as unsigned 64-bit numbers...
    const QVariantMap answer = ConnectionLoadStatisticPollCommand::buildAnswer(&rig.service);
    QCOMPARE(answer.value("dwnl").toULongLong(), quint64(received));
    QCOMPARE(answer.value("upld").toULongLong(), quint64(sent));
    // ...and the client takes them whole.
    rig.comm->setStatistic(0, 0, utc(0), utc(0));
    // The figures were zeroed just before, so the values read below can only come from the answer.
    // It is applied to the connection found by its "objID", 4203.
    QVERIFY(ConnectionLoadStatisticPollCommand::instance().applyAnswer(answer));
    QCOMPARE(receivedBytes(*rig.comm), received);
    QCOMPARE(sentBytes(*rig.comm), sent);
    rig.service.removeFromTypeList();
}

void TestPollService::statisticRequestForNoKnownConnectionIsNotAnswered_data()
{
    QTest::addColumn<QVariantMap>("request");
    // QVariant turns a missing value and the text "abc" into the number 0, so these rows are close
    // to the "zero" row; the last one is a proper number that no connection has.
    QTest::newRow("no id") << QVariantMap();
    QTest::newRow("not a number") << QVariantMap {{"objID", "abc"}};
    QTest::newRow("zero") << QVariantMap {{"objID", 0}};
    QTest::newRow("unknown") << QVariantMap {{"objID", 987654}};
}

void TestPollService::statisticRequestForNoKnownConnectionIsNotAnswered()
{
    QFETCH(QVariantMap, request);
    // The command is found by name, the way a request names it. No client is needed, because no
    // answer may come out.
    IPollServerCommand::findCommand(QStringLiteral("ConnectionLoadStatistic"))
        ->parseRequest(request, nullptr);
    QVERIFY(answers.isEmpty());
}

void TestPollService::clientAppliesTheStatisticAndReplacesTheSerialList()
{
    ScriptedRig rig;
    rig.service.setId(4202);
    rig.service.addToTypeList();
    // An entry that the answer does not contain, to tell replacing the list from appending to it.
    GsmDispatch::instance()->getSerialNumberList() = QStringList {"OLD00000000"};
    // Created before the request, so the count of 1 checked below covers the request and its
    // answer together.
    QSignalSpy updates(&rig.service, &IPollService::statisticUpdate);

    // The request ends in the sink and no server replies. The command remembers which connection
    // it asked, and the answer below relies on that.
    ConnectionLoadStatisticPollCommand::instance().requestStatistic(&rig.service);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value("request").toString(),
             QStringLiteral("ConnectionLoadStatistic"));
    QCOMPARE(requests.first().value("objID").toInt(), 4202);

    // As the serving workstation's answer map; an answer without "objID" belongs to the
    // connection asked last.
    QVariantMap answer {{"dwnl", 77},
                        {"upld", 66},
                        {"dtstart", 1600000000LL},
                        {"dtrecon", 1600000900LL},
                        {"snlist", QStringList {"11111111111", "22222222222"}},
                        {"answer", "ConnectionLoadStatistic"}};
    IPollServerCommand::findCommand(QStringLiteral("ConnectionLoadStatistic"))->parseAnswer(answer);
    quint64 received = 0, sent = 0;
    QDateTime first, last;
    rig.service.getCommStatistic(received, sent, first, last);
    QCOMPARE(received, 77);
    QCOMPARE(sent, 66);
    QCOMPARE(first, utc(1600000000));
    QCOMPARE(last, utc(1600000900));
    QCOMPARE(GsmDispatch::instance()->getSerialNumberList(),
             (QStringList {"11111111111", "22222222222"}));
    QCOMPARE(updates.count(), 1);

    // The map the server builds is the map the client applies.
    rig.comm->setStatistic(5, 6, utc(10), utc(20));
    const QVariantMap built = ConnectionLoadStatisticPollCommand::buildAnswer(&rig.service);
    // Clears the figures between building and applying; without this the old 5 and 6 would satisfy
    // the checks even if nothing were applied.
    rig.comm->setStatistic(0, 0, utc(0), utc(0));
    QVERIFY(ConnectionLoadStatisticPollCommand::instance().applyAnswer(built));
    rig.service.getCommStatistic(received, sent, first, last);
    QCOMPARE(received, 5);
    QCOMPARE(sent, 6);
    QCOMPARE(first, utc(10));
    QCOMPARE(last, utc(20));
    // One more signal for the second answer; setting the figures directly on the transport adds
    // none.
    QCOMPARE(updates.count(), 2);
}

void TestPollService::clientIgnoresAStatisticOfAnUnknownConnection()
{
    GsmDispatch::instance()->getSerialNumberList() = QStringList {"KEPT0000000"};
    // The answer carries a serial list too. It must be dropped as a whole when its connection is
    // unknown, before the shared list is touched.
    QVERIFY(!ConnectionLoadStatisticPollCommand::instance().applyAnswer(
        {{"objID", 987654}, {"dwnl", 1}, {"snlist", QStringList {"X"}}}));
    QCOMPARE(GsmDispatch::instance()->getSerialNumberList(), QStringList {"KEPT0000000"});
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestPollService)
#include "tst_pollservice.moc"
