/*
 * Checks how the SQL Server schema routine creates a database and upgrades an old one, without a
 * server. A scripted runner takes the place of the database: a test tells it which rows each
 * catalogue question gets and which statements fail, calls the whole routine or a single step, and
 * compares the recorded SQL, the log lines and the stored versions with expected lists. The
 * runner, the log observer, the clock and the connector's database name are state shared by the
 * whole process, so init sets them before each test and cleanup detaches the first three. Separate
 * tests cover the ODBC connection string, which is also split again by a small parser to prove
 * that no value leaks into another attribute.
 */
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "db/dbconnector.h"
#include "db/schemamssql.h"
#include "db/sqlrunner.h"
#include "db/zrwdbconnectionmanager.h"
#include "recorders.h"

#include <QtTest>

#include <functional>

namespace {

// Prefix of most of the routine's log lines. Some lines are logged without it, such as "Select
// from Table_Schema" and "Update to version 21", so expected lists add it line by line.
const QString P = QStringLiteral("DB. Change db version.");

// The WHERE clause filters on the joined property's name, so the left join behaves like an inner
// one: an objects table without the property gives no row at all, not a row with a null value. The
// version reader reports that as -1.
const char *const selectVersion
    = "SELECT tableDesc.value from sys.tables left join sys.extended_properties tableDesc on "
      "tables.object_id = tableDesc.major_id and tableDesc.name = 'TableDescription' where "
      "tableDesc.name in('TableDescription') and sys.tables.name='objects'";
// Fetches the names of all indexes of the table; whether dt_index is among them is decided from
// the returned rows, not in SQL.
const char *const channelValuesIndexes = "SELECT i.name FROM sys.indexes i JOIN sys.tables t ON "
                                         "t.object_id = i.object_id WHERE t.name = 'channelvalues'";
// Must stay equal to the routine's text to the letter, as the tests compare whole statements and
// also use this one as a needle to make the step fail.
const char *const createChannelValuesIndex
    = "CREATE INDEX dt_index ON channelvalues(dt ASC, objectID ASC);";
// Every run, a current database's too, gives the journal its index of open records.
const char *const openRecordsIndexes = "SELECT i.name FROM sys.indexes i JOIN sys.tables t ON "
                                       "t.object_id = i.object_id WHERE t.name = 'events_log'";
// Sent after the version has been stored, both for a new and for an existing database, whenever
// events_log has no index of this name.
const char *const createOpenRecordsIndex
    = "CREATE INDEX events_log_open ON events_log (closeDT, mesType, messageID);";
// Every upgrade, a current database's too, makes the session address hold an IPv6 peer.
const char *const widenSessionsAddress
    = "IF COL_LENGTH('dbo.sessions', 'fromIP') < 200 ALTER TABLE dbo.sessions ALTER COLUMN "
      "fromIP NVARCHAR(100) NOT NULL;";

// The create statements of a new database, step by step, as the schema defines them.
const char *const goldenCreate[] = {
    /* 1 */ "IF OBJECT_ID('dbo.objects', 'U') IS NULL BEGIN CREATE TABLE dbo.objects (id INT NOT "
            "NULL PRIMARY KEY CLUSTERED,objectType NVARCHAR(250) NOT NULL,deleted TINYINT NOT NULL "
            "DEFAULT '0');\nEXEC sys.sp_addextendedproperty "
            "@name=N'TableDescription',@value=N'v1',@level0type=N'SCHEMA',@level0name=N'dbo',@"
            "level1type=N'TABLE',@level1name=N'objects';\n END",
    /* 2 */
    "IF OBJECT_ID('dbo.optionsname', 'U') IS NULL BEGIN\nCREATE TABLE dbo.optionsname (id INT NOT "
    "NULL IDENTITY(1,1) PRIMARY KEY CLUSTERED, shortName NVARCHAR(100) UNIQUE, caption "
    "NVARCHAR(500), unit NVARCHAR(50) DEFAULT '');\nEND",
    /* 3 */
    "IF OBJECT_ID('dbo.options', 'U') IS NULL BEGIN\nCREATE TABLE dbo.options (id INT NOT NULL "
    "IDENTITY(1,1) PRIMARY KEY CLUSTERED, dt DATETIME NOT NULL, objectID INT NOT NULL REFERENCES "
    "objects(id), optionID INT NOT NULL REFERENCES optionsName(id), newValue NVARCHAR(1000) NOT "
    "NULL);\nEND",
    /* 4 */
    "IF OBJECT_ID('dbo.actualoptions', 'U') IS NULL BEGIN\nCREATE TABLE dbo.actualoptions (curID "
    "INT NOT NULL REFERENCES options(id), objectID INT NOT NULL REFERENCES objects(id), optionID "
    "INT NOT NULL REFERENCES optionsName(id), CONSTRAINT PK_ActualOption_objID_optID PRIMARY KEY "
    "(objectID, optionID) );\nEND",
    /* 5 */
    "IF NOT EXISTS (select * from sys.objects where schema_id=SCHEMA_ID('dbo') AND type='TR' and "
    "name='after_add_option')\nBEGIN\nEXECUTE ('CREATE TRIGGER after_add_option ON dbo.options "
    "AFTER INSERT AS MERGE INTO dbo.actualoptions AS ao USING (SELECT objectID, optionID, id FROM "
    "inserted) AS no ON ao.objectID=no.objectID AND ao.optionID=no.optionID WHEN NOT MATCHED BY "
    "TARGET THEN INSERT(objectID, optionID, curID) VALUES(no.objectID, no.optionID, no.id) WHEN "
    "MATCHED THEN UPDATE SET ao.curID=no.id;')\nEND\n",
    /* 6 */
    "IF OBJECT_ID('dbo.channelvalues', 'U') IS NULL BEGIN CREATE TABLE dbo.channelvalues (objectID "
    "INT NOT NULL REFERENCES objects(id), id INT NOT NULL, dt DATETIME NOT NULL, newValue SMALLINT "
    "NOT NULL,CONSTRAINT PK_ChannelValues_oID_id PRIMARY KEY (objectID, id) );\nEND",
    /* 7 */
    "IF OBJECT_ID('dbo.messages', 'U') IS NULL BEGIN CREATE TABLE dbo.messages (id INT NOT NULL "
    "PRIMARY KEY CLUSTERED,messageText TEXT NOT NULL);\nEND",
    /* 8 */
    "IF OBJECT_ID('dbo.objects_connector', 'U') IS NULL BEGIN CREATE TABLE dbo.objects_connector "
    "(parentID INT NOT NULL REFERENCES objects(id),childID INT NOT NULL REFERENCES objects(id),idx "
    "INT NOT NULL,CONSTRAINT PK_ObjectsConnector_parID_chldID PRIMARY KEY (parentID, childID) "
    ");\nEND",
    /* 9 */
    "IF OBJECT_ID('dbo.files', 'U') IS NULL BEGIN CREATE TABLE dbo.files (id INT NOT NULL PRIMARY "
    "KEY CLUSTERED,bytes VARCHAR(max) NOT NULL);\nEND",
    /* 10 */
    "IF OBJECT_ID('sessions', 'U') IS NULL BEGIN CREATE TABLE sessions (id INT NOT NULL PRIMARY "
    "KEY CLUSTERED,userID INT NOT NULL REFERENCES objects(id),connectDT DATETIME NOT "
    "NULL,disconnectDT DATETIME NULL DEFAULT NULL,fromIP NVARCHAR(100) NOT NULL);\nEND",
    /* 11 */
    "IF OBJECT_ID('events_log', 'U') IS NULL BEGIN CREATE TABLE events_log (id INT NOT NULL "
    "PRIMARY KEY CLUSTERED,objectID INT NOT NULL REFERENCES objects(id),openDT DATETIME NOT "
    "NULL,closeDT DATETIME NULL DEFAULT NULL,ackDT DATETIME NULL DEFAULT NULL,messageID INT NOT "
    "NULL,mesType VARCHAR(10) NOT NULL CHECK (mesType "
    "IN('log','info','warning','error','user_log')),args TEXT NOT NULL,ackSession INT NULL DEFAULT "
    "NULL REFERENCES sessions(id));\nEND",
    /* 12 */
    "IF OBJECT_ID('light_schedule_days', 'U') IS NULL BEGIN CREATE TABLE light_schedule_days (id "
    "INT NOT NULL IDENTITY(1,1) PRIMARY KEY CLUSTERED,dayID INT NOT NULL REFERENCES "
    "objects(id),offsetMin INT NOT NULL,power INT NOT NULL);\nEND",
    /* 13 */
    "IF OBJECT_ID('light_schedule', 'U') IS NULL BEGIN CREATE TABLE light_schedule (id INT NOT "
    "NULL IDENTITY(1,1) PRIMARY KEY CLUSTERED,scheduleID INT NOT NULL REFERENCES "
    "objects(id),dayIndex INT NOT NULL,dayScheduleID INT NOT NULL REFERENCES objects(id));\nEND",
    /* 14 */
    "IF OBJECT_ID('dbo.logchannelvalues', 'U') IS NULL BEGIN CREATE TABLE dbo.logchannelvalues "
    "(objectID INT NOT NULL, id INT NOT NULL, logId INT NOT NULL, dt DATETIME NOT NULL, dtWrite "
    "DATETIME NOT NULL, newValue SMALLINT NOT NULL, rssi SMALLINT NOT NULL,CONSTRAINT "
    "PK_logchannelvalues PRIMARY KEY (objectID, id, dt));\nEND",
    /* 15 */
    "IF OBJECT_ID('dbo.logmessages', 'U') IS NULL BEGIN CREATE TABLE dbo.logmessages (id INT "
    "IDENTITY(1, 1), informer NVARCHAR(3) NOT NULL, mestype NVARCHAR(30) NOT NULL, client "
    "NVARCHAR(250) NOT NULL, message NVARCHAR(250) NOT NULL, dtMessage DATETIME NOT NULL, validate "
    "TINYINT, errMess NVARCHAR(250), CONSTRAINT PK_logmessages PRIMARY KEY (id));\nEND",
    /* 15 */
    "SELECT i.name FROM sys.indexes i JOIN sys.tables t ON t.object_id = i.object_id WHERE t.name "
    "= 'logmessages'",
    /* 15 */ "CREATE INDEX dt_index ON logmessages(dtMessage ASC);",
};

// Builds the statement expected for storing a version: writeVersion(23) holds @value=N'v23'. The
// procedure updates an existing property, which a new database has because the first create
// statement adds it as v1.
QString writeVersion(int v)
{
    return QStringLiteral("EXEC sys.sp_updateextendedproperty @name=N'TableDescription',"
                          "@value=N'v%1',@level0type=N'SCHEMA',@level0name=N'dbo',"
                          "@level1type=N'TABLE',@level1name=N'objects'")
        .arg(v);
}

// Gives the bytes of wide text as SQL Server's NVARCHAR holds them, low byte first and without a
// byte order mark: "v22" becomes 76 00 32 00 32 00.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// The key has to be "value", the column name that the version query returns.
QList<QVariantMap> propertyRow(const QByteArray &value)
{
    return {QVariantMap {{QStringLiteral("value"), value}}};
}

// The unnamed single column of SELECT OBJECT_ID(...); a null value for a missing object.
QList<QVariantMap> objectIdRow(const QVariant &id)
{
    // The map key is an empty string because the selected expression has no alias.
    return {QVariantMap {{QString(), id}}};
}
QList<QVariantMap> missingObject()
{
    // A typed null variant: the result has one row whose value is null. That differs from an empty
    // result, which the runner also gives for a failed statement.
    return objectIdRow(QVariant(QVariant::Int));
}

// One row per name in the given order; an empty list gives no rows, which stands for a table
// without indexes.
QList<QVariantMap> nameRows(const QStringList &names)
{
    QList<QVariantMap> rows;
    for (const QString &n : names)
        rows.append(QVariantMap {{QStringLiteral("name"), n}});
    return rows;
}

QList<QVariantMap> idRow(int id)
{
    return {QVariantMap {{QStringLiteral("id"), id}}};
}

// Answers a column check. The cell holds "x" and not the name of the column asked for, so a step
// that skips its ALTER on this row goes by the presence of a row, not by its content.
QList<QVariantMap> someRow()
{
    return {QVariantMap {{QStringLiteral("COLUMN_NAME"), QStringLiteral("x")}}};
}

// Records every statement with its bound values and answers the catalogue questions
// from a script.
class ScriptedRunner : public ISqlRunner
{
public:
    // One executed statement as the routine sent it. Failed ones are kept too, so a test can tell
    // a statement that was tried from one that was not reached.
    struct Statement
    {
        QString sql;
        QVariantList bound;
        bool failed;
    };
    // In order of execution. Tests that call a step twice clear this list in between; the scripted
    // answers and their counters stay as they are.
    QList<Statement> statements;

