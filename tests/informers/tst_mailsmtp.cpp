/*
 * Drives the shared MailSmtpClient against a real local SMTP server and against a scripted one
 * that can refuse, split, delay or drop its replies, and checks the address, MIME and dot-stuffing
 * helpers on their own. A mail goes out through queue(), whose callback adds the result to
 * outcomes. The tests wait for that list and then compare it with what the server received, the
 * pop-ups and the part of the mail log written since init(). Client, settings and log outlive a
 * single test, so init() resets what it can and cleanup() waits until the client is idle. The
 * scripted tests also queue mails behind the first one, to show what a failure does to the queue.
 */
#include "base/debuglog.h"
#include "base/settingsfile.h"
#include "informers/iinformer.h"
#include "informers/mailsmtpclient.h"
#include "informers/mimemessage.h"
#include "mailtesting.h"
#include "testapplication.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One result as the callback of sendMessage reports it.
struct Outcome
{
    bool delivered;
    QString error;
};

// QString::count also counts overlapping matches. A printed rule one dash longer than the searched
// one would count twice, so the dashes in the tests must match the log's line exactly.
int countOf(const QString &text, const QString &what)
{
    return text.count(what);
}

} // namespace

class TestMailSmtp : public QObject
{
    Q_OBJECT
public:
    static void initMain() { useTestSettingsName(QStringLiteral("tst_mailsmtp")); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void mailReachesLocalServer_data();
    void mailReachesLocalServer();
    void untrustedCertificateFailsTheMail();
    void scriptedDialogue_data();
    void scriptedDialogue();
    void endOfProgramFailsWhatIsNotSent_data();
    void endOfProgramFailsWhatIsNotSent();
    void endWaitsForTheSessionWhileTheProgramQuits_data();
    void endWaitsForTheSessionWhileTheProgramQuits();
    void plainAuthenticationOnlyToLoopbackOrWhenAllowed_data();
    void plainAuthenticationOnlyToLoopbackOrWhenAllowed();
    void mailboxWithControlCharactersIsRefused_data();
    void mailboxWithControlCharactersIsRefused();
    void parseAddressSplitsNameAndAddress_data();
    void parseAddressSplitsNameAndAddress();
    void attachmentTypesByEnding_data();
    void attachmentTypesByEnding();
    void encodedWordsStayWithinLimit();
    void dotStuffingDoublesLeadingPeriods_data();
    void dotStuffingDoublesLeadingPeriods();

private:
    void queue(const MailAccount &account, const QStringList &to, const QString &subject,
               const QString &body, const QStringList &files = {});
    // Reads the whole log, earlier tests included; callers cut off the first logBefore.size()
    // characters to keep their own part.
    QString mailLog() const { return debugLogText(QStringLiteral("mail")); }

    QTemporaryDir tmp;
    QString certDir;
    PopupRecorder popup;
    // Filled in the order the callbacks come. The tests read entry 0 as the mail queued first.
    QList<Outcome> outcomes;
    QString logBefore;
};

void TestMailSmtp::initTestCase()
{
    setDebugLogDbNameOverride(QStringLiteral("tst_mailsmtp"));
    QVERIFY(tmp.isValid());
    certDir = tmp.filePath(QStringLiteral("certs"));
    // Both steps are needed before any TLS test: the certificates are written to the folder first,
    // and the authority read from there is then trusted by this program.
    QVERIFY(makeTestCertificates(certDir));
    QVERIFY(trustTestCa(certDir + QStringLiteral("/ca.pem")));
    setAlarmPopupProvider([this] { return &popup; });
}

void TestMailSmtp::init()
{
    popup.texts.clear();
    outcomes.clear();
    // Five seconds is well below the 30 s the tests wait for an outcome, so an unanswered command
    // normally ends as a reported failure and not as a test that runs out of time. Some tests set
    // their own value, which this replaces for the next one.
    MailSmtpClient::instance()->setReplyTimeout(5000);
    // The test for plain authentication switches this on; left in place, it would change what the
    // later rows and tests see.
    settingsStore()->remove(QStringLiteral("Mail/allowPlainTextAuth"));
    logBefore = mailLog();
}

void TestMailSmtp::cleanup()
{
    // A callback that comes late would add its result to the outcomes of the next test.
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 30000);
}

// Queues one mail and returns without waiting for it. The callback can run before this returns: a
// mail refused for its addresses is already in outcomes then, as
// mailboxWithControlCharactersIsRefused relies on.
void TestMailSmtp::queue(const MailAccount &account, const QStringList &to, const QString &subject,
                         const QString &body, const QStringList &files)
{
    MailSmtpClient::instance()->sendMessage(account, to, subject, body, files,
                                            [this](bool delivered, const QString &error) {
                                                outcomes.append({delivered, error});
                                            });
}

