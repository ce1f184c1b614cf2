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
    void cleanupTestCase();

private:
    MailSmtpServerSetup *makeInformer(int port, bool active = true);
    IInformerClient *makeClient(MailSmtpServerSetup *informer, const QString &contact,
                                bool active = true);
    QList<QVariantMap> logRows() const;

    std::unique_ptr<TestDatabase> db;
    QTemporaryDir tmp;
    PopupRecorder popup;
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
    db.reset(new TestDatabase(QStringLiteral("mailinformer")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    AdminUser::instance()->login(QStringLiteral("00000"));
    setAlarmPopupProvider([this] { return &popup; });
    IInformerClient::setDelaySecondMs(20);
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
    popup.texts.clear();
}

void TestMailInformer::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
}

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

QList<QVariantMap> TestMailInformer::logRows() const
{
    return db->adminQuery(QStringLiteral("SELECT informer, client, message, validate, errMess "
                                         "FROM `%1`.logmessages ORDER BY id")
                              .arg(db->name()));
}

void TestMailInformer::passwordIsKeptScrambled()
{
    MailSmtpServerSetup informer;
    informer.setPass(QStringLiteral("пароль 1"));
    QCOMPARE(informer.getPass(), QStringLiteral("пароль 1"));
    QCOMPARE(informer.pass.value, scrambleText(QStringLiteral("пароль 1")));
    const QByteArray sent = QJsonDocument::fromVariant(informer.getJsonObject()).toJson();
    QVERIFY(!sent.contains(QStringLiteral("пароль 1").toUtf8()));
    QCOMPARE(informer.mailAccount().pass, QStringLiteral("пароль 1"));
    QCOMPARE(informer.getTypeName(), QStringLiteral("MailInformer"));
    QCOMPARE(informer.kindLetter(), QStringLiteral("M"));
}

void TestMailInformer::onlyTheSubjectChoiceIsJournaled()
{
    MailSmtpServerSetup *informer = makeInformer(server.port());
    informer->setPass(QStringLiteral("секрет"));
    JournalSpy journal;
    informer->setSubject(QStringLiteral("Тревога"));
    informer->setPass(QStringLiteral("секрет"));
    informer->setPass(QStringLiteral("другой"));
    informer->setUser(QStringLiteral("smtp-user"));
    informer->setUseBodyToHeader(false);
    QCOMPARE(journal.texts().size(), 1);
    const QJsonObject args = journal.argsOf(QStringLiteral("Изменение параметра")).value(0);
    QCOMPARE(args.value("ParamName").toString(),
             QStringLiteral("Добавлять к заголовку тело письма"));
    QCOMPARE(args.value("OldValue").toString(), QStringLiteral("1"));
    QCOMPARE(args.value("NewValue").toString(), QStringLiteral("0"));
    QCOMPARE(informer->getPass(), QStringLiteral("другой"));
    QCOMPARE(informer->getSubject(), QStringLiteral("Тревога"));
}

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

    const QString check = QStringLiteral("Информация. Проверка связи\n");
    QTest::newRow("test message, text in the subject")
        << QList<int> {0} << QList<int> {0} << 0 << QStringList {"Проверка связи"} << true
        << QStringLiteral("Информация. Событие системы ") + check + QStringLiteral(" ") << check;
    QTest::newRow("test message, fixed subject")
        << QList<int> {0} << QList<int> {0} << 0 << QStringList {"Проверка связи"} << false
        << QStringLiteral("Информация. Событие системы") << check;
    QTest::newRow("three events, the highest heads the batch")
        << QList<int> {3, 5, 4} << QList<int> {1, 1, 1} << 0 << QStringList {"a", "b", "c"} << false
        << QStringLiteral("Авария. Событие системы")
        << QStringLiteral("Информация. a\nАвария. b\nПредупреждение. c\n");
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
    QTest::newRow("default types in a batch head as their level")
        << QList<int> {1, 3} << QList<int> {1, 1} << 4 << QStringList {"d", "i"} << false
        << QStringLiteral("Предупреждение. Событие системы")
        << QStringLiteral("Предупреждение. d\nИнформация. i\n");
    const QString longText(200, QLatin1Char('x'));
    QTest::newRow("long text, 68 characters in the subject")
        << QList<int> {0} << QList<int> {0} << 0 << QStringList {longText} << true
        << QStringLiteral("Информация. Событие системы ")
            + (QStringLiteral("Информация. ") + longText).left(68) + QStringLiteral(" ")
        << QStringLiteral("Информация. ") + longText + QStringLiteral("\n");
}

