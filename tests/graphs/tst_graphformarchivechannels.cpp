// The archive window on the offscreen platform over channels deleted in the test database:
// its table, the period it proposes, the curves of Show, the three report files as their
// readers see them (openpyxl, the picture, pdftotext) and the picker's choice.

#include "graphs/forms/archivechanneldialog.h"
#include "graphs/forms/graphformarchivechannels.h"
#include "graphs/plotitems.h"
#include "modelschema.h"
#include "recorders.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "testapplication.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <cmath>

namespace {
// pdftotext lays condensed header cells out on lines of their own: texts are compared without
// blanks.
QString squeezed(const QString &text)
{
    // Works on a copy and drops every kind of white space, line breaks included, so "Архив 04"
    // becomes "Архив04". Texts searched for in the result must be written without blanks too.
    QString out = text;
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}
} // namespace

// The database is filled once in initTestCase and the test slots only read from it, so they do not
// depend on each other's order. Each slot that needs a window builds its own, because selection,
// period edits and curves are state of the window and would otherwise leak from one test into the
// next.
class TestGraphFormArchiveChannels : public QObject
{
    Q_OBJECT
public:
    // Static because Qt Test's convention is to run it before the application object exists. Zone
    // and settings name have to be in place before a window is built or a date time is turned into
    // text, as the tests compare texts to the minute.
    static void initMain()
    {
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_graphformarchivechannels"));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tableListsTheDeletedChannels();
    void openedWindowShowsAPeriodOfItsEdits();
    void periodProposal_data();
    void periodProposal();
    void showDrawsTheChosenChannels();
    void aSingleValueScalesTheAxisAroundIt();
    void reportFiles_data();
    void reportFiles();
    void sevenChannelsGiveTwoPdfBlocks();
    void commonGridKeepsEachChannelsLastSample();
    void pickerHandsOnTheChannelNumbers();

private:
    // Gives a name inside the fixture's own directory, so it may be called only after initTestCase
    // has set the fixture up.
    QString path(const QString &name) const { return fixture.model.dir.filePath(name); }
    // Toggles the row as a person's click does.
    static void clickRow(QTableWidget *table, int row)
    {
        // The row is scrolled into view first, because visualItemRect answers in viewport
        // coordinates and a row further down would lie outside the area that can be clicked. The
        // click goes to the viewport, the child widget that receives the mouse events of an item
        // view. The table is in MultiSelection mode, so a click selects a row or takes it away and
        // leaves the others as they are.
        table->scrollToItem(table->item(row, 0));
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    static void clearSelection(GraphFormArchiveChannels &window)
    {
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->isSelected())
                clickRow(table, row);
    }
    // The row of the channel in the window's table.
    static int rowOf(const GraphFormArchiveChannels &window, int id)
    {
        // Relies on getChannels() having the same order as the table rows, so the index found here
        // can be handed to clickRow. Tests look rows up this way instead of assuming the order of
        // insertion.
        for (int row = 0; row < window.getChannels().size(); ++row)
            if (window.getChannels().at(row).id == id)
                return row;
        // No table item exists for row -1, so a caller that clicks the result must ask for a
        // channel the window lists.
        return -1;
    }

    // Holds the database and the directory for the whole run: set up in initTestCase, taken down
    // in cleanupTestCase.
    ReportFixture fixture;
    // Ids of the deleted channels in order of creation: index i stands for id 501 + i and the name
    // with number i + 1, so ids.at(3) is 504, "Архив 04". The living channel 514 is left out on
    // purpose.
    QList<int> ids;
};

// The tests pick channels by their index in ids, and the index decides the shape of the data: 0
// and 1 serve the period proposal, 2 the single value, 3 and up the reports. Changing the values
// here changes the numbers expected further down. A failed check in this function keeps the test
// slots from running.
void TestGraphFormArchiveChannels::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("graphformarchive"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.begin());
    // Thirteen channels with values, deleted; one left alive. Their rows are written as a
    // workstation that deleted them left them.
    TestDatabase &db = *fixture.model.db;
    // The option names are inserted only where the database lacks them, so a name that is already
    // there does not get a second row.
    for (const char *key : {"channel.name", "channel.sensorIDStr"})
        if (db.adminQuery(QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?"),
                          {QString::fromLatin1(key)})
                .isEmpty())
            QVERIFY(insertOptionName(db, key, key) > 0);
    // The bound is inclusive: fourteen objects, 501 to 514, of which the last is the one that
    // stays alive.
    for (int i = 0; i <= 13; ++i) {
        const int id = 501 + i;
        QVERIFY(insertObjectRow(db, id, "channel_temperature"));
        // The serial number is stored as decimal text, 43776 for the first channel, while the
        // table is expected to show it in hexadecimal as AB00. The channel number in the name is
        // padded to two digits, so i = 0 gives "Архив 01".
        QVERIFY(
            storeValues(db, id,
                        {{QStringLiteral("channel.name"),
                          i == 13 ? QStringLiteral("Живой")
                                  : QStringLiteral("Архив %1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                         {QStringLiteral("channel.sensorIDStr"), QString::number(0xAB00 + i)}}));
        if (i < 13)
            ids << id;
    }
    // Noon on 10 January is the first sample of channel 0 and of the channels from index 3 on.
    const QDateTime jan10 = ReportFixture::at(2024, 1, 10, 12, 0);
    for (int i = 0; i < ids.size(); ++i) {
        QList<QPair<QDateTime, int>> points;
        // Channel 0 gets eleven daily values, 2000 to 2100, a span shorter than a month. Channel 1
        // gets ninety-one, at 01:00 from 1 January on: 2024 is a leap year, so day 90 falls on 31
        // March. The two spans lead to the two different outcomes in periodProposal_data.
        if (i == 0) {
            // 10 to 20 January.
            for (int day = 0; day <= 10; ++day)
                points.append({jan10.addDays(day), 2000 + day * 10});
        } else if (i == 1) {
            // Up to 31 March 2024.
            for (int day = 0; day <= 90; ++day)
                points.append(
                    {ReportFixture::at(2024, 1, 1, 0, 0).addDays(day).addSecs(3600), 1500 + day});
        } else if (i == 2) {
            // One value only.
            points.append({ReportFixture::at(2024, 1, 15, 0, 0), 2150});
        } else {
            // One sample a minute from 12:00 to 12:29, for index 3 the values 1300 to 1329. These
            // channels share the same minutes, which is why a report over several of them still
            // has thirty rows.
            for (int minute = 0; minute < 30; ++minute)
                points.append({jan10.addSecs(60 * minute), 1000 + i * 100 + minute});
        }
        QVERIFY(fixture.store(ids.at(i), points));
    }
    // The living channel has a value as well, so its absence from the table can only come from its
    // not being deleted, not from a lack of data.
    QVERIFY(fixture.store(514, {{jan10, 1234}}));
    // Only the channels in ids are flagged; 514 is not among them.
    for (int id : qAsConst(ids))
        QVERIFY(fixture.model.db->adminExec(
            QStringLiteral("UPDATE objects SET deleted = 1 WHERE id = ?"), {id}));
}

void TestGraphFormArchiveChannels::cleanupTestCase()
{
    // Undoes initTestCase in reverse: what begin() started is ended before the fixture itself is
    // torn down.
    fixture.end(getApplication());
    fixture.tearDown();
}

void TestGraphFormArchiveChannels::tableListsTheDeletedChannels()
{
    // The window is never shown in this test, so the table must be complete once the constructor
    // returns.
    GraphFormArchiveChannels window;
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"Серийный номер", "Имя", "Данные за период", "Номер канала"}));
    // Thirteen rows: the living channel 514 must not be listed.
    QCOMPARE(table->rowCount(), ids.size());
    QCOMPARE(table->selectionMode(), QAbstractItemView::MultiSelection);
    const int row = rowOf(window, ids.first());
    QVERIFY(row >= 0);
    QCOMPARE(table->item(row, 0)->text(), QStringLiteral("AB00"));
    QCOMPARE(table->item(row, 1)->text(), QStringLiteral("Архив 01"));
    // The period column joins the days of the channel's first and last stored value, here 10 and
    // 20 January, without their times.
    QCOMPARE(table->item(row, 2)->text(), QStringLiteral("10.01.2024 / 20.01.2024"));
    QCOMPARE(table->item(row, 3)->text(), QString::number(ids.first()));
    QCOMPARE(window.findChild<QwtPlot *>(QStringLiteral("archPlot"))->title().text(),
             QStringLiteral("Архивные значения"));
}

// Before any channel is shown the time axis lies over the period of the edits, which is one
// a person can show: not the beginning of 1970.
void TestGraphFormArchiveChannels::openedWindowShowsAPeriodOfItsEdits()
{
    GraphFormArchiveChannels window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QDateTime from
        = window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtFromArchChannel"))->dateTime();
    const QDateTime to
        = window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtToArchChannel"))->dateTime();
    // The labels are taken from the scale draw itself, so the check sees the text painted at each
    // major tick and not just the bounds of the axis.
    const QwtScaleDraw *draw = window.findChild<QwtPlot *>(QStringLiteral("archPlot"))
                                   ->axisWidget(QwtPlot::xBottom)
                                   ->scaleDraw();
    for (double tick : draw->scaleDiv().ticks(QwtScaleDiv::MajorTick)) {
        const QString label = draw->label(tick).text();
        QVERIFY2(!label.contains(QLatin1String("1970")), qPrintable(label));
    }
    QVERIFY2(from < to, qPrintable(from.toString() + QStringLiteral(" - ") + to.toString()));
    QVERIFY(from.date().year() > 2000);
    // The time axis counts seconds since the epoch as doubles. The cast to whole seconds makes its
    // bounds comparable with the edits.
    QCOMPARE(qint64(draw->scaleDiv().lowerBound()), from.toSecsSinceEpoch());
    QCOMPARE(qint64(draw->scaleDiv().upperBound()), to.toSecsSinceEpoch());
}

// The channel column is an index into ids, not a channel id.
void TestGraphFormArchiveChannels::periodProposal_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    // The last value is on 20 January 12:00, and a month earlier would be 20 December. The first
    // value is later than that, so the period begins at the first value, 10 January 12:00.
    QTest::newRow("a month before lies before the first value")
        << 0 << ReportFixture::at(2024, 1, 10, 12, 0) << ReportFixture::at(2024, 1, 20, 12, 0);
    // A month before 31 March would be 31 February, which is cut to the last day of that month, 29
    // February in 2024. The time of day stays 01:00. The first value, on 1 January, is earlier and
    // does not move the start.
    QTest::newRow("31 March gives 29 February")
        << 1 << ReportFixture::at(2024, 2, 29, 1, 0) << ReportFixture::at(2024, 3, 31, 1, 0);
}

void TestGraphFormArchiveChannels::periodProposal()
{
    QFETCH(int, channel);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    GraphFormArchiveChannels window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    auto *fromEdit = window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtFromArchChannel"));
    auto *toEdit = window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtToArchChannel"));
    // Only the first row selected sets the edits, so the window must start without a selection for
    // this click to count.
    clickRow(table, rowOf(window, ids.at(channel)));
    QCOMPARE(fromEdit->dateTime(), from);
    QCOMPARE(toEdit->dateTime(), to);
    // A second row, or taking it away again, leaves the period alone.
    clickRow(table, rowOf(window, ids.at(5)));
    // The values of ids.at(5) end at 12:29 on 10 January, so a proposal made from that channel
    // would differ from both expected ends.
    QCOMPARE(fromEdit->dateTime(), from);
    clickRow(table, rowOf(window, ids.at(5)));
    QCOMPARE(fromEdit->dateTime(), from);
    QCOMPARE(toEdit->dateTime(), to);
}

void TestGraphFormArchiveChannels::showDrawsTheChosenChannels()
{
    GraphFormArchiveChannels window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    // Nothing chosen: nothing drawn.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnShowArchGraph")),
                      Qt::LeftButton);
    QVERIFY(window.getCurves().isEmpty());
    // Nothing is selected yet, so one click on each row selects them all.
    for (int row = 0; row < table->rowCount(); ++row)
        clickRow(table, row);
    // The edits are set after the clicks, because the first click writes its own proposal into
    // them. January to the end of March covers the samples of all thirteen channels.
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtFromArchChannel"))
        ->setDateTime(ReportFixture::at(2024, 1, 1, 0, 0));
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtToArchChannel"))
        ->setDateTime(ReportFixture::at(2024, 4, 1, 0, 0));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnShowArchGraph")),
                      Qt::LeftButton);
    QCOMPARE(window.getCurves().size(), 13);
    // Pen widths run through 2, 3, 4 and start again, so curve 3 has width 2 like curve 0. Curve
    // 12 fits the same cycle, 12 % 3 = 0, and is checked below.
    const QList<int> widths {2, 3, 4, 2};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(window.getCurves().at(i)->pen().width(), widths.at(i));
    QCOMPARE(window.getCurves().at(12)->pen().color(), QColor(Qt::red));
    QCOMPARE(window.getCurves().at(12)->pen().width(), 2);
    QCOMPARE(window.getCurves().at(11)->pen().color(), QColor(Qt::black));
    // A second Show replaces the curves.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnShowArchGraph")),
                      Qt::LeftButton);
    QCOMPARE(window.getCurves().size(), 13);
    // The plot is asked as well as the window: the window's list could be new while curves of the
    // first Show were still attached to the plot, which would then hold 26.
    QCOMPARE(window.findChild<QwtPlot *>(QStringLiteral("archPlot"))
                 ->itemList(QwtPlotItem::Rtti_PlotCurve)
                 .size(),
             13);
    // Run under Xvfb with the platform xcb, the screen as a person sees it goes to this file.
    const QString screenshot = qEnvironmentVariable("VELTONIMAR_ARCHIVE_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        // The replot and the short wait let pending paint events run before the picture is taken.
        // Window id 0 stands for the whole screen, not just this window.
        window.findChild<QwtPlot *>(QStringLiteral("archPlot"))->replot();
        QTest::qWait(200);
        QVERIFY(window.screen()->grabWindow(0).save(screenshot));
    }
}

