// Names of objects that are no longer registered, and the search for stored channels.

#include "app/iveltoapplication.h"

#include "base/debuglog.h"
#include "db/lightschedulestore.h"
#include "db/managedconnection.h"
#include "model/objectfactoryregistry.h"

#include <QHash>

namespace {

// Works out a display name and a deleted flag for an object from its stored parameters, and finds
// the id of a stored channel by its serial. The name search reads the object's current values and
// matches the prefix of each parameter key against a table that gives either a fixed name or the
// parameter holding the name. Names and flags read this way are kept in nameLostObjects, which
// callers can also fill directly. The channel search goes to the database each time and narrows
// the objects that have had the serial by channel, virtual flag and type.
struct NameRule
{
    QString field; // the parameter whose value is the name; empty when fixed
    // Tested before field: when it is not empty, it names the object whatever the parameter is. An
    // empty text therefore marks a rule that reads field.
    QString fixed;
};

// By prefix of the parameter key, in lower case: the prefix test ignores case.
const QHash<QString, NameRule> &nameRules()
{
    // Built once, on the first call. Later calls return the same table, so iterators taken from
    // separate calls can be compared.
    static const QHash<QString, NameRule> rules = [] {
        QHash<QString, NameRule> r;
        auto byField = [&r](std::initializer_list<const char *> prefixes, const char *field) {
            for (const char *p : prefixes)
                r.insert(QString::fromUtf8(p).toLower(), {QString::fromUtf8(field), QString()});
        };
        auto fixed = [&r](std::initializer_list<const char *> prefixes, const QString &name) {
            for (const char *p : prefixes)
                r.insert(QString::fromUtf8(p).toLower(), {QString(), name});
        };
        byField({"server", "mailInformer"}, "caption");
        byField({"channel", "channel_temperature", "channel_humidity", "channel_pressure",
                 "channel_concentr", "channel_virtual", "channel_other", "channel_discrete"},
                "name");
        byField({"poll_com", "poll_ip", "poll_gsm", "poll_mb_ip", "poll"}, "nameConnection");
        byField({"device", "deviceList", "deviceRf"}, "name");
        fixed({"eventLevels"}, QStringLiteral("eventLevels"));
        fixed({"appSettings"}, QStringLiteral("appSettings"));
        fixed({"veltoFile"}, QStringLiteral("VeltoFile"));
        fixed({"axis"}, QStringLiteral("axis"));
        byField({"graph"}, "graphName");
        byField({"series"}, "seriesName");
        byField({"informerFilter", "smsRuInformer", "TelegramInformer"}, "caption");
        byField({"LightPowerChannel", "LightControlDevice"}, "name");
        fixed({"RangeSetup"}, QStringLiteral("RangeSetup"));
        byField({"DaySchedule", "LightSchedule"}, "caption");
        byField({"scheme_item_analog", "scheme_item_icon", "schemeItem", "scheme_item_caption"},
                "name");
        byField({"scheme"}, "schemeName");
        fixed({"anonimous"}, QStringLiteral("anonimous"));
        fixed({"admin"}, QStringLiteral("admin"));
        fixed({"wrongUser"}, QStringLiteral("wrongUser"));
        byField({"User"}, "name");
        fixed({"WorkingPeriod"}, QStringLiteral("WorkingPeriod"));
        byField({"InformerClient", "informer"}, "caption");
        fixed({"appsetup"}, QStringLiteral("Параметры"));
        return r;
    }();
    return rules;
}

} // namespace

