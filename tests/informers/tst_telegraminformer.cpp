/*
 * Runs a TelegramInformer against a local HttpResponder that takes the place of the Telegram
 * service, and checks both the requests that arrive there and the rows left in the logmessages
 * table. A send leads to a sendMessage request, and the responder's answer, or the lack of one,
 * ends up in the validate and errMess columns of the batch's rows. Incoming commands travel the
 * other way: the bot's getUpdates request is held open until a test queues a reply with an update
 * in it. The responder, the emptied table and the start time are set up again before each test and
 * data row, while the database fixture lasts for the whole run.
 */
#include "app/iveltoapplication.h"
#include "base/programstart.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "base/switches.h"
#include "events/veltoevent.h"
#include "httpresponder.h"
#include "informers/iinformerclient.h"
#include "informers/telegraminformer.h"
#include "journalspy.h"
#include "logfiles.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "net/ipollservercommand.h"
#include "testapplication.h"
#include "testplant.h"

#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// The last test that reads the logs searches them for the SeCrEt part of this value, so that piece
// must stay in it and must not occur in ordinary log text.
const QString token = QStringLiteral("987654:SeCrEt-ToKeN_x");
const QString getUpdates = QStringLiteral("/getUpdates");
const QString sendMessage = QStringLiteral("/sendMessage");
// Expected at the very end of a message's text, after the "(+N)" count, which is why it starts
// with a line break.
const QString hint = QStringLiteral("\nДля помощи по командам введите /help или /?");

// Builds a getUpdates answer with one update in it. The kind becomes the JSON key of the message,
// so "edited_message" gives an update of another type with the same content. The text is inserted
// without JSON escaping: callers must pass text without quotes, backslashes or line breaks. The
// date is in seconds since the epoch.
QByteArray updateJson(qint64 updateId, const QString &kind, qint64 chat, qint64 date,
                      const QString &text)
{
    return "{\"ok\":true,\"result\":[{\"update_id\":" + QByteArray::number(updateId) + ",\""
        + kind.toUtf8() + "\":{\"message_id\":3,\"date\":" + QByteArray::number(date)
        + ",\"chat\":{\"id\":" + QByteArray::number(chat) + ",\"first_name\":\"Ivan\"},\"text\":\""
        + text.toUtf8() + "\"}}]}";
}

// One row of logmessages as the tests compare it. A delivered message has validate 1 and an empty
// errMess; a failed or refused one has validate 0 and the reason in errMess.
struct LogRow
{
    int validate;
    QString errMess;
    QString informer;
    QString client;
};

} // namespace

