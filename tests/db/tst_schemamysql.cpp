/*
 * Checks the creation and step-by-step upgrade of the MySQL schema against a live test server.
 * Around each test a fresh database is made and a log observer installed. The test brings the
 * database into a starting state with plain statements over the admin connection, lets the routine
 * run over the pooled connector, and then compares what information_schema shows and which log
 * lines came out, in which order. The fix switch, the clock override and the log observer outlive
 * a single test, so they are put back between tests. The starting state has to be complete before
 * the routine is called.
 */
#include "base/clock.h"
#include "base/switches.h"
#include "db/databasecreate.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/schemamysql.h"
#include "db/zrwdbconnectionmanager.h"
#include "recorders.h"
#include "testdb.h"

#include <QtTest>

#include <memory>

namespace {

// Only some of the expected lines carry this prefix; "Select from Table_Schema" and "Update to
// version N" come without it. The expected lists therefore mix both kinds and must keep the
// difference.
const QString prefix = QStringLiteral("DB. Change db version.");

// The four lines a run logs before the first step. tableCount is the number of tables found at
// that moment, before any are created: 0 for an empty database, 12 for the version 17 fixture, 13
// for the version 21 one and 14 for the complete schema.
QStringList openingLines(int tableCount)
{
    return {prefix + QStringLiteral("Create DB"), QStringLiteral("Select from Table_Schema"),
            QStringLiteral("Select from Table_Schema complete. Count = %1").arg(tableCount),
            prefix + QStringLiteral("Get db version")};
}

// Kept in alphabetical order, because tables() sorts by name and the two lists are compared
// element by element. A new table has to be inserted at its sorted place, and the counts given to
// openingLines() change with it.
const QStringList allTables = {
    QStringLiteral("actualoptions"),     QStringLiteral("channelvalues"),
    QStringLiteral("events_log"),        QStringLiteral("files"),
    QStringLiteral("light_schedule"),    QStringLiteral("light_schedule_days"),
    QStringLiteral("logchannelvalues"),  QStringLiteral("logmessages"),
    QStringLiteral("messages"),          QStringLiteral("objects"),
    QStringLiteral("objects_connector"), QStringLiteral("options"),
    QStringLiteral("optionsname"),       QStringLiteral("sessions"),
};

// The schema of a database last upgraded by a program of version 17: no logchannelvalues
// and logmessages yet, a shorter options.newValue and no dt_index on channelvalues.
const QStringList v17Ddl = {
    QStringLiteral("CREATE TABLE objects (id smallint(5) unsigned NOT NULL AUTO_INCREMENT,"
                   "objectType char(20) NOT NULL,objectSubType char(30) DEFAULT NULL,deleted "
                   "tinyint(1) NOT NULL DEFAULT 0,PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT "
                   "CHARSET=utf8 COMMENT='v17'"),
    QStringLiteral("CREATE TABLE optionsname (id smallint(5) unsigned NOT NULL AUTO_INCREMENT,"
                   "shortName char(100) NOT NULL,caption varchar(200) NOT NULL,unit char(10) "
                   "DEFAULT NULL,PRIMARY KEY (id),UNIQUE KEY shortName (shortName)) "
                   "ENGINE=InnoDB DEFAULT CHARSET=utf8"),
    QStringLiteral("CREATE TABLE options (id int(10) unsigned NOT NULL AUTO_INCREMENT,dt "
                   "datetime NOT NULL,objectID smallint(5) unsigned NOT NULL,optionID "
                   "smallint(5) unsigned NOT NULL,newValue varchar(255) NOT NULL,PRIMARY KEY "
                   "(id),UNIQUE KEY BP_bID_pID_ID (objectID,optionID,id) USING BTREE,KEY "
                   "FK_BP_optionsname (optionID),CONSTRAINT FK_BP_Objects FOREIGN KEY "
                   "(objectID) REFERENCES objects (id),CONSTRAINT FK_BP_optionsname FOREIGN KEY "
                   "(optionID) REFERENCES optionsname (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8"),
    QStringLiteral("CREATE TABLE actualoptions (objectID smallint(5) unsigned NOT NULL,optionID "
                   "smallint(5) unsigned NOT NULL,curID int(10) unsigned NOT NULL,UNIQUE KEY "
                   "ABP_bID_pID (objectID,optionID),KEY FK_ABP_optionsName (optionID),KEY "
                   "FK_ABP_BoardOptions (curID),CONSTRAINT FK_ABP_BoardOptions FOREIGN KEY "
                   "(curID) REFERENCES options (id),CONSTRAINT FK_ABP_Objects FOREIGN KEY "
                   "(objectID) REFERENCES objects (id),CONSTRAINT FK_ABP_optionsname FOREIGN "
                   "KEY (optionID) REFERENCES optionsname (id)) ENGINE=InnoDB DEFAULT "
                   "CHARSET=utf8"),
    QStringLiteral("CREATE TRIGGER InsertOptionsTrigger AFTER INSERT ON options FOR EACH ROW "
                   "INSERT INTO actualoptions(objectID, optionID, curID) VALUES(NEW.objectID, "
                   "NEW.optionID, NEW.id) ON DUPLICATE KEY UPDATE curID=NEW.id;"),
    QStringLiteral("CREATE TABLE channelvalues (objectID smallint(5) unsigned NOT NULL,id "
                   "int(10) unsigned NOT NULL,dt datetime NOT NULL,newValue smallint(6) NOT "
                   "NULL,PRIMARY KEY (objectID,id),CONSTRAINT FK_CV_Channels FOREIGN KEY "
                   "(objectID) REFERENCES objects (id)) ENGINE=InnoDB DEFAULT CHARSET=latin1"),
    QStringLiteral("CREATE TABLE messages (id smallint(5) unsigned NOT NULL AUTO_INCREMENT,"
                   "messageText TEXT NOT NULL,PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT "
                   "CHARSET=utf8"),
    QStringLiteral("CREATE TABLE light_schedule_days (id int(10) unsigned NOT NULL "
                   "AUTO_INCREMENT,dayID int(10) unsigned NOT NULL,offsetMin int(10) unsigned "
                   "NOT NULL,power int(10) unsigned NOT NULL,PRIMARY KEY (id),INDEX "
                   "dayID(dayID)) ENGINE=InnoDB DEFAULT CHARSET=utf8"),
    QStringLiteral("CREATE TABLE light_schedule (id int(10) unsigned NOT NULL AUTO_INCREMENT,"
                   "scheduleID int(10) unsigned NOT NULL,dayIndex int(10) unsigned NOT NULL,"
                   "dayScheduleID int(10) unsigned NOT NULL,PRIMARY KEY (id),INDEX "
                   "dayID(scheduleID)) ENGINE=InnoDB DEFAULT CHARSET=utf8"),
    QStringLiteral("CREATE TABLE `objects_connector` (`parentID` INT(11) NOT NULL,`childID` "
                   "INT(11) NOT NULL,`idx` INT(11) NOT NULL,PRIMARY KEY (`parentID`, "
                   "`childID`))ENGINE=InnoDB DEFAULT CHARSET=utf8"),
    QStringLiteral("CREATE TABLE `files` (`id` INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,"
                   "`bytes` MEDIUMTEXT NOT NULL COLLATE 'ascii_bin',PRIMARY KEY (`id`))"
                   "ENGINE=InnoDB DEFAULT COLLATE='ascii_bin'"),
    QStringLiteral("CREATE TABLE `sessions` (`id` INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,"
                   "`userID` SMALLINT(5) UNSIGNED NOT NULL DEFAULT '0',`connectDT` DATETIME NOT "
                   "NULL,`disconnectDT` DATETIME NULL DEFAULT NULL,`fromIP` TEXT NOT NULL,"
                   "PRIMARY KEY (`id`),INDEX `sessions_objects` (`userID`),CONSTRAINT "
                   "`sessions_objects` FOREIGN KEY (`userID`) REFERENCES `objects` (`id`) ) "
                   "DEFAULT CHARSET=utf8 ENGINE=InnoDB"),
    QStringLiteral("CREATE TABLE `events_log` (`id` INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,"
                   "`objectID` SMALLINT(5) UNSIGNED NOT NULL,`openDT` DATETIME NOT NULL,"
                   "`closeDT` DATETIME NULL DEFAULT NULL,`ackDT` DATETIME NULL DEFAULT NULL,"
                   "`messageID` INT(10) UNSIGNED NOT NULL,`mesType` "
                   "ENUM('log','info','warning','error','user_log') NOT NULL,`args` TEXT NOT "
                   "NULL,`ackSession` INT(10) UNSIGNED NULL DEFAULT NULL,PRIMARY KEY (`id`),"
                   "INDEX `events_log_objects` (`objectID`),INDEX `events_log_session` "
                   "(`ackSession`),CONSTRAINT `events_log_objects` FOREIGN KEY (`objectID`) "
                   "REFERENCES `objects` (`id`),CONSTRAINT `events_log_session` FOREIGN KEY "
                   "(`ackSession`) REFERENCES `sessions` (`id`)) DEFAULT CHARSET=utf8 "
                   "ENGINE=InnoDB"),
};

// What versions 18 to 21 added to it: the wider newValue, dt_index on channelvalues and
// the short logchannelvalues with rssi.
const QStringList v21Additions = {
    QStringLiteral("ALTER TABLE options MODIFY newValue VARCHAR(1000) NOT NULL"),
    QStringLiteral("CREATE INDEX dt_index ON channelvalues(dt)"),
    QStringLiteral("CREATE TABLE logchannelvalues (objectID INT NOT NULL, id INT NOT NULL, "
                   "logId INT NOT NULL, dt DATETIME NOT NULL, dtWrite DATETIME NOT NULL, "
                   "newValue SMALLINT NOT NULL, rssi SMALLINT(5) NOT NULL DEFAULT 0, CONSTRAINT "
                   "PK_ChannelValues_oID_id PRIMARY KEY (objectID, id))"),
    QStringLiteral("ALTER TABLE objects COMMENT='v21'"),
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() and cleanup()
// around each one, and around each data row of a data-driven test. A slot whose name ends in _data
// only fills the table for the test of the same name.
class TstSchemaMySql : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void databaseWithoutTablesGetsWholeSchemaAtVersion23();
    void currentDatabaseIsLeftAlone();
    void missingDatabaseIsCreatedAndMadeCurrent();
    void unreadableVersionCommentReadsAsZeroAndEndsAt23_data();
    void unreadableVersionCommentReadsAsZeroAndEndsAt23();
    void version17UpgradesStepByStepAndConvertsSensorNumbers();
    void interruptedSensorConversionLeavesNothingAndRunsAgain();
    void version21WithSensorKeyChangesNoValues();
    void version22AddsMissingInformerColumnAfterId();
    void newerVersionIsRefusedAndLeftUnchanged();
    void newerVersionIsCorrectedWithFixSwitch();
    void failingStepStopsUpgradeAndKeepsStoredVersion();
    void failedRunIsCompletedByNextStart();
    void failedCreationDoesNotClaimCurrentVersion();
    void triggerKeepsCurrentValueRow();
    void triggerOfAnyNameOnOptionsCounts();
    void noConnectionRunsNothingAndFails();

    void ensureDatabaseExistsMatchesNameExactly();
    void ensureDatabaseExistsQuotesBackquoteInName();
    void everyDatabaseGetsTheIndexOfOpenRecords();

private:
    // Owned here, made anew in init() and released in cleanup(). The helpers below use it without
    // a null check, so they may only be called between those two.
    std::unique_ptr<TestDatabase> m_db;
    // Lines the schema code logged, in order, appended by the observer set in init(). A test that
    // runs the routine twice clears the list in between, or the lines of the first run would spoil
    // the comparison.
    QStringList m_lines;

    bool adminUse();
    bool adminRun(const QStringList &statements);
    QString comment(const QString &db = QString()) const;
    QStringList tables(const QString &db = QString()) const;
    bool hasDtIndexOn(const QString &table, const QString &column) const;
    QStringList openRecordsIndexColumns() const;
    QVariantMap column(const QString &table, const QString &name) const;
    int count(const QString &sql) const;
    bool buildV17();
    bool buildV21();
    void insertSensorValues();
};

// Runs once before the first test. The attempts setting is not put back by cleanup(), so it holds
// for all tests, including the one that opens a port where nothing listens.
void TstSchemaMySql::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DB::ZrwDbConnectionManager::setAttempts(2, 100);
}