    // Statements containing the needle get these row sets in turn; the last one repeats.
    void answer(const QString &needle, const QList<QList<QVariantMap>> &answers)
    {
        // A later script line wins over an earlier one.
        m_answers.prepend({needle, answers, 0});
    }
    // Shorthand for an answer that stays the same however often the question is asked: a single
    // row set is also the last one, and the last one repeats.
    void answer(const QString &needle, const QList<QVariantMap> &rows)
    {
        // The outer list type is spelled out so that the call goes to the other overload and not
        // back to this one.
        answer(needle, QList<QList<QVariantMap>> {rows});
    }
    // Statements containing the needle fail.
    void failOn(const QString &needle) { m_failing.append(needle); }

    // Decides in a fixed order: failure needles first, then the record, then the scripted answers.
    // A statement that fails therefore does not use up an answer, even when an answer needle
    // matches it as well.
    QList<QVariantMap> query(const QString &sql, const QVariantList &bound) override
    {
        // Cleared on each call, so that lastQueryFailed speaks of the latest statement and one
        // failure does not stick to those that follow.
        m_failed = false;
        for (const QString &n : qAsConst(m_failing)) {
            if (sql.contains(n))
                m_failed = true;
        }
        // Recorded before the early return below, so the failing statement is the last one in the
        // list when the routine stops at it.
        statements.append({sql, bound, m_failed});
        if (m_failed)
            return {};
        // Iterates by reference because the counter of the chosen entry is advanced. The first
        // entry that matches answers, and the search ends there.
        for (Answer &a : m_answers) {
            if (sql.contains(a.needle)) {
                // Takes the next row set and stays on the last one: with two sets the calls get
                // index 0, 1, 1 and so on. With no sets the index is -1, for which value() returns
                // an empty list.
                const QList<QVariantMap> rows = a.answers.value(qMin(a.used, a.answers.size() - 1));
                ++a.used;
                return rows;
            }
        }
        // A question without a script line succeeds with no rows, so the routine reads it as "not
        // there". Many tests rely on this, for example to have the database created without
        // scripting the lookup.
        return {};
    }
    bool lastQueryFailed() const override { return m_failed; }

    QStringList sqls() const
    {
        QStringList list;
        for (const Statement &s : statements)
            list.append(s.sql);
        return list;
    }
    // Position of the first statement that contains the needle, or -1. This is a substring search,
    // so needles need enough text to tell similar statements apart, such as "INSERT INTO options("
    // and "INSERT INTO optionsname".
    int indexOf(const QString &needle) const
    {
        for (int i = 0; i < statements.size(); ++i) {
            if (statements.at(i).sql.contains(needle))
                return i;
        }
        return -1;
    }
    bool ran(const QString &needle) const { return indexOf(needle) >= 0; }
    // The versions that were stored, in order (statements that failed store nothing).
    QList<int> versionsStored() const
    {
        // Reads the numbers back out of the recorded SQL. The property that the first create
        // statement adds as v1 goes through sp_addextendedproperty and does not match, so a new
        // database reports just the final version.
        QList<int> versions;
        const QRegularExpression re(
            QStringLiteral("sp_updateextendedproperty .*@value=N'v(\\d+)'"));
        for (const Statement &s : statements) {
            const QRegularExpressionMatch m = re.match(s.sql);
            // A store that was scripted to fail is left out, which lets the upgrade tests see what
            // the database would really hold after the stop.
            if (m.hasMatch() && !s.failed)
                versions.append(m.captured(1).toInt());
        }
        return versions;
    }
    // Returns copies with their bound values, so the result stays usable after the recorded list
    // is cleared.
    QList<Statement> matching(const QString &needle) const
    {
        QList<Statement> list;
        for (const Statement &s : statements) {
            if (s.sql.contains(needle))
                list.append(s);
        }
        return list;
    }

private:
    struct Answer
    {
        QString needle;
        QList<QList<QVariantMap>> answers;
        // How many times this entry has answered. It may grow past the number of row sets; query
        // clamps it when it picks one.
        int used;
    };
    // Newest entry first, as answer() prepends. A test can thus call a common script helper and
    // then replace one of its answers.
    QList<Answer> m_answers;
    // Needles add up for the lifetime of the runner; a statement fails when it contains at least
    // one of them.
    QStringList m_failing;
    bool m_failed = false;
};

// Splits an ODBC connection string by the rules of the driver manager: attributes end
// at ';', a value in braces runs to the closing brace, '}}' inside stands for '}'.
QList<QPair<QString, QString>> parseOdbc(const QString &s, bool *ok)
{
    QList<QPair<QString, QString>> attributes;
    *ok = true;
    int i = 0;
    while (i < s.size()) {
        // The key runs to the first '=' and is not trimmed. "CharacterSet => UTF-8-general-CI"
        // therefore splits into the key "CharacterSet " with a trailing blank and the value ">
        // UTF-8-general-CI".
        const int eq = s.indexOf(QLatin1Char('='), i);
        // Text without '=' is no attribute. What was split so far is returned along with ok set to
        // false.
        if (eq < 0) {
            *ok = false;
            return attributes;
        }
        const QString key = s.mid(i, eq - i);
        i = eq + 1;
        QString value;
        if (i < s.size() && s.at(i) == QLatin1Char('{')) {
            ++i;
            for (;;) {
                // The string ended before the closing brace, so the value is unterminated.
                if (i >= s.size()) {
                    *ok = false;
                    return attributes;
                }
                if (s.at(i) == QLatin1Char('}')) {
                    // A doubled brace is one literal character and does not end the value. For
                    // "{h}};UID=sa;{}" the result is "h};UID=sa;{": the pair gives '}', the ';'
                    // and '{' are plain text, and the last brace closes.
                    if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
            // After the closing brace just ';' or the end of the string may follow. Anything else
            // means that a brace inside the value was not doubled and closed it too early.
            if (i < s.size() && s.at(i) != QLatin1Char(';')) {
                *ok = false;
                return attributes;
            }
        } else {
            // A value without braces ends at the next ';' or, when there is none, at the end of
            // the string, where mid with -1 takes the rest.
            const int end = s.indexOf(QLatin1Char(';'), i);
            value = s.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? s.size() : end;
        }
        // Steps over the ';'. After a trailing one the index equals the size and the loop ends, so
        // no empty attribute is added; without one it passes the size, with the same effect.
        ++i;
        attributes.append({key, value});
    }
    return attributes;
}

QStringList repeated(int n, const QString &text)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(text);
    return list;
}

// The lines that a run logs up to reading the version. Runs that stop before that point are
// compared with the first three, and the fourth must then be absent.
QStringList openingLines()
{
    return {P + "Create DB", "Select from Table_Schema", "Select from Table_Schema complete",
            P + "Get db version"};
}

} // namespace

// QtTest calls init before and cleanup after each test function, and for data-driven ones around
// each row, so every row starts with an empty runner. A slot whose name ends in _data fills the
// table for the slot of the same name without that ending.
class TstSchemaMsSql : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void odbcDriverNameDefaultsToSqlServerAndLeadsTheString();
    void poolRunnerWithoutConnectionReportsFailure();
    void odbcConnectionStringQuotesHostAndDatabase_data();
    void odbcConnectionStringQuotesHostAndDatabase();

