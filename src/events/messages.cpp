/*
 * Keeps the journal's text templates in memory by id and by text, stores new ones in the messages
 * table and fills their placeholders from JSON arguments. loadMessages has to run before ids are
 * asked for: getMessageId searches memory only and passes a text it lacks to newMessage, which
 * inserts a row. The process's own catalogue hands out ids, while the copy of the server's is what
 * getMessageText reads in client mode. Formatting replaces a placeholder with an argument or with
 * the result of a registered converter.
 */
#include "events/messages.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/journalstatements.h"
#include "model/applicationhooks.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "net/ipollservercommand.h"

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>

namespace Messages {

namespace {

// Both maps are filled together but may differ in size: when one text is entered under two ids,
// textById keeps both and idByText the id entered last.
struct Catalogue
{
    QHash<QString, int> idByText;
    QMap<int, QString> textById;
    int highestId = 0;
};

Catalogue &catalogue()
{
    static Catalogue state;
    return state;
}

// A client's copy of its server's catalogue: the texts of the server's records it shows.
// The client's own catalogue, with ids of its own table, stays apart.
Catalogue &serverCatalogue()
{
    static Catalogue state;
    return state;
}

void enter(Catalogue &state, int id, const QString &text)
{
    state.idByText.insert(text, id);
    state.textById.insert(id, text);
    state.highestId = qMax(state.highestId, id);
}

// A function-local static is built on first use, so the registry is ready whenever the static
// converter objects register themselves during static initialisation.
QHash<QString, IConverter *> &converters()
{
    static QHash<QString, IConverter *> registry;
    return registry;
}

// The MySQL column is a 16-bit unsigned integer.
constexpr int mySqlMaxMessageId = 65535;

QString missingArgumentText(const QString &what)
{
    return QStringLiteral("{Нет аргумента \"") + what + QStringLiteral("\"}");
}

// Numbers keep six significant digits: 0.5 gives "0.5", 1234567 gives "1.23457e+06". Null, arrays,
// objects and undefined values give an empty text.
QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 6);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// On an empty table MAX is NULL, which toInt turns into 0. A failed query can give 0 too, so
// callers must check ok before relying on the result.
int storedMaxId(ManagedConnection &mc, bool *ok)
{
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT MAX(id) AS maxId FROM messages;"));
    *ok = !mc.lastQueryFailed();
    if (rows.isEmpty())
        return 0;
    return rows.first().value(QStringLiteral("maxId")).toInt();
}

// With Unicode properties Cyrillic letters count as word characters; without them a Russian
// argument name would be taken for separators and vanish.
const QRegularExpression &wordSeparator()
{
    static const QRegularExpression re(QStringLiteral("\\W+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

// Runs while the derived object is still under construction, so registerConverter may read the
// name but must not call convert, which is pure virtual here.
IConverter::IConverter(const QString &name) : name(name)
{
    registerConverter(this);
}

ObjectNameByIDMessageConverter::ObjectNameByIDMessageConverter()
    : IConverter(QStringLiteral("ObjectNameByID"))
{ }

QString ObjectNameByIDMessageConverter::convert(const QVariantList &values)
{
    const int id = values.isEmpty() ? 0 : values.first().toInt();
    IDBParamContainer *object = lookupAnyObject(id);
    if (!object)
        return QStringLiteral("Неизвестный объект");
    return object->getCaption();
}

PropertyNameByIDMessageConverter::PropertyNameByIDMessageConverter()
    : IConverter(QStringLiteral("PropertyNameByID"))
{ }

QString PropertyNameByIDMessageConverter::convert(const QVariantList &values)
{
    const int id = values.isEmpty() ? 0 : values.first().toInt();
    const QString caption = IDBParam::getCaptionByOptionId(id);
    if (caption.isEmpty())
        return QStringLiteral("Неизвестный параметр");
    return caption;
}

namespace {
// Constructing these objects is what registers the converters; without them their placeholders
// would be treated as naming an unknown converter.
ObjectNameByIDMessageConverter objectNameByIdConverter;
PropertyNameByIDMessageConverter propertyNameByIdConverter;
} // namespace

void registerConverter(IConverter *converter)
{
    if (!converter)
        return;
    QHash<QString, IConverter *> &registry = converters();
    if (registry.contains(converter->getName())) {
        writeDebugLog(QStringLiteral("Messages::Converter duplicate %1").arg(converter->getName()),
                      DebugLogs::error(), 0);
        return;
    }
    registry.insert(converter->getName(), converter);
}

IConverter *findConverter(const QString &name)
{
    return converters().value(name, nullptr);
}

// newMessage relies on this insert failing for a taken id. An update on conflict would overwrite
// the other workstation's text and still report success.
BoundStatement insertMessageStatement(int kind, int id, const QString &text)
{
    if (kind == 0)
        return {QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?);"),
                {id, text}};
    if (kind == 1)
        return {QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?);"),
                {id, text}};
    return {};
}

BoundStatement saveMessageStatement(int kind, int id, const QString &text)
{
    if (kind == 0)
        return {QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?) ON DUPLICATE "
                               "KEY UPDATE messageText = VALUES(messageText);"),
                {id, text}};
    if (kind == 1)
        return {
            // Placeholders are positional, so values repeat in order of use: id for the test, text
            // and id for the update, id and text for the insert.
            QStringLiteral("IF EXISTS (SELECT 1 FROM messages WHERE id = ?) UPDATE messages SET "
                           "messageText = ? WHERE id = ? ELSE INSERT INTO messages (id, "
                           "messageText) VALUES (?, ?);"),
            {id, text, id, id, text}};
    return {};
}

