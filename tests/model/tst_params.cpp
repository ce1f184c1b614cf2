/*
 * Exercises typed parameters and the code around them: writers, text conversion, event setup
 * strings, option ids, the journal and the named network commands. A write to a parameter can end
 * in a history row in a real test database, a broadcast caught by a send sink, a journal entry
 * caught from a signal, and a pending change on the owner. The database, the sink, the journal
 * connection and the current session are set up once and shared by the tests. The recorded lists
 * are emptied before each test, but database rows and option ids stay, so tests compare row counts
 * before and after a write. Registration of a key has to come before its option id is assigned,
 * and the id before a history row can be written.
 */
#include "base/switches.h"
#include "db/objectstore.h"
#include "events/eventparam.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/dbparamwithname.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/session.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Each macro line yields a parameter class tied to a value type, a key and a caption. The key is
// what broadcasts and option ids use; the caption is what the journal shows as ParamName.
VELTO_PARAM_CLASS(TestBoolParam, bool, "test.boolValue", "Проверочный флаг");
VELTO_PARAM_CLASS(TestIntParam, int, "test.intValue", "Проверочное целое");
VELTO_PARAM_CLASS(TestUIntParam, unsigned int, "test.uintValue", "Проверочное беззнаковое");
VELTO_PARAM_CLASS(TestLongLongParam, long long, "test.longLongValue", "Проверочное длинное");
VELTO_PARAM_CLASS(TestDoubleParam, double, "test.doubleValue", "Проверочное дробное");
VELTO_PARAM_CLASS(TestStringParam, QString, "test.stringValue", "Проверочный текст");
VELTO_PARAM_CLASS(TestDateTimeParam, QDateTime, "test.dateTimeValue", "Проверочная дата");
VELTO_PARAM_CLASS(TestEventParam, VeltoEvent, "test.eventValue", "Проверочное событие");
// Its key gets neither a registerDefault call nor an option id in initTestCase, so optionId()
// stays -1. The test of a key without option id depends on that.
VELTO_PARAM_CLASS(TestUnregisteredParam, int, "test.unregistered", "Без номера");
// Declared with the secret variant of the macro: its value is written to the history like any
// other, but must not show up in the debug lines for the statement.
VELTO_SECRET_PARAM_CLASS(TestSecretParam, QString, "test.secretValue", "Проверочный пароль");

// A container whose id is 0 until setId is called. The tests that expect a history row give it
// ownerId first.
class Owner : public TestContainer
{
public:
    Owner() : TestContainer(QStringLiteral("testOwner")) { }
};

// One emission of LogProcessor::sigAddLog. The connection in initTestCase fills it by position
// with a braced list, so the members must keep the order of the signal's arguments.
struct JournalEntry
{
    int objectId = -1;
    QString text;
    QJsonObject args;
    int sessionId = -1;
    QString mesType;
    void *sender = nullptr;
};

// Sample values per value type: an initial value, a different one, and a text that does
// not parse (empty when every text parses).
template<typename T> struct Sample;

// Bool texts are read as whole numbers, so the word "true" is a text that does not parse, while
// "2" would be accepted as true.
template<> struct Sample<bool>
{
    static bool initial() { return false; }
    static bool other() { return true; }
    static QString badText() { return QStringLiteral("true"); }
};
template<> struct Sample<int>
{
    static int initial() { return 3; }
    static int other() { return 4; }
    static QString badText() { return QStringLiteral("x"); }
};
template<> struct Sample<unsigned int>
{
    static unsigned int initial() { return 5; }
    // Above the largest int, 2147483647, so a conversion that went through a signed 32-bit number
    // would change the value and fail the comparison of texts.
    static unsigned int other() { return 4000000000u; }
    // A minus sign is refused for the unsigned type and does not wrap round to a large number.
    static QString badText() { return QStringLiteral("-1"); }
};
template<> struct Sample<long long>
{
    static long long initial() { return 10; }
    // Lies outside the 32-bit range, so a value cut down to int on its way to the history or the
    // broadcast would be noticed.
    static long long other() { return -1000000000000LL; }
    static QString badText() { return QStringLiteral("1.5"); }
};
template<> struct Sample<double>
{
    static double initial() { return 23.5; }
    // Has no exact binary form, yet has to come out as the text "0.1" in the history, the
    // broadcast and the journal.
    static double other() { return 0.1; }
    static QString badText() { return QStringLiteral("abc"); }
};
template<> struct Sample<QString>
{
    static QString initial() { return QStringLiteral("Котельная"); }
    static QString other() { return QStringLiteral("Склад"); }
    static QString badText() { return QString(); }
};
template<> struct Sample<QDateTime>
{
    static QDateTime initial() { return QDateTime(QDate(2022, 1, 5), QTime(19, 8, 9)); }
    // Single-digit hour and minute show the zero padding of the text form: 03-14-2021 09:05:00.
    static QDateTime other() { return QDateTime(QDate(2021, 3, 14), QTime(9, 5, 0)); }
    // The same moment with the year first. The accepted form begins with the month, so this text
    // must be refused.
    static QString badText() { return QStringLiteral("2021-03-14 09:05:00"); }
};
template<> struct Sample<VeltoEvent>
{
    // A setup of two parts takes the default return part, so the stored text is longer than the
    // one given here: "EM|Потеря устройства|E|Восстановление ".
    static VeltoEvent initial() { return VeltoEvent(QStringLiteral("EM|Потеря устройства")); }
    static VeltoEvent other() { return VeltoEvent(QStringLiteral("WM|Конфликт|D|")); }
    static QString badText() { return QString(); }
};

// What one writer does in one situation, whatever the value type.
struct WriterExpectation
{
    // Selects the call in runWriterCase. A name that is not one of the first four writers there
    // runs loadFromString, so a new writer needs a branch of its own.
    const char *op;
    const char *situation; // "equal", "changed", "refused", "unparsable"
    int result; // -1: the writer has no result
    bool storesOther; // the value afterwards is the offered one
    bool changePath; // history row, broadcast, owner's change timer
    bool journal;
    // Shows where the validator stands in the sequence: 0 for an equal value means that the
    // comparison comes first, 0 for a bad text means that parsing failed before it.
    int validatorCalls;
};

// The writers differ on purpose-relevant points: initValue runs the validator but stores even what
// it refuses. The typed setters compare first and return 1 for equal, 2 for changed, 0 for
// refused. The text writers validate even an equal value and return 1 for both equal and changed,
// so their result does not tell whether anything changed. Of the writers here only setValueByUser
// journals, and loadFromString stores a change without history row, broadcast or pending signal.
const WriterExpectation writerTable[] = {
    {"initValue", "equal", -1, false, false, false, 1},
    {"initValue", "changed", -1, true, false, false, 1},
    {"initValue", "refused", -1, true, false, false, 1},
    {"setValue", "equal", 1, false, false, false, 0},
    {"setValue", "changed", 2, true, true, false, 1},
    {"setValue", "refused", 0, false, false, false, 1},
    {"setValueByUser", "equal", 1, false, false, false, 0},
    {"setValueByUser", "changed", 2, true, true, true, 1},
    {"setValueByUser", "refused", 0, false, false, false, 1},
    {"setFromString", "equal", 1, false, false, false, 1},
    {"setFromString", "changed", 1, true, true, false, 1},
    {"setFromString", "refused", 0, false, false, false, 1},
    {"setFromString", "unparsable", 0, false, false, false, 0},
    {"loadFromString", "equal", 1, false, false, false, 1},
    {"loadFromString", "changed", 1, true, false, false, 1},
    {"loadFromString", "refused", 0, false, false, false, 1},
    {"loadFromString", "unparsable", 0, false, false, false, 0},
};

// Id of the objects row inserted in initTestCase. Many tests write history under it, so its rows
// pile up during the run and only differences in their number mean something.
const int ownerId = 12;

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a test from the slot
// of the same name ending in _data. Since option ids are process-wide and are not reset, tests
// that assign ids must use keys and numbers that others do not rely on.
class TestParams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void writersFollowTheMatrixForEveryType_data();
    void writersFollowTheMatrixForEveryType();
    void textParsesByTheRuleOfItsType_data();
    void textParsesByTheRuleOfItsType();
    void numberTextsReadAsQStringReadsThem_data();
    void numberTextsReadAsQStringReadsThem();
    void valuesTurnIntoTextByTheSharedRules_data();
    void valuesTurnIntoTextByTheSharedRules();
    void dateTimeTextRoundTripsToTheSecond();
    void nanIsAlwaysAChange();
    void setFromStringOfTheSameTextStoresAgainAndSkipsTheChangePath();
    void userChangeIsJournaledAfterTheChangePath();
    void userChangeJournalsTheGivenSession();
    void hiddenUserChangeJournalsStars();
    void logChangeWithoutOwnerJournalsObjectZero();

    void changeWithoutStoreInDbBroadcastsAndSignalsButWritesNoRow();
    void changeOfObjectWithoutIdWritesNoRow();
    void changeOfKeyWithoutOptionIdDoesNotTryToWriteARow();
    void changeWithoutOwnerOnlyStoresTheValue();
    void acceptedChangesEndInOneCoalescedChangedSignal();
    void historyRowsKeepTheWholeHistoryAndTheCurrentValue();
    void textTheHistoryCannotKeepIsRefusedAndTheUserIsTold_data();
    void textTheHistoryCannotKeepIsRefusedAndTheUserIsTold();

    void secretKeysJournalStarsOnEveryPath();
    void secretValuesStayOutOfDebugLinesWhileTheirRowIsWritten();

    void eventParameterCopiesSetupButKeepsItsIdentity();
    void eventSetFromStringOfSameSetupResetsTheState();
    void eventEqualityIgnoresTheState();

    void registeringTheSameKeyAndCaptionTwiceLeavesOneEntry();
    void keyWithoutCaptionIsRegisteredUnderItsKey();
    void optionIdIsAssignedOnceAndSharedByEveryParameterOfTheKey();
    void optionIdRecordAssignsIdsAndSkipsUnknownKeys();

    void setupStringReadsByTheEventRules_data();
    void setupStringReadsByTheEventRules();
    void setupStringsReadOftenGiveTheSameEvents();
    void setupStringEscapingRoundTripsEveryMessage_data();
    void setupStringEscapingRoundTripsEveryMessage();
    void levelNameGivesTheEventType_data();
    void levelNameGivesTheEventType();

    void journalEntryWithoutAnySessionRecordsSessionZero();
    void journalMessageTypesConvert();

    void commandsAreFoundByWireName();
    void answersCarryTheCommandNameAndEmptyOnesAreNotSent();
    void queuedAnswersGoOutInQueueOrder();
    void propertyChangeBroadcastOnAClientLoadsWithoutCommit();
    void propertyChangeForAnUnknownObjectChangesNothing();