// useSsl means TLS from the first byte. The STARTTLS rows leave it false and still expect an
// encrypted envelope, so there the client has to switch over by itself once the server offers it.
void TestMailSmtp::mailReachesLocalServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("useSsl");
    QTest::addColumn<QString>("user");
    QTest::newRow("implicit TLS with credentials") << "tls" << true << "оператор\tсмены";
    QTest::newRow("STARTTLS with credentials") << "starttls" << false << "station";
    QTest::newRow("STARTTLS without credentials") << "starttls" << false << "";
    QTest::newRow("plain loopback with credentials") << "plain" << false << "station";
    QTest::newRow("plain without credentials") << "plain" << false << "";
}

void TestMailSmtp::mailReachesLocalServer()
{
    QFETCH(QString, mode);
    QFETCH(bool, useSsl);
    QFETCH(QString, user);
    // Letters outside ASCII make the password travel as base64 of its UTF-8 bytes, the second form
    // the log is searched for at the end.
    const QString pass = QStringLiteral("пароль-9");
    LocalSmtpServer server;
    QVERIFY(server.start(tmp.filePath(QStringLiteral("spool-") + mode), mode, certDir, user, pass));

    // These contents would suffer from a careless transfer: bytes above 127, a CR LF pair, long
    // runs, zero bytes and a line with a lone period. The lengths are given because a zero byte or
    // a wrongly counted literal would otherwise cut the data.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\x01');
    const QByteArray jpg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(500, '.');
    const QByteArray xlsx = QByteArray("PK\x03\x04", 4) + QByteArray(100, '\0');
    const QByteArray pdf = "%PDF-1.4\n.\n%%EOF\n";
    const QString dir = tmp.filePath(QStringLiteral("files-") + mode);
    QVERIFY(writeFile(dir + "/Отчёт.PNG", png));
    QVERIFY(writeFile(dir + "/photo.jpg", jpg));
    QVERIFY(writeFile(dir + "/table.xlsx", xlsx));
    QVERIFY(writeFile(dir + "/report_.pdf", pdf));
    // Passed along with the others but expected to be dropped: contentTypeForFile has no type for
    // this ending, so five files go in and four attachments come out.
    QVERIFY(writeFile(dir + "/notes.txt", "left out"));

    MailAccount account;
    // A TLS client compares the name it connects to with the certificate, so the secured modes use
    // the host name. Plain mode has no certificate and can use the number.
    account.address = mode == QLatin1String("plain") ? QStringLiteral("127.0.0.1")
                                                     : QStringLiteral("localhost");
    account.port = server.port();
    account.useSsl = useSsl;
    account.user = user;
    account.pass = user.isEmpty() ? QString() : pass;
    account.from = QStringLiteral("Станция «Север» <station@example.org>");
    // A header value cannot hold a raw line break, so the second line is expected to follow after
    // a space.
    const QString subject = QStringLiteral("Авария. Событие системы Датчик влажности камеры "
                                           "№3 вышел за верхнюю границу\nвторая строка");
    // Holds a line with a lone period, which would end the mail early if sent as it is, and a line
    // end written as LF CR. That pair must count as one break, without an empty line and without a
    // stray CR.
    const QString body = QStringLiteral("2026-12-16 10:00:00\nАвария. Значение 97 %\n.\n"
                                        "Отчеты:\n\r\tстрока после LF CR\n");
    queue(account,
          {QStringLiteral("Иван Петров <ivan@example.org>"), QStringLiteral("duty@example.org")},
          subject, body,
          {dir + "/Отчёт.PNG", dir + "/photo.jpg", dir + "/notes.txt", dir + "/table.xlsx",
           dir + "/report_.pdf"});
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
    QVERIFY2(outcomes.first().delivered, qPrintable(outcomes.first().error));
    // Waits separately, because the server writes its files on its own side and the callback says
    // nothing about when they can be read.
    QTRY_COMPARE_WITH_TIMEOUT(server.mailCount(), 1, 10000);

    const QJsonObject env = server.envelope(1);
    QCOMPARE(env.value("mail_from").toString(), QStringLiteral("station@example.org"));
    // The envelope carries the bare addresses only; the names appear in the headers checked below.
    QCOMPARE(env.value("rcpt_tos").toArray(), QJsonArray({"ivan@example.org", "duty@example.org"}));
    QCOMPARE(env.value("tls").toBool(), mode != QLatin1String("plain"));
    QCOMPARE(env.value("authenticated").toBool(), !user.isEmpty());
    if (!user.isEmpty())
        QCOMPARE(env.value("login").toString(), user); // as stored, tab and all

    const QJsonObject mail = parseMail(server.mailFile(1));
    QVERIFY(!mail.isEmpty());
    QCOMPARE(mail.value("defects").toArray(), QJsonArray());
    QCOMPARE(mail.value("subject").toString(), QString(subject).replace('\n', ' '));
    QCOMPARE(mail.value("from").toArray(),
             QJsonArray({QJsonArray({"Станция «Север»", "station@example.org"})}));
    QCOMPARE(mail.value("to").toArray(),
             QJsonArray({QJsonArray({"Иван Петров", "ivan@example.org"}),
                         QJsonArray({"", "duty@example.org"})}));
    QVERIFY(mail.value("date").toBool());
    QCOMPARE(mail.value("mime_version").toString(), QStringLiteral("1.0"));
    QCOMPARE(mail.value("content_type").toString(), QStringLiteral("multipart/mixed"));
    // The expected text is written with CR LF, as it travels, and then brought to the LF that the
    // parsed text uses. The flags for bare LF and bare CR check the real line ends.
    QCOMPARE(mail.value("text").toString(),
             QStringLiteral("2026-12-16 10:00:00\r\nАвария. Значение 97 %\r\n.\r\nОтчеты:\r\n"
                            "\tстрока после LF CR\r\n")
                 .replace(QLatin1String("\r\n"), QLatin1String("\n")));
    QVERIFY(!mail.value("text_bare_lf").toBool());
    QVERIFY(!mail.value("text_bare_cr").toBool());
    QVERIFY(!mail.value("bare_lf").toBool());
    QVERIFY(!mail.value("bare_cr").toBool());
    // Names, subject and body are Cyrillic, yet everything must travel as 7-bit text, that is,
    // encoded.
    QVERIFY(!mail.value("eight_bit").toBool());
    // 998 characters is the limit for a line of a mail, 75 the limit for one encoded word in a
    // header.
    QVERIFY(mail.value("longest_line").toInt() <= 998);
    QVERIFY(mail.value("longest_word").toInt() <= 75);

    const QJsonArray parts = mail.value("attachments").toArray();
    const QList<QStringList> expected {{"Отчёт.PNG", "image/png"},
                                       {"photo.jpg", "image/jpeg"},
                                       {"table.xlsx",
                                        "application/vnd.openxmlformats-officedocument."
                                        "spreadsheetml.sheet"},
                                       {"report_.pdf", "application/pdf"}};
    // Runs parallel to expected: the order in which the files were passed, without the text file.
    const QList<QByteArray> contents {png, jpg, xlsx, pdf};
    QCOMPARE(parts.size(), expected.size());
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject p = parts.at(i).toObject();
        QCOMPARE(p.value("filename").toString(), expected.at(i).at(0));
        QCOMPARE(p.value("content_type").toString(), expected.at(i).at(1));
        QCOMPARE(QByteArray::fromBase64(p.value("data").toString().toLatin1()), contents.at(i));
    }

    // The delivery can be reported before the session is closed. The log has the server's 221
    // reply to QUIT only once the client is idle.
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 10000);
    const QString log = mailLog().mid(logBefore.size());
    QVERIFY(log.contains(QStringLiteral("End mail session ok221")));
    // Compares two truth values: the masked line must be there with credentials and must be
    // missing without them.
    QVERIFY(log.contains(QStringLiteral("Pass: ***")) == !user.isEmpty());
    QVERIFY(!log.contains(pass));
    // AUTH LOGIN sends the password in base64, so the log may contain neither that form nor the
    // plain one.
    QVERIFY(!log.contains(QString::fromLatin1(pass.toUtf8().toBase64())));
    QVERIFY(popup.texts.isEmpty());
}

