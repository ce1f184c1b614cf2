/*
 * Runs Qt Test cases for the pooled, per-thread database connections against live MySQL-protocol
 * servers. Statements go through ManagedConnection holders, and results are checked in the
 * returned rows, in the connection's counters and flags, in the recorded log and, for many cases,
 * by a separate admin query. Cases about ordinary behaviour use a shared test server with one
 * table t; cases about outages use a private server that they stop and start themselves. The
 * connector and the pool "default" are shared by the whole process, so init() points them back at
 * the shared server before a test, whatever the previous one left behind. Outage tests must call
 * openPrivateServer() before they take a holder.
 */
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "db/zrwdbconnection.h"
#include "db/zrwdbconnectionmanager.h"
#include "recorders.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// The data table of lostServerErrorsAreRecognised stores QSqlError values in a typed column and
// fetches them back, which goes through Qt's metatype system.
Q_DECLARE_METATYPE(QSqlError)

using DB::ZrwDbConnection;
using DB::ZrwDbConnectionManager;

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test. The four fixture slots and the slot ending in _data are not run as tests of their
// own.
class TstDbConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nestedHoldersShareOneConnectionPerThread();
    void threadsGetDistinctConnectionsWithUniqueNames();
    void lastHolderRollsBackOpenTransaction();
    void transactionNestingCountsLevels();
    void transactionWithAFailedStatementIsRolledBackWhole();
    void replacedPoolClosesItsConnections();
    void failedOpenIsNeverHandedOut();
    void holderWithoutPoolGivesEmptyResultsAndFailure();
    void queryResultsAndFailureFlag();
    void queryRowStepsToFirstRow();
    void queryDtValuesReadsColumnPairs();
    void secretBoundValuesAreMaskedInLog();
    void lostServerErrorsAreRecognised_data();
    void lostServerErrorsAreRecognised();
    void connectorDescriptionAndType();
    void connectorServerOnlyKeepsName();

    void restartedServerRerunsReadWithBoundValues();
    void writeAfterRestartIsStoredOnce();
    void keptStatementIsPreparedOnceAndPreparedAnewAfterAQuiet();
    void transactionCutByARestartIsRolledBackWhole();
    void guiThreadWaitIsBoundedAndLaterStatementsRecover();
    void longOutageRetiresConnection();
    void parameterValuesOfAnOutageAreWrittenInOrderOnceTheServerAnswers();

private:
    // Null until initTestCase() creates it, so init() and cleanup() check the pointer before using
    // it.
    std::unique_ptr<TestDatabase> m_db;
    // The folder outlives the server in it: the server is stopped through its pid file.
    QTemporaryDir m_privateDir;
    // Created by the first test that needs it and then kept for the later ones. Databases and
    // tables therefore survive from test to test, and a test that needs an empty table has to
    // empty it itself.
    std::unique_ptr<PrivateServer> m_private;
    bool startPrivateServer();
    // Starts the test's own server and opens the pool "default" on it (server only).
    bool openPrivateServer();
    // An empty table restartdb.w on the private server.
    static bool emptyRestartTable(ManagedConnection &mc);
};

