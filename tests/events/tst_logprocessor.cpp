/*
 * Exercises the event log path from LogProcessor to its WrapEventLogger store, along with the
 * message type conversions, the JSON export and the map built for clients. The tests share one
 * global logProcessor, so initTestCase has to prepare the database, the object row and the store
 * before they run. An entry passed to addLog reaches the store only when the event loop runs,
 * which is why tests call processEvents before counting. Records stay in the store from one test
 * to the next, so sizes are compared with a value read beforehand.
 */
#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "db/exportimportstream.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/veltoevent.h"
#include "events/wrapeventlogger.h"
#include "modelschema.h"
#include "recorders.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/session.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestLogProcessor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, cleanupTestCase once after the last, and the
    // other private slots in declaration order. A slot ending in _data only supplies rows to the
    // slot of the same name.
    void initTestCase();
    void cleanupTestCase() { closeDebugLogs(); }

    void typeTextsConvertExactly_data();
    void typeTextsConvertExactly();
    void lettersConvertBothWays_data();
    void lettersConvertBothWays();
    void entryReachesStoreAfterOneLoopPass();
    void entryWithoutSessionRecordsZeroAndSaysSo();
    void startTwiceMakesOneStoreAndOneDelivery();
    void refusedOrSenderlessAnswersReachNoEvent();
    void exportRecordsKeepsFirstOfDuplicateIdsAndReturnsSmallest();
    void journalFileTimesReadTextThenIsoForm();
    void clientMapCarriesEmptyTextForUnsetTimes();

private:
    std::unique_ptr<TestDatabase> db;
    QTemporaryDir programDir;
    // A member rather than a local, because the application is given its address and the later
    // tests still log against it.
    TestContainer camera {QStringLiteral("testObject"), QStringLiteral("Камера")};
};

void TestLogProcessor::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(programDir.isValid());
    programDirPath() = programDir.path();
    setDebugLogDbNameOverride(QStringLiteral("logprocessortest"));
    db.reset(new TestDatabase(QStringLiteral("logprocessor")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(insertObjectRow(*db, 1, "testObject"));
    // The id has to match the row inserted above and the object id 1 that the tests pass to
    // addLog.
    camera.setId(1);
    getApplication()->addObject(&camera);
    Messages::loadMessages();
    logProcessor.start();
    // Later tests dereference the store without checking it, so a null store has to stop the run
    // here.
    QVERIFY(logProcessor.getStore());
}

void TestLogProcessor::typeTextsConvertExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("caption");
    QTest::newRow("info") << "info" << 0 << "Информация";
    QTest::newRow("warning") << "warning" << 1 << "Внимание";
    QTest::newRow("error") << "error" << 2 << "Авария";
    QTest::newRow("user_log") << "user_log" << 3 << "Пользователь";
    // From here on the texts are not exact type names. Matching is case-sensitive and anything
    // unknown, including empty text, counts as an error, so "INFO" gives 2 and not 0.
    QTest::newRow("log") << "log" << 2 << "Авария";
    QTest::newRow("empty") << "" << 2 << "Авария";
    QTest::newRow("Error") << "Error" << 2 << "Авария";
    QTest::newRow("INFO") << "INFO" << 2 << "Авария";
}

void TestLogProcessor::typeTextsConvertExactly()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, caption);
    QCOMPARE(LogProcessor::mesTypeToCode(text), code);
    QCOMPARE(LogProcessor::getMesTypeCaption(text), caption);
}

void TestLogProcessor::lettersConvertBothWays_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "I"
                       << "info";
    QTest::newRow("1") << 1 << "W"
                       << "warning";
    QTest::newRow("2") << 2 << "E"
                       << "error";
    QTest::newRow("3") << 3 << "U"
                       << "user_log";
    // An out-of-range code has different fallbacks: the letter becomes U, as for user_log, while
    // the text becomes error.
    QTest::newRow("7") << 7 << "U"
                       << "error";
}

