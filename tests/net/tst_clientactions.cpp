// A serving workstation, the real program on its own database polling an instrument, and a
// client workstation in this process on a database of its own, logged in as the
// administrator: what a person does on the client acts on the server. An acknowledgement
// from the client's pop-up (with its reason) and acknowledge-all reach the server's journal;
// the pop-up row goes with the server's answer. A threshold, a journal comment, a new user and
// its deletion are carried out by the server and come back from it; the client's own tables
// get none of them. With the clock fifteen minutes on, the client raises no loss of a device it
// does not poll. Scheme items and a copied day schedule are made by the server too. With the
// link to the server gone, what the person does is refused with a
// notice and kept nowhere, and the server has none of it once the link is back.

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "base/switches.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/veltoevent.h"
#include "heldclock.h"
#include "light/dayschedule.h"
#include "light/forms/lightscheduledaydialog.h"
#include "model/applicationhooks.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "net/client/pollclient.h"
#include "polling/idevice.h"
#include "recorders.h"
#include "scheme/forms/schemegui.h"
#include "scheme/schemeitemmodel.h"
#include "scheme/schememodel.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "workstationprocess.h"

#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int deviceId = OvenPlant::deviceId;
constexpr int channelId = OvenPlant::channelId;
constexpr int schemeId = 703;
constexpr int dayId = 704;
const QString copyName = QStringLiteral("Новое расписание освещения");
const QString newUserName = QStringLiteral("Новый пользователь");

// The reason a person types when the pop-up asks for one.
class TypedReason : public IReasonDialog
{
public:
    bool askReason(QWidget *, const QString &, const QString &, const QString &,
                   QString &reason) override
    {
        ++asked;
        reason = text;
        return true;
    }
    QString text = QStringLiteral("причина");
    int asked = 0;
};

// The count a "SELECT COUNT(...) AS n" statement gives, `%1` standing for the database;
// -1 when it cannot be read.
int countIn(const TestDatabase &db, const QString &statement, const QVariantList &values)
{
    const QList<QVariantMap> rows = db.adminQuery(statement.arg(db.name()), values);
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

// The objects of the type whose parameter of the key holds the value.
int objectsWith(const TestDatabase &db, const QString &type, const QString &key,
                const QString &value, bool deleted = false)
{
    return countIn(db,
                   QStringLiteral("SELECT COUNT(DISTINCT o.id) AS n FROM `%1`.objects o JOIN "
                                  "`%1`.options v ON v.objectID = o.id JOIN `%1`.optionsname n ON "
                                  "n.id = v.optionID WHERE o.objectType LIKE ? AND o.deleted = ? "
                                  "AND n.shortName = ? AND v.newValue = ?"),
                   {type, deleted ? 1 : 0, key, value});
}

int userRowsNamed(const TestDatabase &db, const QString &name, bool deleted)
{
    return objectsWith(db, QStringLiteral("User"), QStringLiteral("user.name"), name, deleted);
}

// The scheme items of the database that stand on the scheme, not deleted.
int itemRowsOn(const TestDatabase &db, int scheme)
{
    return objectsWith(db, QStringLiteral("%"), QStringLiteral("schItem.schemeID"),
                       QString::number(scheme));
}

// The point rows of the day schedules of the database named so.
int dayPointRowsNamed(const TestDatabase &db, const QString &name)
{
    return countIn(db,
                   QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.light_schedule_days d WHERE "
                                  "d.dayID IN (SELECT v.objectID FROM `%1`.options v JOIN "
                                  "`%1`.optionsname n ON n.id = v.optionID WHERE n.shortName = "
                                  "'lightDaySchedule.caption' AND v.newValue = ?)"),
                   {name});
}

DaySchedule *clientDayNamed(const QString &name)
{
    DaySchedule *found = nullptr;
    DaySchedule::getList().forEachType([&](DaySchedule *day) {
        if (day->getCaption() == name)
            found = day;
    });
    return found;
}

User *clientUserNamed(const QString &name)
{
    User *found = nullptr;
    User::getUserList().forEachType([&](User *user) {
        if (user->getName() == name)
            found = user;
    });
    return found;
}

// Rows of the database's journal that name the text, with the object.
int journalRowsOf(const TestDatabase &db, int objectId, const QString &text)
{
    return countIn(db,
                   QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log l JOIN `%1`.messages "
                                  "m ON m.id = l.messageID WHERE l.objectID = ? AND "
                                  "m.messageText = ?"),
                   {objectId, text});
}