void TestGraphFormArchiveChannels::aSingleValueScalesTheAxisAroundIt()
{
    GraphFormArchiveChannels window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    // The edits are left alone here, so Show works on the period this click proposed for a channel
    // with one value.
    clickRow(table, rowOf(window, ids.at(2)));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnShowArchGraph")),
                      Qt::LeftButton);
    const QwtScaleDiv &scale
        = window.findChild<QwtPlot *>(QStringLiteral("archPlot"))->axisScaleDiv(QwtPlot::yLeft);
    // The stored 2150 is drawn as 21.5, a hundredth of it, and the axis reaches one unit to either
    // side: 20.5 to 22.5. With lowest and highest value equal, the data alone would give the axis
    // no height.
    QCOMPARE(scale.lowerBound(), 20.5);
    QCOMPARE(scale.upperBound(), 22.5);
}

// The answer and filter columns are what the file dialog returns, and written is the file expected
// afterwards. An empty written means that the report is refused.
void TestGraphFormArchiveChannels::reportFiles_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("xlsx") << "report.xlsx"
                          << ""
                          << "report.xlsx";
    // The format is recognised whatever the case of the suffix, and the file keeps the name
    // exactly as it was answered.
    QTest::newRow("png in capitals") << "picture.PNG"
                                     << ""
                                     << "picture.PNG";
    // With no suffix in the answer, the chosen filter supplies it: "document" becomes
    // "document.pdf".
    QTest::newRow("no suffix, pdf filter") << "document"
                                           << "PDF files(*.pdf)"
                                           << "document.pdf";
    QTest::newRow("unknown suffix") << "notes.txt"
                                    << ""
                                    << "";
}

