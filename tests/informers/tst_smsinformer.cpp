// The SMS informer against a local HTTP gateway: the text of a batch, the request built from
// the template (read back by a form decoder, as gateways read it), the outcome in the
// sent-message log, the masked identifier in the log and the journal.

#include "base/debuglog.h"
#include "events/veltoevent.h"
#include "httpresponder.h"
#include "informers/iinformerclient.h"
#include "informers/smsinformer.h"
#include "journalspy.h"
#include "logfiles.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "net/httpexchange.h"
#include "testapplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QtTest>

using FormItems = QList<QPair<QString, QString>>;
// The list has to travel in a QVariant to be a test data column. The alias is needed because the
// macro takes one argument, and the comma inside the pair would split the type in two.
Q_DECLARE_METATYPE(FormItems)

class TestSmsInformer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void textOfABatch_data();
    void textOfABatch();
    void requestCarriesTheTextsAsTheyAre_data();
    void requestCarriesTheTextsAsTheyAre();
    void gatewayAnswerDecidesTheOutcome_data();
    void gatewayAnswerDecidesTheOutcome();
    void gatewayThatDropsOrHoldsGetsOneRequestAndFailsTheBatch_data();
    void gatewayThatDropsOrHoldsGetsOneRequestAndFailsTheBatch();
    void identifierIsMaskedAndTemplateChangesJournaled();
    void smsInFlightAtTheEndIsRecordedAsFailed_data();
    void smsInFlightAtTheEndIsRecordedAsFailed();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // An SMS informer on the gateway's standard path and a recipient of it without delay;
    // both null when one could not be made.
    QPair<SmsInformer *, IInformerClient *> makeChain(const HttpResponder &gateway)
    {
        // Objects are created by type name through the application, so the cast gives null both
        // when creation failed and when the result is of another class. Callers check the pair
        // before they use it.
        auto *sms = qobject_cast<SmsInformer *>(app()->createObject("SmsRuInformer"));
        auto *recipient = qobject_cast<IInformerClient *>(app()->createObject("InformerClient"));
        if (!sms || !recipient)
            return {nullptr, nullptr};
        // The gateway's base URL is written into the template here, so each caller starts its
        // gateway before it calls makeChain().
        sms->setRequestTemplate(gateway.baseUrl()
                                + "/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=__TEXT__");
        recipient->setContactInfo(QStringLiteral("+79990001122"));
        recipient->setSendDelay(0);
        // The recipient finds its informer by id, not by pointer. This link is what carries a
        // message from acceptMessage() to the gateway.
        recipient->setInformerID(sms->getId());
        return {sms, recipient};
    }
    // Rows come oldest first, so first() is the first message accepted and at(1) the second. Tests
    // read the log anew on every check, because the outcome is written only after the gateway has
    // answered or failed.
    QList<QVariantMap> logRows() const
    {
        return fixture.db->adminQuery(QStringLiteral(
            "SELECT informer, client, message, validate, errMess FROM logmessages ORDER BY id"));
    }

    ModelFixture fixture;
};

void TestSmsInformer::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() reports a failure as text and success as an empty string. The text becomes the
    // message of the failed check.
    const QString failed = fixture.setUp(QStringLiteral("smsinformer"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    // The setting is static, so it holds for every recipient made by the test functions below,
    // until cleanupTestCase() puts it back to 0.
    IInformerClient::setDelaySecondMs(1);
}

void TestSmsInformer::cleanup()
{
    // This runs after each data row as well as after each plain test. The model objects go first,
    // then the stored rows, so that the next row starts with an empty sent-message log. Checks
    // such as "exactly one row" and first() depend on that.
    fixture.deleteObjects(app());
    for (const char *table : {"actualoptions", "options", "objects", "logmessages"})
        QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
}

void TestSmsInformer::cleanupTestCase()
{
    IInformerClient::setDelaySecondMs(0);
    fixture.tearDown();
}

void TestSmsInformer::textOfABatch_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("levelType");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("one alarm") << 5 << 0 << 1 << "Авария. T. ";
    // Only the first message is quoted, and the rest are counted: three messages give T and (+2).
    // The messages after the first carry the text "other", so one of them leaking into the SMS
    // would fail the comparison.
    QTest::newRow("three messages") << 4 << 0 << 3 << "Предупреждение. T. (+2)";
    // The event's own type is 1, the default one, so its heading comes from the level event of
    // type 5. The result equals that of the "one alarm" row, whose event has type 5 itself.
    QTest::newRow("default type heads as its level") << 1 << 5 << 1 << "Авария. T. ";
    // Type -1 is no event type but a mark of this table: the message is built with a null event,
    // as a test message is.
    QTest::newRow("test message") << -1 << 0 << 1 << "Не активно. T. ";
}