// Gives each test an existing but empty database with the pool connected to it. If a check fails
// here, Qt Test does not run the test body, so the tests need not look at the connection again.
void TstSchemaMySql::init()
{
    // A true left over from another test would make a version 24 database acceptable and break the
    // refusal test.
    fixDbVersion = false;
    m_lines.clear();
    // The observer captures this and writes into m_lines, so it must not outlive the object;
    // cleanup() replaces it with an empty function.
    setSchemaLogObserver([this](const QString &line) { m_lines << line; });
    m_db = std::make_unique<TestDatabase>(QStringLiteral("schemamysql"));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->create());
    QVERIFY(m_db->openConnector());
}

// Shared state is put back here and not at the end of the tests, because a failing QVERIFY or
// QCOMPARE returns from the test function at once and would skip any reset placed after it.
void TstSchemaMySql::cleanup()
{
    setSchemaLogObserver({});
    // version17UpgradesStepByStepAndConvertsSensorNumbers() fixes the clock at a date in 2024.
    // Without this reset the later tests would run with that time as well.
    setClockOverride({});
    fixDbVersion = false;
    m_db.reset();
}

// Makes the test database the default one of the admin connection, so that unqualified table
// names, as in v17Ddl, resolve to it. Statements that spell out the database name do not need it.
bool TstSchemaMySql::adminUse()
{
    return m_db->adminExec(QStringLiteral("USE `%1`").arg(m_db->name()));
}