void TstDbConnection::initTestCase()
{
    REQUIRE_TEST_SERVER();
    m_db = std::make_unique<TestDatabase>(QStringLiteral("dbconnection"));
    QVERIFY2(m_db->isValid(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->create());
    // Two tests depend on this definition: the primary key makes a repeated id fail, and InnoDB is
    // transactional, so a rollback really removes rows.
    QVERIFY(m_db->adminExec(QStringLiteral("CREATE TABLE `%1`.t (id INT PRIMARY KEY, v TEXT)"
                                           " ENGINE=InnoDB")
                                .arg(m_db->name())));
}

void TstDbConnection::cleanupTestCase()
{
    // The server is stopped while its folder still exists; m_privateDir removes the folder later,
    // when the test object is destroyed.
    if (m_private)
        m_private->stop();
    m_private.reset();
}

// Restores every setting that a test may shorten. A failed QVERIFY leaves its test at once, so
// restoring at the end of a test would be skipped exactly when something went wrong. Reopening the
// connector also replaces a pool that pointed at the private server or had failed to open.
void TstDbConnection::init()
{
    ZrwDbConnectionManager::setAttempts(16, 2000);
    ZrwDbConnection::setGuiReconnectLimitMs(30000);
    ZrwDbConnection::setReconnectPauseMs(2000);
    ZrwDbConnection::setKeptStatementQuietMs(1000);
    debugLogLevel = 0;
    if (m_db)
        QVERIFY(m_db->openConnector());
}

void TstDbConnection::cleanup()
{
    // Removing the rows lets the next test insert the same small ids again without meeting the
    // primary key.
    if (m_db)
        m_db->adminExec(QStringLiteral("DELETE FROM `%1`.t").arg(m_db->name()));
}

// The use count follows the holders on this thread: 1 with the outer one, 2 while the inner one
// lives, 1 again afterwards. Both holders point at the same connection object.
void TstDbConnection::nestedHoldersShareOneConnectionPerThread()
{
    ManagedConnection outer;
    QVERIFY(outer.connection);
    QCOMPARE(outer.connection->useCount(), 1);
    {
        ManagedConnection inner;
        QCOMPARE(inner.connection, outer.connection);
        QCOMPARE(outer.connection->useCount(), 2);
    }
    QCOMPARE(outer.connection->useCount(), 1);
    QCOMPARE(outer.connection->owner(), std::this_thread::get_id());

    // Held by this thread: another thread gets a connection of its own.
    ZrwDbConnection *other = nullptr;
    // Joined at once, so the other thread has finished writing the pointer before it is read here,
    // while the outer holder still keeps its own connection busy. The pointer is only compared
    // afterwards.
    std::thread([&] {
        ManagedConnection mc;
        other = mc.connection;
    }).join();
    QVERIFY(other);
    QVERIFY(other != outer.connection);
}

void TstDbConnection::threadsGetDistinctConnectionsWithUniqueNames()
{
    ZrwDbConnection *mine = nullptr;
    QString otherName;
    {
        ManagedConnection mc;
        mine = mc.connection;
        std::thread([&] {
            ManagedConnection theirs;
            // Inside the lambda a failed check leaves just the lambda, not the test. The name then
            // stays empty, and the isEmpty() check after the join stops the test.
            QVERIFY(theirs.connection);
            otherName = theirs.connection->name();
        }).join();
        QVERIFY(mine);
        QVERIFY(!otherName.isEmpty());
        QVERIFY(otherName != mine->name());
    }
    // Released by both: the next thread takes the first free connection, not a new one.
    ZrwDbConnection *again = nullptr;
    std::thread([&] {
        ManagedConnection mc;
        again = mc.connection;
    }).join();
    QCOMPARE(again, mine);

    // Names stay unique in the process even though every new pool counts from 0.
    const QString firstName = mine->name();
    // The name was copied first because opening the connector replaces the pool and closes its
    // free connections; the pointer "mine" must not be used from here on.
    QVERIFY(m_db->openConnector());
    ManagedConnection fresh;
    QVERIFY(fresh.connection);
    QVERIFY(fresh.connection->name() != firstName);
    // The new pool has counted from 0 again, so what keeps the name unique has to come after this
    // prefix.
    QVERIFY(fresh.connection->name().startsWith(QLatin1String("default_0")));
}

// Releasing the last holder with a transaction still open discards the work, however many levels
// were begun. Here two levels are open and one insert is pending; a single release must undo both.
void TstDbConnection::lastHolderRollsBackOpenTransaction()
{
    QtMessageRecorder log;
    {
        ManagedConnection outer;
        outer.connection->transaction();
        outer.run(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?)"), {1, QStringLiteral("a")});
        {
            ManagedConnection inner;
            inner.connection->transaction();
        }
        // The inner holder only lowered the use count.
        QVERIFY(!log.contains(QStringLiteral("Делаю Rollback")));
        // The level begun through the inner holder is still counted after that holder is gone:
        // levels belong to the connection, not to the holder that began them.
        QCOMPARE(outer.connection->countBegins(), 2);
    }
    QVERIFY(log.contains(QStringLiteral("[countBegins: 2]. Делаю Rollback."),
                         QStringLiteral("Critical")));
    // Read by the admin side rather than through the pool, so an uncommitted row could not pass
    // for a stored one.
    QVERIFY(m_db->adminQuery(QStringLiteral("SELECT id FROM `%1`.t").arg(m_db->name())).isEmpty());
    ManagedConnection after;
    // The next holder must start at level 0, otherwise its first commit would be taken for an
    // inner one and nothing would be stored.
    QCOMPARE(after.connection->countBegins(), 0);
}

// Begin and commit work as a counter, and the real COMMIT happens when the outermost level is
// closed. The trace here is 1, 2, insert, commit (logged as skipped, with the count before it is
// lowered), commit (stored), count 0.
void TstDbConnection::transactionNestingCountsLevels()
{
    QtMessageRecorder log;
    ManagedConnection mc;
    ZrwDbConnection *c = mc.connection;
    QCOMPARE(c->transaction(), 1);
    QCOMPARE(c->transaction(), 2);
    mc.run(QStringLiteral("INSERT INTO t(id, v) VALUES(2, 'b')"));
    c->commit();
    QVERIFY(log.contains(QStringLiteral("---- SQL COMMIT - не производится [countBegins: 2]")));
    c->commit();
    QCOMPARE(c->countBegins(), 0);
    QCOMPARE(m_db->adminQuery(QStringLiteral("SELECT id FROM `%1`.t").arg(m_db->name())).size(), 1);
    // With the count already at 0, a further commit or rollback has nothing to close. It is
    // reported in the log, commit as critical and rollback as a warning, and does not bring the
    // test down.
    c->commit();
    QVERIFY(log.contains(QStringLiteral("Транзакция не начиналась, а запрашивается COMMIT"),
                         QStringLiteral("Critical")));
    c->rollback();
    QVERIFY(log.contains(QStringLiteral("Транзакция не начиналась, а запрашивается ROLLBACK"),
                         QStringLiteral("Warning")));
    // Unlike commit, a rollback does not go level by level: one call takes the count from 3
    // straight to 0.
    c->transaction();
    c->transaction();
    c->transaction();
    c->rollback();
    QCOMPARE(c->countBegins(), 0);
}

// inTransaction() commits when the work returns true and no statement in it has failed; either one
// alone is not enough.
void TstDbConnection::transactionWithAFailedStatementIsRolledBackWhole()
{
    ManagedConnection mc;
    const auto insert = [&mc](int id) {
        return mc.run(QStringLiteral("INSERT INTO t(id, v) VALUES(?, 'x')"), {id});
    };
    // The work does not look at its statements: the connection remembers the failure.
    QVERIFY(!mc.inTransaction([&]() {
        insert(7);
        // The same id again breaks the primary key. The first insert was fine, yet it must vanish
        // as well, and inTransaction() must return false although the work returns true.
        insert(7);
        return true;
    }));
    QVERIFY(m_db->adminQuery(QStringLiteral("SELECT id FROM `%1`.t").arg(m_db->name())).isEmpty());
    // The remembered failure must not reach into the next transaction: the same connection now
    // commits both rows.
    QVERIFY(mc.inTransaction([&]() { return insert(8) && insert(9); }));
    QCOMPARE(m_db->adminQuery(QStringLiteral("SELECT id FROM `%1`.t").arg(m_db->name())).size(), 2);
    QCOMPARE(mc.connection->countBegins(), 0);
}

// QSqlDatabase::contains() looks in Qt's process-wide list of connection names, so it shows
// whether a connection was really removed and not merely dropped by the pool.
void TstDbConnection::replacedPoolClosesItsConnections()
{
    QString name;
    {
        ManagedConnection mc;
        name = mc.connection->name();
    }
    QVERIFY(QSqlDatabase::contains(name));
    ZrwDbConnectionManager *before = ZrwDbConnectionManager::instance("default");
    QVERIFY(m_db->openConnector());
    QVERIFY(ZrwDbConnectionManager::instance("default") != before);
    QVERIFY(!QSqlDatabase::contains(name));

    // A connection still held when its pool is replaced closes when it is given back.
    ManagedConnection *held = new ManagedConnection;
    // The holder lives on the heap so that the test can choose the moment of release. Between
    // replacing the pool and the delete, the connection must stay registered and still answer
    // queries.
    const QString heldName = held->connection->name();
    QVERIFY(m_db->openConnector());
    QVERIFY(QSqlDatabase::contains(heldName));
    QCOMPARE(held->query(QStringLiteral("SELECT 1 AS one")).value(0).value("one").toInt(), 1);
    delete held;
    QVERIFY(!QSqlDatabase::contains(heldName));
}

// When the server refuses the login, open() reports failure and later holders get a null
// connection. Their calls must still be harmless to make: an empty result, a false return and a
// raised failure flag.
void TstDbConnection::failedOpenIsNeverHandedOut()
{
    // Created before open(), so that the messages of the failed login are among those searched for
    // the password below.
    QtMessageRecorder log;
    DBConnector *c = DBConnector::instance();
    c->setType(QStringLiteral("MySQL"));
    QVERIFY(!c->open(QStringLiteral("127.0.0.1"), m_db->server().port, m_db->name(),
                     m_db->server().user, QStringLiteral("wrong-password"), false));
    QVERIFY(!c->isConnected());
    QVERIFY(log.contains(QStringLiteral("Error SQL10")));
    ManagedConnection mc;
    QVERIFY(!mc.connection);
    QVERIFY(mc.query(QStringLiteral("SELECT 1")).isEmpty());
    QVERIFY(mc.lastQueryFailed());
    QVERIFY(!mc.run(QStringLiteral("SELECT 1")));
    // The password never appears in what the connection logs.
    for (const QString &t : log.texts())
        QVERIFY2(!t.contains(QLatin1String("wrong-password")), qPrintable(t));
}

void TstDbConnection::holderWithoutPoolGivesEmptyResultsAndFailure()
{
    QtMessageRecorder log;
    // The pool "default" is open at this point, but an unknown name must not fall back to it. The
    // holder stays without a connection and says so in the log.
    ManagedConnection mc(QStringLiteral("nosuchpool"));
    QVERIFY(!mc.connection);
    QVERIFY(log.contains(QStringLiteral("DB::ConnectionManager \"nosuchpool\" was not initialized, "
                                        "not contains")));
    QVERIFY(log.contains(QStringLiteral("Cann't get connection for db: nosuchpool")));
    QVERIFY(mc.queryRow(QStringLiteral("SELECT 1")).isEmpty());
    QVERIFY(mc.lastQueryFailed());
}

// An empty result can mean "no rows" or "the statement failed"; lastQueryFailed() tells the two
// apart. It is raised by the syntax error, cleared by the next good statement, and stays clear for
// a select that matches nothing.
void TstDbConnection::queryResultsAndFailureFlag()
{
    ManagedConnection mc;
    ZrwDbConnection *c = mc.connection;
    QtMessageRecorder log;
    QVERIFY(c->query(QStringLiteral("SELEC nonsense")).isEmpty());
    QVERIFY(c->lastQueryFailed());
    QCOMPARE(log.count(QStringLiteral("Error SQL14")), 1);

    // Values are bound by position, so the four values fill the two rows as (1, "один") and (2,
    // "два").
    c->query(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?), (?, ?)"),
             {1, QStringLiteral("один"), 2, QStringLiteral("два")});
    QVERIFY(!c->lastQueryFailed());
    // Rows are maps keyed by column name, so the second column called id replaces the first. The
    // order is given by column position, as the name id would stand for two different columns
    // here.
    const auto rows = c->query(QStringLiteral("SELECT id, v, v AS id FROM t WHERE id >= ? "
                                              "ORDER BY 1"),
                               {1});
    QCOMPARE(rows.size(), 2);
    // Two columns of one name: the later one wins.
    QCOMPARE(rows.at(0).value("id").toString(), QStringLiteral("один"));
    QCOMPARE(rows.at(1).value("v").toString(), QStringLiteral("два"));
    QVERIFY(c->query(QStringLiteral("SELECT id FROM t WHERE id > 100")).isEmpty());
    QVERIFY(!c->lastQueryFailed());
}

