// The journal exports as other programs read them: about sixty rows of events_log and
// logmessages in the test database, with texts that break naive files (separators, quotes,
// tags, line breaks, formula signs, long texts), written as CSV (Python's csv), HTML (xmllint
// and lxml's XPath) and PDF (pdfinfo, pdftotext), with their file names and folders.

#include "base/csvfield.h"
#include "base/reportwriterpool.h"
#include "base/settingsfile.h"
#include "channels/cacheprocessor.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "journalspy.h"
#include "model/gappsettings.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/journalreporttexts.h"
#include "reports/reportlogcsv.h"
#include "reports/reportloghtml.h"
#include "reports/reportlogpdf.h"
#include "reports/reportmessagelogevent.h"
#include "testapplication.h"
#include "users/session.h"
#include "users/user.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace {

// The event rows refer to this message id, and initTestCase registers its template under it.
const int catalogueId = 9001;
// The two object ids for which the name source set in initTestCase has a name; for other ids it
// gives an empty one.
const int objectId = 7;
const int deletedObjectId = 8;
// A session that is never created. Events acknowledged under it must show the system with this
// number in place of a user.
const int unknownSession = 4242;

// Texts that a plain writer would break.
const QStringList awkward {QStringLiteral("часть; вторая"),
                           QStringLiteral("в \"кавычках\""),
                           QStringLiteral("<b>жирно</b> & ещё"),
                           QStringLiteral("строка\nвторая"),
                           QStringLiteral("=СУММ(A1:A2)"),
                           QStringLiteral("-5"),
                           QStringLiteral("@x"),
                           QString(200, QChar(0x0416)),
                           QStringLiteral("обычный текст")};

// Runs the Python reader on one exported file and takes its output as JSON. A failed run gives an
// empty object, so the checks that follow fail on their comparisons.
QJsonObject runReader(const QString &kind, const QString &path)
{
    QByteArray out;
    if (!runTool(
            systemPython(),
            {QStringLiteral(VELTONIMAR_SOURCE_DIR "/tests/reports/readjournal.py"), kind, path},
            QFileInfo(path).absolutePath(), &out))
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}