private:
    // Not a slot, so Qt Test does not run it by itself. A failing check leaves only this function;
    // the caller has nothing left to do after it.
    template<typename P> void runWriterCase(const WriterExpectation &e);
    int historyRows(int objectId, int optionId, QString *lastValue = nullptr);

    TestDatabase db {QStringLiteral("params")};
    QList<QVariantMap> sent;
    QList<JournalEntry> journal;
    // Holds "broadcast" and "journal" in the order of arrival. The two separate lists could not
    // show which of them came first.
    QStringList order;
    // Ids the database gave to the keys, for looking up history rows by key.
    QHash<QString, int> optionIds;
    // The current session, with id 5. Journal entries written without a session of their own are
    // expected to carry that number.
    Session *session = nullptr;
};

void TestParams::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // Puts the owner's row in place before the first change; a container that keeps id 0 has no
    // such row and gets no history.
    QVERIFY(insertObjectRow(db, ownerId, "testOwner"));

    // The test keys get their rows and ids the way the start-up load gives them.
    TestBoolParam::registerDefault(false);
    // Registration has to precede the loop below, because setOptionId for a key that nobody
    // registered assigns nothing.
    TestIntParam::registerDefault(0);
    TestUIntParam::registerDefault(0);
    TestLongLongParam::registerDefault(0);
    TestDoubleParam::registerDefault(0.0);
    TestStringParam::registerDefault(QString());
    TestDateTimeParam::registerDefault(QDateTime());
    TestEventParam::registerDefault(VeltoEvent());
    TestSecretParam::registerDefault(QString());
    // The captions repeat those of the parameter classes. "test.unregistered" is left out, which
    // keeps the id of that class at -1.
    const char *keys[][2] = {
        {"test.boolValue", "Проверочный флаг"},
        {"test.intValue", "Проверочное целое"},
        {"test.uintValue", "Проверочное беззнаковое"},
        {"test.longLongValue", "Проверочное длинное"},
        {"test.doubleValue", "Проверочное дробное"},
        {"test.stringValue", "Проверочный текст"},
        {"test.dateTimeValue", "Проверочная дата"},
        {"test.eventValue", "Проверочное событие"},
        {"test.secretValue", "Проверочный пароль"},
        {"user.pass", "Пароль"},
    };
    // The id comes from the inserted row and is then handed to the parameter code, so the history
    // rows written later refer to an existing option name. Keys and captions are UTF-8 literals.
    for (const auto &pair : keys) {
        const int id = insertOptionName(db, pair[0], pair[1]);
        QVERIFY(id > 0);
        optionIds.insert(QString::fromUtf8(pair[0]), id);
        IDBParam::setOptionId(QString::fromUtf8(pair[0]), id);
    }
    // The class sees the id although no parameter object exists yet: it belongs to the key and not
    // to an instance.
    QCOMPARE(TestIntParam::staticOptionId(), optionIds.value("test.intValue"));
    QCOMPARE(Params::user_pass::staticOptionId(), optionIds.value("user.pass"));

    // Takes the place of real sending. A null client stands for a broadcast; for another client
    // the QVERIFY fails and leaves the lambda, so the map is not recorded.
    IPollServerCommand::setSendSink([this](const QVariantMap &map, SPollServerClient *client) {
        QVERIFY(client == nullptr);
        sent.append(map);
        order.append(QStringLiteral("broadcast"));
    });
    // The tests read the journal right after the writer returns, without running an event loop, so
    // the entries have to arrive during the call. Passing this as context ends the connection
    // together with the test object.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject args, int sessionId, QString type,
                   void *sender) {
                journal.append({objectId, text, args, sessionId, type, sender});
                order.append(QStringLiteral("journal"));
            });
    // The last argument is the session id, 5. Making the session current lets a writer that is
    // given a null session still journal a definite number.
    session = Session::create(nullptr, QStringLiteral("127.0.0.1"), QDateTime::currentDateTime(),
                              QDateTime(), 5);
    Session::setCurrent(session);
}

void TestParams::init()
{
    // Runs before every data row as well, so a case sees only its own broadcasts and journal
    // entries. The database is left alone, and with it the history rows of earlier cases.
    sent.clear();
    journal.clear();
    order.clear();
}

void TestParams::cleanupTestCase()
{
    // The sink captures the test object, so it is taken out before that object goes away. The
    // object lookup and the current session are dropped for the same reason: both may refer to
    // things owned by the tests.
    IPollServerCommand::setSendSink({});
    setObjectLookup({});
    Session::setCurrent(nullptr);
}

// Counts the history rows of one object and option, and gives the text of the newest one if asked.
// Sorting by id puts the row inserted last at the end. With no rows the count is 0 and lastValue
// becomes a null string.
int TestParams::historyRows(int objectId, int optionId, QString *lastValue)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT newValue FROM options WHERE objectID = %1 AND optionID = %2 "
                       "ORDER BY id")
            .arg(objectId)
            .arg(optionId));
    if (lastValue)
        *lastValue = rows.isEmpty() ? QString() : rows.last().value("newValue").toString();
    return rows.size();
}

// Runs one table row for one parameter class: builds a fresh parameter holding the initial sample,
// makes the one call named by the row, then checks the result, the value, the validator calls and
// each possible side effect. The effects that should not happen are checked too, so a writer that
// sends or journals too much fails as well.
template<typename P> void TestParams::runWriterCase(const WriterExpectation &e)
{
    using T = typename P::ValueType;
    const QString op = QString::fromLatin1(e.op);
    const QString situation = QString::fromLatin1(e.situation);
    const int optionId = P::staticOptionId();
    // Without an id no history row is written, and the cases that expect a row would fail for a
    // reason that has nothing to do with the writer.
    QVERIFY(optionId > 0);
    const int rowsBefore = historyRows(ownerId, optionId);

    Owner owner;
    owner.setId(ownerId);
    // The initial value is given to the constructor, before the owner is known, so it causes no
    // change that would disturb the counts.
    P param(Sample<T>::initial());
    owner.addParam(&param);
    int validatorCalls = 0;
    const bool refuse = situation == QLatin1String("refused");
    // Counts its calls and refuses only in the "refused" situation. Whether it was reached at all
    // is part of what the table states.
    param.validator = [&validatorCalls, refuse](const T &) {
        ++validatorCalls;
        return !refuse;
    };

    // Only "equal" offers the initial value again. "refused" offers the other value, so a refusal
    // that stored it anyway would be visible.
    const T offered
        = situation == QLatin1String("equal") ? Sample<T>::initial() : Sample<T>::other();
    // In the "refused" situation the text is a valid one, so the writer gets past parsing and
    // reaches the validator; "unparsable" must stop before it.
    const QString offeredText = situation == QLatin1String("unparsable")
        ? Sample<T>::badText()
        : ParamValue::toText(offered);
    // Values are compared as texts, the form in which history, broadcast and journal carry them.
    // For an event this means its setup only, without its state.
    const QString initialText = ParamValue::toText(Sample<T>::initial());
    const QString otherText = ParamValue::toText(Sample<T>::other());

    // Stays -1 for initValue, which returns nothing, and matches the -1 in the table.
    int result = -1;
    if (op == QLatin1String("initValue"))
        param.initValue(offered);
    else if (op == QLatin1String("setValue"))
        result = param.setValue(offered);
    else if (op == QLatin1String("setValueByUser"))
        result = param.setValueByUser(offered, nullptr, false);
    else if (op == QLatin1String("setFromString"))
        result = param.setFromString(offeredText);
    else
        result = param.loadFromString(offeredText);

    QCOMPARE(result, e.result);
    // For initValue in the "refused" situation the offered value is expected here, since that
    // writer keeps it in spite of the validator.
    QCOMPARE(param.toString(), e.storesOther ? ParamValue::toText(offered) : initialText);
    QCOMPARE(validatorCalls, e.validatorCalls);

    QString lastRow;
    const int rowsAfter = historyRows(ownerId, optionId, &lastRow);
    // No event loop has run since the write, so a change timer that was started is still waiting
    // at this point.
    QCOMPARE(owner.isChangePending(), e.changePath);
    if (e.changePath) {
        // One more row than before, and its text is the new value. The history stores the value
        // after the change, not the one before it.
        QCOMPARE(rowsAfter, rowsBefore + 1);
        QCOMPARE(lastRow, otherText);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("answer").toString(), QStringLiteral("PropertyChange"));
        QCOMPARE(sent.first().value("objID").toInt(), ownerId);
        QCOMPARE(sent.first().value("param").toString(), P::keyText());
        QCOMPARE(sent.first().value("value").toString(), otherText);
    } else {
        QCOMPARE(rowsAfter, rowsBefore);
        QCOMPARE(sent.size(), 0);
    }
    if (e.journal) {
        QCOMPARE(journal.size(), 1);
        const JournalEntry &entry = journal.first();
        QCOMPARE(entry.objectId, ownerId);
        // The journal text stays a template and the values travel apart in the arguments, so the
        // placeholder names must agree with the keys checked below.
        QCOMPARE(entry.text,
                 QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> "
                                "(%{NewValue}%)"));
        QCOMPARE(entry.args.value("ParamName").toString(), P::captionText());
        QCOMPARE(entry.args.value("OldValue").toString(), initialText);
        QCOMPARE(entry.args.value("NewValue").toString(), otherText);
        // The writer was given a null session, so the entry carries the current one set in
        // initTestCase.
        QCOMPARE(entry.sessionId, 5);
        QCOMPARE(entry.mesType, QString());
        QVERIFY(entry.sender == nullptr);
    } else {
        QCOMPARE(journal.size(), 0);
    }
}

