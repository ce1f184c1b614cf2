/*
 * Checks the message catalogue, which gives each text an id, keeps both in a database table and
 * fills the placeholders in the texts. The cases run against a real test database and read the
 * table through its admin queries, so they see what was written and not what the catalogue
 * remembers. Outgoing network maps end in a sink that collects them in a list. Table and catalogue
 * live through the whole run: texts entered by the first case are looked up again by the last but
 * one, so the order of the cases matters.
 */
#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/switches.h"
#include "events/messages.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One map handed to the send sink, with the client it was meant for. The client is null when the
// map is not an answer to one client, as with the announcement of a new message.
struct Sent
{
    QVariantMap map;
    SPollServerClient *client = nullptr;
};

// Text that does not parse gives an empty object and no error, so a slip in a literal shows up as
// missing arguments in the formatted text.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A second converter under a name already taken.
class ShadowConverter : public Messages::IConverter
{
public:
    // The name goes to the base constructor. Nothing else is called to enter a converter, so
    // constructing one is already the attempt to take the name.
    ShadowConverter() : IConverter(QStringLiteral("ObjectNameByID")) { }
    QString convert(const QVariantList &) override { return QStringLiteral("shadow"); }
};

// Makes the input of a converter visible in its output: the values in the order received, joined
// by "+". The formatting table uses it to check order and missing values.
class JoinConverter : public Messages::IConverter
{
public:
    JoinConverter() : IConverter(QStringLiteral("JoinForTest")) { }
    QString convert(const QVariantList &values) override
    {
        QStringList parts;
        // An invalid value stands for an argument that was not given. It gets its own mark because
        // toString() would give an empty text for it, the same as for an argument that is present
        // but empty.
        for (const QVariant &v : values)
            parts.append(v.isValid() ? v.toString() : QStringLiteral("<none>"));
        return parts.join(QLatin1Char('+'));
    }
};
// Built during static initialisation, so the name is known before the first case formats a text
// with it.
JoinConverter joinConverter;

} // namespace

// Qt Test runs the private slots in the order declared here. A failing check leaves its slot at
// once, so whatever a slot switches on, such as clientMode, is switched back only if the checks in
// between pass.
class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs while the test object, and with it the temporary program directory, still exists. A log
    // file left open in that directory could keep it from being removed on some platforms.
    void cleanupTestCase() { closeDebugLogs(); }
    void init();

    // Has to stay first: it expects an empty table and catalogue, and the ids 1 to 41 it leaves
    // behind are used by later cases.
    void newTextAfterStoredIdsGetsNextFreeId();
    void formatMessageFillsPlaceholders_data();
    void formatMessageFillsPlaceholders();
    void insertedValuesAreNeverExpandedAgain();
    void objectNameConverterGivesCaptionOrUnknown();
    void propertyNameConverterGivesUnknownForUnknownId();
    void secondConverterOfSameNameIsRefused();
    void getMessageIdStoresNewTextOnceAndAnnouncesIt();
    void textWithApostrophesIsStoredUnchanged();
    void idTakenByAnotherWorkstationIsNeverOverwritten();
    void failedWriteHandsOutNoId();
    void unknownIdGivesUnknownMessageText();
    void newMessageFromServerIsShownAndOwnIdsStayApart();
    void loadAllMessagesAnswersClientAndEntersOnlyNumericKeys();
    void statementsPerDatabaseKind();

private:
    QString storedText(int id) const;
    int storedCount(const QString &text) const;

    // Created in initTestCase() and not with the test object, since the check for a test server
    // has to come first.
    std::unique_ptr<TestDatabase> db;
    QList<Sent> sent;
    QTemporaryDir programDir;
};

