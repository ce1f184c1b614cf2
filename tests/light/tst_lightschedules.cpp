/*
 * Tests light schedules against a test database: conversion of entered times and powers, the word
 * tables built for the device, stored points and records, and the maps exchanged as messages.
 * initTestCase() creates the database and schema once, init() empties the two schedule tables
 * before a test, and cleanup() deletes the objects a test made. Objects come from day() and
 * schedule(), which enter them in their type lists so that they can be found by id. Apart from the
 * two conversion tests, a test changes such objects and compares their contents, their tables or
 * the rows read back through count().
 */
#include "base/switches.h"
#include "db/lightschedulestore.h"
#include "db/zrwdbconnectionmanager.h"
#include "light/dayschedule.h"
#include "light/lightschedule.h"
#include "modelschema.h"
#include "testdb.h"

#include <QtTest>

#include <memory>

using Points = QList<QVector<int>>;  // id, offset, power
using Records = QList<QVector<int>>; // day index, day-schedule id
using Words = QVector<int>;

class TstLightSchedules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void offsetOfTimeCountsWholeMinutes_data();
    void offsetOfTimeCountsWholeMinutes();
    void enteredPowerIsRounded_data();
    void enteredPowerIsRounded();
    void dayTableAndRangeErrorFollowThePoints_data();
    void dayTableAndRangeErrorFollowThePoints();
    void changedPointGoesBehindEqualOffsetsAndKnownIdIsCapped();
    void pointsAreStoredAndReloaded();
    void pointsOfAnotherDayScheduleAreNeverTouched();

    void deviceTablesOfRecords_data();
    void deviceTablesOfRecords();
    void tooManyProfilesAreReportedAndRefused();
    void recordsAreStoredAndReloaded();
    void recordsOfAnotherScheduleAreNeverTouched();
    void dayChangeEmptiesTablesWhileTheDayIsInUse();

    void messageMapsMirrorWithoutRows();
    void messageMapsOfAnotherTypeOrWithDuplicateIdsAreRefused();

private:
    // Points given here go in through setPoint() under new ids, which writes no rows. Tests of
    // storage use addPoint(), which returns the id of the stored row.
    DaySchedule *day(int id, const Points &points = {});
    LightSchedule *schedule(int id);
    // For queries with one result column. -1 stands for a result without rows, so it cannot be
    // taken for a count of 0.
    int count(const QString &sql) const
    {
        const QList<QVariantMap> rows = m_db->adminQuery(sql);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    static Words tableOf(const DaySchedule *d)
    {
        Words words;
        d->forEachPoint([&words](DaySchedule::SPoint p) { words << p.id << p.offset << p.power; });
        return words;
    }

    std::unique_ptr<TestDatabase> m_db;
    // QPointer turns null when a test deletes an object itself, as the two reload tests do, so
    // cleanup() does not delete it a second time.
    QList<QPointer<QObject>> m_owned;
};

void TstLightSchedules::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DB::ZrwDbConnectionManager::setAttempts(2, 100);
    debugLogLevel = 0;
    m_db = std::make_unique<TestDatabase>(QStringLiteral("lightschedules"));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->create());
    QVERIFY2(createModelSchema(*m_db), qPrintable(m_db->lastAdminError()));
}

// Rows are removed before a test rather than after it, so nothing a failed test left behind enters
// the exact row counts of the next one.
void TstLightSchedules::init()
{
    for (const char *table : {"light_schedule_days", "light_schedule"})
        QVERIFY2(m_db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))),
                 qPrintable(m_db->lastAdminError()));
}

// Runs after a failed test too, where QVERIFY has returned early. The objects must go because ids
// recur: a leftover day 1 would compete in the type list with the day 1 of the next test.
void TstLightSchedules::cleanup()
{
    for (const QPointer<QObject> &object : qAsConst(m_owned))
        delete object.data();
    m_owned.clear();
}

