#include "db/zrwdbconnection.h"

#include "base/clockseconds.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "db/dbconnector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace DB {

namespace {

// The GUI thread also runs the polling of every connection: a statement of its own that
// waited for a lost server would stop the polling for as long. It tries to reconnect once
// (which is enough when the server only dropped an idle connection or is back already) and
// then fails, leaving the waiting to the threads that keep what must not be lost.
std::atomic<int> guiReconnectLimitMs {0};
std::atomic<int> reconnectPauseMs {2000};
// Negative: the thread waits as its kind does (bounded on the GUI thread, else not).
thread_local int threadReconnectLimitMs = -1;

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Statements that only read: running them again after a lost connection cannot
// repeat a change on the server.
bool isReadStatement(const QString &sql)
{
    const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    return head == QLatin1String("SELECT") || head == QLatin1String("SHOW")
        || head == QLatin1String("DESCRIBE") || head == QLatin1String("EXPLAIN");
}

// MySQL client errors that say the connection is gone (2006 before the statement was
// sent, 2013 during it) or cannot be made; ODBC's SQLSTATE classes 08S01 and 08001.
int nativeCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

} // namespace

QVariant secret(const QString &text)
{
    return QVariant::fromValue(SecretValue {text});
}

ZrwDbConnection::ZrwDbConnection(const QString &name, const QString &driver, const QString &host,
                                 const QString &databaseName, const QString &user,
                                 const QString &password, int port)
    : m_name(name)
{
    m_db = QSqlDatabase::addDatabase(driver, name);
    DBConnector *connector = DBConnector::instance();
    if (connector->getKind() == 1) {
        m_db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;"));
        m_db.setHostName(host);
        m_db.setDatabaseName(
            connector->odbcConnectionString(host, port, databaseName, msSqlPortInServer));
    } else {
        m_db.setHostName(host);
        m_db.setDatabaseName(databaseName);
    }
    m_db.setUserName(user);
    m_db.setPassword(password);
    m_db.setPort(port);
    open();
}

// A prepared statement kept for its text.
struct ZrwDbConnection::KeptStatement
{
    QString sql;
    QSqlQuery query;
};

namespace {
// Statements kept per connection: the value cache's full multi-row insert and a few more.
constexpr size_t keptStatementLimit = 4;
// A kept statement is used within this time of the last one answered: while statements
// follow each other closely. A server gone meanwhile would make its insert fail as one cut
// by the server's loss, which is not run again.
std::atomic<int> keptStatementQuietMs {1000};
// MySQL's TO_SECONDS of 1970-01-01 00:00:00: its seconds count from the year 0.
constexpr qint64 calendarSecondsOfEpoch = 62167219200;
} // namespace

void ZrwDbConnection::setKeptStatementQuietMs(int ms)
{
    keptStatementQuietMs = ms;
}

ZrwDbConnection::~ZrwDbConnection()
{
    dropKeptStatements();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void ZrwDbConnection::open()
{
    if (!m_db.open()) {
        const QString err = m_db.lastError().text();
        qDebug().noquote() << "Error SQL10 " << QStringLiteral("Connection::open: %1").arg(err)
                           << "; " << QStringLiteral("Ошибка подключение к базе данных");
        writeDbLog(QStringLiteral("Connection::open: %1").arg(err)
                   + QStringLiteral("; Ошибка подключение к базе данных"));
    }
    const bool good = m_db.isOpen() && !m_db.isOpenError() && m_db.isValid();
    DBConnector::instance()->setConnected(good);
}

bool ZrwDbConnection::isOpen() const
{
    return m_db.isOpen();
}

bool ZrwDbConnection::reopen()
{
    qCDebug(logCategoryWarning).noquote() << QStringLiteral("Close connect [%1]...").arg(m_name);
    // Prepared statements die with the connection.
    dropKeptStatements();
    m_db.close();
    const bool opened = m_db.open();
    if (opened)
        qCDebug(logCategoryInfo) << "Connection is open - OK";
    else
        qCDebug(logCategoryWarning) << "Connection is open - ERROR";
    return opened;
}

bool ZrwDbConnection::ping()
{
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("SELECT 1")))
            return true;
    }
    // The statement failed: the server went away or restarted since the last statement.
    return reopen();
}