class TestTelegramInformer : public QObject
{
    Q_OBJECT
public:
    static void initMain() { useTestSettingsName(QStringLiteral("tst_telegraminformer")); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstSendCreatesTheBotAndOnlyTheRunsFirstMessageCarriesTheHint();
    void recipientsBatchLeavesAsOneMessageWithItsCount();
    void recipientChatOrDefaultChat_data();
    void recipientChatOrDefaultChat();
    void messageInFlightAtTheEndIsRecordedAsFailed_data();
    void messageInFlightAtTheEndIsRecordedAsFailed();
    void refusedSendsWriteTheirReasonAndMakeNoBot_data();
    void refusedSendsWriteTheirReasonAndMakeNoBot();
    void serviceRefusalIsLoggedWithItsExplanationAndWithoutTheToken();
    void serviceThatDropsOrHoldsGetsTheBatchOnce_data();
    void serviceThatDropsOrHoldsGetsTheBatchOnce();
    void tokenIsStoredScrambledAndJournaledOnlyWhenChanged();

    void commandsAreAnsweredInKnownChatsOnly_data();
    void commandsAreAnsweredInKnownChatsOnly();
    void perDeviceModeSendsOneMessagePerDevice();

private:
    // The default of 555 is the informer's own chat, used when a recipient gives no usable one;
    // passing 0 makes an informer without a default chat.
    TelegramInformer *makeInformer(qint64 chat = 555);
    IInformerClient *makeRecipient(TelegramInformer *informer, const QString &contact);
    // The batch as a recipient hands it over: its log rows first, then the delivery.
    void deliver(TelegramInformer *informer, IInformerClient *client,
                 QList<InformerMessage> messages);
    QList<LogRow> logRows();
    // Hands one update to the informer's long poll and waits until the poll asks again,
    // so the update has been handled.
    void feed(const QByteArray &updates);
    QStringList sentTexts() const;

    ModelFixture fixture;
    std::unique_ptr<HttpResponder> service;
    QList<InformerMessage> lastBatch;
    // The program start time given to the application, in seconds. Update dates are computed from
    // it, so that a message can be placed just before or after the start.
    qint64 startSeconds = 0;
    // Incremented before each use and not reset by init(), so update ids keep rising over all
    // tests and data rows; the first one used is 101.
    qint64 nextUpdateId = 100;
};

void TestTelegramInformer::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString error = fixture.setUp(QStringLiteral("telegraminformer"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    // An empty sink: poll commands passed to it go nowhere, so devices added by the tests need no
    // real server behind them.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
}

// Qt Test calls this before each test function and again before each row of a data-driven one, so
// no row sees requests or log rows of the row before.
void TestTelegramInformer::init()
{
    service = std::make_unique<HttpResponder>();
    QVERIFY(service->start());
    service->setResponse(200, "{\"ok\":true,\"result\":{\"message_id\":1}}");
    // A held poll stays open like a real long poll. Answered at once with the response set above,
    // it would make the bot ask again straight away, and the tests that count getUpdates requests
    // would fail.
    service->setHeld(getUpdates, true);
    // Stored before the test creates any bot, so that the bot's requests go to this test's
    // responder.
    settingsStore()->setValue(TelegramBotClient::apiUrlSettingKey(), service->baseUrl());
    startSeconds = QDateTime::currentSecsSinceEpoch();
    setProgramStartTime(QDateTime::fromSecsSinceEpoch(startSeconds));
    // The flag is static and so outlives the informers. The tests compare whole message texts, and
    // a pending hint would lengthen the first one; the test about the hint switches it on itself.
    TelegramInformer::setHelpHintPending(false);
    // logRows() reads the table without a filter, so rows of an earlier test would shift its
    // indexes and counts.
    QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM logmessages")));
}

void TestTelegramInformer::cleanup()
{
    // The objects go first, while the responder that their bots are connected to still exists.
    fixture.deleteObjects(getApplication());
    service.reset();
}

void TestTelegramInformer::cleanupTestCase()
{
    fixture.tearDown();
}

// The informer is created through the application and needs no deletion by the test, since
// cleanup() deletes the application's objects. Returns nullptr when the application does not
// produce a TelegramInformer, which callers check before going on.
TelegramInformer *TestTelegramInformer::makeInformer(qint64 chat)
{
    auto *informer = qobject_cast<TelegramInformer *>(
        getApplication()->createObject(TelegramInformer::staticTypeName()));
    if (!informer)
        return nullptr;
    informer->setTokenApi(token);
    informer->setChatId(chat);
    return informer;
}

// Ties the recipient to its informer by id, so the informer must already exist. The contact is the
// text from which the chat is taken: a number such as "-1001234" is a chat id.
IInformerClient *TestTelegramInformer::makeRecipient(TelegramInformer *informer,
                                                     const QString &contact)
{
    auto *client = qobject_cast<IInformerClient *>(
        getApplication()->createObject(IInformerClient::staticTypeName()));
    if (!client)
        return nullptr;
    client->setInformerID(informer->getId());
    client->setContactInfo(contact);
    return client;
}

// A null client stands for a send without a recipient, which goes to the informer's default chat.
// The same list passes through both calls, so that the outcome of the send can be entered in the
// rows written by the first one.
void TestTelegramInformer::deliver(TelegramInformer *informer, IInformerClient *client,
                                   QList<InformerMessage> messages)
{
    informer->logMessage(client, messages);
    lastBatch = messages;
    informer->sendInfo(client, messages);
}

// Runs the query anew on every call, which is what lets the QTRY macros wait on it for a later
// change. Rows come in id order, so in a batch of three at(2) is the last message.
QList<LogRow> TestTelegramInformer::logRows()
{
    QList<LogRow> rows;
    for (const QVariantMap &row :
         fixture.db->adminQuery(QStringLiteral("SELECT validate, errMess, informer, client FROM "
                                               "logmessages ORDER BY id"))) {
        rows.append(LogRow {row.value(QStringLiteral("validate")).toInt(),
                            row.value(QStringLiteral("errMess")).toString(),
                            row.value(QStringLiteral("informer")).toString(),
                            row.value(QStringLiteral("client")).toString()});
    }
    return rows;
}

void TestTelegramInformer::feed(const QByteArray &updates)
{
    // Counted before the reply is queued: with 1 poll seen so far, the wait is for the 2nd.
    // Counted afterwards, the new poll might already be included and the wait would be for one
    // that nobody sends. A failed wait marks the test as failed but returns only from this helper,
    // so the calling test runs on.
    const int polls = service->requestsTo(getUpdates).size();
    service->queueReply(getUpdates, 200, updates);
    QVERIFY(service->waitForRequests(getUpdates, polls + 1));
}

// Texts are in the order in which the requests arrived, so tests can address a message by its
// position in the run.
QStringList TestTelegramInformer::sentTexts() const
{
    QStringList texts;
    for (const HttpResponder::Request &request : service->requestsTo(sendMessage))
        texts.append(request.formValue(QStringLiteral("text")));
    return texts;
}

void TestTelegramInformer::firstSendCreatesTheBotAndOnlyTheRunsFirstMessageCarriesTheHint()
{
    // The flag is raised before the first send, as that send consumes it; the later sends in this
    // test must find it lowered.
    TelegramInformer::setHelpHintPending(true);
    TelegramInformer *informer = makeInformer(555);
    QVERIFY(informer);
    IInformerClient *recipient = makeRecipient(informer, QStringLiteral("-1001234"));
    QVERIFY(!informer->getBot());

    VeltoEvent event(5, QStringLiteral("x"), true, QString(), false);
    event.applyRemoteState(VeltoEvent::StateActive);
    // Only the first message's text is sent; the other two are just counted. The first has an
    // active event, which gives the prefix "Авария. ", then follow its text, ". " and "(+2)" for
    // the 3 - 1 remaining messages, and last the hint.
    deliver(informer, recipient,
            {InformerMessage(&event, QStringLiteral("Влажность 97 % в камере")),
             InformerMessage(&event, QStringLiteral("второе")),
             InformerMessage(nullptr, QStringLiteral("третье"))});
    QVERIFY(informer->getBot());
    QVERIFY(service->waitForRequests(getUpdates, 1));
    const HttpResponder::Request poll = service->requestsTo(getUpdates).at(0);
    // The long poll asks the service to wait up to 100 seconds and to return at most 100 updates.
    // The offset is 0 because no update has been handled yet.
    QCOMPARE(poll.queryValue(QStringLiteral("timeout")), QStringLiteral("100"));
    QCOMPARE(poll.queryValue(QStringLiteral("limit")), QStringLiteral("100"));
    QCOMPARE(poll.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    QVERIFY(poll.decodedPath().contains(token));

    QVERIFY(service->waitForRequests(sendMessage, 1));
    const HttpResponder::Request first = service->requestsTo(sendMessage).at(0);
    QCOMPARE(first.formValue(QStringLiteral("chat_id")), QStringLiteral("-1001234"));
    QCOMPARE(first.formValue(QStringLiteral("text")),
             QStringLiteral("Авария. Влажность 97 % в камере. (+2)") + hint);
    // Without a parse mode the service takes the text literally, so characters such as "_" or "*"
    // in a message are not read as markup.
    QCOMPARE(first.formValue(QStringLiteral("parse_mode")), QString());

    // Each message of the batch had its row; the service's answer marks all delivered.
    QTRY_COMPARE(logRows().size(), 3);
    // The answer arrives asynchronously, so the test waits for the last row first; the loop below
    // can then check all three without waiting.
    QTRY_VERIFY(logRows().at(2).validate == 1);
    for (const LogRow &row : logRows()) {
        QCOMPARE(row.validate, 1);
        QCOMPARE(row.informer, QStringLiteral("T"));
        QCOMPARE(row.client, QStringLiteral("-1001234"));
    }

    // The second send keeps the bot and its one poll and carries no hint; a message whose
    // event was acknowledged is information now.
    TelegramBotClient *bot = informer->getBot();
    event.applyRemoteState(VeltoEvent::StateAcked);
    deliver(informer, nullptr, {InformerMessage(&event, QStringLiteral("T"))});
    QVERIFY(service->waitForRequests(sendMessage, 2));
    QCOMPARE(informer->getBot(), bot);
    // Still 1 because the first poll is being held; a bot that was recreated would have started a
    // second one.
    QCOMPARE(service->requestsTo(getUpdates).size(), 1);
    QCOMPARE(service->requestsTo(sendMessage).at(1).formValue(QStringLiteral("chat_id")),
             QStringLiteral("555"));
    // With a single message no count is added, but the blank before it stays, so the expected text
    // ends in ". ".
    QCOMPARE(sentTexts().at(1), QStringLiteral("Информация. T. "));

    // Another informer gets a bot of its own, still without the hint.
    TelegramInformer *other = makeInformer(777);
    QVERIFY(other);
    other->sendInfo(nullptr, {InformerMessage(nullptr, QStringLiteral("проверка"))});
    QVERIFY(service->waitForRequests(sendMessage, 3));
    QVERIFY(other->getBot() && other->getBot() != bot);
    // A message without an event gets "...." in place of "Авария." or "Информация.".
    QCOMPARE(sentTexts().at(2), QStringLiteral(".... проверка. "));
    // The first bot's poll is still open, so the second getUpdates request comes from the other
    // informer's bot.
    QVERIFY(service->waitForRequests(getUpdates, 2));
}

void TestTelegramInformer::recipientsBatchLeavesAsOneMessageWithItsCount()
{
    // Shortens the second in which the send delay is counted to 20 ms, so the delay of 1 set below
    // gathers messages for about 20 ms and the test need not wait a real second.
    IInformerClient::setDelaySecondMs(20);
    TelegramInformer *informer = makeInformer(555);
    QVERIFY(informer);
    IInformerClient *recipient = makeRecipient(informer, QStringLiteral("321"));
    recipient->setSendDelay(1);
    // The first text contains "%", "+", "=" and "_", some of which have a meaning of their own in
    // form data: it arrives unchanged only if the request encodes them.
    for (const QString &text :
         {QStringLiteral("t_1 = 5 % + 3"), QStringLiteral("b"), QStringLiteral("c")})
        recipient->acceptMessage(InformerMessage(nullptr, text));
    QVERIFY(service->waitForRequests(sendMessage, 1));
    // The value is static and would carry over into later tests, so it is set to 0 as soon as the
    // batch has left.
    IInformerClient::setDelaySecondMs(0);
    QCOMPARE(sentTexts(), QStringList {QStringLiteral(".... t_1 = 5 % + 3. (+2)")});
    QTRY_COMPARE(logRows().size(), 3);
    QTRY_COMPARE(logRows().at(2).validate, 1);
    QCOMPARE(logRows().at(0).validate, 1);
    // Gives a wrongly sent second message time to arrive before the requests are counted.
    QTest::qWait(100);
    QCOMPARE(service->requestsTo(sendMessage).size(), 1);
}

// A contact that is a number, negative for groups, is used as the chat itself. Anything else,
// empty or a user name, falls back to the default chat, and with a default of 0 there is nowhere
// to send. For example, "@ivan" with default 555 goes to 555, and with default 0 it goes nowhere.
void TestTelegramInformer::recipientChatOrDefaultChat_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<qint64>("defaultChat");
    QTest::addColumn<QString>("chat"); // empty: nothing is sent
    QTest::newRow("private chat") << "123456789" << qint64(555) << "123456789";
    QTest::newRow("group chat") << "-100987654321" << qint64(555) << "-100987654321";
    QTest::newRow("empty contact") << "" << qint64(555) << "555";
    QTest::newRow("user name") << "@ivan" << qint64(555) << "555";
    QTest::newRow("private chat, no default chat") << "123456789" << qint64(0) << "123456789";
    QTest::newRow("empty contact, no default chat") << "" << qint64(0) << "";
    QTest::newRow("user name, no default chat") << "@ivan" << qint64(0) << "";
}

void TestTelegramInformer::recipientChatOrDefaultChat()
{
    QFETCH(QString, contact);
    QFETCH(qint64, defaultChat);
    QFETCH(QString, chat);
    TelegramInformer *informer = makeInformer(defaultChat);
    QVERIFY(informer);
    IInformerClient *recipient = makeRecipient(informer, contact);
    deliver(informer, recipient, {InformerMessage(nullptr, QStringLiteral("a"))});
    if (chat.isEmpty()) {
        // Chat 0 is no chat: nothing is sent, the row says why, and the bot still polls.
        QVERIFY(informer->getBot());
        QVERIFY(service->waitForRequests(getUpdates, 1));
        // The absence of a request can't be waited for, so the test allows 100 ms in which a stray
        // one would show up.
        QTest::qWait(100);
        QCOMPARE(service->requestsTo(sendMessage).size(), 0);
        QCOMPARE(logRows().size(), 1);
        QCOMPARE(logRows().at(0).validate, 0);
        QCOMPARE(logRows().at(0).errMess, TelegramInformer::noChatText());
        return;
    }
    QVERIFY(service->waitForRequests(sendMessage, 1));
    QCOMPARE(service->requestsTo(sendMessage).at(0).formValue(QStringLiteral("chat_id")), chat);
}

void TestTelegramInformer::messageInFlightAtTheEndIsRecordedAsFailed_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered within the wait") << true;
    QTest::newRow("no answer") << false;
}

// The ordered end waits a bounded time for a message the service has not answered yet, then
// records it failed; an answer that comes later changes nothing.
void TestTelegramInformer::messageInFlightAtTheEndIsRecordedAsFailed()
{
    QFETCH(bool, answered);
    service->setHeld(sendMessage, true);
    // Taken as a base because the counter is static and shared by all informers. It rises by 1 for
    // the two messages below, as a batch is one delivery.
    const int before = IInformer::deliveriesInFlight();
    TelegramInformer *informer = makeInformer();
    QVERIFY(informer);
    deliver(informer, makeRecipient(informer, QStringLiteral("42")),
            {InformerMessage(nullptr, QStringLiteral("a")),
             InformerMessage(nullptr, QStringLiteral("b"))});
    QVERIFY(service->waitForRequests(sendMessage, 1));
    QCOMPARE(IInformer::deliveriesInFlight(), before + 1);
    if (answered)
        QTimer::singleShot(100, service.get(), [this] {
            service->queueReply(sendMessage, 200, "{\"ok\":true,\"result\":{\"message_id\":7}}");
        });
    // The answer comes after 100 ms, well within the 3000 ms. In the other row none comes, and 300
    // ms keeps the test short. After the call nothing may be in flight, whichever way it ended.
    IInformer::finishDeliveriesAtExit(answered ? 3000 : 300);
    QCOMPARE(IInformer::deliveriesInFlight(), 0);
    const QList<LogRow> rows = logRows();
    QCOMPARE(rows.size(), 2);
    for (const LogRow &row : rows) {
        QCOMPARE(row.validate, answered ? 1 : 0);
        // The request went out: the service may have delivered it.
        QCOMPARE(row.errMess, answered ? QString() : IInformer::programEndUnconfirmedReason());
    }
    if (answered)
        return;
    // The late answer is a success, so if it were still processed it would clear the failure or
    // mark the rows delivered; the 200 ms give it time to do so.
    service->queueReply(sendMessage, 200, "{\"ok\":true,\"result\":{\"message_id\":7}}");
    QTest::qWait(200);
    for (const LogRow &row : logRows())
        QCOMPARE(row.errMess, IInformer::programEndUnconfirmedReason());
}

void TestTelegramInformer::refusedSendsWriteTheirReasonAndMakeNoBot_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("logLine");
    // The expected log line is put together from the caption set in the test, "Телеграм", the text
    // of the first message and the fixed wording around them, so a change to either in the test
    // must be repeated here.
    QTest::newRow("inactive") << false << false << IInformer::inactiveReason()
                              << "ТелеграмMessages: первоеNOT Sending - Service is Deactivated";
    // The informer is left active here, so the deletion alone has to be what stops the send.
    QTest::newRow("deleted") << true << true << IInformer::deletedReason()
                             << "Informer is Deleted ..";
}