    void createStepsRunExactStatements_data();
    void createStepsRunExactStatements();
    void createStepReportsFailedStatement();
    void optionsTriggerExistsAsksSysTriggers();

    void versionPropertyParses_data();
    void versionPropertyParses();
    void versionReadAsksPropertyOfObjects();
    void versionWriteReplacesProperty();

    void databaseNameIsBoundInLookupAndDelimitedInCreateAndUse_data();
    void databaseNameIsBoundInLookupAndDelimitedInCreateAndUse();
    void existingDatabaseIsNotCreated();
    void emptyDatabaseNameIsRefusedBeforeAnyStatement();
    void databaseThatCannotBeCreatedStopsAtOnce();
    void failedUseStopsBeforeReadingVersion();

    void runFromVersion22WritesLinesAndStatementsInOrder();
    void freshDatabaseCreatesAllTablesAndStores23();
    void runFromVersion1StoresTwoThreeFourThenTwentyThree();
    void runFromVersion21WithSensorIdStrSkipsConversion();
    void runFromVersion23ChangesNothing();
    void runFromVersion23WithoutTheIndexOfOpenRecordsMakesIt();

    void unknownOrNewerSchemaIsRefused_data();
    void unknownOrNewerSchemaIsRefused();
    void failedCatalogueQuestionIsRefused_data();
    void failedCatalogueQuestionIsRefused();

    void upgradeStopsAtFirstFailedStep_data();
    void upgradeStopsAtFirstFailedStep();
    void createPathStopsAtFirstFailedStep();

    void step2RecreatesPrimaryKey();
    void step2AfterInterruptedRunOnlyAddsKey();
    void step3CreatesMissingTableAndSkipsExistingOne();
    void step4AddsMissingColumnAndSkipsExistingOne();

    void sensorNumberConversion_data();
    void sensorNumberConversion();
    void sensorNumberConversionWithoutOldKeyRegistersKeyOnly();
    void sensorNumberConversionStopsWhenNewKeyIsNotFound();

    void dtIndexOfAnyColumnsStopsASecondOne_data();
    void dtIndexOfAnyColumnsStopsASecondOne();
    void step22_1AddsMissingInformerColumn();
    void step22_1CreatesMissingLogMessagesTable();
    void step22_1StopsWhenTableCheckFails();

private:
    void setDbName(const QString &name);
    void scriptExisting(int version);
    void scriptUpgradeCatalogue();
    bool runRoutine();

    // Owns the runner, while the schema code is handed just a raw pointer. cleanup takes that
    // pointer back before the next init destroys the old runner.
    std::unique_ptr<ScriptedRunner> m_runner;
    // Log lines of the current test in the order they were written, filled by the observer that
    // init installs.
    QStringList m_lines;
};

void TstSchemaMsSql::setDbName(const QString &name)
{
    // No SQL Server here: the opening fails at once, but the connector keeps the name.
    DBConnector::instance()->open(QStringLiteral("127.0.0.1"), 1, name, QStringLiteral("sa"),
                                  QString(), true);
    // Checks that the name was kept even though the opening failed. A failing QCOMPARE here
    // returns from this helper only; the calling test goes on with its next line.
    QCOMPARE(DBConnector::instance()->getDbName(), name);
}

void TstSchemaMsSql::initTestCase()
{
    // The routine's log lines go to files under the program directory: keep them in the
    // test's own folder.
    const QString tmp = qEnvironmentVariable("VELTONIMAR_TEST_TMP");
    // Without the variable the program directory stays as it is and the logs go there.
    if (!tmp.isEmpty()) {
        QDir().mkpath(tmp);
        programDirPath() = tmp;
    }
    // Has to come before the first init, because its setDbName opens a connection that cannot
    // succeed.
    DB::ZrwDbConnectionManager::setAttempts(1, 0);
    // Selects the SQL Server dialect for the connector, which reports it as kind 1. The connector
    // is a single shared object, so this holds for all tests of the program.
    DBConnector::instance()->setType(QStringLiteral("MsSQL"));
    QCOMPARE(DBConnector::instance()->getKind(), 1);
}

void TstSchemaMsSql::cleanupTestCase()
{
    // Closes the log files that the runs of the routine have opened.
    closeDebugLogs();
}

void TstSchemaMsSql::init()
{
    // A new runner for each test drops the answers, failure needles and statements of the one
    // before.
    m_runner.reset(new ScriptedRunner);
    setSchemaSqlRunner(m_runner.get());
    m_lines.clear();
    // The observer captures this object and appends to its list, so it is removed again in
    // cleanup.
    setSchemaLogObserver([this](const QString &line) { m_lines.append(line); });
    // Fixes the time that the sensor number conversion writes into its rows; the expected INSERT
    // holds 2024-03-05T07:08:09.
    setClockOverride([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); });
    // Opening is repeated just when the name differs. That is the case for the first test, and
    // after a test that left another name behind because it stopped before restoring it.
    if (DBConnector::instance()->getDbName() != QLatin1String("velto"))
        setDbName(QStringLiteral("velto"));
}

void TstSchemaMsSql::cleanup()
{
    // With a null runner the schema code falls back to the one that works on the connection pool,
    // so no pointer to this test's runner remains in use.
    setSchemaSqlRunner(nullptr);
    setSchemaLogObserver({});
    setClockOverride({});
}

// An existing database whose property holds the version, as wide characters.
void TstSchemaMsSql::scriptExisting(int version)
{
    m_runner->answer(QStringLiteral("FROM sys.databases"), nameRows({QStringLiteral("velto")}));
    // The needle matches the version query but not the statements that add or update the property,
    // as those name sys.sp_addextendedproperty and sys.sp_updateextendedproperty.
    m_runner->answer(QStringLiteral("sys.extended_properties"),
                     propertyRow(utf16le(QStringLiteral("v%1").arg(version))));
    // The id has no meaning beyond not being null. Runs that read a valid version do not ask this
    // question, as the full lists for versions 22 and 23 show.
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.objects', 'U');"), objectIdRow(1001));
}

// The catalogue of an old database: logmessages with informer, channelvalues with its key
// but without dt_index (created on the way), logchannelvalues and rssi missing, the old
// sensor key 12 with two values, no new sensor key until it is inserted (300).
void TstSchemaMsSql::scriptUpgradeCatalogue()
{
    // With the table present, step 22_1 does not create it and goes on to ask for the informer
    // column.
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.logmessages', 'U');"),
                     objectIdRow(1002));
    m_runner->answer(QStringLiteral("column_name = 'informer'"), someRow());
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.PK_ChannelValues_oID_id', 'PK');"),
                     objectIdRow(1003));
    // Missing, so step 3 creates it. The rssi column has no script line at all; its check gets no
    // rows and step 4 adds the column.
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.logchannelvalues', 'U');"),
                     missingObject());
    // The question is asked twice in an upgrade. Step 22_1 sees the key alone and creates
    // dt_index, then step 23 sees the new index and does not create a second one.
    m_runner->answer(QString::fromLatin1(channelValuesIndexes),
                     QList<QList<QVariantMap>> {nameRows({"PK_ChannelValues_oID_id"}),
                                                nameRows({"PK_ChannelValues_oID_id", "dt_index"})});
    // First no row, so the conversion starts; after the key has been inserted the same question
    // gives the id 300 that the new option rows refer to.
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorIDStr'"),
                     QList<QList<QVariantMap>> {{}, idRow(300)});
    // The closing quote and semicolon belong to the needle. Without them it would also match the
    // question for 'channel.sensorIDStr' and answer it with the old id.
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorID';"), idRow(12));
    // The 12 in the needle is the id answered above, so these rows are found just when the routine
    // carries that id into its query. They are written back as "FF" for object 5 and "11" for
    // object 6.
    m_runner->answer(QStringLiteral("FROM options WHERE optionID = 12;"),
                     {QVariantMap {{"newValue", "255"}, {"objectID", 5}},
                      QVariantMap {{"newValue", "17"}, {"objectID", 6}}});
}