// The program directory and the debug log name are set before the database is created and before
// the first call into Messages, so that code run later finds the temporary directory and not a
// real one.
void TestMessages::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(programDir.isValid());
    programDirPath() = programDir.path();
    setDebugLogDbNameOverride(QStringLiteral("messagestest"));
    db.reset(new TestDatabase(QStringLiteral("messages")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    // The sink only records. Cases count its entries to tell a call that announced something from
    // one that stayed quiet.
    IPollServerCommand::setSendSink([this](const QVariantMap &map, SPollServerClient *client) {
        sent.append({map, client});
    });
}

// Runs before each case and forgets the maps sent so far. Stored rows and the loaded catalogue are
// left alone, so cases work with ids relative to getHighestId() or with ids known from the first
// case.
void TestMessages::init()
{
    sent.clear();
}

// Gives the text in the table itself, past the catalogue. A missing row gives an empty string, so
// the result cannot tell it from a row with an empty text.
QString TestMessages::storedText(int id) const
{
    const auto rows
        = db->adminQuery(QStringLiteral("SELECT messageText FROM messages WHERE id = ?"), {id});
    return rows.isEmpty() ? QString()
                          : rows.first().value(QStringLiteral("messageText")).toString();
}

// COUNT(*) gives one row even when nothing matches, so no row at all means that the query failed.
// That is reported as -1 and cannot pass for a count of 0.
int TestMessages::storedCount(const QString &text) const
{
    const auto rows = db->adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE messageText = ?"), {text});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

void TestMessages::newTextAfterStoredIdsGetsNextFreeId()
{
    // The rows are written behind the catalogue's back, which is why loadMessages() has to follow
    // before the catalogue can know them.
    for (int id = 1; id <= 40; ++id)
        QVERIFY(
            db->adminExec(QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?)"),
                          {id, QStringLiteral("Текст %1").arg(id)}));
    Messages::loadMessages();
    QCOMPARE(Messages::getMessageCount(), 40);
    QCOMPARE(Messages::getMessageId(QStringLiteral("Текст 7")), 7);
    // The text is new, so it gets the highest stored id plus one: 40 + 1 = 41. The placeholder is
    // stored as written and not filled.
    QCOMPARE(Messages::getMessageId(QStringLiteral("Обрыв соединения %{ConnectName}%")), 41);
    QCOMPARE(storedText(41), QStringLiteral("Обрыв соединения %{ConnectName}%"));
    // A reload keeps the highest id.
    Messages::loadMessages();
    // Loaded a second time in a row, so that a counter that ran on with each load, or started
    // over, would no longer give 41.
    Messages::loadMessages();
    QCOMPARE(Messages::getHighestId(), 41);
    QCOMPARE(Messages::getMessageText(41), QStringLiteral("Обрыв соединения %{ConnectName}%"));
}

// Each row holds a template, its arguments as JSON text, the quiet flag and the expected text.
// Quiet decides only what stands in for a missing argument: nothing when set, a text naming the
// argument when not.
void TestMessages::formatMessageFillsPlaceholders_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text argument")
        << "Обрыв соединения %{ConnectName}%"
        << R"({"ConnectName":"COM3"})" << false << "Обрыв соединения COM3";
    // General format keeps six significant digits. 1234567 has seven, so it is rounded and written
    // with an exponent, while 25 below stays a plain number.
    QTest::newRow("large number in general format")
        << "%{NewValue}%"
        << R"({"NewValue":1234567})" << false << "1.23457e+06";
    QTest::newRow("whole number") << "%{NewValue}%"
                                  << R"({"NewValue":25})" << false << "25";
    QTest::newRow("fraction") << "%{v}%"
                              << R"({"v":3.14159265})" << false << "3.14159";
    // A string skips the number formatting. As a JSON number 25.0 would lose its fraction and come
    // out as 25.
    QTest::newRow("string stays as written") << "%{NewValue}%"
                                             << R"({"NewValue":"25.0"})" << false << "25.0";
    QTest::newRow("bool") << "%{b}%"
                          << R"({"b":true})" << false << "true";
    QTest::newRow("three arguments")
        << "Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"
        << R"({"ParamName":"Имя","OldValue":"a","NewValue":"b"})" << false
        << "Изменение параметра Имя (a) -> (b)";
    QTest::newRow("cyrillic argument name") << "%{Канал}%"
                                            << R"({"Канал":"К1"})" << false << "К1";
    QTest::newRow("empty placeholder removed") << "a%{}%b"
                                               << "{}" << false << "ab";
    // Space, comma and semicolon only separate names. Between them no name is left, so the
    // placeholder vanishes without a missing-argument text, although quiet is off.
    QTest::newRow("only punctuation removed") << "a%{ ,; }%b"
                                              << "{}" << false << "ab";
    QTest::newRow("missing argument") << "x %{Name}%"
                                      << "{}" << false << "x {Нет аргумента \"Name\"}";
    QTest::newRow("empty string is an empty text") << "%{Name}%"
                                                   << R"({"Name":""})" << false << "";
    // The two adjacent raw literals join into one JSON object. The old value is present but empty,
    // so the brackets stay empty and no missing-argument text appears.
    QTest::newRow("empty old value of a parameter change")
        << "Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"
        << R"({"ParamName":"Контактная информация","OldValue":"",)"
           R"("NewValue":"dispatcher@site.local"})"
        << false << "Изменение параметра Контактная информация () -> (dispatcher@site.local)";
    QTest::newRow("null counts as missing")
        << "%{Name}%"
        << R"({"Name":null})" << false << "{Нет аргумента \"Name\"}";
    QTest::newRow("missing argument, quiet") << "x %{Name}%"
                                             << "{}" << true << "x ";
    // Quiet, so the argument that does not match leaves an empty text.
    QTest::newRow("argument names are case-sensitive") << "%{name}%"
                                                       << R"({"Name":"a"})" << true << "";
    QTest::newRow("no closing delimiter") << "Начало %{Name"
                                          << R"({"Name":"a"})" << false << "Начало %{Name";
    // The closed placeholder is filled, and the text from the unclosed "%{" on is copied as it
    // stands, although an argument "b" exists.
    QTest::newRow("unclosed after a filled one") << "%{a}% and %{b"
                                                 << R"({"a":"1","b":"2"})" << false << "1 and %{b";
    // A converter is used only when argument names follow its name. Alone, the same word is looked
    // up among the arguments.
    QTest::newRow("converter name alone is an argument name")
        << "%{PropertyNameByID}%"
        << "{}" << false << "{Нет аргумента \"PropertyNameByID\"}";
    // With no converter of that name the whole content of the placeholder counts as one argument
    // name, which is why the text quotes "NoSuchConv a b" in full.
    QTest::newRow("unknown converter")
        << "%{NoSuchConv a b}%"
        << R"({"a":1})" << false << "{Нет аргумента \"NoSuchConv a b\"}";
    QTest::newRow("unknown converter, quiet") << "[%{NoSuchConv a}%]"
                                              << R"({"a":1})" << true << "[]";
    // The values follow the template's order b, a, c and not that of the JSON object. The absent c
    // reaches the converter as an invalid value, and no missing-argument text is added even though
    // quiet is off.
    QTest::newRow("converter gets values in order, missing ones invalid")
        << "%{JoinForTest b, a; c}%"
        << R"({"a":"x","b":2})" << false << "2+x+<none>";
}