void ZrwDbConnection::acquire()
{
    m_owner = std::this_thread::get_id();
    ++m_useCount;
}

void ZrwDbConnection::release()
{
    if (--m_useCount <= 0) {
        m_useCount = 0;
        m_owner = std::thread::id();
    }
}

int ZrwDbConnection::transaction()
{
    if (m_countBegins == 0) {
        m_transactionFailed = false;
        m_transactionLost = false;
        if (!m_db.transaction()) {
            const QString err = m_db.lastError().text();
            qCDebug(logCategoryCritical).noquote() << "Error SQL12 " << err;
            writeDbLog(QStringLiteral("Connection::transaction: %1").arg(err)
                       + QStringLiteral("; Ошибка_2"));
        }
    }
    return ++m_countBegins;
}

bool ZrwDbConnection::commit()
{
    if (m_countBegins == 1) {
        if (m_transactionLost) {
            writeDbLog(QStringLiteral("Connection::commit: the connection was opened again inside "
                                      "the transaction; rolled back instead"));
            rollback();
            return false;
        }
        const bool ok = m_db.commit();
        if (!ok) {
            const QString err = m_db.lastError().text();
            qCDebug(logCategoryCritical).noquote() << "Error SQL13 " << err;
            writeDbLog(QStringLiteral("Connection::commit: %1").arg(err)
                       + QStringLiteral("; Ошибка_3"));
        }
        qCDebug(logCategoryDebug).noquote() << "---- SQL COMMIT" << m_countBegins;
        m_countBegins = 0;
        m_transactionFailed = false;
        return ok;
    }
    if (m_countBegins >= 2) {
        qCDebug(logCategoryInfo).noquote()
            << QStringLiteral("---- SQL COMMIT - не производится [countBegins: %1]")
                   .arg(m_countBegins);
        --m_countBegins;
        return true;
    }
    qCDebug(logCategoryCritical).noquote()
        << QStringLiteral("Транзакция не начиналась, а запрашивается COMMIT");
    return false;
}

void ZrwDbConnection::rollback()
{
    if (m_countBegins < 1) {
        qCDebug(logCategoryWarning).noquote()
            << QStringLiteral("Транзакция не начиналась, а запрашивается ROLLBACK");
        return;
    }
    const bool ok = m_db.rollback();
    m_countBegins = 0;
    m_transactionFailed = false;
    m_transactionLost = false;
    if (!ok)
        qCDebug(logCategoryCritical).noquote() << "SQL Error " << m_db.lastError().text();
    qCDebug(logCategoryInfo) << "ROLLBACK";
}

void ZrwDbConnection::noteFailure(const QSqlError &error)
{
    m_lastError = error;
    if (m_countBegins > 0)
        m_transactionFailed = true;
}

bool ZrwDbConnection::isLostServerError(const QSqlError &error)
{
    if (error.type() == QSqlError::ConnectionError)
        return true;
    if (error.text().contains(QLatin1String("MySQL server has gone away"))
        || error.text().contains(QLatin1String("Lost connection to")))
        return true;
    const int code = nativeCode(error);
    if (code == 2006 || code == 2013 || code == 2002 || code == 2003)
        return true;
    const QString state = error.nativeErrorCode().trimmed();
    return state.startsWith(QLatin1String("08S01")) || state.startsWith(QLatin1String("08001"));
}

void ZrwDbConnection::setGuiReconnectLimitMs(int ms)
{
    guiReconnectLimitMs = ms;
}

void ZrwDbConnection::setThreadReconnectLimitMs(int ms)
{
    threadReconnectLimitMs = ms;
}

void ZrwDbConnection::setReconnectPauseMs(int ms)
{
    reconnectPauseMs = ms;
}

