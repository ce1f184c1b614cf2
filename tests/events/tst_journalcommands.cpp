/*
 * Checks the journal commands from both ends in one process. A real poll server on loopback
 * answers two raw peers, one logged in as a user who may confirm events and one as a user who may
 * not, and what they receive is compared with the events_log table and with logProcessor. The last
 * three tests take the client's side instead, feeding LogerLoadPollCommand directly or capturing
 * the request it makes. The server, the journal, the users and the logins are set up once and
 * shared, so tests first drain what earlier ones left in the peers and measure changes against
 * counts read on the spot.
 */
#include "app/iveltoapplication.h"
#include "base/deploymentsecrets.h"
#include "base/switches.h"
#include "events/journalcommands.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/modeltablelog.h"
#include "events/wrapeventlogger.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "net/server/pollserver.h"
#include "recorders.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// No session has this id: the answer to it marks where the answers to earlier requests end.
constexpr int markerSessionId = 987654;

// The request name is inserted last, so it replaces any "request" entry already present in the
// extra fields.
QVariantMap request(const QString &name, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("request"), name);
    return map;
}

bool isAnswer(const QVariantMap &map, const char *name)
{
    return map.value(QStringLiteral("answer")).toString() == QLatin1String(name);
}

// Pushed records arrive under the same answer name as requested pages, so this list mixes both. A
// caller that wants only the reply to its own request has to drain the peer first.
QList<QVariantMap> journalAnswers(const QList<QVariantMap> &answers)
{
    QList<QVariantMap> found;
    for (const QVariantMap &map : answers)
        if (isAnswer(map, "LogerLoad"))
            found.append(map);
    return found;
}

} // namespace

// The journal commands between a serving workstation and its clients, over loopback with the
// real poll server and journal store on MariaDB.
class TestJournalCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots in the order they are declared here, running a _data slot
    // just before the test it feeds. A failure in initTestCase skips the tests, which rely on the
    // server, the store and the logged-in peers it leaves behind.
    void initTestCase();
    void cleanupTestCase();

    void pagesOverTheWireAreTheServersPages_data();
    void pagesOverTheWireAreTheServersPages();
    void olderPagesAreOneAtATimePerClient();
    void commentNeedsTheClientsRightToConfirmEvents_data();
    void commentNeedsTheClientsRightToConfirmEvents();
    void clientEntriesAreUserEntriesOfTheClientsOwnSession_data();
    void clientEntriesAreUserEntriesOfTheClientsOwnSession();
    void clientTakesNamesBeforeRecordsAndSkipsBadEntries();
    void clientAsksForItsFirstPageFromTheTopAfterLoading();
    void clientOnItsServersDatabaseIsToldOnce();

private:
    User *addUser(const QString &name, const QString &password, bool confirm);
    // Everything the peer received for what it sent before: the answers up to two markers
    // in a row, so that work the server queued for the first requests has run and sent.
    QList<QVariantMap> settle(WirePeer &peer);
    // Drops what both peers received so far (the records other rows pushed to everyone).
    void drain();
    // Compared with the ackSession of a record, to prove under whose login the server wrote it.
    int loginSessionOf(const User *user) const;
    // Counts rows in the table rather than records in memory, so a refused entry can be shown to
    // have left no trace in the database.
    int storedRecords() const;

    std::unique_ptr<TestDatabase> db;
    // Both users stay alive for the whole run and are not deleted by this class. They also own the
    // sixty prepared records, and their ids serve as the object ids of the entries the clients
    // write.
    User *confirmer = nullptr;
    User *watcher = nullptr;
    // One connection for each user: confirming is logged in as confirmer, watching as watcher.
    // Tests pick the pair that matches the right under test and use the other peer to see what
    // reaches a bystander.
    std::unique_ptr<WirePeer> confirming;
    std::unique_ptr<WirePeer> watching;
};