void TestTelegramInformer::refusedSendsWriteTheirReasonAndMakeNoBot()
{
    QFETCH(bool, active);
    QFETCH(bool, deleted);
    QFETCH(QString, reason);
    QFETCH(QString, logLine);
    TelegramInformer *informer = makeInformer();
    QVERIFY(informer);
    informer->setCaption(QStringLiteral("Телеграм"));
    informer->setActive(active);
    if (deleted)
        informer->setDeleted(true);
    IInformerClient *recipient = makeRecipient(informer, QStringLiteral("42"));
    deliver(informer, recipient,
            {InformerMessage(nullptr, QStringLiteral("первое")),
             InformerMessage(nullptr, QStringLiteral("второе"))});
    // The refusal comes before a bot would be made. That matters because a bot starts polling at
    // once: an inactive informer would otherwise go on asking for commands.
    QVERIFY(!informer->getBot());
    const QList<LogRow> rows = logRows();
    QCOMPARE(rows.size(), 2);
    for (const LogRow &row : rows) {
        QCOMPARE(row.validate, 0);
        QCOMPARE(row.errMess, reason);
    }
    QVERIFY(readLogFolder(debugLogRoot() + QStringLiteral("/telegram")).contains(logLine));
    QTest::qWait(100);
    // Counts requests to any path, so a getUpdates poll would fail the test just as a message
    // would.
    QCOMPARE(service->requests().size(), 0);
}

