/*
 * Checks the functions that keep the objects table and the option values: status codes of a
 * lookup, the next free id, the deleted flag, the object type and the storing of options. Each
 * test gets a database of its own, created and given its schema in init and released in cleanup,
 * so a test may damage the tables freely. The store works through the application's connector,
 * while rows are prepared and checked through the TestDatabase's admin calls, which keep working
 * when the connector has no connection. Where a result alone cannot show whether a statement ran,
 * the tests read the server's session counters.
 */
#include "base/clock.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "db/schemamysql.h"
#include "db/zrwdbconnectionmanager.h"
#include "recorders.h"
#include "testdb.h"

#include <QtTest>

#include <memory>

class TstObjectStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkObjectRecordGivesStatusCode_data();
    void checkObjectRecordGivesStatusCode();
    void checkObjectRecordWithSeveralRowsGivesMinusFive();
    void nextObjectIdIsOneAboveHighest();
    void undeleteOfIdZeroRunsNoStatement();
    void deletedFlagIsSetAndCleared();
    void saveObjectTypeInsertsOrChangesOnlyTheType();
    void saveOptionValueStoresBoundTextAndBecomesCurrent();
    void saveOptionValueForObjectZeroWritesNothing();
    void saveOptionValueReportsRefusedInsert();
    void saveOptionValueRefusesTextOverColumnWidth();
    void secretOptionValueIsMaskedInLog();
    void withoutConnectionNothingRunsAndResultsSayFailure();

private:
    std::unique_ptr<TestDatabase> m_db;
    int sessionCounter(ManagedConnection &mc, const QString &name);
    int count(const QString &sql) const;
    bool admin(const QString &sql, const QVariantList &bound = {}) const;
};

void TstObjectStore::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DB::ZrwDbConnectionManager::setAttempts(2, 100);
}

// The order matters: the connector can only open a database that exists, and the schema update
// works through that connection. It turns the empty database into one with the tables the tests
// use.
void TstObjectStore::init()
{
    debugLogLevel = 0;
    m_db = std::make_unique<TestDatabase>(QStringLiteral("objectstore"));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->create());
    QVERIFY(m_db->openConnector());
    // Has to exist before the update starts, so that it is in place while the update runs.
    MessageBoxRecorder boxes;
    QVERIFY(updateDbVersionMySql());
}

// Qt Test calls this even after a failed test, so a fixed clock or a raised log level does not
// carry over into the next one. The empty function removes the override.
void TstObjectStore::cleanup()
{
    debugLogLevel = 0;
    setClockOverride({});
    m_db.reset();
}

// The counters belong to one server session, so the query must go through the connection whose
// statements are to be counted. Reading them is a SELECT and leaves Com_update and Com_insert
// alone. Callers check that the first reading is not negative, as two failed readings of -1 would
// otherwise compare as equal.
int TstObjectStore::sessionCounter(ManagedConnection &mc, const QString &name)
{
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                                  "WHERE VARIABLE_NAME = ?"),
                   {name.toUpper()});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("VARIABLE_VALUE")).toInt();
}

// The query names its tables as `%1`.table, and the database name is put in here. It should select
// one column, since only the first value of the first row is used; -1 means that no row came back.
int TstObjectStore::count(const QString &sql) const
{
    const QList<QVariantMap> rows = m_db->adminQuery(sql.arg(m_db->name()));
    return rows.isEmpty() ? -1 : rows.first().first().toInt();
}

// An identifier cannot be a bound value, so the database name is put into the text first, and the
// values for the question marks travel separately.
bool TstObjectStore::admin(const QString &sql, const QVariantList &bound) const
{
    return m_db->adminExec(sql.arg(m_db->name()), bound);
}

void TstObjectStore::checkObjectRecordGivesStatusCode_data()
{
    QTest::addColumn<QString>("storedType"); // empty: no row
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QString>("askedType");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");

    const QString humidity = QStringLiteral("channel_humidity");
    QTest::newRow("same type") << humidity << 0 << humidity << -1 << QString();
    QTest::newRow("no row") << QString() << 0 << humidity << -2 << QString();
    QTest::newRow("same type, deleted")
        << humidity << 1 << humidity << -3 << QStringLiteral("Object found, have mark as deleted");
    QTest::newRow("other type") << humidity << 0 << QStringLiteral("channel_temperature") << -4
                                << QStringLiteral("Object bad type found, not equal");
    // The type is judged before the deleted flag: a deleted object of another type gives -4 and
    // not -3.
    QTest::newRow("other type, deleted") << humidity << 1 << QStringLiteral("poll_com") << -4
                                         << QStringLiteral("Object bad type found, not equal");
    // Types are compared without regard to letter case, and the deleted flag still counts after
    // such a match, as the next row shows.
    QTest::newRow("letter case differs")
        << humidity << 0 << QStringLiteral("Channel_HUMIDITY") << -1 << QString();
    QTest::newRow("letter case differs, deleted")
        << humidity << 1 << QStringLiteral("CHANNEL_humidity") << -3
        << QStringLiteral("Object found, have mark as deleted");
}

