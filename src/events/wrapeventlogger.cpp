#include "events/wrapeventlogger.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/journalcommands.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/modeltablelog.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"
#include "users/session.h"
#include "users/user.h"

#include <QJsonDocument>
#include <QReadLocker>
#include <QSet>
#include <QWriteLocker>

int WrapEventLogger::lastLogId = 0;
bool WrapEventLogger::startupLoading = false;

namespace {

constexpr int maxRecordId = 2147483647;
// Attempts at a fresh id when another workstation wrote the candidate first.
constexpr int insertAttempts = 8;

QString viewTime(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Times are stored to the second.
QDateTime toSecond(const QDateTime &dt)
{
    if (!dt.isValid())
        return dt;
    QDateTime copy = dt;
    copy.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return copy;
}

QVariant timeValue(const QDateTime &dt)
{
    return dt.isValid() ? QVariant(toSecond(dt)) : QVariant(QVariant::DateTime);
}

QVariant sessionValue(int sessionId)
{
    return sessionId > 0 ? QVariant(sessionId) : QVariant(QVariant::Int);
}

// A session is written only when its row exists: a journal row never refers to a session
// that was not stored (no session, id 0, a session of a failed login).
const char *const storedSessionSql = "(SELECT s.id FROM sessions s WHERE s.id = ?)";

// The column takes no NULL: empty arguments are written as empty text.
QVariant argsValue(const QString &args)
{
    return args.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(args);
}

QString indentedJson(const QJsonObject &object)
{
    if (object.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QJsonObject argsObject(const QString &args)
{
    if (args.isEmpty())
        return QJsonObject();
    return QJsonDocument::fromJson(args.toUtf8()).object();
}

Session *sessionById(int id)
{
    if (id < 1)
        return nullptr;
    return Session::registry().value(id, nullptr);
}

// The user on whose behalf a session acts: its own user (none for a session without one);
// without a session, the user of the current session or the current user.
User *actingUser(Session *session)
{
    if (session)
        return session->getUser();
    if (Session *current = Session::current())
        return current->getUser();
    return User::currentUser();
}

} // namespace

WrapEventLogger::WrapEventLogger() : QObject(nullptr)
{
    lastAccess = clockNow().toSecsSinceEpoch();
    if (!QMetaType::type("QVector<int>"))
        qRegisterMetaType<QVector<int>>("QVector<int>");
    if (!QMetaType::type("Qt::Orientation"))
        qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    rebuildTimer.setSingleShot(false);
    connect(&rebuildTimer, &QTimer::timeout, this, &WrapEventLogger::sltTmrNeedRebuilds);
    connect(this, &WrapEventLogger::sigBuildCurrentLogModel, this,
            &WrapEventLogger::buildCurrentLogModel,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

WrapEventLogger::~WrapEventLogger() = default;

void WrapEventLogger::setModelTableLog(ModelTableLog *m)
{
    model = m;
}

int WrapEventLogger::getFullLogSize()
{
    QReadLocker locker(&lock);
    return fullLog.size();
}

int WrapEventLogger::getMinId()
{
    QReadLocker locker(&lock);
    return fullLog.isEmpty() ? 0 : fullLog.firstKey();
}

int WrapEventLogger::getMaxId()
{
    QReadLocker locker(&lock);
    return fullLog.isEmpty() ? 0 : fullLog.lastKey();
}

QMap<int, WrapEventLogger::SLog> WrapEventLogger::fullLogSnapshot()
{
    QReadLocker locker(&lock);
    return fullLog;
}

QString WrapEventLogger::mesTypeCaption(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Информация");
    case 1:
        return QStringLiteral("Предупреждение");
    case 2:
        return QStringLiteral("Авария");
    case 3:
        return QStringLiteral("Действия");
    default:
        return QStringLiteral("Другое");
    }
}

WrapEventLogger::SLog WrapEventLogger::recordFromRow(const QVariantMap &row)
{
    SLog record;
    record.id = row.value(QStringLiteral("id")).toInt();
    record.objectID = row.value(QStringLiteral("objectID")).toInt();
    record.messageID = row.value(QStringLiteral("messageID")).toInt();
    record.ackSession = row.value(QStringLiteral("ackSession")).toInt();
    const auto time = [&row](const char *key) {
        const QVariant v = row.value(QLatin1String(key));
        return v.isNull() ? QDateTime() : v.toDateTime();
    };
    record.openDT = time("openDT");
    record.closeDT = time("closeDT");
    record.ackDT = time("ackDT");
    record.mesType = LogProcessor::mesTypeToCode(row.value(QStringLiteral("mesType")).toString());
    record.args = row.value(QStringLiteral("args")).toString();
    return record;
}

WrapEventLogger::SLog WrapEventLogger::recordFromClientMap(const QVariantMap &map)
{
    SLog record;
    record.id = map.value(QStringLiteral("id")).toInt();
    record.objectID = map.value(QStringLiteral("objID")).toInt();
    record.messageID = map.value(QStringLiteral("mesID")).toInt();
    record.mesType = map.value(QStringLiteral("mesType")).toInt();
    record.ackSession = map.value(QStringLiteral("ackSession")).toInt();
    record.args = map.value(QStringLiteral("args")).toString();
    const auto time = [&map](const char *key) {
        const QString text = map.value(QLatin1String(key)).toString();
        return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
    };
    record.openDT = time("openDT");
    record.closeDT = time("closeDT");
    record.ackDT = time("ackDT");
    return record;
}

WrapEventLogger::Statement WrapEventLogger::insertRecordStatement(int kind, const SLog &record)
{
    if (kind != 0 && kind != 1)
        return {};
    return {
        QStringLiteral("INSERT INTO events_log (id, objectID, messageID, openDT, mesType, args, "
                       "ackSession) VALUES (?, ?, ?, ?, ?, ?, %1);")
            .arg(QLatin1String(storedSessionSql)),
        {record.id, record.objectID, record.messageID, timeValue(record.openDT),
         LogProcessor::codeToMesType(record.mesType), argsValue(record.args),
         sessionValue(record.ackSession)}};
}

WrapEventLogger::Statement WrapEventLogger::ackStatement(int kind, int id, const QDateTime &dt,
                                                         int sessionId)
{
    if (kind != 0 && kind != 1)
        return {};
    return {QStringLiteral("UPDATE events_log SET ackDT = ?, ackSession = %1 WHERE id = ?;")
                .arg(QLatin1String(storedSessionSql)),
            {timeValue(dt), sessionValue(sessionId), id}};
}

WrapEventLogger::Statement WrapEventLogger::closeStatement(int kind, int id, const QDateTime &dt)
{
    if (kind != 0 && kind != 1)
        return {};
    return {QStringLiteral("UPDATE events_log SET closeDT = ? WHERE id = ?;"), {timeValue(dt), id}};
}

WrapEventLogger::Statement WrapEventLogger::commentStatement(int kind, int id, const QString &args,
                                                             int sessionId)
{
    if (kind != 0 && kind != 1)
        return {};
    return {QStringLiteral("UPDATE events_log SET args = ?, ackSession = %1 WHERE id = ?;")
                .arg(QLatin1String(storedSessionSql)),
            {argsValue(args), sessionValue(sessionId), id}};
}

WrapEventLogger::Statement WrapEventLogger::pageStatement(int kind, int startId, int count)
{
    const QString columns = QStringLiteral(
        "id, objectID, openDT, closeDT, ackDT, messageID, mesType, args, ackSession");
    if (kind == 0)
        return {QStringLiteral("SELECT %1 FROM events_log WHERE id < ? ORDER BY id DESC LIMIT ?;")
                    .arg(columns),
                {startId, count}};
    if (kind == 1)
        return {QStringLiteral("SELECT TOP (?) %1 FROM events_log WHERE id < ? ORDER BY id DESC;")
                    .arg(columns),
                {count, startId}};
    return {};
}

WrapEventLogger::Statement WrapEventLogger::importStatement(int kind, const SLog &record,
                                                            bool hasSession)
{
    if (kind != 0 && kind != 1)
        return {};
    QStringList columns {QStringLiteral("id"),      QStringLiteral("objectID"),
                         QStringLiteral("openDT"),  QStringLiteral("messageID"),
                         QStringLiteral("mesType"), QStringLiteral("args")};
    QStringList values;
    for (int i = 0; i < columns.size(); ++i)
        values.append(QStringLiteral("?"));
    QVariantList bound {record.id,
                        record.objectID,
                        timeValue(record.openDT),
                        record.messageID,
                        LogProcessor::codeToMesType(record.mesType),
                        argsValue(record.args)};
    const auto add = [&](const char *column, const QString &placeholder, const QVariant &value) {
        columns.append(QLatin1String(column));
        values.append(placeholder);
        bound.append(value);
    };
    if (record.closeDT.isValid())
        add("closeDT", QStringLiteral("?"), timeValue(record.closeDT));
    if (record.ackDT.isValid())
        add("ackDT", QStringLiteral("?"), timeValue(record.ackDT));
    if (hasSession)
        add("ackSession", QLatin1String(storedSessionSql), sessionValue(record.ackSession));
    return {QStringLiteral("INSERT INTO events_log (%1) VALUES (%2);")
                .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
            bound};
}

int WrapEventLogger::storedMaxId(bool *ok)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT MAX(id) AS maxId FROM events_log;"));
    *ok = mc.isValid() && !mc.lastQueryFailed();
    if (rows.isEmpty())
        return 0;
    return rows.first().value(QStringLiteral("maxId")).toInt();
}

QString WrapEventLogger::objectName(int objectId)
{
    auto found = objectNames.find(objectId);
    if (found != objectNames.end() && !found->name.isEmpty())
        return found->name;
    ObjectName entry;
    if (IDBParamContainer *object = lookupAnyObject(objectId)) {
        entry.name = object->getCaption();
        entry.deleted = object->isDeleted();
    }
    objectNames.insert(objectId, entry);
    return entry.name;
}

void WrapEventLogger::saveUserLog(int objectID, QString text, QJsonObject args, int sessionId,
                                  QString mesType, void *sender)
{
    if (startupLoading)
        return;
    if (!journalEnabled) {
        writeDbLog(QStringLiteral("UserLogWriteIsDisabled"));
        return;
    }
    const auto refuse = [this, sender](int error, const QString &why) {
        writeDbLog(why);
        qCWarning(logCategoryWarning()) << why;
        if (sender)
            emit logIsAdded(sender, error);
    };

    SLog record;
    record.objectID = objectID != 0 ? objectID : User::currentUser()->getId();
    record.messageID = Messages::getMessageId(text);
    if (record.messageID < 1) {
        refuse(MessageNotStored,
               QStringLiteral("Error write to LOG - message not stored: %1").arg(text));
        return;
    }
    record.mesType = mesType.isEmpty() ? 3 : LogProcessor::mesTypeToCode(mesType);
    record.openDT = toSecond(clockNow());
    record.ackSession = sessionId;
    record.args = indentedJson(args);

    const int kind = DBConnector::instance()->getKind();
    bool ok = true;
    if (lastLogId == 0)
        lastLogId = storedMaxId(&ok);
    if (!ok) {
        refuse(WriteFailed, QStringLiteral("Error write to LOG - no record id"));
        return;
    }
    // Other workstations write into the same table: a plain insert never replaces their
    // row; when the candidate is taken, the next id past the table's maximum is tried.
    bool stored = false;
    int candidate = lastLogId;
    for (int attempt = 0; attempt < insertAttempts && !stored; ++attempt) {
        if (candidate >= maxRecordId) {
            writeDbLog(QStringLiteral("Error write to LOG - very Big Logid"));
            if (sender)
                emit logIsAdded(sender, IdExhausted);
            return;
        }
        record.id = candidate + 1;
        const Statement st = insertRecordStatement(kind, record);
        if (st.sql.isEmpty())
            break;
        ManagedConnection mc(QStringLiteral("default"));
        stored = mc.run(st.sql, st.bound);
        if (stored)
            break;
        const int maxNow = storedMaxId(&ok);
        if (!ok || maxNow < record.id)
            break; // the id was free: the row itself was refused
        candidate = maxNow;
    }
    if (!stored) {
        refuse(WriteFailed,
               QStringLiteral("Error write to LOG - record not stored (object %1)")
                   .arg(record.objectID));
        return;
    }
    lastLogId = record.id;

    {
        QWriteLocker locker(&lock);
        objectName(record.objectID);
        fullLog.insert(record.id, record);
        addRowToModel(record, 0, false);
        if (sender)
            emit logIsAdded(sender, record.id);
        updateStatistics();
    }
    LogerLoadPollCommand::sendNewLogRecords(record);
}

void WrapEventLogger::loadMore(int to, SPollServerClient *client, int count)
{
    int startId = maxRecordId;
    {
        QReadLocker locker(&lock);
        if (!fullLog.isEmpty()) {
            startId = fullLog.firstKey();
            if (startId <= 1)
                return;
        }
    }
    visibleSize += count;
    lastAccess = clockNow().toSecsSinceEpoch();
    const Statement st = pageStatement(DBConnector::instance()->getKind(), startId, count);
    if (st.sql.isEmpty())
        return;
    QVariantList rows;
    {
        ManagedConnection mc(QStringLiteral("default"));
        const QList<QVariantMap> result = mc.query(st.sql, st.bound);
        for (const QVariantMap &row : result)
            rows.append(row);
    }
    writeDbLog(QStringLiteral("loadMoreTryQueryToDB_ok"));
    parseLoadQueryAnswer(rows, to, client);
    writeDbLog(QStringLiteral("loadMoreTryQueryToDB_parsed"));
}

void WrapEventLogger::parseLoadQueryAnswer(const QVariantList &rows, int to,
                                           SPollServerClient *client)
{
    {
        QWriteLocker locker(&lock);
        writeDbLog(QStringLiteral("WrapEventLogger::parseLoadQueryAnswer"));
        if (rows.isEmpty())
            return;
        for (const QVariant &row : rows) {
            const SLog record = recordFromRow(row.toMap());
            maxLoadedId = qMax(maxLoadedId, record.id);
            fullLog.remove(record.id);
            if (journalEnabled)
                objectName(record.objectID);
            fullLog.insert(record.id, record);
        }
    }
    emit sigBuildCurrentLogModel();
    LogerLoadPollCommand::sendLogPage(to, 0, client);
    writeDbLog(QStringLiteral("TryGetCurrentLogModeltosendClients_sending_clients"));
}

void WrapEventLogger::buildCurrentLogModel()
{
    QReadLocker locker(&lock);
    if (!journalEnabled || !model) {
        writeDbLog(QStringLiteral("UserCurrentLogModelDisabled or null"));
        return;
    }
    model->clear();
    if (!fullLog.isEmpty()) {
        int shown = 0;
        for (const SLog &record : qAsConst(fullLog))
            if (record.objectID > 0)
                ++shown;
        if (shown > 0) {
            walking = true;
            model->beginInsert(0, shown - 1);
            for (auto it = fullLog.constEnd(); it != fullLog.constBegin();) {
                --it;
                if (it->objectID > 0)
                    addRowToModel(*it, -1, true);
            }
            model->endInsert();
            walking = false;
        }
    }
    updateStatistics();
    emit sigLogModelNeedUpdate();
    locker.unlock();
    runPendingTrim();
}

void WrapEventLogger::runPendingTrim()
{
    // The trim takes the write lock: it runs only once the walk has let the read lock go,
    // so the block announced to the views matches the rows really added.
    if (!trimPending)
        return;
    trimPending = false;
    if (fullogchksize()) {
        rebuildTimer.setInterval(500);
        rebuildTimer.start();
    }
}

QString WrapEventLogger::userCellText(int sessionId)
{
    if (sessionId < 1)
        return QString();
    Session *session = sessionById(sessionId);
    if (session && session->getUser())
        return QStringLiteral("%1 (%2)")
            .arg(session->getUser()->getCaption())
            .arg(session->getUser()->getId());
    if (sessionId != lastWarnedSession) {
        qCCritical(logCategoryCritical()) << "No UserName in LOG Session!";
        lastWarnedSession = sessionId;
    }
    return QStringLiteral("система (сессия %1)").arg(sessionId);
}

QStringList WrapEventLogger::rowTexts(const SLog &record)
{
    const QJsonObject args = argsObject(record.args);
    QString time = viewTime(record.openDT);
    if (record.closeDT.isValid())
        time += QStringLiteral(" - ") + viewTime(record.closeDT);
    if (record.ackDT.isValid())
        time += QStringLiteral(" (подтв: ") + viewTime(record.ackDT) + QLatin1Char(')');
    return {objectName(record.objectID),
            userCellText(record.ackSession),
            time,
            Messages::formatMessageById(record.messageID, args, false),
            mesTypeCaption(record.mesType),
            args.value(QStringLiteral("comment")).toString(),
            QString::number(record.id)};
}

void WrapEventLogger::addRowToModel(const SLog &record, int position, bool bulk)
{
    if (!journalEnabled || !model)
        return;
    if (record.objectID < 1) {
        qCWarning(logCategoryWarning()) << "AddRowToModel with 0 object Id;";
        return;
    }
    const QStringList texts = rowTexts(record);
    if (bulk)
        model->addRowQuiet(texts, position);
    else
        model->addRow(texts, position);
    if (walking) {
        trimPending = true;
        return;
    }
    if (fullogchksize()) {
        rebuildTimer.setInterval(500);
        rebuildTimer.start();
    }
}

void WrapEventLogger::getSelectLog(QList<int> objects, QDateTime from, QDateTime to, int types,
                                   User *user)
{
    QReadLocker locker(&lock);
    if (!journalEnabled || !model) {
        writeDbLog(QStringLiteral("UserCurrentLogModelDisabled or null"));
        return;
    }
    model->clear();
    const QSet<int> objectSet(objects.begin(), objects.end());
    walking = true;
    for (const SLog &record : qAsConst(fullLog)) {
        if (record.openDT < from || record.openDT > to)
            continue;
        if (record.mesType < 0 || record.mesType > 30 || !(types & (1 << record.mesType)))
            continue;
        if (!objectSet.isEmpty() && !objectSet.contains(record.objectID))
            continue;
        if (record.objectID < 1)
            continue;
        if (user) {
            Session *session = sessionById(record.ackSession);
            if (record.ackSession == 0 || !session || session->getUser() != user)
                continue;
        }
        addRowToModel(record, -1, false);
    }
    walking = false;
    emit sigLogModelNeedUpdate();
    locker.unlock();
    runPendingTrim();
}

void WrapEventLogger::updateStatistics()
{
    QDateTime first;
    QDateTime last;
    for (const SLog &record : qAsConst(fullLog)) {
        if (!record.openDT.isValid() || record.openDT.isNull())
            continue;
        const qint64 secs = record.openDT.toSecsSinceEpoch();
        if (!first.isValid() || secs < first.toSecsSinceEpoch())
            first = record.openDT;
        if (!last.isValid() || secs > last.toSecsSinceEpoch())
            last = record.openDT;
    }
    emit statisticLogUpdate(first, last, fullLog.size());
}

void WrapEventLogger::ackRecord(int id, QDateTime dt, Session *session)
{
    const int sessionId = session ? session->getId() : 0;
    const Statement st = ackStatement(DBConnector::instance()->getKind(), id, dt, sessionId);
    if (!st.sql.isEmpty()) {
        ManagedConnection mc(QStringLiteral("default"));
        if (!mc.run(st.sql, st.bound))
            writeDbLog(QStringLiteral("Error acknowledge LOG record %1").arg(id));
    }
    QWriteLocker locker(&lock);
    auto found = fullLog.find(id);
    if (found == fullLog.end())
        return;
    found->ackDT = toSecond(dt);
    found->ackSession = sessionId;
    LogerLoadPollCommand::sendNewLogRecords(*found);
}

void WrapEventLogger::closeRecord(int id, QDateTime dt)
{
    const Statement st = closeStatement(DBConnector::instance()->getKind(), id, dt);
    if (!st.sql.isEmpty()) {
        ManagedConnection mc(QStringLiteral("default"));
        if (!mc.run(st.sql, st.bound))
            writeDbLog(QStringLiteral("Error close LOG record %1").arg(id));
    }
    QWriteLocker locker(&lock);
    auto found = fullLog.find(id);
    if (found == fullLog.end())
        return;
    found->closeDT = toSecond(dt);
    LogerLoadPollCommand::sendNewLogRecords(*found);
}

QString WrapEventLogger::modifyCommentDB(int id, const QString &comment, Session *session)
{
    if (comment.isEmpty())
        return QString();
    QWriteLocker locker(&lock);
    auto found = fullLog.find(id);
    if (found == fullLog.end()) {
        writeDebugLog(QStringLiteral("Try to comment unknown record (id: %1)").arg(id),
                      QStringLiteral("Loger"), 0);
        return QString();
    }
    // Changing the journal is the right to confirm events; a comment without it (or
    // without any user behind the session) changes nothing.
    User *user = actingUser(session);
    if (!user || !user->canConfirmEvents()) {
        writeDebugLog(
            QStringLiteral("Comment refused: no right to confirm events (id: %1)").arg(id),
            QStringLiteral("Loger"), 0);
        return QString();
    }
    QJsonObject args = argsObject(found->args);
    const QString newComment = args.value(QStringLiteral("comment")).toString()
        + clockNow().toString(QStringLiteral("hh:mm:ss dd.MM.yyyy")) + QStringLiteral(" - ")
        + comment + QLatin1Char('\n');
    args.insert(QStringLiteral("comment"), newComment);
    const int sessionId = session ? session->getId() : 0;
    const QString newArgs = indentedJson(args);
    const Statement st
        = commentStatement(DBConnector::instance()->getKind(), id, newArgs, sessionId);
    if (!st.sql.isEmpty()) {
        ManagedConnection mc(QStringLiteral("default"));
        if (!mc.run(st.sql, st.bound)) {
            writeDebugLog(QStringLiteral("Error comment LOG record %1").arg(id),
                          QStringLiteral("Loger"), 0);
            return QString();
        }
    }
    found->args = newArgs;
    found->ackSession = sessionId;
    return newComment;
}

void WrapEventLogger::updateModelComment(int id, const QString &comment, Session *session)
{
    if (!model)
        return;
    User *user = (session && session->getUser()) ? session->getUser() : User::currentUser();
    model->setCommentAndUser(id, comment, user->getCaption());
}

void WrapEventLogger::addComment(int id, QString comment, Session *session)
{
    const QString whole = modifyCommentDB(id, comment, session);
    if (whole.isEmpty())
        return;
    updateModelComment(id, whole, session);
    QReadLocker locker(&lock);
    auto found = fullLog.constFind(id);
    if (found != fullLog.constEnd())
        LogerLoadPollCommand::sendNewLogRecords(*found);
}

void WrapEventLogger::newCommentNeedAdd(QString comment, int id)
{
    addComment(id, comment, Session::current());
}

void WrapEventLogger::resetSizeLogToVisible()
{
    visibleSize = 199;
    lastAccess = clockNow().toSecsSinceEpoch();
}

void WrapEventLogger::sltTmrLastAccessUpdate()
{
    lastAccess = clockNow().toSecsSinceEpoch();
}

bool WrapEventLogger::fullogchksize()
{
    const qint64 now = clockNow().toSecsSinceEpoch();
    if (now - lastAccess <= 599)
        return false;
    if (static_cast<unsigned>(visibleSize) > 200u) {
        visibleSize = 200;
        lastAccess = now;
    }
    QWriteLocker locker(&lock);
    if (fullLog.size() <= visibleSize + 10)
        return false;
    const int keep = qMax(0, visibleSize - 10);
    while (fullLog.size() > keep)
        fullLog.erase(fullLog.begin());
    return true;
}

void WrapEventLogger::sltTmrNeedRebuilds()
{
    rebuildTimer.stop();
    buildCurrentLogModel();
}

void WrapEventLogger::getFormattedLogToSendReverse(int to, int count, QVariantList &out)
{
    QReadLocker locker(&lock);
    if (fullLog.isEmpty())
        return;
    const int max = fullLog.lastKey();
    const int min = fullLog.firstKey();
    int startId;
    if (count != 0) {
        startId = ((to >= min && to <= max) ? to : max) - count;
        startId = qMax(startId, min);
    } else {
        startId = (to > min && to < max) ? to : min;
    }
    auto it = fullLog.constFind(startId);
    if (it == fullLog.constEnd())
        it = fullLog.constBegin();
    if (count < 1)
        count = max - startId;
    for (int n = 0; n < count && it != fullLog.constEnd(); ++n, ++it)
        logProcessor.appendRecordForClient(out, *it);
}

void WrapEventLogger::getFormattedTableName(QVariantList &out)
{
    out.clear();
    for (auto it = objectNames.constBegin(); it != objectNames.constEnd(); ++it) {
        QVariantMap map;
        map.insert(QStringLiteral("id"), it.key());
        map.insert(QStringLiteral("name"), it->name);
        map.insert(QStringLiteral("ds"), it->deleted);
        out.append(map);
    }
}

void WrapEventLogger::insertClientRecords(const QVariantList &list)
{
    QList<SLog> records;
    for (const QVariant &item : list)
        records.append(recordFromClientMap(item.toMap()));
    QWriteLocker locker(&lock);
    for (const SLog &record : qAsConst(records))
        if (record.openDT.isValid() && !record.openDT.isNull())
            fullLog.insert(record.id, record);
}

void WrapEventLogger::exportData(ExportImportStream &stream)
{
    const int kind = DBConnector::instance()->getKind();
    int startId = maxRecordId;
    while (startId > 0) {
        const Statement st = pageStatement(kind, startId, 100);
        if (st.sql.isEmpty())
            return;
        QVariantList rows;
        {
            ManagedConnection mc(QStringLiteral("default"));
            const QList<QVariantMap> result = mc.query(st.sql, st.bound);
            for (const QVariantMap &row : result)
                rows.append(row);
        }
        startId = logProcessor.exportRecords(rows, stream);
    }
}

void WrapEventLogger::importData(ExportImportStream stream)
{
    const QJsonObject json = stream.constJson();
    exportProgressAddMaximum(json.size());
    const int kind = DBConnector::instance()->getKind();
    // The imported records are numbered after every id already used: by this process, by
    // the pages loaded, and in the table itself; a plain insert never replaces a row.
    bool ok = false;
    int next = qMax(qMax(maxLoadedId, lastLogId), storedMaxId(&ok));
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        SLog record;
        record.objectID = entry.value(QStringLiteral("obj")).toInt();
        record.messageID = entry.value(QStringLiteral("mes")).toInt();
        bool timeOk = false;
        record.openDT = logProcessor.dateTimeFromText(
            entry.value(QStringLiteral("openDT")).toString(), timeOk);
        if (next >= maxRecordId) {
            writeDbLog(QStringLiteral("Error import LOG - very Big Logid"));
            return;
        }
        ++next; // a skipped member still uses up an id
        if (!timeOk) {
            exportProgressAddValue(1);
            continue;
        }
        record.mesType = LogProcessor::letterToCode(entry.value(QStringLiteral("type")).toString());
        if (entry.contains(QStringLiteral("args")))
            record.args
                = QString::fromUtf8(QJsonDocument(entry.value(QStringLiteral("args")).toObject())
                                        .toJson(QJsonDocument::Indented));
        if (entry.contains(QStringLiteral("closeDT")))
            record.closeDT = logProcessor.dateTimeFromText(
                entry.value(QStringLiteral("closeDT")).toString(), timeOk);
        if (entry.contains(QStringLiteral("ackDT")))
            record.ackDT = logProcessor.dateTimeFromText(
                entry.value(QStringLiteral("ackDT")).toString(), timeOk);
        const bool hasSession = entry.contains(QStringLiteral("ses"));
        record.ackSession = hasSession ? entry.value(QStringLiteral("ses")).toInt() : 0;

        bool stored = false;
        for (int attempt = 0; attempt < insertAttempts && !stored; ++attempt) {
            record.id = next;
            const Statement st = importStatement(kind, record, hasSession);
            if (st.sql.isEmpty())
                return;
            ManagedConnection mc(QStringLiteral("default"));
            stored = mc.run(st.sql, st.bound);
            if (stored)
                break;
            const int maxNow = storedMaxId(&ok);
            if (!ok || maxNow < next)
                break;
            next = maxNow + 1;
        }
        if (!stored)
            writeDebugLog(QStringLiteral("Error import LOG record %1 (object %2)")
                              .arg(it.key())
                              .arg(record.objectID),
                          DebugLogs::db(), 0);
        exportProgressAddValue(1);
        if (stored)
            lastLogId = qMax(lastLogId, record.id);
    }
}