void TestTelegramInformer::serviceRefusalIsLoggedWithItsExplanationAndWithoutTheToken()
{
    service->setResponse(401,
                         "{\"ok\":false,\"error_code\":401,"
                         "\"description\":\"Unauthorized\"}");
    // The poll gets the 401 as well, so the traces searched below also cover a refused getUpdates.
    service->setHeld(getUpdates, false);
    // The bot's trace is written from level 2 on.
    const quint8 level = debugLogLevel;
    debugLogLevel = 2;
    TelegramInformer *informer = makeInformer();
    QVERIFY(informer);
    deliver(informer, makeRecipient(informer, QStringLiteral("42")),
            {InformerMessage(nullptr, QStringLiteral("a"))});
    QTRY_VERIFY(!logRows().isEmpty() && !logRows().at(0).errMess.isEmpty());
    QCOMPARE(logRows().at(0).validate, 0);
    // The row ends with the service's own description, while the Russian explanation is expected
    // after it in the log only.
    QVERIFY2(logRows().at(0).errMess.endsWith(QStringLiteral("Unauthorized")),
             qPrintable(logRows().at(0).errMess));
    // Ends the bot, and with it the polling, before the log folders are read and the debug level
    // goes back.
    informer->deleteBot();
    debugLogLevel = level;
    const QString log = readLogFolder(debugLogRoot() + QStringLiteral("/telegram"));
    QVERIFY2(log.contains(QStringLiteral("Unauthorized Ошибка авторизации/токена")),
             qPrintable(log));
    // This folder holds the bot's trace, while the lower-case one above holds the informer's log;
    // they are two folders where file names are case-sensitive.
    const QString trace = readLogFolder(debugLogRoot() + QStringLiteral("/Telegram"));
    QVERIFY(trace.contains(QStringLiteral("sendMessage")));
    // The token is part of the path of every bot request, so any logged address or network error
    // could carry it. Searching for a piece of it also finds a token that was cut or only partly
    // masked.
    for (const QString &text : {log, trace, logRows().at(0).errMess})
        QVERIFY2(!text.contains(QStringLiteral("SeCrEt")), qPrintable(text));
}

