#include "events/logprocessor.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "events/journalcommands.h"
#include "events/veltoevent.h"
#include "events/wrapeventlogger.h"
#include "model/applicationhooks.h"
#include "users/session.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QStandardItemModel>
#include <QStringList>

LogProcessor logProcessor;

namespace {

// Plain pointers travel through queued signals as their value; a type registered
// elsewhere under the same name is left as it is.
void registerPointerName(const char *name)
{
    if (!QMetaType::type(name))
        QMetaType::registerTypedef(name, QMetaType::VoidStar);
}

} // namespace

LogProcessor::LogProcessor(QObject *parent) : QObject(parent)
{
    // Types that travel in queued signals to the store.
    if (!QMetaType::type("QList<int>"))
        qRegisterMetaType<QList<int>>("QList<int>");
    if (!QMetaType::type("QSharedPointer<QStandardItemModel>"))
        qRegisterMetaType<QSharedPointer<QStandardItemModel>>("QSharedPointer<QStandardItemModel>");
    if (!QMetaType::type("WrapEventLogger::SLog"))
        qRegisterMetaType<WrapEventLogger::SLog>("WrapEventLogger::SLog");
    registerPointerName("Session*");
    registerPointerName("User*");
    registerPointerName("SPollServerClient*");
}

// The store is never deleted: it lives until the process ends.
LogProcessor::~LogProcessor() = default;

void LogProcessor::addLog(int objectId, const QString &text, const QJsonObject &args,
                          Session *session, const QString &mesType, void *sender)
{
    if (!session)
        session = Session::current();
    int sessionId = 0;
    if (session && session->getId() != 0)
        sessionId = session->getId();
    else
        qCDebug(logCategoryDebug()) << "ZeroClient1.0";
    // A client's journal shows the server's records only. A person's entry about one of the
    // server's objects is the server's to write (it comes back as the server's record); what
    // the client journals of its own (its start and end, its own settings and events, and
    // anything while the server is away) goes into its own table, in the order asked for.
    if (WrapEventLogger *own = clientMode ? ownJournal() : nullptr) {
        if (!sender && objectId >= 1 && LogerLoadPollCommand::isClientEntryType(mesType)
            && lookupObject(objectId)
            && IPollServerCommand::serverLink() == IPollServerCommand::ServerLink::Linked) {
            LogerLoadPollCommand::requestEntry(objectId, text, args, sessionId, mesType);
            return;
        }
        QMetaObject::invokeMethod(
            own,
            [own, objectId, text, args, sessionId, mesType, sender] {
                own->saveUserLog(objectId, text, args, sessionId, mesType, sender);
            },
            Qt::QueuedConnection);
        return;
    }
    emit sigAddLog(objectId, text, args, sessionId, mesType, sender);
}

WrapEventLogger *LogProcessor::ownJournal()
{
    if (!store)
        return nullptr;
    if (!ownStore) {
        ownStore = new WrapEventLogger;
        // Its own events (those of the application) learn their record ids from it.
        connect(ownStore, &WrapEventLogger::logIsAdded, this, &LogProcessor::logAddedToLog,
                Qt::UniqueConnection);
    }
    return ownStore;
}