void TstObjectStore::checkObjectRecordGivesStatusCode()
{
    QFETCH(QString, storedType);
    QFETCH(int, deleted);
    QFETCH(QString, askedType);
    QFETCH(int, expected);
    QFETCH(QString, message);
    // With an empty storedType no row is inserted, which is the "no row" case with its code -2.
    if (!storedType.isEmpty())
        QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType, deleted) "
                                     "VALUES(42, ?, ?)"),
                      {storedType, deleted}));
    // Created just before the call, so that the messages of the preparation are not in the record.
    // An expected message must have been logged as "Info"; for an empty one the log is not
    // examined.
    QtMessageRecorder log;
    QCOMPARE(checkObjectRecordInDB(42, askedType), expected);
    if (!message.isEmpty())
        QVERIFY(log.contains(message, QStringLiteral("Info")));
}

void TstObjectStore::checkObjectRecordWithSeveralRowsGivesMinusFive()
{
    // Only a table without its key can hold two rows of one id.
    m_db->drop();
    // The schema update is left out this time, so the table can be made by hand without a key. The
    // connector is opened again afterwards, as the database it was opened on has been dropped.
    QVERIFY(m_db->create());
    QVERIFY(admin(QStringLiteral("CREATE TABLE `%1`.objects (id smallint unsigned NOT NULL, "
                                 "objectType char(20) NOT NULL, deleted tinyint(1) NOT NULL "
                                 "DEFAULT 0)")));
    // Both rows have the type that is asked for, so only their number can lead to -5. The same
    // code comes back when the lookup could not run at all.
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(9, 'a'), (9, "
                                 "'a')")));
    QVERIFY(m_db->openConnector());
    QtMessageRecorder log;
    QCOMPARE(checkObjectRecordInDB(9, QStringLiteral("a")), -5);
    QVERIFY(log.contains(QStringLiteral("Many objects found in DeletedList ???"),
                         QStringLiteral("Info")));
}

void TstObjectStore::nextObjectIdIsOneAboveHighest()
{
    QCOMPARE(getNextObjectIdFromDB(), 1);
    // Despite its name, getMaxObjectIdFromDB gives the same number as getNextObjectIdFromDB: one
    // above the highest id, not the highest id itself.
    QCOMPARE(getMaxObjectIdFromDB(), 1);
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(3, 'a'), "
                                 "(10000, 'b')")));
    // The gap between 3 and 10000 is not filled; the next id is 10000 + 1.
    QCOMPARE(getNextObjectIdFromDB(), 10001);
    QCOMPARE(getMaxObjectIdFromDB(), 10001);
}

void TstObjectStore::undeleteOfIdZeroRunsNoStatement()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType, deleted) VALUES(5, "
                                 "'a', 1)")));
    // Held here, the connection of this thread is the one the store uses: its session
    // counters show what ran.
    ManagedConnection mc;
    QVERIFY(mc.isValid());
    const int before = sessionCounter(mc, QStringLiteral("Com_update"));
    QVERIFY(before >= 0);
    // Id 0 counts as nothing to do and gives true, so success alone does not mean that an update
    // was sent. The unchanged counter shows that none was.
    QVERIFY(undeleteObjectInDB(0));
    QCOMPARE(sessionCounter(mc, QStringLiteral("Com_update")), before);
    // flagObjectDeletedInDB(0) does run its update, which matches nothing.
    QVERIFY(flagObjectDeletedInDB(0));
    // Rising by exactly one, this also proves that the counter sees the store's statements;
    // otherwise the unchanged value above would mean nothing.
    QCOMPARE(sessionCounter(mc, QStringLiteral("Com_update")), before + 1);
    QCOMPARE(count(QStringLiteral("SELECT deleted FROM `%1`.objects WHERE id = 5")), 1);
}