bool TstSchemaMsSql::runRoutine()
{
    return updateDbVersionMsSql();
}

void TstSchemaMsSql::odbcDriverNameDefaultsToSqlServerAndLeadsTheString()
{
    DBConnector *c = DBConnector::instance();
    // Checks the default, so it relies on no earlier test leaving another driver name in the
    // shared connector.
    QCOMPARE(c->odbcDriverName(), QStringLiteral("SQL SERVER"));
    QVERIFY(c->odbcConnectionString("h", 1433, "d", false).startsWith("DRIVER={SQL SERVER};"));
    c->setOdbcDriverName(QStringLiteral("FreeTDS"));
    QCOMPARE(c->odbcDriverName(), QStringLiteral("FreeTDS"));
    // With the last argument true the port is joined to the host by a comma inside the braces, and
    // there is no Port attribute.
    QCOMPARE(c->odbcConnectionString("h", 1433, "d", true),
             QStringLiteral("DRIVER={FreeTDS};Server={h,1433};DATABASE={d};Trusted_Connection=no;"
                            "CharacterSet => UTF-8-general-CI;"));
    // The connector outlives this test and the string tests after it expect the default name, so
    // it is put back.
    c->setOdbcDriverName(QStringLiteral("SQL SERVER"));
}

void TstSchemaMsSql::poolRunnerWithoutConnectionReportsFailure()
{
    QCOMPARE(schemaSqlRunner(), static_cast<ISqlRunner *>(m_runner.get()));
    // Without a runner of its own the schema code hands out the one that uses the pool. cleanup
    // sets null again, which does no harm.
    setSchemaSqlRunner(nullptr);
    ISqlRunner *pool = schemaSqlRunner();
    QVERIFY(pool != m_runner.get());
    // The pool "default" points at a server that is not there: no connection.
    QVERIFY(pool->query(QStringLiteral("SELECT 1")).isEmpty());
    // An empty result alone would look like a query that found nothing; the flag tells the routine
    // that it could not ask at all.
    QVERIFY(pool->lastQueryFailed());

    // The routine on it neither finds nor creates the database and stops there.
    QVERIFY(!updateDbVersionMsSql());
    // The three lines appear even though the database could not be reached, so their presence does
    // not mean success; the return value does.
    QCOMPARE(m_lines.mid(0, 3), openingLines().mid(0, 3));
    QVERIFY(!m_lines.contains(P + "Get db version"));
}

void TstSchemaMsSql::odbcConnectionStringQuotesHostAndDatabase_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("portInServer");
    QTest::addColumn<QString>("expected");

    // The fixed end of the string, the same for both ways of giving the port.
    const QString tail = QStringLiteral("Trusted_Connection=no;CharacterSet => UTF-8-general-CI;");
    QTest::newRow("port attribute") << "db.local"
                                    << "velto" << false
                                    << "DRIVER={SQL SERVER};Server={db.local};Port=1433;"
                                       "DATABASE={velto};"
            + tail;
    QTest::newRow("port after comma") << "db.local"
                                      << "velto" << true
                                      << "DRIVER={SQL SERVER};Server={db.local,1433};"
                                         "DATABASE={velto};"
            + tail;
    // A semicolon needs no escaping inside braces, so "h;UID=sa" stays one value and adds no UID
    // attribute.
    QTest::newRow("host with semicolon") << "h;UID=sa"
                                         << "velto" << false
                                         << "DRIVER={SQL SERVER};Server={h;UID=sa};Port=1433;"
                                            "DATABASE={velto};"
            + tail;
    // Only the closing brace is doubled: "h};UID=sa;{" becomes {h}};UID=sa;{}. The opening brace
    // at the end is plain text inside a braced value.
    QTest::newRow("host with closing brace")
        << "h};UID=sa;{"
        << "velto" << false
        << "DRIVER={SQL SERVER};Server={h}};UID=sa;{};Port=1433;DATABASE={velto};" + tail;
    // The port is added before the closing brace, so the host with its brace doubled and ",1433"
    // form one value.
    QTest::newRow("host with brace, port after comma")
        << "h};PWD=x"
        << "velto" << true
        << "DRIVER={SQL SERVER};Server={h}};PWD=x,1433};DATABASE={velto};" + tail;
    // Each of the two closing braces is doubled on its own, so "v}}" turns into "v}}}}". Read back
    // in pairs, these are two literal braces and the value goes on to the end.
    QTest::newRow("database with brace and semicolon")
        << "db.local"
        << "v}};DRIVER={x" << false
        << "DRIVER={SQL SERVER};Server={db.local};Port=1433;DATABASE={v}}}};DRIVER={x};" + tail;
}

// Checks the text twice: first literally, then through parseOdbc, which shows that each value
// comes back unchanged and that no attribute was added.
void TstSchemaMsSql::odbcConnectionStringQuotesHostAndDatabase()
{
    QFETCH(QString, host);
    QFETCH(QString, database);
    QFETCH(bool, portInServer);
    QFETCH(QString, expected);

    const QString text
        = DBConnector::instance()->odbcConnectionString(host, 1433, database, portInServer);
    QCOMPARE(text, expected);

    // Whatever the values hold, the driver manager sees exactly our attributes.
    bool ok = false;
    const QList<QPair<QString, QString>> attributes = parseOdbc(text, &ok);
    QVERIFY(ok);
    QStringList keys;
    QMap<QString, QString> values;
    // The list keeps order and repetitions, so an attribute smuggled in twice would show in the
    // keys; the map alone would hide it by keeping just the last value.
    for (const auto &a : attributes) {
        keys.append(a.first);
        values.insert(a.first, a.second);
    }
    // "CharacterSet " ends in a blank because the text has " =>" after the name and the parser
    // cuts at '='.
    const QStringList expectedKeys = portInServer
        ? QStringList {"DRIVER", "Server", "DATABASE", "Trusted_Connection", "CharacterSet "}
        : QStringList {"DRIVER",       "Server", "Port", "DATABASE", "Trusted_Connection",
                       "CharacterSet "};
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(values.value("Server"), portInServer ? host + ",1433" : host);
    QCOMPARE(values.value("DATABASE"), database);
}

using CreateStep = bool (*)();

void TstSchemaMsSql::createStepsRunExactStatements_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("expected");
    // Steps count from 1 and the array from 0, so step 14 is checked against goldenCreate[13].
    // Each of these steps sends a single statement.
    for (int step = 1; step <= 14; ++step)
        QTest::addRow("step %d", step) << step << QStringList {goldenCreate[step - 1]};
    // The last step sends three statements: it creates the table, asks for its index names and
    // creates dt_index.
    QTest::addRow("step 15") << 15
                             << QStringList {goldenCreate[14], goldenCreate[15], goldenCreate[16]};
}

void TstSchemaMsSql::createStepsRunExactStatements()
{
    QFETCH(int, step);
    QFETCH(QStringList, expected);
    // The order must match goldenCreate, because the step number picks the entry in both arrays.
    const CreateStep steps[] = {createObjectsTableMsSql,       createOptionsNameTableMsSql,
                                createOptionsTableMsSql,       createActualOptionsTableMsSql,
                                createOptionsTriggerMsSql,     createChannelValuesTableMsSql,
                                createMessagesTableMsSql,      createObjectsConnectorTableMsSql,
                                createFilesTableMsSql,         createSessionsTableMsSql,
                                createEventsLogTableMsSql,     createLightScheduleDaysTableMsSql,
                                createLightScheduleTableMsSql, createLogChannelValuesTableMsSql,
                                createLogMessagesTableMsSql};
    // Nothing is scripted, so in step 15 the question for indexes gets no rows and the CREATE
    // INDEX follows.
    QVERIFY(steps[step - 1]());
    QCOMPARE(m_runner->sqls(), expected);
    for (const auto &s : m_runner->statements)
        QVERIFY(s.bound.isEmpty());
}

void TstSchemaMsSql::createStepReportsFailedStatement()
{
    m_runner->failOn(QStringLiteral("CREATE TABLE dbo.files"));
    QVERIFY(!createFilesTableMsSql());
    // Another step succeeds right after the failure, so each step reports on its own statements
    // and carries nothing over.
    QVERIFY(createMessagesTableMsSql());
    // Here the table statement succeeds and just the index fails; the step must still report
    // failure as a whole.
    m_runner->failOn(QStringLiteral("CREATE INDEX dt_index ON logmessages"));
    QVERIFY(!createLogMessagesTableMsSql());
}

void TstSchemaMsSql::optionsTriggerExistsAsksSysTriggers()
{
    // Not scripted, so the query succeeds with no rows and the trigger counts as missing. With one
    // row it counts as present, and both calls send the same statement.
    QVERIFY(!optionsTriggerExistsMsSql());
    m_runner->answer(QStringLiteral("sys.triggers"),
                     nameRows({QStringLiteral("after_add_option")}));
    QVERIFY(optionsTriggerExistsMsSql());
    QCOMPARE(m_runner->sqls(),
             repeated(2, "SELECT * FROM sys.triggers WHERE name = 'after_add_option';"));
}