void TstLightSchedules::cleanupTestCase()
{
    m_db.reset();
}

DaySchedule *TstLightSchedules::day(int id, const Points &points)
{
    auto *made = new DaySchedule;
    made->setId(id);
    made->addToTypeList();
    m_owned.append(made);
    for (const QVector<int> &p : points)
        made->setPoint(p.at(0), p.at(1), p.at(2));
    return made;
}

LightSchedule *TstLightSchedules::schedule(int id)
{
    auto *made = new LightSchedule;
    made->setId(id);
    made->addToTypeList();
    m_owned.append(made);
    return made;
}

// 1440 is the end of the day, which QTime cannot express, its last value being 23:59:59.999. A
// time later than 23:59:00.000 therefore stands for it, while elsewhere seconds are cut off:
// 18:00:59.999 gives 18 * 60 = 1080.
void TstLightSchedules::offsetOfTimeCountsWholeMinutes_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("offset");
    QTest::newRow("midnight") << QTime(0, 0) << 0;
    QTest::newRow("06:00") << QTime(6, 0) << 360;
    QTest::newRow("seconds are dropped") << QTime(18, 0, 59, 999) << 1080;
    QTest::newRow("23:59:00.000") << QTime(23, 59) << 1439;
    QTest::newRow("23:59:00.001 ends the day") << QTime(23, 59, 0, 1) << 1440;
    QTest::newRow("23:59:30") << QTime(23, 59, 30) << 1440;
    QTest::newRow("invalid") << QTime() << 0;
}

void TstLightSchedules::offsetOfTimeCountsWholeMinutes()
{
    QFETCH(QTime, time);
    QFETCH(int, offset);
    QCOMPARE(DaySchedule::offsetOfTime(time), offset);
}

// Power is held in hundredths of a percent, so 100.0 becomes 10000. 0.29 * 100 is slightly below
// 29 in binary floating point, as 0.57 * 100 is below 57; a plain cast to int would give 28 and
// 56.
void TstLightSchedules::enteredPowerIsRounded_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("power");
    QTest::newRow("0.29") << 0.29 << 29;
    QTest::newRow("0.57") << 0.57 << 57;
    QTest::newRow("55.55") << 55.55 << 5555;
    QTest::newRow("full") << 100.0 << 10000;
    QTest::newRow("off") << 0.0 << 0;
}

void TstLightSchedules::enteredPowerIsRounded()
{
    QFETCH(double, percent);
    QFETCH(int, power);
    QCOMPARE(DaySchedule::powerFromPercent(percent), power);
}

// The table starts with the number of points, followed by offset and power pairs in ascending
// offset: 1080/0 and 360/5000 give {2, 360, 5000, 1080, 0}. Values out of range stay in the table
// as given and are reported in the error text.
void TstLightSchedules::dayTableAndRangeErrorFollowThePoints_data()
{
    const QString range = QStringLiteral("Время вышло за диапазон");
    const QString power = QStringLiteral("Мощность вышла за диапазон");
    QTest::addColumn<Points>("points");
    QTest::addColumn<Words>("table");
    QTest::addColumn<QString>("error");
    QTest::newRow("no points") << Points {} << Words {0} << QString();
    QTest::newRow("06:00 and 18:00, given in reverse")
        << Points {{2, 1080, 0}, {1, 360, 5000}} << Words {2, 360, 5000, 1080, 0} << QString();
    QTest::newRow("equal offsets keep insertion order")
        << Points {{9, 100, 1}, {3, 100, 2}} << Words {2, 100, 1, 100, 2} << QString();
    QTest::newRow("end of day and full power are in range")
        << Points {{1, 0, 0}, {2, 1440, 10000}} << Words {2, 0, 0, 1440, 10000} << QString();
    // An id the day does not have yet keeps its offset of 1500 and causes an error. Under a known
    // id the same value is cut to 1440, as changedPointGoesBehindEqualOffsetsAndKnownIdIsCapped()
    // checks.
    QTest::newRow("new id keeps 1500") << Points {{1, 1500, 7}} << Words {1, 1500, 7} << range;
    // Here and in the row with power 10001, the faulty point is followed by a good one. The error
    // must survive the later point.
    QTest::newRow("negative offset before points in range")
        << Points {{1, 360, 5}, {2, -5, 5}} << Words {2, -5, 5, 360, 5} << range;
    QTest::newRow("only a negative offset") << Points {{1, -1, 0}} << Words {1, -1, 0} << range;
    QTest::newRow("power above 10000 on an early point")
        << Points {{1, 10, 10001}, {2, 20, 0}} << Words {2, 10, 10001, 20, 0} << power;
    QTest::newRow("negative power") << Points {{1, 10, -1}} << Words {1, 10, -1} << power;
}

