/*
 * Checks one process-wide settings object from its built-in defaults, through loading from a
 * temporary database, to changes made by its setters. A capturing sink and a signal connection
 * record the broadcasts and journal entries, while queries on the options table show what was
 * stored. The test slots share that object and build on each other: the loading slot gives it the
 * id that the setter slot and the history queries rely on, and the defaults can only be seen
 * before that. The recorded lists are emptied before each slot and each data row, so the counts
 * cover only the step under test.
 */
#include "app/iveltoapplication.h"
#include "base/settingsfile.h"
#include "events/logprocessor.h"
#include "model/gappsettings.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testapplication.h"
#include "testdb.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Id of the object row inserted by the loading slot. Setter checks compare against it, so they
// fail if that slot has not run before them.
const int storedId = 4;

// One captured journal signal. The connection in initTestCase fills it by position, so the order
// of the fields must match the braces there.
struct JournalEntry
{
    int objectId = 0;
    QString text;
    QJsonObject args;
    QString type;
};

// Calls the setter of the key with the value given as its parameter text.
void applySetter(GAppSettings *s, const QString &key, const QString &text)
{
    // Numbers go through toInt or toUInt, which give 0 for text that is no number. Switches are on
    // only for the exact text 1, so 0 and any other text mean off.
    if (key == QLatin1String("appsetup.dewPointIsEnable"))
        s->setDewPointIsEnable(text.toInt());
    else if (key == QLatin1String("appsetup.dayToWarningValidateSensor"))
        s->setDayToWarningValidateSensor(text.toInt());
    else if (key == QLatin1String("appsetup.animatedColorAlarmDelay"))
        s->setAnimatedColorAlarmDelay(text == QLatin1String("1"));
    else if (key == QLatin1String("appsetup.enabledOPCserver"))
        s->setEnabledOPCserver(text == QLatin1String("1"));
    else if (key == QLatin1String("appsetup.appEnableLightMenu"))
        s->setAppEnableLightMenu(text == QLatin1String("1"));
    else if (key == QLatin1String("appsetup.appEnableExportReportEvents"))
        s->setAppEnableExportReportEvents(text == QLatin1String("1"));
    else if (key == QLatin1String("appsetup.appEnableExportReportMessage"))
        s->setAppEnableExportReportMessage(text == QLatin1String("1"));
    else if (key == QLatin1String("appsetup.appExportReportEach"))
        s->setAppExportReportEach(text.toInt());
    else if (key == QLatin1String("appsetup.appExportReportNextTime"))
        s->setAppExportReportNextTime(text.toUInt());
    else if (key == QLatin1String("appsetup.appExportReportLastTime"))
        s->setAppExportReportLastTime(text.toUInt());
    else if (key == QLatin1String("appsetup.appExportReportPath"))
        s->setAppExportReportPath(text);
    else
        QFAIL(qPrintable(QStringLiteral("no setter for ") + key));
}

} // namespace

class TestGAppSettings : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: this test's own settings store.
    static void initMain();

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // The order matters here: the object is built once per process, by the first slot.
    void firstInstanceHoldsTheDefaultsAndReadsAMissingBindFlagAsFalse();
    void factoryHandsOutTheOneObjectEveryTime();
    void loadingAStoredSettingsObjectFillsTheOneObject();
    void settersStoreRowBroadcastAndJournalOnlyWhereSaid_data();
    void settersStoreRowBroadcastAndJournalOnlyWhereSaid();
    void exportFormatsFollowTheListExactly_data();
    void exportFormatsFollowTheListExactly();
    void exportFormatsAreListedInFixedOrder();
    void bindToNodeSerialIsWrittenToTheSettingsFileAtOnceAndNowhereElse();
    void lastExportReportFileIsKeptInMemoryOnly();
    void applicationRegistersTheSettingsObjectWhenAskedFirst();

private:
    int historyRows(const QString &key, QString *lastValue = nullptr) const;
    int allHistoryRows() const;

    // Null until initTestCase creates it. The history helpers dereference it without a check, so
    // they may run only after that.
    std::unique_ptr<TestDatabase> db;
    // Broadcast maps in the order they were sent, one entry per call of the sink.
    QList<QVariantMap> sent;
    // Journal signals in the order they arrived. The format test relies on this order when it
    // matches entries to captions by index.
    QList<JournalEntry> journal;
};

