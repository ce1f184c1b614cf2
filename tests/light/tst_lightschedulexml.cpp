/*
 * Tests the export of a light schedule to an XML file and its import, from the exact text written
 * to the device tables built after a round trip. The fixture supplies the database and the
 * application, through which newDay() and newSchedule() make stored objects. A typical test writes
 * a file, imports it into a second schedule, and compares caption, records and newly made day
 * schedules as short strings. To tell imported day schedules from the test's own, init() notes the
 * ids already present and newDay() adds its own to them. Failing files are checked for the error
 * text and for leaving objects, rows and existing files unchanged.
 */
#include "db/zrwdbconnectionmanager.h"
#include "light/dayschedule.h"
#include "light/lightschedule.h"
#include "light/lightschedulexml.h"
#include "model/applicationhooks.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "testapplication.h"
#include "testfiles.h"

#include <QtTest>

#include <algorithm>

using Points = QList<QPair<QTime, int>>; // time of day, power

namespace {

// The worked example of the device tables: A (06:00 50 %, 18:00 off), B (07:00 full) at days
// 1 (A), 6 (B) and 8 (A).
constexpr quint16 workedExampleCheck = 0xE2C4;

const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

} // namespace

class TstLightScheduleXml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void exportedScheduleIsImportedIntoTheSameTables();
    void exportWritesTheWholeFormat_data();
    void exportWritesTheWholeFormat();
    void importFollowsTheReaderRules_data();
    void importFollowsTheReaderRules();
    void malformedFileIsRefusedWithItsPlaceAndChangesNothing_data();
    void malformedFileIsRefusedWithItsPlaceAndChangesNothing();
    void importingTwiceCreatesEveryDayAndRecordTwice();
    void exportReplacesAnExistingFileWhole();
    void filesThatCannotBeOpenedAreReported();
    void captionThatXmlCannotCarryFailsTheExport();

private:
    IVeltoApplication *app() const { return getApplication(); }
    DaySchedule *newDay(const QString &caption, const Points &points);
    LightSchedule *newSchedule(const QString &caption);
    // The worked example, made through the application and stored.
    LightSchedule *workedExample();
    QString filePath(const QString &name) const { return m_files.filePath(name); }
    int count(const QString &sql) const
    {
        const QList<QVariantMap> rows = fixture.db->adminQuery(sql);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    // The day schedules made since init, in the order they were made, as
    // "caption: offset/power ...".
    QStringList daysMadeSinceInit() const;
    // The records of the schedule in day order, as "day caption".
    static QStringList recordsOf(const LightSchedule *schedule);

    ModelFixture fixture;
    QTemporaryDir m_files;
    // Ids of the day schedules an import did not make. A test that made one without newDay() would
    // see it in daysMadeSinceInit() as if imported.
    QSet<int> m_daysBefore;
};

void TstLightScheduleXml::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(m_files.isValid());
    DB::ZrwDbConnectionManager::setAttempts(2, 100);
    const QString failed = fixture.setUp(QStringLiteral("lightschedulexml"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    // Captions are stored under their option ids, as after the program's start.
    QVERIFY(loadOptionsID());
}

void TstLightScheduleXml::init()
{
    for (const char *table : {"light_schedule_days", "light_schedule"})
        QVERIFY2(fixture.db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))),
                 qPrintable(fixture.db->lastAdminError()));
    m_daysBefore.clear();
    DaySchedule::getList().forEachType([this](DaySchedule *day) { m_daysBefore << day->getId(); });
}

void TstLightScheduleXml::cleanup()
{
    fixture.deleteObjects(app());
}

void TstLightScheduleXml::cleanupTestCase()
{
    fixture.tearDown();
}

// Returns null when the object cannot be made or has another type. addPoint() stores its points,
// so the row counts in the tests include the days made here.
DaySchedule *TstLightScheduleXml::newDay(const QString &caption, const Points &points)
{
    auto *day = dynamic_cast<DaySchedule *>(createApplicationObject(DaySchedule::staticTypeName()));
    if (!day)
        return nullptr;
    day->setCaption(caption);
    for (const auto &point : points)
        day->addPoint(point.first, point.second);
    // Made by the test, not by an import.
    m_daysBefore << day->getId();
    return day;
}