void TestJournalCommands::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Qw8Er5Ty2Ui9Фo6Pa3Sd0F");
    values.scramblerSeed = 0x4C1E;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("161803");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("journalcommands")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    confirmer = addUser(QStringLiteral("Диспетчер"), QStringLiteral("conf1"), true);
    watcher = addUser(QStringLiteral("Наблюдатель"), QStringLiteral("watch2"), false);
    QVERIFY(confirmer && watcher);

    // Sixty stored records on the two users; the store starts only now, so the set-up above
    // journaled nothing into it.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM events_log")));
    journalEnabled = true;
    Messages::loadMessages();
    // The text has to be in the message catalogue before the rows below can refer to it by id. The
    // client test further down looks up the same text for its own record.
    const int messageId = Messages::getMessageId(QStringLiteral("Запись журнала"));
    QVERIFY(messageId > 0);
    // seq_1_to_60 is MariaDB's built-in sequence table, which gives ids 1 to 60 without a loop.
    // Odd ids belong to the confirmer and even ones to the watcher, and each record is a minute
    // later than the one before: id 1 is stamped 10:01, id 60 is stamped 11:00. The fixed ids are
    // what later tests count on, for example 58 for the comment and 41 as the oldest one held.
    QVERIFY(db->adminExec(
        QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, mesType, args) "
                       "SELECT seq, IF(seq % 2 = 1, ?, ?), '2024-02-01 10:00:00' + INTERVAL seq "
                       "MINUTE, ?, 'info', '' FROM seq_1_to_60"),
        {confirmer->getId(), watcher->getId(), messageId}));
    WrapEventLogger::lastLogId = 0;
    logProcessor.start();

    getApplication()->addObject(PollServer::instance());
    PollServer *server = PollServer::instance();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose a free port, so a port already in use cannot break the run.
    // The number actually chosen is known only after the server listens, which is why it is read
    // back below.
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    QVERIFY(server->isListening());
    const quint16 port = quint16(server->listeningPort());
    confirming.reset(new WirePeer);
    watching.reset(new WirePeer);
    QVERIFY(confirming->connectTo(port) && watching->connectTo(port));
    QCOMPARE(confirming->login(QStringLiteral("Диспетчер"), QStringLiteral("conf1"))
                 .value(QStringLiteral("result")),
             QVariant(QStringLiteral("complete")));
    QCOMPARE(watching->login(QStringLiteral("Наблюдатель"), QStringLiteral("watch2"))
                 .value(QStringLiteral("result")),
             QVariant(QStringLiteral("complete")));
    // Logging in can leave frames waiting in either peer. They are read off here so that they are
    // not taken for answers later.
    settle(*confirming);
    settle(*watching);

    // The journal holds the newest twenty stored records (and whatever the logins wrote).
    logProcessor.getStore()->loadMore(2147483647, 0, 20);
    // Twenty records counted down from 60 end at 41. The page tests use 41 as the edge between
    // what the journal holds and what exists only in the table, so they would lose their meaning
    // if this number moved.
    QCOMPARE(logProcessor.getMinLogId(), 41);
    settle(*confirming);
    settle(*watching);
}

void TestJournalCommands::cleanupTestCase()
{
    // The clients are closed before the server they are connected to is shut down.
    confirming.reset();
    watching.reset();
    IPollServerCommand::setRequestSink({});
    PollServer::instance()->shutdown();
    // Objects released with deleteLater are normally destroyed by a running event loop. None is
    // running here, so their deletion is forced while the application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

User *TestJournalCommands::addUser(const QString &name, const QString &password, bool confirm)
{
    // The right to confirm events is set through the callback. Apart from name and password it is
    // the only thing this function makes different between the two users.
    return addServedUser(name, password,
                         [confirm](User *user) { user->setConfirmEventRole(confirm); });
}

// The marker request travels on the same connection as the requests before it, so reaching its
// answer shows that the server got past them. Two rounds are needed for deferred work: after one
// page request the peer may see marker, page, marker, where the first round collects nothing and
// the second collects the page.
QList<QVariantMap> TestJournalCommands::settle(WirePeer &peer)
{
    QList<QVariantMap> received;
    for (int round = 0; round < 2; ++round) {
        peer.send(request(QStringLiteral("LogerGetNameSession"),
                          {{QStringLiteral("sesId"), markerSessionId}}));
        const QList<QVariantMap> got = peer.takeUntil([](const QVariantMap &map) {
            return isAnswer(map, "LogerGetNameSession")
                && map.value(QStringLiteral("rsess_id")).toInt() == markerSessionId;
        });
        // An empty result means the marker never came. What the earlier round collected is still
        // returned, with a warning in the log to explain why the list may be short.
        if (got.isEmpty()) {
            qWarning() << "no marker answer";
            return received;
        }
        // The last element is the marker's own answer, which no caller wants, so everything but
        // that one is kept.
        received.append(got.mid(0, got.size() - 1));
    }
    return received;
}

void TestJournalCommands::drain()
{
    settle(*confirming);
    settle(*watching);
}

int TestJournalCommands::loginSessionOf(const User *user) const
{
    // MAX picks the user's latest login. An aggregate without GROUP BY gives one row even for a
    // user who has no sessions, and its NULL then reads as 0.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT MAX(id) AS id FROM sessions WHERE userID = ?"), {user->getId()});
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("id")).toInt();
}