void TstLightSchedules::dayTableAndRangeErrorFollowThePoints()
{
    QFETCH(Points, points);
    QFETCH(Words, table);
    QFETCH(QString, error);
    DaySchedule *d = day(1);
    // An error of an earlier build must not outlive the points that caused it.
    d->setPoint(100, 2000, 0);
    d->buildTable();
    QVERIFY(!d->dayTableError().isEmpty());
    // A map with the type name but no schedule list removes the points, 100 among them. The row's
    // points thus start from an empty day, on an object that has already reported an error.
    d->setJsonObject({{QStringLiteral("cName"), DaySchedule::staticTypeName()}});
    for (const QVector<int> &p : points)
        d->setPoint(p.at(0), p.at(1), p.at(2));
    d->buildTable();
    QCOMPARE(d->dayTable(), table);
    QCOMPARE(d->dayTableError(), error);
}

// A changed point is placed as if newly added: a moves from 300 to 360 and comes after b, though
// it was added first. The cap on c must reach its stored row as well, which held 420 before.
void TstLightSchedules::changedPointGoesBehindEqualOffsetsAndKnownIdIsCapped()
{
    DaySchedule *d = day(4);
    const int a = d->addPoint(QTime(5, 0), 1);
    const int b = d->addPoint(QTime(6, 0), 2);
    const int c = d->addPoint(QTime(7, 0), 3);
    QVERIFY(a > 0 && b > 0 && c > 0);
    d->updatePoint(a, QTime(6, 0), 10);
    QCOMPARE(tableOf(d), (Words {b, 360, 2, a, 360, 10, c, 420, 3}));
    d->setPoint(c, 1500, 4);
    QCOMPARE(tableOf(d), (Words {b, 360, 2, a, 360, 10, c, 1440, 4}));
    QCOMPARE(count(QStringLiteral("SELECT offsetMin FROM light_schedule_days WHERE id=%1").arg(c)),
             1440);
}

void TstLightSchedules::pointsAreStoredAndReloaded()
{
    DaySchedule *d = day(5);
    const int morning = d->addPoint(QTime(6, 0), 5000);
    const int evening = d->addPoint(QTime(18, 0), 0);
    const int gone = d->addPoint(QTime(12, 0), 1);
    d->updatePoint(evening, QTime(19, 30), 250);
    QVERIFY(d->removePoint(gone));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=5")), 2);

    DaySchedule *reloaded = day(6);
    // The old object goes before its successor is made, so that getById(5) in the callback finds
    // the new one. Day 6 is a bystander that must stay without points.
    delete d;
    DaySchedule *again = day(5);
    QVERIFY(loadLightSchedules(
        [&](const DaySchedulePointRow &row) {
            if (DaySchedule *target = DaySchedule::getList().getById(row.dayId))
                target->setPoint(row.id, row.offsetMin, row.power);
        },
        {}));
    QCOMPARE(tableOf(again), (Words {morning, 360, 5000, evening, 1170, 250}));
    QCOMPARE(reloaded->pointCount(), 0);
}