// A row without fields stays an empty list, which is not the same as a list of one empty text. The
// CSV test depends on that difference for its blank lines.
QList<QStringList> rowsOf(const QJsonObject &read)
{
    QList<QStringList> rows;
    for (const QJsonValue &row : read.value(QLatin1String("rows")).toArray()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

// A field as a spreadsheet shows it: a leading formula sign behind an apostrophe.
QString shown(const QString &text)
{
    // "-5" becomes "'-5" and "=СУММ(A1:A2)" becomes "'=СУММ(A1:A2)". The placeholder "- " is left
    // alone although it starts with a minus.
    static const QRegularExpression formula(QStringLiteral("^[=+\\-@\\t\\r]"));
    return text != QLatin1String("- ") && formula.match(text).hasMatch() ? "'" + text : text;
}

// Drops whitespace altogether, because wrapped lines in a PDF can break a text at any place. Both
// sides of a comparison have to go through it.
QString squeezed(const QString &text)
{
    QString out = text;
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

// One journal export as the program makes it (read on the cache thread, texts in slices,
// files on a report worker), waited for; whether every file was written whole.
bool exportJournal(bool events, uint from, uint to)
{
    bool answered = false;
    bool whole = false;
    // Called later, while events are processed, so it can only note the outcome for the loop
    // below.
    const auto done = [&](bool written) {
        answered = true;
        whole = written;
    };
    if (events)
        ReportMessageLogEvent::instance()->exportEvents(from, to, done);
    else
        ReportMessageLogEvent::instance()->exportMessages(from, to, done);
    QElapsedTimer waited;
    waited.start();
    // The loop has to keep processing events, since the export makes its texts in the event loop;
    // a plain sleep would hold it up. Running out of the 60 seconds counts as a failed export.
    while (!answered && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answered && whole;
}

// One tick of the main window's timer, with the export it starts waited for.
void autoExportTick()
{
    ReportMessageLogEvent::instance()->checkAutoExport();
    QElapsedTimer waited;
    waited.start();
    // Returns at once when the tick had nothing to export.
    while (ReportMessageLogEvent::instance()->isAutoExportRunning() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QByteArray fileBytes(const QString &name)
{
    QFile file(name);
    // Two files that cannot be opened would compare as equal, so a caller must also check the size
    // or that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// The rows of a period as the exporter reads them.
class ReportMessageLogEventTesting
{
public:
    // Reads straight away in the calling thread, where an export would read on the cache thread.
    // The rows can then be given to a writer directly.
    static QVector<ReportMessageLogEvent::EventLogRow> events(uint from, uint to)
    {
        QVector<ReportMessageLogEvent::EventLogRow> rows;
        ReportMessageLogEvent::readEvents(from, to, rows);
        return rows;
    }
    static QVector<ReportMessageLogEvent::MessageLogRow> messages(uint from, uint to)
    {
        QVector<ReportMessageLogEvent::MessageLogRow> rows;
        ReportMessageLogEvent::readMessages(from, to, rows);
        return rows;
    }
};

// initTestCase fills the two journal tables once, on days far enough apart that the period of one
// test does not touch the rows of another. Each exporting test first sets its folder and formats
// in the shared settings, runs the export and reads the files back with outside tools. Settings,
// clock and database are common to the tests, so a test that moves the clock sets it back to the
// fixture's start, which the expected creation time relies on.
class TestJournalReports : public QObject
{
    Q_OBJECT
public:
    static void initMain()
    {
        // The expected texts are local times, so the zone has to be fixed before a moment is
        // turned into text.
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_journalreports"));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void csvAsPythonReadsIt_data();
    void csvAsPythonReadsIt();
    void htmlAsXmllintAndXpathReadIt_data();
    void htmlAsXmllintAndXpathReadIt();
    void pdfPagesCarryHeaderFooterAndEveryRow_data();
    void pdfPagesCarryHeaderFooterAndEveryRow();
    void emptyJournalGivesWholeFiles();
    void exportNamesFilesByPeriodIntoTheFolder();
    void fileThatCannotBeWrittenIsReported();
    void informerLetters_data();
    void informerLetters();
    void autoExportFollowsTheClock_data();
    void autoExportFollowsTheClock();
    void failedAutoExportKeepsTheScheduleAndRetriesAMinuteLater();
    void exportReturnsBeforeItsFilesAreWritten();
    void reportWrittenOnAWorkerEqualsOneWrittenInOnePiece_data();
    void reportWrittenOnAWorkerEqualsOneWrittenInOnePiece();
    void reportNotWrittenAtTheEndIsNamed();

private:
    QString path(const QString &name) const { return fixture.model.dir.filePath(name); }
    // The texts each row must show, in the order of the rows.
    QList<QStringList> expectedEvents(const QString &placeholder) const;
    // Both lists of expected rows are worked out anew from the row number by the rules
    // initTestCase fills the tables with. Change the two places together.
    QList<QStringList> expectedMessages() const;
    QStringList headerLines(JournalKind kind) const;

    ReportFixture fixture;
    // Caption and id of the administrator, as an event acknowledged in the real session must show
    // them.
    QString userText;
    // Bounds of the main period in seconds since the epoch. Both belong to the period: a row lying
    // exactly on either one must be exported.
    uint from = 0;
    uint to = 0;
};

void TestJournalReports::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("journalreports"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Quotes, a semicolon, tags and a leading equals sign go into the header lines as well, so
    // that they need the same escaping as the rows.
    settingsStore()->setValue(QStringLiteral("Information/EnterpriseName"),
                              QStringLiteral("Завод \"Север\"; <цех> & склад"));
    settingsStore()->setValue(QStringLiteral("Information/FacilityLocation"),
                              QStringLiteral("=Склад 2"));
    // The part between %{ and }% is filled from the field of that name in the event's args.
    Messages::addMessageToCache(catalogueId, QStringLiteral("Сработка %{text}%"));
    // The id-to-name lookup is replaced by fixed names, so the object ids in the rows need no real
    // channels behind them.
    setJournalObjectNameSource([](int id) {
        return id == objectId       ? QStringLiteral("Камера 1")
            : id == deletedObjectId ? QStringLiteral("Удалённый канал")
                                    : QString();
    });
    QVERIFY(fixture.begin());
    // The rows of an export are read on the cache thread, as in the program.
    CacheProcessor::start();
    // A real session, so that its id leads back to the administrator. Events acknowledged under
    // unknownSession are the counterpart.
    Session *session = Session::create(AdminUser::instance(), QStringLiteral("127.0.0.1"),
                                       ReportFixture::start(), QDateTime(), -1);
    QVERIFY(session && session->getId() > 0);
    userText = QStringLiteral("%1 (%2)")
                   .arg(AdminUser::instance()->getCaption())
                   .arg(AdminUser::instance()->getId());

    TestDatabase &db = *fixture.model.db;
    // The rows below refer to a session that does not exist and to invented object ids, which
    // foreign keys could refuse.
    QVERIFY(db.adminExec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0")));
    const QDateTime base = ReportFixture::at(2024, 1, 1, 8, 0);
    from = uint(base.toSecsSinceEpoch());
    to = uint(base.addDays(1).toSecsSinceEpoch());
    for (int i = 0; i < 60; ++i) {
        // The nine awkward texts are used in turn. The comment is taken four places further on, so
        // text and comment of a row differ: row i = 1 has the quoted text and the comment "-5".
        // Each third row has no comment at all.
        const QString text = awkward.at(i % awkward.size());
        QJsonObject args {{"text", text}};
        if (i % 3 != 0)
            args.insert(QStringLiteral("comment"), awkward.at((i + 4) % awkward.size()));
        // Even rows are closed and every fourth is acknowledged. Of those, i = 0, 8, 16 and so on
        // use the real session and i = 4, 12, 20 the unknown one.
        const bool closed = i % 2 == 0;
        const bool acked = i % 4 == 0;
        const int ackSession = !acked ? 0 : i % 8 == 0 ? session->getId() : unknownSession;
        // The first and the last rows lie on the period's bounds.
        const QDateTime open = i == 59 ? base.addDays(1) : base.addSecs(i * 60);
        // Times and sessions that do not apply are written as NULL through typed null variants.
        // Row i = 7 has args that are not JSON, so its export must show an empty text and the
        // placeholder for its comment.
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO events_log(id, objectID, openDT, "
                                             "closeDT, ackDT, messageID, mesType, args, "
                                             "ackSession) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                              {i + 1, i % 5 == 0 ? deletedObjectId : objectId, open,
                               closed ? QVariant(open.addSecs(30)) : QVariant(QVariant::DateTime),
                               acked ? QVariant(open.addSecs(40)) : QVariant(QVariant::DateTime),
                               catalogueId,
                               QStringList({"error", "warning", "info", "user_log"}).at(i % 4),
                               i == 7 ? QStringLiteral("не JSON")
                                      : QString::fromUtf8(QJsonDocument(args).toJson()),
                               ackSession ? QVariant(ackSession) : QVariant(QVariant::Int)}),
                 qPrintable(db.lastAdminError()));
        // The same texts fill the sent messages, with the client taken two places further on. The
        // letter U stands for no known informer.
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO logmessages(id, informer, mestype, "
                                             "client, message, dtMessage, validate, errMess) "
                                             "VALUES(?, ?, ?, ?, ?, ?, ?, ?)"),
                              {i + 1, QStringList({"T", "M", "S", "U"}).at(i % 4),
                               QStringLiteral("alarm"), awkward.at((i + 2) % awkward.size()), text,
                               open, 1, QString()}),
                 qPrintable(db.lastAdminError()));
    }
    // Outside the period: in no file.
    QVERIFY(db.adminExec(QStringLiteral("INSERT INTO events_log(id, objectID, openDT, messageID, "
                                        "mesType, args) VALUES(100, ?, ?, ?, 'info', '{}')"),
                         {objectId, base.addSecs(-1), catalogueId}));
    // The event lies one second before the period and the message one second after it, so each
    // journal tests one of the bounds from outside.
    QVERIFY(db.adminExec(QStringLiteral("INSERT INTO logmessages(id, informer, mestype, client, "
                                        "message, dtMessage) VALUES(100, 'T', 'a', 'b', 'c', ?)"),
                         {base.addDays(1).addSecs(1)}));

    // A day of long texts: lines that wrap over several PDF lines, cells of many kilobytes.
    const QDateTime longDay = ReportFixture::at(2024, 2, 1, 8, 0);
    // The texts grow from 300 to 750 words over the four rows. The event comment is cut to 2000
    // characters, and the message row gets shortened client and message texts.
    for (int i = 0; i < 4; ++i) {
        QString text;
        for (int word = 0; word < 300 + i * 150; ++word)
            text += awkward.at((word + i) % awkward.size()) + QLatin1Char(' ');
        const QJsonObject args {{"text", text}, {"comment", text.left(2000)}};
        const QDateTime open = longDay.addSecs(i * 600);
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO events_log(id, objectID, openDT, "
                                             "closeDT, ackDT, messageID, mesType, args, "
                                             "ackSession) VALUES(?, ?, ?, ?, NULL, ?, 'error', ?, "
                                             "NULL)"),
                              {1000 + i, objectId, open, open.addSecs(5), catalogueId,
                               QString::fromUtf8(QJsonDocument(args).toJson())}),
                 qPrintable(db.lastAdminError()));
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO logmessages(id, informer, mestype, "
                                             "client, message, dtMessage, validate, errMess) "
                                             "VALUES(?, 'M', 'alarm', ?, ?, ?, 1, '')"),
                              {1000 + i, text.left(240 + i), text.left(250), open}),
                 qPrintable(db.lastAdminError()));
    }
    // A day of many rows: the texts are made over several turns of the event loop.
    const QDateTime busyDay = ReportFixture::at(2024, 4, 1, 8, 0);
    // 3000 rows in six statements of 500, which takes far fewer round trips than single inserts.
    for (int batch = 0; batch < 6; ++batch) {
        QStringList events;
        QStringList messages;
        QVariantList eventValues;
        QVariantList messageValues;
        for (int i = batch * 500; i < (batch + 1) * 500; ++i) {
            // 20 seconds apart, 3000 rows take 60000 seconds, or 16 hours 40 minutes, and so stay
            // within the one day the tests export.
            const QDateTime open = busyDay.addSecs(i * 20);
            events << QStringLiteral("(?, ?, ?, ?, NULL, ?, ?, ?, ?)");
            // The values must follow the question marks one for one, eight per event. Every third
            // event stays open, and every fifth names the unknown session though it has no time of
            // acknowledgement.
            eventValues << 10000 + i << (i % 2 ? objectId : deletedObjectId) << open
                        << (i % 3 ? QVariant(open.addSecs(7)) : QVariant(QVariant::DateTime))
                        << catalogueId
                        << QStringList({"error", "warning", "info", "user_log"}).at(i % 4)
                        << QStringLiteral("{\"text\": \"строка %1\"}").arg(i)
                        << (i % 5 ? QVariant(QVariant::Int) : QVariant(unknownSession));
            // Four values per message here; the other fields are written into the statement
            // itself.
            messages << QStringLiteral("(?, 'S', 'alarm', ?, ?, ?, 1, '')");
            messageValues << 10000 + i << QStringLiteral("+7900%1").arg(i)
                          << QStringLiteral("сообщение %1; <b>%1</b>").arg(i) << open;
        }
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO events_log(id, objectID, openDT, "
                                             "closeDT, ackDT, messageID, mesType, args, "
                                             "ackSession) VALUES ")
                                  + events.join(QLatin1Char(',')),
                              eventValues),
                 qPrintable(db.lastAdminError()));
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO logmessages(id, informer, mestype, "
                                             "client, message, dtMessage, validate, errMess) "
                                             "VALUES ")
                                  + messages.join(QLatin1Char(',')),
                              messageValues),
                 qPrintable(db.lastAdminError()));
    }
}