void TestGAppSettings::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(getApplication());
    // A bind flag left behind by an earlier run would hide the default.
    settingsStore()->clear();
    syncSettingsStore();

    // The order of these steps matters: the database comes first, then its tables, and only then
    // are the option ids loaded.
    db.reset(new TestDatabase(QStringLiteral("gappsettings")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    // A positive id for one parameter shows that the ids were filled in. The inserts and history
    // queries below address values by such ids.
    QVERIFY(Params::appsetup_dewPointIsEnable::staticOptionId() > 0);

    // The lambda holds this object's pointer, so cleanupTestCase has to take the sink out again
    // before the object goes away.
    IPollServerCommand::setSendSink(
        [this](const QVariantMap &map, SPollServerClient *) { sent.append(map); });
    // The slots look at the journal right after calling a setter, without running an event loop,
    // so they count on the signal being delivered directly. The unnamed int and pointer arguments
    // are dropped.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject args, int, QString type, void *) {
                journal.append({objectId, text, args, type});
            });
}

void TestGAppSettings::init()
{
    // Qt Test calls this before each slot and also before each data row, so one row's messages
    // cannot be counted in the next.
    sent.clear();
    journal.clear();
}

void TestGAppSettings::cleanupTestCase()
{
    // An empty sink replaces the lambda that points to this object.
    IPollServerCommand::setSendSink({});
}

int TestGAppSettings::historyRows(const QString &key, QString *lastValue) const
{
    // An unknown key gives -1, which keeps it apart from a known parameter with no history, which
    // gives 0. In that early return lastValue is left untouched.
    IDBParam *param = GAppSettings::instance()->findParamByName(key);
    if (!param)
        return -1;
    // Only rows under the settings object's current id count. Sorting by id puts the latest
    // inserted row last, which is the one handed out through lastValue.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT newValue FROM options WHERE objectID = ? AND optionID = ? "
                       "ORDER BY id"),
        {GAppSettings::instance()->getId(), param->optionId()});
    // With no rows the caller gets an empty string instead of a leftover value.
    if (lastValue)
        *lastValue = rows.isEmpty() ? QString() : rows.last().value("newValue").toString();
    return rows.size();
}

int TestGAppSettings::allHistoryRows() const
{
    // Counts rows of all objects and parameters, for checks that nothing at all was stored. COUNT
    // gives a row even for an empty table, so an empty list means the query failed, reported as
    // -1.
    const auto rows = db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM options"));
    return rows.isEmpty() ? -1 : rows.first().value("n").toInt();
}

