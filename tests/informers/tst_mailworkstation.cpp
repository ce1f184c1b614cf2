// The workstation run as the program runs, on its private database: a channel of a wired
// instrument goes over its warning threshold, the raised event passes a notification group
// and its recipient, and the e-mail informer delivers the mail to the local SMTP server;
// the sent-message log marks the message delivered. A mail still in flight when the program
// ends is recorded as failed, or as not confirmed once its text went out; a mail server that
// never answers holds only its own mails.

#include "base/scrambler.h"
#include "informers/iinformer.h"
#include "logfiles.h"
#include "mailtesting.h"
#include "modelschema.h"
#include "testdb.h"
#include "testfiles.h"
#include "workstationprocess.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

namespace {
constexpr int informerId = 803;
constexpr int clientId = 804;
constexpr int groupId = 805;

// The e-mail informer of the SMTP port with the further account values, its recipient and
// the group the recipient is linked into, stored with the other objects. False, with the
// reason in the database's lastAdminError, when a row is refused.
bool storeMailChain(const TestDatabase &db, int port, const QString &contact,
                    const QList<QPair<QString, QString>> &account, QList<StoredObject> objects = {})
{
    QList<QPair<QString, QString>> informer {{"informer.caption", "Почта"},
                                             {"mailInformer.address", "127.0.0.1"},
                                             {"mailInformer.port", QString::number(port)},
                                             {"mailInformer.useSsl", "0"}};
    informer += account;
    objects.append(StoredObject {informerId, QStringLiteral("MailInformer"), informer});
    objects.append(StoredObject {clientId,
                                 QStringLiteral("InformerClient"),
                                 {{"informerClient.caption", "Дежурный"},
                                  {"informerClient.contactInfo", contact},
                                  {"informerClient.informerID", QString::number(informerId)},
                                  {"informerClient.sendDelay", "0"}}});
    objects.append(StoredObject {
        groupId, QStringLiteral("InformerFilter"), {{"informerFilter.caption", "Смена"}}});
    return storeObjects(db, objects)
        && db.adminExec(QStringLiteral("INSERT INTO `%1`.objects_connector(parentID, childID, "
                                       "idx) VALUES(?, ?, 0)")
                            .arg(db.name()),
                        {groupId, clientId});
}

// The number of the first mail of the spool whose text names the text, 0 for none.
int mailNaming(const LocalSmtpServer &smtp, const QString &text)
{
    for (int n = 1; n <= smtp.mailCount(); ++n) {
        if (QString::fromUtf8(readFile(smtp.mailFile(n))).isEmpty())
            continue;
        if (parseMail(smtp.mailFile(n)).value("text").toString().contains(text))
            return n;
    }
    return 0;
}
} // namespace

class TestMailWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void raisedEventReachesTheMailbox();
    void mailInFlightAtTheEndIsRecordedAsFailed_data();
    void mailInFlightAtTheEndIsRecordedAsFailed();
    void silentServerHoldsOnlyItsOwnMail();

private:
    QTemporaryDir m_dir;
};

void TestMailWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(m_dir.isValid());
}