void TestMessages::formatMessageFillsPlaceholders()
{
    QFETCH(QString, templ);
    QFETCH(QString, args);
    QFETCH(bool, quiet);
    QFETCH(QString, expected);
    QCOMPARE(Messages::formatMessage(templ, QJsonDocument::fromJson(args.toUtf8()).object(), quiet),
             expected);
}

// Formatting goes over the template once and copies values in as plain text, so a value that looks
// like a placeholder is not looked at again.
void TestMessages::insertedValuesAreNeverExpandedAgain()
{
    // A value that holds its own placeholder would otherwise be expanded without end.
    QCOMPARE(Messages::formatMessage(QStringLiteral("%{a}%"), json(R"({"a":"%{a}%"})"), false),
             QStringLiteral("%{a}%"));
    // The value of a is the text "%{b}%" and stays so, while the template's own %{b}% becomes B.
    QCOMPARE(Messages::formatMessage(QStringLiteral("%{a}% %{b}%"),
                                     json(R"({"a":"%{b}%","b":"B"})"), false),
             QStringLiteral("%{b}% B"));
    // A value ending in "%" does not join the following "{x}%" into a placeholder.
    QCOMPARE(
        Messages::formatMessage(QStringLiteral("%{a}%{x}%"), json(R"({"a":"5%","x":"y"})"), false),
        QStringLiteral("5%{x}%"));
}