bool ZrwDbConnection::reconnectIfLost(const QSqlError &error)
{
    // A connection left closed by an earlier outage counts as lost as well: its next
    // statement tries to reach the server again.
    if (m_db.isOpen() && !isLostServerError(error))
        return false;
    qCDebug(logCategoryCritical) << "Connect to Database is lost -  GONE AWAY. Try reconnect...";
    // The GUI thread must not freeze for good behind a dead server: its wait is bounded,
    // after which the statement fails and the periodic database check can raise its event.
    const int threadLimit = threadReconnectLimitMs;
    const bool bounded = threadLimit >= 0 || onGuiThread();
    const int limit = threadLimit >= 0 ? threadLimit : int(guiReconnectLimitMs);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_reconnectFailures > 4) {
            m_reconnectFailures = 0;
            m_failed = true;
            qCDebug(logCategoryWarning) << "Mximum reconnect try ...";
        }
        if (reopen())
            break;
        ++m_reconnectFailures;
        if (bounded && waited.elapsed() + reconnectPauseMs > limit) {
            m_reconnectFailures = 0;
            qCDebug(logCategoryCritical).noquote()
                << QStringLiteral("Ошибка подключения к базе данных");
            writeDbLog(QStringLiteral("Reconnect given up after %1 ms").arg(waited.elapsed()));
            return false;
        }
        QThread::msleep(reconnectPauseMs);
    }
    m_reconnectFailures = 0;
    if (m_countBegins > 0) {
        // The server dropped the open transaction with the old connection. The rest of the
        // unit runs in a fresh one, so that it cannot autocommit, and is rolled back at its
        // end (see commit).
        m_transactionLost = true;
        m_transactionFailed = true;
        if (!m_db.transaction())
            writeDbLog(QStringLiteral("Connection::transaction after reconnect: ")
                       + m_db.lastError().text());
    }
    return true;
}

void ZrwDbConnection::logBoundValues(const QSqlQuery &q, const QSet<int> &secrets) const
{
    if (debugLogLevel < 2)
        return;
    const int n = q.boundValues().size();
    if (n == 0)
        return;
    qCDebug(logCategoryDebug) << "Params:";
    for (int i = 0; i < n; ++i) {
        const QString text
            = secrets.contains(i) ? QStringLiteral("***") : q.boundValue(i).toString();
        qCDebug(logCategoryDebug).noquote() << QStringLiteral("  [%1]\t\t= %2").arg(i).arg(text);
    }
}

void ZrwDbConnection::copyQuery(const QSqlQuery &failed, QSqlQuery &fresh) const
{
    fresh.setForwardOnly(failed.isForwardOnly());
    fresh.prepare(failed.lastQuery());
    const int n = failed.boundValues().size();
    for (int i = 0; i < n; ++i)
        fresh.bindValue(i, failed.boundValue(i), QSql::In);
}

bool ZrwDbConnection::prepare(QSqlQuery &q, const QString &sql, const QVariantList &bound,
                              QSet<int> &secrets)
{
    if (!q.prepare(sql))
        return false;
    bind(q, bound, secrets);
    return true;
}

bool ZrwDbConnection::prepareRunning(QSqlQuery &q, const QString &sql, const QVariantList &bound,
                                     QSet<int> &secrets)
{
    m_lastQueryFailed = true;
    while (!prepare(q, sql, bound, secrets)) {
        // A statement refused at prepare time never ran: after a reconnect it may run.
        if (!reconnectIfLost(q.lastError()) || m_failed) {
            logPrepareFailure(q, sql);
            return false;
        }
        qCDebug(logCategoryWarning).noquote() << QStringLiteral("Перезапрашиваем запрос к базе...");
        // On the connection as it was opened again.
        const bool forwardOnly = q.isForwardOnly();
        q = QSqlQuery(m_db);
        q.setForwardOnly(forwardOnly);
        secrets.clear();
    }
    return true;
}