// Runs the statements in order and stops at the first failure. What ran before stays in place,
// since MySQL commits each DDL statement implicitly, so after a false the fixture may be half
// built and the test should end.
bool TstSchemaMySql::adminRun(const QStringList &statements)
{
    // Repeated on each call, so the statements do not depend on which default database the admin
    // connection had before.
    if (!adminUse())
        return false;
    for (const QString &sql : statements) {
        if (!m_db->adminExec(sql)) {
            // The caller only sees false, and its QVERIFY would only print the helper's name. The
            // failing statement and the server's error are shown here.
            qWarning().noquote() << "fixture statement failed:" << sql << m_db->lastAdminError();
            return false;
        }
    }
    return true;
}

// The schema version is kept as the table comment of objects, for example "v23". It is read here
// over the admin connection and not with getDbVersionMySql(), so that the code under test does not
// confirm itself. An empty db means the database of the current test.
QString TstSchemaMySql::comment(const QString &db) const
{
    const QList<QVariantMap> rows
        = m_db->adminQuery(QStringLiteral("SELECT TABLE_COMMENT FROM information_schema.TABLES "
                                          "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'objects'"),
                           {db.isEmpty() ? m_db->name() : db});
    // A missing table gives a marker that no version text equals, so a failed comparison tells
    // "table absent" from "comment empty".
    return rows.isEmpty() ? QStringLiteral("<no objects>")
                          : rows.first().value(QStringLiteral("TABLE_COMMENT")).toString();
}

// information_schema.TABLES lists views as well as base tables, so a view standing in the place of
// a table counts as present. An empty db means the database of the current test.
QStringList TstSchemaMySql::tables(const QString &db) const
{
    QStringList names;
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? "
                       "ORDER BY TABLE_NAME"),
        {db.isEmpty() ? m_db->name() : db});
    for (const QVariantMap &row : rows)
        names << row.value(QStringLiteral("TABLE_NAME")).toString();
    return names;
}

// The name dt_index is used on several tables, with a different column on logmessages (dtMessage)
// than on the others (dt). Table, index name and column must therefore all match; an index of that
// name on another column gives false.
bool TstSchemaMySql::hasDtIndexOn(const QString &table, const QString &column) const
{
    return !m_db->adminQuery(QStringLiteral("SELECT 1 FROM information_schema.STATISTICS WHERE "
                                            "TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = "
                                            "'dt_index' AND COLUMN_NAME = ?"),
                             {m_db->name(), table, column})
                .isEmpty();
}

// Returns the columns in key order, because the order decides which conditions the index can
// serve. An empty list means that the index does not exist.
QStringList TstSchemaMySql::openRecordsIndexColumns() const
{
    // STATISTICS holds one row for each column of an index, so a three-column index arrives as
    // three rows.
    QStringList columns;
    for (const QVariantMap &row : m_db->adminQuery(
             QStringLiteral("SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE "
                            "TABLE_SCHEMA = ? AND TABLE_NAME = 'events_log' AND INDEX_NAME = "
                            "'events_log_open' ORDER BY SEQ_IN_INDEX"),
             {m_db->name()}))
        columns << row.value(QStringLiteral("COLUMN_NAME")).toString();
    return columns;
}

// Returns an empty map when the column does not exist. Reading a value from it gives an invalid
// QVariant, so the comparison in the test fails with an empty text or 0 and nothing is accessed
// out of range.
QVariantMap TstSchemaMySql::column(const QString &table, const QString &name) const
{
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT COLUMN_TYPE, COLUMN_DEFAULT, ORDINAL_POSITION, IS_NULLABLE FROM "
                       "information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
                       "COLUMN_NAME = ?"),
        {m_db->name(), table, name});
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

// Runs a query that yields a single number, with %1 in the text replaced by the name of the test
// database. It also serves to read a plain value, such as curID in triggerKeepsCurrentValueRow().
// No row gives -1, which no COUNT returns, so it cannot pass for a real 0.
int TstSchemaMySql::count(const QString &sql) const
{
    const QList<QVariantMap> rows = m_db->adminQuery(sql.arg(m_db->name()));
    // A QVariantMap is sorted by key, so first() is the column with the smallest name and not the
    // first one selected. The query must therefore select exactly one column.
    return rows.isEmpty() ? -1 : rows.first().first().toInt();
}

// The statements must run in the order of the list: options refers to objects and optionsname,
// actualoptions refers to options, and events_log refers to sessions. The first statement already
// sets the comment v17, so no separate version step is needed.
bool TstSchemaMySql::buildV17()
{
    return adminRun(v17Ddl);
}

// The additions alter tables that version 17 has, so they run only when the first list succeeded.
// The last of them sets the comment to v21. logmessages is still missing afterwards, which gives
// 13 tables.
bool TstSchemaMySql::buildV21()
{
    return adminRun(v17Ddl) && adminRun(v21Additions);
}

// Six channels whose old sensor numbers are 255, 4095, 0, "", "abc", and for object 6
// first 17, then 300 (the later row counts); plus a name row that is no sensor number.
void TstSchemaMySql::insertSensorValues()
{
    // A failing QVERIFY returns only from this helper, not from the test that called it. That is
    // why the callers ask QTest::currentTestFailed() afterwards and leave by themselves.
    QVERIFY(adminUse());
    // These rows come first because options.objectID is a foreign key to objects.
    for (int id = 1; id <= 6; ++id)
        QVERIFY(m_db->adminExec(
            QStringLiteral("INSERT INTO objects(id, objectType) VALUES(%1, 'channel_humidity')")
                .arg(id)));
    // The ids are given explicitly, since the inserts below refer to them: 2 is the sensor number,
    // 1 the name.
    QVERIFY(m_db->adminExec(QStringLiteral("INSERT INTO optionsname(id, shortName, caption) "
                                           "VALUES(1, 'channel.name', 'Имя'), (2, "
                                           "'channel.sensorID', 'Серийный номер датчика')")));
    // The order matters for object 6. The row with 300 is inserted after the one with 17 and gets
    // the higher id, so InsertOptionsTrigger moves curID in actualoptions on to it and 17 becomes
    // history.
    const QList<QPair<int, QString>> rows = {
        {1, QStringLiteral("255")}, {2, QStringLiteral("4095")}, {3, QStringLiteral("0")},
        {4, QStringLiteral("")},    {5, QStringLiteral("abc")},  {6, QStringLiteral("17")},
        {6, QStringLiteral("300")},
    };
    for (const auto &row : rows)
        QVERIFY(m_db->adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, "
                                               "newValue) VALUES('2020-01-01 00:00:00', ?, 2, ?)"),
                                {row.first, row.second}));
    // The value is numeric on purpose. A conversion that picked rows by their content and not by
    // their key would also turn this 77 into 4D for object 1, and the number of new rows would no
    // longer be four.
    QVERIFY(m_db->adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                           "VALUES('2020-01-01 00:00:00', 1, 1, '77')")));
}