void TestTelegramInformer::serviceThatDropsOrHoldsGetsTheBatchOnce_data()
{
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closes without an answer") << false << "Соединение закрыто без ответа";
    // The 300 in this text is the answer timeout set in the test, so the two must be changed
    // together.
    QTest::newRow("holds the connection") << true << "Нет ответа за 300 мс";
}

// A batch whose request the service took and then lost its answer for: the chat gets it at
// most once, and both rows of the batch carry the failure.
void TestTelegramInformer::serviceThatDropsOrHoldsGetsTheBatchOnce()
{
    QFETCH(bool, holds);
    QFETCH(QString, reason);
    if (holds)
        service->setHeld(sendMessage, true);
    else
        service->setDropped(sendMessage, true);
    TelegramInformer *informer = makeInformer();
    QVERIFY(informer);
    // ensureBot() makes the bot ahead of the first send, so that the short timeout already applies
    // to that send's request.
    informer->ensureBot()->setAnswerTimeout(300);
    deliver(informer, makeRecipient(informer, QStringLiteral("42")),
            {InformerMessage(nullptr, QStringLiteral("a")),
             InformerMessage(nullptr, QStringLiteral("b"))});
    QTRY_VERIFY(logRows().size() == 2 && !logRows().at(1).errMess.isEmpty());
    // Waits for another full timeout after the failure was recorded, so that a repeated request
    // would be seen. A repeat could put the same message in the chat twice, since the service may
    // have acted on the first.
    QTest::qWait(300);
    QCOMPARE(service->requestsTo(sendMessage).size(), 1);
    for (const LogRow &row : logRows()) {
        QCOMPARE(row.validate, 0);
        QVERIFY2(row.errMess.contains(reason), qPrintable(row.errMess));
    }
}