void TestMailWorkstation::raisedEventReachesTheMailbox()
{
    LocalSmtpServer smtp;
    QVERIFY(smtp.start(m_dir.filePath(QStringLiteral("spool")), QStringLiteral("plain"), QString(),
                       QStringLiteral("station"), QStringLiteral("пароль 7")));

    TestDatabase db(QStringLiteral("mail_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("MailWs"));
    // The oven's channel "Печь" warns above 30 °C.
    OvenPlant plant;
    QVERIFY2(plant.bench.start(), qPrintable(plant.bench.error()));
    QVERIFY(makeStationDatabase(db, station));
    QVERIFY2(storeMailChain(db, smtp.port(), QStringLiteral("Дежурный инженер <duty@example.org>"),
                            {{"mailInformer.user", "station"},
                             {"mailInformer.pass", scrambleText(QStringLiteral("пароль 7"))},
                             {"mailInformer.from", "Диспетчер <station@example.org>"}},
                            plant.objects()),
             qPrintable(db.lastAdminError()));

    std::unique_ptr<QProcess> run(station.start({}));
    QVERIFY(run->waitForStarted());
    // Once the channel measures, the value goes over the warning threshold.
    QVERIFY2(waitUntil([&] { return plant.bench.requestTexts().count() > 2; }, 90000),
             run->readAll().right(3000).constData());
    plant.setOverheated(true);
    // The start of the program has its own notifications (the database connected); the
    // channel's mail is the one that names it.
    int found = 0;
    const bool mailed
        = waitUntil([&] { return (found = mailNaming(smtp, QStringLiteral("Печь"))) > 0; }, 90000);
    const auto rows = [&] {
        return db.adminQuery(QStringLiteral("SELECT informer, client, validate, errMess FROM "
                                            "`%1`.logmessages WHERE message LIKE ?")
                                 .arg(db.name()),
                             {QStringLiteral("%Печь%")});
    };
    const bool logged = waitUntil(
        [&] { return !rows().isEmpty() && rows().first().value("validate").toInt() == 1; }, 30000);
    QCOMPARE(stopProcess(run.get()), 0);
    QVERIFY2(mailed, run->readAll().right(3000).constData());
    QVERIFY(logged);
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().value("informer").toString(), QStringLiteral("M"));

    const QJsonObject env = smtp.envelope(found);
    QCOMPARE(env.value("mail_from").toString(), QStringLiteral("station@example.org"));
    QCOMPARE(env.value("rcpt_tos").toArray(), QJsonArray({"duty@example.org"}));
    QCOMPARE(env.value("login").toString(), QStringLiteral("station"));
    const QJsonObject mail = parseMail(smtp.mailFile(found));
    QCOMPARE(mail.value("defects").toArray(), QJsonArray());
    QCOMPARE(mail.value("to").toArray(),
             QJsonArray({QJsonArray({"Дежурный инженер", "duty@example.org"})}));
    QCOMPARE(mail.value("from").toArray(),
             QJsonArray({QJsonArray({"Диспетчер", "station@example.org"})}));
    QVERIFY2(mail.value("subject").toString().contains(QStringLiteral(". Событие системы")),
             qPrintable(mail.value("subject").toString()));
}

void TestMailWorkstation::mailInFlightAtTheEndIsRecordedAsFailed_data()
{
    // The step at which the server is late or silent, and how.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("reason");
    QTest::newRow("server greets after 4 s: sent")
        << "greeting" << QByteArray("late") << true << QString();
    QTest::newRow("server never answers: failed")
        << "greeting" << QByteArray("silent") << false << QStringLiteral("программа завершена");
    // The mail went out whole: the server may have taken it, only its answer is missing.
    QTest::newRow("server silent after the mail: not confirmed")
        << "BODY" << QByteArray("silent") << false << IInformer::programEndUnconfirmedReason();
}

// The start's own notification (the database connected) goes to a mail server that takes the
// connection and greets late or never; the program is stopped by the system meanwhile. The
// end waits for the session up to 5 s: a mail that gets through in that time is stored as
// sent; otherwise every row of the unsent mail is failed with the reason and the mail log has
// the failure block.
void TestMailWorkstation::mailInFlightAtTheEndIsRecordedAsFailed()
{
    QFETCH(QString, step);
    QFETCH(QByteArray, answer);
    QFETCH(bool, delivered);
    QFETCH(QString, reason);
    ScriptedSmtp smtp;
    smtp.script = {{step, answer}};
    smtp.lateMs = 4000;

    TestDatabase db(QStringLiteral("mail_end"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM),
                    QStringLiteral("MailEnd%1").arg(QCoreApplication::applicationPid()));
    QVERIFY(makeStationDatabase(db, station));
    QVERIFY2(storeMailChain(db, smtp.port(), QStringLiteral("duty@example.org"),
                            {{"mailInformer.from", "station@example.org"}}),
             qPrintable(db.lastAdminError()));

    std::unique_ptr<QProcess> run(station.start({}));
    QVERIFY(run->waitForStarted());
    const auto rows = [&] {
        return db.adminQuery(
            QStringLiteral("SELECT validate, errMess FROM `%1`.logmessages").arg(db.name()));
    };
    const bool atGreeting = step == QLatin1String("greeting");
    const bool inFlight = waitUntil(
        [&] {
            return !smtp.commands.isEmpty() && !rows().isEmpty()
                && (atGreeting || !smtp.bodies.first().isEmpty());
        },
        90000);
    // Still before the greeting, or after the whole mail: the session is in flight when the
    // stop comes.
    const bool inStep = inFlight
        && (atGreeting ? smtp.commands.first().isEmpty()
                       : smtp.commands.first().last() == QLatin1String("DATA"));
    // The mail server here answers from this process's event loop, which runs meanwhile.
    QVERIFY(signalStop(run.get()));
    QVERIFY(waitUntil([&] { return run->state() == QProcess::NotRunning; }, 120000));
    QCOMPARE(run->exitStatus(), QProcess::NormalExit);
    QCOMPARE(run->exitCode(), 0);
    QVERIFY2(inFlight, run->readAll().right(3000).constData());
    QVERIFY(inStep);

    QVERIFY(!rows().isEmpty());
    for (const QVariantMap &row : rows()) {
        QCOMPARE(row.value("validate").toInt(), delivered ? 1 : 0);
        QCOMPARE(row.value("errMess").toString(), reason);
    }
    // One connection: the mail was never sent again.
    QCOMPARE(smtp.commands.size(), 1);
    if (delivered) {
        QCOMPARE(smtp.commands.first().last(), QStringLiteral("QUIT"));
        return;
    }
    const QString log
        = readLogFolder(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                        + QStringLiteral("/Logs_") + db.name() + QStringLiteral("/mail"));
    QVERIFY2(log.contains(QStringLiteral("----------------------------------")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Wrong answer")), qPrintable(log));
    QVERIFY2(log.contains(reason), qPrintable(log));
}

// Two e-mail informers in one group: one on a server that takes the connection and never
// answers, with two recipients, one on a working server. The channel's alarm reaches the
// working server's mailbox within 10 s, while the silent server still holds its own mails.
void TestMailWorkstation::silentServerHoldsOnlyItsOwnMail()
{
    LocalSmtpServer smtp;
    QVERIFY(smtp.start(m_dir.filePath(QStringLiteral("spool-two")), QStringLiteral("plain"),
                       QString()));
    ScriptedSmtp silent;
    silent.script = {{"greeting", "silent"}};

    TestDatabase db(QStringLiteral("mail_two"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("MailTwo"));
    // The oven's channel "Печь" warns above 30 °C.
    OvenPlant plant;
    QVERIFY2(plant.bench.start(), qPrintable(plant.bench.error()));
    QVERIFY(makeStationDatabase(db, station));
    constexpr int silentInformerId = 806;
    QList<StoredObject> objects = plant.objects();
    objects.append(StoredObject {silentInformerId,
                                 QStringLiteral("MailInformer"),
                                 {{"informer.caption", "Почта без ответа"},
                                  {"mailInformer.address", "127.0.0.1"},
                                  {"mailInformer.port", QString::number(silent.port())},
                                  {"mailInformer.useSsl", "0"},
                                  {"mailInformer.from", "station@example.org"}}});
    for (int id : {807, 808})
        objects.append(StoredObject {
            id,
            QStringLiteral("InformerClient"),
            {{"informerClient.caption", QStringLiteral("Смена %1").arg(id)},
             {"informerClient.contactInfo", QStringLiteral("shift%1@example.org").arg(id)},
             {"informerClient.informerID", QString::number(silentInformerId)},
             {"informerClient.sendDelay", "0"}}});
    QVERIFY2(storeMailChain(db, smtp.port(), QStringLiteral("duty@example.org"),
                            {{"mailInformer.from", "station@example.org"}}, objects),
             qPrintable(db.lastAdminError()));
    for (int id : {807, 808})
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO `%1`.objects_connector(parentID, "
                                             "childID, idx) VALUES(?, ?, 0)")
                                  .arg(db.name()),
                              {groupId, id}),
                 qPrintable(db.lastAdminError()));

    std::unique_ptr<QProcess> run(station.start({}));
    QVERIFY(run->waitForStarted());
    QVERIFY2(waitUntil([&] { return plant.bench.requestTexts().count() > 2; }, 90000),
             run->readAll().right(3000).constData());
    // The start's own notification is on its way to the silent server by now.
    QVERIFY(waitUntil([&] { return !silent.commands.isEmpty(); }, 30000));
    plant.setOverheated(true);
    // The alarm is raised once its rows are in the sent-message log, the silent server's
    // recipients first.
    const auto alarmRows = [&] {
        return db
            .adminQuery(QStringLiteral("SELECT client FROM `%1`.logmessages WHERE message LIKE ?")
                            .arg(db.name()),
                        {QStringLiteral("%Печь%")})
            .size();
    };
    const bool raised = waitUntil([&] { return alarmRows() == 3; }, 90000);
    int found = 0;
    const bool mailed = raised
        && waitUntil([&] { return (found = mailNaming(smtp, QStringLiteral("Печь"))) > 0; }, 10000);
    // The silent server is still waited for: its mails are neither sent nor failed yet.
    const int silentConnections = silent.commands.size();
    QCOMPARE(stopProcess(run.get()), 0);
    QVERIFY2(raised, run->readAll().right(3000).constData());
    QVERIFY(mailed);
    QCOMPARE(smtp.envelope(found).value("rcpt_tos").toArray(), QJsonArray({"duty@example.org"}));
    QCOMPARE(silentConnections, 1);
}

QTEST_GUILESS_MAIN(TestMailWorkstation)
#include "tst_mailworkstation.moc"