LightSchedule *TstLightScheduleXml::newSchedule(const QString &caption)
{
    auto *schedule
        = dynamic_cast<LightSchedule *>(createApplicationObject(LightSchedule::staticTypeName()));
    if (schedule)
        schedule->setCaption(caption);
    return schedule;
}

// Records are added for days 6, 1 and 8, so their order by day must come from the code under test.
// Days 1 and 8 share A, which the export therefore writes twice.
LightSchedule *TstLightScheduleXml::workedExample()
{
    DaySchedule *a = newDay(QStringLiteral("A"), {{QTime(6, 0), 5000}, {QTime(18, 0), 0}});
    DaySchedule *b = newDay(QStringLiteral("B"), {{QTime(7, 0), 10000}});
    LightSchedule *schedule = newSchedule(QStringLiteral("Теплица 1"));
    if (!a || !b || !schedule)
        return nullptr;
    schedule->addRecord(6, b->getId());
    schedule->addRecord(1, a->getId());
    schedule->addRecord(8, a->getId());
    return schedule;
}

// Sorting by id makes the result independent of the order of the type list and takes later days to
// have higher ids. A day without points comes out as its caption and a colon.
QStringList TstLightScheduleXml::daysMadeSinceInit() const
{
    QList<DaySchedule *> made;
    DaySchedule::getList().forEachType([&](DaySchedule *day) {
        if (!m_daysBefore.contains(day->getId()))
            made << day;
    });
    std::sort(made.begin(), made.end(),
              [](DaySchedule *a, DaySchedule *b) { return a->getId() < b->getId(); });
    QStringList described;
    for (DaySchedule *day : qAsConst(made)) {
        QString text = day->getCaption() + QLatin1Char(':');
        day->forEachPoint([&text](DaySchedule::SPoint p) {
            text += QStringLiteral(" %1/%2").arg(p.offset).arg(p.power);
        });
        described << text;
    }
    return described;
}

// A dash marks a record whose day schedule does not exist. A day schedule with an empty caption
// leaves just the trailing space instead, as in "3 ".
QStringList TstLightScheduleXml::recordsOf(const LightSchedule *schedule)
{
    QStringList described;
    schedule->forEachRecord([&described](LightSchedule::SRecord r) {
        described << QStringLiteral("%1 %2")
                         .arg(r.dayIndex)
                         .arg(r.day ? r.day->getCaption() : QStringLiteral("-"));
    });
    return described;
}

void TstLightScheduleXml::exportedScheduleIsImportedIntoTheSameTables()
{
    LightSchedule *source = workedExample();
    QVERIFY(source);
    source->buildTables();
    QCOMPARE(source->checkValue(), workedExampleCheck);

    const QString path = filePath(QStringLiteral("worked.xml"));
    QString error;
    QVERIFY2(LightScheduleXml::exportToFile(*source, path, &error), qPrintable(error));
    LightSchedule *target = newSchedule(QString());
    QVERIFY(target);
    QVERIFY2(LightScheduleXml::importFromFile(*target, path, &error), qPrintable(error));

    QCOMPARE(target->getCaption(), QStringLiteral("Теплица 1"));
    // Every record gets a day schedule of its own, also where the source shares one.
    QCOMPARE(daysMadeSinceInit(),
             (QStringList {"A: 360/5000 1080/0", "B: 420/10000", "A: 360/5000 1080/0"}));
    QCOMPARE(recordsOf(target), (QStringList {"1 A", "6 B", "8 A"}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=%1")
                       .arg(target->getId())),
             3);
    // 3 points belong to the source, 2 in A and 1 in B. The import adds 5, as it makes A twice: 2
    // + 1 + 2.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days")), 3 + 5);

    // The file holds a copy of the day schedule per day, so the shared A comes back as two
    // equal profiles: the tables are those of the source with a copy of A at day 8.
    int dayEight = 0;
    source->forEachRecord([&dayEight](LightSchedule::SRecord r) {
        if (r.dayIndex == 8)
            dayEight = r.id;
    });
    DaySchedule *copyOfA = newDay(QStringLiteral("A"), {{QTime(6, 0), 5000}, {QTime(18, 0), 0}});
    QVERIFY(dayEight > 0 && copyOfA);
    source->updateRecord(dayEight, 8, copyOfA->getId());
    source->buildTables();
    target->buildTables();
    QCOMPARE(target->profileTable(), source->profileTable());
    QCOMPARE(target->sequenceTable(), source->sequenceTable());
    // After the count, each word is profile index * 256 + days until the next record: 5 for days 1
    // to 6, 256 + 2 = 258 for days 6 to 8, and 2 * 256 + 1 = 513 for the last. With a shared A the
    // last word would be 1.
    QCOMPARE(target->sequenceTable(), (QVector<int> {3, 5, 258, 513}));
    QCOMPARE(target->checkValue(), source->checkValue());
    QVERIFY(target->tablesAccepted());
}

