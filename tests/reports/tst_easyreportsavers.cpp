// The reading journal written by its two savers and read back: openpyxl for the workbook
// (sheet name, widths, orientation, merges, readings as numbers or texts) and pdftotext for
// the PDF (readings, numbering across blocks, the total on the last page only).

#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/reportsavereasyexcel.h"
#include "reports/reportsaverpdfeasy.h"
#include "testapplication.h"

#include <QJsonArray>
#include <QtTest>

#include <climits>

namespace {
// An unread workbook ends up as an empty object here, because an array index out of range gives an
// undefined value. The checks then fail on their comparisons.
QJsonObject firstSheet(const QJsonObject &book)
{
    return book.value(QStringLiteral("sheets")).toArray().at(0).toObject();
}

// Takes a coordinate such as "B11". A cell that is not in the sheet gives Undefined, which differs
// from an empty text; the check that nothing follows the last row relies on this.
QJsonValue value(const QJsonObject &sheet, const QString &coordinate)
{
    return sheet.value(QStringLiteral("cells"))
        .toObject()
        .value(coordinate)
        .toObject()
        .value(QStringLiteral("value"));
}

// Only good for 0 to 25, that is A to Z: 1 gives B and 8 gives I.
QString column(int index) // 0 is A
{
    return QString(QChar('A' + index));
}

// Runs of spaces and line breaks count as one space on both sides, so the padding pdftotext puts
// between columns does not matter. A space absent from one side still makes a difference.
bool has(const QString &page, const QString &text)
{
    return page.simplified().contains(text.simplified());
}
} // namespace

// The tests build records of known readings with record(), let a saver write them to a file in the
// test folder, and compare what an outside reader finds there with values worked out from the same
// formula. The savers get raw pointers, while the records list owns the data until tearDownTest.
// Changing the formula in record() therefore changes the expected numbers in the workbook and PDF
// tests alike.
class TestEasyReportSavers : public ReportTestCase
{
    Q_OBJECT
public:
    TestEasyReportSavers() : ReportTestCase(QStringLiteral("easyreportsavers")) { }
    static void initMain() { ReportFixture::fixZone(); }

private slots:
    void workbookOfOneChannel();
    void workbookOfFourChannelsShowsMeasuringTimes();
    void columnWidthsFollowTheNumberOfChannels_data();
    void columnWidthsFollowTheNumberOfChannels();
    void pdfBlocksAreNumberedAcrossAndTheLastPageTotals();

private:
    void tearDownTest() override;
    // A record of days from the first day: readings 2345 + 100 k + day and 2150 + 100 k,
    // measured 3 minutes after the report times; day 1's first and day 2's second reading
    // are missing.
    EasyReportData *record(IChannel *channel, int k, int days);

    // Owns what record() returns as raw pointers, so that a test can pass them to a saver without
    // freeing them.
    QList<std::shared_ptr<EasyReportData>> records;
};

// After this, pointers returned by record() are dangling, so none may be kept from one test to the
// next.
void TestEasyReportSavers::tearDownTest()
{
    records.clear();
}

EasyReportData *TestEasyReportSavers::record(IChannel *channel, int k, int days)
{
    auto data = std::make_shared<EasyReportData>();
    // Without a channel the record gets the id 999999, which the workbook test uses for a channel
    // that is gone.
    data->channelId = channel ? channel->getId() : 999999;
    data->from = QDate(2025, 3, 1);
    data->time1 = QTime(8, 0);
    data->time2 = QTime(17, 0);
    for (int d = 0; d < days; ++d) {
        EasyReportDay day;
        // Readings are in hundredths: for k = 0 and day 0, 2345 is shown as 23.45. INT_MIN here
        // and -32768 below are two different marks of an absent reading, and both must come out as
        // dashes.
        day.value1 = d == 1 ? INT_MIN : 2345 + 100 * k + d;
        day.time1 = d == 1 ? QTime() : QTime(8, 3);
        day.value2 = d == 2 ? -32768 : 2150 + 100 * k;
        // Day 2 keeps its second measuring time though the reading is absent, so a saver has to go
        // by the value and not by the time.
        day.time2 = QTime(17, 3);
        data->days.append(day);
    }
    records.append(data);
    return data.get();
}