void TestMailSmtp::untrustedCertificateFailsTheMail()
{
    LocalSmtpServer server;
    // The last argument makes the server use a certificate that the authority trusted in
    // initTestCase does not vouch for. Everything else is as in a working TLS session, so the
    // handshake is the only thing that can fail.
    QVERIFY(server.start(tmp.filePath(QStringLiteral("spool-rogue")), QStringLiteral("tls"),
                         certDir, QString(), QString(), QStringLiteral("rogue")));
    // The values follow the order of the members of MailAccount: address, port, TLS, user,
    // password, sender. A member added in between would shift them here and in the tests below.
    MailAccount account {
        QStringLiteral("localhost"), server.port(),       true,
        QStringLiteral("u"),         QStringLiteral("p"), QStringLiteral("a@example.org")};
    queue(account, {QStringLiteral("b@example.org")}, QStringLiteral("s"), QStringLiteral("t"));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
    QVERIFY(!outcomes.first().delivered);
    QVERIFY2(outcomes.first().error.contains(QStringLiteral("SslHandshakeFailedError")),
             qPrintable(outcomes.first().error));
    // The line sends the operator to the folder the mail log really lies in.
    QCOMPARE(popup.texts.size(), 1);
    const QString prefix = QStringLiteral("Ошибка отправки письма. Проверьте папку ");
    QVERIFY2(popup.texts.first().startsWith(prefix), qPrintable(popup.texts.first()));
    // Takes all that follows the prefix as the path, so a word or a period after it would make the
    // directory check fail.
    const QString named = popup.texts.first().mid(prefix.size());
    QVERIFY2(named.endsWith(QStringLiteral("/Logs_tst_mailsmtp/mail")), qPrintable(named));
    QVERIFY2(QFileInfo(named).isDir(), qPrintable(named));
    QVERIFY(QFileInfo(named).isAbsolute());
    QCOMPARE(server.mailCount(), 0);
}