// Starting from an empty database, the routine has to build the complete schema in one run,
// without asking the user anything.
void TstSchemaMySql::databaseWithoutTablesGetsWholeSchemaAtVersion23()
{
    // Must exist before the call, since it collects the message boxes shown while it is alive.
    MessageBoxRecorder boxes;
    QVERIFY(updateDbVersionMySql());
    QVERIFY(boxes.boxes.isEmpty());

    QCOMPARE(tables(), allTables);
    const QList<QVariantMap> triggers = m_db->adminQuery(
        QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS "
                       "WHERE TRIGGER_SCHEMA = ?"),
        {m_db->name()});
    // Exactly one trigger may exist. It fills actualoptions, and a second one on options would do
    // work twice for each inserted value.
    QCOMPARE(triggers.size(), 1);
    QCOMPARE(triggers.first().value(QStringLiteral("TRIGGER_NAME")).toString(),
             QStringLiteral("InsertOptionsTrigger"));
    QCOMPARE(triggers.first().value(QStringLiteral("EVENT_OBJECT_TABLE")).toString(),
             QStringLiteral("options"));
    QVERIFY(hasDtIndexOn(QStringLiteral("channelvalues"), QStringLiteral("dt")));
    QVERIFY(hasDtIndexOn(QStringLiteral("logchannelvalues"), QStringLiteral("dt")));
    QVERIFY(hasDtIndexOn(QStringLiteral("logmessages"), QStringLiteral("dtMessage")));
    QCOMPARE(comment(), QStringLiteral("v23"));

    // A new database gets the full logchannelvalues, with its foreign key.
    QCOMPARE(column(QStringLiteral("logchannelvalues"), QStringLiteral("objectID"))
                 .value(QStringLiteral("COLUMN_TYPE"))
                 .toString(),
             QStringLiteral("smallint(5) unsigned"));
    // The foreign key tells the full table of a new database from the short one that an upgrade
    // creates, which has none.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                  "WHERE CONSTRAINT_SCHEMA = '%1' AND CONSTRAINT_NAME = "
                                  "'FK_CV_ChannelsLog'")),
             1);

    // The key channel.sensorIDStr is created even though there is nothing to convert. Its presence
    // is what keeps step 21-1 from running at later starts.
    const QList<QVariantMap> key = m_db->adminQuery(
        QStringLiteral("SELECT id, caption FROM `%1`.optionsname WHERE shortName = "
                       "'channel.sensorIDStr'")
            .arg(m_db->name()));
    QCOMPARE(key.size(), 1);
    QCOMPARE(key.first().value(QStringLiteral("caption")).toString(),
             QStringLiteral("Текст серийный номер датчика"));
    // With no old sensor numbers in the database the conversion must not write any values.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), 0);

    // A new database does not go through steps 18 to 21: step 1 creates their result directly.
    // Step 21-1 still runs because the sensor key is missing, and then 22_1 and 23 follow. The log
    // writes this step as "21-1" when it starts and as "21_1" when it is complete.
    QStringList expected = openingLines(0);
    expected << QStringLiteral("Update to version 1") << QStringLiteral("Update to version 21-1")
             << prefix + QStringLiteral("Alter version 21_1 complete")
             << prefix + QStringLiteral("Alter version 22_1 complete")
             << prefix + QStringLiteral("Alter version 23 complete");
    QCOMPARE(m_lines, expected);
}

// The first call only builds the database; the second one is under test. It must find all 14
// tables and log nothing beyond the opening lines, which shows that no step ran.
void TstSchemaMySql::currentDatabaseIsLeftAlone()
{
    QVERIFY(updateDbVersionMySql());
    m_lines.clear();
    MessageBoxRecorder boxes;
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(m_lines, openingLines(14));
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(comment(), QStringLiteral("v23"));
    // The one row is the sensor key from the first run. A second row would mean that the second
    // run had added a key again.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.optionsname")), 1);
}

void TstSchemaMySql::missingDatabaseIsCreatedAndMadeCurrent()
{
    // The pool reaches the server alone; the routine creates the database, makes it
    // current and builds the schema in it.
    m_db->drop();
    // With true the pool connects without selecting a database, which is the only way in while the
    // database does not exist.
    QVERIFY(m_db->openConnector(true));
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(tables(), allTables);
    QCOMPARE(comment(), QStringLiteral("v23"));
    // Only the opening is compared here. The count 0 shows that the tables were looked up in the
    // newly created, still empty database.
    QCOMPARE(m_lines.mid(0, 4), openingLines(0));
}

// Each text is stored as the comment of objects on an otherwise complete schema and has to be read
// as version 0.
void TstSchemaMySql::unreadableVersionCommentReadsAsZeroAndEndsAt23_data()
{
    QTest::addColumn<QString>("text");
    // The number alone would be readable, so this row shows that the leading letter is matched in
    // lower case only.
    QTest::newRow("upper-case V") << QStringLiteral("V22");
    QTest::newRow("letter only") << QStringLiteral("v");
    QTest::newRow("no number") << QStringLiteral("vx");
    QTest::newRow("no comment") << QString();
    // A number does follow the letter here, but a version below zero is not taken over and counts
    // as 0 too.
    QTest::newRow("negative") << QStringLiteral("v-3");
}

// Version 0 on a complete schema is the hardest case for repeated steps: all the objects they
// would create are already there.
void TstSchemaMySql::unreadableVersionCommentReadsAsZeroAndEndsAt23()
{
    QFETCH(QString, text);
    QVERIFY(updateDbVersionMySql());
    QVERIFY(m_db->adminExec(
        QStringLiteral("ALTER TABLE `%1`.objects COMMENT='%2'").arg(m_db->name(), text)));
    QCOMPARE(getDbVersionMySql(DBConnector::instance()), 0);
    m_lines.clear();

    // Every step checks before it changes: on the complete schema nothing fails.
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(comment(), QStringLiteral("v23"));
    // Version 0 leads into step 1 even though the tables exist.
    QVERIFY(m_lines.contains(QStringLiteral("Update to version 1")));
    // Step 21-1 depends on the sensor key and not on the version number. The first run already
    // added the key, so the step is skipped although the version reads as 0.
    QVERIFY(!m_lines.contains(QStringLiteral("Update to version 21-1")));
    QCOMPARE(m_lines.last(), prefix + QStringLiteral("Alter version 23 complete"));
    QCOMPARE(tables(), allTables);
    // Still one trigger, so the repeated step 1 recognized the existing one and did not add
    // another.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                                  "TRIGGER_SCHEMA = '%1'")),
             1);
    // Counts tables and not rows, since STATISTICS has a row for each indexed column. The three
    // are channelvalues, logchannelvalues and logmessages.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT TABLE_NAME) FROM "
                                  "information_schema.STATISTICS WHERE TABLE_SCHEMA = '%1' AND "
                                  "INDEX_NAME = 'dt_index'")),
             3);
}