void TestEasyReportSavers::workbookOfOneChannel()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"),
                                  QStringLiteral("A1B2C3"));
    // With the verification date switched on, the sheet gets an extra line for the channel, which
    // moves the table header down to row 9.
    t->setDateEndValidateEnabled(true);
    t->setDateEndValidate(QStringLiteral("01.01.2000"));
    const QString file = path(QStringLiteral("one.xlsx"));
    {
        // The inner block ends the saver's life before the file is read.
        ReportSaverEasyExcel saver(file);
        saver.writeEasyReport({record(t, 0, 3)}, QStringLiteral("Завод"), QStringLiteral("Склад"),
                              QStringLiteral("ул. Ленина"), QStringLiteral("Иванов"), false);
        QVERIFY(saver.finish());
    }
    const QJsonObject book = readXlsx(file);
    QCOMPARE(book.value(QStringLiteral("sheets")).toArray().size(), 1);
    const QJsonObject sheet = firstSheet(book);
    const QString title = QStringLiteral("Журнал учета показаний. №______");
    // 31 characters is the longest sheet name Excel accepts, so the title just fits without being
    // cut.
    QCOMPARE(title.size(), 31);
    QCOMPARE(sheet.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(sheet.value(QStringLiteral("orientation")).toString(), QStringLiteral("portrait"));
    const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
    // The casts drop the fraction that a stored column width may carry.
    QCOMPARE(int(widths.value(QStringLiteral("A")).toDouble()), 12);
    QCOMPARE(int(widths.value(QStringLiteral("B")).toDouble()), 24);
    QCOMPARE(int(widths.value(QStringLiteral("C")).toDouble()), 24);
    QCOMPARE(int(widths.value(QStringLiteral("D")).toDouble()), 10);

    QCOMPARE(value(sheet, "A1").toString(), title);
    QCOMPARE(value(sheet, "A2").toString(), QStringLiteral("Склад   Завод"));
    QCOMPARE(value(sheet, "A3").toString(), QStringLiteral("Адрес: ул. Ленина"));
    QCOMPARE(value(sheet, "A4").toString(), QStringLiteral("ФИО ответственного лица: Иванов"));
    QCOMPARE(value(sheet, "A5").toString(), QStringLiteral("Пользователь: Администратор"));
    // The verification date lies before the fixture's start date, so the count is negative and
    // must be printed with its sign.
    const qint64 days = ReportFixture::start().date().daysTo(QDate(2000, 1, 1));
    QCOMPARE(value(sheet, "A7").toString(),
             QStringLiteral("Т1 до поверки осталось %1 дней.").arg(days));
    // Header in row 9 after the line and an empty row.
    QCOMPARE(value(sheet, "A9").toString(), QStringLiteral("Дата"));
    // The carriage return inside the cell may be read back as the escape _x000D_, which is turned
    // into the character before comparing. The code A1B2C3 appears with its pairs of digits
    // reversed, as C3B2A1.
    QCOMPARE(value(sheet, "B9").toString().replace(QStringLiteral("_x000D_"), QStringLiteral("\r")),
             QStringLiteral("Т1\rC3B2A1"));
    QCOMPARE(value(sheet, "D9").toString(), QStringLiteral("Подпись"));
    QCOMPARE(
        sheet.value(QStringLiteral("heights")).toObject().value(QStringLiteral("9")).toDouble(),
        64.0);
    QCOMPARE(value(sheet, "B10").toString(), QStringLiteral("08:00"));
    QCOMPARE(value(sheet, "C10").toString(), QStringLiteral("17:00"));
    // The date and signature captions cover both header rows. The channel name covers its two
    // columns, with the report times below it.
    QCOMPARE(sheet.value(QStringLiteral("merged")).toArray(),
             QJsonArray({"A9:A10", "B9:C9", "D9:D10"}));
    QCOMPARE(value(sheet, "A11").toString(), QStringLiteral("01.03.2025"));
    QCOMPARE(value(sheet, "B11").toDouble(), 23.45);
    QCOMPARE(value(sheet, "C11").toDouble(), 21.5);
    // Row 11 is day 0, so the gap of day 1 falls in B12 and that of day 2 in C13.
    QCOMPARE(value(sheet, "B12").toString(), QStringLiteral("---"));
    QCOMPARE(value(sheet, "C13").toString(), QStringLiteral("---"));
    QCOMPARE(value(sheet, "D11").toString(), QStringLiteral(" "));
    // Three days fill rows 11 to 13, and nothing may follow them.
    QCOMPARE(value(sheet, "A14"), QJsonValue(QJsonValue::Undefined));
}