// Empty when every record the client's journal holds is the server's record of that id (its
// object, opening time and text); otherwise what differs.
QString journalNotTheServers(const TestDatabase &server)
{
    const QMap<int, WrapEventLogger::SLog> held = logProcessor.getStore()->fullLogSnapshot();
    if (held.isEmpty())
        return QStringLiteral("the client's journal holds nothing");
    QMap<int, QVariantMap> rows;
    for (const QVariantMap &row :
         server.adminQuery(QStringLiteral("SELECT l.id, l.objectID, l.openDT, m.messageText FROM "
                                          "`%1`.events_log l JOIN `%1`.messages m ON m.id = "
                                          "l.messageID")
                               .arg(server.name())))
        rows.insert(row.value(QStringLiteral("id")).toInt(), row);
    for (const WrapEventLogger::SLog &record : held) {
        const QVariantMap row = rows.value(record.id);
        if (row.isEmpty() || row.value(QStringLiteral("objectID")).toInt() != record.objectID
            || row.value(QStringLiteral("openDT")).toDateTime() != record.openDT
            || row.value(QStringLiteral("messageText")).toString()
                != Messages::getMessageText(record.messageID))
            return QStringLiteral("record %1 (object %2, \"%3\") is not the server's")
                .arg(record.id)
                .arg(record.objectID)
                .arg(Messages::getMessageText(record.messageID));
    }
    return QString();
}

} // namespace

class TestClientActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void whatAPersonDoesOnTheClientActsOnTheServer();

private:
    QTemporaryDir dir;
    QString deploymentPath;
    std::unique_ptr<TestDatabase> clientDb;
};

void TestClientActions::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    // The installation both workstations belong to: this process scrambles with it too.
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
    // The client's own database: it must get none of what the person does.
    clientDb.reset(new TestDatabase(QStringLiteral("clientactions_client")));
    QVERIFY2(clientDb->create(), qPrintable(clientDb->lastAdminError()));
    QVERIFY2(createModelSchema(*clientDb), qPrintable(clientDb->lastAdminError()));
    QVERIFY(clientDb->openConnector());
    QVERIFY(loadOptionsID());
    logProcessor.start();
}

void TestClientActions::cleanupTestCase()
{
    setReasonDialog(nullptr);
    clientMode = false;
    noPollServer = false;
}