void TestJournalReports::cleanupTestCase()
{
    // An empty function takes the place of the test's name source before the rest is taken down.
    setJournalObjectNameSource({});
    // Stopped before the fixture ends, the reverse of the start, where the thread comes up only
    // after fixture.begin().
    CacheProcessor::stop();
    fixture.end(getApplication());
    fixture.tearDown();
}

QStringList TestJournalReports::headerLines(JournalKind kind) const
{
    // Title, creation time by the test clock, period, enterprise, address and a blank line. The
    // texts are unescaped, and each format test applies its own rules to them. The space before
    // the period line belongs to the expected text.
    return {kind == JournalKind::Events
                ? QStringLiteral("Журнал событий. №______ (Конфиденциальная информация)")
                : QStringLiteral(
                    "Журнал отправленных сообщений. №______ (Конфиденциальная информация)"),
            QStringLiteral("Дата создания: 07.03.2025 08:05:00"),
            QStringLiteral(" Отчетный период: 2024.01.01 08:00:00 - 2024.01.02 08:00:00"),
            QStringLiteral("Предприятие: Завод \"Север\"; <цех> & склад"),
            QStringLiteral("Адрес: =Склад 2"),
            QString()};
}

// The placeholder for an absent value is a parameter because the formats differ: CSV and PDF write
// "- " with a space, HTML "-" without. Columns come in the order of the captions, and the user of
// an unacknowledged event is empty, not a placeholder.
QList<QStringList> TestJournalReports::expectedEvents(const QString &placeholder) const
{
    const QDateTime base = ReportFixture::at(2024, 1, 1, 8, 0);
    const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss");
    QList<QStringList> rows;
    for (int i = 0; i < 60; ++i) {
        const QDateTime open = i == 59 ? base.addDays(1) : base.addSecs(i * 60);
        const QString user = i % 4 != 0 ? QString()
            : i % 8 == 0                ? userText
                         : QStringLiteral("система (сессия %1)").arg(unknownSession);
        // Rows divisible by three were stored without a comment, and row 7 lost it with its
        // unreadable args.
        const QString comment
            = i % 3 != 0 && i != 7 ? awkward.at((i + 4) % awkward.size()) : placeholder;
        // For i = 4 this gives number 5, Камера 1, opened 08:04:00, closed 08:04:30, acknowledged
        // 08:04:40, the text "=СУММ(A1:A2)" after the template's word, the user text for session
        // 4242 and the comment "обычный текст".
        rows << QStringList {
            QString::number(i + 1),
            i % 5 == 0 ? QStringLiteral("Удалённый канал") : QStringLiteral("Камера 1"),
            open.toString(format),
            i % 2 == 0 ? open.addSecs(30).toString(format) : placeholder,
            i % 4 == 0 ? QStringLiteral("подтв: ") + open.addSecs(40).toString(format)
                       : placeholder,
            QStringLiteral("Сработка ") + (i == 7 ? QString() : awkward.at(i % awkward.size())),
            LogProcessor::getMesTypeCaption(
                QStringList({"error", "warning", "info", "user_log"}).at(i % 4)),
            user,
            comment};
    }
    return rows;
}