void TestEasyReportSavers::workbookOfFourChannelsShowsMeasuringTimes()
{
    QVector<EasyReportData *> four;
    for (int k = 0; k < 3; ++k)
        four.append(record(
            fixture.channel(app(), "channel_humidity", QStringLiteral("В%1").arg(k + 1)), k, 3));
    four.append(record(nullptr, 3, 3)); // a channel that is gone
    const QString file = path(QStringLiteral("four.xlsx"));
    {
        ReportSaverEasyExcel saver(file);
        // finish() is not called here: the file must be complete once the saver is destroyed.
        saver.writeEasyReport(four, QString(), QStringLiteral("Г"), QString(), QString(), true);
    }
    const QJsonObject sheet = firstSheet(readXlsx(file));
    QCOMPARE(sheet.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape"));
    const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
    // Columns B to I, two for each of the four channels. The signature column J follows.
    for (int c = 1; c <= 8; ++c)
        QCOMPARE(int(widths.value(column(c)).toDouble()), 9);
    QCOMPARE(int(widths.value(QStringLiteral("J")).toDouble()), 10);
    // No verification lines: the header starts in row 7.
    QCOMPARE(value(sheet, "A7").toString(), QStringLiteral("Дата"));
    // A channel that cannot be found is headed by an underscore, yet its readings are still
    // written, as I9 shows.
    QCOMPARE(value(sheet, "H7").toString(), QStringLiteral("_"));
    QCOMPARE(sheet.value(QStringLiteral("merged")).toArray(),
             QJsonArray({"A7:A8", "B7:C7", "D7:E7", "F7:G7", "H7:I7", "J7:J8"}));
    // With measuring times the cell is a text with a decimal comma. E9 is the second channel's
    // second reading: 2150 + 100 = 2250, shown as 22,5.
    QCOMPARE(value(sheet, "B9").toString(), QStringLiteral("23,45 (08:03)"));
    QCOMPARE(value(sheet, "C9").toString(), QStringLiteral("21,5 (17:03)"));
    QCOMPARE(value(sheet, "E9").toString(), QStringLiteral("22,5 (17:03)"));
    QCOMPARE(value(sheet, "B10").toString(), QStringLiteral("---"));
    QCOMPARE(value(sheet, "I9").toString(), QStringLiteral("24,5 (17:03)"));
}

void TestEasyReportSavers::columnWidthsFollowTheNumberOfChannels_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("width");
    // A channel has two columns, so one to three channels share a width of 48 in total. At four
    // the width per column rises from 8 to 9, a total of 72, and the workbook of four channels is
    // landscape. From ten on the table expects 3.
    for (const auto &row :
         {std::pair<int, int> {1, 24}, {2, 12}, {3, 8}, {4, 9}, {5, 7}, {6, 6}, {10, 3}, {40, 3}})
        QTest::newRow(qPrintable(QString::number(row.first))) << row.first << row.second;
}

void TestEasyReportSavers::columnWidthsFollowTheNumberOfChannels()
{
    QFETCH(int, n);
    QTEST(ReportSaverEasyExcel::channelColumnWidth(n), "width");
}