void TestGAppSettings::firstInstanceHoldsTheDefaultsAndReadsAMissingBindFlagAsFalse()
{
    // Has to come before the first instance() call, which builds the object. With the key absent,
    // the false read further down is the fallback for a missing entry and not a stored 0.
    QVERIFY(!settingsStore()->contains(QStringLiteral("DB/Values/BindToNodeSerial")));
    GAppSettings *s = GAppSettings::instance();
    QCOMPARE(GAppSettings::instance(), s);

    QCOMPARE(s->getTypeName(), QStringLiteral("appSettings"));
    QCOMPARE(s->getCaption(), QStringLiteral("Имя настроек"));
    QCOMPARE(s->getDewPointIsEnable(), 0);
    QCOMPARE(s->getDayToWarningValidateSensor(), 60);
    QCOMPARE(s->getAnimatedColorAlarmDelay(), true);
    QCOMPARE(s->getEnabledOPCserver(), false);
    QCOMPARE(s->getAppEnableLightMenu(), false);
    QCOMPARE(s->getAppEnableExportReportEvents(), false);
    QCOMPARE(s->getAppEnableExportReportMessage(), false);
    QCOMPARE(s->getAppExportReportEach(), 24);
    QCOMPARE(s->getAppExportReportNextTime(), 0u);
    QCOMPARE(s->getAppExportReportLastTime(), 0u);
    QCOMPARE(s->getAppExportReportPath(), QString());
    QCOMPARE(s->getExportReportFormats(), QStringList {QStringLiteral("PDF")});
    QCOMPARE(s->getLastExportReportFile(), QString());
    QCOMPARE(s->getBindToNodeSerial(), false);

    // The parameter list, in the order the object is exported and sent.
    QStringList keys;
    // The names are compared as a whole list, so a parameter that is added, dropped or moved fails
    // here until the expected list is changed too.
    for (IDBParam *p : s->getParams())
        keys << p->getName();
    const QStringList expected = {"appsetup.dewPointIsEnable",
                                  "appsetup.myname",
                                  "appsetup.dayToWarningValidateSensor",
                                  "appsetup.animatedColorAlarmDelay",
                                  "appsetup.enabledOPCserver",
                                  "appsetup.appEnableLightMenu",
                                  "appsetup.appEnableExportReportEvents",
                                  "appsetup.appEnableExportReportMessage",
                                  "appsetup.appExportReportEach",
                                  "appsetup.appExportReportNextTime",
                                  "appsetup.appExportReportLastTime",
                                  "appsetup.appExportReportPath",
                                  "appsetup.appExportReportLogPDF",
                                  "appsetup.appExportReportLogCSV",
                                  "appsetup.appExportReportLogHTML"};
    QCOMPARE(keys, expected);
    // Each parameter must point back to the settings object that holds it. The cast gives both
    // sides the same pointer type for the comparison.
    for (IDBParam *p : s->getParams())
        QCOMPARE(p->owner, static_cast<IDBParamContainer *>(s));

    QCOMPARE(s->getOrder(), -1);
    // The order of this object is fixed: 7 is handed in and -1 still comes back.
    s->setOrder(7);
    QCOMPARE(s->getOrder(), -1);
    QCOMPARE(s->typeList(), static_cast<DBParamContainerList *>(&GAppSettings::settingsTypeList()));

    // Building the object neither journals nor announces anything.
    QVERIFY(journal.isEmpty());
    QVERIFY(sent.isEmpty());
}

void TestGAppSettings::factoryHandsOutTheOneObjectEveryTime()
{
    IBaseObjectFactory *factory
        = objectFactoryRegistry()->findFactory(QStringLiteral("appSettings"));
    QVERIFY(factory);
    QCOMPARE(factory->getTypeName(), QStringLiteral("appSettings"));
    // Asks once through the registry and once through the factory itself. Both return the existing
    // object, so a caller must not treat the result as a fresh copy of its own.
    IDBParamContainer *first = objectFactoryRegistry()->createByType(QStringLiteral("appSettings"));
    IDBParamContainer *second = factory->create();
    QCOMPARE(first, static_cast<IDBParamContainer *>(GAppSettings::instance()));
    QCOMPARE(second, first);
    QVERIFY(GAppSettings::instance()->isSingleInstance());
}

void TestGAppSettings::loadingAStoredSettingsObjectFillsTheOneObject()
{
    QVERIFY(insertObjectRow(*db, storedId, "appSettings"));
    // Only four of the fifteen parameters get a stored value, so the same load shows both
    // overwritten and untouched defaults.
    const QList<QPair<const char *, QString>> stored = {
        {"appsetup.myname", QStringLiteral("Цех №2")},
        {"appsetup.dayToWarningValidateSensor", QStringLiteral("30")},
        {"appsetup.appExportReportLogCSV", QStringLiteral("1")},
        {"appsetup.appExportReportNextTime", QStringLiteral("4000000000")},
    };
    for (const auto &row : stored) {
        // The options table knows parameters by number, so the id is looked up by name on the
        // object, which already exists before anything is loaded.
        IDBParam *param = GAppSettings::instance()->findParamByName(QLatin1String(row.first));
        QVERIFY(param);
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, "
                                             "newValue) VALUES(NOW(), ?, ?, ?)"),
                              {storedId, param->optionId(), row.second}));
    }

    // From here on the object carries id 4. historyRows filters by that id, so the later slots
    // depend on this load.
    QVERIFY(loadObjects(0));
    GAppSettings *s = GAppSettings::instance();
    QCOMPARE(s->getId(), storedId);
    QCOMPARE(getApplication()->getObject(storedId), static_cast<IDBParamContainer *>(s));
    // Loading must fill the existing object and not add a second one, so the type list still has a
    // single entry.
    QCOMPARE(GAppSettings::settingsTypeList().count(), 1);
    QCOMPARE(GAppSettings::settingsTypeList().getContainerById(storedId),
             static_cast<IDBParamContainer *>(s));
    // The caption comes from the stored appsetup.myname value, which replaces the default text.
    QCOMPARE(s->getCaption(), QStringLiteral("Цех №2"));
    QCOMPARE(s->getDayToWarningValidateSensor(), 30);
    // The value is above 2147483647, the largest signed 32-bit number, so it survives only if the
    // time is handled as unsigned all the way.
    QCOMPARE(s->getAppExportReportNextTime(), 4000000000u);
    // PDF is on by default and CSV comes from the stored 1, while HTML has no row and stays off.
    QCOMPARE(s->getExportReportFormats(), (QStringList {"PDF", "CSV"}));
    // Values not stored keep their defaults.
    QCOMPARE(s->getAppExportReportEach(), 24);
    // Loading is no change by anybody.
    QVERIFY(journal.isEmpty());
}