// A script pairs a step with the reply for it, and steps not named get the normal answer. Two
// replies are special: "silent" sends nothing and "close" drops the line. A "|" inside a reply
// marks where it is split into packets. The commands column is what the first connection must have
// sent.
void TestMailSmtp::scriptedDialogue_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QStringList>("commands");

    const QString user64 = QString::fromLatin1(QByteArray("us\ter").toBase64());
    const QString pass64 = QString::fromLatin1(QByteArray("p@ss").toBase64());
    // The rows cut this list by position: 0 is EHLO, 1 to 3 the login, 4 the sender, 5 to 7 the
    // recipients, 8 DATA. So mid(0, 4) ends with the password and mid(0, 6) with the first
    // recipient. User and password are recorded as they travel, in base64.
    const QStringList upToData {"EHLO localhost",
                                "AUTH LOGIN",
                                user64,
                                pass64,
                                "MAIL FROM:<station@example.org>",
                                "RCPT TO:<ivan@example.org>",
                                "RCPT TO:<b@example.org>",
                                "RCPT TO:<c@example.org>",
                                "DATA"};
    const QStringList full = upToData + QStringList {"QUIT"};

    QTest::newRow("normal") << Script() << true << full;
    QTest::newRow("greeting refused")
        << Script {{"greeting", "554 go away\r\n"}} << false << QStringList();
    QTest::newRow("EHLO refused") << Script {{"EHLO", "500 what\r\n"}} << false
                                  << QStringList {"EHLO localhost"};
    QTest::newRow("password refused")
        << Script {{"PASS", "535 bad credentials\r\n"}} << false << QStringList(upToData.mid(0, 4));
    QTest::newRow("sender refused")
        << Script {{"MAIL", "550 not you\r\n"}} << false << QStringList(upToData.mid(0, 5));
    // One refused recipient fails the whole mail: the second and third are not tried, and no QUIT
    // follows.
    QTest::newRow("recipient refused")
        << Script {{"RCPT", "550 no such user\r\n"}} << false << QStringList(upToData.mid(0, 6));
    QTest::newRow("DATA refused") << Script {{"DATA", "554 no\r\n"}} << false << upToData;
    // The body is not recorded as a command, so the list is the same as for a refused DATA.
    QTest::newRow("body refused") << Script {{"BODY", "552 too big\r\n"}} << false << upToData;
    // The test recognises rows that run into the time-out by this first word of their name, so a
    // new row of that sort has to begin with "silent" too.
    QTest::newRow("silent after connecting")
        << Script {{"greeting", "silent"}} << false << QStringList();
    QTest::newRow("silent after the body") << Script {{"BODY", "silent"}} << false << upToData;
    QTest::newRow("drop after DATA") << Script {{"DATA", "close"}} << false << upToData;
    QTest::newRow("drop after the body") << Script {{"BODY", "close"}} << false << upToData;
    // The server has accepted the body by then, so the mail counts as delivered whatever becomes
    // of QUIT. Treating it as failed would report a loss of a mail that arrived.
    QTest::newRow("QUIT answered 500") << Script {{"QUIT", "500 eh\r\n"}} << true << full;
    QTest::newRow("QUIT unanswered, line dropped") << Script {{"QUIT", "close"}} << true << full;
    // The first packet already offers AUTH, but the reply ends only with the line "250 SIZE",
    // where a space follows the code. A client that acted on the first packet would send AUTH too
    // early.
    QTest::newRow("EHLO split, AUTH in the first packet")
        << Script {{"EHLO", "250-scripted\r\n250-AUTH LOGIN\r\n|250 SIZE 100\r\n"}} << true << full;
    // The cut goes through the code itself, "22" and then "0 ready", so incomplete lines have to
    // be kept until the rest arrives.
    QTest::newRow("greeting in two packets")
        << Script {{"greeting", "220-scripted\r\n22|0 ready\r\n"}} << true << full;
    // Four replies arrive at once after MAIL: one for it and one for each of the three recipients,
    // whose own step then stays silent. The client must use up one reply per command and keep the
    // others.
    QTest::newRow("replies sent together")
        << Script {{"MAIL", "250 sender ok\r\n250 first ok\r\n250 second ok\r\n250 third ok\r\n"},
                   {"RCPT", "silent"}}
        << true << full;
    // The account has credentials, but the server offers no login. The client goes on without one:
    // mid(4) drops EHLO and the three login lines, and EHLO is put back in front.
    QTest::newRow("no AUTH offered")
        << Script {{"EHLO", "250-scripted\r\n250 8BITMIME\r\n"}} << true
        << (QStringList {"EHLO localhost"} + QStringList(full.mid(4)));
    // The word AUTH counts only in the reply to EHLO; a greeting that happens to contain it must
    // not start a login.
    QTest::newRow("AUTH in the greeting only")
        << Script {{"greeting", "220 scripted AUTH ready\r\n"}, {"EHLO", "250 scripted\r\n"}}
        << true << (QStringList {"EHLO localhost"} + QStringList(full.mid(4)));
    // The script names no reply for STARTTLS, so the server refuses it. The mail fails there and
    // is not continued without encryption, even though the account did not ask for TLS.
    QTest::newRow("STARTTLS offered and refused")
        << Script {{"EHLO", "250-scripted\r\n250-AUTH LOGIN\r\n250 STARTTLS\r\n"}} << false
        << QStringList {"EHLO localhost", "STARTTLS"};
}