void LogProcessor::start()
{
    if (store)
        return;
    store = new WrapEventLogger;
    const auto unique = Qt::UniqueConnection;
    connect(store, &WrapEventLogger::logIsAdded, this, &LogProcessor::logAddedToLog,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(store, &WrapEventLogger::modelIsReady, this, &LogProcessor::logModelIsReady,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(store, &WrapEventLogger::statisticLogUpdate, this, &LogProcessor::sigStatisticLogUpdate,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(store, &WrapEventLogger::sigLogModelNeedUpdate, this,
            &LogProcessor::sigEndWeLogModelModify,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigAddLog, store, &WrapEventLogger::saveUserLog,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigGetLogModel, store, &WrapEventLogger::getSelectLog,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(this, &LogProcessor::sigGetCurrentLogModel, store,
            &WrapEventLogger::buildCurrentLogModel,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigShowNewestLog, store, &WrapEventLogger::returnToNewest,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    // A client connection is only a pointer here (its class belongs to the poll server):
    // this one connection is made by signature, so the pointer travels by its type name.
    connect(this, SIGNAL(sigLoadMoreLog(int, quint64, int)), store,
            SLOT(loadMore(int, quint64, int)), Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigReadOlderPage, store, &WrapEventLogger::readOlderPage,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigResetSizeLogToVisible, store,
            &WrapEventLogger::resetSizeLogToVisible,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigAckRecord, store, &WrapEventLogger::ackRecord,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(this, &LogProcessor::sigAddComment, store, &WrapEventLogger::addComment,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigCloseRecord, store, &WrapEventLogger::closeRecord,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(this, &LogProcessor::sigExportData, store, &WrapEventLogger::exportData,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(this, &LogProcessor::sigImportData, store, &WrapEventLogger::importData,
            Qt::ConnectionType(Qt::AutoConnection | unique));
    connect(this, &LogProcessor::sigGetFormattedLogToSend, store,
            &WrapEventLogger::getFormattedLogToSendReverse,
            Qt::ConnectionType(Qt::DirectConnection | unique));
    connect(this, &LogProcessor::sigGetFormattedTableName, store,
            &WrapEventLogger::getFormattedTableName,
            Qt::ConnectionType(Qt::DirectConnection | unique));
    connect(this, &LogProcessor::sigNewCommentNeedAdd, store, &WrapEventLogger::newCommentNeedAdd,
            Qt::ConnectionType(Qt::QueuedConnection | unique));
    connect(this, &LogProcessor::sigTmrLastAccessUpdate, store,
            &WrapEventLogger::sltTmrLastAccessUpdate,
            Qt::ConnectionType(Qt::AutoConnection | unique));
}

void LogProcessor::loadMoreLog(int to, quint64 clientSerial)
{
    // A client's older records are the server's: its own table holds other ones.
    if (clientMode && clientSerial == 0) {
        LogerLoadPollCommand::requestOlder(getMinLogId());
        return;
    }
    emit sigLoadMoreLog(to, clientSerial, 500);
    // The page load is queued: run it (and every request queued before it) now.
    QCoreApplication::processEvents();
}

void LogProcessor::readOlderPage(int to, int count, quint64 clientSerial)
{
    emit sigReadOlderPage(to, count, clientSerial);
}

void LogProcessor::getCurrentLogModel()
{
    emit sigGetCurrentLogModel();
}

void LogProcessor::showNewestLog()
{
    emit sigShowNewestLog();
}

bool LogProcessor::isNewestDropped() const
{
    return store && store->isNewestDropped();
}

void LogProcessor::getLogModel(QList<int> objects, QDateTime dFrom, QDateTime dTo, int types,
                               User *userSess)
{
    emit sigGetLogModel(objects, dFrom, dTo, types, userSess);
}

// On a client only its own events (those of the application) acknowledge, comment and close
// records here: their records are in its own table. The server's objects' events follow the
// server, and a comment from the journal goes to the server (newCommentNeedAdd).
void LogProcessor::ackRecord(int id, QDateTime dt, Session *session)
{
    if (WrapEventLogger *own = clientMode ? ownJournal() : nullptr) {
        own->ackRecord(id, dt, session);
        return;
    }
    emit sigAckRecord(id, dt, session);
}

void LogProcessor::addComment(int id, QString comment, Session *session)
{
    if (WrapEventLogger *own = clientMode ? ownJournal() : nullptr) {
        QMetaObject::invokeMethod(
            own, [own, id, comment, session] { own->addComment(id, comment, session); },
            Qt::QueuedConnection);
        return;
    }
    emit sigAddComment(id, comment, session);
}

void LogProcessor::closeRecord(int id, QDateTime dt)
{
    if (WrapEventLogger *own = clientMode ? ownJournal() : nullptr) {
        own->closeRecord(id, dt);
        return;
    }
    emit sigCloseRecord(id, dt);
}

void LogProcessor::exportData(ExportImportStream &file)
{
    emit sigExportData(file);
}

void LogProcessor::importData(ExportImportStream file)
{
    emit sigImportData(file);
}

void LogProcessor::getFormattedLogToSend(int to, int size, QVariantList &resPack)
{
    emit sigGetFormattedLogToSend(to, size, resPack);
}

void LogProcessor::getFormattedTableName(QVariantList &resPack)
{
    emit sigGetFormattedTableName(resPack);
}

void LogProcessor::newCommentNeedAdd(QString newComment, int index)
{
    // A client's journal shows the serving workstation's records under the ids they have
    // there: the comment is the server's to store, and the record changes when the server
    // sends it back. The client's own table has other records under those ids.
    if (clientMode) {
        LogerAddCommentPollCommand::requestComment(index, newComment);
        return;
    }
    emit sigNewCommentNeedAdd(newComment, index);
}

void LogProcessor::setModelTableLog(ModelTableLog *model)
{
    if (store)
        store->setModelTableLog(model);
}

int LogProcessor::getFullLogSize()
{
    return store ? store->getFullLogSize() : 0;
}

int LogProcessor::getMinLogId()
{
    return store ? store->getMinId() : 0;
}

void LogProcessor::insertRecordsFromServer(const QVariantList &records)
{
    if (store)
        store->insertClientRecords(records);
}

bool LogProcessor::writePending(bool inSlices)
{
    return store ? store->writePending(inSlices) : true;
}

bool LogProcessor::openPendingFile(const QString &path)
{
    return store && store->openPendingFile(path);
}

void LogProcessor::insertObjectNameFromServer(int objectId, const QString &name, bool deleted)
{
    if (store)
        store->setObjectName(objectId, name, deleted);
}

void LogProcessor::setLoadStartId(int id)
{
    if (store)
        store->setLoadStartId(id);
}

void LogProcessor::logModelIsReady(QStandardItemModel *newLogModel)
{
    emit sigLogModelIsFinish(newLogModel);
}

void LogProcessor::logAddedToLog(void *pobj_sender, int errOrId)
{
    if (!pobj_sender)
        return;
    // Only events pass a sender to addLog; one destroyed while its entry waited in the
    // queue is no longer there to be told.
    if (!VeltoEvent::isLiveSender(pobj_sender))
        return;
    auto *event = static_cast<VeltoEvent *>(pobj_sender);
    // A refused write gives the event no record id; it only learns that the entry is not
    // on its way any more, so that it can be written again later.
    if (errOrId < 0)
        event->isRefused(pobj_sender);
    else
        event->isAdded(pobj_sender, errOrId);
}

namespace {
QString isoText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}
} // namespace

void LogProcessor::appendRecordForClient(QVariantList &out, const WrapEventLogger::SLog &record)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), record.id);
    map.insert(QStringLiteral("objID"), record.objectID);
    map.insert(QStringLiteral("mesID"), record.messageID);
    map.insert(QStringLiteral("mesType"), record.mesType);
    map.insert(QStringLiteral("ackSession"), record.ackSession);
    map.insert(QStringLiteral("openDT"), isoText(record.openDT));
    map.insert(QStringLiteral("closeDT"), isoText(record.closeDT));
    map.insert(QStringLiteral("ackDT"), isoText(record.ackDT));
    map.insert(QStringLiteral("args"), record.args);
    out.append(map);
}

int LogProcessor::exportRecords(const QVariantList &rows, ExportImportStream &stream)
{
    if (rows.isEmpty())
        return 0;
    int minId = 2147483647;
    QMap<int, WrapEventLogger::SLog> records;
    for (const QVariant &row : rows) {
        const WrapEventLogger::SLog record = WrapEventLogger::recordFromRow(row.toMap());
        minId = qMin(minId, record.id);
        if (!records.contains(record.id))
            records.insert(record.id, record);
    }
    QJsonObject &json = stream.json();
    for (const WrapEventLogger::SLog &record : qAsConst(records)) {
        QJsonObject entry;
        entry.insert(QStringLiteral("openDT"), record.openDT.toString(Qt::TextDate));
        entry.insert(QStringLiteral("obj"), record.objectID);
        entry.insert(QStringLiteral("mes"), record.messageID);
        entry.insert(QStringLiteral("type"), codeToLetter(record.mesType));
        if (record.closeDT.isValid())
            entry.insert(QStringLiteral("closeDT"), record.closeDT.toString(Qt::TextDate));
        if (record.ackDT.isValid())
            entry.insert(QStringLiteral("ackDT"), record.ackDT.toString(Qt::TextDate));
        if (record.ackSession > 0)
            entry.insert(QStringLiteral("ses"), record.ackSession);
        if (!record.args.isEmpty())
            entry.insert(QStringLiteral("args"),
                         QJsonDocument::fromJson(record.args.toUtf8()).object());
        json.insert(QString::number(record.id), entry);
    }
    return minId;
}

QDateTime LogProcessor::dateTimeFromText(const QString &text, bool &ok)
{
    ok = false;
    if (text.isEmpty())
        return QDateTime();
    QDateTime dt = QDateTime::fromString(text, Qt::TextDate);
    if (dt.isValid() && !dt.isNull()) {
        ok = true;
        return dt;
    }
    dt = QDateTime::fromString(text, Qt::ISODate);
    ok = dt.isValid() && !dt.isNull();
    return dt;
}

int LogProcessor::mesTypeToCode(const QString &mesType)
{
    if (mesType == QLatin1String("info"))
        return 0;
    if (mesType == QLatin1String("warning"))
        return 1;
    if (mesType == QLatin1String("user_log"))
        return 3;
    return 2;
}

bool LogProcessor::isMesType(const QString &mesType)
{
    static const QStringList known {QStringLiteral("info"),  QStringLiteral("warning"),
                                    QStringLiteral("error"), QStringLiteral("user_log"),
                                    QStringLiteral("log"),   QString()};
    return known.contains(mesType);
}

QString LogProcessor::codeToMesType(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("info");
    case 1:
        return QStringLiteral("warning");
    case 3:
        return QStringLiteral("user_log");
    default:
        return QStringLiteral("error");
    }
}

QString LogProcessor::codeToLetter(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("I");
    case 1:
        return QStringLiteral("W");
    case 2:
        return QStringLiteral("E");
    default:
        return QStringLiteral("U");
    }
}

int LogProcessor::letterToCode(const QString &letter)
{
    if (letter == QLatin1String("I"))
        return 0;
    if (letter == QLatin1String("W"))
        return 1;
    if (letter == QLatin1String("E"))
        return 2;
    return 3;
}

QString LogProcessor::getMesTypeCaption(const QString &mesType)
{
    if (mesType == QLatin1String("warning"))
        return QStringLiteral("Внимание");
    if (mesType == QLatin1String("info"))
        return QStringLiteral("Информация");
    if (mesType == QLatin1String("user_log"))
        return QStringLiteral("Пользователь");
    return QStringLiteral("Авария");
}
