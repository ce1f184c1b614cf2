/*
 * Runs the schedule, deleted-channel and channel-value functions of the store against a real MySQL
 * database, plus two helpers that turn colours into text. One database is created for the whole
 * run and its tables are emptied before each test function, so a test starts without rows but not
 * with fresh id counters. The usual path is: put rows in through the admin helpers, call the store
 * function, then read the tables back through the admin helpers, so that the store's own answer is
 * not its only witness. Tests that rename tables away must put them back before they assert,
 * because a failed QVERIFY leaves the function at once.
 */
#include "base/switches.h"
#include "db/lightschedulestore.h"
#include "db/zrwdbconnectionmanager.h"
#include "modelschema.h"
#include "testdb.h"

#include <QtTest>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

class TstLightScheduleStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void insertedDayPointGetsIdOfItsOwnRow();
    void newIdsStayOwnWhileAnotherClientInserts();
    void updateAndDeleteOfDayPointTouchOnlyThatPoint();
    void insertedScheduleDayGetsIdOfItsOwnRow();
    void updateAndDeleteOfScheduleDayTouchOnlyThatDay();
    void failedStatementsAreReportedAsFailure();
    void loadDeliversPointsBeforeDaysGroupedPerSchedule();
    void noDeletedObjectGivesTrueAndEmptyList();
    void deletedChannelsGetNameSerialAndStoredPeriod();
    void deletedChannelsWithoutOptionKeysGiveFalse();
    void channelValuesMarkBreaksAndSpanMinMax();
    void channelValuesOfEmptyPeriodStayEmptyWithNanBounds();
    void channelValuesOfFailedReadGiveFalse();
    void rgbStringFromIntTakesLowByteAsRed_data();
    void rgbStringFromIntTakesLowByteAsRed();
    void rgbStringFromColorWritesComponents_data();
    void rgbStringFromColorWritesComponents();

private:
    // Shared by the test functions: set in initTestCase, released in cleanupTestCase. The helpers
    // below dereference it without a check, so they may only run between the two.
    std::unique_ptr<TestDatabase> m_db;
    bool admin(const QString &sql, const QVariantList &bound = {}) const
    {
        return m_db->adminExec(sql, bound);
    }
    // Gives the first row, or an empty map when there is none. A column missing from the map
    // converts to 0, so a missing row looks like a row of zeros; compare at least one column whose
    // expected value is not 0.
    QVariantMap adminRow(const QString &sql, const QVariantList &bound = {}) const
    {
        const QList<QVariantMap> rows = m_db->adminQuery(sql, bound);
        return rows.isEmpty() ? QVariantMap() : rows.first();
    }
    // The query should select a single column: a QVariantMap is ordered by column name, so first()
    // is not necessarily the first column selected. The -1 for an empty result cannot be mistaken
    // for a real COUNT(*) of 0.
    int count(const QString &sql) const
    {
        const QList<QVariantMap> rows = m_db->adminQuery(sql);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    // Two steps, and && keeps their order: the UPDATE needs the row to be there, and an UPDATE
    // that matches no row is not an SQL error, so it would not reveal a missing object by itself.
    bool deletedObject(int id, const char *type) const
    {
        return insertObjectRow(*m_db, id, type)
            && admin(QStringLiteral("UPDATE objects SET deleted=1 WHERE id=%1").arg(id));
    }
    // NOW() has whole seconds, so two calls in a row usually store the same dt. Tests that expect
    // the later call to win therefore depend on the order of insertion, not on the time.
    bool option(int objectId, int optionId, const QString &value) const
    {
        return admin(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                    "VALUES(NOW(), ?, ?, ?)"),
                     {objectId, optionId, value});
    }
    // The id is chosen by the caller so that a test can make id order and time order disagree. v
    // is the raw stored integer, in hundredths of the value the store delivers: 215 is read back
    // as 2.15.
    bool value(int objectId, int id, const QDateTime &dt, int v) const
    {
        return admin(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                    "VALUES(?, ?, ?, ?)"),
                     {objectId, id, dt, v});
    }
};