void TstLightSchedules::pointsOfAnotherDayScheduleAreNeverTouched()
{
    QVERIFY(m_db->adminExec(QStringLiteral("INSERT INTO light_schedule_days(id, dayID, offsetMin, "
                                           "power) VALUES(700, 99, 10, 20)")));
    DaySchedule *d = day(7);
    QVERIFY(d->addPoint(QTime(0, 30), 40) > 0);
    // The id of another schedule's row is not this schedule's point: nothing is deleted, and
    // an update of it stores a new point of this schedule instead.
    QVERIFY(!d->removePoint(700));
    // Afterwards this day holds two points, 30/40 and 60/5, the second under an id other than 700.
    d->updatePoint(700, QTime(1, 0), 5);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE id=700 AND "
                                  "dayID=99 AND offsetMin=10 AND power=20")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=7 AND "
                                  "offsetMin=60 AND power=5")),
             1);
    QVERIFY(!d->hasPoint(700));
    QCOMPARE(d->pointCount(), 2);
}

// The profile table starts with its own length in words, then holds the day tables in order of
// first use: 1 + 5 for A + 3 for B = 9. The sequence table starts with the number of records; each
// further word is profile index * 256 + days until the next record, with 1 day for the last. Days
// 1, 6 and 8 using A, B and A give 5, 256 + 2 = 258 and 1.
void TstLightSchedules::deviceTablesOfRecords_data()
{
    const QString repeats = QStringLiteral("Количество повторов должно быть больше 0");
    const QString range = QStringLiteral("Время вышло за диапазон");
    QTest::addColumn<Records>("records");
    QTest::addColumn<Words>("profiles");
    QTest::addColumn<Words>("sequence");
    QTest::addColumn<int>("check"); // -1: not compared
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("tablesError");
    QTest::addColumn<bool>("accepted");
    // Day schedules: 1 = A (06:00 5000, 18:00 0), 2 = B (07:00 10000), 3 = out of range.
    QTest::newRow("worked example")
        << Records {{6, 2}, {1, 1}, {8, 1}} << Words {9, 2, 360, 5000, 1080, 0, 1, 420, 10000}
        << Words {3, 5, 258, 1} << 0xE2C4 << QStringList {"", "", ""} << QString() << true;
    // Tables built without records still hold a word each: the length 1 and the count 0. An empty
    // profile table can therefore mean that the tables were discarded.
    QTest::newRow("no records") << Records {} << Words {1} << Words {0} << 0xB401
                                << QStringList {} << QString() << true;
    // Both records start on day 1, which leaves 0 days for the first. This is reported for row 1
    // but, unlike a count above 255, does not make tablesAccepted() false.
    QTest::newRow("same day index twice")
        << Records {{1, 1}, {1, 2}} << Words {9, 2, 360, 5000, 1080, 0, 1, 420, 10000}
        << Words {2, 0, 257} << -1 << QStringList {repeats, ""}
        << QStringLiteral("Ошибка в строке 1.") << true;
    QTest::newRow("shared day schedule appears once")
        << Records {{1, 2}, {3, 2}} << Words {4, 1, 420, 10000} << Words {2, 2, 1} << -1
        << QStringList {"", ""} << QString() << true;
    // The record naming day schedule 42 adds no profile but keeps its place in the sequence with
    // index 0. B, the first profile, has index 0 too, so both words are 1.
    QTest::newRow("unknown day schedule")
        << Records {{1, 42}, {2, 2}} << Words {4, 1, 420, 10000} << Words {2, 1, 1} << -1
        << QStringList {"", ""} << QString() << true;
    // Both later records use profile 1, hence 256 + 1 twice. The error belongs to the record that
    // brings the profile in, so the summary names row 2.
    QTest::newRow("range error only on the first use")
        << Records {{1, 1}, {2, 3}, {3, 3}} << Words {9, 2, 360, 5000, 1080, 0, 1, 1500, 1}
        << Words {3, 1, 257, 257} << -1 << QStringList {"", range, ""}
        << QStringLiteral("Ошибка в строке 2.") << true;
    // 300 does not fit in the low byte: it would read as profile 1 for 44 days, since 300 = 256 +
    // 44. The raw value stays in the table and tablesAccepted() reports the refusal.
    QTest::newRow("repeat count above 255 is refused")
        << Records {{1, 2}, {301, 1}} << Words {9, 1, 420, 10000, 2, 360, 5000, 1080, 0}
        << Words {2, 300, 257} << -1
        << QStringList {QStringLiteral("Количество повторов должно быть не больше 255"), ""}
        << QStringLiteral("Ошибка в строке 1.") << false;
    QTest::newRow("repeat count of 255 fits")
        << Records {{1, 2}, {256, 2}} << Words {4, 1, 420, 10000} << Words {2, 255, 1} << -1
        << QStringList {"", ""} << QString() << true;
}