int TestJournalCommands::storedRecords() const
{
    // COUNT gives exactly one row even on an empty table, so taking the first row needs no check.
    return db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM events_log"))
        .first()
        .value(QStringLiteral("n"))
        .toInt();
}

void TestJournalCommands::pagesOverTheWireAreTheServersPages_data()
{
    // A page by "current" comes from what the journal holds; a page by "to" is read from the
    // table: the newest records below that id, at most a page of them, and the journal holds
    // what it held.
    QTest::addColumn<QVariantMap>("ask");
    // No records are expected by number in these rows: the "current" cases are compared with what
    // logProcessor formats for the same value, and the "to" cases with a query on the table. Zero,
    // a negative value and one above every id cover the edges of "current".
    QTest::newRow("empty client journal") << QVariantMap {{"current", 0}};
    QTest::newRow("current inside") << QVariantMap {{"current", 50}};
    QTest::newRow("current at the oldest") << QVariantMap {{"current", 41}};
    QTest::newRow("current above the newest") << QVariantMap {{"current", 5000}};
    QTest::newRow("current negative") << QVariantMap {{"current", -7}};
    QTest::newRow("to above every id") << QVariantMap {{"to", 2147483647}};
    // With both keys present "to" wins. The page has to hold the ids below 50, reaching down to 1,
    // although 45 was also given and the journal holds nothing below 41.
    QTest::newRow("to inside, served before current") << QVariantMap {{"to", 50}, {"current", 45}};
    QTest::newRow("to at the oldest held") << QVariantMap {{"to", 41}, {"current", 50}};
    QTest::newRow("to below what is held") << QVariantMap {{"to", 30}};
    // No id lies below 1, so this page is empty, and the check of the name table further down is
    // skipped for it.
    QTest::newRow("to of the first record") << QVariantMap {{"to", 1}};
    // A number sent as text has to work like the number itself: "55" gives ids 1 to 54. The
    // expected query converts it with toInt as well.
    QTest::newRow("to as a text number") << QVariantMap {{"to", "55"}};
}