void TstDbConnection::queryRowStepsToFirstRow()
{
    ManagedConnection mc;
    mc.run(QStringLiteral("INSERT INTO t(id, v) VALUES(5, 'x'), (6, 'y')"));
    // Descending order makes id 6 the first row, so the answer differs from insertion order. The
    // map holds that first row alone.
    const QVariantMap row = mc.queryRow(QStringLiteral("SELECT id, v FROM t ORDER BY id DESC"));
    QCOMPARE(row.value("id").toInt(), 6);
    QCOMPARE(row.value("v").toString(), QStringLiteral("y"));
    QVERIFY(mc.queryRow(QStringLiteral("SELECT id FROM t WHERE id = 99")).isEmpty());
    QVERIFY(!mc.lastQueryFailed());
}

void TstDbConnection::queryDtValuesReadsColumnPairs()
{
    ManagedConnection mc;
    // Filled beforehand on purpose: if the query appended instead of starting afresh, the sizes
    // checked below would be 5 and 3 instead of 2 and 2.
    QVector<double> times {1, 2, 3}, values {4};
    const QDateTime a(QDate(2024, 5, 1), QTime(10, 0, 0));
    const QDateTime b = a.addSecs(60);
    // A temporary table belongs to one server session, so every statement on it has to go through
    // this holder's connection.
    QVERIFY(mc.run(QStringLiteral("CREATE TEMPORARY TABLE dt (d1 DATETIME, v1 SMALLINT, "
                                  "d2 DATETIME, v2 SMALLINT)")));
    QVERIFY(mc.run(QStringLiteral("INSERT INTO dt VALUES(?, 2534, ?, -32768)"), {a, b}));
    // Each row is read as pairs of time and value, so the single row (a, 2534, b, -32768) gives
    // two points: times {a, b} and values {2534, -32768}.
    mc.connection->queryDtValues(QStringLiteral("SELECT d1, v1, d2, v2 FROM dt WHERE v1 = ?"),
                                 times, values, {2534});
    QCOMPARE(times.size(), 2);
    QCOMPARE(times.at(0), double(a.toSecsSinceEpoch()));
    QCOMPARE(times.at(1), double(b.toSecsSinceEpoch()));
    QCOMPARE(values, (QVector<double> {2534, -32768}));
    // The same columns as the seconds of their calendar: the same times and values.
    QVector<double> calendarTimes, calendarValues;
    // calendarSecondsOf() yields an SQL expression to select in place of the plain column. Both
    // ways must lead to the same epoch seconds, or the points of one series would shift depending
    // on the query used.
    mc.connection->queryDtValues(QStringLiteral("SELECT %1, v1, %2, v2 FROM dt WHERE v1 = ?")
                                     .arg(mc.connection->calendarSecondsOf(QStringLiteral("d1")),
                                          mc.connection->calendarSecondsOf(QStringLiteral("d2"))),
                                 calendarTimes, calendarValues, {2534});
    QVERIFY(!mc.connection->lastQueryFailed());
    QCOMPARE(calendarTimes, times);
    QCOMPARE(calendarValues, values);
    // The vectors still hold the earlier points. A failed query must empty them, so that a caller
    // cannot take old data for the new answer.
    mc.connection->queryDtValues(QStringLiteral("SELECT broken FROM"), times, values);
    QVERIFY(times.isEmpty() && values.isEmpty());
}