void TestGraphFormArchiveChannels::reportFiles()
{
    QFETCH(QString, answer);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    // The recorder has to exist and hold its answers before the report button is clicked, as it
    // stands in for the file dialog and collects the message boxes.
    MessageBoxRecorder boxes;
    boxes.saveFiles = QStringList {path(answer)};
    boxes.saveFilters = QStringList {filter};
    GraphFormArchiveChannels window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    // Indexes 3 and 4 are "Архив 04" and "Архив 05", both with samples on the same thirty minutes.
    clickRow(table, rowOf(window, ids.at(3)));
    clickRow(table, rowOf(window, ids.at(4)));
    const QDateTime from = ReportFixture::at(2024, 1, 10, 0, 0);
    const QDateTime to = ReportFixture::at(2024, 1, 11, 0, 0);
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtFromArchChannel"))->setDateTime(from);
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtToArchChannel"))->setDateTime(to);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnShowArchGraph")),
                      Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnMakeArchReport")),
                      Qt::LeftButton);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().caption, QStringLiteral("Выбор папки для сохранения отчетов"));
    // The proposed name is built from the two edits, with a dot between hours and minutes. Only
    // the end is compared, since the folder before it depends on the machine.
    QVERIFY(boxes.asked.first().dir.endsWith(
        QStringLiteral("/archive_10.01.2024_00.00_11.01.2024_00.00")));
    if (written.isEmpty()) {
        // A refusal is one message box and no file under the answered name. The checks after this
        // branch read a file, so the test returns here.
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(!QFileInfo::exists(path(answer)));
        return;
    }
    QVERIFY2(QFileInfo::exists(path(written)), qPrintable(path(written)));
    QVERIFY(boxes.boxes.isEmpty());
    // Lower case sends "picture.PNG" to the png branch.
    const QString suffix = QFileInfo(written).suffix().toLower();
    if (suffix == QLatin1String("xlsx")) {
        const QJsonObject book = readXlsx(path(written));
        const QJsonArray sheets = book.value("sheets").toArray();
        QCOMPARE(sheets.size(), 1);
        const QJsonObject cells = sheets.first().toObject().value("cells").toObject();
        QVERIFY(cells.value("A2").toObject().value("value").toString().contains(
            from.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        QVERIFY(!cells.contains("A4"));
        // Row 5 holds the headings, so the samples fill rows 6 to 35: B35 must exist and A36 must
        // not.
        QCOMPARE(cells.value("A5").toObject().value("value").toString(), QStringLiteral("Дата"));
        QCOMPARE(cells.value("B5").toObject().value("value").toString(),
                 QStringLiteral("Архив 04"));
        // Thirty samples of each on the same minutes: thirty rows, the last one included.
        QVERIFY(cells.contains("B35"));
        QVERIFY(!cells.contains("A36"));
    } else if (suffix == QLatin1String("png")) {
        QImage picture(path(written));
        QCOMPARE(picture.size(), QSize(800, 600));
    } else {
        // Only the first page is searched, because both channels fit into one block of columns.
        const QStringList pages = pdfPagesText(path(written));
        QVERIFY(!pages.isEmpty());
        QVERIFY(squeezed(pages.first()).contains(QStringLiteral("Архив04")));
    }
}

void TestGraphFormArchiveChannels::sevenChannelsGiveTwoPdfBlocks()
{
    MessageBoxRecorder boxes;
    boxes.saveFiles = QStringList {path("seven.pdf")};
    GraphFormArchiveChannels window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    // Seven channels, "Архив 04" to "Архив 10", one more than a block of six columns holds.
    for (int i = 3; i < 10; ++i)
        clickRow(table, rowOf(window, ids.at(i)));
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtFromArchChannel"))
        ->setDateTime(ReportFixture::at(2024, 1, 10, 0, 0));
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtToArchChannel"))
        ->setDateTime(ReportFixture::at(2024, 1, 11, 0, 0));
    // Show is not clicked before this, so the report has to come from the selected rows and the
    // edits, not from curves already drawn.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnMakeArchReport")),
                      Qt::LeftButton);
    const QStringList pages = pdfPagesText(path("seven.pdf"));
    // Thirty rows fit on one page, so each block takes a page of its own: channels 04 to 09 on the
    // first, channel 10 alone on the second.
    QCOMPARE(pages.size(), 2);
    QVERIFY(squeezed(pages.at(0)).contains(QStringLiteral("Архив04")));
    QVERIFY(squeezed(pages.at(0)).contains(QStringLiteral("Архив09")));
    QVERIFY(!squeezed(pages.at(0)).contains(QStringLiteral("Архив10")));
    QVERIFY(squeezed(pages.at(1)).contains(QStringLiteral("Архив10")));
    QVERIFY(!squeezed(pages.at(1)).contains(QStringLiteral("Архив04")));
}