void TestJournalCommands::pagesOverTheWireAreTheServersPages()
{
    QFETCH(QVariantMap, ask);
    drain();
    // Both ends of the comparison are taken before the request. Serving an older page must not
    // pull its records into the shared journal, which would change the size or lower the oldest
    // id.
    const int heldBefore = logProcessor.getFullLogSize();
    const int oldestBefore = logProcessor.getMinLogId();
    confirming->send(request(QStringLiteral("LogerLoad"), ask));
    const QList<QVariantMap> pages = journalAnswers(settle(*confirming));
    QCOMPARE(pages.size(), 1);
    const QVariantMap page = pages.first();
    QCOMPARE(logProcessor.getFullLogSize(), heldBefore);
    QCOMPARE(logProcessor.getMinLogId(), oldestBefore);

    QList<int> ids;
    for (const QVariant &record : page.value(QStringLiteral("logs")).toList())
        ids << record.toMap().value(QStringLiteral("id")).toInt();
    if (ask.contains("to")) {
        QList<int> expected;
        // The query takes the newest 500 ids below the limit, newest first, while the page lists
        // them oldest first. Prepending turns the order round: for "to" 30 the rows come as 29, 28
        // and so on, and the list ends up as 1 to 29.
        const QList<QVariantMap> rows = db->adminQuery(
            QStringLiteral("SELECT id FROM events_log WHERE id < ? ORDER BY id DESC LIMIT 500"),
            {ask.value("to").toInt()});
        for (const QVariantMap &row : rows)
            expected.prepend(row.value(QStringLiteral("id")).toInt());
        QCOMPARE(ids, expected);
    } else {
        QVariantList expected;
        logProcessor.getFormattedLogToSend(ask.value("current").toInt(), heldBefore, expected);
        QCOMPARE(page.value(QStringLiteral("logs")).toList(), expected);
    }
    // Names are checked only when there are records to show under them.
    if (!ids.isEmpty()) {
        QVariantList names;
        logProcessor.getFormattedTableName(names);
        QVERIFY(!names.isEmpty());
        QCOMPARE(page.value(QStringLiteral("tabd")).toList(), names);
    }
    // A page names the server's database.
    QCOMPARE(page.value(QStringLiteral("dbid")).toString(),
             LogerLoadPollCommand::databaseIdentity());
    // A page is the asking client's alone.
    QVERIFY(journalAnswers(settle(*watching)).isEmpty());
}

void TestJournalCommands::olderPagesAreOneAtATimePerClient()
{
    // A peer that asks for older pages again and again before it has its answer: a page is
    // read for it only once the one before has gone out, the journal holds what it held, and
    // the others are refused. Another client is served meanwhile.
    drain();
    const int heldBefore = logProcessor.getFullLogSize();
    // Refusals send nothing back to the peer, so they are counted from the log message instead.
    // The recorder has to exist before the first request goes out.
    QtMessageRecorder log;
    for (int i = 0; i < 120; ++i)
        confirming->send(request(QStringLiteral("LogerLoad"), {{"to", 41}}));
    watching->send(request(QStringLiteral("LogerLoad"), {{"to", 41}}));
    // How many of the 120 are answered depends on timing, so no exact number is expected here,
    // only the sum and the balance below.
    const int answered = journalAnswers(settle(*confirming)).size();
    QCOMPARE(journalAnswers(settle(*watching)).size(), 1);
    QCOMPARE(logProcessor.getFullLogSize(), heldBefore);
    // Each request is either answered or refused, and most wait for none: they are refused.
    const int refused = log.count(QStringLiteral("older journal page refused"));
    QVERIFY(answered >= 1);
    // Answers and refusals together must account for all 120 requests. Since refusals must also
    // outnumber answers, at least 61 have to be refused.
    QCOMPARE(answered + refused, 120);
    QVERIFY2(refused > answered, qPrintable(QStringLiteral("%1 answered").arg(answered)));
    // Once answered, the next one is read.
    confirming->send(request(QStringLiteral("LogerLoad"), {{"to", 20}}));
    const QList<QVariantMap> next = journalAnswers(settle(*confirming));
    QCOMPARE(next.size(), 1);
    // The ids below 20 are 1 to 19, hence nineteen records. Receiving them proves that a finished
    // page frees the client's place for another request.
    QCOMPARE(next.first().value(QStringLiteral("logs")).toList().size(), 19);
}

void TestJournalCommands::commentNeedsTheClientsRightToConfirmEvents_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::newRow("user who may confirm events") << true;
    QTest::newRow("user who may not") << false;
}

