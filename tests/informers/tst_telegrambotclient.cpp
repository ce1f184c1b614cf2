/*
 * Runs the Telegram client against a local HTTP service whose address is put into the settings
 * before each test, where a new client picks it up. The tests hold, drop or queue the service's
 * replies to steer polling and sending, then compare what the service received with the client's
 * signals and answer records. They cover the offset of the long poll, texts and photos arriving
 * unchanged, single delivery when an answer is lost, and the growing pauses after a refused token.
 * Error and trace texts are also searched for the token, which must not appear there.
 */
#include "base/settingsfile.h"
#include "heldclock.h"
#include "httpresponder.h"
#include "informers/telegrambotclient.h"
#include "testapplication.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// The part AbC-dEf has only characters that percent-encoding leaves alone, so the tests can search
// for it in raw and encoded texts alike. The colon does change, to %3A.
const QString token = QStringLiteral("123456:AbC-dEf_ghIJ");

// Builds the service's reply to a poll from pairs of update id and text. The texts are inserted
// without JSON escaping, so they must hold no quotes, backslashes or control characters. An empty
// list gives a valid reply with no updates, which stands for an accepted poll that brought
// nothing.
QByteArray updatesJson(const QList<QPair<qint64, QString>> &messages)
{
    QByteArray result = "{\"ok\":true,\"result\":[";
    for (int i = 0; i < messages.size(); ++i) {
        if (i)
            result += ',';
        result += "{\"update_id\":" + QByteArray::number(messages.at(i).first)
            + ",\"message\":{\"message_id\":1,\"date\":1700000000,\"chat\":{\"id\":-100200300400,"
              "\"first_name\":\"Anna\"},\"text\":\""
            + messages.at(i).second.toUtf8() + "\"}}";
    }
    return result + "]}";
}

// Takes the first argument of each recorded signal, which is the message in both errorOccurred and
// trace.
QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &arguments : spy)
        list.append(arguments.at(0).toString());
    return list;
}

} // namespace

class TestTelegramBotClient : public QObject
{
    Q_OBJECT
public:
    // Qt Test calls initMain() before it creates the application object, so the test's own
    // settings name is in force before anything opens the settings.
    static void initMain() { useTestSettingsName(QStringLiteral("tst_telegrambotclient")); }

private slots:
    void init();
    void cleanup();

    void longPollAsksAgainAfterTheLastUpdateSeen();
    void stoppingAtOnceAbortsThePollInFlight();
    void textsReachTheServiceIntact_data();
    void textsReachTheServiceIntact();
    void photoTravelsAsAFilePartWithItsCaption();
    void errorsEndInTheServiceReasonAndNeverShowTheToken_data();
    void errorsEndInTheServiceReasonAndNeverShowTheToken();
    void waitingSendGivesUpAfterItsTimeout();
    void sendReachesTheServiceOnceWhenItDropsOrHolds_data();
    void sendReachesTheServiceOnceWhenItDropsOrHolds();
    void refusedTokenIsAskedForLessAndLessOften_data();
    void refusedTokenIsAskedForLessAndLessOften();

private:
    std::unique_ptr<HttpResponder> service;
    // A client is made only after init() has stored the service's address, or after the test has
    // replaced it.
    std::unique_ptr<TelegramBotClient> makeClient()
    {
        auto client = std::make_unique<TelegramBotClient>(token);
        // Failed polls are repeated after 50 ms, which keeps the tests short. The pauses after a
        // refused token start from the same value.
        client->setPollRetryInterval(50);
        return client;
    }
};

void TestTelegramBotClient::init()
{
    service = std::make_unique<HttpResponder>();
    QVERIFY(service->start());
    service->setResponse(200, "{\"ok\":true,\"result\":{}}");
    // The address is stored with a slash at its end. The path check in the long poll test expects
    // a single slash before "bot", so the client has to join the two without doubling it.
    settingsStore()->setValue(TelegramBotClient::apiUrlSettingKey(), service->baseUrl() + "/");
}

void TestTelegramBotClient::cleanup()
{
    service.reset();
    settingsStore()->remove(TelegramBotClient::apiUrlSettingKey());
}