QList<QStringList> TestJournalReports::expectedMessages() const
{
    const QDateTime base = ReportFixture::at(2024, 1, 1, 8, 0);
    QList<QStringList> rows;
    for (int i = 0; i < 60; ++i) {
        const QDateTime open = i == 59 ? base.addDays(1) : base.addSecs(i * 60);
        // For i = 3 the letter U becomes "неизв.", the client is "-5" and the message holds a line
        // break.
        rows << QStringList {QString::number(i + 1),
                             QStringList({"Telegram", "mail", "SMS", "неизв."}).at(i % 4),
                             QStringLiteral("alarm"),
                             awkward.at((i + 2) % awkward.size()),
                             awkward.at(i % awkward.size()),
                             open.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))};
    }
    return rows;
}

void TestJournalReports::csvAsPythonReadsIt_data()
{
    // One row per journal. The HTML and PDF tests reuse this table, so a case added here runs for
    // them too.
    QTest::addColumn<bool>("events");
    QTest::newRow("events") << true;
    QTest::newRow("sent messages") << false;
}

void TestJournalReports::csvAsPythonReadsIt()
{
    QFETCH(bool, events);
    GAppSettings *settings = GAppSettings::current();
    // A folder for each case, so a file left by another case cannot be taken for this one.
    const QString folder = path(events ? "csv-events" : "csv-messages");
    settings->setAppExportReportPath(folder);
    settings->setExportReportFormats({QStringLiteral("CSV")});
    QVERIFY(exportJournal(events, from, to));
    // Asked after the folder is set, because the name it gives includes the export folder. The
    // extension is added by the caller.
    const QString file = ReportMessageLogEvent::fileBaseName(from, to, events) + ".csv";
    const QJsonObject read = runReader(QStringLiteral("csv"), file);
    // The byte order mark lets a spreadsheet recognise the file as UTF-8 and show the Cyrillic
    // correctly.
    QVERIFY2(read.value(QLatin1String("bom")).toBool(), qPrintable(file));
    const QList<QStringList> rows = rowsOf(read);

    const JournalKind kind = events ? JournalKind::Events : JournalKind::Messages;
    QStringList header = headerLines(kind);
    int at = 0;
    // The enterprise line holds quotes and a semicolon and must still come back as a single field.
    // The address starts with an equals sign, so it is expected behind an apostrophe.
    for (const QString &line : header) {
        // The empty sixth line is a row of no fields for Python.
        QCOMPARE(rows.value(at), line.isEmpty() ? QStringList() : QStringList {shown(line)});
        ++at;
    }
    // value() gives an empty row past the end, so a file that is too short fails the comparison
    // and does not stop the program.
    QCOMPARE(rows.value(at++), journalColumnCaptions(kind));
    // The sent messages have one more blank line between the captions and the first row.
    if (!events)
        QCOMPARE(rows.value(at++), QStringList());
    const QList<QStringList> expected = events ? expectedEvents("- ") : expectedMessages();
    // The remaining rows must be exactly the expected ones, which also shows that the rows outside
    // the period were left out.
    QCOMPARE(rows.size() - at, expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QStringList fields;
        for (const QString &text : expected.at(i))
            fields << shown(text);
        QCOMPARE(rows.at(at + i), fields);
    }
}

void TestJournalReports::htmlAsXmllintAndXpathReadIt_data()
{
    csvAsPythonReadsIt_data();
}