// The longest upgrade path: structure, log, and converted data are all checked after a single run
// from version 17 to 23.
void TstSchemaMySql::version17UpgradesStepByStepAndConvertsSensorNumbers()
{
    QVERIFY(buildV17());
    insertSensorValues();
    if (QTest::currentTestFailed())
        return;
    const QDateTime at(QDate(2024, 3, 5), QTime(6, 7, 8));
    // The converted rows get their dt from this clock, so the time can be compared exactly further
    // down. The lambda holds a copy of the time and stays valid after this function has returned;
    // cleanup() removes it.
    setClockOverride([at] { return at; });

    QVERIFY(updateDbVersionMySql());

    // Twelve tables, which is the complete set without logchannelvalues and logmessages.
    QStringList expected = openingLines(12);
    // Steps 18 to 21 log only their start and share one closing line without a number. From 21-1
    // on each step logs its own completion.
    expected << QStringLiteral("Update to version 18") << QStringLiteral("Update to version 19")
             << QStringLiteral("Update to version 20") << QStringLiteral("Update to version 21")
             << prefix + QStringLiteral("Alter version complete")
             << QStringLiteral("Update to version 21-1")
             << prefix + QStringLiteral("Alter version 21_1 complete")
             << prefix + QStringLiteral("Alter version 22_1 complete")
             << prefix + QStringLiteral("Alter version 23 complete");
    QCOMPARE(m_lines, expected);
    QCOMPARE(comment(), QStringLiteral("v23"));
    QCOMPARE(tables(), allTables);

    // The version 17 fixture creates this column as varchar(255), so the wider type proves that
    // the upgrade changed an existing table.
    QCOMPARE(column(QStringLiteral("options"), QStringLiteral("newValue"))
                 .value(QStringLiteral("COLUMN_TYPE"))
                 .toString(),
             QStringLiteral("varchar(1000)"));
    QVERIFY(hasDtIndexOn(QStringLiteral("channelvalues"), QStringLiteral("dt")));
    QVERIFY(hasDtIndexOn(QStringLiteral("logmessages"), QStringLiteral("dtMessage")));
    QCOMPARE(column(QStringLiteral("logmessages"), QStringLiteral("mestype"))
                 .value(QStringLiteral("COLUMN_TYPE"))
                 .toString(),
             QStringLiteral("char(30)"));

    // The short table of the upgrade: signed ids, no foreign key, no dt_index, and rssi
    // right after newValue with the default 0.
    QCOMPARE(column(QStringLiteral("logchannelvalues"), QStringLiteral("objectID"))
                 .value(QStringLiteral("COLUMN_TYPE"))
                 .toString(),
             QStringLiteral("int(11)"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                  "WHERE CONSTRAINT_SCHEMA = '%1' AND TABLE_NAME = "
                                  "'logchannelvalues'")),
             0);
    QVERIFY(!hasDtIndexOn(QStringLiteral("logchannelvalues"), QStringLiteral("dt")));
    const QVariantMap rssi = column(QStringLiteral("logchannelvalues"), QStringLiteral("rssi"));
    QCOMPARE(rssi.value(QStringLiteral("COLUMN_DEFAULT")).toString(), QStringLiteral("0"));
    // ORDINAL_POSITION is the place of the column in the table. Comparing it with newValue plus
    // one leaves the absolute position open, so a column added further to the front would not
    // break the check.
    QCOMPARE(rssi.value(QStringLiteral("ORDINAL_POSITION")).toInt(),
             column(QStringLiteral("logchannelvalues"), QStringLiteral("newValue"))
                     .value(QStringLiteral("ORDINAL_POSITION"))
                     .toInt()
                 + 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS "
                                  "WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = 'logchannelvalues' "
                                  "AND CONSTRAINT_TYPE = 'PRIMARY KEY'")),
             1);

    // The converted sensor numbers, each the current value of its object.
    const QList<QVariantMap> converted = m_db->adminQuery(
        QStringLiteral("SELECT o.objectID, o.newValue, o.dt, a.curID = o.id AS is_current FROM "
                       "`%1`.options o JOIN `%1`.optionsname n ON n.id = o.optionID LEFT JOIN "
                       "`%1`.actualoptions a ON a.objectID = o.objectID AND a.optionID = "
                       "o.optionID WHERE n.shortName = 'channel.sensorIDStr' ORDER BY o.objectID")
            .arg(m_db->name()));
    // Keyed by object, so that the comparison below also reveals objects that should have no
    // converted value: 4 and 5 must not appear at all.
    QMap<int, QString> values;
    for (const QVariantMap &row : converted) {
        values.insert(row.value(QStringLiteral("objectID")).toInt(),
                      row.value(QStringLiteral("newValue")).toString());
        QCOMPARE(row.value(QStringLiteral("dt")).toDateTime(), at);
        // The query yields 1 only if actualoptions points to this very row. Because of the LEFT
        // JOIN, a row without an entry there is still listed, with NULL, which reads as 0 and
        // fails the check.
        QCOMPARE(row.value(QStringLiteral("is_current")).toInt(), 1);
    }
    // The numbers become upper-case hexadecimal, filled up with a zero to an even number of
    // digits: 255 is FF, 4095 is FFF and becomes 0FFF, 0 becomes 00, and 300 is 12C and becomes
    // 012C. The empty text and "abc" are no numbers and give no row. For object 6 only the current
    // 300 counts, not the older 17.
    const QMap<int, QString> expectedValues = {{1, QStringLiteral("FF")},
                                               {2, QStringLiteral("0FFF")},
                                               {3, QStringLiteral("00")},
                                               {6, QStringLiteral("012C")}};
    QCOMPARE(values, expectedValues);
    QCOMPARE(m_db->adminQuery(QStringLiteral("SELECT caption FROM `%1`.optionsname WHERE "
                                             "shortName = 'channel.sensorIDStr'")
                                  .arg(m_db->name()))
                 .first()
                 .value(QStringLiteral("caption"))
                 .toString(),
             QStringLiteral("Текст серийный номер датчика"));
}

