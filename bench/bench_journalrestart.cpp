// The start-up's pass over the journal's open records on a large journal, against the raw
// statements it needs:
//  - ours: JournalRestart::takeOverOpenRecords, the whole pass: the open records that can be
//    events' records read through the index of open records, each matched (notices left
//    open, records of events that are gone closed), the previous run's end closed;
//  - raw: the same SELECTs and UPDATEs on a connection of their own.
// The journal holds `rows` records (default 1 000 000): two thirds closed alarms, one third
// user actions (open for good), and a few open records among them. Also shown, once: the
// earlier pass's statement (a LIKE over the arguments of every open record but the user
// actions), without the index and with it. The pass is to stay within 4 x the raw statements,
// whatever the journal holds.
// Usage: bench_journalrestart [rows] [rounds]   (default 1000000, 5)

#include "app/iveltoapplication.h"
#include "base/switches.h"
#include "db/managedconnection.h"
#include "db/schemamysql.h"
#include "events/journalrestart.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/wrapeventlogger.h"
#include "modelschema.h"
#include "testcontainer.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

const QString startText = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");
const QString endText = QStringLiteral("Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%");
const QString alarmText = QStringLiteral("Ниже минимума %{Value}%");
const QString noticeText = QStringLiteral("Прибор с адресом %{Address}% не из этой серии");
const QString actionText = QStringLiteral("Смена пользователя %{User}%");

// The open records between the closed ones: notices (left open by the pass) and records of
// an event that no longer exists (closed by it, opened again for the next round).
constexpr int openEvery = 20000;

// A connection of its own, outside the program's pool.
class RawConnection
{
public:
    explicit RawConnection(const TestDatabase &db)
    {
        c = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench_raw"));
        c.setHostName(QStringLiteral("127.0.0.1"));
        c.setPort(db.server().port);
        c.setUserName(db.server().user);
        c.setPassword(db.server().password);
        c.setDatabaseName(db.name());
        c.open();
    }
    ~RawConnection()
    {
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench_raw"));
    }
    // Runs the statement and reads its rows; their number, -1 when it failed.
    int run(const QString &sql, const QVariantList &bound = {})
    {
        QSqlQuery q(c);
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const QVariant &value : bound)
            q.addBindValue(value);
        if (!q.exec())
            return -1;
        int rows = 0;
        while (q.next())
            ++rows;
        return rows;
    }

private:
    QSqlDatabase c;
};