void TestMailInformer::batchBecomesSubjectAndBody()
{
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, states);
    QFETCH(int, levelType);
    QFETCH(QStringList, texts);
    QFETCH(bool, bodyInSubject);
    QFETCH(QString, subject);
    QFETCH(QString, lines);
    VeltoEvent level(levelType, QStringLiteral("level"), true, QString(), false);
    std::vector<std::unique_ptr<VeltoEvent>> events;
    QList<InformerMessage> batch;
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
    informer.useBodyToHeader.value = bodyInSubject;
    QString gotSubject;
    QString gotBody;
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 5, 7));
    informer.buildMail(batch, now, &gotSubject, &gotBody);
    QCOMPARE(gotSubject, subject);
    QCOMPARE(gotBody, QStringLiteral("2026-12-16 09:05:07\n") + lines);
}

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
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM `%1`.logmessages").arg(db->name())));
    const int mailsBefore = server.mailCount();
    int closedPort = 0;
    {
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
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
    QCOMPARE(server.mailCount() - mailsBefore, reachable && active ? 1 : 0);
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
// files of the last export, carrying those files.
void TestMailInformer::reportMailsAfterTheQuietTime()
{
    settingsStore()->setValue(QStringLiteral("Information/EnterpriseName"),
                              QStringLiteral("Завод «Север»"));
    settingsStore()->setValue(QStringLiteral("Information/FacilityLocation"),
                              QStringLiteral("Склад 2"));
    const int mailsBefore = server.mailCount();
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
    QVERIFY(writeFile(dir + "/g1.png", png1));
    QVERIFY(writeFile(dir + "/g1.xlsx", xlsx1));
    QVERIFY(writeFile(dir + "/g1b.png", png1b));
    QVERIFY(writeFile(dir + "/g2_.pdf", pdf2));

    EmailReportSender *sender = EmailReportSender::instance();
    sender->setInterval(400);
    sender->addReport(group->getId(), QStringLiteral("График 1"), dir + "/g1");
    sender->addReport(group->getId(), QStringLiteral("График 2"), dir + "/g2");
    sender->addReport(group->getId(), QStringLiteral("График 1"), dir + "/g1b");
    QCOMPARE(server.mailCount(), mailsBefore); // nothing before the quiet time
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
    QVERIFY(text.contains(QStringLiteral("\tГрафик 1:\n\t\tg1b.png\n")));
    QVERIFY(text.contains(QStringLiteral("\tГрафик 2:\n\t\tg2_.pdf\n")));
    QVERIFY(!text.contains(QStringLiteral("g1.png")));
    QVERIFY(!mail.value("text_bare_lf").toBool());
    QVERIFY(!mail.value("text_bare_cr").toBool());
    QMap<QString, QByteArray> files;
    for (const QJsonValue &v : mail.value("attachments").toArray()) {
        const QJsonObject a = v.toObject();
        files.insert(a.value("filename").toString(),
                     QByteArray::fromBase64(a.value("data").toString().toLatin1()));
    }
    QCOMPARE(files.keys(), (QStringList {"g1b.png", "g2_.pdf"}));
    QCOMPARE(files.value("g1b.png"), png1b);
    QCOMPARE(files.value("g2_.pdf"), pdf2);
    QVERIFY(
        debugLogText(QStringLiteral("mail"))
            .contains(QStringLiteral("Send report to chief@example.org fromServer Почта завода")));
}

VELTONIMAR_TEST_MAIN(TestMailInformer)
#include "tst_mailinformer.moc"