// The text is compared in full, so the indentation, the closing newline, the escaped ampersand and
// the two ways of writing an empty element are part of the format.
void TstLightScheduleXml::exportWritesTheWholeFormat_data()
{
    QTest::addColumn<bool>("withRecords");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("importedDays");
    QTest::addColumn<QStringList>("importedRecords");

    // The record on day 3 names no existing day schedule and is exported with an empty name and no
    // items. The import turns it into a real day schedule with an empty caption, listed as ":" and
    // used as "3 ".
    QTest::newRow("points at both ends of the day and a record without day schedule")
        << true
        << declaration
            + "<Schedule>\n"
              "    <Name>Теплица &amp; склад</Name>\n"
              "    <Days>\n"
              "        <Day>\n"
              "            <Name>Утро</Name>\n"
              "            <Start>0</Start>\n"
              "            <Items>\n"
              "                <Item>\n"
              "                    <Offset>0</Offset>\n"
              "                    <Power>0</Power>\n"
              "                </Item>\n"
              "                <Item>\n"
              "                    <Offset>720</Offset>\n"
              "                    <Power>5000</Power>\n"
              "                </Item>\n"
              "                <Item>\n"
              "                    <Offset>1440</Offset>\n"
              "                    <Power>10000</Power>\n"
              "                </Item>\n"
              "            </Items>\n"
              "        </Day>\n"
              "        <Day>\n"
              "            <Name></Name>\n"
              "            <Start>3</Start>\n"
              "            <Items/>\n"
              "        </Day>\n"
              "    </Days>\n"
              "</Schedule>\n"
        << QStringList {"Утро: 0/0 720/5000 1440/10000", ":"} << QStringList {"0 Утро", "3 "};
    QTest::newRow("no records") << false
                                << declaration
            + "<Schedule>\n"
              "    <Name>Теплица &amp; склад</Name>\n"
              "    <Days/>\n"
              "</Schedule>\n" << QStringList {}
                                << QStringList {};
}

void TstLightScheduleXml::exportWritesTheWholeFormat()
{
    QFETCH(bool, withRecords);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, importedDays);
    QFETCH(QStringList, importedRecords);

    LightSchedule *source = newSchedule(QStringLiteral("Теплица & склад"));
    QVERIFY(source);
    // 23:59:30 stands for the end of the day and becomes offset 1440, since QTime has no 24:00.
    if (withRecords) {
        // Given out of order: the file holds points by offset and records by day.
        DaySchedule *day
            = newDay(QStringLiteral("Утро"),
                     {{QTime(23, 59, 30), 10000}, {QTime(0, 0), 0}, {QTime(12, 0), 5000}});
        QVERIFY(day);
        QVERIFY(source->addRecord(3, 999999) > 0); // names no day schedule
        QVERIFY(source->addRecord(0, day->getId()) > 0);
    }
    const QString path = filePath(QStringLiteral("small.xml"));
    QString error;
    QVERIFY2(LightScheduleXml::exportToFile(*source, path, &error), qPrintable(error));
    // Both sides are decoded from UTF-8 so that a failure shows readable Cyrillic instead of
    // escaped bytes.
    QCOMPARE(QString::fromUtf8(readFile(path)), QString::fromUtf8(text));

    LightSchedule *target = newSchedule(QStringLiteral("Прежнее"));
    QVERIFY2(LightScheduleXml::importFromFile(*target, path, &error), qPrintable(error));
    QCOMPARE(target->getCaption(), QStringLiteral("Теплица & склад"));
    QCOMPARE(daysMadeSinceInit(), importedDays);
    QCOMPARE(recordsOf(target), importedRecords);
}

