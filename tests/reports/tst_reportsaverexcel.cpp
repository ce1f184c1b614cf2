// The xlsx table report as openpyxl reads it: sheets, widths, heights, styles, the title and
// header rows, data rows with local date serials and " " for missing values, statistics rows
// with "---" and durations, and the data-only form.

#include "graphs/seriesmodel.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/reportsaverexcel.h"
#include "testapplication.h"

#include <QJsonArray>
#include <QtTest>

#include <cmath>

namespace {
// An index past the end gives an empty object, because QJsonArray::at returns an undefined value
// there. The lookups that follow then stay undefined and a comparison fails, instead of the test
// crashing.
QJsonObject sheet(const QJsonObject &book, int index)
{
    return book.value(QStringLiteral("sheets")).toArray().at(index).toObject();
}

// A cell the reader does not list comes back as an empty object, so its value is undefined, its
// texts are empty and its border reads as false.
QJsonObject cell(const QJsonObject &sheet, const char *coordinate)
{
    return sheet.value(QStringLiteral("cells"))
        .toObject()
        .value(QLatin1String(coordinate))
        .toObject();
}

QJsonValue value(const QJsonObject &sheet, const char *coordinate)
{
    return cell(sheet, coordinate).value(QStringLiteral("value"));
}

// libxlsxwriter stores a width with Excel's padding of the default font (0.71 for Calibri 11).
double width(const QJsonObject &sheet, const char *column)
{
    // A column without an entry gives 0.0. The check of column E rests on this: three series end
    // at column D, so E must have no width of its own.
    return sheet.value(QStringLiteral("widths")).toObject().value(QLatin1String(column)).toDouble();
}

// Rows are numbered from 1, as in Excel, and the decimal text of the number is the key.
double height(const QJsonObject &sheet, int row)
{
    return sheet.value(QStringLiteral("heights")).toObject().value(QString::number(row)).toDouble();
}

// A carriage return inside a text may come back as the character or as Excel's escape.
QString unescaped(const QJsonValue &v)
{
    return v.toString().replace(QStringLiteral("_x000D_"), QStringLiteral("\r"));
}
} // namespace

// A test that reads a workbook back keeps the saver in an inner block, so that the saver is gone
// before readXlsx opens the file.
class TestReportSaverExcel : public ReportTestCase
{
    Q_OBJECT
public:
    TestReportSaverExcel() : ReportTestCase(QStringLiteral("reportsaverexcel")) { }
    // The expected texts and serials hold local times three hours ahead of UTC, so the zone has to
    // be fixed before a test builds its first QDateTime.
    static void initMain() { ReportFixture::fixZone(); }

private slots:
    void fullReportAsOpenpyxlReadsIt();
    void durationTextGivesTheShareOfThePeriod_data();
    void durationTextGivesTheShareOfThePeriod();
    void periodLineCountsWholeHours_data();
    void periodLineCountsWholeHours();
    void dataOnlyFormHasOneSheetAndItsHeaderInRowFive();
    void fileExistsOnlyOnceFinished();

private:
};