void TestJournalReports::htmlAsXmllintAndXpathReadIt()
{
    QFETCH(bool, events);
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportPath(path(events ? "html-events" : "html-messages"));
    settings->setExportReportFormats({QStringLiteral("HTML")});
    QVERIFY(exportJournal(events, from, to));
    const QString file = ReportMessageLogEvent::fileBaseName(from, to, events) + ".html";

    // xmllint reports faulty markup on its error output and may still exit with 0, so both the
    // exit code and an empty error output are checked.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--html"), QStringLiteral("--noout"), file});
    QVERIFY(lint.waitForFinished(60000));
    QCOMPARE(lint.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(lint.readAllStandardError()), QString());

    const JournalKind kind = events ? JournalKind::Events : JournalKind::Messages;
    const QJsonObject read = runReader(QStringLiteral("html"), file);
    QCOMPARE(read.value(QLatin1String("title")).toString(), headerLines(kind).first());
    QStringList head;
    for (const QJsonValue &th : read.value(QLatin1String("head")).toArray())
        head << th.toString();
    QCOMPARE(head, journalColumnCaptions(kind));
    const QString paragraph = read.value(QLatin1String("paragraph")).toString();
    for (const QString &line : headerLines(kind).mid(1, 4))
        QVERIFY2(paragraph.contains(line), qPrintable(paragraph));
    // Tags and ampersands in the texts must come back literally after parsing. "<b>жирно</b> &
    // ещё" read as bold text would mean that it was not escaped.
    QCOMPARE(rowsOf(read), events ? expectedEvents("-") : expectedMessages());
}

void TestJournalReports::pdfPagesCarryHeaderFooterAndEveryRow_data()
{
    csvAsPythonReadsIt_data();
}

void TestJournalReports::pdfPagesCarryHeaderFooterAndEveryRow()
{
    QFETCH(bool, events);
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportPath(path(events ? "pdf-events" : "pdf-messages"));
    settings->setExportReportFormats({QStringLiteral("PDF")});
    QVERIFY(exportJournal(events, from, to));
    const QString file = ReportMessageLogEvent::fileBaseName(from, to, events) + ".pdf";

    const QMap<QString, QString> info = pdfInfo(file);
    // 842 by 595 points is A4 in landscape.
    QVERIFY2(info.value("Page size").startsWith(QLatin1String("842 x 595")),
             qPrintable(info.value("Page size")));
    // The pdfaid:part entry in the metadata is how a file declares itself as PDF/A.
    QVERIFY(info.value("meta").contains(QLatin1String("pdfaid:part")));
    const int pages = info.value("Pages").toInt();
    // Several pages are needed for the checks of the repeated header and of the numbering to mean
    // anything.
    QVERIFY(pages >= 3);

    // The layout mode keeps a line's closing "- " (the plain mode joins it to the next line as
    // a hyphenated word).
    const QStringList texts = pdfPagesText(file);
    QCOMPARE(texts.size(), pages);
    const JournalKind kind = events ? JournalKind::Events : JournalKind::Messages;
    QString body;
    // The pages are joined with their headers and footers, so a row is found below only if its
    // whole text stands together and is not split by a page break.
    for (int page = 0; page < pages; ++page) {
        const QString text = texts.at(page);
        for (const QString &line : headerLines(kind).mid(0, 5))
            QVERIFY2(squeezed(text).contains(squeezed(line)), qPrintable(line));
        // Unlike the simplified report, the journal gives the total on each page, so the number of
        // pages must be known when the first footer is made.
        const QString footer = QStringLiteral("Страница %1 из %2.").arg(page + 1).arg(pages);
        QVERIFY2(text.contains(footer), qPrintable(text.right(200)));
        body += text;
    }
    const QList<QStringList> expected = events ? expectedEvents("- ") : expectedMessages();
    const QString all = squeezed(body);
    for (const QStringList &row : expected) {
        // A row is printed as its number, a bracket and the other fields parted by semicolons, for
        // example "1) Удалённый канал; 2024.01.01 08:00:00; ...".
        const QString line = row.first() + ") " + row.mid(1).join(QStringLiteral("; "));
        QVERIFY2(all.contains(squeezed(line)), qPrintable(line));
    }
}

void TestJournalReports::emptyJournalGivesWholeFiles()
{
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportPath(path(QStringLiteral("empty")));
    settings->setExportReportFormats(
        {QStringLiteral("PDF"), QStringLiteral("CSV"), QStringLiteral("HTML")});
    // One hour in 2023, a year in which initTestCase stored no rows.
    const uint a = uint(ReportFixture::at(2023, 1, 1, 0, 0).toSecsSinceEpoch());
    const uint b = a + 3600;
    QVERIFY(exportJournal(true, a, b));
    QVERIFY(exportJournal(false, a, b));
    for (bool events : {true, false}) {
        const QString base = ReportMessageLogEvent::fileBaseName(a, b, events);
        const QJsonObject html = runReader(QStringLiteral("html"), base + ".html");
        QCOMPARE(html.value(QLatin1String("tbody")).toString(), QString());
        QFile raw(base + ".html");
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // A table without a tbody would also read as an empty text above, so the raw bytes are
        // searched for the empty element.
        QVERIFY(raw.readAll().contains("<tbody></tbody>"));
        const QList<QStringList> csv = rowsOf(runReader(QStringLiteral("csv"), base + ".csv"));
        // Six header lines and the captions make 7 rows. The sent messages have their extra blank
        // line and come to 8.
        QCOMPARE(csv.size(), events ? 7 : 8);
        const QStringList pages = pdfPagesText(base + ".pdf", false);
        // Even without rows the PDF has a page with its footer, and its total is 1.
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages.first().contains(QStringLiteral("Страница 1 из 1.")));
    }
}

