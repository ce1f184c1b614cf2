/*
 * Writes the log rows of informer messages, records how each delivery ended, and keeps the batches
 * whose answer is still awaited. A batch is logged first, which puts the new row ids into its
 * messages; setMessageOutcome later finds the rows by those ids. Between the two, beginDelivery
 * can park the batch in a map shared by the whole process and endDelivery takes it out. Whichever
 * of endDelivery and finishDeliveriesAtExit removes a batch first decides who writes its outcome.
 */
#include "informers/iinformer.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/quitwait.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "informers/iinformerclient.h"

#include <QHash>
#include <QVariantList>

#include <utility>

namespace {
// A null text binds as NULL, which the NOT NULL columns refuse: an empty contact or text is
// written as an empty text.
QString columnText(const QString &text, int width)
{
    // The width counts UTF-16 units: with width 30, a 34-unit text keeps its first 30, and a
    // shorter one stays whole.
    const QString cut = text.left(width);
    return cut.isNull() ? QStringLiteral("") : cut;
}

// Kind 1 selects the SQL Server statement; every other kind takes the LAST_INSERT_ID() branch.
bool isMsSql()
{
    return DBConnector::instance()->getKind() == 1;
}

// Inserts one row and gives its id, 0 when the row was not stored. The id is read on the
// same connection in the same step (OUTPUT INSERTED.id on SQL Server, LAST_INSERT_ID() of the
// session on MySQL), so rows written meanwhile by others are never taken for ours.
int insertLogRow(const QVariantList &values)
{
    // One connection must serve both the insert and the id query, because LAST_INSERT_ID() is kept
    // per session.
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid())
        return 0;
    QVariant idValue;
    if (isMsSql()) {
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("INSERT INTO logmessages(informer, mestype, client, message, "
                                      "dtMessage, validate, errMess) OUTPUT INSERTED.id "
                                      "VALUES(?, ?, ?, ?, ?, ?, ?)"),
                       values);
        // The result has a single column, so the first map value is the id whatever name the
        // driver gives the column.
        if (!mc.lastQueryFailed() && !rows.isEmpty() && !rows.first().isEmpty())
            idValue = rows.first().first();
    } else if (mc.run(QStringLiteral("INSERT INTO logmessages(informer, mestype, client, message, "
                                     "dtMessage, validate, errMess) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                      values)) {
        const QList<QVariantMap> rows = mc.query(QStringLiteral("SELECT LAST_INSERT_ID()"));
        if (!mc.lastQueryFailed() && !rows.isEmpty() && !rows.first().isEmpty())
            idValue = rows.first().first();
    }
    bool ok = false;
    // An id never filled in converts to 0 with ok false, so a failed statement and an empty result
    // both end in the log line below.
    const int id = idValue.toInt(&ok);
    if (!ok || id <= 0) {
        writeDbLog(QStringLiteral("Insert into logmessages failed: no new row id"));
        return 0;
    }
    return id;
}
} // namespace

IInformer::IInformer()
{
    addParam(&active);
    addParam(&caption);
}

IInformer::~IInformer() = default;

DBParamContainerListType<IInformer> *IInformer::getList()
{
    // Created on the first call and never deleted, so the list outlives static destruction.
    static auto *list = new DBParamContainerListType<IInformer>();
    return list;
}

void IInformer::setActive(bool on)
{
    active.setValueByUser(on);
}

void IInformer::setCaption(const QString &text)
{
    caption.setValueByUser(text);
}

QString IInformer::kindLetterOf(const QString &typeName)
{
    // The match is exact and case-sensitive. A new kind without a branch here gets "U", the letter
    // logUndelivered also writes.
    if (typeName == QLatin1String("SmsRuInformer"))
        return QStringLiteral("S");
    if (typeName == QLatin1String("MailInformer"))
        return QStringLiteral("M");
    if (typeName == QLatin1String("TelegramInformer"))
        return QStringLiteral("T");
    return QStringLiteral("U");
}

QString IInformer::kindLetter() const
{
    return kindLetterOf(getTypeName());
}

namespace {
// A parked batch keeps its own list of messages, so the log rows must be written before
// beginDelivery: a message without a row id has no outcome recorded.
struct Delivery
{
    QList<InformerMessage> messages;
    std::function<bool()> requestSent;
};

QHash<quint64, Delivery> &deliveries()
{
    static QHash<quint64, Delivery> inFlight;
    return inFlight;
}
} // namespace