void TestLogProcessor::lettersConvertBothWays()
{
    QFETCH(int, code);
    QFETCH(QString, letter);
    QFETCH(QString, text);
    QCOMPARE(LogProcessor::codeToLetter(code), letter);
    QCOMPARE(LogProcessor::codeToMesType(code), text);
    // Only codes 0 to 3 survive the round trip; 7 becomes "U", which reads back as 3.
    if (code <= 3)
        QCOMPARE(LogProcessor::letterToCode(letter), code);
    // Letters are case-sensitive too: "i" is not "I" (0) and falls back to 3.
    QCOMPARE(LogProcessor::letterToCode(QStringLiteral("i")), 3);
}

void TestLogProcessor::entryReachesStoreAfterOneLoopPass()
{
    WrapEventLogger *store = logProcessor.getStore();
    const int before = store->getFullLogSize();
    QJsonObject args {{QStringLiteral("x"), 1}};
    logProcessor.addLog(1, QStringLiteral("Запись через очередь"), args, nullptr,
                        QStringLiteral("log"));
    args.insert(QStringLiteral("x"), 2); // the queued copy is the caller's no longer
    // Still unchanged, since addLog has only queued the entry.
    QCOMPARE(store->getFullLogSize(), before);
    QCoreApplication::processEvents();
    QCOMPARE(store->getFullLogSize(), before + 1);
    const WrapEventLogger::SLog record = store->fullLogSnapshot().last();
    QCOMPARE(record.mesType, 2);
    QCOMPARE(LogProcessor::codeToLetter(record.mesType), QStringLiteral("E"));
    // The value must be 1, as it was when addLog was called, not the 2 inserted afterwards. The
    // space after the colon is part of the stored text.
    QVERIFY(record.args.contains(QStringLiteral("\"x\": 1")));
}

void TestLogProcessor::entryWithoutSessionRecordsZeroAndSaysSo()
{
    Session::setCurrent(nullptr);
    QtMessageRecorder messages;
    QSignalSpy spy(&logProcessor, &LogProcessor::sigAddLog);
    logProcessor.addLog(1, QStringLiteral("Без сессии"), QJsonObject());
    // The signal is emitted inside addLog itself, so the spy sees it before the event loop runs.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(3).toInt(), 0);
    QVERIFY(messages.contains(QStringLiteral("ZeroClient1.0")));
    // Drains the queue. An entry left pending would be delivered during the next test, which would
    // then count two new records instead of one.
    QCoreApplication::processEvents();
}

void TestLogProcessor::startTwiceMakesOneStoreAndOneDelivery()
{
    WrapEventLogger *store = logProcessor.getStore();
    logProcessor.start();
    QCOMPARE(logProcessor.getStore(), store);
    const int before = store->getFullLogSize();
    logProcessor.addLog(1, QStringLiteral("Один раз"), QJsonObject());
    QCoreApplication::processEvents();
    // A second start that connected the signal again would deliver the entry twice and give before
    // + 2.
    QCOMPARE(store->getFullLogSize(), before + 1);
}

void TestLogProcessor::refusedOrSenderlessAnswersReachNoEvent()
{
    VeltoEvent event;
    // A negative record id must not be added to the event, and a null event must be tolerated.
    logProcessor.logAddedToLog(&event, -3);
    logProcessor.logAddedToLog(nullptr, 7);
    QVERIFY(event.getRecordIds().isEmpty());
    // A refused write through the whole path: no record id for the event.
    WrapEventLogger::lastLogId = 2147483647;
    logProcessor.addLog(1, QStringLiteral("Отказ"), QJsonObject(), nullptr, QString(), &event);
    // The event is a local whose address was handed to addLog, so the entry has to be processed
    // before this function returns.
    QCoreApplication::processEvents();
    QVERIFY(event.getRecordIds().isEmpty());
    // The counter is static and would otherwise carry the exhausted value into later tests.
    WrapEventLogger::lastLogId = 0;
}