void TestGAppSettings::settersStoreRowBroadcastAndJournalOnlyWhereSaid_data()
{
    // Each row must give a value that differs from the one the object holds at that moment. The
    // rows run in order on the same object, so adding or moving one can break another.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("journaled");

    QTest::newRow("dew point") << "appsetup.dewPointIsEnable"
                               << "2" << true;
    // This row and the next build on each other: the loaded 30 becomes 0, then 0 becomes -5.
    QTest::newRow("verification reminder off with 0") << "appsetup.dayToWarningValidateSensor"
                                                      << "0" << false;
    QTest::newRow("reminder below 0 stored as given") << "appsetup.dayToWarningValidateSensor"
                                                      << "-5" << false;
    // This switch is on by default, so the change to test is turning it off.
    QTest::newRow("colouring during delay") << "appsetup.animatedColorAlarmDelay"
                                            << "0" << true;
    QTest::newRow("OPC export") << "appsetup.enabledOPCserver"
                                << "1" << true;
    QTest::newRow("light menu") << "appsetup.appEnableLightMenu"
                                << "1" << false;
    QTest::newRow("event journal export") << "appsetup.appEnableExportReportEvents"
                                          << "1" << true;
    QTest::newRow("message journal export") << "appsetup.appEnableExportReportMessage"
                                            << "1" << true;
    QTest::newRow("export interval") << "appsetup.appExportReportEach"
                                     << "6" << true;
    QTest::newRow("next export") << "appsetup.appExportReportNextTime"
                                 << "1700000000" << false;
    QTest::newRow("last export") << "appsetup.appExportReportLastTime"
                                 << "1699990000" << false;
    // The quotes, the semicolon and the Cyrillic letters must come back unchanged from the
    // parameter, the history row and the broadcast.
    QTest::newRow("export folder") << "appsetup.appExportReportPath"
                                   << "/srv/отчёты 'a'; DROP TABLE options" << true;
}