void TestEasyReportSavers::pdfBlocksAreNumberedAcrossAndTheLastPageTotals()
{
    // Five channels over 60 days: a block of four and a block of one, each over two pages.
    QVector<EasyReportData *> five;
    QStringList names;
    for (int k = 0; k < 5; ++k) {
        five.append(
            record(fixture.channel(app(), "channel_temperature", QStringLiteral("Т%1").arg(k + 1)),
                   k, 60));
        names.append(QStringLiteral("График Т%1").arg(k + 1));
    }
    const QString file = path(QStringLiteral("journal.pdf"));
    int pages = 0;
    {
        ReportSaverPdfEasy pdf(file);
        const QStringList lines = {QStringLiteral("Журнал учета показаний. Дата создания:")};
        // Each block lists indexes into the full set of records, so the names passed along with it
        // must be the same slice of the names.
        const QList<QVector<int>> blocks = {{0, 1, 2, 3}, {4}};
        for (int b = 0; b < blocks.size(); ++b) {
            const QStringList blockNames = b == 0 ? names.mid(0, 4) : names.mid(4);
            pdf.writeLines(lines);
            pdf.writeHeader(blockNames, five.first()->time1, five.first()->time2);
            // The last argument marks the final block, the only one whose end may print the total
            // number of pages.
            pdf.writeRows(blockNames, blocks.at(b), five, true, b == blocks.size() - 1);
            // A new page only between blocks. One after the last block would add a fifth page.
            if (b + 1 < blocks.size())
                pdf.newPage();
        }
        pages = pdf.getPageNumber();
        QVERIFY(pdf.finish());
    }
    QCOMPARE(pages, 4);
    const QStringList text = pdfPagesText(file);
    QCOMPARE(text.size(), pages);
    QVERIFY(has(text.at(0), QStringLiteral("23.45(08:03)")));
    QVERIFY(has(text.at(0), QStringLiteral("21.5(17:03)")));
    QVERIFY(has(text.at(0), QStringLiteral("---")));
    QVERIFY(has(text.at(0), QStringLiteral("График Т4")));
    QVERIFY(!has(text.at(0), QStringLiteral("График Т5")));
    QVERIFY(has(text.at(2), QStringLiteral("График Т5")));
    // The fifth channel has k = 4: 2345 + 400 = 2745 gives 27.45, and 2150 + 400 = 2550 gives
    // 25.5. The value 21.5 belongs to the first channel and must stay in the first block.
    QVERIFY(has(text.at(2), QStringLiteral("27.45(08:03)")));
    QVERIFY(has(text.at(2), QStringLiteral("25.5(17:03)")));
    QVERIFY(!has(text.at(2), QStringLiteral("21.5(17:03)")));
    for (int p = 0; p < pages; ++p) {
        // arg() replaces both places with the same number, so the text fits the last page alone,
        // as in page 4 of 4.
        const QString total = QStringLiteral("Страница %1 из %1.").arg(p + 1);
        QCOMPARE(has(text.at(p), total), p + 1 == pages);
        QVERIFY(has(text.at(p), QStringLiteral("Страница %1.").arg(p + 1))
                || has(text.at(p), total));
        // The report time must be repeated in the header of each page. Readings carry 08:03, so
        // they cannot satisfy this by accident.
        QVERIFY(has(text.at(p), QStringLiteral("08:00")));
    }
    // Every day of each block is there once.
    for (int d = 0; d < 60; ++d) {
        const QString date = QDate(2025, 3, 1).addDays(d).toString(QStringLiteral("dd.MM.yyyy"));
        // The first block fills pages 1 and 2 and the second pages 3 and 4. A count of 1 catches
        // both a day lost and a day repeated at a page break.
        QCOMPARE(QString(text.at(0) + text.at(1)).count(date), 1);
        QCOMPARE(QString(text.at(2) + text.at(3)).count(date), 1);
    }
    // Unlike the workbook, the PDF uses a decimal point and no space before the time. An absent
    // reading stays as dashes even when a time is given.
    QCOMPARE(ReportSaverPdfEasy::readingText(2150, QTime(8, 3), true),
             QStringLiteral("21.5(08:03)"));
    QCOMPARE(ReportSaverPdfEasy::readingText(2150, QTime(8, 3), false), QStringLiteral("21.5"));
    QCOMPARE(ReportSaverPdfEasy::readingText(-32768, QTime(8, 3), true), QStringLiteral("---"));
}

VELTONIMAR_TEST_MAIN(TestEasyReportSavers)
#include "tst_easyreportsavers.moc"