void TestSmsInformer::textOfABatch()
{
    QFETCH(int, type);
    QFETCH(int, levelType);
    QFETCH(int, count);
    QFETCH(QString, text);

    // The level is declared before the event that is given its address, so it is destroyed after
    // it.
    VeltoEvent level(levelType, QStringLiteral("level"), true, QString(), false);
    // qMax keeps the -1 mark out of the constructor. In that row the event is built but no message
    // refers to it.
    VeltoEvent event(qMax(type, 0), QStringLiteral("e"), true, QString(), false);
    event.setDefaultEvent(&level);
    QList<InformerMessage> batch;
    for (int i = 0; i < count; ++i)
        batch.append(InformerMessage(type < 0 ? nullptr : &event,
                                     i == 0 ? QStringLiteral("T") : QStringLiteral("other")));
    // With a single message nothing follows the last full stop and space, so the expected text
    // ends in a space, and the exact comparison covers it.
    QCOMPARE(SmsInformer::smsText(batch), text);
}

void TestSmsInformer::requestCarriesTheTextsAsTheyAre_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<FormItems>("items");

    const QString standard
        = QStringLiteral("/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=__TEXT__");
    QTest::newRow("plain values") << standard << "79990001122"
                                  << "Авария. Котёл. "
                                  << FormItems {{"api_id", "K1"},
                                                {"to", "79990001122"},
                                                {"text", "Авария. Котёл. "}};
    // A form decoder reads a bare plus as a space, a bare ampersand as the start of another item
    // and a percent sign as the start of an escape. The row passes only if all of these were
    // encoded in the phone and the text.
    QTest::newRow("plus, percent and delimiters survive")
        << standard << "+7 999 000-11-22"
        << "50% & x=1 (+2)"
        << FormItems {{"api_id", "K1"}, {"to", "+7 999 000-11-22"}, {"text", "50% & x=1 (+2)"}};
    // The expected items are a list, not a map, so their order is compared too. The fixed item
    // "from" has to stay second and keep its value.
    QTest::newRow("a further item stays in its place")
        << QStringLiteral("/sms/send?api_id=__API_ID__&from=Plant&to=__CLIENT_PHONE__&text="
                          "__TEXT__")
        << "1"
        << "t" << FormItems {{"api_id", "K1"}, {"from", "Plant"}, {"to", "1"}, {"text", "t"}};
    // A placeholder is replaced only when it is the whole value of an item. Here the value is
    // x__TEXT__, so it goes out literally and the text "t" appears nowhere in the request.
    QTest::newRow("a placeholder inside a value is no placeholder")
        << QStringLiteral("/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=x__TEXT__") << "1"
        << "t" << FormItems {{"api_id", "K1"}, {"to", "1"}, {"text", "x__TEXT__"}};
}

void TestSmsInformer::requestCarriesTheTextsAsTheyAre()
{
    QFETCH(QString, templ);
    QFETCH(QString, phone);
    QFETCH(QString, text);
    QFETCH(FormItems, items);

    HttpResponder gateway;
    QVERIFY(gateway.start());
    // The builder is static and takes all values as arguments, so this test needs no informer,
    // recipient or log row.
    const QUrl url = SmsInformer::buildRequestUrl(gateway.baseUrl() + templ, QStringLiteral("K1"),
                                                  phone, text);
    // Sent the way the informer sends it.
    HttpExchange exchange;
    // The spy is attached before the exchange starts, so a finish that comes early is not missed.
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    HttpExchange::Request get;
    get.url = url;
    // A proxy configured on the machine must not come between the test and the loopback gateway.
    get.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    exchange.start(get);
    QVERIFY(finished.wait(10000));
    QCOMPARE(gateway.requests().size(), 1);
    const HttpResponder::Request &request = gateway.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/sms/send"));
    QCOMPARE(request.formItems(), items);
}

void TestSmsInformer::gatewayAnswerDecidesTheOutcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("validate");

    QTest::newRow("accepted") << 200 << 1;
    QTest::newRow("refused") << 500 << 0;
}