void TestParams::textTheHistoryCannotKeepIsRefusedAndTheUserIsTold_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");
    // The refusal itself is the same for each writer; a message box is expected only for
    // setValueByUser and setEventSetup. A refusal in setValue or setFromString is silent apart
    // from the result and the failure counter.
    QTest::addColumn<bool>("told");
    // A list of some 150 channels of the five-digit kind ("C12345;" each) outgrows the 1000
    // characters of the history; 1000 Cyrillic characters fit.
    for (const char *type : {"QString", "VeltoEvent"}) {
        QTest::addRow("%s by the user, 1000 characters", type)
            << type << "setValueByUser" << 1000 << true << false;
        QTest::addRow("%s by the user, 1001 characters", type)
            << type << "setValueByUser" << 1001 << false << true;
        QTest::addRow("%s by the program, 1050 characters", type)
            << type << "setValue" << 1050 << false << false;
        QTest::addRow("%s from text, 1001 characters", type)
            << type << "setFromString" << 1001 << false << false;
    }
    // setEventSetup takes a whole event from an editor and is held to the same limit and the same
    // message as a change by the user.
    QTest::addRow("event setup from an editor, 1000 characters")
        << "VeltoEvent"
        << "setEventSetup" << 1000 << true << false;
    QTest::addRow("event setup from an editor, 1001 characters")
        << "VeltoEvent"
        << "setEventSetup" << 1001 << false << true;
}

void TestParams::textTheHistoryCannotKeepIsRefusedAndTheUserIsTold()
{
    QFETCH(QString, type);
    QFETCH(QString, writer);
    QFETCH(int, length);
    QFETCH(bool, stored);
    QFETCH(bool, told);
    const bool isEvent = type == QLatin1String("VeltoEvent");
    // An event's stored text is its setup: "EM|", the message and "|D|".
    const QString message(isEvent ? length - 6 : length, QChar(0x0416));
    // An error event with manual acknowledgement, an empty return message and the return switched
    // off, which gives the shortest frame around the message: "EM|", then "|D|".
    const VeltoEvent event(VeltoEvent::TypeError, message, true, QString(), false);
    const QString offeredText = isEvent ? event.toSetupString() : message;
    // Guards the arithmetic above: if the setup form changed, the cases would no longer sit
    // exactly at the limit of 1000.
    QCOMPARE(offeredText.size(), length);

    Owner owner;
    owner.setId(ownerId);
    TestStringParam text(Sample<QString>::initial());
    TestEventParam alarm(Sample<VeltoEvent>::initial());
    owner.addParam(&text);
    owner.addParam(&alarm);
    // The common base gives text, option id, caption and setFromString for both kinds. The typed
    // setters are not reached through it, which is why the calls below pick the concrete object.
    IDBParam &param = isEvent ? static_cast<IDBParam &>(alarm) : text;
    const QString before = param.toString();
    const int optionId = param.optionId();
    const int rowsBefore = historyRows(ownerId, optionId);
    // The counter runs on through the whole program, so only its growth by one is checked.
    const int refusalsBefore = optionWriteFailureCount();
    // Has to exist before the writer is called, since the box would appear during that call.
    MessageBoxRecorder boxes;

    int result = -1;
    if (writer == QLatin1String("setFromString"))
        result = param.setFromString(offeredText);
    else if (writer == QLatin1String("setEventSetup"))
        result = setEventSetup(&alarm, event);
    else if (writer == QLatin1String("setValueByUser"))
        result = isEvent ? alarm.setValueByUser(event) : text.setValueByUser(message);
    else
        result = isEvent ? alarm.setValue(event) : text.setValue(message);

    QString lastRow;
    const int rowsAfter = historyRows(ownerId, optionId, &lastRow);
    if (stored) {
        // Only success is asked for here. The exact numbers, 1 or 2, are fixed by the writer
        // table.
        QVERIFY(result > 0);
        QCOMPARE(param.toString(), offeredText);
        QCOMPARE(rowsAfter, rowsBefore + 1);
        QCOMPARE(lastRow, offeredText);
        QCOMPARE(sent.size(), 1);
    } else {
        // Never accepted and then dropped: the value, the clients and the journal stay as
        // they were, and the refusal counts as a value not stored.
        QCOMPARE(result, 0);
        QCOMPARE(param.toString(), before);
        QCOMPARE(rowsAfter, rowsBefore);
        QCOMPARE(sent.size(), 0);
        QCOMPARE(journal.size(), 0);
        QVERIFY(!owner.isChangePending());
        QCOMPARE(optionWriteFailureCount(), refusalsBefore + 1);
    }
    QCOMPARE(boxes.boxes.size(), told ? 1 : 0);
    if (told) {
        QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Значение не сохранено"));
        // The message must let the user recognise the parameter by its caption and see how long
        // the text was, for example 1001.
        QVERIFY(boxes.boxes.first().text.contains(param.getCaption()));
        QVERIFY(boxes.boxes.first().text.contains(QString::number(length)));
    }
}

// Crosses the eight types with the 17 table rows. Six types use all of them; QString and
// VeltoEvent leave out the two "unparsable" rows, which makes 6 * 17 + 2 * 15 = 132 cases.
void TestParams::writersFollowTheMatrixForEveryType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("row");
    const char *types[] = {"bool",   "int",     "unsigned int", "long long",
                           "double", "QString", "QDateTime",    "VeltoEvent"};
    for (const char *type : types) {
        // qstrcmp gives 0 for equal strings, hence the negation. Both types accept any text, so
        // there is no bad text to offer.
        const bool everyTextParses = !qstrcmp(type, "QString") || !qstrcmp(type, "VeltoEvent");
        for (int i = 0; i < int(sizeof(writerTable) / sizeof(writerTable[0])); ++i) {
            const WriterExpectation &e = writerTable[i];
            if (everyTextParses && !qstrcmp(e.situation, "unparsable"))
                continue;
            // The row travels as an index into writerTable: an int can be a column as it is, while
            // the struct would first have to be declared to Qt's meta type system.
            QTest::addRow("%s %s %s", type, e.op, e.situation) << QString::fromLatin1(type) << i;
        }
    }
}

void TestParams::writersFollowTheMatrixForEveryType()
{
    QFETCH(QString, type);
    QFETCH(int, row);
    // Type names from the data are turned back into parameter classes here. The last branch takes
    // whatever is left, so a type added to the data without a branch of its own would be run as an
    // event.
    const WriterExpectation &e = writerTable[row];
    if (type == "bool")
        runWriterCase<TestBoolParam>(e);
    else if (type == "int")
        runWriterCase<TestIntParam>(e);
    else if (type == "unsigned int")
        runWriterCase<TestUIntParam>(e);
    else if (type == "long long")
        runWriterCase<TestLongLongParam>(e);
    else if (type == "double")
        runWriterCase<TestDoubleParam>(e);
    else if (type == "QString")
        runWriterCase<TestStringParam>(e);
    else if (type == "QDateTime")
        runWriterCase<TestDateTimeParam>(e);
    else
        runWriterCase<TestEventParam>(e);
}

void TestParams::textParsesByTheRuleOfItsType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    // The text of the parameter afterwards. In the refused cases it is the starting value given in
    // the test, such as "0", and not something taken from the text.
    QTest::addColumn<QString>("stored");

    QTest::newRow("bool 2 is true") << "bool"
                                    << "2" << 1 << "1";
    QTest::newRow("bool 0 is false") << "bool"
                                     << "0" << 1 << "0";
    // Any whole number other than zero counts as true, negative ones included, and is written back
    // as "1".
    QTest::newRow("bool -7 is true") << "bool"
                                     << "-7" << 1 << "1";
    QTest::newRow("bool word true refused") << "bool"
                                            << "true" << 0 << "0";
    QTest::newRow("bool empty refused") << "bool"
                                        << "" << 0 << "0";
    QTest::newRow("int negative") << "int"
                                  << "-5" << 1 << "-5";
    QTest::newRow("int max") << "int"
                             << "2147483647" << 1 << "2147483647";
    // One above the largest int. The text is refused and the value is not cut to fit or wrapped.
    QTest::newRow("int out of range") << "int"
                                      << "2147483648" << 0 << "0";
    QTest::newRow("int not a number") << "int"
                                      << "x" << 0 << "0";
    QTest::newRow("int fraction refused") << "int"
                                          << "1.5" << 0 << "0";
    QTest::newRow("uint max") << "unsigned int"
                              << "4294967295" << 1 << "4294967295";
    QTest::newRow("uint out of range") << "unsigned int"
                                       << "4294967296" << 0 << "0";
    QTest::newRow("uint minus one refused") << "unsigned int"
                                            << "-1" << 0 << "0";
    // The sign alone is enough to refuse an unsigned text, even though the number itself would be
    // zero.
    QTest::newRow("uint minus zero refused") << "unsigned int"
                                             << "-0" << 0 << "0";
    QTest::newRow("long long min") << "long long"
                                   << "-9223372036854775808" << 1 << "-9223372036854775808";
    QTest::newRow("long long out of range") << "long long"
                                            << "9223372036854775808" << 0 << "0";
    QTest::newRow("double with point") << "double"
                                       << "0.25" << 1 << "0.25";
    QTest::newRow("double exponent") << "double"
                                     << "1.5e3" << 1 << "1500";
    // Only the point separates the fraction, whatever the language of the texts around it.
    QTest::newRow("double comma refused") << "double"
                                          << "1,5" << 0 << "0";
    QTest::newRow("double word refused") << "double"
                                         << "abc" << 0 << "0";
    QTest::newRow("text empty") << "QString"
                                << "" << 1 << "";
    QTest::newRow("text any") << "QString"
                              << " a|b " << 1 << " a|b ";
    // Month, day, year and then a 24-hour time; the same form is used for reading and for writing.
    QTest::newRow("date-time form") << "QDateTime"
                                    << "03-14-2021 09:05:00" << 1 << "03-14-2021 09:05:00";
    QTest::newRow("date-time iso refused") << "QDateTime"
                                           << "2021-03-14T09:05:00" << 0 << "";
    // In a day-first reading this would be 13 January. The first field is the month, so 13 is out
    // of range and the invalid starting value remains, whose text is empty.
    QTest::newRow("date-time month 13 refused") << "QDateTime"
                                                << "13-01-2021 09:05:00" << 0 << "";
    // A text without any bar is not an error: it becomes the message of an error event with manual
    // acknowledgement and no return, hence "EM|E|D|".
    QTest::newRow("event any text") << "VeltoEvent"
                                    << "E" << 1 << "EM|E|D|";
}