// One scripted mail and a second one queued behind it: a failure is written once, shown once
// and reported once, a delivered mail never counts as failed, and the second mail is started
// exactly once and delivered. A server that stays silent is not tried again for the mail
// queued behind: it fails at once with the same reason.
void TestMailSmtp::scriptedDialogue()
{
    QFETCH(Script, script);
    QFETCH(bool, delivered);
    QFETCH(QStringList, commands);
    const bool silent = QByteArray(QTest::currentDataTag()).startsWith("silent");
    // Longer waits would only slow the rows down. The reason checked below contains this number.
    if (silent)
        MailSmtpClient::instance()->setReplyTimeout(700);
    ScriptedSmtp smtp;
    smtp.script = script;
    MailAccount account {QStringLiteral("127.0.0.1"),
                         smtp.port(),
                         false,
                         QStringLiteral("us\ter"),
                         QStringLiteral("p@ss"),
                         QStringLiteral("Станция <station@example.org>")};
    const QStringList to {QStringLiteral("Иван Петров <ivan@example.org>"),
                          QStringLiteral("b@example.org"), QStringLiteral("<c@example.org>")};
    // Both mails are queued before the first dialogue has run. The script applies to the first
    // connection only, so the second mail meets a server that answers normally.
    queue(account, to, QStringLiteral("Проверка"), QStringLiteral("первое"));
    queue(account, {QStringLiteral("d@example.org")}, QStringLiteral("Второе"),
          QStringLiteral("второе"));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(MailSmtpClient::instance()->isIdle(), 10000);

    QCOMPARE(outcomes.at(0).delivered, delivered);
    if (silent) {
        QVERIFY(!outcomes.at(1).delivered);
        QCOMPARE(outcomes.at(1).error, outcomes.at(0).error);
        QCOMPARE(outcomes.at(0).error, QStringLiteral("No reply within 700 ms"));
        QCOMPARE(smtp.commands.size(), 1);
    } else {
        QVERIFY2(outcomes.at(1).delivered, qPrintable(outcomes.at(1).error));
        QCOMPARE(smtp.commands.size(), 2);
        QCOMPARE(smtp.commands.at(1).last(), QStringLiteral("QUIT"));
    }
    QCOMPARE(smtp.commands.at(0), commands);
    QCOMPARE(popup.texts.size(), delivered ? 0 : 1);
    const QString log = mailLog().mid(logBefore.size());
    // A failure block has a rule above and below, so one failed mail gives 2. In the silent rows
    // both mails fail, which gives 4.
    QCOMPARE(countOf(log, QStringLiteral("----------------------------------")),
             delivered ? 0 : (silent ? 4 : 2));
    // Two delivered mails close two sessions. After a failure only the second mail gets that far,
    // and with a silent server neither does.
    QCOMPARE(countOf(log, QStringLiteral("End mail session ok")), delivered ? 2 : (silent ? 0 : 1));
    QVERIFY(!log.contains(QStringLiteral("p@ss")));
    QVERIFY(!log.contains(QString::fromLatin1(QByteArray("p@ss").toBase64())));
    // The code of the reply to QUIT is appended to the line, so a 500 is visible in the log
    // although the mail counts as delivered.
    if (QByteArray(QTest::currentDataTag()).startsWith("QUIT answered"))
        QVERIFY(log.contains(QStringLiteral("End mail session ok500")));
}

