#include "model/idbparam.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "db/objectstore.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"
#include "model/propertychangepollcommand.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace {
struct ParamRegistry
{
    QList<IDBParam::Registration> all;
    QList<IDBParam::Registration> pending;
    QHash<int, QString> captions;
    QSet<QString> secretKeys;
    // Keys registered without caption; logged at the first use of the registry after
    // static initialisation, when the debug log can be written.
    QStringList captionlessKeys;
};

// Filled during static initialisation, so it is made on first use.
ParamRegistry &registry()
{
    static ParamRegistry r;
    return r;
}

const QString &hiddenValue()
{
    static const QString text = QStringLiteral("***");
    return text;
}
} // namespace

int IDBParam::commitChange()
{
    if (!owner)
        return 1;
    if (clientMode) {
        // A client's objects are its serving workstation's: the change is asked of the
        // server, which stores, journals and broadcasts it; the value it sends back is the one
        // that stays. A value that both workstations derive from others is never sent.
        if (owner->getId() >= 1 && !PropertyChangePollCommand::isDerivedKey(getName()))
            PropertyChangePollCommand::requestPropertyChange(owner, getName(), toString(),
                                                             isSecret());
        owner->scheduleChanged();
        owner->paramChanged(this);
        return 1;
    }
    if (storeInDb) {
        const int objectId = owner->getId();
        const int id = optionId();
        // A key without option id has no optionsname row and an object below id 1 has
        // no objects row: the history would not keep such a row.
        if (id >= 0 && objectId >= 1)
            saveOptionValueToDB(objectId, id, toString(), isSecret());
    }
    PropertyChangePollCommand::sendPropertyChange(owner, getName(), toString());
    owner->scheduleChanged();
    owner->paramChanged(this);
    return 1;
}

bool IDBParam::refusedWithoutServer() const
{
    if (!clientMode || !owner || owner->getId() < 1
        || PropertyChangePollCommand::isDerivedKey(getName()))
        return false;
    // Before the first load the objects are the client's own and nothing is asked of a
    // server for them.
    if (IPollServerCommand::serverLink() != IPollServerCommand::ServerLink::Lost)
        return false;
    writeDebugLog(QStringLiteral("Change of %1 of object %2 refused: no link to the server")
                      .arg(getName())
                      .arg(owner->getId()),
                  QStringLiteral("Client"), 0);
    IPollServerCommand::tellServerUnreachable(PropertyChangePollCommand::changeText(getCaption()));
    return true;
}

bool IDBParam::refusesStoredText(const QString &text, bool byUser)
{
    if (!storeInDb)
        return false;
    const int objectId = owner ? owner->getId() : 0;
    if (optionValueFits(objectId, optionId(), text))
        return false;
    // Accepted, the value would reach the editor, the clients and the journal and be gone at
    // the next start; refused, the operator learns it at once where he typed it.
    if (byUser)
        messageBoxes()->warning(
            nullptr, QStringLiteral("Значение не сохранено"),
            QStringLiteral("Значение параметра «%1» длиной %2 знаков не может быть сохранено: "
                           "база данных хранит не более %3 знаков. Прежнее значение оставлено.")
                .arg(getCaption())
                .arg(optionValueLength(text))
                .arg(maxOptionValueLength));
    return true;
}

void IDBParam::logChange(const QString &oldText, const QString &newText, Session *session,
                         bool hideValues)
{
    // On a client the serving workstation journals the change, for the client's session; a
    // draft's values are journaled there as the object is added.
    if (clientMode && owner)
        return;
    const bool hide = hideValues || isSecret();
    QJsonObject args;
    args.insert(QStringLiteral("ParamName"), getCaption());
    args.insert(QStringLiteral("OldValue"), hide ? hiddenValue() : oldText);
    args.insert(QStringLiteral("NewValue"), hide ? hiddenValue() : newText);
    logProcessor.addLog(owner ? owner->getId() : 0,
                        QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> "
                                       "(%{NewValue}%)"),
                        args, session, QString(), nullptr);
}