// The codes tell how far the parsing got: -2 when the value does not begin with a lower-case 'v',
// -3 when what follows is not a plain positive number. Wide and single-byte text must give the
// same result.
void TstSchemaMsSql::versionPropertyParses_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("version");
    QTest::newRow("v22 as wide characters") << utf16le("v22") << 22;
    QTest::newRow("v22 as plain bytes") << QByteArray("v22") << 22;
    QTest::newRow("v1 as wide characters") << utf16le("v1") << 1;
    // The length is passed explicitly so that the zero bytes are part of the value; built from the
    // literal alone, the array would stop at the first of them.
    QTest::newRow("v23 with trailing zero bytes") << QByteArray("v23\0\0", 5) << 23;
    QTest::newRow("upper-case V") << utf16le("V22") << -2;
    QTest::newRow("upper-case V plain") << QByteArray("V22") << -2;
    QTest::newRow("empty") << QByteArray() << -2;
    // The digits are valid, but without the leading 'v' the value is refused with -2 before the
    // number matters.
    QTest::newRow("digits only") << QByteArray("22") << -2;
    QTest::newRow("v alone") << utf16le("v") << -3;
    QTest::newRow("vx") << QByteArray("vx") << -3;
    QTest::newRow("vx wide") << utf16le("vx") << -3;
    QTest::newRow("v22x") << QByteArray("v22x") << -3;
    QTest::newRow("v with blank") << QByteArray("v 22") << -3;
    QTest::newRow("v negative") << QByteArray("v-1") << -3;
    // 99999999999 is larger than the 2147483647 that an int can hold; it must be refused and not
    // wrap to some other version.
    QTest::newRow("v beyond int") << QByteArray("v99999999999") << -3;
}

void TstSchemaMsSql::versionPropertyParses()
{
    QFETCH(QByteArray, value);
    QFETCH(int, version);
    QCOMPARE(parseDbVersionPropertyMsSql(value), version);
}

void TstSchemaMsSql::versionReadAsksPropertyOfObjects()
{
    // No row for the property gives -1, which differs from the codes for a property that is there
    // but cannot be read.
    QCOMPARE(readDbVersionMsSql(), -1);
    // Three answers used up by the three calls below, one after the other: 22, then -2 for the
    // upper-case letter, then -3 for the missing number.
    m_runner->answer(QStringLiteral("sys.extended_properties"),
                     QList<QList<QVariantMap>> {propertyRow(utf16le("v22")),
                                                propertyRow(QByteArray("V22")),
                                                propertyRow(QByteArray("vx"))});
    QCOMPARE(readDbVersionMsSql(), 22);
    QCOMPARE(readDbVersionMsSql(), -2);
    QCOMPARE(readDbVersionMsSql(), -3);
    // Four calls give four identical statements, so the version is asked for again each time and
    // not remembered.
    QCOMPARE(m_runner->sqls(), repeated(4, selectVersion));
}

void TstSchemaMsSql::versionWriteReplacesProperty()
{
    QVERIFY(writeDbVersionMsSql(23));
    QCOMPARE(m_runner->sqls(),
             QStringList {"EXEC sys.sp_updateextendedproperty @name=N'TableDescription',"
                          "@value=N'v23',@level0type=N'SCHEMA',@level0name=N'dbo',"
                          "@level1type=N'TABLE',@level1name=N'objects'"});
    // The same call now fails in the runner and the writer has to pass that on, as the upgrade
    // steps stop when a version cannot be stored.
    m_runner->failOn(QStringLiteral("sp_updateextendedproperty"));
    QVERIFY(!writeDbVersionMsSql(23));
}

void TstSchemaMsSql::databaseNameIsBoundInLookupAndDelimitedInCreateAndUse_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("plain") << "velto"
                           << "[velto]";
    // Inside a bracketed identifier ']' is written twice, so "a]b" becomes [a]]b].
    QTest::newRow("closing bracket") << "a]b"
                                     << "[a]]b]";
    // The bracket in the name is doubled and does not end the identifier, so the text behind it
    // remains part of the name and is not run as a statement.
    QTest::newRow("statement in the name") << "x]; DROP DATABASE master; --"
                                           << "[x]]; DROP DATABASE master; --]";
    // The lookup compares with '=' and a bound value, so '%' and '_' match just themselves, and
    // the quote needs no escaping in either place.
    QTest::newRow("wildcards and quote") << "velto_%'"
                                         << "[velto_%']";
    QTest::newRow("cyrillic") << "Склад 1"
                              << "[Склад 1]";
}

// The lookup is not scripted and finds nothing, so the run goes through lookup, CREATE DATABASE
// and USE, and the name can be checked in all three.
void TstSchemaMsSql::databaseNameIsBoundInLookupAndDelimitedInCreateAndUse()
{
    QFETCH(QString, name);
    QFETCH(QString, identifier);
    setDbName(name);
    m_runner->failOn(QStringLiteral("sys.extended_properties")); // stop after USE

    QVERIFY(!runRoutine());
    // Keeps the indexed reads below within the list when the routine stops earlier than expected.
    QVERIFY(m_runner->statements.size() >= 3);
    QCOMPARE(m_runner->statements.at(0).sql,
             QStringLiteral("SELECT name FROM sys.databases WHERE name = ?;"));
    // The lookup gets the raw name without brackets, because it is compared as a value; the
    // delimited form belongs to the statements that name the database.
    QCOMPARE(m_runner->statements.at(0).bound, QVariantList {name});
    QCOMPARE(m_runner->statements.at(1).sql, "CREATE DATABASE " + identifier + ";");
    QCOMPARE(m_runner->statements.at(2).sql, "USE " + identifier + ";");
    for (const auto &s : m_runner->statements.mid(1))
        QVERIFY(s.bound.isEmpty());
    setDbName(QStringLiteral("velto"));
}

void TstSchemaMsSql::existingDatabaseIsNotCreated()
{
    scriptExisting(23);
    QVERIFY(runRoutine());
    QVERIFY(!m_runner->ran(QStringLiteral("CREATE DATABASE")));
    // USE follows the lookup directly, with no CREATE DATABASE in between.
    QCOMPARE(m_runner->statements.at(1).sql, QStringLiteral("USE [velto];"));
}

void TstSchemaMsSql::emptyDatabaseNameIsRefusedBeforeAnyStatement()
{
    setDbName(QString());
    QVERIFY(!runRoutine());
    QVERIFY(m_runner->statements.isEmpty());
    // Two lines: the usual first one and one more that the refusal adds. The lines about
    // Table_Schema do not appear, since the lookup was not reached.
    QCOMPARE(m_lines.size(), 2);
    QCOMPARE(m_lines.first(), P + "Create DB");
    setDbName(QStringLiteral("velto"));
}

void TstSchemaMsSql::databaseThatCannotBeCreatedStopsAtOnce()
{
    m_runner->failOn(QStringLiteral("CREATE DATABASE"));
    QVERIFY(!runRoutine());
    // The failed CREATE is the last statement; USE is not tried on a database that does not exist.
    QCOMPARE(m_runner->sqls(),
             (QStringList {"SELECT name FROM sys.databases WHERE name = ?;",
                           "CREATE DATABASE [velto];"}));
    QCOMPARE(m_lines.mid(0, 3), openingLines().mid(0, 3));
    QVERIFY(!m_lines.contains(P + "Get db version"));
}

void TstSchemaMsSql::failedUseStopsBeforeReadingVersion()
{
    scriptExisting(22);
    m_runner->failOn(QStringLiteral("USE [velto];"));
    QVERIFY(!runRoutine());
    // Just the lookup and the USE itself. Going on would send the version query and the upgrade to
    // whatever database the connection had selected before.
    QCOMPARE(m_runner->statements.size(), 2);
    QVERIFY(!m_lines.contains(P + "Get db version"));
}

// Pins down the complete sequence of steps 22_1 and 23 on an old database. Step 22_1 runs from the
// logmessages check to the creation of dt_index, and step 23 begins with the ALTER of mestype.
void TstSchemaMsSql::runFromVersion22WritesLinesAndStatementsInOrder()
{
    scriptExisting(22);
    scriptUpgradeCatalogue();
    QVERIFY(runRoutine());
    QCOMPARE(m_lines,
             (openingLines()
              + QStringList {P + "Alter version 22_1 complete", P + "Alter version 23 complete"}));
    // The index question occurs twice since both steps make sure of dt_index; the second time it
    // is found. The version is stored once every change of step 23 has succeeded, and the index of
    // open records comes after that.
    const QStringList expected {
        "SELECT name FROM sys.databases WHERE name = ?;",
        "USE [velto];",
        selectVersion,
        "SELECT OBJECT_ID('dbo.logmessages', 'U');",
        "SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = 'logmessages' AND "
        "column_name = 'informer';",
        channelValuesIndexes,
        createChannelValuesIndex,
        "ALTER TABLE dbo.logmessages ALTER COLUMN mestype NVARCHAR(30) NOT NULL;",
        channelValuesIndexes,
        widenSessionsAddress,
        writeVersion(23),
        openRecordsIndexes,
        createOpenRecordsIndex,
    };
    QCOMPARE(m_runner->sqls(), expected);
}