void TestParams::textParsesByTheRuleOfItsType()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QString, stored);
    // Parameters without owner: only the value is concerned.
    if (type == "bool") {
        TestBoolParam p(false);
        QCOMPARE(p.loadFromString(text), result);
        QCOMPARE(p.toString(), stored);
    } else if (type == "int") {
        TestIntParam p(0);
        QCOMPARE(p.loadFromString(text), result);
        QCOMPARE(p.toString(), stored);
    } else if (type == "unsigned int") {
        TestUIntParam p(0);
        // The unsigned and long long cases go through setFromString and the others through
        // loadFromString. Without an owner the two writers differ in nothing that is checked here.
        QCOMPARE(p.setFromString(text), result);
        QCOMPARE(p.toString(), stored);
    } else if (type == "long long") {
        TestLongLongParam p(0);
        QCOMPARE(p.setFromString(text), result);
        QCOMPARE(p.toString(), stored);
    } else if (type == "double") {
        TestDoubleParam p(0.0);
        QCOMPARE(p.loadFromString(text), result);
        QCOMPARE(p.toString(), stored);
    } else if (type == "QString") {
        // Starts from a text that is not empty, so storing the empty text can be told apart from
        // leaving the value alone.
        TestStringParam p(QStringLiteral("old"));
        QCOMPARE(p.loadFromString(text), result);
        QCOMPARE(p.toString(), stored);
    } else if (type == "QDateTime") {
        // The braces matter: with round brackets the line would declare a function and not a
        // variable. The same holds for the other parameters built from an empty temporary.
        TestDateTimeParam p {QDateTime()};
        QCOMPARE(p.loadFromString(text), result);
        QCOMPARE(p.toString(), stored);
        // The text carries no time zone, so a date that was read has to count as local time. A
        // refused text leaves the invalid value, which is not asked.
        if (result)
            QCOMPARE(p.value.timeSpec(), Qt::LocalTime);
    } else {
        TestEventParam p {VeltoEvent()};
        QCOMPARE(p.loadFromString(text), result);
        QCOMPARE(p.toString(), stored);
    }
}

// Groups the edge cases of whole numbers: leading zeros, both sides of each range limit, lone or
// doubled signs, blanks, other notations and digits outside ASCII. No results are listed, because
// the test asks QString for them.
void TestParams::numberTextsReadAsQStringReadsThem_data()
{
    QTest::addColumn<QString>("text");
    const QStringList texts {"0",
                             "-0",
                             "007",
                             "-007",
                             "42",
                             "-42",
                             "2147483647",
                             "2147483648",
                             "-2147483648",
                             "-2147483649",
                             "4294967295",
                             "4294967296",
                             "999999999999999999",
                             "-999999999999999999",
                             "1000000000000000000",
                             "9223372036854775807",
                             "9223372036854775808",
                             "-9223372036854775808",
                             "",
                             "-",
                             "--1",
                             "+5",
                             " 5",
                             "5 ",
                             "1 2",
                             "12a",
                             "0x10",
                             "1e3",
                             "1.0",
                             QStringLiteral("\u0663"),
                             QStringLiteral("\uff15")};
    // The quotation marks keep the empty text and the texts with a leading or trailing blank apart
    // in the test output.
    for (const QString &text : texts)
        QTest::newRow(qPrintable(QStringLiteral("\"%1\"").arg(text))) << text;
}

void TestParams::numberTextsReadAsQStringReadsThem()
{
    QFETCH(QString, text);
    bool ok = false;
    const int asInt = text.toInt(&ok, 10);
    // A marker value: when parsing fails the variable must still hold 12345, so parse may write
    // its target only on success.
    int i = 12345;
    QCOMPARE(ParamValue::parse(text, i), ok);
    QCOMPARE(i, ok ? asInt : 12345);

    const uint asUInt = text.toUInt(&ok, 10);
    // The one point where the unsigned rule is stated apart from QString's own: a text with a
    // minus sign is refused in any case, so "-0" fails here although it reads as 0 for int.
    ok = ok && !text.contains(QLatin1Char('-'));
    unsigned int u = 12345;
    QCOMPARE(ParamValue::parse(text, u), ok);
    QCOMPARE(u, ok ? asUInt : 12345u);

    // Both ok and asLong are used again for the bool check below, so that check has to follow this
    // block directly.
    const qlonglong asLong = text.toLongLong(&ok, 10);
    long long l = 12345;
    QCOMPARE(ParamValue::parse(text, l), ok);
    QCOMPARE(l, ok ? asLong : 12345LL);

    // Bool accepts exactly the texts that long long accepts: "007" gives true, "-0" gives false,
    // and "9223372036854775808" is refused for both. The variable starts as false, so a refused
    // text leaves it false.
    bool b = false;
    QCOMPARE(ParamValue::parse(text, b), ok);
    QCOMPARE(b, ok && asLong != 0);
}

// The conversions already run while the rows are built; the test itself only compares the two
// columns.
void TestParams::valuesTurnIntoTextByTheSharedRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bool true") << IDBParam::boolToText(true) << "1";
    QTest::newRow("bool false") << IDBParam::boolToText(false) << "0";
    QTest::newRow("uint max") << IDBParam::uintToText(4294967295u) << "4294967295";
    QTest::newRow("int negative") << IDBParam::intToText(-32768) << "-32768";
    QTest::newRow("long long min")
        << IDBParam::longLongToText(std::numeric_limits<long long>::min())
        << "-9223372036854775808";
    QTest::newRow("double 0.1") << IDBParam::doubleToText(0.1) << "0.1";
    QTest::newRow("double 23.5") << IDBParam::doubleToText(23.5) << "23.5";
    // Six significant digits are written, with an exponent where the number is longer: 1234567
    // becomes 1.23457e+06, which reads back as 1234570. Text comparisons of doubles therefore see
    // only these six digits.
    QTest::newRow("double 1234567") << IDBParam::doubleToText(1234567) << "1.23457e+06";
    QTest::newRow("double 0.05") << IDBParam::doubleToText(0.05) << "0.05";
    QTest::newRow("double 100") << IDBParam::doubleToText(100) << "100";
    QTest::newRow("text") << IDBParam::stringToText(QStringLiteral("Порог")) << "Порог";
    QTest::newRow("date-time evening")
        << IDBParam::dateTimeToText(QDateTime(QDate(2022, 1, 5), QTime(19, 8, 9)))
        << "01-05-2022 19:08:09";
    QTest::newRow("date-time morning")
        << IDBParam::dateTimeToText(QDateTime(QDate(2021, 3, 14), QTime(9, 5, 0)))
        << "03-14-2021 09:05:00";
    // All four parts are written back in the form in which they were read.
    QTest::newRow("event") << IDBParam::eventToText(
        VeltoEvent(QStringLiteral("EM|Потеря связи|E|"
                                  "Восстановление связи")))
                           << "EM|Потеря связи|E|Восстановление связи";
}

void TestParams::valuesTurnIntoTextByTheSharedRules()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestParams::dateTimeTextRoundTripsToTheSecond()
{
    TestDateTimeParam source {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))};
    TestDateTimeParam target {QDateTime()};
    // Goes from value to text to value. The text ends at seconds, so the sample has no
    // milliseconds that could get lost.
    QCOMPARE(target.loadFromString(source.toString()), 1);
    QCOMPARE(target.value.date(), QDate(1999, 12, 31));
    QCOMPARE(target.value.time(), QTime(23, 59, 58));
}

void TestParams::nanIsAlwaysAChange()
{
    Owner owner;
    owner.setId(ownerId);
    TestDoubleParam param(std::nan(""));
    owner.addParam(&param);
    const int before = historyRows(ownerId, TestDoubleParam::staticOptionId());
    // NaN is not equal to itself, so the comparison in the setter finds a change even though the
    // offered value is the same: result 2 and not 1.
    QCOMPARE(param.setValue(std::nan("")), 2);
    // The text writer returns 1 with or without a change. That it took the change path shows in
    // the second broadcast and the second history row below.
    QCOMPARE(param.setFromString(QStringLiteral("nan")), 1);
    QVERIFY(std::isnan(param.value));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(historyRows(ownerId, TestDoubleParam::staticOptionId()), before + 2);
    // An ordinary equal value is no change.
    param.value = 1.0;
    // The value was put in place directly, past the writers, so the broadcast count is still 2.
    // Setting it again compares equal and adds nothing.
    QCOMPARE(param.setValue(1.0), 1);
    QCOMPARE(sent.size(), 2);
}