void TestLogProcessor::exportRecordsKeepsFirstOfDuplicateIdsAndReturnsSmallest()
{
    ExportImportStream stream;
    QCOMPARE(logProcessor.exportRecords({}, stream), 0);
    QVERIFY(stream.json().isEmpty());
    // Builds a row as a query would return it, with typed null variants for the columns that are
    // unset.
    const auto row = [](int id, const QString &args) {
        return QVariantMap {{"id", id},
                            {"objectID", 1},
                            {"openDT", QDateTime(QDate(2024, 1, 1), QTime(1, 0))},
                            {"closeDT", QVariant(QVariant::DateTime)},
                            {"ackDT", QVariant(QVariant::DateTime)},
                            {"messageID", 4},
                            {"mesType", "info"},
                            {"args", args},
                            {"ackSession", QVariant(QVariant::Int)}};
    };
    const QVariantList rows {row(5, QString()), row(3, QStringLiteral("{\"a\": 1}")),
                             row(3, QStringLiteral("{\"a\": 2}")), row(9, QStringLiteral("[1]"))};
    // The ids are 5, 3, 3 and 9, so the smallest is 3. Of the two rows with id 3 the first wins,
    // leaving a at 1.
    QCOMPARE(logProcessor.exportRecords(rows, stream), 3);
    const QJsonObject &json = stream.json();
    QCOMPARE(json.keys(), (QStringList {"3", "5", "9"}));
    QCOMPARE(json.value("3").toObject().value("args").toObject().value("a").toInt(), 1);
    // Empty args text leaves the key out, whereas a JSON array such as [1] yields no object
    // members.
    QVERIFY(!json.value("5").toObject().contains("args"));
    QVERIFY(json.value("9").toObject().value("args").toObject().isEmpty());
    QVERIFY(!json.value("5").toObject().contains("ses"));
    QVERIFY(!json.value("5").toObject().contains("closeDT"));
    QCOMPARE(json.value("5").toObject().value("type").toString(), QStringLiteral("I"));
    QCOMPARE(json.value("5").toObject().value("mes").toInt(), 4);
}

void TestLogProcessor::journalFileTimesReadTextThenIsoForm()
{
    bool ok = true;
    QVERIFY(!logProcessor.dateTimeFromText(QString(), ok).isValid());
    QVERIFY(!ok);
    const QDateTime time(QDate(2024, 7, 8), QTime(9, 10, 11));
    // The sample time has no milliseconds, because the text form keeps whole seconds only and the
    // comparison is exact.
    QCOMPARE(logProcessor.dateTimeFromText(time.toString(Qt::TextDate), ok), time);
    QVERIFY(ok);
    QCOMPARE(logProcessor.dateTimeFromText(QStringLiteral("2024-07-08T09:10:11"), ok), time);
    QVERIFY(ok);
    // ok is still true from the previous call, so a failed parse has to clear it.
    logProcessor.dateTimeFromText(QStringLiteral("вчера"), ok);
    QVERIFY(!ok);
}

void TestLogProcessor::clientMapCarriesEmptyTextForUnsetTimes()
{
    WrapEventLogger::SLog record;
    record.id = 4;
    record.objectID = 1;
    record.messageID = 2;
    record.mesType = 1;
    record.ackSession = 9;
    record.openDT = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    record.args = QStringLiteral("{}");
    QVariantList out;
    logProcessor.appendRecordForClient(out, record);
    QCOMPARE(out.size(), 1);
    const QVariantMap map = out.first().toMap();
    // Seven fields set above plus closeDT and ackDT make nine: unset times stay in the map as
    // empty text, unlike in the export, which drops them.
    QCOMPARE(map.size(), 9);
    QCOMPARE(map.value("openDT").toString(), QStringLiteral("2024-01-02T03:04:05"));
    QCOMPARE(map.value("closeDT").toString(), QString());
    QCOMPARE(map.value("ackDT").toString(), QString());
    QCOMPARE(map.value("mesType").toInt(), 1);
    QCOMPARE(map.value("objID").toInt(), 1);
    QCOMPARE(map.value("mesID").toInt(), 2);
    const WrapEventLogger::SLog back = WrapEventLogger::recordFromClientMap(map);
    // Empty text has to read back as an invalid time, so that an open record does not come back
    // looking closed.
    QVERIFY(!back.closeDT.isValid());
    QCOMPARE(back.openDT, record.openDT);
}

// The moc include below is needed because the Q_OBJECT class is declared in a source file, not a
// header.
VELTONIMAR_TEST_MAIN(TestLogProcessor)

#include "tst_logprocessor.moc"