// The field holds the scrambled form and the getter returns the plain one, so code that reads
// tokenApi.value directly does not get a usable token.
void TestTelegramInformer::tokenIsStoredScrambledAndJournaledOnlyWhenChanged()
{
    TelegramInformer *informer = makeInformer();
    QVERIFY(informer);
    QCOMPARE(informer->tokenApi.value, scrambleText(token));
    QCOMPARE(informer->getTokenApi(), token);
    const QString caption = QStringLiteral("Идентификатор сервиса отправки Телеграм");
    // Changes of different parameters are journaled under the same action, so entries are picked
    // by the parameter's caption.
    const auto tokenChanges = [&caption](const JournalSpy &journal) {
        QList<QJsonObject> changes;
        for (const QJsonObject &args : journal.argsOf(QStringLiteral("Изменение параметра"))) {
            if (args.value(QStringLiteral("ParamName")).toString() == caption)
                changes.append(args);
        }
        return changes;
    };
    // Created after makeInformer(), so that the token set there is not among the changes counted.
    JournalSpy journal;
    informer->setTokenApi(token);
    QCOMPARE(tokenChanges(journal).size(), 0);

    informer->sendInfo(nullptr, {InformerMessage(nullptr, QStringLiteral("a"))});
    TelegramBotClient *bot = informer->getBot();
    QVERIFY(bot);
    informer->setTokenApi(QStringLiteral("111:other"));
    const QList<QJsonObject> changes = tokenChanges(journal);
    QCOMPARE(changes.size(), 1);
    // The journal shows that the token changed but masks both values, the old one as well as the
    // new.
    QCOMPARE(changes.at(0).value(QStringLiteral("OldValue")).toString(), QStringLiteral("***"));
    QCOMPARE(changes.at(0).value(QStringLiteral("NewValue")).toString(), QStringLiteral("***"));
    QCOMPARE(informer->getTokenApi(), QStringLiteral("111:other"));
    // The running bot keeps the token it was made with.
    QCOMPARE(informer->getBot(), bot);
    informer->sendInfo(nullptr, {InformerMessage(nullptr, QStringLiteral("b"))});
    QVERIFY(service->waitForRequests(sendMessage, 2));
    // The path of the second request still has the old token although the getter already returns
    // the new one: changing the token does not affect a bot that is running.
    QVERIFY(service->requestsTo(sendMessage).at(1).decodedPath().contains(token));
}