void TestJournalCommands::commentNeedsTheClientsRightToConfirmEvents()
{
    QFETCH(bool, confirms);
    WirePeer &peer = confirms ? *confirming : *watching;
    // The two rows use different texts because both write to record 58. The first row leaves its
    // comment stored, and with a shared text the second row would find it there and fail although
    // its own comment was refused.
    const QString text = confirms ? QStringLiteral("принято") : QStringLiteral("чужое");
    drain();
    // The spy sees whether the command reached the journal at all, which the unchanged record
    // alone would not show.
    QSignalSpy comments(&logProcessor, &LogProcessor::sigAddComment);
    peer.send(request(QStringLiteral("LogerAddComment"),
                      {{QStringLiteral("id"), 58}, {QStringLiteral("comment"), text}}));
    // The peer is settled before the table is read, so the comment has been handled, or refused,
    // by the time the stored arguments are fetched.
    const QList<QVariantMap> pushed = journalAnswers(settle(peer));
    const QString stored
        = db->adminQuery(QStringLiteral("SELECT args FROM events_log WHERE id = 58"))
              .first()
              .value(QStringLiteral("args"))
              .toString();
    const QList<QVariantMap> seenByOther
        = journalAnswers(settle(confirms ? *watching : *confirming));
    if (!confirms) {
        // Refused before the journal is asked: this workstation's own user may confirm
        // events, the client's may not.
        QCOMPARE(comments.count(), 0);
        QVERIFY(!stored.contains(text));
        QVERIFY(pushed.isEmpty() && seenByOther.isEmpty());
        return;
    }
    QCOMPARE(comments.count(), 1);
    QVERIFY(stored.contains(text));
    // The changed record goes to every client, acknowledged by the commenting session.
    for (const QList<QVariantMap> &frames : {pushed, seenByOther}) {
        QCOMPARE(frames.size(), 1);
        const QVariantMap record
            = frames.first().value(QStringLiteral("logs")).toList().first().toMap();
        QCOMPARE(record.value(QStringLiteral("id")).toInt(), 58);
        QVERIFY(record.value(QStringLiteral("args")).toString().contains(text));
        // Only the confirming case gets this far, so the acknowledging session has to be the
        // confirmer's login, in the frame the other client received too.
        QCOMPARE(record.value(QStringLiteral("ackSession")).toInt(), loginSessionOf(confirmer));
    }
}

void TestJournalCommands::clientEntriesAreUserEntriesOfTheClientsOwnSession_data()
{
    QTest::addColumn<bool>("confirms");
    QTest::addColumn<QString>("messtype");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QVariant>("args");
    // The same argument, k equal to 7, is sent as a map, as a JSON object and as JSON text. All
    // three forms must end up stored as an object from which 7 can be read back.
    const QVariant map = QVariantMap {{QStringLiteral("k"), 7}};
    QTest::newRow("user action") << true << "" << 20 << true << map;
    QTest::newRow("user entry") << true << "user_log" << 20 << true << map;
    QTest::newRow("arguments as a JSON object")
        << true << "" << 20 << true << QVariant(QJsonObject {{QStringLiteral("k"), 7}});
    QTest::newRow("arguments as JSON text") << true << "" << 20 << true << QVariant("{\"k\": 7}");
    // The types a client may name are the empty one and "user_log". The four rows from here name
    // other types and must write nothing, even though this user has the right to write entries.
    QTest::newRow("forged alarm type") << true << "error" << 20 << false << map;
    QTest::newRow("forged warning type") << true << "warning" << 20 << false << map;
    QTest::newRow("forged information type") << true << "info" << 20 << false << map;
    QTest::newRow("forged event type") << true << "log" << 20 << false << map;
    QTest::newRow("user without the right") << false << "" << 20 << false << map;
    QTest::newRow("longest text") << true << "" << LogerLoadPollCommand::maxClientEntryLength
                                  << true << map;
    QTest::newRow("over-long text is cut") << true << "user_log" << 5000 << true << map;
}