void ZrwDbConnection::bind(QSqlQuery &q, const QVariantList &bound, QSet<int> &secrets) const
{
    for (int i = 0; i < bound.size(); ++i) {
        const QVariant &v = bound.at(i);
        if (v.userType() == qMetaTypeId<SecretValue>()) {
            secrets.insert(i);
            q.bindValue(i, v.value<SecretValue>().text);
        } else {
            q.bindValue(i, v);
        }
    }
}

QSqlQuery *ZrwDbConnection::keptStatement(const QString &sql)
{
    for (size_t i = 0; i < m_kept.size(); ++i) {
        if (m_kept[i]->sql == sql) {
            std::rotate(m_kept.begin(), m_kept.begin() + i, m_kept.begin() + i + 1);
            return &m_kept.front()->query;
        }
    }
    if (!m_db.isOpen())
        return nullptr;
    auto kept = std::make_unique<KeptStatement>();
    kept->sql = sql;
    kept->query = QSqlQuery(m_db);
    if (!kept->query.prepare(sql))
        return nullptr;
    if (m_kept.size() >= keptStatementLimit)
        m_kept.pop_back();
    m_kept.insert(m_kept.begin(), std::move(kept));
    return &m_kept.front()->query;
}

void ZrwDbConnection::dropKeptStatements()
{
    m_kept.clear();
}

bool ZrwDbConnection::runKept(const QString &sql, const QVariantList &bound)
{
    if (!m_keptAnswered.isValid() || m_keptAnswered.elapsed() > keptStatementQuietMs)
        dropKeptStatements();
    QSqlQuery *kept = keptStatement(sql);
    if (!kept) {
        // Not prepared (a lost server among other reasons): the usual way, with its
        // reconnect and its log lines.
        query(sql, bound);
        return !m_lastQueryFailed;
    }
    // A copy shares the statement and stays usable when a reconnect inside the run drops
    // the kept ones.
    QSqlQuery q = *kept;
    QSet<int> secrets;
    bind(q, bound, secrets);
    QList<QVariantMap> rows;
    runQuery(q, rows, secrets);
    if (!m_lastQueryFailed)
        m_keptAnswered.start();
    return !m_lastQueryFailed;
}

// A statement may run again after a reconnect when it only reads, or when the failure
// says it never reached the server (gone before sending, or refused at prepare time).
bool ZrwDbConnection::canRunAgain(const QSqlQuery &q) const
{
    if (isReadStatement(q.lastQuery()))
        return true;
    // 2013 means the connection broke while the statement ran: it may have been applied.
    const int code = nativeCode(q.lastError());
    return code == 2006 || code == 2002 || code == 2003;
}

void ZrwDbConnection::runExec(QSqlQuery &q, const QSet<int> &secrets)
{
    if (q.exec()) {
        logBoundValues(q, secrets);
        return;
    }
    const QSqlError err = q.lastError();
    if (reconnectIfLost(err)) {
        if (!m_failed && canRunAgain(q)) {
            QSqlQuery fresh(m_db);
            copyQuery(q, fresh);
            runExec(fresh, secrets);
            return;
        }
        qCDebug(logCategoryCritical).noquote()
            << "SQL Error " << QStringLiteral("Ошибка подключения к базе данных");
        writeDbLog(QStringLiteral("SQL Error: Ошибка подключения к базе данных: ") + err.text());
    } else {
        qCDebug(logCategoryCritical).noquote() << "SQL Error " << err.text();
    }
    noteFailure(err);
    logBoundValues(q, secrets);
}