void TestSmsInformer::gatewayAnswerDecidesTheOutcome()
{
    QFETCH(int, status);
    QFETCH(int, validate);

    HttpResponder gateway;
    QVERIFY(gateway.start());
    gateway.setResponse(status, "answer");
    const auto [sms, recipient] = makeChain(gateway);
    QVERIFY(sms && recipient);
    sms->setApiID(QStringLiteral("K1"));

    VeltoEvent alarm(VeltoEvent::TypeError, QStringLiteral("a"), true, QString(), false);
    // Both messages are accepted before control returns to the event loop, so they are expected in
    // one batch: a single request whose text is the first message with (+1), and two rows in the
    // log, one for each message.
    recipient->acceptMessage(InformerMessage(&alarm, QStringLiteral("Котёл")));
    recipient->acceptMessage(InformerMessage(&alarm, QStringLiteral("Насос")));
    QTRY_COMPARE_WITH_TIMEOUT(gateway.requests().size(), 1, 10000);
    // The text is the last item because __TEXT__ closes the template set by makeChain().
    QCOMPARE(gateway.requests().first().formItems().last().second,
             QStringLiteral("Авария. Котёл. (+1)"));
    // A validate value of 0 alone does not prove that the refusal has been recorded. The failed
    // case therefore also waits for a reason in errMess, while the accepted case is settled as
    // soon as validate is 1. The second row is examined, so both messages must be in the log.
    const auto settled = [this, validate] {
        const QList<QVariantMap> rows = logRows();
        return rows.size() == 2 && rows.at(1).value("validate").toInt() == validate
            && (validate == 1 || !rows.at(1).value("errMess").toString().isEmpty());
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    for (const QVariantMap &row : logRows()) {
        QCOMPARE(row.value("informer").toString(), QStringLiteral("S"));
        QCOMPARE(row.value("client").toString(), QStringLiteral("+79990001122"));
        QCOMPARE(row.value("validate").toInt(), validate);
    }
    // A repeated request would come after the outcome was recorded, so the test gives it time to
    // show before counting.
    QTest::qWait(100);
    QCOMPARE(gateway.requests().size(), 1);
}

void TestSmsInformer::gatewayThatDropsOrHoldsGetsOneRequestAndFailsTheBatch_data()
{
    QTest::addColumn<bool>("holds");
    QTest::addColumn<QString>("reason");

    QTest::newRow("closes without an answer") << false << "Соединение закрыто без ответа";
    // The number in the expected reason is the transfer timeout the test sets below. The two must
    // be changed together.
    QTest::newRow("holds the connection") << true << "Нет ответа за 400 мс";
}

// A gateway that took the request and then closed the connection, or never answers: the SMS
// may have gone out, so the request is never sent again, and the batch is failed with why.
void TestSmsInformer::gatewayThatDropsOrHoldsGetsOneRequestAndFailsTheBatch()
{
    QFETCH(bool, holds);
    QFETCH(QString, reason);

    HttpResponder gateway;
    QVERIFY(gateway.start());
    if (holds)
        gateway.setHeld(QStringLiteral("/sms/send"), true);
    else
        gateway.setDropped(QStringLiteral("/sms/send"), true);
    const auto [sms, recipient] = makeChain(gateway);
    QVERIFY(sms && recipient);
    sms->setCaption(QStringLiteral("Шлюз"));
    // The timeout is shortened so that the held connection fails well within the ten-second wait
    // that follows.
    sms->setTransferTimeout(400);

    VeltoEvent alarm(VeltoEvent::TypeError, QStringLiteral("a"), true, QString(), false);
    recipient->acceptMessage(InformerMessage(&alarm, QStringLiteral("Котёл")));
    QTRY_VERIFY_WITH_TIMEOUT(
        !logRows().isEmpty() && !logRows().first().value("errMess").toString().isEmpty(), 10000);
    // Time for a second attempt to arrive, so that the count of one means the request was not
    // repeated.
    QTest::qWait(300);
    QCOMPARE(gateway.requests().size(), 1);
    const QVariantMap row = logRows().first();
    QCOMPARE(row.value("validate").toInt(), 0);
    QCOMPARE(row.value("errMess").toString(), reason);
    // The informer's log names it by its caption, so the expected line is the caption, a dash and
    // the same reason that stands in the sent-message row.
    const QString log = readLogFolder(debugLogRoot() + QStringLiteral("/smsRu"));
    QVERIFY2(log.contains(QStringLiteral("Шлюз - ") + reason), qPrintable(log));
}

void TestSmsInformer::smsInFlightAtTheEndIsRecordedAsFailed_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered within the wait") << true;
    QTest::newRow("no answer") << false;
}