void TstLightSchedules::deviceTablesOfRecords()
{
    QFETCH(Records, records);
    QFETCH(Words, profiles);
    QFETCH(Words, sequence);
    QFETCH(int, check);
    QFETCH(QStringList, errors);
    QFETCH(QString, tablesError);
    QFETCH(bool, accepted);
    day(1, {{1, 360, 5000}, {2, 1080, 0}});
    day(2, {{3, 420, 10000}});
    day(3, {{4, 1500, 1}});
    LightSchedule *s = schedule(10);
    int id = 0;
    // Record ids follow the order given, whereas tables and errors follow the day index, so the
    // worked example also checks the sorting.
    for (const QVector<int> &r : records)
        s->setRecord(++id, r.at(0), r.at(1));
    s->buildTables();
    QCOMPARE(s->profileTable(), profiles);
    QCOMPARE(s->sequenceTable(), sequence);
    if (check >= 0)
        QCOMPARE(s->checkValue(), quint16(check));
    // A record's own error: a day schedule's range error is carried by its first record only.
    QStringList got;
    s->forEachRecord([&got](LightSchedule::SRecord r) { got << r.error; });
    QCOMPARE(got, errors);
    QCOMPARE(s->tablesError(), tablesError);
    QCOMPARE(s->tablesAccepted(), accepted);
}

// A profile index must fit in the high byte. 257 distinct day schedules give indexes 0 to 256, so
// the error falls on the 257th record, at list position 256. Consecutive days keep each repeat
// count at 1, which rules out an error of that kind.
void TstLightSchedules::tooManyProfilesAreReportedAndRefused()
{
    LightSchedule *s = schedule(10);
    for (int i = 1; i <= 257; ++i) {
        day(100 + i, {{i, i, 1}});
        s->setRecord(i, i, 100 + i);
    }
    s->buildTables();
    QCOMPARE(s->sequenceTable().size(), 258);
    QVERIFY(!s->tablesAccepted());
    QStringList got;
    s->forEachRecord([&got](LightSchedule::SRecord r) { got << r.error; });
    QCOMPARE(got.indexOf(QStringLiteral("Номер профиля должен быть не больше 255")), 256);
    QCOMPARE(got.count(QString()), 256);
    QCOMPARE(s->tablesError(), QStringLiteral("Ошибка в строке 257."));
}