// The server check comes first because the steps after it need the server. The database must exist
// before the schema can be created in it. If a check fails here, Qt Test runs none of the test
// functions.
void TstLightScheduleStore::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DB::ZrwDbConnectionManager::setAttempts(2, 100);
    debugLogLevel = 0;
    m_db = std::make_unique<TestDatabase>(QStringLiteral("lightschedulestore"));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->create());
    QVERIFY2(createModelSchema(*m_db), qPrintable(m_db->lastAdminError()));
}

// Qt Test calls this before each test function and, for the data-driven ones, before each data
// row. Tables whose rows point to others are emptied before those they point to, with objects
// last, an order that also holds up under foreign keys. DELETE need not restart the auto-increment
// counters, which is why tests compare new ids with each other instead of with fixed numbers.
void TstLightScheduleStore::init()
{
    for (const char *table : {"light_schedule_days", "light_schedule", "channelvalues",
                              "actualoptions", "options", "optionsname", "objects"})
        QVERIFY2(admin(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))),
                 qPrintable(m_db->lastAdminError()));
}

// Also runs when initTestCase stopped early; reset() on an empty pointer does nothing.
void TstLightScheduleStore::cleanupTestCase()
{
    m_db.reset();
}

void TstLightScheduleStore::insertedDayPointGetsIdOfItsOwnRow()
{
    const int first = insertDaySchedulePointToDB(5, 90, 50);
    // Successful inserts give positive ids; the failure constant is checked in
    // failedStatementsAreReportedAsFailure.
    QVERIFY(first > 0);
    QVariantMap row = adminRow(
        QStringLiteral("SELECT dayID, offsetMin, power FROM light_schedule_days WHERE id=?"),
        {first});
    QCOMPARE(row.value(QStringLiteral("dayID")).toInt(), 5);
    QCOMPARE(row.value(QStringLiteral("offsetMin")).toInt(), 90);
    QCOMPARE(row.value(QStringLiteral("power")).toInt(), 50);

    // A row someone else stored in between must not be taken for ours.
    QVERIFY(admin(QStringLiteral("INSERT INTO light_schedule_days(id, dayID, offsetMin, power) "
                                 "VALUES(1000, 9, 1, 1)")));
    const int second = insertDaySchedulePointToDB(6, 1440, 75);
    QVERIFY(second > 0);
    // Taking the highest id in the table could yield 1000 here, and a stale result could yield the
    // first id again. The exact new id is left to the server.
    QVERIFY(second != first && second != 1000);
    row = adminRow(
        QStringLiteral("SELECT dayID, offsetMin, power FROM light_schedule_days WHERE id=?"),
        {second});
    QCOMPARE(row.value(QStringLiteral("dayID")).toInt(), 6);
    QCOMPARE(row.value(QStringLiteral("offsetMin")).toInt(), 1440);
    QCOMPARE(row.value(QStringLiteral("power")).toInt(), 75);
    // Two rows from the store and one from the admin insert: a call that wrote twice, or replaced
    // a row, would change the 3.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days")), 3);
}