void TestTelegramBotClient::longPollAsksAgainAfterTheLastUpdateSeen()
{
    // A held path leaves the request open until a reply is queued, as the real service does in a
    // long poll. Without it, the default reply would make the client ask again at once and the
    // counts below would not hold.
    service->setHeld(QStringLiteral("/getUpdates"), true);
    auto client = makeClient();
    QSignalSpy updates(client.get(), &TelegramBotClient::newUpdate);
    client->startPolling(100, 100, 0);
    QVERIFY(service->waitForRequests(QStringLiteral("/getUpdates"), 1));
    const HttpResponder::Request first = service->requestsTo(QStringLiteral("/getUpdates")).at(0);
    QCOMPARE(first.decodedPath(), QStringLiteral("/bot") + token + QStringLiteral("/getUpdates"));
    QCOMPARE(first.queryValue(QStringLiteral("timeout")), QStringLiteral("100"));
    QCOMPARE(first.queryValue(QStringLiteral("limit")), QStringLiteral("100"));
    QCOMPARE(first.queryValue(QStringLiteral("offset")), QStringLiteral("0"));

    service->queueReply(QStringLiteral("/getUpdates"), 200,
                        updatesJson({{41, QStringLiteral("/All")}, {42, QStringLiteral("/D1")}}));
    // The second request shows that the first reply was fully handled, so the updates can be
    // counted without another wait.
    QVERIFY(service->waitForRequests(QStringLiteral("/getUpdates"), 2));
    QCOMPARE(updates.size(), 2);
    const TelegramUpdate a = updates.at(0).at(0).value<TelegramUpdate>();
    const TelegramUpdate b = updates.at(1).at(0).value<TelegramUpdate>();
    QCOMPARE(a.updateId, qint64(41));
    QCOMPARE(a.kind, QStringLiteral("message"));
    QCOMPARE(a.text, QStringLiteral("/All"));
    QCOMPARE(a.chatId, qint64(-100200300400));
    QCOMPARE(a.date, quint32(1700000000));
    QCOMPARE(a.firstName, QStringLiteral("Anna"));
    QCOMPARE(b.text, QStringLiteral("/D1"));
    // The offset is the highest update id seen plus one: after 41 and 42 the client asks from 43,
    // which tells the service that both were received.
    QCOMPARE(service->requestsTo(QStringLiteral("/getUpdates"))
                 .at(1)
                 .queryValue(QStringLiteral("offset")),
             QStringLiteral("43"));

    // An answer the client cannot read costs one pause, then the poll goes on where it was.
    service->queueReply(QStringLiteral("/getUpdates"), 500, "oops", "text/plain");
    // The unreadable reply must not move the offset: the third request asks from 43 again, and no
    // further update is reported.
    QVERIFY(service->waitForRequests(QStringLiteral("/getUpdates"), 3));
    QCOMPARE(service->requestsTo(QStringLiteral("/getUpdates"))
                 .at(2)
                 .queryValue(QStringLiteral("offset")),
             QStringLiteral("43"));
    QCOMPARE(updates.size(), 2);
}

void TestTelegramBotClient::stoppingAtOnceAbortsThePollInFlight()
{
    service->setHeld(QStringLiteral("/getUpdates"), true);
    auto client = makeClient();
    QSignalSpy updates(client.get(), &TelegramBotClient::newUpdate);
    client->startPolling();
    QVERIFY(service->waitForRequests(QStringLiteral("/getUpdates"), 1));
    // The poll has to be held by the service before it is stopped. Otherwise the later drop to 0
    // could not be told from a connection that was never held.
    QTRY_COMPARE(service->heldCount(), 1);
    client->stopPolling(true);
    QVERIFY(!client->isPolling());
    // The aborted connection goes away on the service's side.
    QTRY_COMPARE(service->heldCount(), 0);
    // This reply is there for a client that would still be listening or would ask again. Neither
    // an update nor a second request may follow.
    service->queueReply(QStringLiteral("/getUpdates"), 200,
                        updatesJson({{7, QStringLiteral("/All")}}));
    QTest::qWait(200);
    QCOMPARE(updates.size(), 0);
    QCOMPARE(service->requestsTo(QStringLiteral("/getUpdates")).size(), 1);
}