void TestClientActions::whatAPersonDoesOnTheClientActsOnTheServer()
{
    TestDatabase serverDb(QStringLiteral("clientactions_server"));
    QVERIFY(serverDb.isValid());
    Station station(serverDb, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("ActionsServer"));
    QVERIFY(station.isValid());
    QVERIFY(station.shareDeployment(deploymentPath));
    QVERIFY(makeStationDatabase(serverDb, station));

    OvenPlant plant;
    QVERIFY2(plant.bench.start(), qPrintable(plant.bench.error()));
    // The plant, a scheme and a day schedule of two points.
    QList<StoredObject> objects = plant.objects();
    objects << StoredObject {schemeId, QStringLiteral("scheme"), {{"scheme.schemeName", "Цех"}}}
            << StoredObject {
                   dayId, DaySchedule::staticTypeName(), {{"lightDaySchedule.caption", "Утро"}}};
    QVERIFY2(storeObjects(serverDb, objects), qPrintable(serverDb.lastAdminError()));
    QVERIFY(serverDb.adminExec(
        QStringLiteral("INSERT INTO `%1`.light_schedule_days (dayID, offsetMin, power) VALUES "
                       "(?, 360, 5000), (?, 1080, 0)")
            .arg(serverDb.name()),
        {dayId, dayId}));
    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY2(serveOnLoopback(serverDb, port), qPrintable(serverDb.lastAdminError()));
    std::unique_ptr<QProcess> server(station.start({}));
    StopsAtEnd stop(server.get());
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return loopbackListens(port); }, 60000),
             server->readAll().right(3000).constData());

    // This process is the client workstation.
    clientMode = true;
    noPollServer = true;
    MessageBoxRecorder boxes;
    TypedReason reason;
    setReasonDialog(&reason);
    PollClient *client = PollClient::instance();
    client->installClientSinks();
    QSignalSpy complete(client, &PollClient::loadSetupsComplete);
    client->connectToServer(QStringLiteral("127.0.0.1"), port, QStringLiteral("Администратор"),
                            DeploymentSecrets::defaultPassword(),
                            QNetworkProxy(QNetworkProxy::NoProxy));
    QVERIFY2(waitUntil([&] { return complete.count() > 0; }, 60000),
             server->readAll().right(3000).constData());
    QVERIFY(User::currentUser()->canConfirmEvents());
    auto *channel = IChannel::getChannelList()->getById(channelId);
    QVERIFY(channel);
    VeltoEvent *alarm = channel->getEvent(QStringLiteral("channel.progMaxEvent"));
    QVERIFY(alarm);

    // The alarm raised on the server pops up on the client.
    plant.setOverheated(true);
    HintWindow *popup = HintWindow::instance();
    QVERIFY(waitUntil(
        [&] {
            return alarm->getState() == VeltoEvent::StateActive && !popup->activeRows().isEmpty();
        },
        30000));
    QVERIFY(waitUntil([&] { return ovenAlarmRecords(serverDb).size() == 1; }, 10000));
    const int recordId = ovenAlarmRecords(serverDb).first().value(QStringLiteral("id")).toInt();

    // The client's own table holds another record under that id: it must stay as it is.
    QVERIFY(clientDb->adminExec(
        QStringLiteral("INSERT INTO `%1`.objects (id, objectType, deleted) VALUES (?, "
                       "'channel_temperature', 0)")
            .arg(clientDb->name()),
        {channelId}));
    QVERIFY(clientDb->adminExec(QStringLiteral("INSERT INTO `%1`.events_log (id, objectID, openDT, "
                                               "messageID, mesType, args) VALUES (?, ?, NOW(), 1, "
                                               "'user_log', '{}')")
                                    .arg(clientDb->name()),
                                {recordId, channelId}));

    // The person acknowledges the row with a reason: nothing changes on the client until the
    // server's answer, which carries the acknowledgement and the reason into the server's
    // journal and takes the row away.
    QTrayButton *row = popup->activeRows().firstKey();
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(reason.asked, 1);
    QVERIFY(popup->activeRows().contains(row));
    QCOMPARE(alarm->getState(), int(VeltoEvent::StateActive));
    QVERIFY2(ovenAlarmAcknowledged(serverDb, 0, QStringLiteral("причина/127.0.0.1"), 5000),
             server->readAll().right(2000).constData());
    QVERIFY(waitUntil(
        [&] {
            return alarm->getState() == VeltoEvent::StateAcked && popup->activeRows().isEmpty();
        },
        5000));

    // A journal comment on the client goes to the server's record of that id.
    logProcessor.newCommentNeedAdd(QStringLiteral("заметка"), recordId);
    QVERIFY(waitUntil(
        [&] {
            return ovenAlarmRecords(serverDb).first().value("args").toString().contains("заметка");
        },
        5000));
    QCOMPARE(clientDb
                 ->adminQuery(QStringLiteral("SELECT args FROM `%1`.events_log WHERE id = ?")
                                  .arg(clientDb->name()),
                              {recordId})
                 .value(0)
                 .value(QStringLiteral("args"))
                 .toString(),
             QStringLiteral("{}"));

    // What the client journals of its own (its program's start) goes into its own table, in
    // the texts of its own catalogue; a person's entry about a server object (the range
    // dialog's line) is written by the server, under the client's login. The client's journal
    // holds the server's records only, under the server's ids, older ones coming from the
    // server as well.
    const QString startText
        = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");
    const QString rangeText = QStringLiteral("Изменение диапазона канала на клиенте");
    // The server has journaled its own start: the client knows that text under the server's id.
    QVERIFY(countIn(serverDb,
                    QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.messages WHERE messageText = ?"),
                    {startText})
            == 1);
    // The client's own table has its own users (the same built-in ones as the server's).
    const int userId = User::currentUser()->getId();
    QVERIFY(clientDb->adminExec(QStringLiteral("INSERT INTO `%1`.objects (id, objectType, "
                                               "deleted) VALUES (?, 'User', 0)")
                                    .arg(clientDb->name()),
                                {userId}));
    logProcessor.addLog(0, startText,
                        {{QStringLiteral("ProgramStartTime"), QStringLiteral("сейчас")}});
    logProcessor.addLog(channelId, rangeText, QJsonObject(), nullptr, QString());
    QVERIFY(waitUntil([&] { return journalRowsOf(*clientDb, userId, startText) == 1; }, 5000));
    QVERIFY(waitUntil([&] { return journalRowsOf(serverDb, channelId, rangeText) == 1; }, 5000));
    const int rangeRecord
        = countIn(serverDb,
                  QStringLiteral("SELECT MAX(l.id) AS n FROM `%1`.events_log l JOIN `%1`.messages "
                                 "m ON m.id = l.messageID WHERE m.messageText = ?"),
                  {rangeText});
    QVERIFY(waitUntil(
        [&] { return logProcessor.getStore()->fullLogSnapshot().contains(rangeRecord); }, 5000));
    QCOMPARE(journalRowsOf(*clientDb, channelId, rangeText), 0);
    logProcessor.loadMoreLog(INT_MAX, 0);
    QTest::qWait(1000);
    const QString differs = journalNotTheServers(serverDb);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));

    // The program's upper threshold set lower on the client: the server holds it and raises
    // the alarm again, and the client shows what the server has.
    plant.setOverheated(false);
    QVERIFY(waitUntil([&] { return alarm->getState() == VeltoEvent::StateOff; }, 30000));
    channel->getRangeSetup()->setMaxWarning(2000);
    QVERIFY(waitUntil(
        [&] { return serverDb.storedOption(channelId, "range.maxWarning") == "2000"; }, 5000));
    QCOMPARE(clientDb->storedOption(channelId, QStringLiteral("range.maxWarning")),
             QStringLiteral("<none>"));
    QVERIFY(waitUntil(
        [&] {
            return alarm->getState() == VeltoEvent::StateActive
                && ovenAlarmRecords(serverDb).size() == 2;
        },
        30000));

    // Acknowledge-all does the same for every row.
    QVERIFY(!popup->activeRows().isEmpty());
    QTest::mouseClick(popup->ackAllButton(), Qt::LeftButton);
    QVERIFY(ovenAlarmAcknowledged(serverDb, 1, QStringLiteral("причина/127.0.0.1"), 5000));
    QVERIFY(waitUntil(
        [&] {
            return alarm->getState() == VeltoEvent::StateAcked && popup->activeRows().isEmpty();
        },
        5000));

    // A user added on the client is the server's, with the values the page gives it, and
    // arrives under the server's id; deleted on the client, it goes there.
    QVERIFY(!createObjectForUser(QStringLiteral("User"), [](IDBParamContainer *object) {
        static_cast<User *>(object)->setName(newUserName);
    }));
    QVERIFY(waitUntil([&] { return userRowsNamed(serverDb, newUserName, false) == 1; }, 5000));
    QVERIFY(waitUntil([&] { return clientUserNamed(newUserName) != nullptr; }, 5000));
    QCOMPARE(userRowsNamed(*clientDb, newUserName, false), 0);
    getApplication()->delObject(clientUserNamed(newUserName), nullptr);
    QVERIFY(waitUntil([&] { return userRowsNamed(serverDb, newUserName, true) == 1; }, 5000));
    QVERIFY(waitUntil([&] { return clientUserNamed(newUserName) == nullptr; }, 5000));

    // The channel put on a scheme on the client: its items are made by the server on that
    // scheme, and the client shows them there; its own tables get none.
    auto *scheme = qobject_cast<SchemeModel *>(lookupObject(schemeId));
    QVERIFY(scheme);
    QCOMPARE(scheme->itemCount(), 0);
    {
        SchemeGui canvas(scheme);
        canvas.addChannelItems(channel, QPoint());
    }
    QVERIFY(waitUntil([&] { return itemRowsOn(serverDb, schemeId) == 2; }, 5000));
    QVERIFY(waitUntil([&] { return scheme->itemCount() == 2; }, 5000));
    SchemeItemModel::getItemList().forEachType([&](SchemeItemModel *item) {
        QCOMPARE(item->getChannelId(), channelId);
        QCOMPARE(item->getSchemeId(), schemeId);
    });
    QCOMPARE(itemRowsOn(*clientDb, schemeId), 0);

    // A day schedule copied on the client is the server's, with the points of the one copied.
    DaySchedule *day = DaySchedule::getList().getById(dayId);
    QVERIFY(day);
    QCOMPARE(day->pointCount(), 2);
    LightScheduleDayDialog *dayEditor = LightScheduleDayDialog::instance();
    dayEditor->setSchedule(day, true);
    QTest::mouseClick(dayEditor->findChild<QPushButton *>(QStringLiteral("copyButton")),
                      Qt::LeftButton);
    QVERIFY(waitUntil([&] { return dayPointRowsNamed(serverDb, copyName) == 2; }, 5000));
    QVERIFY(waitUntil(
        [&] { return clientDayNamed(copyName) && clientDayNamed(copyName)->pointCount() == 2; },
        5000));
    QCOMPARE(dayPointRowsNamed(*clientDb, copyName), 0);
    dayEditor->setSchedule(nullptr, false);

    // Fifteen minutes on the client's clock: a device it does not poll is not lost there.
    IDevice *device = qobject_cast<IDevice *>(lookupObject(deviceId));
    QVERIFY(device);
    VeltoEvent *deviceLost = device->getEvent(QStringLiteral("device.lostEvent"));
    QVERIFY(deviceLost);
    const int stateBefore = device->getState();
    {
        HeldClock clock(QDateTime::currentDateTime().addSecs(15 * 60 + 30));
        getApplication()->onTimerUpdateWindow();
        QCoreApplication::processEvents();
    }
    QCOMPARE(deviceLost->getState(), int(VeltoEvent::StateOff));
    QCOMPARE(device->getState(), stateBefore);
    QTest::qWait(1000);
    QCOMPARE(serverDb.storedOption(deviceId, QStringLiteral("device.state")), QStringLiteral("1"));

    // The alarm raised again, unacknowledged, for what follows.
    plant.setTemperature(1500);
    QVERIFY(waitUntil([&] { return alarm->getState() == VeltoEvent::StateOff; }, 30000));
    plant.setOverheated(false);
    QVERIFY(waitUntil(
        [&] {
            return alarm->getState() == VeltoEvent::StateActive
                && ovenAlarmRecords(serverDb).size() == 3;
        },
        30000));

    // The link to the server is gone, before any form has noticed: what the person does now
    // is refused and told, nothing of it stays on the client, and nothing of it reaches the
    // server, then or once the link is back.
    client->socket()->abort();
    boxes.boxes.clear();
    const auto toldUnreachable = [&] {
        int told = 0;
        for (const MessageBoxRecorder::Box &box : qAsConst(boxes.boxes))
            if (box.kind == QLatin1String("notice")
                && box.title == QStringLiteral("Нет связи с сервером"))
                ++told;
        boxes.boxes.clear();
        return told;
    };
    channel->getRangeSetup()->setMaxWarning(2500);
    QCOMPARE(toldUnreachable(), 1);
    QCOMPARE(channel->getRangeSetup()->getMaxWarning(), 2000);
    QTest::mouseClick(popup->activeRows().firstKey(), Qt::LeftButton);
    QCOMPARE(toldUnreachable(), 1);
    QCOMPARE(alarm->getState(), int(VeltoEvent::StateActive));
    QVERIFY(!popup->activeRows().isEmpty());
    logProcessor.newCommentNeedAdd(QStringLiteral("без связи"), recordId);
    QCOMPARE(toldUnreachable(), 1);
    QVERIFY(!createObjectForUser(QStringLiteral("User"), [](IDBParamContainer *object) {
        static_cast<User *>(object)->setName(QStringLiteral("Без связи"));
    }));
    QCOMPARE(toldUnreachable(), 1);
    getApplication()->delObject(device, nullptr);
    QCOMPARE(toldUnreachable(), 1);
    QCOMPARE(lookupObject(deviceId), device);

    // The link back: the client loads the server's objects again, and the server has none of
    // what was refused.
    complete.clear();
    client->connectToServer(QStringLiteral("127.0.0.1"), port, QStringLiteral("Администратор"),
                            DeploymentSecrets::defaultPassword(),
                            QNetworkProxy(QNetworkProxy::NoProxy));
    QVERIFY2(waitUntil([&] { return complete.count() > 0; }, 60000),
             server->readAll().right(3000).constData());
    QTest::qWait(2000);
    QCOMPARE(serverDb.storedOption(channelId, QStringLiteral("range.maxWarning")),
             QStringLiteral("2000"));
    const QList<QVariantMap> records = ovenAlarmRecords(serverDb);
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.last().value(QStringLiteral("acked")).toInt(), 0);
    QVERIFY(!records.first().value("args").toString().contains(QStringLiteral("без связи")));
    QCOMPARE(userRowsNamed(serverDb, QStringLiteral("Без связи"), false), 0);
    QCOMPARE(serverDb
                 .adminQuery(QStringLiteral("SELECT deleted FROM `%1`.objects WHERE id = ?")
                                 .arg(serverDb.name()),
                             {deviceId})
                 .value(0)
                 .value(QStringLiteral("deleted"))
                 .toInt(),
             0);
    QVERIFY(lookupObject(deviceId));

    client->socket()->abort();
    QCOMPARE(stopProcess(server.get()), 0);
}

VELTONIMAR_TEST_MAIN(TestClientActions)
#include "tst_clientactions.moc"
