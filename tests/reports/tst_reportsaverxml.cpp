// The XML table report: byte for byte the document of a known report, well-formed for
// xmllint, and the forms of its edge cases.

#include "graphs/seriesmodel.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/reportsaverxml.h"
#include "testapplication.h"
#include "testfiles.h"

#include <QtTest>

#include <cmath>

// Runs ReportSaverXml through its call order, which is construct, begin, rows, then finish() or
// the destructor, and checks the bytes left on disk. Each saver whose file is read back sits in a
// block of its own, so it is destroyed before the reading starts. One test compares a full report
// with a golden file after putting in this run's channel indexes; a table of small documents is
// compared from the second line on, with the XML declaration checked apart. The remaining tests
// cover a longer file already at the path and a path that cannot be opened.
class TestReportSaverXml : public ReportTestCase
{
    Q_OBJECT
public:
    TestReportSaverXml() : ReportTestCase(QStringLiteral("reportsaverxml")) { }
    static void initMain() { ReportFixture::fixZone(); }

private slots:
    void documentIsTheGoldenOne();
    void edgeCases_data();
    void edgeCases();
    void longerOldFileLeavesNothingBehind();
    void unwritableFileIsReportedIncomplete();

private:
    // Gathers pointers in the order in which the graph's list visits its series; the list owns
    // nothing. The order matters, as the second entry is renamed below and the values of a data
    // row follow the same columns.
    QList<SeriesModel *> seriesOf(GraphModel *graph) const
    {
        QList<SeriesModel *> list;
        graph->getSeriesList().forEachType([&list](SeriesModel *s) { list.append(s); });
        return list;
    }
    // Cuts off everything through the first line break, which is the declaration. Without a line
    // break indexOf() gives -1 and the whole document is returned, so a missing declaration shows
    // up in the comparison.
    static QByteArray body(const QByteArray &document)
    {
        return document.mid(document.indexOf('\n') + 1);
    }
};

void TestReportSaverXml::documentIsTheGoldenOne()
{
    IChannel *first = fixture.channel(app(), "channel_temperature", QStringLiteral("Склад 1"),
                                      QStringLiteral("A1B2C3"));
    IChannel *second = fixture.channel(app(), "channel_humidity", QStringLiteral("Склад 2"),
                                       QStringLiteral("0F1E"));
    QVERIFY(first && second);
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {first, second});
    QList<SeriesModel *> series = seriesOf(graph);
    QCOMPARE(series.size(), 2);
    // An ampersand and angle brackets in a series name put the escaping of names into the golden
    // comparison, beside the quotes of the title.
    series.at(1)->setName(QStringLiteral("Влажность & <точка 2>"));

    SStatistic a;
    initStatisticValue(1000, 3000, 1500, 2500, &a);
    analizValue(5, 100, &a);
    analizValue(23.45, 160, &a);
    analizValue(35, 220, &a);
    stopAnaliz(400, &a);
    // No value is fed in and stopAnaliz() is not called, so this one covers the statistics rows of
    // a channel that measured nothing.
    SStatistic unset;
    initStatisticValue(-32768, 32768, -32768, 32768, &unset);

    const QString file = path(QStringLiteral("golden.xml"));
    {
        ReportSaverXml saver(file);
        saver.beginWithStatistics(QStringLiteral("Склад \"Север\" №1"), reportColumnsOf(series),
                                  ReportFixture::at(2025, 3, 6, 8, 5),
                                  ReportFixture::at(2025, 3, 7, 8, 5));
        saver.writeStatisticsRows(QStringLiteral("Склад 1"), false, a, QStringLiteral("Аmax:"));
        saver.writeStatisticsRows(QStringLiteral("Склад 1"), true, a, QStringLiteral("Пmax:"));
        saver.writeStatisticsRows(QStringLiteral("Склад 2"), false, unset, QString());
        const double t = double(ReportFixture::at(2025, 3, 6, 9, 0).toSecsSinceEpoch());
        saver.writeDataRows(t, {21.5, 0.25});
        saver.writeDataRows(t + 60.7, {-32768.0, 1e6});
        saver.writeDataRows(t + 120, {std::nan(""), -3.125});
        saver.writeDataRows(-1, {1, 2});
        saver.writeDataRows(std::nan(""), {1, 2});
        // finish() is asked while the saver still lives; the end of the block then destroys it,
        // before the file is read.
        QVERIFY(saver.finish());
    }
    const QByteArray written = readFile(file);
    const QByteArray golden
        = readFile(QStringLiteral(VELTONIMAR_SOURCE_DIR "/tests/reports/golden/graph-report.xml"));
    // Checked by itself, so that an unread golden file fails here and not as a puzzling difference
    // of bytes.
    QVERIFY(!golden.isEmpty());
    // The channels' own serials and indexes are those of this run's channels.
    QByteArray expected = golden;
    expected.replace("@INDEX1@", QByteArray::number(first->getChannelIndex()));
    expected.replace("@INDEX2@", QByteArray::number(second->getChannelIndex()));
    QCOMPARE(written, expected);
    QByteArray said;
    QVERIFY2(xmllintClean(file, &said), said.constData());
}