void TestTelegramBotClient::textsReachTheServiceIntact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<qint64>("chat");

    QTest::newRow("percent sign of a humidity")
        << QStringLiteral("Авария. Влажность 97 %. (+2)") << 0 << qint64(5551234);
    // %25 and %2B look like escapes, and the plus, ampersand and hash have meanings in a form or
    // URL. Decoding once too often, or not encoding, would alter the text.
    QTest::newRow("escape-like sequences stay text")
        << QStringLiteral("100%25 %2B a+b=c&d #1") << 0 << qint64(-1001234567890);
    QTest::newRow("markdown with line feeds")
        << QStringLiteral("***[V] Прибор: Склад:***\n    T:    23.5  C\n") << 1 << qint64(42);
}

void TestTelegramBotClient::textsReachTheServiceIntact()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(qint64, chat);
    auto client = makeClient();
    TelegramAnswer answer;
    // Passing an answer record makes the call wait for the service, so the request can be examined
    // right after it returns.
    QVERIFY(client->sendMessage(QVariant(chat), text, 0, flags, QString(), &answer));
    QVERIFY(answer.answered);
    const QList<HttpResponder::Request> sent = service->requestsTo(QStringLiteral("/sendMessage"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).method, QByteArray("POST"));
    QCOMPARE(sent.at(0).formValue(QStringLiteral("text")), text);
    QCOMPARE(sent.at(0).formValue(QStringLiteral("chat_id")), QString::number(chat));
    // Flag 1 asks for Markdown. With 0 the field has to be missing or empty.
    QCOMPARE(sent.at(0).formValue(QStringLiteral("parse_mode")),
             flags == 1 ? QStringLiteral("Markdown") : QString());

    // Without an answer record the call returns before the service has seen anything.
    QVERIFY(client->sendMessage(QVariant(chat), text, 0, flags));
    // The count is still 1 because the new request leaves only once the event loop runs, which
    // happens inside waitForRequests().
    QCOMPARE(service->requestsTo(QStringLiteral("/sendMessage")).size(), 1);
    QVERIFY(service->waitForRequests(QStringLiteral("/sendMessage"), 2));
    QCOMPARE(service->requestsTo(QStringLiteral("/sendMessage")).at(1).formValue("text"), text);
}

void TestTelegramBotClient::photoTravelsAsAFilePartWithItsCaption()
{
    auto client = makeClient();
    // The length is given because the data is binary. The line breaks in the signature and the 300
    // zero bytes would damage the picture if it were treated as text, and "tail" shows that
    // nothing after the zeros was cut off. The whole is 8 + 300 + 4 = 312 bytes.
    QByteArray picture("\x89PNG\r\n\x1a\n", 8);
    picture += QByteArray(300, '\0') + "tail";
    TelegramAnswer answer;
    QVERIFY(client->sendPhoto(QVariant(qint64(77)), picture,
                              QStringLiteral("Вельтонимар: 5 % (+1)"), 0, 0, QString(), &answer));
    const QList<HttpResponder::Request> sent = service->requestsTo(QStringLiteral("/sendPhoto"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).multipartValue("photo"), picture);
    QCOMPARE(QString::fromUtf8(sent.at(0).multipartValue("caption")),
             QStringLiteral("Вельтонимар: 5 % (+1)"));
    QCOMPARE(sent.at(0).multipartValue("chat_id"), QByteArray("77"));
}

void TestTelegramBotClient::errorsEndInTheServiceReasonAndNeverShowTheToken_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("noService");
    // Only the last word of an error is compared, so the wording before it is free. "Bad Request:
    // chat not found" has to end in "found", and an empty body or a missing service in "Size=0".
    QTest::addColumn<QString>("lastWord");

    QTest::newRow("refused token") << 401
                                   << QByteArray("{\"ok\":false,\"error_code\":401,"
                                                 "\"description\":\"Unauthorized\"}")
                                   << false << QStringLiteral("Unauthorized");
    QTest::newRow("unknown chat") << 400
                                  << QByteArray("{\"ok\":false,\"error_code\":400,"
                                                "\"description\":\"Bad Request: chat not found\"}")
                                  << false << QStringLiteral("found");
    QTest::newRow("empty answer") << 502 << QByteArray() << false << QStringLiteral("Size=0");
    QTest::newRow("no service") << 0 << QByteArray() << true << QStringLiteral("Size=0");
}