QString IDBParam::boolToText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString IDBParam::uintToText(unsigned int value)
{
    return QString::number(value);
}

QString IDBParam::intToText(int value)
{
    return QString::number(value);
}

QString IDBParam::longLongToText(long long value)
{
    return QString::number(value);
}

QString IDBParam::doubleToText(double value)
{
    return QString::number(value, 'g', 6);
}

QString IDBParam::stringToText(const QString &value)
{
    return value;
}

QString IDBParam::dateTimeTextFormat()
{
    return QStringLiteral("MM-dd-yyyy HH:mm:ss");
}

QString IDBParam::dateTimeToText(const QDateTime &value)
{
    return value.toString(dateTimeTextFormat());
}

QString IDBParam::eventToText(const VeltoEvent &value)
{
    return value.toSetupString();
}

void IDBParam::registerParam(const char *key, const char *caption, IDBParam *prototype)
{
    ParamRegistry &r = registry();
    const QString keyText = QString::fromUtf8(key);
    QString captionText = QString::fromUtf8(caption);
    if (captionText.isEmpty()) {
        // The load of option ids cannot create a row without caption, and it would stop
        // there for every key after it: the key stands in for its caption.
        r.captionlessKeys.append(keyText);
        captionText = keyText;
    }
    if (prototype && prototype->isSecret())
        r.secretKeys.insert(keyText);
    for (const IDBParam::Registration &entry : qAsConst(r.pending)) {
        if (entry.key == keyText && entry.caption == captionText)
            return;
    }
    const IDBParam::Registration entry {keyText, captionText, prototype};
    r.pending.append(entry);
    bool known = false;
    for (const IDBParam::Registration &seen : qAsConst(r.all)) {
        if (seen.key == keyText && seen.caption == captionText) {
            known = true;
            break;
        }
    }
    if (!known)
        r.all.append(entry);
}

QString IDBParam::getFirstUnregisteredParam()
{
    paramKeyCatalogueAnchor();
    ParamRegistry &r = registry();
    if (!r.captionlessKeys.isEmpty()) {
        for (const QString &key : qAsConst(r.captionlessKeys))
            writeDebugLogByType(QStringLiteral("Param %1 has no caption; its key is used").arg(key),
                                0, 0);
        r.captionlessKeys.clear();
    }
    if (r.pending.isEmpty())
        return QString();
    const IDBParam::Registration &first = r.pending.first();
    return first.key + QLatin1Char('\n') + first.caption;
}

void IDBParam::setOptionId(const QString &key, int id)
{
    ParamRegistry &r = registry();
    for (int i = 0; i < r.pending.size(); ++i) {
        const IDBParam::Registration entry = r.pending.at(i);
        if (entry.key != key)
            continue;
        if (entry.prototype)
            entry.prototype->optionId() = id;
        r.captions.insert(id, entry.caption);
        r.pending.removeAt(i);
        return;
    }
    writeDebugLogByType(QStringLiteral("Unknown param with name %1 and id %2").arg(key).arg(id), 0,
                        0);
}

QString IDBParam::getCaptionByOptionId(int id)
{
    return registry().captions.value(id);
}

bool IDBParam::loadOptionIds(const QVariantMap &map)
{
    const QVariantList params = map.value(QStringLiteral("params")).toList();
    for (const QVariant &item : params) {
        const QVariantMap param = item.toMap();
        setOptionId(param.value(QStringLiteral("pName")).toString(),
                    param.value(QStringLiteral("id")).toInt());
    }
    return true;
}

QList<IDBParam::Registration> IDBParam::registrations()
{
    paramKeyCatalogueAnchor();
    return registry().all;
}

QList<IDBParam::Registration> IDBParam::pendingRegistrations()
{
    paramKeyCatalogueAnchor();
    return registry().pending;
}

bool IDBParam::isSecretKey(const QString &key)
{
    return registry().secretKeys.contains(key);
}