// The converter turns an object id into the caption of the object the application holds under it.
// An id without an object gives a fixed text and no error.
void TestMessages::objectNameConverterGivesCaptionOrUnknown()
{
    auto *object = new TestContainer(QStringLiteral("testObject"), QStringLiteral("Камера 1"));
    object->setId(3);
    getApplication()->addObject(object);
    QCOMPARE(getApplication()->getObject(3), object);
    const QString templ = QStringLiteral("Объект %{ObjectNameByID objID}%");
    QCOMPARE(Messages::formatMessage(templ, json(R"({"objID":3})"), false),
             QStringLiteral("Объект Камера 1"));
    // The id may also come as text: "3" finds the same object as the number 3.
    QCOMPARE(Messages::formatMessage(templ, json(R"({"objID":"3"})"), false),
             QStringLiteral("Объект Камера 1"));
    QCOMPARE(Messages::formatMessage(templ, json(R"({"objID":99})"), false),
             QStringLiteral("Объект Неизвестный объект"));
    // Absent: the converter looks up id 0.
    QCOMPARE(Messages::formatMessage(templ, QJsonObject(), true),
             QStringLiteral("Объект Неизвестный объект"));
    // The application lets go of the object before it is deleted here, so its list does not keep a
    // pointer to freed memory.
    getApplication()->clearObjects();
    delete object;
}

void TestMessages::propertyNameConverterGivesUnknownForUnknownId()
{
    QCOMPARE(Messages::formatMessage(QStringLiteral("%{PropertyNameByID p}%"),
                                     json(R"({"p":987654})"), false),
             QStringLiteral("Неизвестный параметр"));
}

// The first converter of a name keeps it. Comparing pointers shows this directly, and a name
// nobody took gives a null pointer.
void TestMessages::secondConverterOfSameNameIsRefused()
{
    Messages::IConverter *first = Messages::findConverter(QStringLiteral("ObjectNameByID"));
    QVERIFY(first);
    ShadowConverter shadow;
    QCOMPARE(Messages::findConverter(QStringLiteral("ObjectNameByID")), first);
    QVERIFY(!Messages::findConverter(QStringLiteral("NoSuchConverter")));
}

void TestMessages::getMessageIdStoresNewTextOnceAndAnnouncesIt()
{
    const QString text = QStringLiteral("Просмотр графика с %{FromDT}% по %{ToDT}%");
    const int id = Messages::getMessageId(text);
    QVERIFY(id > 0);
    QCOMPARE(Messages::getMessageId(text), id);
    QCOMPARE(storedCount(text), 1);
    // One map for two calls: the first call stored and announced the text, the second found it in
    // the catalogue and sent nothing.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().client, nullptr);
    QCOMPARE(sent.first().map.value(QStringLiteral("answer")).toString(),
             QStringLiteral("NewMessage"));
    QCOMPARE(sent.first().map.value(QStringLiteral("id")).toInt(), id);
    QCOMPARE(sent.first().map.value(QStringLiteral("text")).toString(), text);
}

// Apostrophes and a backslash would break or change a text pasted into an SQL string. It has to
// come back from the table character for character.
void TestMessages::textWithApostrophesIsStoredUnchanged()
{
    const QString text = QStringLiteral("Канал 'Склад' O'Neil \\ %{x}%");
    const int id = Messages::getMessageId(text);
    QVERIFY(id > 0);
    QCOMPARE(storedText(id), text);
    // After a restart the catalogue knows the same text under the same id.
    Messages::loadMessages();
    QCOMPARE(Messages::getMessageId(text), id);
    QCOMPARE(storedCount(text), 1);
}