// On both sheets rows 1 to 3 are heading lines and row 4 is the table header. From row 5 on, each
// write call fills the next row of its sheet, so the order of the calls below decides which row a
// check looks at.
void TestReportSaverExcel::fullReportAsOpenpyxlReadsIt()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"),
                                  QStringLiteral("A1B2C3"));
    IChannel *h = fixture.channel(app(), "channel_humidity", QStringLiteral("В1"));
    IChannel *gone = fixture.channel(app(), "channel_temperature", QStringLiteral("Т2"));
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {t, h, gone});
    QList<SeriesModel *> series;
    graph->getSeriesList().forEachType([&series](SeriesModel *s) { series.append(s); });
    QCOMPARE(series.size(), 3);
    // The id is taken and the series are listed while the channel still exists. After delObject
    // the pointer must not be used, yet the series still has to give its caption for D4.
    const int goneId = gone->getId();
    app()->delObject(gone, nullptr);

    const QDateTime from = ReportFixture::at(2025, 3, 6, 22, 5);
    // Ten hours, the base of the percentages in the statistics rows.
    const QDateTime to = ReportFixture::at(2025, 3, 7, 8, 5); // 36000 s
    SStatistic a;
    // Limits go in as hundredths: 1000 comes back as 10.0 in C5, 3000 as 30.0 in D5, and 1500 as
    // 15.0 in C6.
    initStatisticValue(1000, 3000, 1500, 2500, &a);
    a.minValue = a.warnMinValue = 9.5;
    a.maxValue = a.warnMaxValue = 31.25;
    // 3725 s is 1 h 2 min 5 s, and 3725 / 36000 is 10.35 %, so F5 reads "1:2:5 (10.3%)".
    a.lowDuration = 3725;
    a.highDuration = 36000;
    // A duration of zero is a real result: F6 shows "0:0:0 (0.0%)", not "---".
    a.warnLowDuration = 0;
    SStatistic unset;
    // The upper limit 32768 stands for no limit set. It turns the whole of row 7 from C to H into
    // "---", the minimum 12 and maximum 20 given below included.
    initStatisticValue(1000, 32768, 1500, 2500, &unset);
    unset.minValue = 12;
    unset.maxValue = 20;
    // Valid limits but no value ever analysed: this row shows "---" as well.
    SStatistic nothing;
    initStatisticValue(1000, 3000, 1500, 2500, &nothing);

    const QString file = path(QStringLiteral("report.xlsx"));
    {
        ReportSaverExcel saver(file);
        saver.beginWithStatistics(QStringLiteral("Склад"), reportColumnsOf(series), from, to);
        // The flag picks the limits: false writes the outer pair (10 and 30), true the warning
        // pair (15 and 25), so each channel takes two rows.
        saver.writeStatisticsRows(QStringLiteral("Т1"), false, a, QStringLiteral("Аmax:Авария"));
        saver.writeStatisticsRows(QStringLiteral("Т1"), true, a, QStringLiteral("Пmax:Журнал"));
        saver.writeStatisticsRows(QStringLiteral("В1"), false, unset, QString());
        saver.writeStatisticsRows(QStringLiteral("В1"), true, nothing, QString());
        // The fraction of a second has to be dropped: A5 is expected at 22:05:00 sharp. The value
        // -32768 means no reading and becomes a single blank in C5.
        saver.writeDataRows(double(from.toSecsSinceEpoch()) + 0.9, {21.456, -32768.0, 1});
        // A negative time gives a blank date cell, and NaN a blank value cell. The row is still
        // written, as C6 holds 2.5.
        saver.writeDataRows(-1, {std::nan(""), 2.5, 3});
        QVERIFY(saver.finish());
    }
    const QJsonObject book = readXlsx(file);
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 2);
    const QJsonObject data = sheet(book, 0);
    const QJsonObject stats = sheet(book, 1);
    QCOMPARE(data.value(QStringLiteral("title")).toString(), QStringLiteral("Данные"));
    QCOMPARE(stats.value(QStringLiteral("title")).toString(), QStringLiteral("Статистика"));

    // The cast to int drops the padding, so a stored width of 20.71 counts as 20.
    QCOMPARE(int(width(data, "A")), 20);
    for (const char *column : {"B", "C", "D"})
        QCOMPARE(int(width(data, column)), 10);
    QCOMPARE(width(data, "E"), 0.0);
    QCOMPARE(int(width(stats, "A")), 42);
    for (const char *column : {"B", "H"})
        QCOMPARE(int(width(stats, column)), 20);
    for (int row = 1; row <= 3; ++row) {
        QCOMPARE(height(data, row), 16.0);
        QCOMPARE(height(stats, row), 16.0);
    }
    QCOMPARE(height(data, 4), 120.0);
    QCOMPARE(height(stats, 4), 32.0);

    QCOMPARE(value(data, "A1").toString(),
             QStringLiteral("Файл экспорта Вельтонимар ЗРВ. Склад; Дата создания 07-03-2025 "
                            "08:05:00. №______"));
    QCOMPARE(value(stats, "A1"), value(data, "A1"));
    QCOMPARE(value(data, "A2").toString(),
             QStringLiteral("Отчетный период с: 2025-03-06 22:05:00 по:2025-03-07 08:05:00 "
                            "(10ч.)"));
    QCOMPARE(value(data, "A3").toString(), QStringLiteral("Пользователь: Администратор"));
    // Only the table has borders; the heading lines above it have none, while the header cells in
    // row 4 do.
    QVERIFY(!cell(data, "A1").value(QStringLiteral("border")).toBool());

    QCOMPARE(value(data, "A4").toString(), QStringLiteral("Дата"));
    // The header is the caption, the id in upper-case hex and, after a carriage return, the serial
    // with its bytes in reverse order: A1B2C3 becomes C3B2A1.
    QCOMPARE(unescaped(value(data, "B4")),
             QStringLiteral("%1 (%2)\r%3")
                 .arg(series.at(0)->getCaption(), QString::number(t->getId(), 16).toUpper(),
                      QStringLiteral("C3B2A1")));
    // A series whose channel is gone keeps its caption and id, without serial.
    QCOMPARE(unescaped(value(data, "D4")),
             QStringLiteral("%1 (%2)").arg(series.at(2)->getCaption(),
                                           QString::number(goneId, 16).toUpper()));
    for (const char *header : {"A4", "B4", "C4", "D4"}) {
        QCOMPARE(cell(data, header).value(QStringLiteral("fill")).toString(),
                 QStringLiteral("FFD2D2D2"));
        QVERIFY(cell(data, header).value(QStringLiteral("border")).toBool());
    }
    QCOMPARE(value(stats, "F4").toString(), QStringLiteral("Время ниже минимума"));
    QCOMPARE(cell(stats, "H4").value(QStringLiteral("fill")).toString(),
             QStringLiteral("FFD2D2D2"));

    // The date is the local time as a serial: Moscow is three hours ahead of UTC.
    const QJsonObject date = cell(data, "A5");
    QCOMPARE(date.value(QStringLiteral("format")).toString(),
             QStringLiteral("yyyy.mm.dd hh:mm:ss"));
    QCOMPARE(date.value(QStringLiteral("value")).toString(), QStringLiteral("2025-03-06 22:05:00"));
    // 25569 is Excel's serial for 1970-01-01, so the Unix seconds, moved by three hours, are
    // divided into days and added to it. The tolerance of 1e-6 days is about 0.09 s, so the 0.9 s
    // passed in would fail here if it were kept.
    const double serial = 25569.0 + double(from.toSecsSinceEpoch() + 3 * 3600) / 86400.0;
    QVERIFY(std::abs(date.value(QStringLiteral("serial")).toDouble() - serial) < 1e-6);
    QCOMPARE(value(data, "B5").toDouble(), 21.456);
    QCOMPARE(cell(data, "B5").value(QStringLiteral("format")).toString(), QStringLiteral("0.00"));
    QCOMPARE(value(data, "C5").toString(), QStringLiteral(" "));
    QCOMPARE(value(data, "A6").toString(), QStringLiteral(" "));
    QCOMPARE(value(data, "B6").toString(), QStringLiteral(" "));
    QCOMPARE(value(data, "C6").toDouble(), 2.5);

    QCOMPARE(value(stats, "A5").toString(), QStringLiteral("Т1"));
    QCOMPARE(value(stats, "B5").toString(), QStringLiteral("Аmax:Авария"));
    QCOMPARE(value(stats, "C5").toDouble(), 10.0);
    QCOMPARE(value(stats, "D5").toDouble(), 30.0);
    QCOMPARE(value(stats, "E5").toDouble(), 9.5);
    QCOMPARE(value(stats, "F5").toString(), QStringLiteral("1:2:5 (10.3%)"));
    QCOMPARE(value(stats, "G5").toDouble(), 31.25);
    QCOMPARE(value(stats, "H5").toString(), QStringLiteral("10:0:0 (100.0%)"));
    QCOMPARE(value(stats, "C6").toDouble(), 15.0);
    QCOMPARE(value(stats, "F6").toString(), QStringLiteral("0:0:0 (0.0%)"));
    for (const char *c : {"C7", "D7", "E7", "F7", "G7", "H7", "C8", "H8"})
        QCOMPARE(value(stats, c).toString(), QStringLiteral("---"));
}