void TestMailSmtp::endOfProgramFailsWhatIsNotSent_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<int>("connections");
    // The reason of the mail in flight; those queued behind it were never sent.
    QTest::addColumn<QString>("firstReason");

    const QString notSent = QStringLiteral("программа завершена");
    // The 20 s are an upper limit, enough for all three mails, each on its own connection.
    QTest::newRow("server answers: the queue is sent within the wait")
        << Script() << 20000 << 3 << 3 << notSent;
    QTest::newRow("silent at the greeting")
        << Script {{"greeting", "silent"}} << 500 << 0 << 1 << notSent;
    // The body had gone out without an answer, so the server may or may not have the mail. That is
    // a different reason from a mail that was certainly not sent.
    QTest::newRow("silent after the body: not confirmed")
        << Script {{"BODY", "silent"}} << 500 << 0 << 1 << IInformer::programEndUnconfirmedReason();
}

// Three mails queued when the program ends: the end waits a bounded time for the dialogue
// (and the queue behind it); whatever is not delivered then is reported failed with the
// reason, with the failure block in the log "mail", and never sent later.
void TestMailSmtp::endOfProgramFailsWhatIsNotSent()
{
    QFETCH(Script, script);
    QFETCH(int, waitMs);
    QFETCH(int, delivered);
    QFETCH(int, connections);
    QFETCH(QString, firstReason);
    ScriptedSmtp smtp;
    smtp.script = script;
    const MailAccount account {
        QStringLiteral("127.0.0.1"),          smtp.port(), false, QString(), QString(),
        QStringLiteral("station@example.org")};
    for (const char *to : {"a@example.org", "b@example.org", "c@example.org"})
        queue(account, {QString::fromLatin1(to)}, QStringLiteral("s"), QStringLiteral("t"));
    // Makes sure the first mail is in its dialogue when the end begins, while the other two are
    // still waiting.
    QTRY_COMPARE(smtp.commands.size(), 1);
    // Returns only when each mail has its result, so the checks below need no further wait.
    MailSmtpClient::instance()->finishAtExit(waitMs);
    QCOMPARE(outcomes.size(), 3);
    QVERIFY(MailSmtpClient::instance()->isIdle());
    int sent = 0;
    for (int i = 0; i < outcomes.size(); ++i) {
        if (outcomes.at(i).delivered) {
            ++sent;
            continue;
        }
        QCOMPARE(outcomes.at(i).error,
                 i == 0 ? firstReason : QStringLiteral("программа завершена"));
    }
    QCOMPARE(sent, delivered);
    const QString log = mailLog().mid(logBefore.size());
    // In the unconfirmed row the number is 3 as well, so the reason of the first mail has to
    // contain these words too.
    QCOMPARE(countOf(log, QStringLiteral("программа завершена")), 3 - delivered);
    QCOMPARE(countOf(log, QStringLiteral("----------------------------------")),
             2 * (3 - delivered));
    // No pop-up at the end: there is no one left to read it.
    QVERIFY(popup.texts.isEmpty());
    // Gives a mail that was wrongly kept in the queue the time to open a connection.
    QTest::qWait(300);
    QCOMPARE(smtp.commands.size(), connections);
}

void TestMailSmtp::endWaitsForTheSessionWhileTheProgramQuits_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("delivered");

    // The greeting after 3 s lies within the 5 s the end waits, so this mail must still go out.
    QTest::newRow("greets after 3 s: sent") << Script {{"greeting", "late"}} << true;
    QTest::newRow("never answers: failed") << Script {{"greeting", "silent"}} << false;
}