void TstObjectStore::deletedFlagIsSetAndCleared()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(5, 'a'), (6, "
                                 "'b')")));
    QtMessageRecorder log;
    QVERIFY(flagObjectDeletedInDB(5));
    QVERIFY(log.contains(QStringLiteral("Application must delete object id=5"),
                         QStringLiteral("Info")));
    QCOMPARE(count(QStringLiteral("SELECT deleted FROM `%1`.objects WHERE id = 5")), 1);
    // The neighbouring object shows that the update is limited to the given id.
    QCOMPARE(count(QStringLiteral("SELECT deleted FROM `%1`.objects WHERE id = 6")), 0);
    QVERIFY(undeleteObjectInDB(5));
    QCOMPARE(count(QStringLiteral("SELECT deleted FROM `%1`.objects WHERE id = 5")), 0);
}

void TstObjectStore::saveObjectTypeInsertsOrChangesOnlyTheType()
{
    QVERIFY(saveObjectTypeToDB(12, QStringLiteral("channel_humidity")));
    QCOMPARE(checkObjectRecordInDB(12, QStringLiteral("channel_humidity")), -1);
    QCOMPARE(count(QStringLiteral("SELECT deleted FROM `%1`.objects WHERE id = 12")), 0);

    QVERIFY(admin(QStringLiteral("UPDATE `%1`.objects SET deleted = 1 WHERE id = 12")));
    // The row exists by now, so the call changes its type and keeps the deleted flag. Saving a
    // type does not bring a deleted object back; that takes undeleteObjectInDB.
    QVERIFY(saveObjectTypeToDB(12, QStringLiteral("channel_temperature")));
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT objectType, deleted FROM `%1`.objects WHERE id = 12")
            .arg(m_db->name()));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("objectType")).toString(),
             QStringLiteral("channel_temperature"));
    QCOMPARE(rows.first().value(QStringLiteral("deleted")).toInt(), 1);

    // The type travels as a bound value: a quote in it is stored as it is.
    QVERIFY(saveObjectTypeToDB(13, QStringLiteral("a'b")));
    // Asked for in other letters, the type still matches, and the quote has survived both the
    // write and the lookup.
    QCOMPARE(checkObjectRecordInDB(13, QStringLiteral("A'B")), -1);
}

void TstObjectStore::saveOptionValueStoresBoundTextAndBecomesCurrent()
{
    // The option value refers to an object and to an option name, so both rows have to exist
    // before it can be stored.
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(5, 'a')")));
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.optionsname(id, shortName, caption) VALUES(7, "
                                 "'k', 'c')")));
    const QDateTime at(QDate(2023, 11, 2), QTime(13, 14, 15));
    // With the clock fixed, both values get the same dt. Which one is current therefore cannot
    // come from the time; actualoptions points to it by row id.
    setClockOverride([at] { return at; });
    const QString text = QStringLiteral("Датчик 'северный'; DROP TABLE options; --");
    // Quotes, a semicolon and a comment mark would break the statement if the text were pasted
    // into it. Read back unchanged, it shows that the value was bound.
    QVERIFY(saveOptionValueToDB(5, 7, text));
    QVERIFY(saveOptionValueToDB(5, 7, QStringLiteral("второй")));
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT o.dt, o.newValue, a.curID = o.id AS is_current FROM `%1`.options o "
                       "JOIN `%1`.actualoptions a ON a.objectID = o.objectID AND a.optionID = "
                       "o.optionID WHERE o.objectID = 5 AND o.optionID = 7 ORDER BY o.id")
            .arg(m_db->name()));
    // Both values stay in options as history, while actualoptions has one row for this object and
    // option: a second one would double the joined rows to 4.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value(QStringLiteral("newValue")).toString(), text);
    QCOMPARE(rows.at(0).value(QStringLiteral("dt")).toDateTime(), at);
    QCOMPARE(rows.at(0).value(QStringLiteral("is_current")).toInt(), 0);
    QCOMPARE(rows.at(1).value(QStringLiteral("newValue")).toString(), QStringLiteral("второй"));
    QCOMPARE(rows.at(1).value(QStringLiteral("is_current")).toInt(), 1);

    // An empty value, even as a null string, is stored as the empty text.
    QVERIFY(saveOptionValueToDB(5, 7, QString()));
    // A value stored as SQL NULL would not match the comparison with '' and the count would be 0.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options WHERE newValue = ''")), 1);
}