void TstLightScheduleStore::newIdsStayOwnWhileAnotherClientInserts()
{
    // Another client keeps inserting into both tables; each id handed back must still name
    // the row this call stored, never the other client's newest row.
    const ServerCredentials server = m_db->server();
    // Name and credentials are copied before the thread starts, so the thread works without
    // touching m_db.
    const QString dbName = m_db->name();
    // Both variables are shared by the two threads, hence atomic. The lambda holds them by
    // reference, so the thread has to be joined before they go out of scope.
    std::atomic<bool> stop {false};
    std::atomic<int> otherRows {0};
    std::thread other([&] {
        {
            // A QSqlDatabase connection may only be used in the thread that created it, so the
            // second client opens one of its own under a separate name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"),
                                                        QStringLiteral("other_client"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(server.port);
            db.setUserName(server.user);
            db.setPassword(server.password);
            db.setDatabaseName(dbName);
            // If the open fails, otherRows stays 0 and the check after the join fails, so the test
            // cannot pass without a competing client.
            if (db.open()) {
                QSqlQuery q(db);
                while (!stop) {
                    // Counts pairs: the counter rises only when both inserts succeed, so a value
                    // above 0 shows that both tables were written to. 999 lies outside the 1 to
                    // 150 used by the main thread, which makes a foreign row recognisable.
                    if (q.exec(QStringLiteral("INSERT INTO light_schedule_days(dayID, offsetMin, "
                                              "power) VALUES(999, 0, 0)"))
                        && q.exec(QStringLiteral("INSERT INTO light_schedule(scheduleID, "
                                                 "dayIndex, dayScheduleID) VALUES(999, 0, 0)")))
                        ++otherRows;
                }
            }
            db.close();
        }
        // Must stay outside the inner block: Qt wants the QSqlDatabase and QSqlQuery objects gone
        // before their connection is removed, otherwise it warns that the connection is still in
        // use.
        QSqlDatabase::removeDatabase(QStringLiteral("other_client"));
    });
    // The ids are only collected while the thread runs. A failing QVERIFY would return from the
    // function, and destroying a std::thread that has not been joined ends the process through
    // std::terminate.
    QVector<int> pointIds, dayIds;
    for (int i = 1; i <= 150; ++i) {
        // The loop number goes into each column, so the row behind an id tells which call stored
        // it: the id from call 37 must lead to dayID 37. An id of the other client's row would
        // lead to 999.
        pointIds.append(insertDaySchedulePointToDB(i, i, i));
        dayIds.append(insertLightScheduleDayToDB(i, i, i));
    }
    stop = true;
    other.join();
    QVERIFY(otherRows > 0);
    for (int i = 1; i <= 150; ++i) {
        QVERIFY(pointIds.at(i - 1) > 0);
        QCOMPARE(adminRow(QStringLiteral("SELECT dayID FROM light_schedule_days WHERE id=?"),
                          {pointIds.at(i - 1)})
                     .value(QStringLiteral("dayID"))
                     .toInt(),
                 i);
        QVERIFY(dayIds.at(i - 1) > 0);
        QCOMPARE(adminRow(QStringLiteral("SELECT scheduleID FROM light_schedule WHERE id=?"),
                          {dayIds.at(i - 1)})
                     .value(QStringLiteral("scheduleID"))
                     .toInt(),
                 i);
    }
}

// Day points are addressed by the pair of day schedule and row id; both must match before a row is
// changed or removed.
void TstLightScheduleStore::updateAndDeleteOfDayPointTouchOnlyThatPoint()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO light_schedule_days(id, dayID, offsetMin, power) "
                                 "VALUES(7, 3, 10, 20), (8, 3, 30, 40)")));
    // Another day schedule's id reaches no row of day schedule 3.
    QVERIFY(updateDaySchedulePointInDB(4, 7, 1, 1));
    // True although no row matched: the result says that the statement ran, not that it changed
    // something.
    QVERIFY(deleteDaySchedulePointFromDB(4, 8));
    // Had the update reached row 7, its offsetMin would be 1, and had the delete reached row 8,
    // that row would be gone. Either one lowers the count from 2 to 1.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=3 AND "
                                  "offsetMin IN (10, 30)")),
             2);
    QVERIFY(updateDaySchedulePointInDB(3, 7, 90, 50));
    QVariantMap row = adminRow(
        QStringLiteral("SELECT dayID, offsetMin, power FROM light_schedule_days WHERE id=7"));
    QCOMPARE(row.value(QStringLiteral("dayID")).toInt(), 3);
    QCOMPARE(row.value(QStringLiteral("offsetMin")).toInt(), 90);
    QCOMPARE(row.value(QStringLiteral("power")).toInt(), 50);
    // Row 8 belongs to the same day schedule, so it shows that the update is limited by the row id
    // as well and not by dayID alone.
    row = adminRow(QStringLiteral("SELECT offsetMin, power FROM light_schedule_days WHERE id=8"));
    QCOMPARE(row.value(QStringLiteral("offsetMin")).toInt(), 30);
    QCOMPARE(row.value(QStringLiteral("power")).toInt(), 40);

    QVERIFY(deleteDaySchedulePointFromDB(3, 7));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE id=7")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE id=8")), 1);
}