// Returns the first non-empty name that a rule yields, in the order the database gives the rows.
// With "channel.name" holding "T1", the prefix "channel" leads to the field "name", which equals
// the second part, so "T1" is returned. Any key of the form "axis.x" gives "axis" whatever its
// value.
QString IVeltoApplication::loadLostObjectName(int id)
{
    if (id <= 0)
        return QString();
    ManagedConnection mc(QStringLiteral("default"));
    // The current values with their keys in one statement instead of one per row.
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT o.optionID, o.newValue, n.shortName FROM actualoptions a "
                       "JOIN options o ON o.id = a.curID "
                       "LEFT JOIN optionsname n ON n.id = o.optionID WHERE a.objectID = ?"),
        {id});
    QString lastPrefix;
    for (const QVariantMap &row : rows) {
        if (row.value(QStringLiteral("optionID")).toInt() <= 0)
            continue;
        const QVariant shortName = row.value(QStringLiteral("shortName"));
        // The left join leaves the key null when optionsname has no row for the option; without a
        // key there is no prefix to look up.
        if (shortName.isNull())
            continue;
        const QStringList parts = shortName.toString().split(QLatin1Char('.'));
        // Kept before the checks below, so that a key without a dot or without a rule can still
        // supply the type caption at the end.
        lastPrefix = parts.first();
        if (parts.size() < 2)
            continue;
        const auto rule = nameRules().constFind(lastPrefix.toLower());
        if (rule == nameRules().constEnd())
            continue;
        QString name;
        if (!rule->fixed.isEmpty())
            name = rule->fixed;
        else if (parts.at(1).compare(rule->field, Qt::CaseInsensitive) == 0)
            name = row.value(QStringLiteral("newValue")).toString();
        // An empty stored name does not end the search; another row may still give one.
        if (!name.isEmpty())
            return name;
    }
    // No row gave a name: the caption of the last prefix seen stands in. The prefix is empty here
    // if no row had a key.
    return objectTypeCaption(lastPrefix);
}

// An id below 1 or without a row in objects counts as not deleted.
bool IVeltoApplication::loadLostObjectDeleted(int id)
{
    if (id <= 0)
        return false;
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT deleted FROM objects WHERE id = ?"), {id});
    return !rows.isEmpty() && rows.last().value(QStringLiteral("deleted")).toInt() != 0;
}

// Replaces an entry already held for the id. A non-empty name spares getNameLostObject the
// database; with an empty one, the next lookup reads both name and flag again and overwrites this
// entry.
void IVeltoApplication::setDirectlyNameLostObject(int objID, const QString &name, bool delstatus)
{
    nameLostObjects.insert(objID, {name, delstatus});
}

// Reads past the cache and leaves it unchanged.
IVeltoApplication::nameAndStatus IVeltoApplication::getDirectlyNameLostObject(int objID)
{
    return {loadLostObjectName(objID), loadLostObjectDeleted(objID)};
}

IVeltoApplication::nameAndStatus IVeltoApplication::getNameLostObject(int id)
{
    const auto it = nameLostObjects.constFind(id);
    // An entry without a name does not count as known, so such an object is read again at each
    // call. A named entry is returned as it was stored, its deleted flag included.
    if (it != nameLostObjects.constEnd() && !it->name.isEmpty())
        return *it;
    const nameAndStatus read = getDirectlyNameLostObject(id);
    nameLostObjects.insert(id, read);
    return read;
}

bool IVeltoApplication::isLostObjectDeleted(int id)
{
    // Shares the cached entry with the name, so a first call reads the name too.
    return getNameLostObject(id).deleted;
}

int IVeltoApplication::getDeletedChannels(QVector<DeletedChannelInfo> &channels)
{
    channels.clear();
    static QVector<::DeletedChannelInfo> shared;
    shared.clear();
    loadDeletedChannels(shared);
    // The loader fills the global type; the entries are copied field by field into the type the
    // caller uses.
    for (const ::DeletedChannelInfo &info : qAsConst(shared))
        channels.append({info.name, info.id, info.serial, info.from, info.to});
    return channels.size();
}

