#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QSqlQuery;

namespace DB {

// A bound value that must never reach a log in clear (passwords, salts, tokens).
// Bind it through DB::secret(); the connection unwraps it and masks it in its log lines.
struct SecretValue
{
    QString text;
};
QVariant secret(const QString &text);

// One named connection to the program's database. Created, owned and deleted by its
// pool; bound to one thread at a time. Every statement is prepared and executed with
// its values bound, never spliced into the text.
class ZrwDbConnection
{
public:
    ZrwDbConnection(const QString &name, const QString &driver, const QString &host,
                    const QString &databaseName, const QString &user, const QString &password,
                    int port);
    virtual ~ZrwDbConnection();

    QString name() const { return m_name; }

    void open();
    bool isOpen() const;
    bool reopen();
    // Whether the server answers now: one short statement and, when that fails, one reopen.
    // Never waits for the server, so a timer of the GUI thread may ask it.
    bool ping();

    // Thread binding, changed by the pool under its mutex.
    void acquire();
    void release();
    std::thread::id owner() const { return m_owner; }
    int useCount() const { return m_useCount; }
    bool isRetired() const { return m_failed; }

    int transaction();
    // False when the server refused the commit, or when the connection had to be opened
    // again inside the transaction: the server dropped what came before, so the rest is
    // rolled back instead of being committed half.
    bool commit();
    void rollback();
    int countBegins() const { return m_countBegins; }
    // True when a statement failed since the outermost transaction began; MariaDB keeps
    // such a transaction open, so the caller decides between commit and rollback.
    bool transactionFailed() const { return m_transactionFailed; }

    bool lastQueryFailed() const { return m_lastQueryFailed; }
    // The error of the last statement that failed (kept until the next failure).
    QSqlError lastError() const { return m_lastError; }

    // A statement without rows, run through a prepared statement that the connection keeps
    // for this text: prepared at its first run (and again once the connection was opened
    // anew), then only bound and executed, which spares the server parsing a long statement
    // again and the round trips of preparing and closing it. For a few statements run very
    // often; others are prepared once per run as usual. Failures as query's; false then.
    // After a quiet of the connection longer than the limit below the statement is prepared
    // anew: a connection that died meanwhile is then found at prepare time and opened again
    // before the statement is sent, as for any other statement.
    bool runKept(const QString &sql, const QVariantList &bound);
    static void setKeptStatementQuietMs(int ms);

    // Statement without rows.
    void exec(const QString &sql, const QVariantList &bound = {});
    void exec(const char *sql);
    void exec(QSqlQuery &q);

    // First row of a statement (empty when there is none or it failed).
    QVariantMap queryRow(const QString &sql, const QVariantList &bound = {});
    QVariantMap queryRow(const char *sql);
    QVariantMap queryRow(QSqlQuery &q);
    void queryRow(QSqlQuery &q, QVariantMap &row);

    // All rows of a statement, one map per row from column name to value.
    QList<QVariantMap> query(const QString &sql, const QVariantList &bound = {});
    QList<QVariantMap> query(const char *sql);
    QList<QVariantMap> query(QSqlQuery &q);
    void query(QSqlQuery &q, QList<QVariantMap> &rows);

    // A series of (time, value) pairs: columns 0/1, 2/3, ... of every row; sets
    // lastQueryFailed as query does.
    void queryDtValues(const QString &sql, QVector<double> &times, QVector<double> &values,
                       const QVariantList &bound = {});
    // A DATETIME column in a statement for queryDtValues: as the whole seconds of its
    // calendar time where the server can give them (MySQL), which spares the driver
    // printing and parsing a text per row; else the column as it is. Either reads the same.
    QString calendarSecondsOf(const QString &column) const;
    // The wall-clock seconds since 1970-01-01 00:00 of a value of such a column, in either
    // form (a DATETIME or its calendar seconds); false for a null or invalid one.
    static bool wallSecondsOf(const QVariant &value, qint64 *wallSeconds);

    // The rows of a reading statement handed one at a time to `row`, in the order the
    // server sends them, read forward only: no map and no record is made per row, the
    // columns are read by position. A statement the server lost before it ran is run again
    // after a reconnect, as query does; sets lastQueryFailed as query does.
    void queryForward(const QString &sql, const QVariantList &bound,
                      const std::function<void(const QSqlQuery &)> &row);

    // Whether an error means the server went away (both server kinds).
    static bool isLostServerError(const QSqlError &error);

    // Upper bound of the reconnect wait of a statement run on the GUI thread, in ms; 0 (the
    // default) gives a lost server one immediate reconnect attempt and then fails the
    // statement. Other threads wait until the server answers.
    static void setGuiReconnectLimitMs(int ms);
    // Bounds the reconnect wait of statements run on the calling thread as the GUI thread's
    // is bounded, for a worker that retries on its own instead of waiting; negative gives
    // the thread the default again.
    static void setThreadReconnectLimitMs(int ms);
    static void setReconnectPauseMs(int ms);

    QSqlDatabase database() const { return m_db; }

private:
    bool reconnectIfLost(const QSqlError &error);
    void logBoundValues(const QSqlQuery &q, const QSet<int> &secrets) const;
    void copyQuery(const QSqlQuery &failed, QSqlQuery &fresh) const;
    bool prepare(QSqlQuery &q, const QString &sql, const QVariantList &bound, QSet<int> &secrets);
    // Prepares a reading statement, once more after a reconnect when the server was lost;
    // false (and lastQueryFailed) when it could not be prepared.
    bool prepareRunning(QSqlQuery &q, const QString &sql, const QVariantList &bound,
                        QSet<int> &secrets);
    bool canRunAgain(const QSqlQuery &q) const;
    void runExec(QSqlQuery &q, const QSet<int> &secrets);
    void runQueryRow(QSqlQuery &q, QVariantMap &row, const QSet<int> &secrets);
    void runQuery(QSqlQuery &q, QList<QVariantMap> &rows, const QSet<int> &secrets);
    // Runs the prepared statement and hands its rows to `row`, once more after a reconnect
    // when the server was lost before any row came.
    void runRows(QSqlQuery &q, const QSet<int> &secrets,
                 const std::function<void(const QSqlQuery &)> &row);
    void logPrepareFailure(const QSqlQuery &q, const QString &sql);
    void noteFailure(const QSqlError &error);
    void bind(QSqlQuery &q, const QVariantList &bound, QSet<int> &secrets) const;
    // The kept statement of the text, prepared now when there is none; null when the
    // preparation failed.
    QSqlQuery *keptStatement(const QString &sql);
    void dropKeptStatements();

    struct KeptStatement;
    // Most recently used first; few, each holding a statement on the server.
    std::vector<std::unique_ptr<KeptStatement>> m_kept;
    // Since the last kept statement the server answered.
    QElapsedTimer m_keptAnswered;

    QString m_name;
    std::thread::id m_owner;
    int m_useCount = 0;
    int m_countBegins = 0;
    bool m_transactionFailed = false;
    bool m_transactionLost = false;
    QSqlDatabase m_db;
    int m_reconnectFailures = 0;
    std::atomic<bool> m_failed {false};
    bool m_lastQueryFailed = false;
    QSqlError m_lastError;
};

} // namespace DB

Q_DECLARE_METATYPE(DB::SecretValue)
