// Journal records per second with a small and a large held journal, against the raw insert of
// the same rows:
//  - ours: WrapEventLogger::saveUserLog, the whole path of a new record (its row, the held
//    journal, the journal table the window shows, the figures of the status line), with the
//    journal holding 10 000 and then 100 000 records;
//  - raw: the plain INSERT of the same rows into events_log on a pooled connection.
// The cost of a record is not to grow with what the journal holds: the two rates of ours are
// to stay within 1.2 x of each other. Each rate is that of the median of ten slices of the
// round's records, so that a slice held up by the server's own background work (a flush of
// its log, a purge) or by the machine does not decide it; the figures are the medians of
// three rounds of raw, small and large in turn.
// Usage: bench_journal [records per round] [small held] [large held]
//        (default 2000, 10000, 100000)

#include "benchgoals.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/switches.h"
#include "db/managedconnection.h"
#include "events/messages.h"
#include "events/modeltablelog.h"
#include "events/wrapeventlogger.h"
#include "modelschema.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

// Fills events_log with `count` records below the ids the run writes, in multi-row inserts.
bool fillTable(const TestDatabase &db, int count, int messageId)
{
    if (!db.adminExec(QStringLiteral("DELETE FROM `%1`.events_log").arg(db.name())))
        return false;
    const qint64 t0 = QDateTime::currentSecsSinceEpoch() - count;
    for (int first = 1; first <= count; first += 1000) {
        QStringList rows;
        for (int id = first; id < first + 1000 && id <= count; ++id)
            rows << QStringLiteral("(%1, 1, FROM_UNIXTIME(%2), %3, 'info', '')")
                        .arg(id)
                        .arg(t0 + id)
                        .arg(messageId);
        if (!db.adminExec(QStringLiteral("INSERT INTO `%1`.events_log (id, objectID, openDT, "
                                         "messageID, mesType, args) VALUES ")
                              .arg(db.name())
                          + rows.join(QLatin1Char(','))))
            return false;
    }
    return true;
}

constexpr int slices = 10;

// Records per second of the median slice: `write(i)` writes record i of `records`.
double medianRate(int records, const std::function<bool(int)> &write)
{
    std::vector<double> perSlice;
    const int perSliceRecords = qMax(1, records / slices);
    for (int first = 0; first < records; first += perSliceRecords) {
        const int end = qMin(records, first + perSliceRecords);
        QElapsedTimer t;
        t.start();
        for (int i = first; i < end; ++i) {
            if (!write(i))
                return 0;
        }
        perSlice.push_back((end - first) / (double(t.nsecsElapsed()) / 1e9));
    }
    return benchMedian(perSlice);
}

struct Round
{
    double perSecond = 0;
    int held = 0;
};

// Writes `records` records through the store that holds `held` of them at the start.
Round ours(const TestDatabase &db, int held, int records, int messageId)
{
    Round r;
    if (!fillTable(db, held, messageId))
        return r;
    WrapEventLogger::lastLogId = 0;
    WrapEventLogger store;
    ModelTableLog model;
    store.setModelTableLog(&model);
    store.loadMore(2147483647, 0, held);
    QCoreApplication::processEvents();
    r.held = store.getFullLogSize();
    const QJsonObject args {{QStringLiteral("ConnectName"), QStringLiteral("COM3")}};
    r.perSecond = medianRate(records, [&](int) {
        store.setLastAccess(clockNow().toSecsSinceEpoch());
        store.saveUserLog(1, QStringLiteral("Обрыв соединения %{ConnectName}%"), args, 0,
                          QStringLiteral("warning"), nullptr);
        return true;
    });
    store.setModelTableLog(nullptr);
    return r;
}

double raw(const TestDatabase &db, int records, int messageId)
{
    if (!fillTable(db, 0, messageId))
        return 0;
    ManagedConnection mc(QStringLiteral("default"));
    const QDateTime now = QDateTime::currentDateTime();
    return medianRate(records, [&](int i) {
        return mc.run(
            QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, "
                           "mesType, args) VALUES (?, 1, ?, ?, 'warning', ?)"),
            {i + 1, now, messageId, QStringLiteral("{\n    \"ConnectName\": \"COM3\"\n}\n")});
    });
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int records = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int small = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 10000;
    const int large = argc > 3 ? qMax(small, QString::fromLocal8Bit(argv[3]).toInt()) : 100000;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchjournal"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)
        || !insertObjectRow(db, 1, "testObject")) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    journalEnabled = true;
    Messages::loadMessages();
    const int messageId = Messages::getMessageId(QStringLiteral("Запись журнала"));
    Messages::getMessageId(QStringLiteral("Обрыв соединения %{ConnectName}%"));
    // The bound lets both journals be held whole: what is measured is the cost of a record
    // beside what is held, not the trimming.
    WrapEventLogger::setHeldLimit(large + records + 1000);

    // The two sizes in turn, so that a slower stretch of the machine falls on both alike.
    constexpr int rounds = 3;
    std::vector<double> bases, smallRates, largeRates;
    Round first, second;
    for (int round = 0; round < rounds; ++round) {
        bases.push_back(raw(db, records, messageId));
        first = ours(db, small, records, messageId);
        second = ours(db, large, records, messageId);
        if (bases.back() <= 0 || first.perSecond <= 0 || second.perSecond <= 0) {
            out << "a round did not complete\n";
            return 1;
        }
        smallRates.push_back(first.perSecond);
        largeRates.push_back(second.perSecond);
    }
    const double base = benchMedian(bases);
    first.perSecond = benchMedian(smallRates);
    second.perSecond = benchMedian(largeRates);
    out << records << " records per round, rates of the median of " << slices
        << " slices, medians of " << rounds << " rounds of each in turn\n";
    out << QString::asprintf("%-44s %10.0f records/s\n", "raw INSERT into events_log", base);
    out << QString::asprintf("%-44s %10.0f records/s   x%.2f of raw\n",
                             qPrintable(QStringLiteral("saveUserLog, %1 held").arg(first.held)),
                             first.perSecond, base / first.perSecond);
    out << QString::asprintf("%-44s %10.0f records/s   x%.2f of raw\n",
                             qPrintable(QStringLiteral("saveUserLog, %1 held").arg(second.held)),
                             second.perSecond, base / second.perSecond);
    const double spread
        = qMax(first.perSecond, second.perSecond) / qMin(first.perSecond, second.perSecond);
    out << QString::asprintf("rate with %d held / rate with %d held: %.2f\n", first.held,
                             second.held, first.perSecond / second.perSecond);
    BenchGoals goals(out);
    goals.expect(spread <= 1.2,
                 QStringLiteral("the rates with %1 and with %2 held records within x1.2 of "
                                "each other")
                     .arg(first.held)
                     .arg(second.held));
    return goals.exitCode();
}