// After adding, moving and removing, days 1, 6 and 8 use day schedules 1, 2 and 1. That is the
// worked example of deviceTablesOfRecords_data(), so the reloaded schedule must give the same
// check value.
void TstLightSchedules::recordsAreStoredAndReloaded()
{
    day(1, {{1, 360, 5000}, {2, 1080, 0}});
    day(2, {{3, 420, 10000}});
    LightSchedule *s = schedule(20);
    const int first = s->addRecord(1, 1);
    const int second = s->addRecord(8, 1);
    const int gone = s->addRecord(3, 2);
    QVERIFY(first > 0 && second > 0 && gone > 0);
    s->updateRecord(second, 6, 2);
    QVERIFY(s->removeRecord(gone));
    const int third = s->addRecord(8, 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=20")), 3);

    delete s;
    LightSchedule *again = schedule(20);
    QVERIFY(loadLightSchedules({}, [](const LightScheduleDayRow &row) {
        if (LightSchedule *target = LightSchedule::getList().getById(row.scheduleId))
            target->setRecord(row.id, row.dayIndex, row.dayScheduleId);
    }));
    Words got;
    again->forEachRecord([&got](LightSchedule::SRecord r) {
        got << r.id << r.dayIndex << r.dayScheduleId();
    });
    QCOMPARE(got, (Words {first, 1, 1, second, 6, 2, third, 8, 1}));
    again->buildTables();
    QCOMPARE(again->checkValue(), quint16(0xE2C4));
}

void TstLightSchedules::recordsOfAnotherScheduleAreNeverTouched()
{
    QVERIFY(m_db->adminExec(QStringLiteral("INSERT INTO light_schedule(id, scheduleID, dayIndex, "
                                           "dayScheduleID) VALUES(800, 99, 4, 4)")));
    LightSchedule *s = schedule(21);
    QVERIFY(s->addRecord(1, 0) > 0);
    QVERIFY(!s->removeRecord(800));
    // Schedule 21 does not hold record 800, so this stores a new record for day 2 and leaves the
    // row of schedule 99 as it was.
    s->updateRecord(800, 2, 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE id=800 AND "
                                  "scheduleID=99 AND dayIndex=4 AND dayScheduleID=4")),
             1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=21 AND "
                                  "dayIndex=2")),
             1);
    QVERIFY(!s->hasRecord(800));
    QCOMPARE(s->recordCount(), 2);
}

// The schedule must react to a day's changed() for as long as a record uses that day. Moving one
// of two records away keeps the link, moving the last one ends it, moving one back restores it,
// and removing that one ends it again.
void TstLightSchedules::dayChangeEmptiesTablesWhileTheDayIsInUse()
{
    // Without points: a point would start the day's own change timer, whose changed() must
    // not come between the steps below.
    DaySchedule *a = day(1);
    day(2);
    LightSchedule *s = schedule(22);
    s->setRecord(1, 1, 1);
    s->setRecord(2, 5, 1);
    // The tables are rebuilt on each call. A built profile table holds at least its length word,
    // so an empty one afterwards shows that the signal cleared it. processEvents() lets a queued
    // reaction run before the check.
    auto changeOfAEmptiesTables = [&] {
        s->buildTables();
        emit a->changed();
        QCoreApplication::processEvents();
        return s->profileTable().isEmpty();
    };
    QVERIFY(changeOfAEmptiesTables());
    s->updateRecord(1, 1, 2);
    QVERIFY(changeOfAEmptiesTables()); // record 2 still uses A
    s->updateRecord(2, 5, 2);
    QVERIFY(!changeOfAEmptiesTables());
    s->updateRecord(2, 5, 1);
    QVERIFY(changeOfAEmptiesTables());
    QVERIFY(s->removeRecord(2));
    QVERIFY(!changeOfAEmptiesTables());
}