void TstSchemaMsSql::freshDatabaseCreatesAllTablesAndStores23()
{
    // A null id says that the objects table is not there. Together with the unanswered version
    // query this marks the database as empty and leads to the create path.
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.objects', 'U');"), missingObject());
    QVERIFY(runRoutine());
    QCOMPARE(m_lines, openingLines());

    // The version is asked first and the table after it, because a missing version alone does not
    // prove that the database is empty.
    QStringList expected {"SELECT name FROM sys.databases WHERE name = ?;",
                          "CREATE DATABASE [velto];", "USE [velto];", selectVersion,
                          "SELECT OBJECT_ID('dbo.objects', 'U');"};
    for (const char *statement : goldenCreate)
        expected.append(statement);
    // The session address is not widened here, as the sessions table has just been created with
    // NVARCHAR(100).
    expected << writeVersion(23) << openRecordsIndexes << createOpenRecordsIndex;
    QCOMPARE(m_runner->sqls(), expected);
    QCOMPARE(m_runner->versionsStored(), QList<int> {23});
}

void TstSchemaMsSql::runFromVersion1StoresTwoThreeFourThenTwentyThree()
{
    scriptExisting(1);
    scriptUpgradeCatalogue();
    QVERIFY(runRoutine());

    QCOMPARE(
        m_lines,
        (openingLines()
         + QStringList {"Update to version 21", "Update to version 21 : Alter version complete",
                        "Update to version 21-1", P + "Alter version 21_1 complete",
                        P + "Alter version 22_1 complete", P + "Alter version 23 complete"}));
    // Steps 2, 3 and 4 store their own number, while 21_1 and 22_1 store none. A run that stops in
    // one of those leaves version 4 behind.
    QCOMPARE(m_runner->versionsStored(), (QList<int> {2, 3, 4, 23}));

    // Each of the steps 2, 3 and 4 stores its version right after its change.
    const QStringList order {
        "ALTER TABLE dbo.channelvalues \n DROP CONSTRAINT PK_ChannelValues_oID_id;",
        "ALTER TABLE dbo.channelvalues ADD CONSTRAINT PK_ChannelValues_oID_id PRIMARY KEY "
        "(objectID, id);",
        writeVersion(2),
        "CREATE TABLE dbo.logchannelvalues (objectID INT NOT NULL REFERENCES objects(id), id INT "
        "NOT NULL, logId INT NOT NULL, dt DATETIME NOT NULL, dtWrite DATETIME NOT NULL,newValue "
        "SMALLINT NOT NULL,CONSTRAINT PK_logchannelvalues PRIMARY KEY (objectID, id, dt))",
        writeVersion(3),
        "ALTER TABLE dbo.logchannelvalues ADD rssi SMALLINT NOT NULL DEFAULT 0",
        writeVersion(4),
        "INSERT INTO optionsname(shortName, caption, unit) VALUES(?, ?, NULL)",
        "ALTER TABLE dbo.logmessages ALTER COLUMN mestype NVARCHAR(30) NOT NULL;",
        widenSessionsAddress,
        writeVersion(23),
    };
    // Each position must be greater than the one before, which allows other statements in between.
    // Starting at -1 also makes a statement that was not found fail, because indexOf then returns
    // -1.
    int last = -1;
    for (const QString &s : order) {
        // A search in a QStringList compares whole entries, unlike the runner's own indexOf, so
        // the text has to match exactly.
        const int at = m_runner->sqls().indexOf(s);
        QVERIFY2(at > last, qPrintable(s));
        last = at;
    }
    // One INSERT for each of the two scripted sensor values.
    QCOMPARE(m_runner->matching(QStringLiteral("INSERT INTO options(")).size(), 2);
    // Nothing of the create path runs on an existing database.
    QVERIFY(!m_runner->ran(QStringLiteral("IF OBJECT_ID('dbo.objects', 'U') IS NULL")));
    QVERIFY(!m_runner->ran(QStringLiteral("CREATE DATABASE")));
}

void TstSchemaMsSql::runFromVersion21WithSensorIdStrSkipsConversion()
{
    scriptExisting(21);
    scriptUpgradeCatalogue();
    // Scripted after the common catalogue and so preferred to it: the new key is found at the
    // first question, which means the conversion was done before.
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorIDStr'"), idRow(300));
    QVERIFY(runRoutine());
    QCOMPARE(m_lines,
             (openingLines()
              + QStringList {P + "Alter version 22_1 complete", P + "Alter version 23 complete"}));
    QVERIFY(!m_runner->ran(QStringLiteral("INSERT")));
    // Not even the old key is looked up. The new key's presence alone decides, so values already
    // converted are not written a second time.
    QVERIFY(!m_runner->ran(QStringLiteral("shortName = 'channel.sensorID';")));
    QCOMPARE(m_runner->versionsStored(), QList<int> {23});
}

// Two writing statements still run, but neither alters a current database: the stored version is
// again 23, and the ALTER is guarded by COL_LENGTH, which counts bytes and gives 200 for
// NVARCHAR(100).
void TstSchemaMsSql::runFromVersion23ChangesNothing()
{
    scriptExisting(23);
    m_runner->answer(QStringLiteral("WHERE t.name = 'events_log'"),
                     nameRows({QStringLiteral("events_log_open")}));
    QVERIFY(runRoutine());
    QCOMPARE(m_lines, openingLines());
    QCOMPARE(
        m_runner->sqls(),
        (QStringList {"SELECT name FROM sys.databases WHERE name = ?;", "USE [velto];",
                      selectVersion, widenSessionsAddress, writeVersion(23), openRecordsIndexes}));
}

// The question for the indexes of events_log is not scripted and gets no rows, so the CREATE INDEX
// follows even though the version is already current.
void TstSchemaMsSql::runFromVersion23WithoutTheIndexOfOpenRecordsMakesIt()
{
    scriptExisting(23);
    QVERIFY(runRoutine());
    QCOMPARE(m_lines, openingLines());
    QCOMPARE(m_runner->sqls(),
             (QStringList {"SELECT name FROM sys.databases WHERE name = ?;", "USE [velto];",
                           selectVersion, widenSessionsAddress, writeVersion(23),
                           openRecordsIndexes, createOpenRecordsIndex}));
}

// Databases that have an objects table but no usable version: none stored, unreadable, below 1 or
// above the 23 that this routine knows. Neither creating nor upgrading would fit them.
void TstSchemaMsSql::unknownOrNewerSchemaIsRefused_data()
{
    QTest::addColumn<bool>("hasProperty");
    QTest::addColumn<QByteArray>("property");
    QTest::newRow("objects without property") << false << QByteArray();
    QTest::newRow("upper-case V") << true << utf16le("V22");
    QTest::newRow("v without number") << true << utf16le("v");
    QTest::newRow("vx") << true << QByteArray("vx");
    QTest::newRow("v0") << true << utf16le("v0");
    QTest::newRow("newer version v24") << true << utf16le("v24");
    QTest::newRow("newer version v100") << true << QByteArray("v100");
}

void TstSchemaMsSql::unknownOrNewerSchemaIsRefused()
{
    QFETCH(bool, hasProperty);
    QFETCH(QByteArray, property);
    m_runner->answer(QStringLiteral("FROM sys.databases"), nameRows({"velto"}));
    // Left out for the first row, so the version query succeeds without a row instead of returning
    // an empty value.
    if (hasProperty)
        m_runner->answer(QStringLiteral("sys.extended_properties"), propertyRow(property));
    // The table exists, so a missing version must not be taken for an empty database and start the
    // create path.
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.objects', 'U');"), objectIdRow(1001));
    // Set up before the run so that the warning written during it is caught.
    QtMessageRecorder messages;

    QVERIFY(!runRoutine());
    // Reading and selecting the database is all that may happen; any other statement would change
    // data of an unknown layout.
    for (const QString &s : m_runner->sqls()) {
        QVERIFY2(s.startsWith(QLatin1String("SELECT")) || s.startsWith(QLatin1String("USE")),
                 qPrintable(s));
    }
    QCOMPARE(m_runner->versionsStored(), QList<int> {});
    QCOMPARE(m_lines.mid(0, 4), openingLines());
    // Exactly one line after the opening ones: the refusal. The same text without the prefix must
    // also reach Qt's message output as a warning.
    QCOMPARE(m_lines.size(), 5);
    QVERIFY(m_lines.last().startsWith(P));
    QVERIFY(m_lines.last().endsWith(QLatin1String("database left unchanged")));
    QVERIFY(messages.contains(m_lines.last().mid(P.size()), QStringLiteral("Warning")));
}

// A question that fails is no answer. Read as "no version" or "no objects table", the error would
// send the routine down the create path on a database that may hold data.
void TstSchemaMsSql::failedCatalogueQuestionIsRefused_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("version query") << "sys.extended_properties";
    QTest::newRow("objects check") << "SELECT OBJECT_ID('dbo.objects', 'U');";
}