void TestTelegramBotClient::errorsEndInTheServiceReasonAndNeverShowTheToken()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, noService);
    QFETCH(QString, lastWord);
    if (noService) {
        // A port that nobody listens on any more.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Once the probe is closed, connections to that
        // port are refused. The address set by init() is replaced, and cleanup() removes the key
        // in either case.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        settingsStore()->setValue(TelegramBotClient::apiUrlSettingKey(),
                                  QStringLiteral("http://127.0.0.1:%1").arg(port));
    } else {
        service->setResponse(status, body);
    }
    auto client = makeClient();
    // Both spies are attached before the first send, so the search for the token covers everything
    // the client reports.
    QSignalSpy errors(client.get(), &TelegramBotClient::errorOccurred);
    QSignalSpy traces(client.get(), &TelegramBotClient::trace);

    TelegramAnswer answer;
    QVERIFY(
        !client->sendMessage(QVariant(qint64(1)), QStringLiteral("x"), 0, 0, QString(), &answer));
    QVERIFY(!answer.ok);
    QCOMPARE(answer.error.split(QLatin1Char(' ')).last(), lastWord);
    client->startPolling();
    // The failed send reports one error, so waiting for two brings in at least one from polling,
    // and both paths are checked.
    QTRY_VERIFY(errors.size() >= 2);
    for (const QString &text : texts(errors))
        QCOMPARE(text.split(QLatin1Char(' ')).last(), lastWord);

    // The token is part of the request path, so it could show up encoded. Case is ignored because
    // the hex digits of an escape may be written either way.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
    for (const QString &text : texts(errors) + texts(traces)) {
        QVERIFY2(!text.contains(QStringLiteral("AbC-dEf")), qPrintable(text));
        QVERIFY2(!text.contains(encoded, Qt::CaseInsensitive), qPrintable(text));
    }
}