void loadMessages()
{
    Catalogue &state = catalogue();
    // Only the maps are emptied. highestId stays, so an id seen before a reload is not handed out
    // again even if its row has gone.
    state.idByText.clear();
    state.textById.clear();
    writeDebugLog(QStringLiteral("Load messages from db"), DebugLogs::messages(), 0);
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT id, messageText FROM messages;"));
    for (const QVariantMap &row : rows)
        addMessageToCache(row.value(QStringLiteral("id")).toInt(),
                          row.value(QStringLiteral("messageText")).toString());
    writeDebugLog(QStringLiteral("Load messages complete"), DebugLogs::messages(), 0);
}

int getMessageId(const QString &text)
{
    Catalogue &state = catalogue();
    const auto found = state.idByText.constFind(text);
    if (found != state.idByText.constEnd())
        return found.value();
    const int id = newMessage(text);
    // A failure is not cached, so the next call with the same text tries to store it again.
    if (id < 1)
        return id;
    state.idByText.insert(text, id);
    state.textById.insert(id, text);
    return id;
}

int findMessageId(const QString &text)
{
    return catalogue().idByText.value(text, 0);
}

int newMessage(const QString &text)
{
    Catalogue &state = catalogue();
    const int kind = DBConnector::instance()->getKind();
    if (kind != 0 && kind != 1)
        return -1;
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid())
        return -1;
    // Another workstation on the same database may hand out ids too: start past the
    // table's maximum as well as past everything this process has seen, and take the
    // next candidate when the insert loses the race.
    bool ok = false;
    // With highestId 40 and a table maximum of 42 the first candidate is 43. On an empty table
    // with nothing seen yet, numbering starts at 1.
    int candidate = qMax(state.highestId, storedMaxId(mc, &ok)) + 1;
    if (!ok)
        return -1;
    for (int attempt = 0; attempt < JournalValues::takenIdAttempts; ++attempt) {
        // Checked on each attempt, because a retry moves the candidate up; 65535 itself is still
        // accepted.
        if (kind == 0 && candidate > mySqlMaxMessageId) {
            writeDebugLog(QStringLiteral("Error add new message: no free id for %1").arg(text),
                          QStringLiteral("messages"), 0);
            return -1;
        }
        writeDebugLog(QStringLiteral("Add new message %1 (%2)").arg(text).arg(candidate),
                      QStringLiteral("messages"), 0);
        const BoundStatement st = insertMessageStatement(kind, candidate, text);
        if (mc.run(st.sql, st.bound)) {
            state.highestId = qMax(state.highestId, candidate);
            QVariantMap map;
            map.insert(QStringLiteral("id"), candidate);
            map.insert(QStringLiteral("text"), text);
            // Announced only after the insert succeeded, so clients never hear of an id the table
            // refused. Without a registered command the id is still returned.
            if (IPollServerCommand *command
                = IPollServerCommand::findCommand(QStringLiteral("NewMessage")))
                command->sendAnswer(map, nullptr);
            return candidate;
        }
        // If 43 was refused and the maximum is now 45, other writers took the ids and 46 is tried
        // next. If the maximum is still 42, the id was free and another attempt would not help.
        const int maxNow = storedMaxId(mc, &ok);
        if (!ok || maxNow < candidate)
            break; // not a taken id: the table refuses the text itself
        candidate = maxNow + 1;
        JournalValues::pauseAfterTakenId();
    }
    writeDebugLog(QStringLiteral("Error add new message %1: not stored").arg(text),
                  QStringLiteral("messages"), 0);
    return -1;
}