// The ordered end waits a bounded time for the gateway's answer, then records the batch
// failed; an answer that comes later changes nothing.
void TestSmsInformer::smsInFlightAtTheEndIsRecordedAsFailed()
{
    QFETCH(bool, answered);
    HttpResponder gateway;
    QVERIFY(gateway.start());
    // Holding the path keeps the request open, so the delivery stays in flight until the test
    // queues a reply.
    gateway.setHeld(QStringLiteral("/sms/send"), true);
    const auto [sms, recipient] = makeChain(gateway);
    QVERIFY(sms && recipient);
    // The counter is static and shared by all informers, so the rise is measured against its value
    // before the send.
    const int before = IInformer::deliveriesInFlight();
    VeltoEvent alarm(VeltoEvent::TypeError, QStringLiteral("a"), true, QString(), false);
    recipient->acceptMessage(InformerMessage(&alarm, QStringLiteral("Котёл")));
    // The program's end may begin only after the gateway has the request. The reason expected
    // below is the one for an SMS that went out unconfirmed.
    QVERIFY(gateway.waitForRequests(QStringLiteral("/sms/send"), 1));
    QCOMPARE(IInformer::deliveriesInFlight(), before + 1);
    // The reply is queued from a timer because finishDeliveriesAtExit() blocks this function. It
    // arrives after 100 ms of a wait of up to 3000 ms, so the wait has to let events through for
    // the row to pass.
    if (answered)
        QTimer::singleShot(100, &gateway, [&gateway] {
            gateway.queueReply(QStringLiteral("/sms/send"), 200, "100", "text/plain");
        });
    // Without a reply the wait of 300 ms runs out and the batch is failed. The checks after it do
    // not poll: the counter and the row must be final when the call returns.
    IInformer::finishDeliveriesAtExit(answered ? 3000 : 300);
    QCOMPARE(IInformer::deliveriesInFlight(), 0);
    QCOMPARE(logRows().size(), 1);
    QCOMPARE(logRows().first().value("validate").toInt(), answered ? 1 : 0);
    // The request went out: the gateway may have sent the SMS, only its answer is missing.
    QCOMPARE(logRows().first().value("errMess").toString(),
             answered ? QString() : IInformer::programEndUnconfirmedReason());
    if (answered)
        return;
    // The held request is answered only now, with the same reply that would have counted as
    // success during the wait. The recorded reason must survive it.
    gateway.queueReply(QStringLiteral("/sms/send"), 200, "100", "text/plain");
    QTest::qWait(200);
    QCOMPARE(logRows().first().value("errMess").toString(),
             IInformer::programEndUnconfirmedReason());
    QCOMPARE(gateway.requests().size(), 1);
}

void TestSmsInformer::identifierIsMaskedAndTemplateChangesJournaled()
{
    HttpResponder gateway;
    QVERIFY(gateway.start());
    // A refusal makes the informer write an error, which gives the test an error text to search
    // for the identifier.
    gateway.setResponse(404, "no");
    // The plus and percent signs change under URL encoding, but the leading "Sec" does not.
    // Searching for "Sec" therefore finds the identifier in its raw and its encoded form.
    const QString secret = QStringLiteral("Sec+ret%7");
    auto *sms = qobject_cast<SmsInformer *>(app()->createObject("SmsRuInformer"));
    QVERIFY(sms);
    // The spy is made after the informer, so the two lines expected below come from the two
    // setters alone.
    JournalSpy journal;
    const QString templ = gateway.baseUrl()
        + QStringLiteral("/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=__TEXT__");
    sms->setRequestTemplate(templ);
    sms->setApiID(secret);
    const QStringList lines = journal.texts();
    QCOMPARE(lines.size(), 2);
    // The third argument of each journal signal holds the change as a JSON object. Both are
    // written out as one text, so that the template, the mask and the identifier can be searched
    // for wherever they stand.
    const QString journaled
        = QString::fromUtf8(QJsonDocument(QJsonArray {journal.spy.at(0).at(2).toJsonObject(),
                                                      journal.spy.at(1).at(2).toJsonObject()})
                                .toJson());
    QVERIFY2(journaled.contains(templ), qPrintable(journaled));
    QVERIFY(journaled.contains(QStringLiteral("***")));
    QVERIFY(!journaled.contains(QStringLiteral("Sec")));

    auto *recipient = qobject_cast<IInformerClient *>(app()->createObject("InformerClient"));
    QVERIFY(recipient);
    recipient->setSendDelay(0);
    recipient->setInformerID(sms->getId());
    // A null event makes this a test message. The recipient has no contact information here, as
    // only the first item, the identifier, is examined in the request.
    recipient->acceptMessage(InformerMessage(nullptr, QStringLiteral("Проверка связи")));
    QTRY_COMPARE_WITH_TIMEOUT(gateway.requests().size(), 1, 10000);
    // The gateway must get the real identifier: masking applies to the records, not to the
    // request.
    QCOMPARE(gateway.requests().first().formItems().first().second, secret);
    QTRY_VERIFY_WITH_TIMEOUT(
        !logRows().isEmpty() && !logRows().first().value("errMess").toString().isEmpty(), 10000);
    const QString log = readLogFolder(debugLogRoot() + QStringLiteral("/smsRu"));
    QVERIFY2(log.contains(QStringLiteral("api_id=***&")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("Sec")));
    QVERIFY(!logRows().first().value("errMess").toString().contains(QStringLiteral("Sec")));
}

VELTONIMAR_TEST_MAIN(TestSmsInformer)
#include "tst_smsinformer.moc"