void TestParams::setFromStringOfTheSameTextStoresAgainAndSkipsTheChangePath()
{
    Owner owner;
    owner.setId(ownerId);
    TestIntParam param(7);
    owner.addParam(&param);
    int seen = 0;
    // Notes the value it is offered, which shows that an equal text still gets as far as the
    // validator.
    param.validator = [&seen](const int &v) {
        seen = v;
        return true;
    };
    QCOMPARE(param.setFromString(QStringLiteral("7")), 1);
    QCOMPARE(seen, 7);
    QCOMPARE(sent.size(), 0);
    // A direct assignment changes the value without a broadcast. The next "7" is then a real
    // change from 5, and although the result is again 1, a broadcast goes out.
    param.value = 5;
    QCOMPARE(param.setFromString(QStringLiteral("7")), 1);
    QCOMPARE(param.value, 7);
    QCOMPARE(sent.size(), 1);
}

void TestParams::userChangeIsJournaledAfterTheChangePath()
{
    Owner owner;
    owner.setId(ownerId);
    TestIntParam param(3);
    owner.addParam(&param);
    QCOMPARE(param.setValueByUser(4), 2);
    // The change is sent out first and journaled after that, so the old text has to be kept by the
    // writer: at the time of journaling the parameter already holds 4.
    QCOMPARE(order, QStringList({"broadcast", "journal"}));
    QCOMPARE(journal.first().args.value("OldValue").toString(), QStringLiteral("3"));
    QCOMPARE(journal.first().args.value("NewValue").toString(), QStringLiteral("4"));
}

void TestParams::userChangeJournalsTheGivenSession()
{
    Owner owner;
    owner.setId(ownerId);
    TestStringParam param(QStringLiteral("a"));
    owner.addParam(&param);
    // A session given to the writer takes precedence over the current one, so 77 is journaled and
    // not 5.
    Session remote(nullptr, QStringLiteral("10.0.0.1"), QDateTime(), QDateTime(), 77);
    QCOMPARE(param.setValueByUser(QStringLiteral("b"), &remote), 2);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().sessionId, 77);
}

void TestParams::hiddenUserChangeJournalsStars()
{
    Owner owner;
    owner.setId(ownerId);
    TestStringParam param(QStringLiteral("old"));
    owner.addParam(&param);
    // The last argument asks to hide the values. The key itself is not a secret one, so the stars
    // come from the argument alone; the caption stays readable.
    QCOMPARE(param.setValueByUser(QStringLiteral("new"), nullptr, true), 2);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().args.value("OldValue").toString(), QStringLiteral("***"));
    QCOMPARE(journal.first().args.value("NewValue").toString(), QStringLiteral("***"));
    QCOMPARE(journal.first().args.value("ParamName").toString(),
             QStringLiteral("Проверочный текст"));
}

void TestParams::logChangeWithoutOwnerJournalsObjectZero()
{
    TestIntParam param(1);
    // Called directly, since a setter on a parameter without owner is not what is tested here. The
    // object id falls back to 0.
    param.logChange(QStringLiteral("1"), QStringLiteral("2"), nullptr, false);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().objectId, 0);
    QCOMPARE(journal.first().args.value("NewValue").toString(), QStringLiteral("2"));
}

void TestParams::changeWithoutStoreInDbBroadcastsAndSignalsButWritesNoRow()
{
    Owner owner;
    owner.setId(ownerId);
    TestIntParam param(0);
    // Switches off the history row alone: the broadcast and the owner's changed signal are
    // expected as for any other change.
    param.storeInDb = false;
    owner.addParam(&param);
    QSignalSpy changed(&owner, &IDBParamContainer::changed);
    const int before = historyRows(ownerId, TestIntParam::staticOptionId());
    QCOMPARE(param.setValue(99), 2);
    QCOMPARE(historyRows(ownerId, TestIntParam::staticOptionId()), before);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("objID").toInt(), ownerId);
    QCOMPARE(sent.first().value("value").toString(), QStringLiteral("99"));
    // The signal comes from a timer, so the event loop has to run; the macro does that while it
    // waits.
    QTRY_COMPARE(changed.count(), 1);
}

void TestParams::changeOfObjectWithoutIdWritesNoRow()
{
    // Set up before the change, so an SQL error during the write would be caught. A row count
    // alone could not tell a statement that was never tried from one that failed.
    QtMessageRecorder messages;
    Owner owner; // id 0: no objects row
    TestIntParam param(0);
    owner.addParam(&param);
    const int before = historyRows(0, TestIntParam::staticOptionId());
    QCOMPARE(param.setValue(5), 2);
    QCOMPARE(historyRows(0, TestIntParam::staticOptionId()), before);
    QVERIFY(!messages.contains(QStringLiteral("SQL Error")));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("objID").toInt(), 0);
    QVERIFY(owner.isChangePending());
}

void TestParams::changeOfKeyWithoutOptionIdDoesNotTryToWriteARow()
{
    QtMessageRecorder messages;
    Owner owner;
    owner.setId(ownerId);
    TestUnregisteredParam param(0);
    owner.addParam(&param);
    QCOMPARE(param.optionId(), -1);
    // Counts the whole table, because there is no valid option id by which the rows could be
    // selected.
    const int before
        = db.adminQuery("SELECT COUNT(*) AS n FROM options").first().value("n").toInt();
    QCOMPARE(param.setValue(5), 2);
    QCOMPARE(db.adminQuery("SELECT COUNT(*) AS n FROM options").first().value("n").toInt(), before);
    // A statement under option id -1 would fail at the foreign key and say so.
    QVERIFY(!messages.contains(QStringLiteral("SQL Error")));
    QCOMPARE(sent.size(), 1);
    QVERIFY(owner.isChangePending());
}

void TestParams::changeWithoutOwnerOnlyStoresTheValue()
{
    TestIntParam param(1);
    const int before
        = db.adminQuery("SELECT COUNT(*) AS n FROM options").first().value("n").toInt();
    // Result 2 speaks of the value only. With no owner there is no object to report on, so nothing
    // is sent or written.
    QCOMPARE(param.setValue(2), 2);
    QCOMPARE(param.value, 2);
    // Committing without an owner reports success and not an error, which lets free-standing
    // parameters use the same code.
    QCOMPARE(param.commitChange(), 1);
    QCOMPARE(sent.size(), 0);
    QCOMPARE(db.adminQuery("SELECT COUNT(*) AS n FROM options").first().value("n").toInt(), before);
}

void TestParams::acceptedChangesEndInOneCoalescedChangedSignal()
{
    Owner owner;
    owner.setId(ownerId);
    TestIntParam first(0);
    TestStringParam second {QString()};
    owner.addParam(&first);
    owner.addParam(&second);
    QSignalSpy changed(&owner, &IDBParamContainer::changed);
    QCOMPARE(first.setValue(1), 2);
    QCOMPARE(second.setValue(QStringLiteral("x")), 2);
    QCOMPARE(first.setFromString(QStringLiteral("2")), 1);
    QCOMPARE(first.loadFromString(QStringLiteral("3")), 1);
    // Nothing is signalled during the writes themselves, since the timer can fire only once the
    // event loop runs.
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE(changed.count(), 1);
    // Waits 200 ms longer than the change interval, so a second signal from one of the other
    // writes would have had time to arrive.
    QTest::qWait(IDBParamContainer::changeIntervalMs + 200);
    QCOMPARE(changed.count(), 1);
}

void TestParams::historyRowsKeepTheWholeHistoryAndTheCurrentValue()
{
    Owner owner;
    owner.setId(ownerId);
    TestStringParam param {QString()};
    owner.addParam(&param);
    const int optionId = TestStringParam::staticOptionId();
    const int before = historyRows(ownerId, optionId);
    QCOMPARE(param.setValue(QStringLiteral("Цех 1")), 2);
    QCOMPARE(param.setValue(QStringLiteral("Цех 2")), 2);
    // Both writes leave a row: a new value is added to the history and does not replace the
    // previous row.
    QCOMPARE(historyRows(ownerId, optionId), before + 2);
    // The options table holds the history; actualoptions points through curID to the current row.
    // There must be one such pointer for the object and option, and it must lead to the second
    // value.
    const QList<QVariantMap> current = db.adminQuery(
        QStringLiteral("SELECT o.newValue FROM actualoptions a JOIN options o ON o.id = "
                       "a.curID WHERE a.objectID = %1 AND a.optionID = %2")
            .arg(ownerId)
            .arg(optionId));
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.first().value("newValue").toString(), QStringLiteral("Цех 2"));
}

void TestParams::secretKeysJournalStarsOnEveryPath()
{
    Owner owner;
    owner.setId(ownerId);
    Params::user_pass pass;
    owner.addParam(&pass);
    // Secrecy is known both to the parameter object and by key alone, so code that has only the
    // name can ask as well.
    QVERIFY(pass.isSecret());
    QVERIFY(IDBParam::isSecretKey(QStringLiteral("user.pass")));
    QVERIFY(!IDBParam::isSecretKey(QStringLiteral("user.name")));

    // The typed setter by user, without asking to hide.
    QCOMPARE(
        pass.setValueByUser(QStringLiteral("0123456789abcdef0123456789abcdef"), nullptr, false), 2);
    // The container's path for a client's request.
    QVERIFY(owner.setParamValueByName(QStringLiteral("user.pass"),
                                      QStringLiteral("fedcba9876543210fedcba9876543210"), nullptr));
    // Object code that journals texts of its own.
    pass.logChange(QStringLiteral("old secret"), QStringLiteral("new secret"), nullptr, false);

    // One entry for each of the three calls above. In none of them was hiding asked for, so the
    // stars come from the key.
    QCOMPARE(journal.size(), 3);
    for (const JournalEntry &entry : qAsConst(journal)) {
        QCOMPARE(entry.args.value("ParamName").toString(), QStringLiteral("Пароль"));
        QCOMPARE(entry.args.value("OldValue").toString(), QStringLiteral("***"));
        QCOMPARE(entry.args.value("NewValue").toString(), QStringLiteral("***"));
    }
}