// Each row here is a successful import: content that does not fit is passed over, whereas
// malformed XML is refused. The days column lists the day schedules created and the records column
// what the schedule uses, which differ when a day gets no record.
void TstLightScheduleXml::importFollowsTheReaderRules_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<QStringList>("records");

    // 1500 is cut to 1440 and comes before the 1440 given last, as equal offsets keep file order.
    // Items with -1, -5, abc, a number too large for an int or no Power are dropped. Of two Offset
    // elements the later one counts, hence 50/7. Without a schedule name the target keeps its
    // caption.
    QTest::newRow("offsets over the day, negative and invalid items")
        << QByteArray("<Schedule><Days><Day><Name>Д</Name><Start>2</Start><Items>"
                      "<Item><Offset>1500</Offset><Power>10</Power></Item>"
                      "<Item><Offset>-1</Offset><Power>10</Power></Item>"
                      "<Item><Offset>30</Offset><Power>-5</Power></Item>"
                      "<Item><Offset>abc</Offset><Power>10</Power></Item>"
                      "<Item><Offset>99999999999</Offset><Power>10</Power></Item>"
                      "<Item><Offset>40</Offset></Item>"
                      "<Item><Offset>1</Offset><Offset>50</Offset><Power>7</Power></Item>"
                      "<Item><Offset>1440</Offset><Power>10000</Power></Item>"
                      "</Items></Day></Days></Schedule>")
        << QStringLiteral("Прежнее") << QStringList {"Д: 50/7 1440/10 1440/10000"}
        << QStringList {"2 Д"};
    // A day schedule is made even when its day number is unusable, so there are four days but one
    // record. 0 counts as a day number like any other.
    QTest::newRow("day numbers: 0 is one, missing, negative or invalid give no record")
        << QByteArray("<Schedule><Name>Н</Name><Days>"
                      "<Day><Name>Ноль</Name><Start>0</Start></Day>"
                      "<Day><Name>Без начала</Name><Items><Item><Offset>5</Offset>"
                      "<Power>5</Power></Item></Items></Day>"
                      "<Day><Name>Минус</Name><Start>-3</Start></Day>"
                      "<Day><Name>Буквы</Name><Start>x</Start></Day>"
                      "</Days></Schedule>")
        << QStringLiteral("Н") << QStringList {"Ноль:", "Без начала: 5/5", "Минус:", "Буквы:"}
        << QStringList {"0 Ноль"};
    // Equal names do not merge. The day schedules are made in file order, for day 3 and then day
    // 1, while the records are listed by day.
    QTest::newRow("two days of one name are two day schedules")
        << QByteArray("<Schedule><Days><Day><Name>Д</Name><Start>3</Start></Day>"
                      "<Day><Name>Д</Name><Start>1</Start></Day></Days></Schedule>")
        << QStringLiteral("Прежнее") << QStringList {"Д:", "Д:"} << QStringList {"1 Д", "3 Д"};
    // Both schedules go into the one target: their days add up and the later name replaces the
    // earlier. Unknown elements are looked through, so a Name inside Group still names the
    // schedule.
    QTest::newRow("two schedules and elements wrapped in unknown ones")
        << QByteArray("<Export><Schedule><Name>Первый</Name><Days><Day><Name>А</Name>"
                      "<Start>1</Start></Day></Days></Schedule>"
                      "<Schedule><Group><Name>Второй</Name></Group><Days><Week><Day><Extra>"
                      "<Name>Б</Name></Extra><Start>2</Start><Items><Set><Item><Offset>10"
                      "</Offset><Power>1</Power></Item></Set></Items></Day></Week></Days>"
                      "</Schedule></Export>")
        << QStringLiteral("Второй") << QStringList {"А:", "Б: 10/1"} << QStringList {"1 А", "2 Б"};
    // The lower-case day is unknown, so its Start of 7 belongs to no Day and gives no record. NAME
    // is unknown too, which leaves the other day with an empty caption but keeps its record.
    QTest::newRow("names are case-sensitive")
        << QByteArray("<Schedule><name>нет</name><Days><day><Start>7</Start></day>"
                      "<Day><NAME>нет</NAME><Start>1</Start></Day></Days></Schedule>")
        << QStringLiteral("Прежнее") << QStringList {":"} << QStringList {"1 "};
    // Name and Start have no meaning inside Items, so the caption stays as it was and the day is
    // 4, not 9.
    QTest::newRow("an element of the wrong level is passed over")
        << QByteArray("<Schedule><Days><Day><Name>Д</Name><Items><Name>чужое</Name>"
                      "<Start>9</Start></Items><Start>4</Start></Day></Days></Schedule>")
        << QStringLiteral("Прежнее") << QStringList {"Д:"} << QStringList {"4 Д"};
    QTest::newRow("a schedule without days only sets the caption")
        << QByteArray("<Schedule><Name>Пустой</Name><Days/></Schedule>") << QStringLiteral("Пустой")
        << QStringList {} << QStringList {};
    // Well-formed XML without a Schedule element is no error: the import returns true and takes
    // nothing from it.
    QTest::newRow("another document changes nothing")
        << QByteArray("<Other><Name>нет</Name><Day><Start>1</Start></Day></Other>")
        << QStringLiteral("Прежнее") << QStringList {} << QStringList {};
}