bool saveMessageToDb(int id, const QString &text)
{
    writeDebugLog(QStringLiteral("Add new message %1 (%2)").arg(text).arg(id),
                  QStringLiteral("messages"), 0);
    const int kind = DBConnector::instance()->getKind();
    const BoundStatement st = saveMessageStatement(kind, id, text);
    if (st.sql.isEmpty())
        return false;
    // Outside strict mode MySQL clips a number that is too large: 70000 would become 65535, and
    // the upsert could then replace that row's text.
    if (kind == 0 && (id < 0 || id > mySqlMaxMessageId))
        return false;
    ManagedConnection mc(QStringLiteral("default"));
    return mc.run(st.sql, st.bound);
}

void addMessageToCache(int id, const QString &text)
{
    enter(catalogue(), id, text);
}

void addServerMessageToCache(int id, const QString &text)
{
    enter(serverCatalogue(), id, text);
}

QString getMessageText(int id)
{
    // The records a client shows are the server's, under the ids of the server's catalogue.
    const Catalogue &state = clientMode ? serverCatalogue() : catalogue();
    const auto found = state.textById.constFind(id);
    if (found == state.textById.constEnd())
        return QStringLiteral("Неизвестное сообщение");
    return found.value();
}

int getMessageCount()
{
    return catalogue().textById.size();
}

int getHighestId()
{
    return catalogue().highestId;
}

void forEachMessage(const std::function<void(int, const QString &)> &fn)
{
    if (!fn)
        return;
    // The copy shares its data until one side changes, so it is cheap, and fn may add messages
    // without disturbing the loop.
    const QMap<int, QString> snapshot = catalogue().textById;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it)
        fn(it.key(), it.value());
}

// Works from left to right. One word inside a placeholder is an argument name; several are a
// converter name and its argument names. In "%{name}%" start is 0 and end is 6, so inner takes 4
// characters and 8 are replaced. quiet suppresses the notes about missing arguments.
QString formatMessage(const QString &templ, const QJsonObject &args, bool quiet)
{
    QString text = templ;
    int from = 0;
    for (;;) {
        const int start = text.indexOf(QLatin1String("%{"), from);
        if (start < 0)
            break;
        const int end = text.indexOf(QLatin1String("}%"), start);
        // An unclosed placeholder ends the scan and stays in the text as written.
        if (end < 0)
            break;
        const QString inner = text.mid(start + 2, end - start - 2);
        // Any run of non-word characters separates, so "user-name" is read as converter "user"
        // with argument "name". With no words at all, as in "%{}%", the placeholder is simply
        // removed.
        const QStringList words = inner.split(wordSeparator(), Qt::SkipEmptyParts);
        QString replacement;
        if (words.size() == 1) {
            const QJsonValue value = args.value(words.first());
            replacement = jsonValueText(value);
            // An argument given as an empty text (a parameter that had no value before its
            // change) reads as that empty text; only one that is not there is reported.
            if (replacement.isEmpty() && !quiet && !value.isString())
                replacement = missingArgumentText(words.first());
        } else if (words.size() > 1) {
            if (IConverter *converter = findConverter(words.first())) {
                QVariantList values;
                // An absent argument is passed as an invalid QVariant rather than skipped, so the
                // values after it keep their positions.
                for (int i = 1; i < words.size(); ++i)
                    values.append(args.value(words.at(i)).toVariant());
                replacement = converter->convert(values);
            } else if (!quiet) {
                replacement = missingArgumentText(inner);
            }
        }
        text.replace(start, end + 2 - start, replacement);
        // Inserted text is a value, never a template: searching on after it keeps a
        // value that holds a placeholder from being expanded (or expanding forever).
        from = start + replacement.size();
    }
    return text;
}

QString formatMessageById(int id, const QJsonObject &args, bool quiet)
{
    return formatMessage(getMessageText(id), args, quiet);
}

} // namespace Messages