// Object ids of 0 and below are turned away before an insert is sent. The empty table could not
// show this, since the server would also refuse a row for an object that does not exist, so the
// insert counter is compared as well.
void TstObjectStore::saveOptionValueForObjectZeroWritesNothing()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.optionsname(id, shortName, caption) VALUES(7, "
                                 "'k', 'c')")));
    ManagedConnection mc;
    const int before = sessionCounter(mc, QStringLiteral("Com_insert"));
    QVERIFY(before >= 0);
    QVERIFY(!saveOptionValueToDB(0, 7, QStringLiteral("x")));
    QVERIFY(!saveOptionValueToDB(-3, 7, QStringLiteral("x")));
    QCOMPARE(sessionCounter(mc, QStringLiteral("Com_insert")), before);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), 0);
}

void TstObjectStore::saveOptionValueReportsRefusedInsert()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(5, 'a')")));
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.optionsname(id, shortName, caption) VALUES(7, "
                                 "'k', 'c')")));
    // Unknown option id and unknown object: the references refuse the row, and the caller
    // learns that the value was not stored.
    QVERIFY(!saveOptionValueToDB(5, 999, QStringLiteral("x")));
    QVERIFY(!saveOptionValueToDB(77, 7, QStringLiteral("x")));
    QVERIFY(!saveOptionValueToDB(5, -1, QStringLiteral("x")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), 0);
    // The same call with a known object and option succeeds, so the refusals came from the ids,
    // and the connection is still usable after them.
    QVERIFY(saveOptionValueToDB(5, 7, QStringLiteral("x")));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), 1);
}

void TstObjectStore::saveOptionValueRefusesTextOverColumnWidth()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(5, 'a')")));
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.optionsname(id, shortName, caption) VALUES(7, "
                                 "'k', 'c')")));
    // One character too many is refused as a whole; nothing shortened reaches the table, and the
    // caller gets false.
    QVERIFY(!saveOptionValueToDB(5, 7, QString(1001, QLatin1Char('a'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), 0);

    // 1000 characters fit, Cyrillic ones too, and are stored whole.
    const QString full(1000, QChar(0x0416));
    QVERIFY(saveOptionValueToDB(5, 7, full));
    const QList<QVariantMap> rows
        = m_db->adminQuery(QStringLiteral("SELECT newValue FROM `%1`.options").arg(m_db->name()));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("newValue")).toString(), full);
}

void TstObjectStore::secretOptionValueIsMaskedInLog()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(5, 'a')")));
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.optionsname(id, shortName, caption) VALUES(7, "
                                 "'k', 'c')")));
    debugLogLevel = 2; // the level at which bound values are logged
    QtMessageRecorder log;
    QVERIFY(saveOptionValueToDB(5, 7, QStringLiteral("plain-value-4711")));
    // The ordinary value must appear in the log first. Without this check, the missing secret
    // could simply mean that values were not logged.
    QVERIFY(log.contains(QStringLiteral("plain-value-4711")));
    QVERIFY(saveOptionValueToDB(5, 7, QStringLiteral("secret-value-0815"), true));
    QVERIFY(!log.contains(QStringLiteral("secret-value-0815")));
    QVERIFY(log.contains(QStringLiteral("***")));
    // Masking concerns the log only; the table receives the real text.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options WHERE newValue = "
                                  "'secret-value-0815'")),
             1);
}

void TstObjectStore::withoutConnectionNothingRunsAndResultsSayFailure()
{
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.objects(id, objectType) VALUES(1, 'a')")));
    QVERIFY(admin(QStringLiteral("INSERT INTO `%1`.optionsname(id, shortName, caption) VALUES(7, "
                                 "'k', 'c')")));
    // The failed open leaves the connector without a connection, while the admin calls still reach
    // the server and can show that object 1 was not touched.
    QVERIFY(!DBConnector::instance()->open(QStringLiteral("127.0.0.1"), 1, m_db->name(),
                                           m_db->server().user, m_db->server().password, false));
    // A lookup that did not run must not read as "free id" or "no row": either would let
    // the caller overwrite the row of object 1.
    QCOMPARE(getNextObjectIdFromDB(), -6);
    QCOMPARE(checkObjectRecordInDB(1, QStringLiteral("b")), -5);
    QVERIFY(!saveObjectTypeToDB(1, QStringLiteral("b")));
    QVERIFY(!saveOptionValueToDB(1, 7, QStringLiteral("x")));
    QVERIFY(!flagObjectDeletedInDB(1));
    // Had the save got through, the type would now be b.
    QCOMPARE(m_db->adminQuery(QStringLiteral("SELECT objectType FROM `%1`.objects WHERE id = 1")
                                  .arg(m_db->name()))
                 .first()
                 .value(QStringLiteral("objectType"))
                 .toString(),
             QStringLiteral("a"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), 0);
}

QTEST_GUILESS_MAIN(TstObjectStore)
#include "tst_objectstore.moc"
