// Alarms across a restart of the program, run as the program runs: an instrument whose sensor
// lies below its minimum raises its alarms; the program is stopped in order and started again.
// An alarm still raised keeps its one record, acknowledged or not as it was; one whose
// condition went while the program was down is closed by the first check of the new run; the
// record of a channel deleted meanwhile is closed with the new start; the previous run's end
// record is closed with the new start as well. No condition ever holds two open records. So
// it is for records an earlier program wrote, which do not name their events.

#include "alarmstation.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 700;
constexpr int deviceId = 701;
const QString startText = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");
const QString endText = QStringLiteral("Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%");

struct Record
{
    int id = 0;
    int objectId = 0;
    int messageId = 0;
    QDateTime closeDT;
    QDateTime ackDT;
};

// The records of alarms and warnings of objects of the device's line (its channels).
QList<Record> alarmRecords(const TestDatabase &db)
{
    QList<Record> result;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT e.id, e.objectID, e.messageID, e.closeDT, e.ackDT FROM "
                            "`%1`.events_log e JOIN `%1`.objects o ON o.id = e.objectID WHERE "
                            "e.mesType IN ('warning', 'error') AND o.objectType LIKE 'channel%' "
                            "ORDER BY e.id")
                 .arg(db.name()))) {
        Record r;
        r.id = row.value("id").toInt();
        r.objectId = row.value("objectID").toInt();
        r.messageId = row.value("messageID").toInt();
        r.closeDT = row.value("closeDT").toDateTime();
        r.ackDT = row.value("ackDT").toDateTime();
        result.append(r);
    }
    return result;
}

QString describe(const QList<Record> &records)
{
    QStringList lines;
    for (const Record &r : records)
        lines << QStringLiteral("%1 obj %2 mes %3 close %4 ack %5")
                     .arg(r.id)
                     .arg(r.objectId)
                     .arg(r.messageId)
                     .arg(r.closeDT.toString(Qt::ISODate), r.ackDT.toString(Qt::ISODate));
    return lines.join(QStringLiteral(" | "));
}

// Requests the instrument was asked since the time.
int requestsSince(const ModbusSimulator &simulator, const QDateTime &since)
{
    int count = 0;
    for (qint64 at : simulator.requestTimes())
        count += at >= since.toMSecsSinceEpoch() ? 1 : 0;
    return count;
}

QVariantMap lastOf(const TestDatabase &db, const QString &text)
{
    return db
        .adminQuery(QStringLiteral("SELECT e.id, e.openDT, e.closeDT FROM `%1`.events_log e JOIN "
                                   "`%1`.messages m ON m.id = e.messageID WHERE m.messageText = ? "
                                   "ORDER BY e.id DESC LIMIT 1")
                        .arg(db.name()),
                    {text})
        .value(0);
}

} // namespace

class TestAlarmRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Each case its own function: two runs of the program take most of a function's time.
    void acknowledgedAlarmKeepsItsRecordAcrossARestart() { acrossARestart("acknowledged"); }
    void unacknowledgedAlarmKeepsItsRecordAcrossARestart() { acrossARestart("raised"); }
    void alarmGoneWhileDownIsClosedByTheFirstCheck() { acrossARestart("returned"); }
    void recordOfADeletedChannelIsClosedWithTheStart() { acrossARestart("deleted"); }
    // The records as an earlier program wrote them, without the event's name: matched to
    // their events by their channel and text.
    void earlierProgramsAcknowledgedAlarmKeepsItsRecordAcrossARestart()
    {
        acrossARestart("acknowledged", true);
    }
    void earlierProgramsRecordOfADeletedChannelIsClosedWithTheStart()
    {
        acrossARestart("deleted", true);
    }

private:
    // "acknowledged", "raised", "returned" or "deleted": what happens while the program is
    // down; unnamed: the records lose the event's name meanwhile, as an earlier program
    // wrote them.
    void acrossARestart(const char *what, bool unnamed = false);
};

void TestAlarmRestart::initTestCase()
{
    REQUIRE_TEST_SERVER();
}