void TstLightScheduleStore::insertedScheduleDayGetsIdOfItsOwnRow()
{
    const int first = insertLightScheduleDayToDB(11, 0, 5);
    QVERIFY(first > 0);
    // Stands in for another client's row. 500 must not come back as the id of the next insert.
    QVERIFY(admin(QStringLiteral("INSERT INTO light_schedule(id, scheduleID, dayIndex, "
                                 "dayScheduleID) VALUES(500, 99, 9, 9)")));
    const int second = insertLightScheduleDayToDB(11, 1, 6);
    QVERIFY(second > 0);
    QVERIFY(second != first && second != 500);
    // Each vector holds the row id, then scheduleID, dayIndex and dayScheduleID. The first
    // expected dayIndex is 0, which a missing row would also give, so it is the scheduleID of 11
    // that proves the row was found.
    for (const auto &expected : {QVector<int> {first, 11, 0, 5}, QVector<int> {second, 11, 1, 6}}) {
        const QVariantMap row = adminRow(QStringLiteral("SELECT scheduleID, dayIndex, "
                                                        "dayScheduleID FROM light_schedule WHERE "
                                                        "id=?"),
                                         {expected.at(0)});
        QCOMPARE(row.value(QStringLiteral("scheduleID")).toInt(), expected.at(1));
        QCOMPARE(row.value(QStringLiteral("dayIndex")).toInt(), expected.at(2));
        QCOMPARE(row.value(QStringLiteral("dayScheduleID")).toInt(), expected.at(3));
    }
}

// The same pair rule as for day points, here with scheduleID and row id. Rows 3 and 4 share
// scheduleID and dayScheduleID, so only the id keeps them apart.
void TstLightScheduleStore::updateAndDeleteOfScheduleDayTouchOnlyThatDay()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO light_schedule(id, scheduleID, dayIndex, "
                                 "dayScheduleID) VALUES(3, 11, 0, 5), (4, 11, 1, 5)")));
    QVERIFY(updateLightScheduleDayInDB(12, 3, 9, 9));
    QVERIFY(deleteLightScheduleDayFromDB(12, 4));
    // Schedule 12 does not own rows 3 and 4. An update that ignored this would have written 9 and
    // 9 into row 3, and the delete would have removed row 4; the count stays 2 only if neither
    // took effect.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=11 AND "
                                  "dayIndex IN (0, 1) AND dayScheduleID=5")),
             2);
    QVERIFY(updateLightScheduleDayInDB(11, 3, 2, 6));
    QVariantMap row = adminRow(QStringLiteral(
        "SELECT scheduleID, dayIndex, dayScheduleID FROM light_schedule WHERE id=3"));
    QCOMPARE(row.value(QStringLiteral("scheduleID")).toInt(), 11);
    QCOMPARE(row.value(QStringLiteral("dayIndex")).toInt(), 2);
    QCOMPARE(row.value(QStringLiteral("dayScheduleID")).toInt(), 6);
    row = adminRow(QStringLiteral("SELECT dayIndex, dayScheduleID FROM light_schedule WHERE id=4"));
    QCOMPARE(row.value(QStringLiteral("dayIndex")).toInt(), 1);
    QCOMPARE(row.value(QStringLiteral("dayScheduleID")).toInt(), 5);

    QVERIFY(deleteLightScheduleDayFromDB(11, 3));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE id=3")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE id=4")), 1);
}