// Each row sends one update and lists the answers expected in the sender's chat; an empty list
// means that the command must be ignored. The expected texts depend on the two devices that the
// test adds, Склад as number 1 with a normal temperature and Цех as number 2 with a humidity in
// alarm.
void TestTelegramInformer::commandsAreAnsweredInKnownChatsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sender"); // "default", "recipient", "stranger", "otherInformer"
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("age"); // seconds before the program's start
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("parseMode");

    const QString store = QStringLiteral("***[V] Прибор: Склад:***\n    T:    23.5  C\n");
    // The answer for all devices adds each device's number, "(1)", which is the number to use in
    // /D1; answers for a single device or for alarms leave it out. A channel in alarm gets "[A]"
    // and backquotes around its line.
    const QString storeAll = QStringLiteral("***[V] Прибор: Склад (1):***\n    T:    23.5  C\n");
    const QString hall = QStringLiteral("***[V] Прибор: Цех:***\n`   [A] H:    97 %`\n");
    const QString hallAll = QStringLiteral("***[V] Прибор: Цех (2):***\n`   [A] H:    97 %`\n");
    const QString help
        = QStringLiteral("/All - Получить основную информацию по всем приборам и датчикам\n"
                         "/AllAll - Показать доп. информацию.\n"
                         "/Alarm - Получить информацию по аварийным датчикам\n"
                         "/AlarmOnly - Получить информацию только по аварийным датчикам\n"
                         "(без датчиков с обрывами)\n"
                         "/D1 - Получить информацию только по прибору 1\n"
                         "(/D1ALL- вывести более полную информацию по датчикам)\n");
    const QString md = QStringLiteral("Markdown");

    QTest::newRow("help default chat") << "/help"
                                       << "default"
                                       << "message" << 0 << QStringList {help} << QString();
    QTest::newRow("question recipient") << "/?"
                                        << "recipient"
                                        << "message" << 0 << QStringList {help} << QString();
    QTest::newRow("all default") << "/All"
                                 << "default"
                                 << "message" << 0 << QStringList {storeAll + hallAll} << md;
    QTest::newRow("all recipient lower")
        << "/all"
        << "recipient"
        << "message" << 0 << QStringList {storeAll + hallAll} << md;
    // The full form drops the padding before the value and adds RSSI and battery where the channel
    // has them: 298 is shown as 2.98V. The humidity channel was made without them, so its line has
    // neither.
    QTest::newRow("allall") << "/AllAll"
                            << "default"
                            << "message" << 0
                            << QStringList {QStringLiteral("***[V] Прибор: Склад (1):***\n"
                                                           "    T: 23.5  C RSSI=-71 BAT=2.98V\n"
                                                           "***[V] Прибор: Цех (2):***\n"
                                                           "`   [A] H: 97 %`\n")}
                            << md;
    QTest::newRow("alarm") << "/ALARM"
                           << "recipient"
                           << "message" << 0 << QStringList {hall} << md;
    QTest::newRow("alarm only") << "/AlarmOnly"
                                << "default"
                                << "message" << 0 << QStringList {hall} << md;
    QTest::newRow("device one byte-exact") << "/D1"
                                           << "default"
                                           << "message" << 0 << QStringList {store} << md;
    QTest::newRow("device two full")
        << "/d2all"
        << "recipient"
        << "message" << 0
        << QStringList {QStringLiteral("***[V] Прибор: Цех:***\n`   [A] H: 97 %`\n")} << md;
    // With two devices the valid numbers are 1 and 2, and the upper bound in the answer, /D2,
    // follows from that.
    QTest::newRow("device out of range")
        << "/D3"
        << "default"
        << "message" << 0
        << QStringList {QStringLiteral("Неврный номер прибора.\nВведите число от /D1 до /D2")}
        << md;
    QTest::newRow("device without number")
        << "/Dx"
        << "default"
        << "message" << 0
        << QStringList {QStringLiteral("Необходимо указать номер прибора, например /D1")} << md;
    QTest::newRow("unknown chat") << "/All"
                                  << "stranger"
                                  << "message" << 0 << QStringList() << QString();
    QTest::newRow("chat of another informer's recipient")
        << "/All"
        << "otherInformer"
        << "message" << 0 << QStringList() << QString();
    // The date is 100 seconds before the program start, so the command is dropped. The rows with
    // age 0 have exactly the start time and are answered, so the limit itself still counts as new.
    QTest::newRow("message older than the start") << "/All"
                                                  << "default"
                                                  << "message" << 100 << QStringList() << QString();
    QTest::newRow("edited message") << "/All"
                                    << "default"
                                    << "edited_message" << 0 << QStringList() << QString();
    // Commands ignore case but must match as a whole: one blank at the end is enough to make this
    // no command.
    QTest::newRow("trailing blank") << "/All "
                                    << "default"
                                    << "message" << 0 << QStringList() << QString();
    QTest::newRow("no command") << "hello"
                                << "recipient"
                                << "message" << 0 << QStringList() << QString();
}