void TstSchemaMsSql::failedCatalogueQuestionIsRefused()
{
    QFETCH(QString, failing);
    m_runner->answer(QStringLiteral("FROM sys.databases"), nameRows({"velto"}));
    // For the second row the version query succeeds without rows, which is what brings the routine
    // to the objects check that then fails.
    m_runner->failOn(failing);
    QVERIFY(!runRoutine());
    QVERIFY(!m_runner->ran(QStringLiteral("CREATE TABLE")));
    QVERIFY(!m_runner->ran(QStringLiteral("sp_updateextendedproperty")));
    QVERIFY(m_lines.last().endsWith(QLatin1String("database left unchanged")));
}

// Each row names the statement that fails, the versions stored by then, a statement of later work
// that must not run, and the step named in the last log line.
void TstSchemaMsSql::upgradeStopsAtFirstFailedStep_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QString>("notRun");
    QTest::addColumn<QString>("step");
    QTest::newRow("step 2 key") << "ADD CONSTRAINT PK_ChannelValues_oID_id" << QList<int> {}
                                << "logchannelvalues"
                                << "2";
    // The key has been changed but its version could not be stored, so the step counts as failed
    // and step 3 does not start. The failed store is not counted in the list.
    QTest::newRow("step 2 store") << "@value=N'v2'" << QList<int> {} << "logchannelvalues"
                                  << "2";
    QTest::newRow("step 3 table") << "CREATE TABLE dbo.logchannelvalues" << QList<int> {2}
                                  << "ADD rssi"
                                  << "3";
    QTest::newRow("step 4 column") << "ADD rssi" << QList<int> {2, 3} << "channel.sensorIDStr"
                                   << "4";
    // The needle for the work not done ends in '(' so that it does not match the failing INSERT
    // INTO optionsname.
    QTest::newRow("step 21-1 key")
        << "INSERT INTO optionsname" << QList<int> {2, 3, 4} << "INSERT INTO options("
        << "21-1";
    QTest::newRow("step 21-1 value")
        << "INSERT INTO options(" << QList<int> {2, 3, 4} << "OBJECT_ID('dbo.logmessages'"
        << "21-1";
    QTest::newRow("step 22_1 index")
        << createChannelValuesIndex << QList<int> {2, 3, 4} << "ALTER COLUMN mestype"
        << "22_1";
    QTest::newRow("step 23 column")
        << "ALTER COLUMN mestype" << QList<int> {2, 3, 4} << "@value=N'v23'"
        << "23";
}

void TstSchemaMsSql::upgradeStopsAtFirstFailedStep()
{
    QFETCH(QString, failing);
    QFETCH(QList<int>, stored);
    QFETCH(QString, notRun);
    QFETCH(QString, step);
    // Starts at version 1 so that every step is passed on the way to the failing one.
    scriptExisting(1);
    scriptUpgradeCatalogue();
    m_runner->failOn(failing);

    QVERIFY(!runRoutine());
    QCOMPARE(m_runner->versionsStored(), stored);
    QVERIFY(!m_runner->ran(notRun));
    QVERIFY(!m_runner->ran(QStringLiteral("@value=N'v23'")));
    QCOMPARE(m_lines.last(),
             P + QStringLiteral("Update step %1 failed; version 23 not stored").arg(step));
}

void TstSchemaMsSql::createPathStopsAtFirstFailedStep()
{
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.objects', 'U');"), missingObject());
    // The blank after the table name keeps the needle from matching dbo.optionsname, which is
    // created one step earlier and has to succeed.
    m_runner->failOn(QStringLiteral("CREATE TABLE dbo.options "));
    QVERIFY(!runRoutine());
    // The failed statement is the last one recorded, so none of the remaining tables was tried.
    QVERIFY(m_runner->statements.last().sql.contains(QLatin1String("CREATE TABLE dbo.options ")));
    QCOMPARE(m_runner->versionsStored(), QList<int> {});
    QCOMPARE(m_lines.last(), P + "Create of options failed; version 23 not stored");
}

void TstSchemaMsSql::step2RecreatesPrimaryKey()
{
    m_runner->answer(QStringLiteral("'dbo.PK_ChannelValues_oID_id', 'PK'"), objectIdRow(77));
    // The step takes the version by reference, raises it from 1 to 2 and stores it in the database
    // as well.
    int v = 1;
    QVERIFY(updateDbToVersion2MsSql(v));
    QCOMPARE(v, 2);
    QCOMPARE(
        m_runner->sqls(),
        (QStringList {"SELECT OBJECT_ID('dbo.PK_ChannelValues_oID_id', 'PK');",
                      "ALTER TABLE dbo.channelvalues \n DROP CONSTRAINT PK_ChannelValues_oID_id;",
                      "ALTER TABLE dbo.channelvalues ADD CONSTRAINT PK_ChannelValues_oID_id "
                      "PRIMARY KEY (objectID, id);",
                      writeVersion(2)}));
    m_runner->statements.clear();
    // Called again with version 2 the step has nothing to do; it succeeds without sending even a
    // question.
    QVERIFY(updateDbToVersion2MsSql(v));
    QVERIFY(m_runner->statements.isEmpty());
}

void TstSchemaMsSql::step2AfterInterruptedRunOnlyAddsKey()
{
    // The state after a run that dropped the key and stopped before adding it. Dropping it once
    // more would fail on the server, so the step asks first and goes straight to the ADD.
    m_runner->answer(QStringLiteral("'dbo.PK_ChannelValues_oID_id', 'PK'"), missingObject());
    int v = 1;
    QVERIFY(updateDbToVersion2MsSql(v));
    QCOMPARE(v, 2);
    QVERIFY(!m_runner->ran(QStringLiteral("DROP CONSTRAINT")));
    QVERIFY(m_runner->ran(QStringLiteral("ADD CONSTRAINT PK_ChannelValues_oID_id")));
}

void TstSchemaMsSql::step3CreatesMissingTableAndSkipsExistingOne()
{
    // The first call finds no table and creates it, the second finds it and skips the creation.
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.logchannelvalues', 'U');"),
                     QList<QList<QVariantMap>> {missingObject(), objectIdRow(88)});
    int v = 2;
    QVERIFY(updateDbToVersion3MsSql(v));
    QCOMPARE(v, 3);
    QCOMPARE(m_runner->matching(QStringLiteral("CREATE TABLE dbo.logchannelvalues")).size(), 1);

    m_runner->statements.clear();
    // Put back so that the step runs again; with version 3 it would have no work.
    v = 2;
    QVERIFY(updateDbToVersion3MsSql(v));
    QCOMPARE(v, 3);
    // Even with the table already there the version is stored. Otherwise an interrupted run, with
    // the table made but the version not yet written, would stay at 2.
    QCOMPARE(m_runner->sqls(),
             (QStringList {"SELECT OBJECT_ID('dbo.logchannelvalues', 'U');", writeVersion(3)}));
}

void TstSchemaMsSql::step4AddsMissingColumnAndSkipsExistingOne()
{
    const QString check = QStringLiteral("SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                                         "table_name = 'logchannelvalues' AND column_name = "
                                         "'rssi';");
    // The first check gets no rows and the column is added; the second gets a row and just the
    // version is stored.
    m_runner->answer(check, QList<QList<QVariantMap>> {{}, someRow()});
    int v = 3;
    QVERIFY(updateDbToVersion4MsSql(v));
    QCOMPARE(v, 4);
    QCOMPARE(m_runner->sqls(),
             (QStringList {check,
                           "ALTER TABLE dbo.logchannelvalues ADD rssi SMALLINT NOT NULL "
                           "DEFAULT 0",
                           writeVersion(4)}));

    m_runner->statements.clear();
    v = 3;
    QVERIFY(updateDbToVersion4MsSql(v));
    QCOMPARE(m_runner->sqls(), (QStringList {check, writeVersion(4)}));
}

void TstSchemaMsSql::sensorNumberConversion_data()
{
    // Pairs in one flat list, so the order of rows and repeated object ids can be scripted freely.
    QTest::addColumn<QVariantList>("rows"); // objectID, newValue, objectID, newValue, ...
    QTest::addColumn<QStringList>("written"); // "objectID:value"
    // Decimal text becomes upper-case hexadecimal with an even number of digits: 255 gives "FF",
    // 4095 gives "0FFF" and 0 gives "00".
    QTest::newRow("255") << QVariantList {5, "255"} << QStringList {"5:FF"};
    QTest::newRow("4095") << QVariantList {5, "4095"} << QStringList {"5:0FFF"};
    QTest::newRow("0") << QVariantList {5, "0"} << QStringList {"5:00"};
    // Needs 64 bits: the value has 16 hexadecimal digits and would be cut off in a 32-bit number.
    QTest::newRow("large") << QVariantList {5, "1311768467463790320"}
                           << QStringList {"5:123456789ABCDEF0"};
    QTest::newRow("empty skipped") << QVariantList {5, ""} << QStringList {};
    QTest::newRow("null skipped") << QVariantList {5, QVariant()} << QStringList {};
    // A value that is not a number is left out without ending the conversion; object 6 is still
    // written, 16 as "10".
    QTest::newRow("abc skipped") << QVariantList {5, "abc", 6, "16"} << QStringList {"6:10"};
    QTest::newRow("negative skipped") << QVariantList {5, "-1"} << QStringList {};
    // Object 5 occurs twice and gets a single row from its later value, 255; the earlier 1 is
    // dropped.
    QTest::newRow("last row of an object wins")
        << QVariantList {5, "1", 6, "2", 5, "255"} << QStringList {"5:FF", "6:02"};
    // The later "abc" replaces 255 before the check for a number, so nothing is written for the
    // object and the older value does not come back.
    QTest::newRow("last row wins even when not a number")
        << QVariantList {5, "255", 5, "abc"} << QStringList {};
    // Written by ascending object id, 3, 7, 9, whatever the order in which the rows were read.
    QTest::newRow("ascending object ids")
        << QVariantList {9, "16", 3, "10", 7, "4096"} << QStringList {"3:0A", "7:1000", "9:10"};
}