void TestJournalReports::exportNamesFilesByPeriodIntoTheFolder()
{
    GAppSettings *settings = GAppSettings::current();
    settings->setExportReportFormats({QStringLiteral("CSV")});
    // An empty folder setting means the AutoExport folder in the program's directory.
    settings->setAppExportReportPath(QString());
    // Cleared first, so that the files found below must come from this export.
    QDir(path(QStringLiteral("AutoExport"))).removeRecursively();
    QVERIFY(exportJournal(false, from, to));
    // Start and end of the period by local time, then the name of the journal. Both journals share
    // a folder, and the last part keeps their files apart.
    const QString expected
        = path(QStringLiteral("AutoExport/20240101_0800-20240102_0800_журнал_сообщений.csv"));
    QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
    QCOMPARE(ReportMessageLogEvent::instance()->getLastExportFolder(),
             path(QStringLiteral("AutoExport")) + "/");
    QVERIFY(exportJournal(true, from, to));
    QVERIFY(QFileInfo::exists(
        path(QStringLiteral("AutoExport/20240101_0800-20240102_0800_журнал_событий.csv"))));
    // The setting holds the folder with a closing slash, not the name of a file.
    QCOMPARE(settings->getLastExportReportFile(), path(QStringLiteral("AutoExport")) + "/");
}

void TestJournalReports::fileThatCannotBeWrittenIsReported()
{
    const QString base = path(QStringLiteral("no-such-folder/deeper/file"));
    const QVector<ReportMessageLogEvent::EventLogRow> events;
    const QVector<ReportMessageLogEvent::MessageLogRow> messages;
    // The pattern accepts whatever the text is, but one warning has to come: QtTest fails a test
    // whose expected message never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    ReportLogEventPdf pdf(from, to, &events, base);
    QVERIFY(!pdf.saveReport());
    ReportLogMessageCsv csv(from, to, &messages, base);
    QVERIFY(!csv.saveReport());
    ReportLogEventHtml html(from, to, &events, base);
    QVERIFY(!html.saveReport());
    // The writers do not make folders themselves. That is left to the export, which runs before
    // them.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("no-such-folder"))));
    // A folder that cannot be made: nothing is read or written, and the export says so.
    GAppSettings::current()->setAppExportReportPath(path(QStringLiteral("no-such-folder/deeper")));
    QVERIFY(!exportJournal(false, from, to));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("no-such-folder"))));
}

void TestJournalReports::informerLetters_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("shown");
    QTest::newRow("T") << "T"
                       << "Telegram";
    QTest::newRow("M") << "M"
                       << "mail";
    QTest::newRow("S") << "S"
                       << "SMS";
    QTest::newRow("U") << "U"
                       << "неизв.";
    // An empty letter is treated like an unknown one and not shown as a blank.
    QTest::newRow("empty") << ""
                           << "неизв.";
}

void TestJournalReports::informerLetters()
{
    QFETCH(QString, letter);
    QFETCH(QString, shown);
    QCOMPARE(ReportMessageLogEvent::informerName(letter), shown);
}

namespace {
// The periods exported into the folder, as "from-to" of their file names, oldest first.
QStringList exportedPeriods(const QString &folder)
{
    QStringList periods;
    // Sorting by name also sorts by time, since the names begin with year, month and day. The
    // section keeps the first three parts between underscores:
    // "20240229_0800-20240301_0800_журнал_событий.csv" gives "20240229_0800-20240301_0800".
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name))
        periods << name.section(QLatin1Char('_'), 0, 2);
    return periods;
}

// The period that ends at the given moment: an end of 2024-03-01 08:00 and 24 hours give
// "20240229_0800-20240301_0800", across the leap day. 3600LL keeps the product in 64 bits.
QString periodName(const QDateTime &end, int hours)
{
    return end.addSecs(-3600LL * hours).toString(QStringLiteral("yyyyMMdd_hhmm")) + "-"
        + end.toString(QStringLiteral("yyyyMMdd_hhmm"));
}
} // namespace

void TestJournalReports::autoExportFollowsTheClock_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("formatChosen");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QStringList>("periods");
    QTest::addColumn<QDateTime>("nextAfter");
    QTest::addColumn<int>("skipLines");

    const QDateTime first = ReportFixture::at(2024, 3, 1, 8, 0);
    // Without a next time nothing is exported, however often the timer ticks, and no schedule is
    // invented.
    QTest::newRow("never set") << 24 << QDateTime() << first.addDays(4) << true << 3
                               << QStringList() << QDateTime() << 0;
    // Three ticks after the due time give a single file: the first exports the day before 1 March
    // 08:00 and moves the schedule on by a day, and the others find nothing due.
    QTest::newRow("on time") << 24 << first << first.addSecs(3) << true << 3
                             << QStringList {"20240229_0800-20240301_0800"} << first.addDays(1)
                             << 0;
    // The due times 1 to 5 March at 08:00 have passed by 5 March 10:00, so five periods are made
    // up for, one a tick. The last three of the eight ticks do nothing, and the next time is 6
    // March.
    QStringList five;
    for (int day = 0; day < 5; ++day)
        five << periodName(first.addDays(day), 24);
    QTest::newRow("started days late") << 24 << first << ReportFixture::at(2024, 3, 5, 10, 0)
                                       << true << 8 << five << first.addDays(5) << 0;
    // A year behind: the schedule moves into the last 31 days, then a period a tick.
    const QDateTime now = ReportFixture::at(2025, 3, 7, 8, 30);
    // 31 days before 7 March 2025 08:30 is 4 February 08:30, and the first full hour of the
    // schedule after that is 09:00. Three ticks export the hours ending at 09:00, 10:00 and 11:00,
    // which leaves 12:00 as next. The skipped part is noted in one journal line.
    const QDateTime lastMonth = ReportFixture::at(2025, 2, 4, 9, 0);
    QTest::newRow("a year behind")
        << 1 << ReportFixture::at(2024, 3, 7, 8, 0) << now << true << 3
        << QStringList {periodName(lastMonth, 1), periodName(lastMonth.addSecs(3600), 1),
                        periodName(lastMonth.addSecs(7200), 1)}
        << lastMonth.addSecs(3 * 3600) << 1;
    // With no format chosen the due time stays where it was, so the period is not lost.
    QTest::newRow("no format") << 24 << first << first.addSecs(3) << false << 3 << QStringList()
                               << first << 0;
}