// Two rows are entered without a reload, so the catalogue still takes the first id for free. It
// has to step over both: with 43 as its highest id, 44 and 45 are taken and the new text gets 46.
void TestMessages::idTakenByAnotherWorkstationIsNeverOverwritten()
{
    const int next = Messages::getHighestId() + 1;
    QVERIFY(db->adminExec(QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?)"),
                          {next, QStringLiteral("чужой текст")}));
    QVERIFY(db->adminExec(QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?)"),
                          {next + 1, QStringLiteral("ещё чужой")}));
    const int id = Messages::getMessageId(QStringLiteral("свой текст"));
    QCOMPARE(id, next + 2);
    QCOMPARE(storedText(next), QStringLiteral("чужой текст"));
    QCOMPARE(storedText(next + 1), QStringLiteral("ещё чужой"));
    QCOMPARE(storedText(id), QStringLiteral("свой текст"));
}

void TestMessages::failedWriteHandsOutNoId()
{
    QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE messages TO messages_away")));
    const int id = Messages::getMessageId(QStringLiteral("не записанный текст"));
    // The table gets its name back before the checks. A failing check leaves the slot at once, and
    // later cases would find no table.
    QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE messages_away TO messages")));
    QVERIFY(id < 1);
    // Other workstations must not hear of an id that was never stored.
    QVERIFY(sent.isEmpty());
    // Not remembered either: the next try stores it.
    const int later = Messages::getMessageId(QStringLiteral("не записанный текст"));
    QVERIFY(later > 0);
    QCOMPARE(storedText(later), QStringLiteral("не записанный текст"));
}

void TestMessages::unknownIdGivesUnknownMessageText()
{
    QCOMPARE(Messages::getMessageText(60000), QStringLiteral("Неизвестное сообщение"));
    QCOMPARE(Messages::formatMessageById(60000, QJsonObject(), false),
             QStringLiteral("Неизвестное сообщение"));
}

// In client mode the texts announced by the server are kept apart from the client's own table.
// Lookup by id uses the server's texts, while new ids are taken from the client's own numbering.
void TestMessages::newMessageFromServerIsShownAndOwnIdsStayApart()
{
    IPollServerCommand *command = IPollServerCommand::findCommand(QStringLiteral("NewMessage"));
    QVERIFY(command);
    const int ownNext = Messages::getHighestId() + 1;
    // The gap of ten makes a mix-up visible: if the announced id counted as the client's own
    // highest, the next text would get announced + 1 and not ownNext.
    const int announced = ownNext + 10;
    clientMode = true;
    command->parseAnswer({{QStringLiteral("id"), announced},
                          {QStringLiteral("text"), QStringLiteral("с сервера")},
                          {QStringLiteral("answer"), QStringLiteral("NewMessage")}});
    // The client shows the server's records in the server's texts; what it journals itself
    // takes ids of its own table, the server's ids taking no part.
    QCOMPARE(Messages::getMessageText(announced), QStringLiteral("с сервера"));
    // The same text is known from the server, yet the client's own table lacks it, so it is stored
    // there under the client's next id.
    QCOMPARE(Messages::getMessageId(QStringLiteral("с сервера")), ownNext);
    QCOMPARE(storedText(ownNext), QStringLiteral("с сервера"));
    QCOMPARE(Messages::getMessageId(QStringLiteral("после сервера")), ownNext + 1);
    clientMode = false;
    QCOMPARE(Messages::getMessageText(announced), QStringLiteral("Неизвестное сообщение"));
    // A request of that name does nothing.
    const int count = Messages::getMessageCount();
    // The map is well formed, so the unchanged count shows that a request under this name adds no
    // text.
    command->parseRequest({{QStringLiteral("id"), 5000}, {QStringLiteral("text"), "x"}}, nullptr);
    QCOMPARE(Messages::getMessageCount(), count);
}