void ZrwDbConnection::runQueryRow(QSqlQuery &q, QVariantMap &row, const QSet<int> &secrets)
{
    m_lastQueryFailed = true;
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        if (reconnectIfLost(err) && canRunAgain(q)) {
            qCDebug(logCategoryWarning).noquote()
                << QStringLiteral("Перезапрашиваем запрос к базе...");
            QSqlQuery fresh(m_db);
            copyQuery(q, fresh);
            runQueryRow(fresh, row, secrets);
            return;
        }
        qCDebug(logCategoryCritical).noquote() << "SQL ERror " << err.text();
        writeDbLog(QStringLiteral("SQL ERror: ") + err.text() + QStringLiteral("; ")
                   + q.lastQuery());
        noteFailure(err);
        logBoundValues(q, secrets);
        return;
    }
    logBoundValues(q, secrets);
    // Step with next() whatever the driver says of the row count: ODBC reports -1.
    if (q.isSelect() && q.next()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
    }
    m_lastQueryFailed = false;
}

void ZrwDbConnection::runQuery(QSqlQuery &q, QList<QVariantMap> &rows, const QSet<int> &secrets)
{
    QStringList names;
    runRows(q, secrets, [&rows, &names](const QSqlQuery &row) {
        if (names.isEmpty()) {
            const QSqlRecord rec = row.record();
            for (int i = 0; i < rec.count(); ++i)
                names << rec.fieldName(i);
        }
        QVariantMap map;
        for (int i = 0; i < names.size(); ++i)
            map.insert(names.at(i), row.value(i));
        rows.append(map);
    });
}

void ZrwDbConnection::runRows(QSqlQuery &q, const QSet<int> &secrets,
                              const std::function<void(const QSqlQuery &)> &row)
{
    m_lastQueryFailed = true;
    if (q.exec()) {
        logBoundValues(q, secrets);
        if (q.isSelect()) {
            while (q.next())
                row(q);
        }
        m_lastQueryFailed = false;
        return;
    }
    const QSqlError err = q.lastError();
    if (reconnectIfLost(err)) {
        if (!m_failed && canRunAgain(q)) {
            qCDebug(logCategoryWarning).noquote()
                << QStringLiteral("Перезапрашиваем запрос к базе...");
            QSqlQuery fresh(m_db);
            copyQuery(q, fresh);
            runRows(fresh, secrets, row);
            return;
        }
        qCDebug(logCategoryCritical).noquote()
            << QStringLiteral("Ошибка подключения к базе данных");
        writeDbLog(QStringLiteral("Error SQL14: ") + err.text() + QStringLiteral("; ")
                   + q.lastQuery());
        noteFailure(err);
        return;
    }
    qCDebug(logCategoryCritical).noquote() << "Error SQL14 " << err.text() << "; " << q.lastQuery();
    writeDbLog(QStringLiteral("Error SQL14: ") + err.text() + QStringLiteral("; ") + q.lastQuery());
    noteFailure(err);
}

void ZrwDbConnection::logPrepareFailure(const QSqlQuery &q, const QString &sql)
{
    noteFailure(q.lastError());
    qCDebug(logCategoryCritical).noquote() << "Error SQL14 " << q.lastError().text() << "; " << sql;
    writeDbLog(QStringLiteral("Error SQL14: ") + q.lastError().text() + QStringLiteral("; ") + sql);
}

void ZrwDbConnection::exec(const QString &sql, const QVariantList &bound)
{
    QSqlQuery q(m_db);
    QSet<int> secrets;
    if (!prepare(q, sql, bound, secrets)) {
        if (reconnectIfLost(q.lastError())) {
            exec(sql, bound);
            return;
        }
        logPrepareFailure(q, sql);
        return;
    }
    runExec(q, secrets);
}

void ZrwDbConnection::exec(const char *sql)
{
    exec(QString::fromUtf8(sql));
}

void ZrwDbConnection::exec(QSqlQuery &q)
{
    runExec(q, {});
}

QVariantMap ZrwDbConnection::queryRow(const QString &sql, const QVariantList &bound)
{
    QVariantMap row;
    QSqlQuery q(m_db);
    QSet<int> secrets;
    m_lastQueryFailed = true;
    if (!prepare(q, sql, bound, secrets)) {
        if (reconnectIfLost(q.lastError())) {
            qCDebug(logCategoryWarning).noquote()
                << QStringLiteral("Перезапрашиваем запрос к базе...");
            return queryRow(sql, bound);
        }
        logPrepareFailure(q, sql);
        return row;
    }
    runQueryRow(q, row, secrets);
    return row;
}