void TestJournalReports::autoExportFollowsTheClock()
{
    QFETCH(int, hours);
    QFETCH(QDateTime, next);
    QFETCH(QDateTime, now);
    QFETCH(bool, formatChosen);
    QFETCH(int, ticks);
    QFETCH(QStringList, periods);
    QFETCH(QDateTime, nextAfter);
    QFETCH(int, skipLines);

    GAppSettings *settings = GAppSettings::current();
    const QString folder = path(QStringLiteral("auto-") + QTest::currentDataTag());
    settings->setAppExportReportPath(folder);
    // Only the event journal and only CSV, so that one file in the folder stands for one period.
    settings->setAppEnableExportReportEvents(true);
    settings->setAppEnableExportReportMessage(false);
    settings->setExportReportFormats(formatChosen ? QStringList {QStringLiteral("CSV")}
                                                  : QStringList());
    settings->setAppExportReportEach(hours);
    // Zero is the stored form of a time that was never set.
    settings->setAppExportReportNextTime(next.isValid() ? uint(next.toSecsSinceEpoch()) : 0);
    settings->setAppExportReportLastTime(0);
    JournalSpy journal;
    QSignalSpy updates(ReportMessageLogEvent::instance(), &ReportMessageLogEvent::reportIsUpdates);

    fixture.clock->set(now);
    for (int tick = 0; tick < ticks; ++tick) {
        autoExportTick();
        // Four seconds a tick move the clock by at most 32 seconds over the eight ticks, too
        // little for a further period to fall due.
        fixture.clock->advanceMs(4000);
    }
    // Set back before the comparisons, because a failed QCOMPARE leaves the function at once and
    // the next tests would inherit the moved clock.
    fixture.clock->set(ReportFixture::start());

    QCOMPARE(exportedPeriods(folder), periods);
    QCOMPARE(settings->getAppExportReportNextTime(),
             nextAfter.isValid() ? uint(nextAfter.toSecsSinceEpoch()) : 0u);
    // The last export time is set exactly when a period was exported.
    QCOMPARE(settings->getAppExportReportLastTime() != 0, !periods.isEmpty());
    QCOMPARE(journal.argsOf(QStringLiteral("не выгружены")).size(), skipLines);
    // A lower bound only: an export may announce itself more than once.
    QVERIFY(updates.size() >= periods.size());
    if (!periods.isEmpty())
        QCOMPARE(settings->getLastExportReportFile(), folder + "/");
}

void TestJournalReports::failedAutoExportKeepsTheScheduleAndRetriesAMinuteLater()
{
    GAppSettings *settings = GAppSettings::current();
    // The folder's parent is missing: the one level the export makes cannot be made.
    const QString parent = path(QStringLiteral("later"));
    const QString folder = parent + QStringLiteral("/journals");
    settings->setAppExportReportPath(folder);
    settings->setAppEnableExportReportEvents(true);
    settings->setAppEnableExportReportMessage(true);
    // Two journals in two formats make the four files counted at the end.
    settings->setExportReportFormats({QStringLiteral("CSV"), QStringLiteral("HTML")});
    settings->setAppExportReportEach(24);
    const QDateTime due = ReportFixture::at(2024, 3, 1, 8, 0);
    settings->setAppExportReportNextTime(uint(due.toSecsSinceEpoch()));
    settings->setAppExportReportLastTime(0);
    JournalSpy journal;

    fixture.clock->set(due.addSecs(3));
    // From the first tick to the last, 76 seconds pass on the test clock, more than the minute
    // after which a failed export is tried again. In all that time the schedule must stand still
    // and the journal must hold a single line about the failure.
    for (int tick = 0; tick < 20; ++tick) {
        autoExportTick();
        fixture.clock->advanceMs(4000);
    }
    QCOMPARE(settings->getAppExportReportNextTime(), uint(due.toSecsSinceEpoch()));
    QCOMPARE(settings->getAppExportReportLastTime(), 0u);
    QCOMPARE(journal.argsOf(QStringLiteral("Ошибка автоэкспорта")).size(), 1);

    // Once the folder can be made, the period is exported whole on a later tick.
    QVERIFY(QDir().mkpath(parent));
    // Sixteen ticks cover a full minute from first to last, so the wait after a failure runs out
    // within them.
    for (int tick = 0; tick < 16; ++tick) {
        autoExportTick();
        fixture.clock->advanceMs(4000);
    }
    fixture.clock->set(ReportFixture::start());
    // The next time moves by one period from the due time, not from the moment of the late
    // success.
    QCOMPARE(settings->getAppExportReportNextTime(), uint(due.addDays(1).toSecsSinceEpoch()));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 4);
    // The success adds no further line about the failure.
    QCOMPARE(journal.argsOf(QStringLiteral("Ошибка автоэкспорта")).size(), 1);
}

void TestJournalReports::exportReturnsBeforeItsFilesAreWritten()
{
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportPath(path(QStringLiteral("at-once")));
    settings->setExportReportFormats({QStringLiteral("CSV")});
    const QString file = ReportMessageLogEvent::fileBaseName(from, to, true) + ".csv";
    bool answered = false;
    bool whole = false;
    ReportMessageLogEvent::instance()->exportEvents(from, to, [&](bool written) {
        answered = true;
        whole = written;
    });
    // The call only starts the export: the window goes on while the file is made.
    QVERIFY(!answered);
    // No other test uses this folder, so the file cannot be there from an earlier export.
    QVERIFY(!QFileInfo::exists(file));
    // The callback writes to locals of this test, so the wait for it has to come before the end of
    // the function. It also runs the event loop that the export needs.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    QVERIFY(whole);
    QVERIFY(QFileInfo::exists(file));
}