void TstLightSchedules::messageMapsMirrorWithoutRows()
{
    day(1, {{1, 360, 5000}});
    DaySchedule *d = day(30, {{5, 10, 10}});
    QVariantMap dayMap = d->getJsonObject();
    // Point 5 exists as 10/10 and gets new values, while point 8 is new. They are listed against
    // their offsets to check the sorting.
    dayMap.insert(QStringLiteral("schedule"),
                  QVariantList {QVariantMap {{"id", 8}, {"offset", 90}, {"power", 3}},
                                QVariantMap {{"id", 5}, {"offset", 60}, {"power", 4}}});
    QVERIFY(d->setJsonObject(dayMap));
    QCOMPARE(tableOf(d), (Words {5, 60, 4, 8, 90, 3}));
    const QVariantList sent = d->getJsonObject().value(QStringLiteral("schedule")).toList();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.first().toMap().value(QStringLiteral("offset")).toInt(), 60);
    // A missing schedule key means a day without points, not points left unchanged.
    QVERIFY(d->setJsonObject({{QStringLiteral("cName"), DaySchedule::staticTypeName()},
                              {QStringLiteral("id"), 30}}));
    QCOMPARE(d->pointCount(), 0);
    QVERIFY(d->getJsonObject().value(QStringLiteral("schedule")).toList().isEmpty());

    LightSchedule *s = schedule(31);
    s->setRecord(1, 1, 42); // no such day schedule: not sent
    QVERIFY(!s->getJsonObject().contains(QStringLiteral("plightschedule")));
    QVariantMap map = s->getJsonObject();
    map.insert(QStringLiteral("plightschedule"),
               QVariantList {QVariantMap {{"id", 3}, {"dayindex", 2}, {"daySheduleId", 1}}});
    // Built first, so that the empty profile table after setJsonObject() shows that the message
    // discarded it.
    s->buildTables();
    QVERIFY(s->setJsonObject(map));
    QVERIFY(s->profileTable().isEmpty());
    Words got;
    s->forEachRecord([&got](LightSchedule::SRecord r) {
        got << r.id << r.dayIndex << r.dayScheduleId();
    });
    QCOMPARE(got, (Words {3, 2, 1}));
    const QVariantList records = s->getJsonObject().value("plightschedule").toList();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().toMap().value(QStringLiteral("daySheduleId")).toInt(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule")), 0);
}

void TstLightSchedules::messageMapsOfAnotherTypeOrWithDuplicateIdsAreRefused()
{
    DaySchedule *d = day(40, {{5, 10, 10}});
    LightSchedule *s = schedule(41);
    s->setRecord(6, 1, 40);
    // mid(0, 1) below takes the first entry, a list valid in itself, so the type alone is the
    // reason for refusal in those cases. The full lists come with the right type and break just
    // the rule on unique ids.
    const QVariantList points {QVariantMap {{"id", 7}, {"offset", 1}, {"power", 1}},
                               QVariantMap {{"id", 7}, {"offset", 2}, {"power", 2}}};
    const QVariantList records {QVariantMap {{"id", 9}, {"dayindex", 1}, {"daySheduleId", 40}},
                                QVariantMap {{"id", 9}, {"dayindex", 2}, {"daySheduleId", 40}}};
    struct Case
    {
        const char *name;
        QString dayType;
        QVariantList dayPoints;
        QString scheduleType;
        QVariantList scheduleRecords;
    };
    const QList<Case> cases {
        {"another type", LightSchedule::staticTypeName(), points.mid(0, 1),
         DaySchedule::staticTypeName(), records.mid(0, 1)},
        {"no type", QString(), points.mid(0, 1), QString(), records.mid(0, 1)},
        {"duplicate ids", DaySchedule::staticTypeName(), points, LightSchedule::staticTypeName(),
         records},
    };
    for (const Case &c : cases) {
        QVERIFY2(!d->setJsonObject({{QStringLiteral("cName"), c.dayType},
                                    {QStringLiteral("schedule"), c.dayPoints}}),
                 c.name);
        QVERIFY2(!s->setJsonObject({{QStringLiteral("cName"), c.scheduleType},
                                    {QStringLiteral("plightschedule"), c.scheduleRecords}}),
                 c.name);
        // A refused map must leave the old contents whole, and the next case starts from these
        // same objects.
        QCOMPARE(tableOf(d), (Words {5, 10, 10}));
        QVERIFY2(s->hasRecord(6) && s->recordCount() == 1, c.name);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule")), 0);
}

QTEST_MAIN(TstLightSchedules)
#include "tst_lightschedules.moc"