void TestTelegramInformer::commandsAreAnsweredInKnownChatsOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, sender);
    QFETCH(QString, kind);
    QFETCH(int, age);
    QFETCH(QStringList, answers);
    QFETCH(QString, parseMode);

    TestPlant plant;
    // Devices are numbered in the order in which they are added, so swapping these two lines would
    // swap /D1 and /D2.
    TestDevice *store = plant.addDevice(8001, QStringLiteral("Склад"));
    TestDevice *hall = plant.addDevice(8002, QStringLiteral("Цех"));
    // The raw value 2350 is shown as 23.5, so it is in hundredths. State 1 appears as a normal
    // value and state 3 below as an alarm.
    plant.addChannel(store, 0, makePlantChannel(QStringLiteral("T"), 2350, 1, -71, 298));
    plant.addChannel(hall, 0, makePlantChannel<HumidityChannel>(QStringLiteral("H"), 9700, 3));

    TelegramInformer *informer = makeInformer(555);
    QVERIFY(informer);
    makeRecipient(informer, QStringLiteral("-4242"));
    // A second informer whose recipient is chat 9090. It never sends here, so it has no bot; it
    // exists to show that its chat is unknown to the first informer.
    TelegramInformer *other = makeInformer(0);
    QVERIFY(other);
    makeRecipient(other, QStringLiteral("9090"));

    // The first send starts the bot and its long poll.
    informer->sendInfo(nullptr, {InformerMessage(nullptr, QStringLiteral("start"))});
    QVERIFY(service->waitForRequests(sendMessage, 1));
    QVERIFY(service->waitForRequests(getUpdates, 1));
    // Exactly one held request means that the informer's poll is open and ready to take the reply
    // that feed() queues.
    QTRY_COMPARE(service->heldCount(), 1);

    const qint64 chat = sender == QLatin1String("default") ? 555
        : sender == QLatin1String("recipient")             ? -4242
        : sender == QLatin1String("otherInformer")         ? 9090
                                                           : 31337;
    feed(updateJson(++nextUpdateId, kind, chat, startSeconds - age, text));
    // An answer from the default chat after it shows that the update before was handled.
    feed(updateJson(++nextUpdateId, QStringLiteral("message"), 555, startSeconds + 1,
                    QStringLiteral("/D9")));
    // The 2 are the "start" message and the answer to /D9. Updates are answered in order, so a
    // wrong answer to an ignored command would arrive before the one to /D9 and show up in the
    // count or as the last message.
    QVERIFY(service->waitForRequests(sendMessage, 2 + answers.size()));

    const QList<HttpResponder::Request> sent = service->requestsTo(sendMessage);
    QCOMPARE(sent.size(), 2 + answers.size());
    for (int i = 0; i < answers.size(); ++i) {
        // Index 0 is the "start" message, so the answers begin at 1.
        const HttpResponder::Request &answer = sent.at(1 + i);
        QCOMPARE(answer.formValue(QStringLiteral("chat_id")), QString::number(chat));
        QCOMPARE(answer.formValue(QStringLiteral("text")).toUtf8(), answers.at(i).toUtf8());
        QCOMPARE(answer.formValue(QStringLiteral("parse_mode")), parseMode);
    }
    QCOMPARE(sent.last().formValue(QStringLiteral("text")),
             QStringLiteral("Неврный номер прибора.\nВведите число от /D1 до /D2"));
    QCOMPARE(sent.last().formValue(QStringLiteral("chat_id")), QStringLiteral("555"));
}

void TestTelegramInformer::perDeviceModeSendsOneMessagePerDevice()
{
    TestPlant plant;
    for (int i = 0; i < 3; ++i) {
        TestDevice *device = plant.addDevice(8101 + i, QStringLiteral("П%1").arg(i + 1));
        // Raw values 100, 200 and 300 are shown as 1, 2 and 3 degrees, which tells the devices'
        // messages apart. All are in state 3, so /Alarm also reports all three.
        plant.addChannel(device, 0, makePlantChannel(QStringLiteral("T"), 100 * (i + 1), 3));
    }
    TelegramInformer *informer = makeInformer(555);
    QVERIFY(informer);
    informer->setCmdAllIndividualMessage(true);
    informer->sendInfo(nullptr, {InformerMessage(nullptr, QStringLiteral("start"))});
    QVERIFY(service->waitForRequests(getUpdates, 1));

    feed(updateJson(++nextUpdateId, QStringLiteral("message"), 555, startSeconds,
                    QStringLiteral("/All")));
    // One "start" message plus one for each of the 3 devices; mid(1) below skips the first.
    QVERIFY(service->waitForRequests(sendMessage, 4));
    QCOMPARE(sentTexts().mid(1),
             (QStringList {QStringLiteral("***[V] Прибор: П1 (1):***\n`   [A] T:    1  C`\n"),
                           QStringLiteral("***[V] Прибор: П2 (2):***\n`   [A] T:    2  C`\n"),
                           QStringLiteral("***[V] Прибор: П3 (3):***\n`   [A] T:    3  C`\n")}));

    feed(updateJson(++nextUpdateId, QStringLiteral("message"), 555, startSeconds,
                    QStringLiteral("/Alarm")));
    // /Alarm is split by device as well: 4 messages so far plus 3 make 7, and index 4 is the first
    // of the new ones. Its heading has no device number, unlike that of /All.
    QVERIFY(service->waitForRequests(sendMessage, 7));
    QCOMPARE(sentTexts().size(), 7);
    QCOMPARE(sentTexts().at(4), QStringLiteral("***[V] Прибор: П1:***\n`   [A] T:    1  C`\n"));
}

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VELTONIMAR_TEST_MAIN(TestTelegramInformer)
#include "tst_telegraminformer.moc"