void TestGraphFormArchiveChannels::commonGridKeepsEachChannelsLastSample()
{
    QVector<double> grid;
    QVector<QVector<double>> values;
    // The function is static and needs neither window nor database. The grid is the sorted union
    // of both time lists, with the shared 200 entered once, and each channel gets one value per
    // grid time.
    GraphFormArchiveChannels::buildCommonGrid({{100, 200, 300}, {150, 200}},
                                              {{1, 2, 3}, {5, std::nan("")}}, grid, values);
    QCOMPARE(grid, QVector<double>({100, 150, 200, 300}));
    // Channel 0 has no sample at 150 and carries its value from 100 forward. Its last sample, at
    // 300, must survive although no later time follows.
    QCOMPARE(values.at(0), QVector<double>({1, 1, 2, 3}));
    // Grid times outside a channel's own samples get -32768: for channel 1 that is 100, before its
    // first sample, and 300, after its last.
    QCOMPARE(values.at(1).at(0), -32768.0);
    QCOMPARE(values.at(1).at(1), 5.0);
    // A NaN sample stays NaN and is not replaced by the 5 before it. NaN never equals itself, so
    // this channel is checked value by value instead of as a whole vector.
    QVERIFY(std::isnan(values.at(1).at(2)));
    QCOMPARE(values.at(1).at(3), -32768.0);
}