// The conversion has to take effect completely or not at all. If the new key stayed behind after a
// failure, the next start would take the conversion for done and the remaining values would never
// be converted.
void TstSchemaMySql::interruptedSensorConversionLeavesNothingAndRunsAgain()
{
    QVERIFY(buildV17());
    insertSensorValues();
    if (QTest::currentTestFailed())
        return;
    // The server refuses the converted row of object 2, after that of object 1 went in.
    QVERIFY(adminRun({QStringLiteral("CREATE TRIGGER RefuseOneValue BEFORE INSERT ON options FOR "
                                     "EACH ROW IF NEW.newValue = '0FFF' THEN SIGNAL SQLSTATE "
                                     "'45000' SET MESSAGE_TEXT = 'refused'; END IF")}));
    // Eight rows: seven sensor numbers and the one name.
    const int rowsBefore = count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options"));

    QVERIFY(!updateDbVersionMySql());
    QCOMPARE(m_lines.last(), prefix + QStringLiteral("Update stopped: step 21-1 failed"));
    // Steps 18 to 21 did run before the failure, yet the stored version is still 17. The comment
    // is thus not advanced step by step, and the next start begins at 18 again.
    QCOMPARE(comment(), QStringLiteral("v17"));
    // Neither the new key, which marks the conversion done, nor a converted row is left.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.optionsname WHERE shortName = "
                                  "'channel.sensorIDStr'")),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), rowsBefore);

    // With the obstacle gone, the same database must go through without any other repair.
    QVERIFY(adminRun({QStringLiteral("DROP TRIGGER RefuseOneValue")}));
    m_lines.clear();
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(comment(), QStringLiteral("v23"));
    // Four more rows, for objects 1, 2, 3 and 6. A row left from the interrupted run would make
    // the number higher.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), rowsBefore + 4);
}

// The sensor key alone decides whether values are converted. Here it is present while the old
// numbers have no converted counterpart, and the routine must still leave the values untouched.
void TstSchemaMySql::version21WithSensorKeyChangesNoValues()
{
    QVERIFY(buildV21());
    insertSensorValues();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(adminRun({QStringLiteral("INSERT INTO optionsname(id, shortName, caption) VALUES(3, "
                                     "'channel.sensorIDStr', 'x')")}));
    const int rowsBefore = count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options"));

    QVERIFY(updateDbVersionMySql());

    // There is no line for step 21-1 between the opening and step 22_1. The count 13 includes
    // logchannelvalues; logmessages is created during this run.
    QStringList expected = openingLines(13);
    expected << prefix + QStringLiteral("Alter version 22_1 complete")
             << prefix + QStringLiteral("Alter version 23 complete");
    QCOMPARE(m_lines, expected);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.options")), rowsBefore);
    // The three keys are channel.name, channel.sensorID and the channel.sensorIDStr inserted
    // above. The existing key must not be doubled or replaced.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.optionsname")), 3);
    QCOMPARE(comment(), QStringLiteral("v23"));
    QCOMPARE(tables(), allTables);
}

// A database can carry version 22 and still lack the column informer. The fixture reproduces that
// with an older form of logmessages, in which mestype is also shorter.
void TstSchemaMySql::version22AddsMissingInformerColumnAfterId()
{
    QVERIFY(buildV21());
    QVERIFY(adminRun({QStringLiteral("CREATE TABLE logmessages (id int(10) unsigned NOT NULL "
                                     "AUTO_INCREMENT, mestype char(20) NOT NULL, client char(250) "
                                     "NOT NULL, message char(250) NOT NULL, dtMessage DATETIME NOT "
                                     "NULL, validate SMALLINT(5), errMess char(250), PRIMARY KEY "
                                     "(id)) ENGINE=InnoDB DEFAULT CHARSET=utf8"),
                      QStringLiteral("CREATE INDEX dt_index ON logmessages(dtMessage)"),
                      QStringLiteral("INSERT INTO optionsname(shortName, caption) "
                                     "VALUES('channel.sensorIDStr', 'x')"),
                      QStringLiteral("ALTER TABLE objects COMMENT='v22'")}));

    QVERIFY(updateDbVersionMySql());

    // Step 22_1 runs although the stored version is already 22; otherwise the missing column would
    // not be noticed.
    QStringList expected = openingLines(14);
    expected << prefix + QStringLiteral("Alter version 22_1 complete")
             << prefix + QStringLiteral("Alter version 23 complete");
    QCOMPARE(m_lines, expected);
    const QVariantMap informer = column(QStringLiteral("logmessages"), QStringLiteral("informer"));
    QCOMPARE(informer.value(QStringLiteral("COLUMN_TYPE")).toString(), QStringLiteral("char(3)"));
    // Positions count from 1 and id is the first column, so 2 means directly after id. Appended at
    // the end, the column would be number 8.
    QCOMPARE(informer.value(QStringLiteral("ORDINAL_POSITION")).toInt(), 2);
    // The fixture creates mestype as char(20), so the same run also has to widen it.
    QCOMPARE(column(QStringLiteral("logmessages"), QStringLiteral("mestype"))
                 .value(QStringLiteral("COLUMN_TYPE"))
                 .toString(),
             QStringLiteral("char(30)"));
    QCOMPARE(comment(), QStringLiteral("v23"));
}

// A database of a later version must not be touched, since this program cannot know what that
// version changed.
void TstSchemaMySql::newerVersionIsRefusedAndLeftUnchanged()
{
    QVERIFY(updateDbVersionMySql());
    QVERIFY(m_db->adminExec(
        QStringLiteral("ALTER TABLE `%1`.objects COMMENT='v24'").arg(m_db->name())));
    // Gives the routine something it could repair. If the table is still missing afterwards, no
    // step ran.
    QVERIFY(adminRun({QStringLiteral("DROP TABLE logmessages")}));
    m_lines.clear();
    MessageBoxRecorder boxes;

    QVERIFY(!updateDbVersionMySql());

    // The refusal is shown to the user exactly once, with both the supported and the found version
    // in the text.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Ошибка версии базы данных"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Программа работает с базой данных не старше версии 23, а ваша база "
                            "данных имеет версию 24.\nПопробуйте обновить программу или создайте "
                            "новую базу данных."));
    QCOMPARE(comment(), QStringLiteral("v24"));
    QVERIFY(!tables().contains(QStringLiteral("logmessages")));
    // The routine stops after reading the version; a refusal adds no line of its own to the log.
    QCOMPARE(m_lines, openingLines(13));
}

void TstSchemaMySql::newerVersionIsCorrectedWithFixSwitch()
{
    QVERIFY(updateDbVersionMySql());
    QVERIFY(m_db->adminExec(
        QStringLiteral("ALTER TABLE `%1`.objects COMMENT='v24'").arg(m_db->name())));
    QVERIFY(adminRun({QStringLiteral("DROP TABLE logmessages")}));
    m_lines.clear();
    MessageBoxRecorder boxes;
    // Set only now, after the database was built in the normal way, so the switch affects just the
    // call under test. cleanup() turns it off again, also when a check fails.
    fixDbVersion = true;

    QVERIFY(updateDbVersionMySql());

    QVERIFY(boxes.boxes.isEmpty());
    // The switch rewrites the stored version from 24 to 23. The structure is not compared, as the
    // still missing table below shows.
    QCOMPARE(comment(), QStringLiteral("v23"));
    // Taken for version 23 at once: no step runs.
    QVERIFY(!tables().contains(QStringLiteral("logmessages")));
    QCOMPARE(m_lines, openingLines(13));
}

