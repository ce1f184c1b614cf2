/*
 * Hands database connections to threads from named pools kept in one process-wide map. init builds
 * a pool for each configured section and registers it, and instance finds it by name.
 * getConnection prefers the connection the calling thread already holds, then a free one, then a
 * new one while the pool is below its maximum; otherwise it sleeps and tries again. What it
 * returns must go back through releaseConnection. A pool's list, count and replaced flag change
 * under its own mutex, while the map and the used names have mutexes of their own.
 */
#include "db/zrwdbconnectionmanager.h"

#include "base/debuglog.h"
#include "db/zrwdbconnection.h"

#include <QMap>
#include <QSet>
#include <QThread>

#include <atomic>

namespace DB {

namespace {

QMap<QString, ZrwDbConnectionManager *> &registry()
{
    static QMap<QString, ZrwDbConnectionManager *> pools;
    return pools;
}

// Built at first use, like the map it guards, so a call made while other statics are still being
// initialized finds both ready.
QRecursiveMutex &registryMutex()
{
    static QRecursiveMutex m;
    return m;
}

// Qt registers database connections by name for the whole process: a name is never
// given twice, so a later pool cannot take over the registration of a live connection.
QSet<QString> &usedNames()
{
    static QSet<QString> names;
    return names;
}
QMutex &usedNamesMutex()
{
    static QMutex m;
    return m;
}

// Atomic because setAttempts may run while threads wait in getConnection. A waiting call keeps the
// attempt count it began with but reads the pause anew before each sleep.
std::atomic<int> attemptCount {16};
std::atomic<int> attemptPauseMs {2000};

} // namespace

ZrwDbConnectionManager::ZrwDbConnectionManager(const QString &ident, const QString &driver,
                                               const QString &host, const QString &databaseName,
                                               const QString &user, const QString &password,
                                               int port, int maxCount)
    : m_ident(ident),
      m_driver(driver),
      m_host(host),
      m_databaseName(databaseName),
      m_user(user),
      m_password(password),
      m_port(port),
      m_maxCount(maxCount)
{ }

ZrwDbConnectionManager::~ZrwDbConnectionManager() = default;

void ZrwDbConnectionManager::setAttempts(int attempts, int pauseMs)
{
    attemptCount = attempts;
    attemptPauseMs = pauseMs;
}

// Reads sections numbered from 1 to database/size, so the first ident is looked up under
// database/1/ident; without a size nothing is created. Sections without an ident fall to
// "default", where a later one replaces an earlier one.
void ZrwDbConnectionManager::init(const QVariantMap &config)
{
    const int size = config.value(QStringLiteral("database/size"), 0).toInt();
    for (int i = 1; i <= size; ++i) {
        auto key = [i](const char *name) {
            return QStringLiteral("database/%1/%2").arg(i).arg(QLatin1String(name));
        };
        const QString ident = config.value(key("ident"), QStringLiteral("default")).toString();
        const QString driver = config.value(key("driver")).toString();
        const QString host = config.value(key("host")).toString();
        const QString name = config.value(key("name")).toString();
        const QString user = config.value(key("user")).toString();
        const QString password = config.value(key("password")).toString();
        const int port = config.value(key("port"), 5432).toInt();
        const int maxCount = config.value(key("max_count"), 3).toInt();
        auto *pool
            = new ZrwDbConnectionManager(ident, driver, host, name, user, password, port, maxCount);
        ZrwDbConnectionManager *previous = nullptr;
        {
            // Lookup and insert share one lock, so two callers cannot both take the same pool for
            // the one they replace. retire runs after this lock is given up, which keeps the
            // closing of connections out of it.
            QMutexLocker lock(&registryMutex());
            previous = registry().value(ident);
            registry().insert(ident, pool);
        }
        // The replaced pool stays allocated (holders may still point at it) but hands
        // out nothing more; its connections close as soon as nobody holds them.
        if (previous)
            previous->retire();
        const QString text = QStringLiteral("ConnectionManager::init: [%1] [%2@%3:%4] ")
                                 .arg(driver, user, host)
                                 .arg(port);
        writeDebugLogAndQt(text, DebugLogs::db(), logCategoryInfo());
    }
}

ZrwDbConnectionManager *ZrwDbConnectionManager::instance(const char *ident)
{
    return instance(QString::fromUtf8(ident));
}

ZrwDbConnectionManager *ZrwDbConnectionManager::instance(const QString &ident)
{
    QString text;
    {
        QMutexLocker lock(&registryMutex());
        if (!registry().isEmpty()) {
            if (ZrwDbConnectionManager *pool = registry().value(ident))
                return pool;
            text = QStringLiteral("DB::ConnectionManager \"%1\" was not initialized, not contains")
                       .arg(ident);
        }
    }
    // The text doubles as the outcome: still empty here means that there are no pools at all,
    // filled means that there are some but none under this name.
    if (text.isEmpty()) {
        text = QStringLiteral("DB::ConnectionManager was not initialized size=0");
        qCDebug(logCategoryWarning).noquote() << text;
    } else {
        qCDebug(logCategoryInfo).noquote() << text;
    }
    writeDbLog(text);
    return nullptr;
}

int ZrwDbConnectionManager::connectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections.size();
}