void TestParams::secretValuesStayOutOfDebugLinesWhileTheirRowIsWritten()
{
    // The level is global. It is put back before the checks that follow the writes, so later tests
    // log as before.
    const quint8 level = debugLogLevel;
    debugLogLevel = 3; // bound values of statements are logged from level 2 on
    QtMessageRecorder messages;
    Owner owner;
    owner.setId(ownerId);
    Params::user_pass pass;
    TestSecretParam token {QString()};
    // The control case: its value has to appear in the log. Without it the absence of the two
    // secrets could simply mean that nothing was logged.
    TestStringParam plain {QString()};
    owner.addParam(&pass);
    owner.addParam(&token);
    owner.addParam(&plain);
    const QString passValue = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    const QString tokenValue = QStringLiteral("bot-token-7391");
    const QString plainValue = QStringLiteral("plain-value-5512");
    QCOMPARE(pass.setValue(passValue), 2);
    QCOMPARE(token.setValue(tokenValue), 2);
    QCOMPARE(plain.setValue(plainValue), 2);
    debugLogLevel = level;

    QString stored;
    historyRows(ownerId, optionIds.value("user.pass"), &stored);
    // The history keeps the real value; hiding concerns the log lines only.
    QCOMPARE(stored, passValue);
    historyRows(ownerId, optionIds.value("test.secretValue"), &stored);
    QCOMPARE(stored, tokenValue);
    const QString all = messages.texts().join(QLatin1Char('\n'));
    QVERIFY2(all.contains(plainValue), "bound values are logged at this level");
    QVERIFY(!all.contains(passValue));
    QVERIFY(!all.contains(tokenValue));
}

void TestParams::eventParameterCopiesSetupButKeepsItsIdentity()
{
    Owner owner;
    owner.setId(ownerId);
    TestEventParam param {VeltoEvent(QStringLiteral("EM|Потеря связи|E|Связь есть"))};
    owner.addParam(&param);
    // Gives the event inside the parameter its owner and name. The checks below show that
    // assigning a new value leaves both as they are.
    owner.addEvent(&param.value, QStringLiteral("test.eventValue"));
    QCOMPARE(param.value.getOwner(), &owner);

    VeltoEvent offered(QStringLiteral("WA|Новое сообщение|D|"));
    offered.setState(VeltoEvent::StateAcked);
    QCOMPARE(param.setValue(offered), 2);
    // The letter W gives the type and A the automatic acknowledgement; D in the third part
    // switches the return off.
    QCOMPARE(param.value.getType(), int(VeltoEvent::TypeWarning));
    QVERIFY(!param.value.isManualAck());
    QCOMPARE(param.value.getMessage(), QStringLiteral("Новое сообщение"));
    QVERIFY(!param.value.isDeactivateEnabled());
    // The assignment carries the state and keeps owner and name.
    QCOMPARE(param.value.getState(), int(VeltoEvent::StateAcked));
    QCOMPARE(param.value.getOwner(), &owner);
    QCOMPARE(param.value.getName(), QStringLiteral("test.eventValue"));
    QCOMPARE(sent.first().value("value").toString(), QStringLiteral("WA|Новое сообщение|D|"));

    // An event switched off by its type does not keep a raised state.
    VeltoEvent off(QStringLiteral("NM|Выключено|D|"));
    off.setState(VeltoEvent::StateActive);
    // The offered event had been set active, but its type is N, so the stored one must end up
    // switched off.
    QCOMPARE(param.setValue(off), 2);
    QCOMPARE(param.value.getState(), int(VeltoEvent::StateOff));

    // A copy is independent and starts idle, without owner or name.
    param.value.setState(VeltoEvent::StateActive);
    // Copy construction behaves differently from assignment: it takes over the setup, but not the
    // state, owner, name or parent. The two events still compare equal, since equality looks at
    // the setup.
    const VeltoEvent copy(param.value);
    QCOMPARE(copy, param.value);
    QCOMPARE(copy.getState(), int(VeltoEvent::StateOff));
    QVERIFY(copy.getOwner() == nullptr);
    QVERIFY(copy.getName().isEmpty());
    QVERIFY(copy.parent() == nullptr);
}

void TestParams::eventSetFromStringOfSameSetupResetsTheState()
{
    Owner owner;
    owner.setId(ownerId);
    TestEventParam param {VeltoEvent(QStringLiteral("EM|Потеря датчика|D|Датчик найден"))};
    owner.addParam(&param);
    param.value.setState(VeltoEvent::StateActive);
    // The text describes the setup already stored, so there is no change and no broadcast. The
    // value is assigned all the same, and the event built from the text is idle, which clears the
    // active state.
    QCOMPARE(param.setFromString(param.value.toSetupString()), 1);
    QCOMPARE(sent.size(), 0);
    QVERIFY(!owner.isChangePending());
    // The stored event was assigned from the event built from the text.
    QCOMPARE(param.value.getState(), int(VeltoEvent::StateOff));
}

void TestParams::eventEqualityIgnoresTheState()
{
    Owner owner;
    owner.setId(ownerId);
    TestEventParam param {VeltoEvent(QStringLiteral("IM|Запуск программы|D|"))};
    owner.addParam(&param);
    VeltoEvent same(QStringLiteral("IM|Запуск программы|D|"));
    same.setState(VeltoEvent::StateActive);
    same.setAckComment(QStringLiteral("комментарий"));
    // The events differ only in state and acknowledgement comment, so they count as equal. Unlike
    // setFromString, the setter then assigns nothing, and the stored event stays idle.
    QCOMPARE(param.setValue(same), 1);
    QCOMPARE(param.value.getState(), int(VeltoEvent::StateOff));
    QCOMPARE(sent.size(), 0);
    // Only the return flag differs, E in place of D. That belongs to the setup, so it counts as a
    // change.
    VeltoEvent otherReturn(QStringLiteral("IM|Запуск программы|E|"));
    QVERIFY(otherReturn != param.value);
    QCOMPARE(param.setValue(otherReturn), 2);
}

void TestParams::registeringTheSameKeyAndCaptionTwiceLeavesOneEntry()
{
    // Counts the entries with the given key; each comparison adds 0 or 1.
    auto pendingOf = [](const QString &key) {
        int n = 0;
        for (const IDBParam::Registration &r : IDBParam::pendingRegistrations())
            n += r.key == key;
        return n;
    };
    TestIntParam prototype(0);
    IDBParam::registerParam("test.twice", "Дважды", &prototype);
    IDBParam::registerParam("test.twice", "Дважды", &prototype);
    QCOMPARE(pendingOf(QStringLiteral("test.twice")), 1);
    IDBParam::registerParam("test.twice", "Другая подпись", &prototype);
    // An entry is identified by key and caption together, so the same key under another caption is
    // kept as a second entry.
    QCOMPARE(pendingOf(QStringLiteral("test.twice")), 2);

    // A second registerDefault keeps the first default of the prototype.
    VELTO_PARAM_CLASS(LocalParam, int, "test.localDefault", "Местный");
    LocalParam::registerDefault(11);
    LocalParam::registerDefault(22);
    QCOMPARE(pendingOf(QStringLiteral("test.localDefault")), 1);
    for (const IDBParam::Registration &r : IDBParam::pendingRegistrations()) {
        if (r.key == QLatin1String("test.localDefault")) {
            // The prototype carries the default, here 11 from the first call; the 22 of the second
            // call is dropped along with the repeated registration.
            QCOMPARE(r.prototype->toString(), QStringLiteral("11"));
            QVERIFY(r.prototype->owner == nullptr);
        }
    }
}

void TestParams::keyWithoutCaptionIsRegisteredUnderItsKey()
{
    TestIntParam prototype(0);
    IDBParam::registerParam("test.noCaption", "", &prototype);
    // Without this flag a missing registration would pass unnoticed, since the loop would then
    // compare nothing.
    bool found = false;
    for (const IDBParam::Registration &r : IDBParam::pendingRegistrations()) {
        if (r.key == QLatin1String("test.noCaption")) {
            QCOMPARE(r.caption, QStringLiteral("test.noCaption"));
            found = true;
        }
    }
    QVERIFY(found);
}

void TestParams::optionIdIsAssignedOnceAndSharedByEveryParameterOfTheKey()
{
    // Ids above those of the rows this test created.
    Params::channel_name first;
    // Created before its key has an id, so it reports -1. After the assignment the same object
    // answers 207, which means that the id is looked up with the key and not copied on
    // construction.
    QCOMPARE(first.optionId(), -1);
    QCOMPARE(first.value, QStringLiteral("Канал..."));
    IDBParam::setOptionId(QStringLiteral("channel.name"), 207);
    Params::channel_name second;
    QCOMPARE(first.optionId(), 207);
    QCOMPARE(second.optionId(), 207);
    QCOMPARE(IDBParam::getCaptionByOptionId(207), QStringLiteral("Имя канала"));
    // A second assignment for the same key is ignored: the parameters stay at 207, and 209 does
    // not lead to a caption either.
    IDBParam::setOptionId(QStringLiteral("channel.name"), 209);
    QCOMPARE(second.optionId(), 207);
    QCOMPARE(IDBParam::getCaptionByOptionId(209), QString());
    // An id for a key that nobody registered is only logged.
    IDBParam::setOptionId(QStringLiteral("nobody.registered"), 208);
    QCOMPARE(IDBParam::getCaptionByOptionId(208), QString());
    // Compares addresses: getName returns a reference to one string shared by the parameters of
    // the key, not a copy held in each of them.
    QCOMPARE(&first.getName(), &second.getName());
    QCOMPARE(first.getName(), QStringLiteral("channel.name"));
}