void TstSchemaMySql::failingStepStopsUpgradeAndKeepsStoredVersion()
{
    // A view in the place of logmessages: step 22_1 finds it with its column informer,
    // step 23 cannot alter a view.
    QVERIFY(buildV21());
    // The sensor key is inserted so that step 21-1 has nothing to do and the run reaches step 23,
    // where the failure is wanted.
    QVERIFY(adminRun({QStringLiteral("INSERT INTO optionsname(shortName, caption) "
                                     "VALUES('channel.sensorIDStr', 'x')"),
                      QStringLiteral("CREATE VIEW logmessages AS SELECT 1 AS id, 'S' AS "
                                     "informer, 'x' AS mestype"),
                      QStringLiteral("ALTER TABLE objects COMMENT='v22'")}));
    MessageBoxRecorder boxes;

    QVERIFY(!updateDbVersionMySql());

    QCOMPARE(comment(), QStringLiteral("v22"));
    // The name of the failed step is the last line, so nothing was attempted after it.
    QCOMPARE(m_lines.last(), prefix + QStringLiteral("Update stopped: step 23 failed"));
    QVERIFY(!m_lines.contains(prefix + QStringLiteral("Alter version 23 complete")));
    // A failed step is reported through the log and the return value only. Message boxes appear
    // for a refused version and for a database that cannot be reached.
    QVERIFY(boxes.boxes.isEmpty());
}

void TstSchemaMySql::failedRunIsCompletedByNextStart()
{
    // A view in the place of logchannelvalues: step 20 leaves it, step 21 cannot add rssi.
    QVERIFY(buildV17());
    QVERIFY(adminRun({QStringLiteral("CREATE VIEW logchannelvalues AS SELECT 1 AS objectID")}));

    QVERIFY(!updateDbVersionMySql());
    QCOMPARE(comment(), QStringLiteral("v17"));
    QCOMPARE(m_lines.last(), prefix + QStringLiteral("Update stopped: step 21 failed"));
    // Nothing after the failed step ran.
    QVERIFY(!tables().contains(QStringLiteral("logmessages")));
    // The sensor key is missing because step 21-1 comes after the failed step 21. The fixture
    // itself adds no keys, so the table is empty.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.optionsname")), 0);

    // Once the conflict is gone the next start repeats the steps from version 17, the
    // ones that had their change already included, and ends at 23.
    QVERIFY(adminRun({QStringLiteral("DROP VIEW logchannelvalues")}));
    m_lines.clear();
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(comment(), QStringLiteral("v23"));
    QCOMPARE(tables(), allTables);
    // The two lines show that the second run started from the stored version 17 and not from the
    // step that had failed.
    QVERIFY(m_lines.contains(QStringLiteral("Update to version 18")));
    QVERIFY(m_lines.contains(QStringLiteral("Update to version 19")));
    QCOMPARE(m_lines.last(), prefix + QStringLiteral("Alter version 23 complete"));
}

// Step 1 creates the objects table early, together with its version comment. If that comment
// survived a failure further on, the next start would take the incomplete database for a current
// one.
void TstSchemaMySql::failedCreationDoesNotClaimCurrentVersion()
{
    // A view named logmessages in an otherwise empty database: its index cannot be made.
    QVERIFY(adminRun({QStringLiteral("CREATE VIEW logmessages AS SELECT 1 AS id")}));

    QVERIFY(!updateDbVersionMySql());
    QCOMPARE(m_lines.last(), prefix + QStringLiteral("Update stopped: step 1 failed"));
    // objects was created with the comment of the current version; the failed run must
    // not leave that claim behind.
    QCOMPARE(getDbVersionMySql(DBConnector::instance()), 0);
    // The table exists, so the version 0 above comes from its comment and not from a missing
    // table.
    QVERIFY(tables().contains(QStringLiteral("objects")));

    QVERIFY(adminRun({QStringLiteral("DROP VIEW logmessages")}));
    m_lines.clear();
    QVERIFY(updateDbVersionMySql());
    // Version 0 sends the second run through step 1 again, which has to accept the tables made by
    // the first run and add the missing ones.
    QVERIFY(m_lines.contains(QStringLiteral("Update to version 1")));
    QCOMPARE(tables(), allTables);
    QCOMPARE(comment(), QStringLiteral("v23"));
}

// actualoptions holds one row for each pair of object and option, pointing to the latest row in
// options. The trigger maintains it, so a plain INSERT into options is enough.
void TstSchemaMySql::triggerKeepsCurrentValueRow()
{
    QVERIFY(updateDbVersionMySql());
    // The row ids are chosen by hand and far apart, so that curID can be compared with fixed
    // numbers and not mistaken for the object or option id.
    QVERIFY(adminRun(
        {QStringLiteral("INSERT INTO objects(id, objectType) VALUES(5, 'channel_humidity')"),
         QStringLiteral("INSERT INTO optionsname(id, shortName, caption) VALUES(7, 'k', 'c')"),
         QStringLiteral("INSERT INTO options(id, dt, objectID, optionID, newValue) VALUES(100, "
                        "NOW(), 5, 7, 'a')")}));
    // The text keeps its %1, which count() replaces with the database name. The result is then
    // curID itself and not a number of rows.
    const QString cur = QStringLiteral(
        "SELECT curID FROM `%1`.actualoptions WHERE objectID = 5 AND optionID = 7");
    QCOMPARE(count(cur), 100);
    QVERIFY(adminRun({QStringLiteral("INSERT INTO options(id, dt, objectID, optionID, newValue) "
                                     "VALUES(140, NOW(), 5, 7, 'b')")}));
    QCOMPARE(count(cur), 140);
    // The second insert met the unique key on objectID and optionID, so the trigger updated the
    // row from 100 to 140 and did not add one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM `%1`.actualoptions")), 1);
}

// The check for an existing trigger goes by the table it belongs to and not by its name, so a
// trigger that was set up under another name is recognized too.
void TstSchemaMySql::triggerOfAnyNameOnOptionsCounts()
{
    // The first three statements create objects, optionsname and options, the smallest set that
    // the foreign keys of options allow, and leave out the trigger.
    QVERIFY(adminRun({v17Ddl.at(0), v17Ddl.at(1), v17Ddl.at(2)}));
    QVERIFY(!optionsTriggerExistsMySql());
    QVERIFY(adminRun({QStringLiteral("CREATE TABLE other (id INT)"),
                      QStringLiteral("CREATE TRIGGER OtherTableTrigger AFTER INSERT ON other FOR "
                                     "EACH ROW SET @x = 1")}));
    // A trigger on another table of the same database must not count as the one on options.
    QVERIFY(!optionsTriggerExistsMySql());
    QVERIFY(adminRun({QStringLiteral("CREATE TRIGGER SomeOtherName AFTER INSERT ON options FOR "
                                     "EACH ROW SET @x = NEW.id")}));
    // Starts as false, so the check below proves that the function set it. A false result with ok
    // true means "no trigger", while ok false means that the question could not be answered.
    bool ok = false;
    QVERIFY(optionsTriggerExistsMySql(&ok));
    QVERIFY(ok);
}