void TstDbConnection::secretBoundValuesAreMaskedInLog()
{
    // Bound values are expected in the log at this level; with less logging, the search for the
    // secret would prove nothing.
    debugLogLevel = 2;
    QtMessageRecorder log;
    ManagedConnection mc;
    mc.run(QStringLiteral("INSERT INTO t(id, v) VALUES(?, ?)"),
           {7, DB::secret(QStringLiteral("s3cr3t-token"))});
    // The mask is for the log alone: the server must have received and stored the real value.
    QCOMPARE(mc.queryRow(QStringLiteral("SELECT v FROM t WHERE id = 7")).value("v").toString(),
             QStringLiteral("s3cr3t-token"));
    QVERIFY(log.contains(QStringLiteral("Params:")));
    QVERIFY(log.contains(QStringLiteral("= ***")));
    QVERIFY(log.contains(QStringLiteral("= 7")));
    for (const QString &t : log.texts())
        QVERIFY2(!t.contains(QLatin1String("s3cr3t-token")), qPrintable(t));
    debugLogLevel = 0;
}

// Every row marked true carries a single sign of a lost connection: the error class, the driver
// text or the native code, with the other fields neutral. This shows that each sign is enough on
// its own. The last two rows are errors a working server answers with, where reconnecting and
// running the statement again would not help.
void TstDbConnection::lostServerErrorsAreRecognised_data()
{
    QTest::addColumn<QSqlError>("error");
    QTest::addColumn<bool>("lost");
    QTest::newRow("connection class") << QSqlError("", "x", QSqlError::ConnectionError) << true;
    QTest::newRow("gone away text")
        << QSqlError("MySQL server has gone away", "", QSqlError::StatementError) << true;
    QTest::newRow("2006") << QSqlError("", "", QSqlError::StatementError, "2006") << true;
    QTest::newRow("2013") << QSqlError("", "", QSqlError::StatementError, "2013") << true;
    QTest::newRow("odbc 08S01") << QSqlError("", "", QSqlError::StatementError, "08S01") << true;
    QTest::newRow("odbc 08001") << QSqlError("", "", QSqlError::StatementError, "08001") << true;
    QTest::newRow("syntax 1064") << QSqlError("You have an error", "", QSqlError::StatementError,
                                              "1064")
                                 << false;
    QTest::newRow("duplicate 1062")
        << QSqlError("Duplicate entry", "", QSqlError::StatementError, "1062") << false;
}