void TestParams::optionIdRecordAssignsIdsAndSkipsUnknownKeys()
{
    // A record without any parameters is accepted and counts as success.
    QVERIFY(IDBParam::loadOptionIds(QVariantMap()));
    const QVariantMap record {
        {"cName", "device"},
        {"params",
         QVariantList {QVariantMap {{"pName", "device.name"}, {"id", 231}},
                       QVariantMap {{"pName", "unknown.key"}, {"id", 232}},
                       QVariantMap {{"pName", "device.readTime"}, {"id", 233}}}},
    };
    // The unknown key in the middle neither fails the record nor stops the loading: the entry
    // after it still gets its id 233, and 232 stays without a caption.
    QVERIFY(IDBParam::loadOptionIds(record));
    Params::device_name name;
    Params::device_readTime readTime;
    QCOMPARE(name.optionId(), 231);
    QCOMPARE(readTime.optionId(), 233);
    QCOMPARE(readTime.value, 500);
    QCOMPARE(IDBParam::getCaptionByOptionId(233), QStringLiteral("Время между запросами, мсек"));
    QCOMPARE(IDBParam::getCaptionByOptionId(232), QString());
    // A second record keeps the ids already assigned.
    QVERIFY(IDBParam::loadOptionIds(QVariantMap {
        {"params", QVariantList {QVariantMap {{"pName", "device.name"}, {"id", 240}}}}}));
    QCOMPARE(name.optionId(), 231);
}

void TestParams::setupStringReadsByTheEventRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("returnMessage");
    QTest::addColumn<bool>("returnEnabled");
    // The setup as it is written back. It differs from the text read wherever that was incomplete
    // or irregular, because writing always gives four parts.
    QTest::addColumn<QString>("written");

    // Where the text has no return part, a newly built event has the return switched on and the
    // message "Восстановление ", with its trailing blank.
    QTest::newRow("two parts keep the return defaults")
        << "EM|Потеря устройства" << 5 << true << "Потеря устройства"
        << "Восстановление " << true << "EM|Потеря устройства|E|Восстановление ";
    QTest::newRow("empty return message disabled")
        << "WM|Конфликт идентификаторов датчиков|D|" << 4 << true
        << "Конфликт идентификаторов датчиков"
        << "" << false << "WM|Конфликт идентификаторов датчиков|D|";
    QTest::newRow("letter D is type 1")
        << "DM|График освещения записан|D|" << 1 << true << "График освещения записан"
        << "" << false << "DM|График освещения записан|D|";
    // The third part "DA" reads as switched off and is written back as plain "D"; the return
    // message is kept although it is not in use.
    QTest::newRow("third part DA is disabled")
        << "IM|Требуется замена батареи|DA|Напряжение батареи в норме" << 3 << true
        << "Требуется замена батареи"
        << "Напряжение батареи в норме" << false
        << "IM|Требуется замена батареи|D|Напряжение батареи в норме";
    QTest::newRow("automatic acknowledgement") << "LA|Журнал|E|Норма" << 2 << false << "Журнал"
                                               << "Норма" << true << "LA|Журнал|E|Норма";
    QTest::newRow("type none") << "NM|Активен|D|Не активен" << 0 << true << "Активен"
                               << "Не активен" << false << "NM|Активен|D|Не активен";
    // An unknown first letter gives type 1 and is written back as D. A second letter Q still means
    // manual acknowledgement and becomes M.
    QTest::newRow("unknown letter is type 1") << "XQ|m|E|r" << 1 << true << "m"
                                              << "r" << true << "DM|m|E|r";
    // The flag in the third part takes effect only when a fourth part follows. With three parts
    // the D is passed over, and the return stays switched on with its default message.
    QTest::newRow("three parts keep the return defaults")
        << "WM|m|D" << 4 << true << "m"
        << "Восстановление " << true << "WM|m|E|Восстановление ";
    QTest::newRow("parts after the fourth ignored") << "EM|m|E|r|extra" << 5 << true << "m"
                                                    << "r" << true << "EM|m|E|r";
    QTest::newRow("one character") << "E" << 5 << true << "E"
                                   << "" << false << "EM|E|D|";
    QTest::newRow("empty text") << "" << 5 << true << ""
                                << "" << false << "EM||D|";
    // A text taken as a whole is not unescaped, so "___2___" stays in the message. Writing then
    // escapes each of its six underscores, which is why the result is so much longer and still
    // reads back as the same message.
    QTest::newRow("no second part, taken as is")
        << "Авария___2___котла" << 5 << true << "Авария___2___котла"
        << "" << false << "EM|Авария___1______1______1___2___1______1______1___котла|D|";
    // The first part needs both letters. With only one the whole text, bar included, becomes the
    // message, and the bar is written as "___2___".
    QTest::newRow("short first part") << "E|m" << 5 << true << "E|m"
                                      << "" << false << "EM|E___2___m|D|";
}

void TestParams::setupStringReadsByTheEventRules()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(bool, manual);
    QFETCH(QString, message);
    QFETCH(QString, returnMessage);
    QFETCH(bool, returnEnabled);
    QFETCH(QString, written);
    const VeltoEvent event(text);
    QCOMPARE(event.getType(), type);
    QCOMPARE(event.isManualAck(), manual);
    QCOMPARE(event.getMessage(), message);
    QCOMPARE(event.getReturnMessage(), returnMessage);
    QCOMPARE(event.isDeactivateEnabled(), returnEnabled);
    // Reading a setup says nothing about the state, so a new event is idle whatever its type.
    QCOMPARE(event.getState(), int(VeltoEvent::StateOff));
    QCOMPARE(event.toSetupString(), written);
}

// Many objects read the same setup strings, and a peer may send any number of different
// ones: every reading gives the event of the string, the hundredth as the first.
void TestParams::setupStringsReadOftenGiveTheSameEvents()
{
    // The second round reads each of the 600 texts again after all the others have been read. A
    // result kept from an earlier reading would still have to be the one for its own text.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 600; ++i) {
            const QString text = QStringLiteral("WA|m%1|E|r%1").arg(i);
            const VeltoEvent event(text);
            QCOMPARE(event.getMessage(), QStringLiteral("m%1").arg(i));
            QCOMPARE(event.getReturnMessage(), QStringLiteral("r%1").arg(i));
            QCOMPARE(event.getType(), int(VeltoEvent::TypeWarning));
            QVERIFY(!event.isManualAck());
            QCOMPARE(event.toSetupString(), text);
        }
    }
    // A string without a return part leaves the event's own return; one that is no setup
    // string becomes the message of an error event, also when read a second time.
    for (int round = 0; round < 2; ++round) {
        VeltoEvent event(2, QStringLiteral("old"), true, QStringLiteral("back"), false);
        // Two parts only, so type, acknowledgement and message are replaced and the return part
        // remains: "back", switched off. A newly built event would have the default return here.
        event.fromSetupString(QStringLiteral("IA|new"));
        QCOMPARE(event.getMessage(), QStringLiteral("new"));
        QCOMPARE(event.getReturnMessage(), QStringLiteral("back"));
        QVERIFY(!event.isDeactivateEnabled());
        // Reading a plain text does not leave the return alone: it empties the return message that
        // the step before had kept.
        event.fromSetupString(QStringLiteral("plain"));
        QCOMPARE(event.getType(), int(VeltoEvent::TypeError));
        QCOMPARE(event.getMessage(), QStringLiteral("plain"));
        QCOMPARE(event.getReturnMessage(), QString());
    }
    // A long string is read as well as a short one.
    const QString longMessage(5000, QLatin1Char('x'));
    QCOMPARE(VeltoEvent(QStringLiteral("EM|") + longMessage + QStringLiteral("|D|")).getMessage(),
             longMessage);
}

void TestParams::setupStringEscapingRoundTripsEveryMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("escaped");
    // Two marks are enough: a bar becomes "___2___" and an underscore "___1___". Underscores have
    // to be escaped too, or a message containing a mark could not be told from an escaped bar.
    QTest::newRow("bar") << "a|b"
                         << "a___2___b";
    QTest::newRow("underscore") << "a_b"
                                << "a___1___b";
    // The escaped text is "___1___", "2", "___1___", and the characters "___2___" also occur in it
    // by chance, across the borders. Reading must go from left to right mark by mark; replacing
    // all bar marks first would give a wrong message.
    QTest::newRow("underscore before 2") << "_2_"
                                         << "___1___2___1___";
    QTest::newRow("looks like an escaped bar") << "___2___"
                                               << "___1______1______1___2___1______1______1___";
    QTest::newRow("looks like an escaped underscore")
        << "___1___"
        << "___1______1______1___1___1______1______1___";
    // Traced in order: x, bar, underscore, bar, y and two underscores. Each character gets its own
    // mark, even where marks stand side by side.
    QTest::newRow("mixed") << "x|_|y__"
                           << "x___2______1______2___y___1______1___";
    // Per cent signs, braces and the comparison sign pass through as they are; inside a
    // placeholder only the underscore is escaped.
    QTest::newRow("placeholders") << "Порог %{Value}% > %{Max_Value}%"
                                  << "Порог %{Value}% > %{Max___1___Value}%";
    QTest::newRow("empty") << ""
                           << "";
}

void TestParams::setupStringEscapingRoundTripsEveryMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, escaped);
    QCOMPARE(VeltoEvent::escapeSetupText(message), escaped);
    QCOMPARE(VeltoEvent::unescapeSetupText(escaped), message);
    // The return message holds a bar and an underscore of its own, so a writer that escaped only
    // the first message would fail.
    const VeltoEvent source(5, message, true, message + QStringLiteral("|return_"), true);
    const QString text = source.toSetupString();
    // Exactly the three separators are left; a bar from either message would add to the count and
    // shift the parts.
    QCOMPARE(text.count(QLatin1Char('|')), 3);
    const VeltoEvent read(text);
    QCOMPARE(read.getMessage(), message);
    QCOMPARE(read.getReturnMessage(), message + QStringLiteral("|return_"));
    QCOMPARE(read, source);
}

