// The e-mail informer on its database: account settings, the mail a batch becomes, the
// outcome in the sent-message log, and the report mails of graph exports, delivered to the
// local aiosmtpd server.

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "events/veltoevent.h"
#include "informers/emailreportsender.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/mailsmtpclient.h"
#include "informers/mailsmtpserversetup.h"
#include "journalspy.h"
#include "mailtesting.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"
#include "testfiles.h"
#include "users/user.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The tests share one database, one local SMTP server, one pop-up recorder and the single
// MailSmtpClient instance, and Qt Test runs them in the order of the slots. State carries over
// from one to the next, so a test compares the mail count with the count at its own start and
// empties the log table before it counts rows.
class TestMailInformer : public QObject
{
    Q_OBJECT
public:
    static void initMain() { useTestSettingsName(QStringLiteral("tst_mailinformer")); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void passwordIsKeptScrambled();
    void onlyTheSubjectChoiceIsJournaled();
    void batchBecomesSubjectAndBody_data();
    void batchBecomesSubjectAndBody();
    void deliveryOutcomeReachesTheLog_data();
    void deliveryOutcomeReachesTheLog();
    void reportMailsAfterTheQuietTime();
    void reportFilesGoPictureTableThenPdf();
    void silentServerHoldsNoOtherServersMail();
    void silentServerFailsItsQueuedMailAtOnce();
    void cleanupTestCase();

private:
    MailSmtpServerSetup *makeInformer(int port, bool active = true);
    IInformerClient *makeClient(MailSmtpServerSetup *informer, const QString &contact,
                                bool active = true);
    QList<QVariantMap> logRows() const;

    // Stays null until initTestCase makes it. logRows and the DELETE statements use it without a
    // check, so they must run after that.
    std::unique_ptr<TestDatabase> db;
    // Holds the server's spool and the report files. Members are destroyed in reverse order, so
    // server goes before the directory it writes to.
    QTemporaryDir tmp;
    PopupRecorder popup;
    // Runs through the whole test program, so its mail count keeps growing. Mails are numbered
    // from 1, which makes mailCount() also the number of the newest mail.
    LocalSmtpServer server;
};

void TestMailInformer::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(tmp.isValid());
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Mx7Qp2Lr9Ts4Vw6Yz1Ab3Ж");
    values.scramblerSeed = 0x2A5F;
    values.defaultPassword = QStringLiteral("31415");
    values.specialAdminCode = QStringLiteral("271828");
    QVERIFY(DeploymentSecrets::setValues(values));
    setDebugLogDbNameOverride(QStringLiteral("tst_mailinformer"));
    // Each step needs the one before: the schema goes into the database just created, and the
    // options and users are set up once the tables exist. QVERIFY2 leaves the function at the
    // first failure, and Qt Test then runs none of the tests.
    db.reset(new TestDatabase(QStringLiteral("mailinformer")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    AdminUser::instance()->login(QStringLiteral("00000"));
    // The lambda hands out the address of a member, so cleanupTestCase must take the provider back
    // before the fixture is destroyed.
    setAlarmPopupProvider([this] { return &popup; });
    // Makes a delay second last 20 ms, so the send delay of 1 that makeClient sets costs hardly
    // any waiting.
    IInformerClient::setDelaySecondMs(20);
    // Plain mode, no certificate folder: this matches setUseSsl(false) in makeInformer, and the
    // two have to change together.
    QVERIFY(
        server.start(tmp.filePath(QStringLiteral("spool")), QStringLiteral("plain"), QString()));
}

void TestMailInformer::cleanupTestCase()
{
    setAlarmPopupProvider({});
    server.stop();
}

void TestMailInformer::init()
{
    // Tests compare the number of pop-ups with 0 or 1 outright, not with a count taken earlier, so
    // the list must start empty.
    popup.texts.clear();
}

void TestMailInformer::cleanup()
{
    // A mail still in flight would add to the server count, the log table or the pop-ups of the
    // next test, so each test ends only when the shared client has nothing left to do.
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
    // silentServerFailsItsQueuedMailAtOnce shortens this time to one second. The value belongs to
    // the shared client and would otherwise stay short for later tests.
    MailSmtpClient::instance()->setReplyTimeout(120000);
}

// Registers a new informer with the application and points it at the given loopback port without
// TLS. Nothing in these tests removes it again, so informers of earlier tests remain registered.
// The caption matters: the checks of the mail log look for it.
MailSmtpServerSetup *TestMailInformer::makeInformer(int port, bool active)
{
    auto *informer = new MailSmtpServerSetup();
    getApplication()->addObject(informer);
    informer->setCaption(QStringLiteral("Почта завода"));
    informer->setAddress(QStringLiteral("127.0.0.1"));
    informer->setPort(port);
    informer->setUseSsl(false);
    informer->setFrom(QStringLiteral("Диспетчерская <station@example.org>"));
    informer->setActive(active);
    return informer;
}

// Ties a recipient to its informer by id and not by pointer, so the informer has to be registered
// first, as makeInformer does. The contact may be a bare address or a name with the address in
// angle brackets.
IInformerClient *TestMailInformer::makeClient(MailSmtpServerSetup *informer, const QString &contact,
                                              bool active)
{
    auto *client = new IInformerClient();
    getApplication()->addObject(client);
    client->setInformerID(informer->getId());
    client->setContactInfo(contact);
    client->setSendDelay(1);
    client->setActive(active);
    return client;
}

// Queries the table anew on each call, so a QTRY macro that repeats its expression sees rows
// change. Sorting by id makes row 0 the first one inserted; silentServerFailsItsQueuedMailAtOnce
// relies on this when it waits for row 2.
QList<QVariantMap> TestMailInformer::logRows() const
{
    return db->adminQuery(QStringLiteral("SELECT informer, client, message, validate, errMess "
                                         "FROM `%1`.logmessages ORDER BY id")
                              .arg(db->name()));
}

// Follows one password through its forms: the getter and the mail account give back plain text,
// while the stored field holds the scrambled text and the JSON object must not contain the plain
// one.
void TestMailInformer::passwordIsKeptScrambled()
{
    MailSmtpServerSetup informer;
    informer.setPass(QStringLiteral("пароль 1"));
    QCOMPARE(informer.getPass(), QStringLiteral("пароль 1"));
    QCOMPARE(informer.pass.value, scrambleText(QStringLiteral("пароль 1")));
    // QJsonDocument writes letters outside ASCII as plain UTF-8 and not as escapes, so a search
    // for the UTF-8 bytes would find the password if it were there.
    const QByteArray sent = QJsonDocument::fromVariant(informer.getJsonObject()).toJson();
    QVERIFY(!sent.contains(QStringLiteral("пароль 1").toUtf8()));
    QCOMPARE(informer.mailAccount().pass, QStringLiteral("пароль 1"));
    // The type name differs from the C++ class name. The letter is what the informer column of the
    // sent-message log holds, as deliveryOutcomeReachesTheLog checks.
    QCOMPARE(informer.getTypeName(), QStringLiteral("MailInformer"));
    QCOMPARE(informer.kindLetter(), QStringLiteral("M"));
}

void TestMailInformer::onlyTheSubjectChoiceIsJournaled()
{
    MailSmtpServerSetup *informer = makeInformer(server.port());
    informer->setPass(QStringLiteral("секрет"));
    // Created after the informer is set up, so that only the five setter calls below can show up
    // in it.
    JournalSpy journal;
    informer->setSubject(QStringLiteral("Тревога"));
    // Sets the value the informer already has; the next call sets a new one. Neither may leave a
    // journal entry, changed or not.
    informer->setPass(QStringLiteral("секрет"));
    informer->setPass(QStringLiteral("другой"));
    informer->setUser(QStringLiteral("smtp-user"));
    informer->setUseBodyToHeader(false);
    QCOMPARE(journal.texts().size(), 1);
    // The values are journaled as text: the switch goes from on to off, so the entry reads "1" and
    // then "0". The starting "1" also shows that a new informer has the switch on.
    const QJsonObject args = journal.argsOf(QStringLiteral("Изменение параметра")).value(0);
    QCOMPARE(args.value("ParamName").toString(),
             QStringLiteral("Добавлять к заголовку тело письма"));
    QCOMPARE(args.value("OldValue").toString(), QStringLiteral("1"));
    QCOMPARE(args.value("NewValue").toString(), QStringLiteral("0"));
    QCOMPARE(informer->getPass(), QStringLiteral("другой"));
    QCOMPARE(informer->getSubject(), QStringLiteral("Тревога"));
}

// The lists types, states and texts run in parallel, one element per message of the batch. A row
// needs a state even for a message without an event, though the test does not read it then.
void TestMailInformer::batchBecomesSubjectAndBody_data()
{
    QTest::addColumn<QList<int>>("types"); // 0: a message without event
    QTest::addColumn<QList<int>>("states"); // of each event
    // The type of the program-wide definition that events of the default type (1) follow.
    QTest::addColumn<int>("levelType");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("bodyInSubject");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("lines");

    // The line break belongs to this text, so the subject expected in the first row contains it,
    // followed by one more space. Turning line breaks into spaces is not part of building the
    // mail; it shows only in the header that is sent.
    const QString check = QStringLiteral("Информация. Проверка связи\n");
    QTest::newRow("test message, text in the subject")
        << QList<int> {0} << QList<int> {0} << 0 << QStringList {"Проверка связи"} << true
        << QStringLiteral("Информация. Событие системы ") + check + QStringLiteral(" ") << check;
    QTest::newRow("test message, fixed subject")
        << QList<int> {0} << QList<int> {0} << 0 << QStringList {"Проверка связи"} << false
        << QStringLiteral("Информация. Событие системы") << check;
    // Types 3, 5 and 4 give three different words. The subject takes that of type 5, although it
    // is second in the batch, while the body keeps the batch order.
    QTest::newRow("three events, the highest heads the batch")
        << QList<int> {3, 5, 4} << QList<int> {1, 1, 1} << 0 << QStringList {"a", "b", "c"} << false
        << QStringLiteral("Авария. Событие системы")
        << QStringLiteral("Информация. a\nАвария. b\nПредупреждение. c\n");
    // The type is 5, yet state 3 turns the word into that of an information message, in the
    // subject as well as in the line. The next row shows the type's own word with state 1.
    QTest::newRow("one acknowledged event")
        << QList<int> {5} << QList<int> {3} << 0 << QStringList {"Датчик 1"} << false
        << QStringLiteral("Информация. Событие системы")
        << QStringLiteral("Информация. Датчик 1\n");
    QTest::newRow("one raised event")
        << QList<int> {4} << QList<int> {1} << 0 << QStringList {"Датчик 2"} << false
        << QStringLiteral("Предупреждение. Событие системы")
        << QStringLiteral("Предупреждение. Датчик 2\n");
    QTest::newRow("one raised event of the default type heads as its level")
        << QList<int> {1} << QList<int> {1} << 5 << QStringList {"Датчик 3"} << true
        << QStringLiteral("Авария. Событие системы Авария. Датчик 3\n ")
        << QStringLiteral("Авария. Датчик 3\n");
    // The first event has type 1 and counts as its level, 4, so the highest of 4 and 3 heads the
    // mail. Comparing the raw types 1 and 3 would pick 3 and give the information word.
    QTest::newRow("default types in a batch head as their level")
        << QList<int> {1, 3} << QList<int> {1, 1} << 4 << QStringList {"d", "i"} << false
        << QStringLiteral("Предупреждение. Событие системы")
        << QStringLiteral("Предупреждение. d\nИнформация. i\n");
    // The cut applies to the whole line, word included: "Информация. " takes 12 of the 68
    // characters, so 56 of the 200 letters reach the subject. The body line is not cut.
    const QString longText(200, QLatin1Char('x'));
    QTest::newRow("long text, 68 characters in the subject")
        << QList<int> {0} << QList<int> {0} << 0 << QStringList {longText} << true
        << QStringLiteral("Информация. Событие системы ")
            + (QStringLiteral("Информация. ") + longText).left(68) + QStringLiteral(" ")
        << QStringLiteral("Информация. ") + longText + QStringLiteral("\n");
}

// Calls buildMail directly on an informer that is not registered, so neither the server nor the
// mail client takes part.
void TestMailInformer::batchBecomesSubjectAndBody()
{
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, states);
    QFETCH(int, levelType);
    QFETCH(QStringList, texts);
    QFETCH(bool, bodyInSubject);
    QFETCH(QString, subject);
    QFETCH(QString, lines);
    // The events keep the address of this one and the batch keeps plain pointers to the events.
    // Declared in this order, level, events and batch are destroyed in reverse, so nobody is left
    // with a dangling pointer.
    VeltoEvent level(levelType, QStringLiteral("level"), true, QString(), false);
    std::vector<std::unique_ptr<VeltoEvent>> events;
    QList<InformerMessage> batch;
    // Type 0 leaves the pointer null, which is how a message without an event is passed on.
    for (int i = 0; i < types.size(); ++i) {
        VeltoEvent *event = nullptr;
        if (types.at(i) != 0) {
            events.push_back(
                std::make_unique<VeltoEvent>(types.at(i), texts.at(i), true, QString(), true));
            event = events.back().get();
            event->setState(states.at(i));
            event->setDefaultEvent(&level);
        }
        batch.append(InformerMessage(event, texts.at(i)));
    }
    MailSmtpServerSetup informer;
    // Writes the field itself, because the setter would also make a journal entry when the value
    // changes.
    informer.useBodyToHeader.value = bodyInSubject;
    QString gotSubject;
    QString gotBody;
    // Hour, minute and second have one digit each, so the expected "09:05:07" shows that the time
    // is padded with zeros.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 5, 7));
    informer.buildMail(batch, now, &gotSubject, &gotBody);
    QCOMPARE(gotSubject, subject);
    QCOMPARE(gotBody, QStringLiteral("2026-12-16 09:05:07\n") + lines);
}

// The error column holds only the beginning of the expected text, because the message for a
// refused connection may go on after the name of the socket error.
void TestMailInformer::deliveryOutcomeReachesTheLog_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("validate");
    QTest::addColumn<QString>("error");
    QTest::newRow("delivered") << true << true << 1 << "";
    QTest::newRow("server refuses the connection")
        << false << true << 0 << "Error received: ConnectionRefusedError";
    QTest::newRow("informer switched off") << true << false << 0 << IInformer::inactiveReason();
}