void TstLightScheduleStore::failedStatementsAreReportedAsFailure()
{
    // The option names and the deleted object are needed to get loadDeletedChannels as far as the
    // channelvalues read. Without a deleted object it returns true with an empty list, and without
    // both names it returns false for a different reason.
    QVERIFY(insertOptionName(*m_db, "channel.name", "Имя") > 0);
    QVERIFY(insertOptionName(*m_db, "channel.sensorIDStr", "Датчик") > 0);
    QVERIFY(deletedObject(1, "channel_humidity"));
    QVERIFY(admin(QStringLiteral("RENAME TABLE light_schedule_days TO lsd_away, light_schedule "
                                 "TO ls_away, channelvalues TO cv_away")));
    // Results first, assertions after the tables are back, so later tests find them.
    const int pointId = insertDaySchedulePointToDB(5, 90, 50);
    const bool pointUpdated = updateDaySchedulePointInDB(3, 7, 90, 50);
    const bool pointDeleted = deleteDaySchedulePointFromDB(3, 7);
    const int dayId = insertLightScheduleDayToDB(11, 0, 5);
    const bool dayUpdated = updateLightScheduleDayInDB(11, 3, 2, 6);
    const bool dayDeleted = deleteLightScheduleDayFromDB(11, 3);
    // Shared by both receivers, so one check shows that neither was called when the load failed.
    int delivered = 0;
    const bool loaded = loadLightSchedules([&](const DaySchedulePointRow &) { ++delivered; },
                                           [&](const LightScheduleDayRow &) { ++delivered; });
    QVector<DeletedChannelInfo> list;
    const bool deletedLoaded = loadDeletedChannels(list); // channelvalues cannot be read
    QVERIFY(admin(QStringLiteral("RENAME TABLE lsd_away TO light_schedule_days, ls_away TO "
                                 "light_schedule, cv_away TO channelvalues")));

    // A failed insert is reported through a constant in place of an id, so callers have to compare
    // before they use the result as a row id.
    QCOMPARE(pointId, DaySchedulePointNotStored);
    QVERIFY(!pointUpdated);
    QVERIFY(!pointDeleted);
    QCOMPARE(dayId, LightScheduleDayNotStored);
    QVERIFY(!dayUpdated);
    QVERIFY(!dayDeleted);
    QVERIFY(!loaded);
    QCOMPARE(delivered, 0);
    QVERIFY(!deletedLoaded);
}

void TstLightScheduleStore::loadDeliversPointsBeforeDaysGroupedPerSchedule()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO light_schedule_days(id, dayID, offsetMin, power) "
                                 "VALUES(1, 20, 0, 10), (2, 21, 60, 20), (3, 20, 1440, 30), "
                                 "(4, 77, 5, 5)")));
    QVERIFY(admin(QStringLiteral("INSERT INTO light_schedule(id, scheduleID, dayIndex, "
                                 "dayScheduleID) VALUES(1, 30, 0, 20), (2, 30, 1, 21), "
                                 "(3, 88, 0, 20)")));
    // The receivers stand in for the schedule objects: 20 and 21 are day schedules, 30 a light
    // schedule; 77 and 88 name no object and are passed over.
    const QSet<int> daySchedules {20, 21};
    const QSet<int> lightSchedules {30};
    QMap<int, QVector<DaySchedulePointRow>> points;
    QMap<int, QVector<LightScheduleDayRow>> days;
    // Becomes true if a point arrives after a day row was recorded. Callers can rely on the day
    // schedules having their points before light schedules refer to them through dayScheduleId.
    bool dayBeforePoint = false;
    QVERIFY(loadLightSchedules(
        [&](const DaySchedulePointRow &p) {
            dayBeforePoint = dayBeforePoint || !days.isEmpty();
            // The store delivers rows without knowing which objects exist; choosing the known ids
            // and grouping the rows is the receiver's job. The point with dayID 77 arrives here
            // and is dropped.
            if (daySchedules.contains(p.dayId))
                points[p.dayId].append(p);
        },
        [&](const LightScheduleDayRow &d) {
            if (lightSchedules.contains(d.scheduleId))
                days[d.scheduleId].append(d);
        }));
    QVERIFY(!dayBeforePoint);
    // QMap sorts its keys, so this comparison does not depend on the order in which the schedules
    // were delivered.
    QCOMPARE(points.keys(), QList<int>({20, 21}));
    QCOMPARE(points.value(20).size(), 2);
    QSet<int> ids;
    // The order of points inside one day schedule is left open, so each is judged by its id: row 1
    // has offset 0 and power 10, row 3 has offset 1440 and power 30. The id set afterwards rules
    // out one row delivered twice.
    for (const DaySchedulePointRow &p : points.value(20)) {
        ids.insert(p.id);
        QCOMPARE(p.power, p.id == 1 ? 10 : 30);
        QCOMPARE(p.offsetMin, p.id == 1 ? 0 : 1440);
    }
    QCOMPARE(ids, QSet<int>({1, 3}));
    QCOMPARE(points.value(21).size(), 1);
    QCOMPARE(points.value(21).first().id, 2);
    QCOMPARE(points.value(21).first().offsetMin, 60);
    QCOMPARE(points.value(21).first().power, 20);
    QCOMPARE(days.keys(), QList<int>({30}));
    QCOMPARE(days.value(30).size(), 2);
    for (const LightScheduleDayRow &d : days.value(30)) {
        // Rows 1 and 2 were stored with dayIndex 0 and 1, hence id - 1.
        QCOMPARE(d.dayIndex, d.id - 1);
        QCOMPARE(d.dayScheduleId, d.id == 1 ? 20 : 21);
    }
}