// Returns the object's id, -7 when the type name does not begin with "channel_" (the test respects
// case), or -2 when nothing fits or a needed row is missing.
int IVeltoApplication::findLostChannelId(const QString &serial, bool secondChannel,
                                         const QString &typeName, int isVirtual)
{
    if (!typeName.startsWith(QLatin1String("channel_")))
        return -7;
    ManagedConnection mc(QStringLiteral("default"));

    // Filled in the order of keys below; the three constants after the loop rely on that order.
    int optionIds[3] = {0, 0, 0};
    const char *const keys[3]
        = {"channel.sensorIDStr", "channel.deviceIDAndIndex", "channel.iIsVirtual"};
    for (int i = 0; i < 3; ++i) {
        const QString key = QString::fromLatin1(keys[i]);
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?;"), {key});
        if (rows.isEmpty()) {
            qCDebug(logCategoryInfo())
                << "Get optionsname not found: "
                << QStringLiteral("SELECT id FROM optionsname WHERE shortName = '%1';").arg(key);
            return -2;
        }
        optionIds[i] = rows.last().value(QStringLiteral("id")).toInt();
    }
    const int serialOption = optionIds[0];
    const int deviceOption = optionIds[1];
    const int virtualOption = optionIds[2];

    QList<int> candidates;
    // Looks through all stored values of the serial option, not just the current ones.
    const QList<QVariantMap> found = mc.query(
        QStringLiteral("SELECT objectID FROM options WHERE newValue = ? AND optionID = ?"),
        {serial, serialOption});
    for (const QVariantMap &row : found) {
        // Several history rows of one object name it once.
        const int objectId = row.value(QStringLiteral("objectID")).toInt();
        if (!candidates.contains(objectId))
            candidates.append(objectId);
    }
    if (candidates.isEmpty()) {
        qCDebug(logCategoryInfo()) << "DB not found sensors SN1= " << serial;
        return -2;
    }

    // Gives 0 when the object has no current value for the option.
    auto currentRowId = [&mc](int objectId, int optionId) {
        const QList<QVariantMap> rows = mc.query(
            QStringLiteral(
                "SELECT curID AS curId FROM actualoptions WHERE objectID = ? AND optionID = ?"),
            {objectId, optionId});
        return rows.isEmpty() ? 0 : rows.last().value(QStringLiteral("curId")).toInt();
    };
    // Sets *found apart from the result, because 0 is also a valid stored value; found must not be
    // null.
    auto storedValue = [&mc](int objectId, int rowId, int optionId, bool *found) {
        const QList<QVariantMap> rows = mc.query(
            QStringLiteral("SELECT newValue FROM options WHERE objectID = ? AND id = ? AND "
                           "optionID = ?"),
            {objectId, rowId, optionId});
        *found = !rows.isEmpty();
        return *found ? rows.last().value(QStringLiteral("newValue")).toInt() : 0;
    };

    for (const int candidate : qAsConst(candidates)) {
        const int deviceRow = currentRowId(candidate, deviceOption);
        const int virtualRow = currentRowId(candidate, virtualOption);
        bool present = false;
        const int deviceAndIndex = storedValue(candidate, deviceRow, deviceOption, &present);
        // A missing value ends the whole search, whereas a value that differs merely moves on to
        // the next candidate.
        if (!present) {
            qCDebug(logCategoryInfo()) << "DB not found sensors SN2= " << serial;
            return -2;
        }
        // The lowest bit tells the two channels apart: 13 & 1 is 1, the second channel, while 12 &
        // 1 is 0, the first. The higher bits are not compared.
        if (((deviceAndIndex & 1) != 0) != secondChannel)
            continue;
        int virtualFlag = 0;
        // A channel that never had the flag stored counts as 0 and so matches isVirtual 0.
        if (virtualRow != 0) {
            virtualFlag = storedValue(candidate, virtualRow, virtualOption, &present);
            if (!present) {
                qCDebug(logCategoryInfo()) << "DB not found sensors SN3= " << serial;
                return -2;
            }
        }
        if (virtualFlag != isVirtual)
            continue;
        const QList<QVariantMap> objectRows
            = mc.query(QStringLiteral("SELECT objectType FROM objects WHERE id = ?"), {candidate});
        if (objectRows.isEmpty()) {
            qCDebug(logCategoryInfo()) << "DB not found sensors SN5= " << serial;
            return -2;
        }
        // The first candidate that passes all the tests wins; one of another type leaves the
        // search running.
        if (objectRows.last().value(QStringLiteral("objectType")).toString() == typeName)
            return candidate;
    }
    return -2;
}