void TestReportSaverXml::edgeCases_data()
{
    QTest::addColumn<int>("seriesCount");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<QVector<double>>>("rows"); // time first, then the values
    QTest::addColumn<QByteArray>("expected"); // the document after the declaration

    QTest::newRow("no series, no rows: empty Columns and Data")
        << 0 << QStringLiteral("Г") << QList<QVector<double>> {}
        << QByteArray("<Graph name=\"Г\"><Report><Columns/><Data/></Report></Graph>");
    // The time is in seconds since 1970 and is written in the fixed zone: 3600 is 01:00 UTC and
    // comes out as 04:00:00, three hours ahead. Both -32768 and NaN count as missing.
    QTest::newRow("a row of missing values: self-closed columns, valid 0")
        << 0 << QStringLiteral("Г") << QList<QVector<double>> {{3600, -32768, std::nan("")}}
        << QByteArray("<Graph name=\"Г\"><Report><Columns/><Data><Row><DateTime>1970-01-01 "
                      "04:00:00</DateTime><Column index=\"0\" valid=\"0\"/><Column index=\"1\" "
                      "valid=\"0\"/></Row></Data></Report></Graph>");
    // The bytes 0x01 and 0x1F go, since XML 1.0 cannot hold them; the tab, the line feed and the
    // carriage return stay as they are inside the attribute.
    QTest::newRow("control characters are dropped, tab and line breaks kept")
        << 0 << QStringLiteral("a\x01\tb\nc\rd\x1f") << QList<QVector<double>> {}
        << QByteArray("<Graph name=\"a\tb\nc\rd\"><Report><Columns/><Data/></Report></Graph>");
    // Numbers keep six significant digits: 1234567 becomes 1.23457e+06, while -0.000125 is still
    // written without an exponent.
    QTest::newRow("quotes escaped in attributes only, numbers with a point")
        << 0 << QStringLiteral("\"<&>\"") << QList<QVector<double>> {{0, 1234567, -0.000125}}
        << QByteArray("<Graph name=\"&quot;&lt;&amp;&gt;&quot;\"><Report><Columns/><Data><Row>"
                      "<DateTime>1970-01-01 03:00:00</DateTime><Column index=\"0\" "
                      "valid=\"1\">1.23457e+06</Column><Column index=\"1\" "
                      "valid=\"1\">-0.000125</Column></Row></Data></Report></Graph>");
}

void TestReportSaverXml::edgeCases()
{
    QFETCH(QString, title);
    QFETCH(QList<QVector<double>>, rows);
    QFETCH(QByteArray, expected);
    const QString file = path(QStringLiteral("edge.xml"));
    {
        // finish() is not called here: the expected documents are closed, so the destructor has to
        // write the end tags by itself.
        ReportSaverXml saver(file);
        saver.beginWithStatistics(title, {}, QDateTime(), QDateTime());
        // A row needs at least its time, because first() may not be called on an empty vector.
        for (const QVector<double> &row : rows)
            saver.writeDataRows(row.first(), row.mid(1));
    }
    const QByteArray written = readFile(file);
    QCOMPARE(written.left(written.indexOf('\n') + 1),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"));
    QCOMPARE(body(written), expected);
    QByteArray said;
    QVERIFY2(xmllintClean(file, &said), said.constData());
}

void TestReportSaverXml::longerOldFileLeavesNothingBehind()
{
    const QString file = path(QStringLiteral("old.xml"));
    // The new document is a single line, so a file overwritten in place without being shortened
    // would keep almost 100000 of these bytes behind it.
    QVERIFY(writeFile(file, QByteArray(100000, 'x')));
    {
        ReportSaverXml saver(file);
        // The data-only form has no XML kind: the document stays the declaration.
        saver.beginDataOnly(QStringLiteral("Архивный"), {QStringLiteral("a")}, {}, QDateTime(),
                            QDateTime());
    }
    QCOMPARE(readFile(file),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"));
}

void TestReportSaverXml::unwritableFileIsReportedIncomplete()
{
    const QString file = path(QStringLiteral("missing-folder/report.xml"));
    // The folder is not made here, so the file cannot be opened. The calls that follow must still
    // be harmless, and finish() is where the failure is told.
    ReportSaverXml saver(file);
    saver.beginWithStatistics(QStringLiteral("Г"), {}, QDateTime(), QDateTime());
    saver.writeDataRows(0, {1});
    QVERIFY(!saver.finish());
    QVERIFY(!QFileInfo::exists(file));
}

VELTONIMAR_TEST_MAIN(TestReportSaverXml)
#include "tst_reportsaverxml.moc"