void TstLightScheduleStore::noDeletedObjectGivesTrueAndEmptyList()
{
    QVERIFY(insertObjectRow(*m_db, 1, "channel_humidity")); // not deleted
    // Starts with two default entries, so the empty result shows that the function clears what the
    // caller passed in.
    QVector<DeletedChannelInfo> list(2);
    // Without option keys a non-empty list would give false: true shows they were not read.
    QVERIFY(loadDeletedChannels(list));
    QVERIFY(list.isEmpty());
}

void TstLightScheduleStore::deletedChannelsGetNameSerialAndStoredPeriod()
{
    const int nameId = insertOptionName(*m_db, "channel.name", "Имя");
    const int serialId = insertOptionName(*m_db, "channel.sensorIDStr", "Датчик");
    QVERIFY(nameId > 0 && serialId > 0);
    // Only objects 1 and 4 meet all the conditions: marked as deleted, a channel type in exact
    // spelling, and at least one stored value. Each other object misses one of them. The type
    // comparison differs here from checkObjectRecordInDB, which ignores letter case.
    QVERIFY(deletedObject(1, "channel_humidity"));
    QVERIFY(deletedObject(2, "device"));
    QVERIFY(insertObjectRow(*m_db, 3, "channel_temperature")); // not deleted
    QVERIFY(deletedObject(4, "channel_temperature"));
    QVERIFY(deletedObject(5, "channel_humidity")); // no stored value
    QVERIFY(deletedObject(6, "Channel_humidity")); // letter case counts

    QVERIFY(option(1, nameId, QStringLiteral("Старое имя")));
    QVERIFY(option(1, nameId, QStringLiteral("Теплица 1")));
    QVERIFY(option(1, serialId, QStringLiteral("17")));
    // The serial is stored as decimal text and shown as upper-case hexadecimal: 255 becomes FF.
    // The older 17 would give 11, so the result also shows that the last value counts.
    QVERIFY(option(1, serialId, QStringLiteral("255")));
    QVERIFY(option(4, serialId, QStringLiteral("255")));
    // The last value decides even when it is unusable: the serial stays empty and the earlier 255
    // is not brought back.
    QVERIFY(option(4, serialId, QStringLiteral("abc")));
    const QDateTime t1(QDate(2026, 3, 1), QTime(10, 0, 0));
    const QDateTime t2(QDate(2026, 3, 2), QTime(11, 30, 0));
    const QDateTime t3(QDate(2026, 3, 5), QTime(23, 59, 59));
    // The earliest time has the highest id and the latest time the middle one, so the period has
    // to come from the minimum and maximum of dt; the first and last id would give t2 and t1.
    // Object 5 is left out on purpose.
    for (int obj : {1, 2, 3, 4, 6}) {
        QVERIFY(value(obj, 1, t2, 100));
        QVERIFY(value(obj, 2, t3, 100));
        QVERIFY(value(obj, 3, t1, 100));
    }

    QVector<DeletedChannelInfo> list;
    QVERIFY(loadDeletedChannels(list));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).id, 1);
    QCOMPARE(list.at(0).name, QStringLiteral("Теплица 1"));
    QCOMPARE(list.at(0).serial, QStringLiteral("FF"));
    QCOMPARE(list.at(0).from, t1);
    QCOMPARE(list.at(0).to, t3);
    QCOMPARE(list.at(1).id, 4);
    QCOMPARE(list.at(1).name, QString());
    QCOMPARE(list.at(1).serial, QString()); // the last value "abc" is no number
    QCOMPARE(list.at(1).from, t1);
    QCOMPARE(list.at(1).to, t3);
}