void TstDbConnection::lostServerErrorsAreRecognised()
{
    QFETCH(QSqlError, error);
    QFETCH(bool, lost);
    QCOMPARE(ZrwDbConnection::isLostServerError(error), lost);
}

void TstDbConnection::connectorDescriptionAndType()
{
    DBConnector *c = DBConnector::instance();
    struct Case
    {
        const char *type;
        int kind;
        const char *codec;
    };
    const Case cases[] = {{"MYSQL", 0, "UTF-8"},
                          {"MsSQL", 1, "UTF-16"},
                          {"mssql", 1, "UTF-16"},
                          {"Oracle", 1, ""},
                          {"mysql", 0, "UTF-8"}};
    for (const Case &k : cases) {
        // A fresh string in each pass, so the empty codec expected for Oracle cannot be hidden by
        // the UTF-16 left from the case before it.
        QString codec;
        c->setType(QString::fromLatin1(k.type), codec);
        QCOMPARE(c->getKind(), k.kind);
        QCOMPARE(codec, QString::fromLatin1(k.codec));
        // File names and arguments are encoded by the locale codec: it stays UTF-8.
        QCOMPARE(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
    }
    QVERIFY(m_db->openConnector());
    const QString expected
        = QStringLiteral("Тип базы данных: MySQL\nАдрес хоста: 127.0.0.1; Порт: ")
        + QString::number(m_db->server().port) + QStringLiteral("; Пользователь: ")
        + m_db->server().user + QStringLiteral("\nИмя базы данных: ") + m_db->name();
    QCOMPARE(c->getDescription(), expected);
}

void TstDbConnection::connectorServerOnlyKeepsName()
{
    DBConnector *c = DBConnector::instance();
    // This part checks just the configuration map, with made-up host and user. With the last
    // argument true the database name is left out of the pool's settings although one was passed
    // in.
    const QVariantMap config = c->poolConfig(QStringLiteral("h"), 3306, QStringLiteral("velto"),
                                             QStringLiteral("u"), QStringLiteral("p"), true);
    QCOMPARE(config.value("database/1/name").toString(), QString());
    QCOMPARE(config.value("database/1/max_count").toInt(), 16);
    QCOMPARE(config.value("database/1/driver").toString(), QStringLiteral("QMYSQL"));
    QVERIFY(m_db->openConnector(true));
    // The connector still remembers the name it was given, even though the connections were opened
    // without it.
    QCOMPARE(c->getDbName(), m_db->name());
    QVERIFY(c->isConnected());
    ManagedConnection mc;
    // Server-only: no database is current.
    QVERIFY(mc.queryRow(QStringLiteral("SELECT DATABASE() AS d")).value("d").isNull());
}

// Creates the server object on the first call and reuses it later. Every call ends in start(),
// also when an earlier test left the server running. An unusable temporary folder gives false
// before anything is created.
bool TstDbConnection::startPrivateServer()
{
    if (!m_private) {
        if (!m_privateDir.isValid())
            return false;
        m_private = std::make_unique<PrivateServer>(m_privateDir.path() + "/mariadb");
    }
    return m_private->start();
}

bool TstDbConnection::openPrivateServer()
{
    if (!startPrivateServer())
        return false;
    // Read after the start, because startPrivateServer() is what creates m_private.
    const ServerCredentials creds = m_private->credentials();
    DBConnector::instance()->setType(QStringLiteral("MySQL"));
    // No database is chosen, since the tests create theirs afterwards. Statements on this pool
    // therefore name tables in full, as in restartdb.w.
    return DBConnector::instance()->open(QStringLiteral("127.0.0.1"), creds.port, QString(),
                                         creds.user, creds.password, true);
}

bool TstDbConnection::emptyRestartTable(ManagedConnection &mc)
{
    // The steps stop at the first failure. Rows are deleted and the table is kept, so ids go on
    // counting from earlier tests; tests may rely on the order of ids but not on their values.
    return mc.run(QStringLiteral("CREATE DATABASE IF NOT EXISTS restartdb"))
        && mc.run(QStringLiteral("CREATE TABLE IF NOT EXISTS restartdb.w (id INT AUTO_INCREMENT "
                                 "PRIMARY KEY, v INT) ENGINE=InnoDB"))
        && mc.run(QStringLiteral("DELETE FROM restartdb.w"));
}

void TstDbConnection::restartedServerRerunsReadWithBoundValues()
{
    QVERIFY(openPrivateServer());
    ManagedConnection mc;
    QCOMPARE(mc.queryRow(QStringLiteral("SELECT ? + 1 AS r"), {1}).value("r").toInt(), 2);

    QtMessageRecorder log;
    ZrwDbConnection::setReconnectPauseMs(500);
    QVERIFY(m_private->stop());
    // Brings the server back after two seconds, while this thread is still waiting inside
    // queryRow(). That is well within the 30000 ms limit set by init(), so the query has time to
    // reconnect.
    std::thread restarter([this] {
        QThread::sleep(2);
        m_private->start();
    });
    const QVariantMap row = mc.queryRow(QStringLiteral("SELECT ? + 1 AS r"), {41});
    // Joined before any check: a failed check would leave the function, and destroying a thread
    // that is still joinable ends the whole program.
    restarter.join();
    // 41 + 1 proves that the bound value was bound again for the second run and not lost with the
    // old statement.
    QCOMPARE(row.value("r").toInt(), 42);
    QVERIFY(log.contains(QStringLiteral("Connect to Database is lost -  GONE AWAY")));
    QVERIFY(log.contains(QStringLiteral("Перезапрашиваем запрос к базе...")));
    QCOMPARE(mc.query(QStringLiteral("SELECT ? AS a, ? AS b"), {QStringLiteral("x"), 3})
                 .value(0)
                 .value("b")
                 .toInt(),
             3);
    QVERIFY(!mc.lastQueryFailed());
}

void TstDbConnection::writeAfterRestartIsStoredOnce()
{
    QVERIFY(openPrivateServer());
    ManagedConnection mc;
    QVERIFY(emptyRestartTable(mc));
    ZrwDbConnection::setReconnectPauseMs(500);
    QVERIFY(m_private->stop());
    QVERIFY(m_private->start());
    // The dead connection is found at prepare time, before the insert reached the server.
    QVERIFY(mc.run(QStringLiteral("INSERT INTO restartdb.w(v) VALUES(?)"), {5}));
    // Exactly one row: none would mean the insert was lost, two that it was stored and then
    // repeated.
    QCOMPARE(mc.query(QStringLiteral("SELECT v FROM restartdb.w")).size(), 1);
}

void TstDbConnection::keptStatementIsPreparedOnceAndPreparedAnewAfterAQuiet()
{
    QVERIFY(openPrivateServer());
    ManagedConnection mc;
    QVERIFY(emptyRestartTable(mc));
    const QString sql = QStringLiteral("INSERT INTO restartdb.w(v) VALUES (?), (?)");
    // Reads the server's own counter of prepared statements for this session. The count starts
    // anew with a new session, so both readings must come from the same connection, with no
    // restart in between.
    auto prepares = [&mc]() {
        return mc.queryRow(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'"))
            .value(QStringLiteral("Value"))
            .toInt();
    };
    const int before = prepares();
    // Stores the pairs (1, 2), (3, 4) and (5, 6) through one kept statement.
    for (int i = 0; i < 3; ++i)
        QVERIFY(mc.runKept(sql, {2 * i + 1, 2 * i + 2}));
    // One preparation for the three runs, and the one of the status read itself.
    QCOMPARE(prepares() - before, 2);

    // The server restarted during a quiet longer than the limit: the dead connection is
    // found at prepare time, opened again, and the rows are stored once.
    ZrwDbConnection::setReconnectPauseMs(500);
    // With a limit of 0, any pause counts as too long, so the test need not wait for a real one.
    ZrwDbConnection::setKeptStatementQuietMs(0);
    QVERIFY(m_private->stop());
    QVERIFY(m_private->start());
    QVERIFY(mc.runKept(sql, {7, 8}));
    QVERIFY(mc.runKept(sql, {9, 10}));
    QVariantList stored;
    for (const QVariantMap &row : mc.query(QStringLiteral("SELECT v FROM restartdb.w ORDER BY id")))
        stored << row.value(QStringLiteral("v")).toInt();
    // Comparing the whole list in id order catches a lost pair, a doubled pair and a wrong order
    // alike.
    QCOMPARE(stored, (QVariantList {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

void TstDbConnection::transactionCutByARestartIsRolledBackWhole()
{
    QVERIFY(openPrivateServer());
    ManagedConnection mc;
    QVERIFY(emptyRestartTable(mc));
    ZrwDbConnection::setReconnectPauseMs(500);
    // The server drops the first insert with the connection; the second, run again on the
    // new connection, must not be committed alone.
    QVERIFY(!mc.inTransaction([&]() {
        const bool first = mc.run(QStringLiteral("INSERT INTO restartdb.w(v) VALUES(1)"));
        m_private->stop();
        m_private->start();
        // The second insert stands on the left of && so that it runs whatever the first one
        // returned. Even if both report success, the transaction must fail, since the first row
        // went away with the old connection.
        return mc.run(QStringLiteral("INSERT INTO restartdb.w(v) VALUES(2)")) && first;
    }));
    QVERIFY(mc.query(QStringLiteral("SELECT v FROM restartdb.w")).isEmpty());
    // An empty result is also what a failed read gives, so the flag is needed to show that the
    // table was read and really is empty.
    QVERIFY(!mc.lastQueryFailed());
}

void TstDbConnection::guiThreadWaitIsBoundedAndLaterStatementsRecover()
{
    QVERIFY(openPrivateServer());
    ManagedConnection mc;
    QVERIFY(mc.run(QStringLiteral("SELECT 1")));
    ZrwDbConnection::setReconnectPauseMs(300);
    // The server stays down for the whole query, so this limit has to end the wait; no more than
    // five pauses of 300 ms fit into it.
    ZrwDbConnection::setGuiReconnectLimitMs(1500);
    QVERIFY(m_private->stop());
    // QTEST_MAIN runs the test on the GUI thread: the statement fails instead of waiting.
    QVERIFY(mc.query(QStringLiteral("SELECT ? AS a"), {1}).isEmpty());
    QVERIFY(mc.lastQueryFailed());
    QVERIFY(m_private->start());
    // The same holder works again once the server is back: a statement that gave up has not
    // spoiled the connection for good.
    QCOMPARE(mc.queryRow(QStringLiteral("SELECT ? AS a"), {9}).value("a").toInt(), 9);
}

// With a pause of 200 ms the attempts run out before the server returns after three seconds. The
// connection then counts as retired, and the holder taken after its release must get another one.
void TstDbConnection::longOutageRetiresConnection()
{
    QVERIFY(openPrivateServer());
    QtMessageRecorder log;
    ZrwDbConnection *retired = nullptr;
    {
        ManagedConnection mc;
        retired = mc.connection;
        QVERIFY(m_private->stop());
        ZrwDbConnection::setReconnectPauseMs(200);
        std::thread restarter([this] {
            QThread::sleep(3);
            m_private->start();
        });
        mc.query(QStringLiteral("SELECT 1"));
        // The join keeps the thread from outliving the test, and it also makes sure the server is
        // up again before the next holder connects.
        restarter.join();
        QVERIFY(log.contains(QStringLiteral("Mximum reconnect try ...")));
        QVERIFY(retired->isRetired());
    }
    // A retired connection goes to no new holder.
    ManagedConnection next;
    QVERIFY(next.connection);
    // The old pointer is compared but not followed, because its connection has been given back by
    // now.
    QVERIFY(next.connection != retired);
    QVERIFY(next.run(QStringLiteral("SELECT 1")));
}

QTEST_GUILESS_MAIN(TstDbConnection)
void TstDbConnection::parameterValuesOfAnOutageAreWrittenInOrderOnceTheServerAnswers()
{
    QVERIFY(openPrivateServer());
    {
        // This holder ends before the connector is opened again, so its connection can close
        // together with the pool that is being replaced.
        ManagedConnection mc;
        QVERIFY(mc.run(QStringLiteral("CREATE DATABASE IF NOT EXISTS optiondb")));
        QVERIFY(mc.run(QStringLiteral("DROP TABLE IF EXISTS optiondb.options")));
        QVERIFY(mc.run(QStringLiteral("CREATE TABLE optiondb.options (id INT AUTO_INCREMENT "
                                      "PRIMARY KEY, dt DATETIME, objectID INT, optionID INT, "
                                      "newValue TEXT) ENGINE=InnoDB")));
    }
    const ServerCredentials creds = m_private->credentials();
    // Opened again with optiondb as the current database, because the query below names the table
    // options without its database.
    QVERIFY(DBConnector::instance()->open(QStringLiteral("127.0.0.1"), creds.port,
                                          QStringLiteral("optiondb"), creds.user, creds.password,
                                          false));
    // No waiting for the server: each save during the outage should fail at once and leave its
    // value in the queue.
    ZrwDbConnection::setGuiReconnectLimitMs(0);
    // Takes a holder of its own for each reading and lists the values by id, which is the order in
    // which they were inserted.
    const auto stored = [] {
        ManagedConnection mc;
        QStringList values;
        for (const QVariantMap &row :
             mc.query(QStringLiteral("SELECT newValue FROM options ORDER BY id")))
            values << row.value(QStringLiteral("newValue")).toString();
        return values;
    };
    QVERIFY(saveOptionValueToDB(3, 4, QStringLiteral("before")));

    // The server goes away: the values are not stored, and kept.
    QVERIFY(m_private->stop());
    // A false return means "not stored yet", not "lost": the two values are queued, and the count
    // goes to 2. The failed flush must leave them there.
    QVERIFY(!saveOptionValueToDB(3, 4, QStringLiteral("during 1")));
    QVERIFY(!saveOptionValueToDB(3, 5, QStringLiteral("during 2")));
    QCOMPARE(pendingOptionValueCount(), 2);
    QVERIFY(!flushPendingOptionValues());

    // Back: the next value writes the kept ones first.
    QVERIFY(m_private->start());
    // The new value may be written only after the queue is empty. Had it gone first, "after" would
    // stand before "during 1" and an older value would look like the latest one.
    QVERIFY(saveOptionValueToDB(3, 4, QStringLiteral("after")));
    QCOMPARE(pendingOptionValueCount(), 0);
    QCOMPARE(stored(), (QStringList {"before", "during 1", "during 2", "after"}));

    // Or the periodic database check writes them.
    QVERIFY(m_private->stop());
    QVERIFY(!saveOptionValueToDB(3, 4, QStringLiteral("late")));
    QVERIFY(m_private->start());
    // No new value is saved here, so the flush alone has to find the server again and write the
    // one that was kept.
    QVERIFY(flushPendingOptionValues());
    QCOMPARE(stored().last(), QStringLiteral("late"));
    QCOMPARE(pendingOptionValueCount(), 0);
}

#include "tst_dbconnection.moc"