// Adds a serial while the name is taken: with ident "default" and a count of 1 it tries default_1,
// then default_1_1, then default_1_2. A name stays used after its connection is gone, even when
// that one never opened.
QString ZrwDbConnectionManager::uniqueConnectionName()
{
    QMutexLocker lock(&usedNamesMutex());
    QString name = QStringLiteral("%1_%2").arg(m_ident).arg(m_count);
    for (int serial = 1; usedNames().contains(name); ++serial)
        name = QStringLiteral("%1_%2_%3").arg(m_ident).arg(m_count).arg(serial);
    usedNames().insert(name);
    return name;
}

void ZrwDbConnectionManager::retire()
{
    // Idle connections are collected under the lock but deleted after it, so threads giving theirs
    // back need not wait for the closing. Those still in use stay listed until releaseConnection
    // sees their last release.
    QList<ZrwDbConnection *> closing;
    {
        QMutexLocker lock(&m_mutex);
        m_replaced = true;
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->useCount() == 0) {
                closing << *it;
                it = m_connections.erase(it);
                --m_count;
            } else {
                ++it;
            }
        }
    }
    qDeleteAll(closing);
}

// Returns null when the pool was replaced, when a new connection did not open, or when the
// attempts run out. With 16 attempts and 2000 ms the calling thread can be blocked for about 32
// seconds.
ZrwDbConnection *ZrwDbConnectionManager::getConnection()
{
    const std::thread::id self = std::this_thread::get_id();
    const int attempts = attemptCount;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_replaced)
                return nullptr;
            for (ZrwDbConnection *c : qAsConst(m_connections)) {
                if (c->owner() == self && !c->isRetired()) {
                    c->acquire();
                    return c;
                }
            }
        }
        {
            QMutexLocker lock(&m_mutex);
            for (int i = 0; i < m_connections.size(); ++i) {
                ZrwDbConnection *c = m_connections.at(i);
                if (c->owner() != std::thread::id() || c->isRetired())
                    continue;
                // A free connection whose database is closed (its open failed, or the
                // server went away while it was idle) is reopened before it is handed out.
                if (!c->isOpen() && !c->reopen()) {
                    // The removal frees a slot, so the creation step below can make a replacement
                    // in the same attempt. It also changes the list being walked, hence the break,
                    // and locks m_mutex a second time, which only a recursive mutex allows.
                    removeConnection(c);
                    break;
                }
                c->acquire();
                return c;
            }
        }
        {
            QMutexLocker lock(&m_mutex);
            if (m_count < m_maxCount) {
                auto *c = new ZrwDbConnection(uniqueConnectionName(), m_driver, m_host,
                                              m_databaseName, m_user, m_password, m_port);
                if (!c->isOpen()) {
                    // Never hand out a connection that could not be opened: the caller
                    // sees no connection and its statements fail visibly.
                    delete c;
                    return nullptr;
                }
                // Count and list grow together here and shrink together at each removal, so they
                // agree whenever the mutex is free.
                ++m_count;
                c->acquire();
                m_connections.append(c);
                return c;
            }
        }
        // Sleeps with no lock held; otherwise no other thread could release the connection this
        // one is waiting for.
        QThread::msleep(attemptPauseMs);
    }
    qCDebug(logCategoryCritical).noquote()
        << QStringLiteral("После %1 не смог подключить подключение к базе данных").arg(attempts);
    {
        QMutexLocker lock(&m_mutex);
        // Retired connections are passed over above but still count towards the maximum. Dropping
        // an unbound one makes room for a later call; this call still returns null.
        for (ZrwDbConnection *c : qAsConst(m_connections)) {
            if (c->isRetired() && c->owner() == std::thread::id()) {
                removeConnection(c);
                break;
            }
        }
    }
    const QString text = QStringLiteral("Невозможно получить подключение к базе данных");
    writeDebugLogAndQt(text, DebugLogs::db(), logCategoryCritical());
    return nullptr;
}

void ZrwDbConnectionManager::releaseConnection(ZrwDbConnection *connection)
{
    if (!connection)
        return;
    bool close = false;
    {
        QMutexLocker lock(&m_mutex);
        connection->release();
        // In a pool that is still in force the connection stays listed for the next thread. In a
        // replaced one the last release takes it out, and removeOne lets the deletion happen only
        // if it was still listed.
        if (m_replaced && connection->useCount() == 0 && m_connections.removeOne(connection)) {
            --m_count;
            close = true;
        }
    }
    if (close)
        delete connection;
}

void ZrwDbConnectionManager::removeConnection(ZrwDbConnection *connection)
{
    QMutexLocker lock(&m_mutex);
    const int index = m_connections.indexOf(connection);
    if (index < 0)
        return;
    qCDebug(logCategoryWarning).noquote()
        << QStringLiteral("Удаление подключения [%1] из пула. Уничтожение объекта подключения")
               .arg(connection->name());
    m_connections.removeAt(index);
    --m_count;
    delete connection;
}

} // namespace DB