qint64 timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int rows
        = argc > 1 ? qBound(1000, QString::fromLocal8Bit(argv[1]).toInt(), 5000000) : 1000000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchjournalrestart"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    logProcessor.start();
    WrapEventLogger::startupLoading = false;
    journalEnabled = true;
    Messages::loadMessages();
    // The objects the records belong to, there as at a start: their notices stay open.
    std::vector<std::unique_ptr<TestContainer>> objects;
    for (int id = 1; id <= 100; ++id) {
        insertObjectRow(db, id, "testObject");
        objects.push_back(std::make_unique<TestContainer>());
        objects.back()->setId(id);
        app.addObject(objects.back().get());
    }
    const int alarm = Messages::getMessageId(alarmText);
    const int notice = Messages::getMessageId(noticeText);
    const int action = Messages::getMessageId(actionText);
    const int end = Messages::getMessageId(endText);
    Messages::getMessageId(startText);

    // The journal: closed alarms naming their event, and user actions, open for good.
    QElapsedTimer fill;
    fill.start();
    for (int first = 1; first <= rows; first += 100000) {
        const int last = qMin(rows, first + 99999);
        if (!db.adminExec(
                QStringLiteral(
                    "INSERT INTO events_log (id, objectID, openDT, closeDT, messageID, mesType, "
                    "args) SELECT seq, 1 + seq % 100, NOW() - INTERVAL (%3 - CAST(seq AS SIGNED)) "
                    "SECOND, "
                    "IF(seq % 3 = 0, NULL, NOW() - INTERVAL (%3 - CAST(seq AS SIGNED) - 30) "
                    "SECOND), IF(seq % "
                    "3 = 0, %4, %5), IF(seq % 3 = 0, 'user_log', 'error'), IF(seq % 3 = 0, '', "
                    "'{\\n    \"Value\": -12.34,\\n    \"evName\": \"channel.minEvent\"\\n}\\n') "
                    "FROM seq_%1_to_%2")
                    .arg(first)
                    .arg(last)
                    .arg(rows + 100)
                    .arg(action)
                    .arg(alarm))) {
            out << "rows not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }
    // A few open records between them, and the previous run's end, newest.
    QStringList reopened;
    for (int id = openEvery; id <= rows; id += openEvery) {
        const bool gone = (id / openEvery) % 5 == 0;
        db.adminExec(QStringLiteral("UPDATE events_log SET closeDT = NULL, messageID = ?, mesType "
                                    "= 'warning', args = ? WHERE id = ?"),
                     {gone ? alarm : notice,
                      gone ? QStringLiteral("{\n    \"evName\": \"channel.gone\"\n}\n")
                           : QStringLiteral("{\n    \"Address\": 7\n}\n"),
                      id});
        if (gone)
            reopened << QString::number(id);
    }
    db.adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, "
                                "mesType, args) VALUES (?, 1, NOW(), ?, 'user_log', '')"),
                 {rows + 1, end});
    reopened << QString::number(rows + 1);
    const QString reopen = QStringLiteral("UPDATE events_log SET closeDT = NULL WHERE id IN (%1)")
                               .arg(reopened.join(QLatin1Char(',')));
    out << rows + 1 << " journal records stored in " << fill.elapsed() << " ms; "
        << rows / openEvery << " open ones among them that can be events'\n";

    RawConnection raw(db);
    const QString oldSql = QStringLiteral(
        "SELECT id, objectID, args, ackDT FROM events_log WHERE closeDT IS NULL AND mesType <> "
        "'user_log' AND args LIKE '%\"evName\"%' ORDER BY id DESC");
    // The earlier pass's statement, on the table as an upgraded installation had it.
    db.adminExec(QStringLiteral("DROP INDEX events_log_open ON events_log"));
    int found = 0;
    const qint64 oldWithout = timed([&] { found = raw.run(oldSql); });
    const qint64 newWithout = timed([&] { raw.run(JournalRestart::openEventRecordsSql(0)); });
    QElapsedTimer indexTimer;
    indexTimer.start();
    if (!ensureOpenRecordsIndexMySql()) {
        out << "the index was not made\n";
        return 1;
    }
    const qint64 indexMs = indexTimer.elapsed();
    const qint64 oldWith = timed([&] { raw.run(oldSql); });
    out << "earlier statement: " << oldWithout << " ms without the index (" << found << " rows), "
        << oldWith << " ms with it; this pass's statement without the index: " << newWithout
        << " ms; the index made in " << indexMs << " ms\n";

    qint64 oursTotal = 0;
    qint64 rawTotal = 0;
    for (int round = 1; round <= rounds; ++round) {
        db.adminExec(reopen);
        JournalRestart::Outcome outcome;
        const qint64 ours = timed([&] {
            outcome = JournalRestart::takeOverOpenRecords(QDateTime::currentDateTime(), startText,
                                                          endText);
        });
        db.adminExec(reopen);
        const qint64 plain = timed([&] {
            raw.run(JournalRestart::openEventRecordsSql(0));
            raw.run(QStringLiteral("SELECT id FROM events_log WHERE closeDT IS NULL AND mesType = "
                                   "'user_log' AND messageID = ? ORDER BY id DESC LIMIT 1"),
                    {end});
            raw.run(QStringLiteral("SELECT id FROM events_log WHERE id > ? AND messageID = ? "
                                   "LIMIT 1"),
                    {rows + 1, Messages::findMessageId(startText)});
            for (const QString &id : qAsConst(reopened))
                raw.run(QStringLiteral("UPDATE events_log SET closeDT = NOW() WHERE id = ?"),
                        {id.toInt()});
        });
        out << "round " << round << ": the pass " << ours << " ms (" << outcome.closed
            << " closed, " << outcome.leftOpen << " left open, end closed "
            << (outcome.endRecordClosed ? "yes" : "no") << "), raw " << plain << " ms\n";
        oursTotal += ours;
        rawTotal += plain;
    }
    const double ratio = double(oursTotal) / double(qMax<qint64>(1, rawTotal));
    out << "pass / raw statements: " << ratio << " (" << oursTotal / rounds << " ms against "
        << rawTotal / rounds << " ms)\n";
    if (ratio > 4.0 && oursTotal / rounds > 20) {
        out << "GOAL MISSED: the pass is to stay within 4 x the raw statements\n";
        return 1;
    }
    return 0;
}