void TestJournalReports::reportWrittenOnAWorkerEqualsOneWrittenInOnePiece_data()
{
    QTest::addColumn<bool>("events");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("day");
    // The days match those filled in initTestCase, apart from the first, which has no rows. The
    // busy day has texts that take several turns of the event loop, where a slip at the join of
    // two slices would show.
    const QList<QPair<const char *, QDateTime>> days {
        {"empty", ReportFixture::at(2023, 6, 1, 8, 0)},
        {"awkward texts", ReportFixture::at(2024, 1, 1, 8, 0)},
        {"long texts", ReportFixture::at(2024, 2, 1, 8, 0)},
        {"3000 rows", ReportFixture::at(2024, 4, 1, 8, 0)}};
    for (bool events : {true, false}) {
        for (const QString &format :
             {QStringLiteral("CSV"), QStringLiteral("HTML"), QStringLiteral("PDF")}) {
            // Two journals, three formats and four days give 24 cases.
            for (const auto &day : days)
                QTest::addRow("%s, %s, %s", events ? "events" : "messages", qPrintable(format),
                              day.first)
                    << events << format << day.second;
        }
    }
}

void TestJournalReports::reportWrittenOnAWorkerEqualsOneWrittenInOnePiece()
{
    QFETCH(bool, events);
    QFETCH(QString, format);
    QFETCH(QDateTime, day);
    const uint a = uint(day.toSecsSinceEpoch());
    const uint b = uint(day.addDays(1).toSecsSinceEpoch());
    const QString folder
        = path(QStringLiteral("same-") + QString::number(qHash(QTest::currentDataTag())));
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportPath(folder);
    settings->setExportReportFormats({format});
    // The export runs first because it also creates the folder. The direct writers below cannot
    // make it.
    QVERIFY(exportJournal(events, a, b));
    const QString extension = QLatin1Char('.') + format.toLower();
    const QString written = ReportMessageLogEvent::fileBaseName(a, b, events) + extension;

    // The same rows written in one piece, in this thread, by the writer of the format.
    const QString base = folder + QStringLiteral("/one-piece");
    // The writers take pointers to these rows, so both lists have to live until the last report is
    // saved.
    const auto eventRows = ReportMessageLogEventTesting::events(a, b);
    const auto messageRows = ReportMessageLogEventTesting::messages(a, b);
    bool whole = false;
    // The final branch of each half is the PDF, the only format left after CSV and HTML.
    if (events && format == QLatin1String("CSV"))
        whole = ReportLogEventCsv(a, b, &eventRows, base).saveReport();
    else if (events && format == QLatin1String("HTML"))
        whole = ReportLogEventHtml(a, b, &eventRows, base).saveReport();
    else if (events)
        whole = ReportLogEventPdf(a, b, &eventRows, base).saveReport();
    else if (format == QLatin1String("CSV"))
        whole = ReportLogMessageCsv(a, b, &messageRows, base).saveReport();
    else if (format == QLatin1String("HTML"))
        whole = ReportLogMessageHtml(a, b, &messageRows, base).saveReport();
    else
        whole = ReportLogMessagePdf(a, b, &messageRows, base).saveReport();
    QVERIFY(whole);

    // PDFs are compared by the text of their pages, because two writings of one document need not
    // agree in their bytes. CSV and HTML must agree byte for byte.
    if (format == QLatin1String("PDF")) {
        const QStringList pages = pdfPagesText(written);
        QVERIFY(!pages.isEmpty());
        QCOMPARE(pages, pdfPagesText(base + extension));
    } else {
        const QByteArray bytes = fileBytes(written);
        // Guards against two unopened files, which fileBytes() would return as the same short
        // text.
        QVERIFY(bytes.size() > 300);
        QVERIFY(bytes == fileBytes(base + extension));
    }
}

void TestJournalReports::reportNotWrittenAtTheEndIsNamed()
{
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportPath(path(QStringLiteral("at-the-end")));
    settings->setExportReportFormats({QStringLiteral("CSV")});
    // The day of 3000 rows gives the export enough work to be still under way when the pool is
    // asked to end.
    const QDateTime day = ReportFixture::at(2024, 4, 1, 8, 0);
    const uint a = uint(day.toSecsSinceEpoch());
    const uint b = uint(day.addDays(1).toSecsSinceEpoch());
    const QString name = QFileInfo(ReportMessageLogEvent::fileBaseName(a, b, true)).fileName();
    bool answered = false;
    // Nothing runs the event loop between this call and waitAtExit(), so the texts cannot be
    // finished in the meantime.
    ReportMessageLogEvent::instance()->exportEvents(a, b, [&](bool) { answered = true; });
    // The program ends while the rows are still on their way: the report is named as not
    // written, and a report written meanwhile would not be.
    const QVector<ReportWriterPool::Unwritten> unwritten = ReportWriterPool::waitAtExit(200);
    QCOMPARE(unwritten.size(), 1);
    // The report is named by its file name alone, without folder or extension.
    QCOMPARE(unwritten.at(0).name, name);
    // Makes the pool usable again, as the test program does not really end here.
    ReportWriterPool::reopen();
    QVERIFY(ReportWriterPool::pending().isEmpty());
    // The started export still has to answer. Leaving before that would let its callback write to
    // a local that no longer exists.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    // Once the export has answered, a second wait must find nothing unwritten. The pool is then
    // opened again.
    QVERIFY(ReportWriterPool::waitAtExit(200).isEmpty());
    ReportWriterPool::reopen();
}

VELTONIMAR_TEST_MAIN(TestJournalReports)
#include "tst_journalreports.moc"