void TestGraphFormArchiveChannels::pickerHandsOnTheChannelNumbers()
{
    ArchiveChannelDialog picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    auto *table = picker.findChild<QTableWidget *>(QStringLiteral("tableArchiveChannel"));
    // The picker opens empty; its rows come from fillArchiveTable and keep the order of the list
    // given.
    QCOMPARE(table->rowCount(), 0);
    DeletedChannelInfo a {QStringLiteral("A1"), 41, QStringLiteral("Первый"),
                          ReportFixture::at(2024, 1, 1, 0, 0), ReportFixture::at(2024, 1, 2, 0, 0)};
    DeletedChannelInfo b {QStringLiteral("B2"), 42, QStringLiteral("Второй"),
                          ReportFixture::at(2024, 1, 1, 0, 0), ReportFixture::at(2024, 1, 2, 0, 0)};
    picker.fillArchiveTable({a, b});
    QCOMPARE(table->rowCount(), 2);
    clickRow(table, 1);
    // The spy is connected before the button is clicked, since it records only signals sent after
    // its creation.
    QSignalSpy chosen(&picker, &ArchiveChannelDialog::archChSelected);
    QTest::mouseClick(picker.findChild<QPushButton *>(QStringLiteral("btnSelectArchiveChannel")),
                      Qt::LeftButton);
    QCOMPARE(chosen.size(), 1);
    // The signal carries the channel number 42, not the row index 1 that was clicked.
    QCOMPARE(chosen.first().first().value<QVector<int>>(), QVector<int>({42}));
    QVERIFY(!picker.isVisible());
}

// The class is declared in a source file, so the moc output has to be included after it to supply
// its meta-object.
VELTONIMAR_TEST_MAIN(TestGraphFormArchiveChannels)
#include "tst_graphformarchivechannels.moc"