QVariantMap ZrwDbConnection::queryRow(const char *sql)
{
    return queryRow(QString::fromUtf8(sql));
}

QVariantMap ZrwDbConnection::queryRow(QSqlQuery &q)
{
    QVariantMap row;
    runQueryRow(q, row, {});
    return row;
}

void ZrwDbConnection::queryRow(QSqlQuery &q, QVariantMap &row)
{
    runQueryRow(q, row, {});
}

QList<QVariantMap> ZrwDbConnection::query(const QString &sql, const QVariantList &bound)
{
    QList<QVariantMap> rows;
    QSqlQuery q(m_db);
    QSet<int> secrets;
    if (prepareRunning(q, sql, bound, secrets))
        runQuery(q, rows, secrets);
    return rows;
}

QList<QVariantMap> ZrwDbConnection::query(const char *sql)
{
    return query(QString::fromUtf8(sql));
}

QList<QVariantMap> ZrwDbConnection::query(QSqlQuery &q)
{
    QList<QVariantMap> rows;
    runQuery(q, rows, {});
    return rows;
}

void ZrwDbConnection::query(QSqlQuery &q, QList<QVariantMap> &rows)
{
    runQuery(q, rows, {});
}

QString ZrwDbConnection::calendarSecondsOf(const QString &column) const
{
    if (m_db.driverName().startsWith(QLatin1String("QMYSQL")))
        return QStringLiteral("TO_SECONDS(%1)").arg(column);
    return column;
}

bool ZrwDbConnection::wallSecondsOf(const QVariant &value, qint64 *wallSeconds)
{
    if (value.isNull())
        return false;
    if (value.userType() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return false;
        *wallSeconds = wallClockSeconds(dt);
        return true;
    }
    bool ok = false;
    const qint64 calendarSeconds = value.toLongLong(&ok);
    if (!ok)
        return false;
    *wallSeconds = calendarSeconds - calendarSecondsOfEpoch;
    return true;
}

void ZrwDbConnection::queryDtValues(const QString &sql, QVector<double> &times,
                                    QVector<double> &values, const QVariantList &bound)
{
    times.resize(0);
    values.resize(0);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QSet<int> secrets;
    // Like every list read, it tells its caller through lastQueryFailed whether it ran.
    m_lastQueryFailed = true;
    if (!prepare(q, sql, bound, secrets) || !q.exec()) {
        const QString err = q.lastError().text();
        qCDebug(logCategoryCritical).noquote()
            << "Error SQL14_dtval " << err << "; " << q.lastQuery();
        writeDbLog(QStringLiteral("Error SQL14_dtval: ") + err + QStringLiteral("; ")
                   + q.lastQuery());
        return;
    }
    logBoundValues(q, secrets);
    // The columns once: building the record of every row costs more than reading its values.
    const int n = q.record().count();
    // A time column given as the whole seconds of its calendar (calendarSecondsOf) is read
    // as a number: the driver would otherwise print each DATETIME and parse the text again.
    LocalWallSeconds wall;
    while (q.next()) {
        for (int i = 0; i + 1 < n; i += 2) {
            const QVariant t = q.value(i);
            qint64 wallSeconds = 0;
            const qint64 seconds
                = t.userType() != QMetaType::QDateTime && wallSecondsOf(t, &wallSeconds)
                ? wall.toEpoch(wallSeconds)
                : t.toDateTime().toSecsSinceEpoch();
            times.append(double(quint32(seconds)));
            values.append(double(q.value(i + 1).toInt()));
        }
    }
    m_lastQueryFailed = false;
}

void ZrwDbConnection::queryForward(const QString &sql, const QVariantList &bound,
                                   const std::function<void(const QSqlQuery &)> &row)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    QSet<int> secrets;
    if (prepareRunning(q, sql, bound, secrets))
        runRows(q, secrets, row);
}

} // namespace DB