void TestMessages::loadAllMessagesAnswersClientAndEntersOnlyNumericKeys()
{
    IPollServerCommand *command
        = IPollServerCommand::findCommand(QStringLiteral("LoadAllMessages"));
    QVERIFY(command);
    // A made-up address that serves as a mark. The case only compares it with what the sink
    // received and does not read through it.
    auto *client = reinterpret_cast<SPollServerClient *>(quintptr(0x10));
    command->parseRequest({{QStringLiteral("request"), QStringLiteral("LoadAllMessages")}}, client);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().client, client);
    const QVariantMap answer = sent.first().map;
    // One entry for each message, keyed by its id, and one more that is not a message, as the maps
    // here carry their name under "answer".
    QCOMPARE(answer.size(), Messages::getMessageCount() + 1);
    QCOMPARE(answer.value(QStringLiteral("41")).toString(),
             QStringLiteral("Обрыв соединения %{ConnectName}%"));

    clientMode = true;
    // Only a key that is a number and nothing else counts as an id. The key with the leading space
    // matters because QString::toInt() on its own would skip the space and accept 30002.
    command->parseAnswer({{QStringLiteral("30001"), QStringLiteral("серверный")},
                          {QStringLiteral("12x"), QStringLiteral("не номер")},
                          {QStringLiteral(" 30002"), QStringLiteral("с пробелом")},
                          {QStringLiteral("answer"), QStringLiteral("LoadAllMessages")}});
    QCOMPARE(Messages::getMessageText(30001), QStringLiteral("серверный"));
    QCOMPARE(Messages::getMessageText(30002), QStringLiteral("Неизвестное сообщение"));
    // The server did not send 12: its record of that id would be unknown, whatever the
    // client's own catalogue holds under 12.
    QCOMPARE(Messages::getMessageText(12), QStringLiteral("Неизвестное сообщение"));
    // Back out of client mode, lookup uses the client's own catalogue again: 12 is found and the
    // server's 30001 is not.
    clientMode = false;
    QCOMPARE(Messages::getMessageText(12), QStringLiteral("Текст 12"));
    QCOMPARE(Messages::getMessageText(30001), QStringLiteral("Неизвестное сообщение"));
}

// The first argument picks the database kind. Kinds 0 and 1 give a statement, while kind 2 gives
// an empty one, which callers have to take as "not supported".
void TestMessages::statementsPerDatabaseKind()
{
    const auto mysql = Messages::insertMessageStatement(0, 5, QStringLiteral("t'x"));
    QCOMPARE(mysql.sql, QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?);"));
    // The text travels as a bound value with its apostrophe untouched, and the statement itself
    // holds only question marks.
    QCOMPARE(mysql.bound, (QVariantList {5, QStringLiteral("t'x")}));
    const auto mssqlSave = Messages::saveMessageStatement(1, 5, QStringLiteral("t"));
    QVERIFY(mssqlSave.sql.startsWith(
        QStringLiteral("IF EXISTS (SELECT 1 FROM messages WHERE id = ?)")));
    // Placeholders are bound by position, so a value used in several parts of the statement has to
    // be in the list once for each of them.
    QCOMPARE(mssqlSave.sql.count(QLatin1Char('?')), mssqlSave.bound.size());
    QVERIFY(!mssqlSave.sql.contains(QStringLiteral("'")));
    QVERIFY(Messages::insertMessageStatement(2, 5, QStringLiteral("t")).sql.isEmpty());
    QVERIFY(Messages::saveMessageStatement(2, 5, QStringLiteral("t")).sql.isEmpty());

    // The import writes the id it was given, also over a row of the same id.
    QVERIFY(Messages::saveMessageToDb(500, QStringLiteral("импорт")));
    // Saving under a given id replaces the row, whereas getMessageId() moves on to the next free
    // id when one is taken.
    QVERIFY(Messages::saveMessageToDb(500, QStringLiteral("импорт 2")));
    QCOMPARE(storedText(500), QStringLiteral("импорт 2"));
    QVERIFY(!Messages::saveMessageToDb(70000, QStringLiteral("вне диапазона")));
}

VELTONIMAR_TEST_MAIN(TestMessages)

#include "tst_messages.moc"