// The channels are listed before the option names are looked up, so a false result can still come
// with entries. These carry their ids but no period, and callers must not take a filled list for
// success.
void TstLightScheduleStore::deletedChannelsWithoutOptionKeysGiveFalse()
{
    QVERIFY(insertOptionName(*m_db, "channel.name", "Имя") > 0); // serial key missing
    QVERIFY(deletedObject(1, "channel_humidity"));
    QVERIFY(deletedObject(2, "channel_temperature"));
    QVector<DeletedChannelInfo> list;
    QVERIFY(!loadDeletedChannels(list));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).id, 1);
    QCOMPARE(list.at(1).id, 2);
    QVERIFY(!list.at(0).from.isValid());
}

// Covers the rules of a channel read: both bounds belong to the period, the result is sorted by
// time and not by id, and -32768 marks a break that is delivered as NaN.
void TstLightScheduleStore::channelValuesMarkBreaksAndSpanMinMax()
{
    QVERIFY(insertObjectRow(*m_db, 1, "channel_humidity"));
    QVERIFY(insertObjectRow(*m_db, 2, "channel_humidity"));
    const QDateTime from(QDate(2026, 4, 1), QTime(0, 0, 0));
    const QDateTime to(QDate(2026, 4, 1), QTime(12, 0, 0));
    // The three rows that must be left out would each shift the bounds if they slipped in: 999
    // would make the maximum 9.99, -500 the minimum -5, and 5000 from the other channel the
    // maximum 50.
    QVERIFY(value(1, 1, from.addSecs(-1), 999)); // before the period
    QVERIFY(value(1, 2, from.addSecs(600), -32768));
    QVERIFY(value(1, 3, from, 215)); // on the lower bound
    QVERIFY(value(1, 4, to, 221)); // on the upper bound
    QVERIFY(value(1, 5, to.addSecs(1), -500)); // after the period
    QVERIFY(value(2, 1, from.addSecs(60), 5000)); // another channel

    // Filled beforehand to show that old contents are dropped and not appended to.
    QVector<double> times {1.0};
    QVector<double> values {1.0};
    double minimum = 0, maximum = 0;
    QVERIFY(loadChannelValuesFromDB(times, values, 1, from, to, minimum, maximum));
    QCOMPARE(times.size(), 3);
    QCOMPARE(values.size(), 3);
    // Times come as seconds since the epoch in a double. The row with id 3 is first because its
    // time equals the lower bound, ahead of id 2, which lies 600 seconds later.
    QCOMPARE(times.at(0), double(from.toSecsSinceEpoch()));
    QCOMPARE(times.at(1), double(from.addSecs(600).toSecsSinceEpoch()));
    QCOMPARE(times.at(2), double(to.toSecsSinceEpoch()));
    QCOMPARE(values.at(0), 2.15);
    // The break keeps its place in both vectors, so times and values stay the same length. NaN
    // does not equal itself, hence isnan.
    QVERIFY(std::isnan(values.at(1)));
    QCOMPARE(values.at(2), 2.21);
    // The break takes no part in the bounds; counted as a number it would pull the minimum down to
    // -327.68.
    QCOMPARE(minimum, 2.15);
    QCOMPARE(maximum, 2.21);
}