// A group's test message through a recipient and the e-mail informer: one row of the
// sent-message log, marked delivered once the server took the mail, or failed with the reason.
void TestMailInformer::deliveryOutcomeReachesTheLog()
{
    QFETCH(bool, reachable);
    QFETCH(bool, active);
    QFETCH(int, validate);
    QFETCH(QString, error);
    // Removes the rows of earlier tests, since the check below expects exactly one row.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM `%1`.logmessages").arg(db->name())));
    const int mailsBefore = server.mailCount();
    int closedPort = 0;
    {
        // Listening without a port number lets the system choose a free one. The probe closes at
        // the end of the block, so a connection to that port is then refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    MailSmtpServerSetup *informer = makeInformer(reachable ? server.port() : closedPort, active);
    IInformerClient *client = makeClient(informer, QStringLiteral("Дежурный <duty@example.org>"));
    auto *group = new InformerFilter();
    getApplication()->addObject(group);
    group->addClient(client);
    group->sendTestMessage();

    // A validate of 0 is not taken as the outcome by itself: the wait goes on until the value is 1
    // or a reason stands beside it.
    QTRY_VERIFY_WITH_TIMEOUT(!logRows().isEmpty() && !logRows().first().value("validate").isNull()
                                 && (logRows().first().value("validate").toInt() == 1
                                     || !logRows().first().value("errMess").toString().isEmpty()),
                             30000);
    const QList<QVariantMap> rows = logRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("informer").toString(), QStringLiteral("M"));
    QCOMPARE(rows.first().value("validate").toInt(), validate);
    const QString errMess = rows.first().value("errMess").toString();
    QVERIFY2(error.isEmpty() ? errMess.isEmpty() : errMess.startsWith(error),
             qPrintable(rows.first().value("errMess").toString()));
    // The final row and the idle client are two separate signals. The mail and pop-up counts are
    // read only when both are there.
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
    QCOMPARE(server.mailCount() - mailsBefore, reachable && active ? 1 : 0);
    // Only the refused connection raises a pop-up. A switched-off informer sends nothing either,
    // but leaves just the row and the line in the mail log checked at the end.
    QCOMPARE(popup.texts.size(), reachable ? 0 : 1);
    if (reachable && active) {
        const QJsonObject env = server.envelope(server.mailCount());
        QCOMPARE(env.value("rcpt_tos").toArray(), QJsonArray({"duty@example.org"}));
        const QJsonObject mail = parseMail(server.mailFile(server.mailCount()));
        QVERIFY(mail.value("subject").toString().startsWith(
            QStringLiteral("Информация. Событие системы Информация. Проверка связи")));
        QCOMPARE(mail.value("to").toArray(),
                 QJsonArray({QJsonArray({"Дежурный", "duty@example.org"})}));
    }
    if (!active)
        QVERIFY(debugLogText(QStringLiteral("mail"))
                    .contains(QStringLiteral("Почта завода - Сервис заблокирован")));
}