// Without a connection each entry point has to return failure, and the user is told once.
void TstSchemaMySql::noConnectionRunsNothingAndFails()
{
    MessageBoxRecorder boxes;
    // A port where nothing listens: the pool has no connection to give.
    QVERIFY(!DBConnector::instance()->open(QStringLiteral("127.0.0.1"), 1, m_db->name(),
                                           m_db->server().user, m_db->server().password, false));
    QVERIFY(!updateDbVersionMySql());
    // One box for the whole run: the routine ends at the failed connection and does not go on to
    // report a version error.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Ошибка базы данных"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Программа не может подключиться/создать базу данных:\n%1")
                 .arg(m_db->name()));
    QVERIFY(m_lines.contains(prefix + QStringLiteral("Create db error")));
    QVERIFY(!runSchemaStatement(QStringLiteral("SELECT 1")));
    // Starts as true this time, so that the function has to clear it actively.
    bool ok = true;
    QVERIFY(!optionsTriggerExistsMySql(&ok));
    QVERIFY(!ok);
    QVERIFY(!ensureDatabaseExists());
    // The admin connection does not use the pool and still works, so the empty database made in
    // init() can be inspected.
    QVERIFY(tables().isEmpty());
}

// In a LIKE pattern an underscore stands for any single character, and the test names contain
// several. A lookup by pattern alone would find a similar database and skip creating the right
// one.
void TstSchemaMySql::ensureDatabaseExistsMatchesNameExactly()
{
    // tst_ens_a_<pid> is missing; a database that its LIKE pattern would match exists.
    TestDatabase target(QStringLiteral("ens_a"));
    // Replacing each underscore gives a different name that the pattern still matches: for process
    // 42, tst_ens_a_42 becomes tstxensxax42.
    QString decoy = target.name();
    decoy.replace(QLatin1Char('_'), QLatin1Char('x'));
    QVERIFY(m_db->adminExec(QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(decoy)));
    // Checks the fixture itself: if the pattern did not match the decoy, the test would pass
    // without proving anything.
    QVERIFY(!m_db->adminQuery(QStringLiteral("SHOW DATABASES LIKE ?"), {target.name()}).isEmpty());

    QVERIFY(target.openConnector(true));
    QtMessageRecorder log;
    const bool exists = ensureDatabaseExists();
    // Dropped before the first check on the result, because a failing check returns at once and
    // would leave the decoy on the server.
    m_db->adminExec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(decoy));
    QVERIFY(exists);
    QVERIFY(log.contains(QStringLiteral("Try create Database %1").arg(target.name()),
                         QStringLiteral("Info")));
    QVERIFY(log.contains(QStringLiteral("Try create return 0"), QStringLiteral("Info")));
    QVERIFY(!log.contains(QStringLiteral("is exist - OK")));
    QCOMPARE(m_db->adminQuery(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA "
                                             "WHERE SCHEMA_NAME = ?"),
                              {target.name()})
                 .size(),
             1);

    // The second call must take the other branch, finding the database by its exact name and
    // creating nothing.
    log.clear();
    QVERIFY(ensureDatabaseExists());
    QVERIFY(log.contains(QStringLiteral("Database %1 is exist - OK").arg(target.name()),
                         QStringLiteral("Info")));
    QVERIFY(!log.contains(QStringLiteral("Try create")));
}

// Inside a quoted MySQL identifier a backquote has to be doubled, or it would end the name early.
// The name here contains one, so that each statement built from it is put to the test.
void TstSchemaMySql::ensureDatabaseExistsQuotesBackquoteInName()
{
    const QString name = QStringLiteral("tst_ens`q_%1").arg(QCoreApplication::applicationPid());
    const QString dropSql
        = QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quoteMySqlIdentifier(name));
    // Removes a database left over under the same name, since process ids are reused. Otherwise
    // the creation below would not be exercised.
    QVERIFY(m_db->adminExec(dropSql));
    QVERIFY(DBConnector::instance()->open(QStringLiteral("127.0.0.1"), m_db->server().port, name,
                                          m_db->server().user, m_db->server().password, true));
    // This and the following results are only stored and get checked after the database is
    // dropped, because a failing check would leave the function before the drop.
    const bool exists = ensureDatabaseExists();
    const int listed
        = m_db->adminQuery(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA "
                                          "WHERE SCHEMA_NAME = ?"),
                           {name})
              .size();
    // The whole routine then works on that database too.
    bool upgraded = false;
    QStringList names;
    // Opened a second time, now with the database selected, which is possible only once it exists.
    // If either part fails, upgraded stays false and the check at the end reports it.
    if (exists
        && DBConnector::instance()->open(QStringLiteral("127.0.0.1"), m_db->server().port, name,
                                         m_db->server().user, m_db->server().password, false)) {
        upgraded = updateDbVersionMySql();
        // The name has to be passed, as the default would list the database made in init().
        names = tables(name);
    }
    m_db->adminExec(dropSql);
    QVERIFY(exists);
    QCOMPARE(listed, 1);
    QVERIFY(upgraded);
    QCOMPARE(names, allTables);
}

// The index on events_log is ensured at each start, apart from the numbered steps, so a database
// already at version 23 gets it without a new version number.
void TstSchemaMySql::everyDatabaseGetsTheIndexOfOpenRecords()
{
    // Also the expected key order: openRecordsIndexColumns() returns the columns by their position
    // in the index.
    const QStringList columns {QStringLiteral("closeDT"), QStringLiteral("mesType"),
                               QStringLiteral("messageID")};
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(openRecordsIndexColumns(), columns);
    // A database an earlier program made at the current version gets it at the next start,
    // and nothing else changes.
    QVERIFY(adminRun({QStringLiteral("DROP INDEX events_log_open ON events_log")}));
    // Confirms that the index is really gone, so that finding it after the second run proves it
    // was created again.
    QVERIFY(openRecordsIndexColumns().isEmpty());
    m_lines.clear();
    QVERIFY(updateDbVersionMySql());
    QCOMPARE(openRecordsIndexColumns(), columns);
    // Adding the index leaves no line in the log: the run looks like one on an unchanged database.
    QCOMPARE(m_lines, openingLines(14));
    QCOMPARE(comment(), QStringLiteral("v23"));
}

// A QCoreApplication without a GUI is enough, because the tests read message boxes from a
// recorder. The class with Q_OBJECT is defined in this source file, so its moc output has to be
// included after it.
QTEST_GUILESS_MAIN(TstSchemaMySql)
#include "tst_schemamysql.moc"