void TestAlarmRestart::acrossARestart(const char *what, bool unnamed)
{
    const QString meanwhile = QString::fromLatin1(what);
    TestDatabase db(QStringLiteral("alarm_restart"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("AlarmRestart"));
    QVERIFY(station.isValid());
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    auto instrument = addAlarmingInstrument(simulator, 0xB3A1);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    QVERIFY(makeStationDatabase(db, station));
    QVERIFY2(storeAlarmingLine(db, simulator, connectionId, deviceId),
             qPrintable(db.lastAdminError()));

    // First run: the conditions raise their records.
    QList<Record> raised;
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        StopsAtEnd stops(run.get());
        const bool up = waitUntil(
            [&] {
                raised = alarmRecords(db);
                return !raised.isEmpty();
            },
            90000);
        QVERIFY2(up, run->readAll().right(3000).constData());
        // A few more reads: nothing else opens.
        QTest::qWait(4000);
        raised = alarmRecords(db);
        QCOMPARE(stopProcess(run.get()), 0);
    }
    for (const Record &r : qAsConst(raised))
        QVERIFY2(!r.closeDT.isValid(), qPrintable(describe(raised)));
    const int channel = raised.first().objectId;
    const int firstEnd = lastOf(db, endText).value("id").toInt();
    QVERIFY(firstEnd > 0);

    // While the program is down.
    QStringList ids;
    for (const Record &r : qAsConst(raised))
        ids << QString::number(r.id);
    if (meanwhile == QLatin1String("acknowledged")) {
        QVERIFY(db.adminExec(
            QStringLiteral("UPDATE `%1`.events_log SET ackDT = NOW() - INTERVAL 5 SECOND WHERE "
                           "id IN (%2)")
                .arg(db.name(), ids.join(QLatin1Char(',')))));
    } else if (meanwhile == QLatin1String("returned")) {
        instrument->setValues(0, 2150, 4000, 0x0101);
    } else if (meanwhile == QLatin1String("deleted")) {
        QVERIFY(db.adminExec(
            QStringLiteral("UPDATE `%1`.objects SET deleted = 1 WHERE id = ?").arg(db.name()),
            {channel}));
    }
    if (unnamed) {
        QVERIFY(db.adminExec(
            QStringLiteral("UPDATE `%1`.events_log SET args = JSON_REMOVE(args, '$.evName') "
                           "WHERE id IN (%2)")
                .arg(db.name(), ids.join(QLatin1Char(',')))));
        QCOMPARE(db.adminQuery(QStringLiteral("SELECT id FROM `%1`.events_log WHERE id IN (%2) "
                                              "AND args LIKE '%evName%'")
                                   .arg(db.name(), ids.join(QLatin1Char(','))))
                     .size(),
                 0);
    }
    const QList<Record> before = alarmRecords(db);
    QByteArray output;

    // Second run, until it has read the instrument a few times.
    QTest::qWait(1100);
    const QDateTime secondStart = QDateTime::currentDateTime().addSecs(-1);
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        StopsAtEnd stops(run.get());
        const bool polled = waitUntil(
            [&] {
                const QVariantMap started = lastOf(db, startText);
                return started.value("openDT").toDateTime() >= secondStart
                    && requestsSince(simulator, secondStart) >= 4;
            },
            90000);
        QVERIFY2(polled, run->readAll().right(3000).constData());
        QTest::qWait(4000);
        if (meanwhile == QLatin1String("returned")) {
            // The first checks of the run find the conditions gone.
            waitUntil(
                [&] {
                    for (const Record &r : alarmRecords(db))
                        if (!r.closeDT.isValid())
                            return false;
                    return true;
                },
                60000);
        }
        QCOMPARE(run->state(), QProcess::Running);
        output = run->readAll().right(4000);
    }
    const QList<Record> after = alarmRecords(db);
    const QString journal = describe(before) + QStringLiteral(" => ") + describe(after);
    const QDateTime secondStartRecord = lastOf(db, startText).value("openDT").toDateTime();

    // The first run's end is closed with this start (the second run's own end came after).
    const QDateTime endClosed
        = db.adminQuery(
                QStringLiteral("SELECT closeDT FROM `%1`.events_log WHERE id = ?").arg(db.name()),
                {firstEnd})
              .value(0)
              .value("closeDT")
              .toDateTime();
    QVERIFY2(endClosed.isValid() && endClosed >= secondStart
                 && endClosed <= secondStartRecord.addSecs(1),
             qPrintable(endClosed.toString(Qt::ISODate) + QStringLiteral(" start ")
                        + secondStartRecord.toString(Qt::ISODate)));

    // No condition holds two open records.
    QSet<QPair<int, int>> open;
    for (const Record &r : after) {
        if (r.closeDT.isValid())
            continue;
        const QPair<int, int> condition(r.objectId, r.messageId);
        QVERIFY2(!open.contains(condition), qPrintable(journal));
        open.insert(condition);
    }
    QHash<int, Record> byId;
    for (const Record &r : after)
        byId.insert(r.id, r);
    for (const Record &first : qAsConst(raised)) {
        QVERIFY2(byId.contains(first.id), qPrintable(journal));
        const Record now = byId.value(first.id);
        // Records of the same condition opened by the second run.
        int again = 0;
        for (const Record &r : after)
            again
                += r.id > first.id && r.objectId == first.objectId && r.messageId == first.messageId
                ? 1
                : 0;
        if (meanwhile == QLatin1String("acknowledged") || meanwhile == QLatin1String("raised")) {
            // Still raised: the same record, still open, its acknowledgement as it was.
            QVERIFY2(!now.closeDT.isValid(), qPrintable(journal));
            QCOMPARE(now.ackDT.isValid(), meanwhile == QLatin1String("acknowledged"));
            QVERIFY2(again == 0, qPrintable(journal));
        } else if (meanwhile == QLatin1String("returned")) {
            // Closed by the first check of this run, not before it began.
            QVERIFY2(now.closeDT.isValid() && now.closeDT >= secondStart,
                     qPrintable(journal + QLatin1Char('\n') + QString::fromUtf8(output)));
            QVERIFY2(again == 0, qPrintable(journal));
        } else {
            // No event can close it any more: closed with the start.
            QVERIFY2(now.closeDT.isValid() && now.closeDT >= secondStart
                         && now.closeDT <= secondStartRecord.addSecs(1),
                     qPrintable(journal));
        }
    }
}

QTEST_GUILESS_MAIN(TestAlarmRestart)
#include "tst_alarmrestart.moc"
