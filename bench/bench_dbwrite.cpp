// Write rates of the database layer against the server's own bulk rate:
//  - saveOptionValueToDB (one history row per call, as every parameter change does)
//    against a raw prepared single-row insert on a plain QSqlDatabase;
//  - a multi-row insert into channelvalues through the pooled connection with bound values
//    against the same rows as a literal multi-row INSERT on a plain connection.
// Usage: bench_dbwrite [rows]   (default 5000)

#include "base/clock.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "db/schemamysql.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

QTextStream out(stdout);

// The factor 1e9 makes the product a double before the division: 5000 rows in 2,000,000,000 ns
// give 2500 rows/s. A time of zero gives 0 instead of a division by zero.
double rate(int rows, qint64 ns)
{
    return ns > 0 ? rows * 1e9 / double(ns) : 0;
}

// The baseline is a rate in rows/s, not a time, so a ratio above 1 means faster than the baseline.
// Left at 0, it drops the ratio column, as the baseline runs themselves do.
void report(const char *what, int rows, qint64 ns, double baseline = 0)
{
    const double r = rate(rows, ns);
    out << QString::asprintf("%-48s %8d rows %10.0f rows/s", what, rows, r);
    if (baseline > 0)
        out << QString::asprintf("   ratio %.2f", r / baseline);
    out << "\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 5000;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the benchmark server\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("bench"), server.credentials());
    // The steps depend on each other and stop at the first failure: the database must exist before
    // the connector opens on it, and the schema comes last.
    if (!db.isValid() || !db.create() || !db.openConnector() || !updateDbVersionMySql()) {
        out << "cannot prepare the benchmark database: " << db.lastAdminError() << "\n";
        return 1;
    }
    // The admin statements below name their tables without a database, so this one has to be
    // selected first.
    db.adminExec(QStringLiteral("USE `%1`").arg(db.name()));
    db.adminExec(
        QStringLiteral("INSERT INTO objects(id, objectType) VALUES(1, 'channel_humidity')"));
    db.adminExec(
        QStringLiteral("INSERT INTO optionsname(shortName, caption) VALUES('bench.a', 'a'), "
                       "('bench.b', 'b')"));
    const int optionA = db.adminQuery(QStringLiteral("SELECT id FROM optionsname WHERE shortName = "
                                                     "'bench.a'"))
                            .value(0)
                            .value("id")
                            .toInt();
    // Relies on the single INSERT above giving its two rows consecutive ids. The raw run writes
    // under optionB and saveOptionValueToDB under optionA, which keeps the two histories apart.
    const int optionB = optionA + 1;

    out << "server: MariaDB on loopback, " << rows << " rows per run\n";

    // Baseline: raw prepared single-row inserts, autocommit, on a plain connection.
    QElapsedTimer t;
    {
        t.start();
        for (int i = 0; i < rows; ++i) {
            db.adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                        "VALUES(NOW(), 1, ?, ?)"),
                         {optionB, QString::number(i)});
        }
    }
    const qint64 rawSingle = t.nsecsElapsed();
    report("raw prepared single-row insert (baseline)", rows, rawSingle);

    t.start();
    // The value changes with each call, as it does in the baseline loop, so no call repeats the
    // value before it.
    for (int i = 0; i < rows; ++i)
        saveOptionValueToDB(1, optionA, QString::number(i));
    const qint64 ours = t.nsecsElapsed();
    report("saveOptionValueToDB", rows, ours, rate(rows, rawSingle));

    // Bulk: channel values in batches of 500 rows.
    const int batch = 500;
    // Taken once, so that row i carries the same time, base plus i seconds, in both bulk runs.
    const QDateTime base = clockNow();
    // Builds one INSERT for the rows from to from + n - 1. The value wraps at 10000, so row 12345
    // stores 2345. The string is put together inside the timed loop, as the pooled side's
    // statement is.
    auto literalBatch = [&](int from, int n, int object) {
        QString sql
            = QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) VALUES");
        for (int i = 0; i < n; ++i) {
            sql += QStringLiteral("%1(%2, %3, '%4', %5)")
                       .arg(i ? "," : "")
                       .arg(object)
                       .arg(from + i)
                       .arg(base.addSecs(from + i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                       .arg((from + i) % 10000);
        }
        return sql;
    };
    db.adminExec(
        QStringLiteral("INSERT INTO objects(id, objectType) VALUES(2, 'channel_humidity')"));
    t.start();
    // The last batch may be shorter: 1200 rows go out as 500, 500 and 200. These rows belong to
    // object 2 and the pooled ones to object 1, so equal row ids do not meet under one object.
    for (int from = 0; from < rows; from += batch)
        db.adminExec(literalBatch(from, qMin(batch, rows - from), 2));
    const qint64 rawBulk = t.nsecsElapsed();
    report("raw literal multi-row insert (baseline)", rows, rawBulk);

    t.start();
    {
        // One connection serves the whole run. The block ends before the clock is read, so taking
        // the connection and giving it back both count.
        ManagedConnection mc;
        for (int from = 0; from < rows; from += batch) {
            const int n = qMin(batch, rows - from);
            QString sql = QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                         "VALUES");
            QVariantList bound;
            bound.reserve(n * 4);
            for (int i = 0; i < n; ++i) {
                sql += i ? QStringLiteral(",(?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?)");
                // Four values per row, in the order of the column list; a full batch binds 2000.
                // Placeholders and values must grow together. The + binds tighter than <<, so from
                // + i is appended as one number.
                bound << 1 << from + i << base.addSecs(from + i) << (from + i) % 10000;
            }
            mc.query(sql, bound);
            // Checked after each batch, since a failed insert would otherwise be counted as
            // written rows and raise the rate.
            if (mc.lastQueryFailed()) {
                out << "bulk insert failed\n";
                return 1;
            }
        }
    }
    const qint64 oursBulk = t.nsecsElapsed();
    report("pooled bound multi-row insert", rows, oursBulk, rate(rows, rawBulk));
    // No goal is checked here: the exit code tells of a failed setup or pooled insert, while the
    // rates are only printed.
    return 0;
}