void TstLightScheduleXml::importFollowsTheReaderRules()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, caption);
    QFETCH(QStringList, days);
    QFETCH(QStringList, records);

    const QString path = filePath(QStringLiteral("rules.xml"));
    QVERIFY(writeFile(path, declaration + xml));
    LightSchedule *target = newSchedule(QStringLiteral("Прежнее"));
    QVERIFY(target);
    QString error;
    QVERIFY2(LightScheduleXml::importFromFile(*target, path, &error), qPrintable(error));
    QCOMPARE(target->getCaption(), caption);
    QCOMPARE(daysMadeSinceInit(), days);
    QCOMPARE(recordsOf(target), records);
    // init() emptied the table, so this counts the rows of this import alone. Days without a
    // usable number must not leave a row.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule")), records.size());
}

void TstLightScheduleXml::malformedFileIsRefusedWithItsPlaceAndChangesNothing_data()
{
    // A whole, valid day comes before every fault: it must not be applied either.
    const QByteArray head = declaration
        + "<Schedule>\n"
          "    <Name>Новое</Name>\n"
          "    <Days>\n"
          "        <Day><Name>Целый</Name><Start>1</Start><Items><Item><Offset>60</Offset>"
          "<Power>100</Power></Item></Items></Day>\n";
    const QByteArray tail = "    </Days>\n</Schedule>\n";
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    QTest::newRow("mismatched end tag")
        << head + "        <Day><Name>Д</Nam></Day>\n" + tail << 6 << 26;
    QTest::newRow("element inside the schedule's Name")
        << declaration + "<Schedule><Name>Н<b/></Name><Days/></Schedule>\n"
        << 2 << 21;
    QTest::newRow("element inside a day's Name")
        << head + "        <Day><Name>Д<i>x</i></Name></Day>\n" + tail << 6 << 23;
    QTest::newRow("element inside Start")
        << head + "        <Day><Start><v>1</v></Start></Day>\n" + tail << 6 << 23;
    QTest::newRow("element inside Offset")
        << head + "        <Day><Items><Item><Offset>1<x/></Offset></Item></Items></Day>\n" + tail
        << 6 << 39;
    QTest::newRow("element inside Power")
        << head + "        <Day><Items><Item><Power><x/>1</Power></Item></Items></Day>\n" + tail
        << 6 << 37;
    QTest::newRow("truncated file") << head << 6 << 0;
    QTest::newRow("truncated inside a day")
        << head + "        <Day><Name>Д</Name><Start>2</St" << 6 << 39;
    // nbsp is an HTML entity. XML predefines just amp, lt, gt, apos and quot, so other names need
    // a declaration.
    QTest::newRow("undefined entity")
        << head + "        <Day><Name>&nbsp;</Name></Day>\n" + tail << 6 << 25;
    QTest::newRow("empty file") << QByteArray() << 1 << 0;
}

// The import has to read the file to its end before it creates or changes anything. Applying days
// while reading would leave the valid first day behind, as an object and as rows.
void TstLightScheduleXml::malformedFileIsRefusedWithItsPlaceAndChangesNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, column);

    const QString path = filePath(QStringLiteral("broken.xml"));
    QVERIFY(writeFile(path, text));
    LightSchedule *target = newSchedule(QStringLiteral("Прежнее"));
    QVERIFY(target);
    QString error;
    QVERIFY(!LightScheduleXml::importFromFile(*target, path, &error));
    // The colon ends the column number, so an expected 2 could not match a reported 26.
    QVERIFY2(error.contains(QStringLiteral("строке %1, столбце %2:").arg(line).arg(column)),
             qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QCOMPARE(target->getCaption(), QStringLiteral("Прежнее"));
    QCOMPARE(target->recordCount(), 0);
    QCOMPARE(daysMadeSinceInit(), QStringList());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days")), 0);
}