void TstLightScheduleStore::channelValuesOfEmptyPeriodStayEmptyWithNanBounds()
{
    QVERIFY(insertObjectRow(*m_db, 1, "channel_humidity"));
    const QDateTime from(QDate(2026, 4, 1), QTime(0, 0, 0));
    QVERIFY(value(1, 1, from.addDays(-1), 215));
    QVector<double> times {1.0};
    QVector<double> values {1.0};
    double minimum = 0, maximum = 0;
    // Finding no value is still a successful read. The bounds start at 0 here, so NaN shows that
    // the function set them itself; callers have to test for NaN before using them as a range.
    QVERIFY(loadChannelValuesFromDB(times, values, 1, from, from.addDays(1), minimum, maximum));
    QVERIFY(times.isEmpty());
    QVERIFY(values.isEmpty());
    QVERIFY(std::isnan(minimum));
    QVERIFY(std::isnan(maximum));
}

void TstLightScheduleStore::channelValuesOfFailedReadGiveFalse()
{
    QVERIFY(admin(QStringLiteral("RENAME TABLE channelvalues TO cv_away")));
    QVector<double> times {1.0};
    QVector<double> values {1.0};
    double minimum = 0, maximum = 0;
    const QDateTime from(QDate(2026, 4, 1), QTime(0, 0, 0));
    const bool ok
        = loadChannelValuesFromDB(times, values, 1, from, from.addDays(1), minimum, maximum);
    // Put back before the first assertion, or a failure would leave the table missing for the
    // tests that follow, starting with the DELETE in init.
    QVERIFY(admin(QStringLiteral("RENAME TABLE cv_away TO channelvalues")));
    // The outputs look just like those of an empty period. Only the return value tells a failed
    // read from a period without data.
    QVERIFY(!ok);
    QVERIFY(times.isEmpty());
    QVERIFY(values.isEmpty());
    QVERIFY(std::isnan(minimum));
    QVERIFY(std::isnan(maximum));
}

void TstLightScheduleStore::rgbStringFromIntTakesLowByteAsRed_data()
{
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("expected");
    // 0x112233 has 0x33 = 51 in the lowest byte, 0x22 = 34 in the middle and 0x11 = 17 on top. Red
    // is read from the lowest byte, so the text lists the bytes in reverse of the hexadecimal
    // notation.
    QTest::newRow("bytes 17,34,51") << 0x112233 << QStringLiteral("rgb(51,34,17)");
    QTest::newRow("black") << 0 << QStringLiteral("rgb(0,0,0)");
    QTest::newRow("red only") << 0xff << QStringLiteral("rgb(255,0,0)");
    QTest::newRow("blue only") << 0xff0000 << QStringLiteral("rgb(0,0,255)");
    // The value does not fit a positive int and becomes negative in the cast, so this row also
    // covers the sign bit: it must not leak into the blue component.
    QTest::newRow("top byte ignored") << int(0xAB112233u) << QStringLiteral("rgb(51,34,17)");
    QTest::newRow("all bits") << -1 << QStringLiteral("rgb(255,255,255)");
}

void TstLightScheduleStore::rgbStringFromIntTakesLowByteAsRed()
{
    QFETCH(int, color);
    QFETCH(QString, expected);
    QCOMPARE(rgbStringFromInt(color), expected);
}

void TstLightScheduleStore::rgbStringFromColorWritesComponents_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pure red") << QColor(Qt::red) << QStringLiteral("rgb(255,0,0)");
    QTest::newRow("mixed") << QColor(51, 34, 17) << QStringLiteral("rgb(51,34,17)");
    // The fourth argument of QColor is alpha. It is left out of the text, so colours that differ
    // only in alpha give the same string.
    QTest::newRow("alpha ignored") << QColor(1, 2, 3, 4) << QStringLiteral("rgb(1,2,3)");
    QTest::newRow("white") << QColor(Qt::white) << QStringLiteral("rgb(255,255,255)");
}

void TstLightScheduleStore::rgbStringFromColorWritesComponents()
{
    QFETCH(QColor, color);
    QFETCH(QString, expected);
    QCOMPARE(rgbStringFromColor(color), expected);
}

// Qt SQL needs an application object but no window, so a QCoreApplication is enough; QColor works
// without a GUI application too. The moc output is included below because the Q_OBJECT class lives
// in this .cpp, and it has to follow the class definition.
QTEST_GUILESS_MAIN(TstLightScheduleStore)
#include "tst_lightschedulestore.moc"