void TestJournalCommands::clientEntriesAreUserEntriesOfTheClientsOwnSession()
{
    QFETCH(bool, confirms);
    QFETCH(QString, messtype);
    QFETCH(int, length);
    QFETCH(bool, written);
    QFETCH(QVariant, args);
    WirePeer &peer = confirms ? *confirming : *watching;
    const User *user = confirms ? confirmer : watcher;
    // Unique per row, so that each text is new to the catalogue.
    const QString text = (QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(" ж"))
                             .leftJustified(length, QChar(0x0436), true);
    drain();
    // Counted after the drain and just before the request, so the difference belongs to this entry
    // alone.
    const int before = storedRecords();
    // The session the client names is another one: the entry is written under its own.
    peer.send(request(QStringLiteral("LogerLoad"),
                      {{QStringLiteral("userLog"), 1},
                       {QStringLiteral("oid"), user->getId()},
                       {QStringLiteral("mes"), text},
                       {QStringLiteral("args"), args},
                       {QStringLiteral("userId"), loginSessionOf(confirms ? watcher : confirmer)},
                       {QStringLiteral("messtype"), messtype}}));
    const QList<QVariantMap> pushed = journalAnswers(settle(peer));
    if (!written) {
        QCOMPARE(storedRecords(), before);
        QVERIFY(pushed.isEmpty());
        return;
    }
    // Exactly one more row: the entry is neither lost nor written twice.
    QCOMPARE(storedRecords(), before + 1);
    QCOMPARE(pushed.size(), 1);
    const QVariantMap record
        = pushed.first().value(QStringLiteral("logs")).toList().first().toMap();
    QCOMPARE(record.value(QStringLiteral("ackSession")).toInt(), loginSessionOf(user));
    QCOMPARE(record.value(QStringLiteral("objID")).toInt(), user->getId());
    // An accepted entry has type 3 on the wire and "user_log" in the table, whether the client
    // sent that type or left it empty.
    QCOMPARE(record.value(QStringLiteral("mesType")).toInt(), 3);
    const QString kept = Messages::getMessageText(record.value(QStringLiteral("mesID")).toInt());
    // left() returns a shorter text whole, so one check serves the ordinary rows, the row exactly
    // at the limit and the row of 5000 characters, which must come back cut.
    QCOMPARE(kept, text.left(LogerLoadPollCommand::maxClientEntryLength));
    // The pushed record shows what clients are told, and this row shows what was kept. value(0)
    // gives an empty map when no row is found, so a missing record fails the comparisons below
    // instead of reading past the list.
    const QVariantMap row = db->adminQuery(QStringLiteral("SELECT ackSession, mesType, args FROM "
                                                          "events_log WHERE id = ?"),
                                           {record.value(QStringLiteral("id"))})
                                .value(0);
    QCOMPARE(row.value(QStringLiteral("ackSession")).toInt(), loginSessionOf(user));
    QCOMPARE(QJsonDocument::fromJson(row.value(QStringLiteral("args")).toByteArray())
                 .object()
                 .value(QStringLiteral("k"))
                 .toInt(),
             7);
    QCOMPARE(row.value(QStringLiteral("mesType")).toString(), QStringLiteral("user_log"));
}

void TestJournalCommands::clientTakesNamesBeforeRecordsAndSkipsBadEntries()
{
    // A table model is attached so that the test can see the name as a person would, not only in
    // the name table.
    ModelTableLog model;
    logProcessor.getStore()->setModelTableLog(&model);
    // Of these entries 9001 and 9003 are well formed, the latter with 0 standing for false. The
    // second has an id that is not a number, and the third a "ds" that is neither a flag nor a
    // number. A bad entry must be passed over without stopping the good one that follows it.
    const QVariantList names {
        QVariantMap {{"id", 9001}, {"name", QStringLiteral("Старая печь")}, {"ds", true}},
        QVariantMap {{"id", "девять"}, {"name", QStringLiteral("без номера")}, {"ds", false}},
        QVariantMap {{"id", 9002}, {"name", QStringLiteral("без признака")}, {"ds", "нет"}},
        QVariantMap {{"id", 9003}, {"name", QStringLiteral("Новая печь")}, {"ds", 0}}};
    QVariantMap record;
    record.insert(QStringLiteral("id"), 100001);
    record.insert(QStringLiteral("openDT"), QStringLiteral("2024-05-06T07:08:09"));
    record.insert(QStringLiteral("objID"), 9001);
    record.insert(QStringLiteral("mesID"),
                  Messages::getMessageId(QStringLiteral("Запись журнала")));
    record.insert(QStringLiteral("mesType"), 0);
    // The answer is handed straight to the client's command, with no connection involved. The
    // record refers to object 9001, which is named only in this same answer, so the names have to
    // be taken in before the record is shown.
    LogerLoadPollCommand::instance().parseAnswer(
        {{QStringLiteral("answer"), QStringLiteral("LogerLoad")},
         {QStringLiteral("tabd"), names},
         {QStringLiteral("logs"), QVariantList {record}}});
    // Lets queued events run before the name table and the model are examined.
    QCoreApplication::processEvents();

    QVariantList table;
    logProcessor.getFormattedTableName(table);
    QMap<int, QVariantMap> byId;
    for (const QVariant &entry : qAsConst(table))
        byId.insert(entry.toMap().value("id").toInt(), entry.toMap());
    QCOMPARE(byId.value(9001).value("name").toString(), QStringLiteral("Старая печь"));
    QCOMPARE(byId.value(9001).value("ds").toBool(), true);
    QCOMPARE(byId.value(9003).value("name").toString(), QStringLiteral("Новая печь"));
    QCOMPARE(byId.value(9003).value("ds").toBool(), false);
    QVERIFY(!byId.contains(9002));
    // The new record is shown under the name the server gave.
    bool shown = false;
    // The row is searched for by record id, in column 6, because the model may show other records
    // too. Column 0 of the same row holds the object's name.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row, 6)).toString() == QLatin1String("100001")) {
            QCOMPARE(model.data(model.index(row, 0)).toString(), QStringLiteral("Старая печь"));
            shown = true;
        }
    }
    QVERIFY(shown);
    // The model is a local object, so the store has to let go of it before it is destroyed at the
    // end of this function.
    logProcessor.getStore()->setModelTableLog(nullptr);
}