// The end runs as the program runs it: inside the application's event loop, with a quit
// already queued (the accepted close of the main window), which comes in during the wait and
// ends every event loop there is. The wait goes on all the same, up to its 5 s.
void TestMailSmtp::endWaitsForTheSessionWhileTheProgramQuits()
{
    QFETCH(Script, script);
    QFETCH(bool, delivered);
    ScriptedSmtp smtp;
    smtp.script = script;
    // The program's own time-out for a reply is far longer than the wait of the end.
    MailSmtpClient::instance()->setReplyTimeout(120000);
    const MailAccount account {
        QStringLiteral("127.0.0.1"),          smtp.port(), false, QString(), QString(),
        QStringLiteral("station@example.org")};
    queue(account, {QStringLiteral("a@example.org")}, QStringLiteral("s"), QStringLiteral("t"));
    QTRY_COMPARE(smtp.commands.size(), 1);
    // The outer timer makes the end run inside exec(). The quit is queued before finishAtExit() is
    // called and therefore arrives during its wait; in the reverse order it would come only after
    // the wait was over and would test nothing.
    QTimer::singleShot(0, qApp, [] {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        MailSmtpClient::instance()->finishAtExit();
    });
    qApp->exec();
    // Checked without waiting: when exec() has returned, the mail must already have its result.
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(MailSmtpClient::instance()->isIdle());
    QCOMPARE(outcomes.first().delivered, delivered);
    if (delivered) {
        QCOMPARE(smtp.commands.first().last(), QStringLiteral("QUIT"));
        QVERIFY(smtp.bodies.first().contains("t"));
    } else {
        QCOMPARE(outcomes.first().error, QStringLiteral("программа завершена"));
    }
}

void TestMailSmtp::plainAuthenticationOnlyToLoopbackOrWhenAllowed_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("not allowed") << false;
    QTest::newRow("allowed by the settings") << true;
}

void TestMailSmtp::plainAuthenticationOnlyToLoopbackOrWhenAllowed()
{
    QFETCH(bool, allowed);
    // Looks for an IPv4 address of this machine other than loopback; with several, the last one
    // found is used. Traffic to it stays on the machine, yet the client has to treat it as a
    // foreign server.
    QHostAddress outside;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            outside = a;
    }
    if (outside.isNull())
        QSKIP("This machine has no address but loopback");
    if (allowed)
        settingsStore()->setValue(QStringLiteral("Mail/allowPlainTextAuth"), true);
    ScriptedSmtp smtp(outside);
    MailAccount account {outside.toString(),
                         smtp.port(),
                         false,
                         QStringLiteral("user"),
                         QStringLiteral("secret"),
                         QStringLiteral("a@example.org")};
    queue(account, {QStringLiteral("b@example.org")}, QStringLiteral("s"), QStringLiteral("t"));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
    QCOMPARE(outcomes.first().delivered, allowed);
    // The connection and EHLO happen in both rows, since the client learns only from the reply
    // that the server wants a login without TLS. What differs is whether the login is then sent.
    QCOMPARE(smtp.commands.first().contains(QStringLiteral("AUTH LOGIN")), allowed);
    if (!allowed)
        QVERIFY(outcomes.first().error.contains(QStringLiteral("Mail/allowPlainTextAuth")));
}

// A line break inside an address would end the SMTP command and make the rest a command of its
// own, and inside a name it would start a new header. The last row has no control character: the
// brackets are empty, so no address is left.
void TestMailSmtp::mailboxWithControlCharactersIsRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("CR LF in a recipient address") << "a@example.org"
                                                  << "b@example.org>\r\nRCPT TO:<evil@example.org";
    QTest::newRow("LF in a recipient name") << "a@example.org"
                                            << "Bcc: x\n <b@example.org>";
    QTest::newRow("CR in the sender") << "a@example.org\rDATA"
                                      << "b@example.org";
    QTest::newRow("empty recipient") << "a@example.org"
                                     << "Name <>";
}

void TestMailSmtp::mailboxWithControlCharactersIsRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    ScriptedSmtp smtp;
    MailAccount account {
        QStringLiteral("127.0.0.1"), smtp.port(), false, QString(), QString(), from};
    queue(account, {to}, QStringLiteral("s"), QStringLiteral("t"));
    // No wait here: the refusal is reported from within the call that queues the mail.
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!outcomes.first().delivered);
    QCOMPARE(popup.texts.size(), 1);
    QVERIFY(MailSmtpClient::instance()->isIdle());
    // With nothing recorded yet, only a pause can show that no connection is opened afterwards.
    QTest::qWait(300);
    QCOMPARE(smtp.commands.size(), 0);
    QVERIFY(mailLog().mid(logBefore.size()).contains(QStringLiteral("Mail refused: ")));
}