void TestParams::levelNameGivesTheEventType_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("type");
    QTest::newRow("warning") << "warning" << 4;
    QTest::newRow("info is the journal type") << "info" << 2;
    QTest::newRow("none") << "none" << 0;
    QTest::newRow("unknown") << "unknown" << 1;
    QTest::newRow("error") << "error" << 5;
    // Names are compared with regard to case, so "Warning" is not recognised and gives the error
    // type 5, not the warning type 4.
    QTest::newRow("other case Warning") << "Warning" << 5;
    QTest::newRow("other case INFO") << "INFO" << 5;
}

void TestParams::levelNameGivesTheEventType()
{
    QFETCH(QString, level);
    QFETCH(int, type);
    const VeltoEvent withReturn(level, QStringLiteral("Потеря"), QStringLiteral("Связь"));
    QCOMPARE(withReturn.getType(), type);
    // This constructor sets manual acknowledgement for each level tried. Whether the return is
    // switched on depends on the return message: an empty one switches it off.
    QVERIFY(withReturn.isManualAck());
    QVERIFY(withReturn.isDeactivateEnabled());
    const VeltoEvent withoutReturn(level, QStringLiteral("Потеря"), QString());
    QVERIFY(!withoutReturn.isDeactivateEnabled());
}

void TestParams::journalEntryWithoutAnySessionRecordsSessionZero()
{
    // With no current session and none given, there is nothing to take a number from, and the
    // entry has to fall back to 0.
    Session::setCurrent(nullptr);
    QtMessageRecorder messages;
    logProcessor.addLog(3, QStringLiteral("Проверка"), QJsonObject(), nullptr,
                        QStringLiteral("log"), nullptr);
    // Put back before the checks, because a failing check leaves the test at once and later tests
    // expect the current session to be number 5.
    Session::setCurrent(session);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().sessionId, 0);
    QCOMPARE(journal.first().objectId, 3);
    QCOMPARE(journal.first().mesType, QStringLiteral("log"));
    QVERIFY(messages.contains(QStringLiteral("ZeroClient1.0")));

    QtMessageRecorder quiet;
    // The short call leaves out session, type and sender. The current session is back, so 5 is
    // journaled and the fallback is not reported.
    logProcessor.addLog(3, QStringLiteral("Проверка"), QJsonObject());
    QCOMPARE(journal.last().sessionId, 5);
    QVERIFY(!quiet.contains(QStringLiteral("ZeroClient1.0")));
}

void TestParams::journalMessageTypesConvert()
{
    // The names map to info 0, warning 1, log 2 and user_log 3. Unknown names, an empty one and
    // names in another case all give 2, the same code as "log".
    QCOMPARE(LogProcessor::mesTypeToCode(QStringLiteral("info")), 0);
    QCOMPARE(LogProcessor::mesTypeToCode(QStringLiteral("warning")), 1);
    QCOMPARE(LogProcessor::mesTypeToCode(QStringLiteral("user_log")), 3);
    QCOMPARE(LogProcessor::mesTypeToCode(QStringLiteral("log")), 2);
    QCOMPARE(LogProcessor::mesTypeToCode(QStringLiteral("Error")), 2);
    QCOMPARE(LogProcessor::mesTypeToCode(QStringLiteral("INFO")), 2);
    QCOMPARE(LogProcessor::mesTypeToCode(QString()), 2);
    QCOMPARE(LogProcessor::codeToLetter(LogProcessor::mesTypeToCode(QStringLiteral("log"))),
             QStringLiteral("E"));
    QCOMPARE(LogProcessor::codeToMesType(3), QStringLiteral("user_log"));
    // A code outside the known ones reads as "error", which matches the way back: the unknown name
    // "Error" gives code 2, whose letter is E.
    QCOMPARE(LogProcessor::codeToMesType(9), QStringLiteral("error"));
    // Letters follow a table of their own: "i" gives 3, although the word "info" gives 0.
    QCOMPARE(LogProcessor::letterToCode(QStringLiteral("i")), 3);
    QCOMPARE(LogProcessor::letterToCode(QStringLiteral("W")), 1);
    QCOMPARE(LogProcessor::getMesTypeCaption(QStringLiteral("log")), QStringLiteral("Авария"));
    QCOMPARE(LogProcessor::getMesTypeCaption(QStringLiteral("user_log")),
             QStringLiteral("Пользователь"));
}

namespace {
// The smallest class that can be created from the command interface. Both handlers are empty, as
// the tests look only at lookup by name and at sending.
class RecordingCommand : public IPollServerCommand
{
public:
    explicit RecordingCommand(const QString &name) : IPollServerCommand(name) { }
    void parseRequest(const QVariantMap &, SPollServerClient *) override { }
    void parseAnswer(const QVariantMap &) override { }
};
// Command objects live until the program ends, as the program's own do.
RecordingCommand firstDuplicate(QStringLiteral("TestDuplicate"));
// Objects in one source file are constructed in the order they stand in, so this one takes the
// name second. The lookup test expects it to be the one found.
RecordingCommand secondDuplicate(QStringLiteral("TestDuplicate"));
} // namespace

void TestParams::commandsAreFoundByWireName()
{
    QVERIFY(IPollServerCommand::findCommand(QStringLiteral("PropertyChange")));
    QCOMPARE(IPollServerCommand::findCommand(QStringLiteral("PropertyChange"))->wireName(),
             QStringLiteral("PropertyChange"));
    // An unknown name gives a null pointer, so callers have to check before use. Case counts as
    // well, as the next check shows.
    QVERIFY(!IPollServerCommand::findCommand(QStringLiteral("NoSuchCommand")));
    QVERIFY(!IPollServerCommand::findCommand(QStringLiteral("propertychange")));
    QCOMPARE(IPollServerCommand::findCommand(QStringLiteral("TestDuplicate")),
             static_cast<IPollServerCommand *>(&secondDuplicate));
}

void TestParams::answersCarryTheCommandNameAndEmptyOnesAreNotSent()
{
    RecordingCommand &command = secondDuplicate;
    // An empty answer is dropped before the name is added; otherwise a map with nothing but the
    // name would go out.
    command.sendAnswer(QVariantMap());
    QCOMPARE(sent.size(), 0);
    // The command writes its own name over the "answer" given by the caller, so an answer cannot
    // go out under another name. The other entries are kept.
    command.sendAnswer(QVariantMap {{"answer", "Other"}, {"x", 1}});
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("answer").toString(), QStringLiteral("TestDuplicate"));
    QCOMPARE(sent.first().value("x").toInt(), 1);

    QList<QVariantMap> requests;
    // The sink refers to a local list, so it is removed again before the checks, any of which may
    // leave the test early.
    IPollServerCommand::setRequestSink(
        [&requests](const QVariantMap &map) { requests.append(map); });
    // Unlike an empty answer, an empty request is sent: the name alone can be a complete question.
    command.sendRequest(QVariantMap());
    IPollServerCommand::setRequestSink({});
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first(), QVariantMap({{"request", "TestDuplicate"}}));
}

void TestParams::queuedAnswersGoOutInQueueOrder()
{
    RecordingCommand &command = secondDuplicate;
    command.sendQueuedAnswers();
    QCOMPARE(sent.size(), 0);
    {
        // Answers are added while the command's mutex is held. The block releases it before the
        // queue is sent.
        QMutexLocker locker(&command.mutex());
        for (int i = 1; i <= 3; ++i)
            command.addAnswerToQueue(QVariantMap {{"n", i}});
    }
    command.sendQueuedAnswers();
    QCOMPARE(sent.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sent.at(i).value("n").toInt(), i + 1);
    // The first sending emptied the queue, so a repeated call sends nothing twice.
    command.sendQueuedAnswers();
    QCOMPARE(sent.size(), 3);
}

void TestParams::propertyChangeBroadcastOnAClientLoadsWithoutCommit()
{
    Owner owner;
    owner.setId(ownerId);
    TestIntParam param(1);
    owner.addParam(&param);
    // Stands in for the search of objects by id. It refers to the local owner, so it is taken out
    // below before the checks, any of which may end the test.
    setObjectLookup(
        [&owner](int id) -> IDBParamContainer * { return id == ownerId ? &owner : nullptr; });
    IPollServerCommand *command = IPollServerCommand::findCommand(QStringLiteral("PropertyChange"));
    QVERIFY(command);
    const int before = historyRows(ownerId, TestIntParam::staticOptionId());
    // The answer names the object, the key and the new value as text, the same fields that a
    // changed parameter broadcasts.
    command->parseAnswer(QVariantMap {{"answer", "PropertyChange"},
                                      {"objID", ownerId},
                                      {"param", "test.intValue"},
                                      {"value", "9"}});
    setObjectLookup({});
    QCOMPARE(param.value, 9);
    QCOMPARE(historyRows(ownerId, TestIntParam::staticOptionId()), before);
    // A received change is neither sent on nor written to the history. Otherwise a broadcast would
    // set off the next one.
    QCOMPARE(sent.size(), 0);
    QCOMPARE(journal.size(), 0);
    // loadFromString by itself leaves no change pending, as the writer table states, so it is the
    // handling of the answer that announces the change to the owner.
    QVERIFY(owner.isChangePending());
}

void TestParams::propertyChangeForAnUnknownObjectChangesNothing()
{
    // No object is found for any id, so the command has to accept a null result and drop the
    // answer.
    setObjectLookup([](int) -> IDBParamContainer * { return nullptr; });
    IPollServerCommand::findCommand(QStringLiteral("PropertyChange"))
        ->parseAnswer(QVariantMap {{"objID", 17}, {"param", "test.intValue"}, {"value", "9"}});
    setObjectLookup({});
    QCOMPARE(sent.size(), 0);
    QCOMPARE(journal.size(), 0);
}

// Runs the tests with a core application and no user interface; it supplies the event loop that
// the change timers need. The moc include below is required because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestParams)
#include "tst_params.moc"