void TestJournalCommands::clientAsksForItsFirstPageFromTheTopAfterLoading()
{
    QList<QVariantMap> requests;
    // The sink receives the request as a map, so it can be examined without a connection to a
    // server.
    IPollServerCommand::setRequestSink(
        [&requests](const QVariantMap &map) { requests.append(map); });
    // A starting point left over from earlier loading. Connecting must replace it with the largest
    // int, otherwise older pages would go on from 5 and pass over everything above it.
    logProcessor.setLoadStartId(5);
    LogerLoadPollCommand::instance().afterConnect();
    // Cleared before the first check, because a failed check leaves the function at once and the
    // sink still refers to the local list.
    IPollServerCommand::setRequestSink({});
    QCOMPARE(logProcessor.getStore()->getLoadStartId(), 2147483647);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first(),
             (QVariantMap {{QStringLiteral("request"), QStringLiteral("LogerLoad")},
                           {QStringLiteral("current"), logProcessor.getMinLogId()}}));
}

void TestJournalCommands::clientOnItsServersDatabaseIsToldOnce()
{
    // Two workstations on one database journal into one table: a client whose server's pages
    // name the client's own database tells the person, once, in the log and in a box.
    MessageBoxRecorder boxes;
    QtMessageRecorder log;
    const QString own = LogerLoadPollCommand::databaseIdentity();
    // The identity has to contain the database name, or the replacement below would change nothing
    // and "other" would equal "own".
    QVERIFY(own.contains(db->name()));
    LogerLoadPollCommand &command = LogerLoadPollCommand::instance();
    // A server of another database (another name on the same server): nothing is said.
    QString other = own;
    other.replace(db->name(), db->name() + QStringLiteral("_server"));
    command.parseAnswer(
        {{QStringLiteral("logs"), QVariantList()}, {QStringLiteral("dbid"), other}});
    // An answer that names no database at all must not raise the warning either.
    command.parseAnswer({{QStringLiteral("logs"), QVariantList()}});
    QVERIFY(boxes.boxes.isEmpty());
    command.parseAnswer({{QStringLiteral("logs"), QVariantList()}, {QStringLiteral("dbid"), own}});
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("База данных клиента"));
    QVERIFY(boxes.boxes.first().text.contains(db->name()));
    QCOMPARE(log.count(QStringLiteral("works on its server's database")), 1);
    // The same answer again: the command has to remember between calls that the person was told,
    // so the number of boxes stays at one.
    command.parseAnswer({{QStringLiteral("logs"), QVariantList()}, {QStringLiteral("dbid"), own}});
    QCOMPARE(boxes.boxes.size(), 1);
}

// The class is declared with Q_OBJECT inside a .cpp file, so the code moc generates for it has to
// be included at the end, after the full definition.
VELTONIMAR_TEST_MAIN(TestJournalCommands)
#include "tst_journalcommands.moc"