// Exports of two graphs for one group, one of them twice: after the quiet time each active
// recipient reached by an active e-mail informer gets one mail listing both graphs with the
// files of every export, carrying those files; a later export adds to an earlier one.
void TestMailInformer::reportMailsAfterTheQuietTime()
{
    // The mail opens with these two: the enterprise name ends the subject's first phrase, and name
    // and location together start the text.
    settingsStore()->setValue(QStringLiteral("Information/EnterpriseName"),
                              QStringLiteral("Завод «Север»"));
    settingsStore()->setValue(QStringLiteral("Information/FacilityLocation"),
                              QStringLiteral("Склад 2"));
    const int mailsBefore = server.mailCount();
    // One recipient has everything active, one is inactive itself, and one is active but hangs on
    // an inactive informer. Only the first may get the mail.
    MailSmtpServerSetup *informer = makeInformer(server.port());
    MailSmtpServerSetup *offInformer = makeInformer(server.port(), false);
    IInformerClient *reached = makeClient(informer, QStringLiteral("chief@example.org"));
    IInformerClient *inactive = makeClient(informer, QStringLiteral("off@example.org"), false);
    IInformerClient *offService = makeClient(offInformer, QStringLiteral("svc@example.org"));
    auto *group = new InformerFilter();
    getApplication()->addObject(group);
    group->addClient(reached);
    group->addClient(inactive);
    group->addClient(offService);

    const QString dir = tmp.filePath(QStringLiteral("reports"));
    const QByteArray png1 = QByteArray("\x89PNG first", 10);
    const QByteArray png1b = QByteArray("\x89PNG second export", 17);
    const QByteArray xlsx1 = QByteArray("PK\x03\x04 table", 10);
    const QByteArray pdf2 = QByteArray("%PDF-1.4 graph 2", 16);
    // The sender is given a path without ending and finds the files by itself: the picture and the
    // table add their ending, the PDF adds an underscore first. Kinds that do not exist are left
    // out, so g1 brings two files, g1b and g2 one each.
    QVERIFY(writeFile(dir + "/g1.png", png1));
    QVERIFY(writeFile(dir + "/g1.xlsx", xlsx1));
    QVERIFY(writeFile(dir + "/g1b.png", png1b));
    QVERIFY(writeFile(dir + "/g2_.pdf", pdf2));

    EmailReportSender *sender = EmailReportSender::instance();
    // The quiet time is 400 ms and the three exports follow one another directly, so they end up
    // in one mail.
    sender->setInterval(400);
    sender->addReport(group->getId(), QStringLiteral("График 1"), dir + "/g1");
    sender->addReport(group->getId(), QStringLiteral("График 2"), dir + "/g2");
    sender->addReport(group->getId(), QStringLiteral("График 1"), dir + "/g1b");
    QCOMPARE(server.mailCount(), mailsBefore); // nothing before the quiet time
    // The order of the waits matters: the client is also idle before the reports are handed over,
    // so an empty list of pending reports has to come first.
    QTRY_VERIFY_WITH_TIMEOUT(sender->pendingReports().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(server.mailCount(), mailsBefore + 1, 10000);

    const int n = server.mailCount();
    QCOMPARE(server.envelope(n).value("rcpt_tos").toArray(), QJsonArray({"chief@example.org"}));
    const QJsonObject mail = parseMail(server.mailFile(n));
    QCOMPARE(mail.value("defects").toArray(), QJsonArray());
    QVERIFY(mail.value("subject").toString().startsWith(
        QStringLiteral("Отчеты с предприятия: Завод «Север».")));
    const QString text = mail.value("text").toString();
    QVERIFY2(text.startsWith(QStringLiteral("Отчеты с предприятия: Завод «Север»: Склад 2. ")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nГрафики:\n")), qPrintable(text));
    // The second export of the same graph adds its file under the existing heading instead of
    // opening a new one.
    QVERIFY2(text.contains(QStringLiteral("\tГрафик 1:\n\t\tg1.png\n\t\tg1.xlsx\n\t\tg1b.png\n")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\tГрафик 2:\n\t\tg2_.pdf\n")));
    QVERIFY(!mail.value("text_bare_lf").toBool());
    QVERIFY(!mail.value("text_bare_cr").toBool());
    // A map sorts by file name, so this compares which files arrived and their bytes, not their
    // order; reportFilesGoPictureTableThenPdf checks the order.
    QMap<QString, QByteArray> files;
    for (const QJsonValue &v : mail.value("attachments").toArray()) {
        const QJsonObject a = v.toObject();
        files.insert(a.value("filename").toString(),
                     QByteArray::fromBase64(a.value("data").toString().toLatin1()));
    }
    QCOMPARE(files.keys(), (QStringList {"g1.png", "g1.xlsx", "g1b.png", "g2_.pdf"}));
    QCOMPARE(files.value("g1.png"), png1);
    QCOMPARE(files.value("g1.xlsx"), xlsx1);
    QCOMPARE(files.value("g1b.png"), png1b);
    QCOMPARE(files.value("g2_.pdf"), pdf2);
    QVERIFY(
        debugLogText(QStringLiteral("mail"))
            .contains(QStringLiteral("Send report to chief@example.org fromServer Почта завода")));
}

// The automatic export hands over its files in the order it wrote them (table, PDF,
// picture); the mail lists and attaches them as picture, table, PDF all the same.
void TestMailInformer::reportFilesGoPictureTableThenPdf()
{
    const int mailsBefore = server.mailCount();
    MailSmtpServerSetup *informer = makeInformer(server.port());
    IInformerClient *chief = makeClient(informer, QStringLiteral("order@example.org"));
    auto *group = new InformerFilter();
    getApplication()->addObject(group);
    group->addClient(chief);
    const QString dir = tmp.filePath(QStringLiteral("ordered"));
    const QString base = dir + QStringLiteral("/2025_03_07_07_05");
    QVERIFY(writeFile(base + ".xlsx", "PK\x03\x04 table"));
    QVERIFY(writeFile(base + "_.pdf", "%PDF-1.4 graph"));
    QVERIFY(writeFile(base + ".png", "\x89PNG picture"));

    EmailReportSender *sender = EmailReportSender::instance();
    sender->setInterval(200);
    // This form of addReport takes the finished list of files, unlike the path without ending used
    // in the test before.
    sender->addReport(group->getId(), QStringLiteral("Склад"),
                      QStringList {base + ".xlsx", base + "_.pdf", base + ".png"});
    QTRY_COMPARE_WITH_TIMEOUT(server.mailCount(), mailsBefore + 1, 20000);

    const QJsonObject mail = parseMail(server.mailFile(server.mailCount()));
    const QString text = mail.value("text").toString();
    QVERIFY2(text.contains(QStringLiteral("\tСклад:\n\t\t2025_03_07_07_05.png\n"
                                          "\t\t2025_03_07_07_05.xlsx\n"
                                          "\t\t2025_03_07_07_05_.pdf\n")),
             qPrintable(text));
    // A list keeps the order of the attachments in the mail, which is the point here.
    QStringList attached;
    for (const QJsonValue &v : mail.value("attachments").toArray())
        attached.append(v.toObject().value("filename").toString());
    QCOMPARE(
        attached,
        (QStringList {"2025_03_07_07_05.png", "2025_03_07_07_05.xlsx", "2025_03_07_07_05_.pdf"}));
}

// An alarm for three recipients of one group: two reached through an informer whose server
// takes the connection and never answers, one through an informer on a working server. The
// silent server holds only its own mails: the other one arrives at once, long before the
// silent dialogue times out.
void TestMailInformer::silentServerHoldsNoOtherServersMail()
{
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM `%1`.logmessages").arg(db->name())));
    // The silent dialogue may stay open for 120 s while the wait below allows 10 s, so the third
    // mail can pass only if it does not queue behind the other two.
    MailSmtpClient::instance()->setReplyTimeout(120000);
    // Held by pointer so that the test can destroy the server halfway and break the open
    // connection.
    auto silent = std::make_unique<ScriptedSmtp>();
    silent->script = {{"greeting", "silent"}};
    const int mailsBefore = server.mailCount();
    MailSmtpServerSetup *mute = makeInformer(silent->port());
    MailSmtpServerSetup *working = makeInformer(server.port());
    auto *group = new InformerFilter();
    getApplication()->addObject(group);
    // The silent server's recipients come first: their mails are queued before the other.
    group->addClient(makeClient(mute, QStringLiteral("first@example.org")));
    group->addClient(makeClient(mute, QStringLiteral("second@example.org")));
    group->addClient(makeClient(working, QStringLiteral("duty@example.org")));
    // The message carries a plain pointer to this event, which therefore lives until the end of
    // the test.
    VeltoEvent alarm(VeltoEvent::TypeError, QStringLiteral("boiler"), true, QString(), false);
    group->processMessage(InformerMessage(&alarm, QStringLiteral("Котёл: перегрев")), true);

    QTRY_COMPARE_WITH_TIMEOUT(server.mailCount(), mailsBefore + 1, 10000);
    QCOMPARE(server.envelope(server.mailCount()).value("rcpt_tos").toArray(),
             QJsonArray({"duty@example.org"}));
    // There is one entry per connection: the second mail for the silent server waits behind the
    // first and has not opened a connection of its own.
    QCOMPARE(silent->commands.size(), 1);
    QVERIFY(!MailSmtpClient::instance()->isIdle());

    // The silent server goes away: its mails fail, nothing is lost or sent twice.
    silent.reset();
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
    // Looks rows up by recipient, so the checks do not depend on the order in which two informers
    // wrote them. Each call reads the table again, as the wait below needs.
    const auto byClient = [this] {
        QHash<QString, QVariantMap> rows;
        for (const QVariantMap &row : logRows())
            rows.insert(row.value("client").toString(), row);
        return rows;
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        byClient().size() == 3
            && !byClient().value("first@example.org").value("errMess").toString().isEmpty()
            && !byClient().value("second@example.org").value("errMess").toString().isEmpty(),
        10000);
    const QHash<QString, QVariantMap> rows = byClient();
    QCOMPARE(rows.value("first@example.org").value("validate").toInt(), 0);
    QCOMPARE(rows.value("second@example.org").value("validate").toInt(), 0);
    QCOMPARE(rows.value("duty@example.org").value("validate").toInt(), 1);
    // The count has not moved since the working server took its mail, so the failures caused no
    // second sending.
    QCOMPARE(server.mailCount(), mailsBefore + 1);
}

// Once a server has let a reply time out, the mails queued behind for it fail at once with
// the same reason, each in the sent-message log, instead of each waiting out the time on a
// connection of its own.
void TestMailInformer::silentServerFailsItsQueuedMailAtOnce()
{
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM `%1`.logmessages").arg(db->name())));
    // The number comes back in the reason "No reply within 1000 ms" expected below, so both have
    // to change together.
    MailSmtpClient::instance()->setReplyTimeout(1000);
    ScriptedSmtp silent;
    silent.script = {{"greeting", "silent"}};
    MailSmtpServerSetup *mute = makeInformer(silent.port());
    auto *group = new InformerFilter();
    getApplication()->addObject(group);
    for (const char *to : {"a@example.org", "b@example.org", "c@example.org"})
        group->addClient(makeClient(mute, QString::fromLatin1(to)));
    group->sendTestMessage();

    // Row 2 belongs to the last of the three mails, so once it has a reason the ones ahead of it
    // are expected to have theirs.
    QTRY_VERIFY_WITH_TIMEOUT(
        logRows().size() == 3 && !logRows().at(2).value("errMess").toString().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 10000);
    for (const QVariantMap &row : logRows()) {
        QCOMPARE(row.value("validate").toInt(), 0);
        QCOMPARE(row.value("errMess").toString(), QStringLiteral("No reply within 1000 ms"));
    }
    // One connection: the later mails did not each try the silent server again.
    QTest::qWait(300);
    // The pause before this gives a late connection the time to appear. Three mails failed, yet
    // there is one connection and one pop-up.
    QCOMPARE(silent.commands.size(), 1);
    QCOMPARE(popup.texts.size(), 1);
    const QString log = debugLogText(QStringLiteral("mail"));
    // Only the two mails that were waiting get this line; the first one failed within its own
    // dialogue.
    QVERIFY(log.contains(QStringLiteral("Not sent: b@example.org")));
    QVERIFY(log.contains(QStringLiteral("Not sent: c@example.org")));
}

// A class with Q_OBJECT that is defined in a source file needs the output of moc included after
// its definition, which the next line does.
VELTONIMAR_TEST_MAIN(TestMailInformer)
#include "tst_mailinformer.moc"