void TestMailSmtp::parseAddressSplitsNameAndAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::newRow("bare") << "a@example.org"
                          << ""
                          << "a@example.org";
    // The name is everything before the bracket, with the space left on; parseAddress does not
    // trim it.
    QTest::newRow("name and address") << "Иван <a@example.org>"
                                      << "Иван "
                                      << "a@example.org";
    QTest::newRow("no closing bracket") << "Иван <a@example.org"
                                        << "Иван "
                                        << "a@example.org";
    // The closing bracket must be looked for after the opening one. Here the first ">" is at
    // position 1 and "<" at 8, so a length taken between them would be negative.
    QTest::newRow("closing before opening") << "x> Иван <a@b"
                                            << "x> Иван "
                                            << "a@b";
}

void TestMailSmtp::parseAddressSplitsNameAndAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, address);
    const MailAddress parsed = MailSmtpClient::parseAddress(text);
    QCOMPARE(parsed.name, name);
    QCOMPARE(parsed.address, address);
}

void TestMailSmtp::attachmentTypesByEnding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    QTest::newRow("png") << "/r/a.png"
                         << "image/png";
    // The ending is compared without regard to case, as some programs write it in capitals.
    QTest::newRow("PNG") << "/r/E.PNG"
                         << "image/png";
    QTest::newRow("jpg") << "/r/a.jpg"
                         << "image/jpeg";
    QTest::newRow("jpeg") << "/r/a.JPEG"
                          << "image/jpeg";
    QTest::newRow("pdf") << "/r/c_.pdf"
                         << "application/pdf";
    QTest::newRow("xlsx") << "/r/b.xlsx"
                          << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    // An empty type marks a file that is not attached; mailReachesLocalServer shows the effect.
    QTest::newRow("txt") << "/r/d.txt"
                         << "";
    // The name ends in the letters png but has no dot before them, so comparing the last letters
    // alone would be wrong.
    QTest::newRow("ending without dot") << "/r/apng"
                                        << "";
}

void TestMailSmtp::attachmentTypesByEnding()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    QCOMPARE(MimeMessage::contentTypeForFile(path), type);
}

void TestMailSmtp::encodedWordsStayWithinLimit()
{
    // The smiley takes 4 bytes in UTF-8 and each of the 200 letters takes 2, so the text needs
    // many words and a cut at a fixed number of bytes could fall inside a character.
    const QString text = QStringLiteral("Авария 😀 ") + QString(200, QChar(0x0416));
    const QByteArray words = MimeMessage::encodedWords(text);
    QString decoded;
    for (const QByteArray &w : words.split(' ')) {
        const QByteArray word = w.trimmed();
        // The frame takes 12 of the 75 characters. That leaves 63, of which base64 can use 60 in
        // whole groups of four, or 45 bytes: at most 22 of the two-byte letters.
        QVERIFY(word.size() <= 75);
        QVERIFY(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        // Half a character would be decoded to a replacement character, and converting that back
        // would give other bytes.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes); // no character split
        decoded += QString::fromUtf8(bytes);
    }
    // The words are joined without the space between them, since a reader drops the space between
    // two encoded words. The spaces of the text itself must therefore be inside the words.
    QCOMPARE(decoded, text);
    QVERIFY(MimeMessage::encodedWords(QString()).isEmpty());
}

// In SMTP a line with nothing but a period ends the mail. The sender therefore doubles a period at
// the start of a line, and the receiver takes one off again.
void TestMailSmtp::dotStuffingDoublesLeadingPeriods_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("a lone period")
        << QByteArray("a\r\n.\r\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n");
    // No line break comes before this period, so replacing only periods that follow CR LF would
    // miss it.
    QTest::newRow("first line") << QByteArray(".x\r\n") << QByteArray("..x\r\n");
    // One period is added per line, not one for each that is there: two become three.
    QTest::newRow("two periods") << QByteArray("a\r\n..\r\n") << QByteArray("a\r\n...\r\n");
    QTest::newRow("period inside a line") << QByteArray("a.b\r\n") << QByteArray("a.b\r\n");
}

void TestMailSmtp::dotStuffingDoublesLeadingPeriods()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, sent);
    QCOMPARE(MailSmtpClient::dotStuffed(message), sent);
}

VELTONIMAR_TEST_MAIN(TestMailSmtp)
#include "tst_mailsmtp.moc"