quint64 IInformer::beginDelivery(const QList<InformerMessage> &messages,
                                 std::function<bool()> requestSent)
{
    static quint64 last = 0;
    // The counter is raised before use, so the first ticket is 1 and 0 is never issued.
    deliveries().insert(++last, {messages, std::move(requestSent)});
    return last;
}

bool IInformer::endDelivery(quint64 ticket)
{
    // A ticket can be taken back once; a second call, or one after the map was emptied at exit,
    // gives false.
    return deliveries().remove(ticket) > 0;
}

int IInformer::deliveriesInFlight()
{
    return deliveries().size();
}

void IInformer::finishDeliveriesAtExit(int waitMs)
{
    waitWhileQuitting([] { return deliveries().isEmpty(); }, waitMs);
    // The map is emptied before any outcome is written, so an answer arriving later gets false
    // from endDelivery and does not overwrite the row. The loop runs over a local copy that such
    // calls cannot change.
    const QHash<quint64, Delivery> left = std::exchange(deliveries(), {});
    for (const Delivery &delivery : left) {
        // A request that went out may have been acted on; only the answer is missing.
        const bool sent = !delivery.requestSent || delivery.requestSent();
        setMessageOutcome(delivery.messages, false,
                          sent ? programEndUnconfirmedReason() : programEndReason());
    }
}

QString IInformer::programEndReason()
{
    return QStringLiteral("программа завершена");
}

QString IInformer::programEndUnconfirmedReason()
{
    return QStringLiteral("программа завершена до ответа: доставка не подтверждена, "
                          "сообщение могло быть отправлено");
}

QString IInformer::inactiveReason()
{
    return QStringLiteral("Сервис отправки заблокирован");
}

QString IInformer::deletedReason()
{
    return QStringLiteral("Сервис оповещения удален");
}

QString IInformer::missingReason()
{
    return QStringLiteral("Сервис оповещения не найден");
}

void IInformer::logMessage(IInformerClient *client, QList<InformerMessage> &messages)
{
    // The empty error with validate 0 marks a row whose outcome is not recorded yet; a recorded
    // failure always carries a reason.
    writeRows(kindLetter(), client, messages, QString());
}

void IInformer::logUndelivered(IInformerClient *client, QList<InformerMessage> &messages,
                               const QString &reason)
{
    writeRows(QStringLiteral("U"), client, messages, reason);
}

void IInformer::writeRows(const QString &letter, IInformerClient *client,
                          QList<InformerMessage> &messages, const QString &error)
{
    const QString contact = columnText(client ? client->getContactInfo() : QString(), clientWidth);
    for (InformerMessage &message : messages) {
        // The time is read per row, to the second, as the row is written.
        QDateTime now = clockNow();
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        // The order must follow the column list in insertLogRow, since the values are bound by
        // position. The 0 is validate: a row starts as not delivered.
        const QVariantList values {letter,
                                   columnText(message.getNotifyTypeName(), mesTypeWidth),
                                   contact,
                                   columnText(message.getText(), messageWidth),
                                   now,
                                   0,
                                   columnText(error, errMessWidth)};
        // A lost row leaves 0 here and the loop goes on with the next message.
        message.setLogRowId(insertLogRow(values));
    }
}

void IInformer::setMessageOutcome(const QList<InformerMessage> &messages, bool delivered,
                                  const QString &error)
{
    // On success the error text is dropped, and the literal is empty but not null, as the column
    // refuses NULL.
    QString reason;
    if (!delivered)
        reason = (error.isEmpty() ? QStringLiteral("Не доставлено") : error).left(errMessWidth);
    else
        reason = QStringLiteral("");
    for (const InformerMessage &message : messages) {
        if (message.logRowId() <= 0)
            continue;
        // Each row is updated on its own, so a failed update is logged and the remaining messages
        // still get their outcome.
        ManagedConnection mc(QStringLiteral("default"));
        if (!mc.run(QStringLiteral("UPDATE logmessages SET validate = ?, errMess = ? WHERE id = ?"),
                    {delivered ? 1 : 0, reason, message.logRowId()}))
            writeDbLog(
                QStringLiteral("Update of logmessages row %1 failed").arg(message.logRowId()));
    }
}