void TestGAppSettings::settersStoreRowBroadcastAndJournalOnlyWhereSaid()
{
    QFETCH(QString, key);
    QFETCH(QString, newText);
    QFETCH(bool, journaled);

    GAppSettings *s = GAppSettings::instance();
    // Stops here with a clear failure if the loading slot did not give the object its id.
    QCOMPARE(s->getId(), storedId);
    IDBParam *param = s->findParamByName(key);
    QVERIFY(param);
    // Read before the setter runs, because the journal entry is later checked for the old value.
    const QString oldText = param->toString();
    // An equal value would be no change, and the checks for one new row and one broadcast below
    // would fail for the wrong reason.
    QVERIFY(oldText != newText);
    // Counted relative to the start, since some keys already have rows. The reminder setting has
    // one from loading, so its first data row goes from 1 to 2.
    const int rowsBefore = historyRows(key);

    applySetter(s, key, newText);
    QCOMPARE(param->toString(), newText);
    QString last;
    QCOMPARE(historyRows(key, &last), rowsBefore + 1);
    QCOMPARE(last, newText);

    // One change gives exactly one broadcast, whether or not the change is also journaled.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("answer").toString(), QStringLiteral("PropertyChange"));
    QCOMPARE(sent.first().value("objID").toInt(), storedId);
    QCOMPARE(sent.first().value("param").toString(), key);
    QCOMPARE(sent.first().value("value").toString(), newText);

    if (journaled) {
        QCOMPARE(journal.size(), 1);
        const JournalEntry &e = journal.first();
        QCOMPARE(e.objectId, storedId);
        // The journal text is a template whose placeholders stay unfilled. The actual name and
        // values travel separately in the arguments.
        QCOMPARE(
            e.text,
            QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"));
        // The journal names the parameter by its caption, while the broadcast above uses its key.
        QCOMPARE(e.args.value("ParamName").toString(), param->getCaption());
        QCOMPARE(e.args.value("OldValue").toString(), oldText);
        QCOMPARE(e.args.value("NewValue").toString(), newText);
    } else {
        QVERIFY(journal.isEmpty());
    }

    // The same value again changes nothing anywhere.
    sent.clear();
    // Without emptying both lists, the entries from the first call would still be there and hide
    // whether the second call was silent.
    journal.clear();
    applySetter(s, key, newText);
    QCOMPARE(historyRows(key), rowsBefore + 1);
    QVERIFY(sent.isEmpty());
    QVERIFY(journal.isEmpty());
}

void TestGAppSettings::exportFormatsFollowTheListExactly_data()
{
    // The start list must name known formats once each in the order PDF, CSV, HTML, because the
    // test compares it with what the getter returns before it goes on.
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("result");
    // Captions of the flags that change, in the order the journal receives them.
    QTest::addColumn<QStringList>("changed");

    // The captions carry a six-character prefix, five letters and a space, which the test cuts off
    // to get the format name. A changed caption needs that cut adjusted too.
    const QString pdf = QStringLiteral("отчет PDF");
    const QString csv = QStringLiteral("отчет CSV");
    const QString html = QStringLiteral("отчет HTML");
    QTest::newRow("empty list clears all three")
        << QStringList {"PDF", "CSV", "HTML"} << QStringList() << QStringList()
        << QStringList {pdf, csv, html};
    // Matching is case-sensitive, so pdf names no known format. The list then counts as one
    // without PDF, and the PDF flag is switched off.
    QTest::newRow("lower case is no format")
        << QStringList {"PDF"} << QStringList {"pdf"} << QStringList() << QStringList {pdf};
    // The second HTML and the unknown XLS have no effect. Two flags go on, so two changes are
    // expected, PDF before HTML although the list gives them the other way round.
    QTest::newRow("order and repeats of the list do not matter")
        << QStringList() << QStringList {"HTML", "PDF", "HTML", "XLS"}
        << QStringList {"PDF", "HTML"} << QStringList {pdf, html};
    QTest::newRow("flags that keep their value stay silent")
        << QStringList {"CSV"} << QStringList {"CSV"} << QStringList {"CSV"} << QStringList();
}

void TestGAppSettings::exportFormatsFollowTheListExactly()
{
    QFETCH(QStringList, start);
    QFETCH(QStringList, given);
    QFETCH(QStringList, result);
    QFETCH(QStringList, changed);

    GAppSettings *s = GAppSettings::instance();
    // Setting the start state can itself store, send and journal changes, so the lists are emptied
    // and the rows counted only after it.
    s->setExportReportFormats(start);
    QCOMPARE(s->getExportReportFormats(), start);
    journal.clear();
    sent.clear();
    const int rowsBefore = allHistoryRows();

    s->setExportReportFormats(given);
    QCOMPARE(s->getExportReportFormats(), result);
    // Each flag that changes gives one history row, one broadcast and one journal entry; flags
    // that keep their value give none.
    QCOMPARE(allHistoryRows(), rowsBefore + changed.size());
    QCOMPARE(sent.size(), changed.size());
    QCOMPARE(journal.size(), changed.size());
    for (int i = 0; i < changed.size(); ++i) {
        const QJsonObject &args = journal.at(i).args;
        QCOMPARE(args.value("ParamName").toString(), changed.at(i));
        // Cutting six characters from the caption leaves the format name, and its presence in the
        // result gives the direction. In the repeats row HTML is in the result, so 0 to 1 is
        // expected; in the empty-list row nothing is, so each flag goes from 1 to 0.
        const bool nowOn = result.contains(changed.at(i).mid(6));
        QCOMPARE(args.value("OldValue").toString(),
                 nowOn ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(args.value("NewValue").toString(),
                 nowOn ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void TestGAppSettings::exportFormatsAreListedInFixedOrder()
{
    GAppSettings *s = GAppSettings::instance();
    // Given in exactly the reverse order, so a getter that merely returned the list it was handed
    // would fail.
    s->setExportReportFormats({"HTML", "CSV", "PDF"});
    QCOMPARE(s->getExportReportFormats(), (QStringList {"PDF", "CSV", "HTML"}));
    s->setExportReportFormats({});
    QCOMPARE(s->getExportReportFormats(), QStringList());
}

void TestGAppSettings::bindToNodeSerialIsWrittenToTheSettingsFileAtOnceAndNowhereElse()
{
    GAppSettings *s = GAppSettings::instance();
    // Taken from the store in use, so the check below opens the very file the setter writes to.
    const QString fileName = settingsStore()->fileName();
    const int rowsBefore = allHistoryRows();

    // Covers switching on from the missing entry, then off, then on again. The flag is left on in
    // the file, which is why initTestCase clears the store at the start of a run.
    for (const bool on : {true, false, true}) {
        s->setBindToNodeSerial(on);
        QCOMPARE(s->getBindToNodeSerial(), on);
        // Another reader of the file sees the text at once.
        QSettings onDisk(fileName, QSettings::IniFormat);
        // The flag is kept as the text 1 or 0. A bool stored directly would read back as true or
        // false.
        QCOMPARE(onDisk.value(QStringLiteral("DB/Values/BindToNodeSerial")).toString(),
                 on ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // The whole table is counted because this flag has no parameter of its own whose history could
    // be queried.
    QCOMPARE(allHistoryRows(), rowsBefore);
    QVERIFY(journal.isEmpty());
    QVERIFY(sent.isEmpty());
}

void TestGAppSettings::lastExportReportFileIsKeptInMemoryOnly()
{
    GAppSettings *s = GAppSettings::instance();
    const int rowsBefore = allHistoryRows();
    // Only the text of the path matters here; the test neither creates nor opens such a file.
    const QString path = QStringLiteral("/tmp/AutoExport/events.pdf");
    s->setLastExportReportFile(path);
    QCOMPARE(s->getLastExportReportFile(), path);
    QCOMPARE(allHistoryRows(), rowsBefore);
    QVERIFY(journal.isEmpty());
    QVERIFY(sent.isEmpty());
    // Searches the text of each parameter as well, so the path cannot slip into the list that is
    // exported and sent.
    for (IDBParam *p : s->getParams())
        QVERIFY(p->toString() != path);
}

void TestGAppSettings::applicationRegistersTheSettingsObjectWhenAskedFirst()
{
    // However often it is asked for, there is one settings object, registered once.
    GAppSettings *settings = getApplication()->getAppSettings();
    QCOMPARE(settings, GAppSettings::instance());
    QVERIFY(settings->getId() > 0);
    // The application must find the same object by its id, not just hand it out through its own
    // getter.
    QCOMPARE(getApplication()->getObject(settings->getId()),
             static_cast<IDBParamContainer *>(settings));
    QCOMPARE(getApplication()->getAppSettings(), settings);
    QCOMPARE(GAppSettings::settingsTypeList().orderMap().size(), 1);
    // After the setter rows the value is 2, not the default 0, so a fixed default returned by the
    // application would not match.
    QCOMPARE(getApplication()->isDewPointEnabled(), settings->getDewPointIsEnable());
}

void TestGAppSettings::initMain()
{
    // Qt Test calls initMain before it creates the application object, so the name is set before
    // initTestCase opens and clears the store.
    useTestSettingsName(QStringLiteral("tst_gappsettings"));
}

VELTONIMAR_TEST_MAIN(TestGAppSettings)

#include "tst_gappsettings.moc"