void TstSchemaMsSql::sensorNumberConversion()
{
    QFETCH(QVariantList, rows);
    QFETCH(QStringList, written);
    QList<QVariantMap> options;
    // Takes two entries at a time; the condition on i + 1 leaves out a last id that has no value.
    for (int i = 0; i + 1 < rows.size(); i += 2)
        options.append(QVariantMap {{"objectID", rows.at(i)}, {"newValue", rows.at(i + 1)}});
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorIDStr'"),
                     QList<QList<QVariantMap>> {{}, idRow(300)});
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorID';"), idRow(12));
    m_runner->answer(QStringLiteral("FROM options WHERE optionID = 12;"), options);

    int v = 20;
    QVERIFY(updateDbToVersion21_1MsSql(v));
    QCOMPARE(v, 21);
    QCOMPARE(m_lines, (QStringList {"Update to version 21-1", P + "Alter version 21_1 complete"}));

    const QStringList sqls = m_runner->sqls();
    // These five statements are the same for all rows. The old values are read before the new key
    // is inserted, and the key is looked up again afterwards because its id is assigned by the
    // server.
    QCOMPARE(sqls.mid(0, 5),
             (QStringList {"SELECT id FROM optionsname WHERE shortName = 'channel.sensorIDStr';",
                           "SELECT id FROM optionsname WHERE shortName = 'channel.sensorID';",
                           "SELECT newValue, objectID FROM options WHERE optionID = 12;",
                           "INSERT INTO optionsname(shortName, caption, unit) VALUES(?, ?, NULL)",
                           "SELECT id FROM optionsname WHERE shortName = 'channel.sensorIDStr';"}));
    QCOMPARE(
        m_runner->statements.at(3).bound,
        (QVariantList {"channel.sensorIDStr", QStringLiteral("Текст серийный номер датчика")}));

    QStringList got;
    // Everything after the fifth statement has to be an INSERT of one value. The pattern is
    // anchored at both ends, so any other statement fails the test. The date is the fixed clock's,
    // 300 is the id from the second lookup, and the value itself is bound.
    for (const auto &s : m_runner->statements.mid(5)) {
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("^INSERT INTO options\\(dt, objectID, optionID, "
                                                "newValue\\) VALUES\\('2024-03-05T07:08:09', "
                                                "(\\d+), 300, \\?\\)$"))
                  .match(s.sql);
        QVERIFY2(m.hasMatch(), qPrintable(s.sql));
        QCOMPARE(s.bound.size(), 1);
        got.append(m.captured(1) + ":" + s.bound.first().toString());
    }
    QCOMPARE(got, written);
}

void TstSchemaMsSql::sensorNumberConversionWithoutOldKeyRegistersKeyOnly()
{
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorIDStr'"),
                     QList<QList<QVariantMap>> {{}, idRow(300)});
    // Starting at 21 the step still runs, so it is the missing new key and not the version that
    // decides. The version then stays at 21.
    int v = 21;
    QVERIFY(updateDbToVersion21_1MsSql(v));
    QCOMPARE(v, 21);
    // Without the old key its id is taken as 0. Ids of optionsname start at 1, so this query finds
    // no values and the new key is registered alone.
    QVERIFY(m_runner->ran(QStringLiteral("SELECT newValue, objectID FROM options WHERE optionID "
                                         "= 0;")));
    QCOMPARE(m_runner->matching(QStringLiteral("INSERT INTO optionsname")).size(), 1);
    QVERIFY(!m_runner->ran(QStringLiteral("INSERT INTO options(")));
}

void TstSchemaMsSql::sensorNumberConversionStopsWhenNewKeyIsNotFound()
{
    // The new key is left unscripted, so its lookup stays empty even after the INSERT. Without an
    // id the option rows would have no key to refer to, so the step fails before writing them.
    m_runner->answer(QStringLiteral("shortName = 'channel.sensorID';"), idRow(12));
    m_runner->answer(QStringLiteral("FROM options WHERE optionID = 12;"),
                     {QVariantMap {{"newValue", "255"}, {"objectID", 5}}});
    int v = 21;
    QVERIFY(!updateDbToVersion21_1MsSql(v));
    QVERIFY(!m_runner->ran(QStringLiteral("INSERT INTO options(")));
    QVERIFY(!m_lines.contains(P + "Alter version 21_1 complete"));
}

void TstSchemaMsSql::dtIndexOfAnyColumnsStopsASecondOne_data()
{
    QTest::addColumn<bool>("channelValues");
    QTest::addColumn<QStringList>("indexes");
    QTest::addColumn<bool>("creates");
    // Both tables go through the same cases, since each has its own function that makes sure of an
    // index with this name.
    for (const bool cv : {true, false}) {
        const char *t = cv ? "channelvalues" : "logmessages";
        QTest::addRow("%s without indexes", t) << cv << QStringList {} << true;
        QTest::addRow("%s with key only", t) << cv << QStringList {"PK_x"} << true;
        // The name has to match as a whole: "dt_index2" begins the same way but does not count as
        // the index.
        QTest::addRow("%s with other index", t) << cv << QStringList {"PK_x", "dt_index2"} << true;
        QTest::addRow("%s with dt_index", t) << cv << QStringList {"PK_x", "dt_index"} << false;
        QTest::addRow("%s with dt_index only", t) << cv << QStringList {"dt_index"} << false;
    }
}

void TstSchemaMsSql::dtIndexOfAnyColumnsStopsASecondOne()
{
    QFETCH(bool, channelValues);
    QFETCH(QStringList, indexes);
    QFETCH(bool, creates);
    // The short needle matches the index question of either table.
    m_runner->answer(QStringLiteral("FROM sys.indexes"), nameRows(indexes));
    QVERIFY(channelValues ? ensureChannelValuesDtIndexMsSql() : createLogMessagesTableMsSql());
    const QString create = channelValues
        ? QString(createChannelValuesIndex)
        : QStringLiteral("CREATE INDEX dt_index ON logmessages(dtMessage ASC);");
    QCOMPARE(m_runner->ran(create), creates);
    // If the index is created, that is the last statement; if not, the question for the index
    // names is.
    QCOMPARE(m_runner->sqls().last() == create, creates);
}

void TstSchemaMsSql::step22_1AddsMissingInformerColumn()
{
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.logmessages', 'U');"),
                     objectIdRow(1002));
    // dt_index is present for channelvalues, so the step ends with the question and the missing
    // column is the one thing it changes.
    m_runner->answer(QStringLiteral("FROM sys.indexes"), nameRows({"dt_index"}));
    int v = 22;
    QVERIFY(updateDbToVersion22_1MsSql(v));
    // The step leaves the version alone, and no statement stores one.
    QCOMPARE(v, 22);
    QCOMPARE(m_runner->sqls(),
             (QStringList {"SELECT OBJECT_ID('dbo.logmessages', 'U');",
                           "SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = "
                           "'logmessages' AND column_name = 'informer';",
                           "ALTER TABLE dbo.logmessages ADD informer NVARCHAR(3) NOT NULL DEFAULT "
                           "'';",
                           channelValuesIndexes}));
    QCOMPARE(m_lines, QStringList {P + "Alter version 22_1 complete"});
}

void TstSchemaMsSql::step22_1CreatesMissingLogMessagesTable()
{
    m_runner->answer(QStringLiteral("SELECT OBJECT_ID('dbo.logmessages', 'U');"), missingObject());
    // Scripted for channelvalues alone. The same question about logmessages gets no rows, so the
    // new table receives its index.
    m_runner->answer(QString::fromLatin1(channelValuesIndexes), nameRows({"dt_index"}));
    int v = 21;
    QVERIFY(updateDbToVersion22_1MsSql(v));
    // The missing table is made by the three statements that a new database runs as its last
    // create step. The informer column is not asked for, as the new table already has it.
    QCOMPARE(m_runner->sqls(),
             (QStringList {"SELECT OBJECT_ID('dbo.logmessages', 'U');", goldenCreate[14],
                           goldenCreate[15], goldenCreate[16], channelValuesIndexes}));
}

void TstSchemaMsSql::step22_1StopsWhenTableCheckFails()
{
    // A failed check does not say that the table is missing, so the step stops there instead of
    // trying to create it.
    m_runner->failOn(QStringLiteral("SELECT OBJECT_ID('dbo.logmessages', 'U');"));
    int v = 22;
    QVERIFY(!updateDbToVersion22_1MsSql(v));
    QCOMPARE(m_runner->statements.size(), 1);
    QVERIFY(m_lines.isEmpty());
}

// Provides a main without a GUI, so the test runs where there is no display. The moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstSchemaMsSql)
#include "tst_schemamssql.moc"
