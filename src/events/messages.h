#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include <functional>

// The catalogue of journal texts. Every distinct text gets a small integer id; a journal
// record keeps the id and a JSON object of arguments, and the text is a template whose
// %{name}% placeholders are filled only when the record is shown, printed or exported.
// The catalogue is program-wide state, used from the GUI thread only.
namespace Messages {

// Turns argument values into a readable text for a placeholder of the form
// %{ConverterName arg1 arg2}%. Constructing one registers it under its name; the registry
// does not own it (converters are static objects).
class IConverter
{
public:
    explicit IConverter(const QString &name);
    virtual QString convert(const QVariantList &values) = 0;
    const QString &getName() const { return name; }

protected:
    ~IConverter() = default;

private:
    QString name;
};

// "ObjectNameByID": caption of the object whose id is the first value.
class ObjectNameByIDMessageConverter : public IConverter
{
public:
    ObjectNameByIDMessageConverter();
    QString convert(const QVariantList &values) override;
};

// "PropertyNameByID": caption of the parameter whose option id is the first value.
class PropertyNameByIDMessageConverter : public IConverter
{
public:
    PropertyNameByIDMessageConverter();
    QString convert(const QVariantList &values) override;
};

// Start-up load of the whole table into memory; the highest id is never lowered.
void loadMessages();
// Id of the text; a new text is stored first and announced to client workstations.
// Returns a value below 1 when a new text could not be stored: no id is handed out for a
// text the table does not hold.
int getMessageId(const QString &text);
// The id of a text already in the catalogue; 0 for a text it does not hold (nothing is added).
int findMessageId(const QString &text);
// Stores the text under a fresh id (past every id this process or the table has seen)
// and announces it; the in-memory maps are not touched. Returns the id, or a value below 1
// when it could not be stored.
int newMessage(const QString &text);
// Writes one row with the given id (the import of all data restores the exported ids);
// returns whether the row now holds the text.
bool saveMessageToDb(int id, const QString &text);
// Enters one pair into memory and raises the highest id; no database access.
void addMessageToCache(int id, const QString &text);
// Client side: one pair of the server's catalogue. A client's own entries keep taking the
// ids of its own catalogue (getMessageId), whatever the server's ids are.
void addServerMessageToCache(int id, const QString &text);
// The text of the id, or "Неизвестное сообщение"; on a client, of the server's catalogue,
// which the records it shows refer to.
QString getMessageText(int id);
int getMessageCount();
// The highest id seen so far.
int getHighestId();
// Calls fn for every entry in ascending id order, on a snapshot.
void forEachMessage(const std::function<void(int, const QString &)> &fn);

// Fills the placeholders of the template from the arguments. Text that a placeholder
// inserted is never searched for further placeholders.
QString formatMessage(const QString &templ, const QJsonObject &args, bool quiet);
QString formatMessageById(int id, const QJsonObject &args, bool quiet);

void registerConverter(IConverter *converter);
IConverter *findConverter(const QString &name);

// One statement with its bound values; an empty text means nothing to run.
struct BoundStatement
{
    QString sql;
    QVariantList bound;
};
// A plain insert of one catalogue row, by database kind (0 MySQL, 1 Microsoft SQL Server);
// empty for any other kind. It never touches an existing row.
BoundStatement insertMessageStatement(int kind, int id, const QString &text);
// Insert, or update the text of an existing id: only the import of all data uses it.
BoundStatement saveMessageStatement(int kind, int id, const QString &text);

} // namespace Messages