void TestReportSaverExcel::durationTextGivesTheShareOfThePeriod_data()
{
    QTest::addColumn<qulonglong>("seconds");
    QTest::addColumn<qulonglong>("period");
    QTest::addColumn<QString>("text");
    QTest::newRow("an hour and a bit") << 3725ull << 36000ull << QStringLiteral("1:2:5 (10.3%)");
    QTest::newRow("none") << 0ull << 36000ull << QStringLiteral("0:0:0 (0.0%)");
    // Hours run on past a day, so 86400 s is 24:0:0 and not one day.
    QTest::newRow("the whole day") << 86400ull << 86400ull << QStringLiteral("24:0:0 (100.0%)");
    // A period of zero must not be divided by; the share is then given as 0.0 %.
    QTest::newRow("a period of no length") << 60ull << 0ull << QStringLiteral("0:1:0 (0.0%)");
}

void TestReportSaverExcel::durationTextGivesTheShareOfThePeriod()
{
    QFETCH(qulonglong, seconds);
    QFETCH(qulonglong, period);
    // QTEST compares with the column named "text" of the current data row, so the expected value
    // needs no fetch.
    QTEST(ReportSaverExcel::durationText(seconds, period), "text");
}

void TestReportSaverExcel::periodLineCountsWholeHours_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QString>("line");
    QTest::newRow("three days") << ReportFixture::at(2024, 3, 1, 0, 0)
                                << ReportFixture::at(2024, 3, 4, 0, 0)
                                << QStringLiteral("Отчетный период с: 2024-03-01 00:00:00 "
                                                  "по:2024-03-04 00:00:00 (72ч.)");
    // The hours are cut, not rounded: 90 minutes count as 1.
    QTest::newRow("ninety minutes")
        << ReportFixture::at(2024, 3, 1, 10, 0) << ReportFixture::at(2024, 3, 1, 11, 30)
        << QStringLiteral("Отчетный период с: 2024-03-01 10:00:00 "
                          "по:2024-03-01 11:30:00 (1ч.)");
}