// An import adds to what the schedule holds and does not reuse days of an earlier run, so two runs
// give six records and six day schedules. The caption is replaced instead, which the renaming
// between the runs makes visible.
void TstLightScheduleXml::importingTwiceCreatesEveryDayAndRecordTwice()
{
    LightSchedule *source = workedExample();
    QVERIFY(source);
    const QString path = filePath(QStringLiteral("twice.xml"));
    QString error;
    QVERIFY2(LightScheduleXml::exportToFile(*source, path, &error), qPrintable(error));

    LightSchedule *target = newSchedule(QString());
    QVERIFY2(LightScheduleXml::importFromFile(*target, path, &error), qPrintable(error));
    target->setCaption(QStringLiteral("Переименован"));
    QVERIFY2(LightScheduleXml::importFromFile(*target, path, &error), qPrintable(error));

    QCOMPARE(target->getCaption(), QStringLiteral("Теплица 1"));
    const QStringList once {"A: 360/5000 1080/0", "B: 420/10000", "A: 360/5000 1080/0"};
    QCOMPARE(daysMadeSinceInit(), once + once);
    QCOMPARE(recordsOf(target), (QStringList {"1 A", "1 A", "6 B", "6 B", "8 A", "8 A"}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=%1")
                       .arg(target->getId())),
             6);
}

// The old file is far longer than the new text, so writing over its start without cutting off the
// rest would leave x characters behind and fail the comparison.
void TstLightScheduleXml::exportReplacesAnExistingFileWhole()
{
    // The folder is separate because m_files also holds the files of other tests, while the
    // listing at the end expects exactly one.
    const QString folder = filePath(QStringLiteral("replace"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/old.xml");
    QVERIFY(writeFile(path, QByteArray(20000, 'x')));
    LightSchedule *source = newSchedule(QStringLiteral("Новый"));
    QVERIFY(source);
    QString error;
    QVERIFY2(LightScheduleXml::exportToFile(*source, path, &error), qPrintable(error));
    QCOMPARE(readFile(path),
             declaration + "<Schedule>\n    <Name>Новый</Name>\n    <Days/>\n</Schedule>\n");
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList {"old.xml"});
}

void TstLightScheduleXml::filesThatCannotBeOpenedAreReported()
{
    LightSchedule *schedule = workedExample();
    QVERIFY(schedule);
    const QString missingFolder = filePath(QStringLiteral("нет такой папки"));
    const QString intoMissing = missingFolder + QStringLiteral("/график.xml");
    QString error;
    QVERIFY(!LightScheduleXml::exportToFile(*schedule, intoMissing, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(intoMissing)), qPrintable(error));
    // A failed export must not create the missing folder on its way.
    QVERIFY(!QFileInfo::exists(missingFolder));

    error.clear();
    const QString missingFile = filePath(QStringLiteral("нет.xml"));
    QVERIFY(!LightScheduleXml::importFromFile(*schedule, missingFile, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(missingFile)), qPrintable(error));
    QCOMPARE(recordsOf(schedule), (QStringList {"1 A", "6 B", "8 A"}));
    // newDay() entered the days of workedExample() in m_daysBefore, so an empty list means that
    // the failed import made none.
    QCOMPARE(daysMadeSinceInit(), QStringList());
}

// XML 1.0 does not allow U+0001, not even as a character reference. The export must fail without
// touching the file already at the path, so its old contents are compared at the end.
void TstLightScheduleXml::captionThatXmlCannotCarryFailsTheExport()
{
    const QString path = filePath(QStringLiteral("control.xml"));
    QVERIFY(writeFile(path, "old"));
    LightSchedule *schedule = newSchedule(QStringLiteral("Свет\x01"));
    QVERIFY(schedule);
    QString error;
    QVERIFY(!LightScheduleXml::exportToFile(*schedule, path, &error));
    QVERIFY2(error.contains(QStringLiteral("недопустимый в XML")), qPrintable(error));
    QCOMPARE(readFile(path), QByteArray("old"));
}

// The test class is declared in this source file, so the moc output is included at its end.
// Without it the meta-object code of Q_OBJECT, through which Qt Test finds the slots, would be
// undefined.
VELTONIMAR_TEST_MAIN(TstLightScheduleXml)
#include "tst_lightschedulexml.moc"