void TestTelegramBotClient::waitingSendGivesUpAfterItsTimeout()
{
    service->setHeld(QStringLiteral("/sendMessage"), true);
    auto client = makeClient();
    client->setAnswerTimeout(300);
    QSignalSpy errors(client.get(), &TelegramBotClient::errorOccurred);
    TelegramAnswer answer;
    QVERIFY(
        !client->sendMessage(QVariant(qint64(1)), QStringLiteral("x"), 0, 0, QString(), &answer));
    // No answer at all is told apart from a refusal: answered stays false, while a refusal by the
    // service has an answer with ok false.
    QVERIFY(!answer.answered);
    QCOMPARE(answer.error.split(QLatin1Char(' ')).last(), QStringLiteral("Size=0"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(!errors.at(0).at(0).toString().contains(QStringLiteral("AbC-dEf")));
}

void TestTelegramBotClient::sendReachesTheServiceOnceWhenItDropsOrHolds_data()
{
    QTest::addColumn<bool>("holds");
    QTest::addColumn<bool>("waits");
    QTest::addColumn<QString>("reason");

    QTest::newRow("dropped, waiting send") << false << true << "Соединение закрыто без ответа";
    QTest::newRow("dropped, send that returns at once")
        << false << false << "Соединение закрыто без ответа";
    // The 300 ms in the reason is the answer timeout that the test sets on its client, so the two
    // belong together.
    QTest::newRow("held, waiting send") << true << true << "Нет ответа за 300 мс";
    QTest::newRow("held, send that returns at once") << true << false << "Нет ответа за 300 мс";
}

// The service may have delivered the message before it lost its answer: the request is
// never sent again, and the send fails as one that got no answer.
void TestTelegramBotClient::sendReachesTheServiceOnceWhenItDropsOrHolds()
{
    QFETCH(bool, holds);
    QFETCH(bool, waits);
    QFETCH(QString, reason);
    if (holds)
        service->setHeld(QStringLiteral("/sendMessage"), true);
    else
        service->setDropped(QStringLiteral("/sendMessage"), true);
    auto client = makeClient();
    client->setAnswerTimeout(300);
    TelegramAnswer answer;
    if (waits) {
        QVERIFY(!client->sendMessage(QVariant(qint64(5)), QStringLiteral("Авария"), 0, 0, QString(),
                                     &answer));
    } else {
        bool answered = false;
        // Without an answer record the call returns at once and the result comes later through the
        // callback. It writes to local variables, so the test waits for it before going on.
        client->sendMessage(QVariant(qint64(5)), QStringLiteral("Авария"), 0,
                            [&](const TelegramAnswer &result) {
                                answer = result;
                                answered = true;
                            });
        QTRY_VERIFY(answered);
    }
    // A repeated request would need a moment to arrive, so the count is taken after a wait.
    QTest::qWait(300);
    QCOMPARE(service->requestsTo(QStringLiteral("/sendMessage")).size(), 1);
    QVERIFY(!answer.ok);
    QVERIFY(!answer.answered);
    QVERIFY2(answer.error.contains(reason), qPrintable(answer.error));
    QCOMPARE(answer.error.split(QLatin1Char(' ')).last(), QStringLiteral("Size=0"));
}

void TestTelegramBotClient::refusedTokenIsAskedForLessAndLessOften_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("unknown token") << 401
                                   << QByteArray("{\"ok\":false,\"error_code\":401,"
                                                 "\"description\":\"Unauthorized\"}");
    QTest::newRow("no bot of that token") << 404
                                          << QByteArray("{\"ok\":false,\"error_code\":404,"
                                                        "\"description\":\"Not Found\"}");
}

// While the service refuses the token, each pause before the poll asks again is twice the
// one before, up to ten minutes on the program's clock; an accepted poll ends the pauses, and
// another token (a new client) starts with the shortest again.
void TestTelegramBotClient::refusedTokenIsAskedForLessAndLessOften()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // The pauses are measured on a clock that moves only when the test moves it, so ten minutes
    // pass without real waiting. The retry timer itself keeps running in real time.
    HeldClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0), Qt::UTC));
    service->setResponse(status, body);
    const QString getUpdates = QStringLiteral("/getUpdates");
    auto client = makeClient();
    QSignalSpy errors(client.get(), &TelegramBotClient::errorOccurred);
    client->startPolling(100, 100, 0);
    QVERIFY(service->waitForRequests(getUpdates, 1));
    qint64 pause = client->pollRetryInterval();
    // The service sees a request before the client has handled the refusal, so the pause is polled
    // for and not read at once.
    QTRY_COMPARE(client->refusedPause(), int(pause));
    int polls = 1;
    // From 50 ms the pause doubles to 409600 ms at the 14th poll. The next doubling, 819200, is
    // over ten minutes and is cut to 600000. Going on to 18 polls shows that the pause then stays
    // at the limit.
    while (polls < 18) {
        // Before the pause is over nothing goes out, however often the retry timer runs.
        clock.advanceMs(pause - 1);
        // In 120 ms of real time the 50 ms retry timer can fire twice, yet one millisecond of the
        // pause is still missing on the held clock, so no request may go out.
        QTest::qWait(120);
        QCOMPARE(service->requestsTo(getUpdates).size(), polls);
        // The last millisecond completes the pause, and the next run of the retry timer sends the
        // poll.
        clock.advanceMs(1);
        QVERIFY(service->waitForRequests(getUpdates, ++polls));
        pause = qMin<qint64>(pause * 2, TelegramBotClient::maxRefusedPauseMs);
        QTRY_COMPARE(client->refusedPause(), int(pause));
    }
    QCOMPARE(pause, qint64(TelegramBotClient::maxRefusedPauseMs));
    // One error line a poll.
    QCOMPARE(errors.size(), polls);

    // The token is taken: the next poll goes on at once after the answer.
    service->setHeld(getUpdates, true);
    service->queueReply(getUpdates, 200, updatesJson({}));
    clock.advanceMs(pause);
    // After 18 refused polls the 19th is accepted and the 20th follows without the clock moving,
    // which shows that no pause is left. Hence polls + 2.
    QVERIFY(service->waitForRequests(getUpdates, polls + 2));
    QCOMPARE(client->refusedPause(), 0);
    // The old client is destroyed before the service is released and its record cleared, so its
    // open poll cannot add to the requests counted for the new client.
    client.reset();

    // A new token is a new client, asked for at once.
    service->setHeld(getUpdates, false);
    service->clear();
    auto next = makeClient();
    next->startPolling(100, 100, 0);
    QVERIFY(service->waitForRequests(getUpdates, 1));
    // The service still refuses by default, so the new client gets a pause too, but the shortest
    // one: what the old client had reached is not carried over.
    QTRY_COMPARE(next->refusedPause(), next->pollRetryInterval());
}

QTEST_GUILESS_MAIN(TestTelegramBotClient)
#include "tst_telegrambotclient.moc"