void TestReportSaverExcel::periodLineCountsWholeHours()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    const QString file = path(QStringLiteral("period.xlsx"));
    {
        // Nothing calls finish here, so the workbook has to be written when the saver is destroyed
        // at the end of the block. The empty column list must still give a sheet with its heading
        // lines.
        ReportSaverExcel saver(file);
        saver.beginWithStatistics(QStringLiteral("Г"), {}, from, to);
    }
    const QJsonObject book = readXlsx(file);
    QTEST(value(sheet(book, 0), "A2").toString(), "line");
}

void TestReportSaverExcel::dataOnlyFormHasOneSheetAndItsHeaderInRowFive()
{
    const QString file = path(QStringLiteral("archive.xlsx"));
    {
        ReportSaverExcel saver(file);
        // Neither the report caption nor the second list appears in the cells checked: A1 goes
        // straight on to the creation date, and the headers are the plain captions.
        saver.beginDataOnly(
            QStringLiteral("Архивный"), {QStringLiteral("Датчик 1"), QStringLiteral("Датчик 2")},
            {QStringLiteral("01"), QStringLiteral("02")}, ReportFixture::at(2025, 3, 1, 0, 0),
            ReportFixture::at(2025, 3, 2, 0, 0));
        saver.writeDataRows(double(ReportFixture::at(2025, 3, 1, 0, 0).toSecsSinceEpoch()),
                            {1.5, -32768});
        QVERIFY(saver.finish());
    }
    const QJsonObject book = readXlsx(file);
    QCOMPARE(book.value(QStringLiteral("sheets")).toArray().size(), 1);
    const QJsonObject data = sheet(book, 0);
    QCOMPARE(data.value(QStringLiteral("title")).toString(), QStringLiteral("Данные"));
    QCOMPARE(value(data, "A1").toString(),
             QStringLiteral("Файл экспорта Вельтонимар ЗРВ. Дата создания 07-03-2025 08:05:00. "
                            "№______"));
    // Row 4 stays an empty line between heading and table, with the height of a heading line. That
    // moves the header to row 5 and the first data row to row 6.
    QVERIFY(value(data, "A4").isUndefined());
    QCOMPARE(height(data, 4), 16.0);
    QCOMPARE(height(data, 5), 120.0);
    QCOMPARE(value(data, "A5").toString(), QStringLiteral("Дата"));
    QCOMPARE(value(data, "B5").toString(), QStringLiteral("Датчик 1"));
    QCOMPARE(value(data, "C5").toString(), QStringLiteral("Датчик 2"));
    QCOMPARE(value(data, "B6").toDouble(), 1.5);
    QCOMPARE(value(data, "C6").toString(), QStringLiteral(" "));
}

void TestReportSaverExcel::fileExistsOnlyOnceFinished()
{
    const QString file = path(QStringLiteral("late.xlsx"));
    ReportSaverExcel saver(file);
    saver.beginWithStatistics(QStringLiteral("Г"), {}, ReportFixture::start().addDays(-1),
                              ReportFixture::start());
    // With no columns a data row holds only its date, so an empty value list is valid.
    saver.writeDataRows(double(ReportFixture::start().toSecsSinceEpoch()), {});
    // The rows written so far must not have put a file at the path; only finish does.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(saver.finish());
    QVERIFY(QFileInfo(file).size() > 0);
    // A folder that is not there: no file, and finish says so.
    ReportSaverExcel lost(path(QStringLiteral("no-such-folder/late.xlsx")));
    lost.beginWithStatistics(QStringLiteral("Г"), {}, ReportFixture::start().addDays(-1),
                             ReportFixture::start());
    QVERIFY(!lost.finish());
}

// The class with Q_OBJECT is declared in this .cpp, so the moc file has to be included after it or
// the test does not link.
VELTONIMAR_TEST_MAIN(TestReportSaverExcel)
#include "tst_reportsaverexcel.moc"
