// The real program on a virtual display of 1600 x 900, polling an instrument on a stored
// RTU-over-TCP line every 500 ms, while it writes the automatic export of a graph of ten series
// over 31 days (a table and a PDF): the export is due at start, and the graph window shows the
// graph. From before the export starts to after its last file is closed the instrument is asked
// without a pause of more than 1.5 s and the program logs and journals no time-out; the files
// are whole, and the graph window's progress bar moves while they are written. Pictures of the
// window with the bar at different values are kept.

#include "logfiles.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "reportreaders.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 600;
constexpr int deviceId = 601;
constexpr int firstChannelId = 610;
constexpr int graphId = 630;
constexpr int firstSeriesId = 640;
constexpr int seriesCount = 10;
constexpr qint64 day = 86400;
constexpr qint64 exportSpan = 31 * day;
// The longest pause between two requests of the instrument that the polling may show.
constexpr qint64 longestGapMs = 1500;
const QString graphCaption = QStringLiteral("Склад");
const QString reportJournaled = QStringLiteral("Создание графического отчета");
const QString linkLost = QStringLiteral("Обрыв соединения %{ConnectName}%");
const QString answerTimedOut = QStringLiteral("TimeoutRecivePack");

// The instrument's line, served from a thread of its own: what the test does meanwhile (a
// picture, a query) holds back no answer to the program, and each request is timed as it
// comes.
class ServedLine
{
public:
    ServedLine()
        : simulator(new ModbusSimulator(ModbusSimulator::Link::RtuOverTcp)),
          instrument(std::make_shared<VeltoInstrument>(1))
    {
        instrument->setSerial(0, {0, 0, 0, 0xB2A1});
        instrument->setDeviceRanges(0, -4000, 8000, 0, 10000);
        instrument->setValues(0, 2150, 4530, 0x0201);
        simulator->addDevice(1, instrument);
        simulator->moveToThread(&thread);
        thread.start();
    }
    ~ServedLine()
    {
        // Deleted in its own thread, which deletes what is left to delete as it ends.
        simulator->deleteLater();
        thread.quit();
        thread.wait();
    }
    ServedLine(const ServedLine &) = delete;
    ServedLine &operator=(const ServedLine &) = delete;

    bool start()
    {
        bool ok = false;
        QMetaObject::invokeMethod(
            simulator, [this] { return simulator->start(); }, Qt::BlockingQueuedConnection, &ok);
        return ok;
    }
    QList<qint64> requestTimes() const
    {
        QList<qint64> times;
        QMetaObject::invokeMethod(
            simulator, [this] { return simulator->requestTimes(); }, Qt::BlockingQueuedConnection,
            &times);
        return times;
    }
    // The instrument falls silent.
    void silence()
    {
        QMetaObject::invokeMethod(
            simulator, [this] { simulator->setFault(ModbusSimulator::Fault::Silence); },
            Qt::BlockingQueuedConnection);
    }
    // Set once start() returned: read in the simulator's thread only until then.
    StoredObject connection() const { return storedConnection(connectionId, *simulator); }

private:
    QThread thread;
    ModbusSimulator *simulator;
    std::shared_ptr<VeltoInstrument> instrument;
};

// The files of the export folder, by name, with their sizes.
QMap<QString, qint64> exportFiles(const QString &folder)
{
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(it.filePath(), it.fileInfo().size());
    }
    return files;
}

QString fileEndingWith(const QMap<QString, qint64> &files, const QString &suffix)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (it.key().endsWith(suffix))
            return it.key();
    return QString();
}

// How far the progress bar at the bottom of the graph window is filled in a picture of the
// screen: the longest run of the bar's blue in a row of the screen's bottom, in pixels; 0 when
// no bar is filled.
int progressChunk(const QImage &screen)
{
    int longest = 0;
    for (int y = std::max(0, screen.height() - 40); y < screen.height(); ++y) {
        int run = 0;
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb p = screen.pixel(x, y);
            const bool blue
                = qBlue(p) >= 180 && qRed(p) <= 110 && qGreen(p) >= 120 && qGreen(p) <= 200;
            run = blue ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

} // namespace

class TestExportWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pollingGoesOnWhileTheAutomaticExportOf31DaysIsWritten();

private:
    // The station's objects: the line, the instrument polled every 500 ms, ten channels with
    // 31 days of a minute a point, and their graph, whose automatic export of 31 days (table
    // and PDF) into the folder is due.
    bool storePlant(const TestDatabase &db, const ServedLine &line, const QString &folder,
                    qint64 now);
};

void TestExportWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString missing = ProgramOnDisplay::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is missing")));
}

bool TestExportWorkstation::storePlant(const TestDatabase &db, const ServedLine &line,
                                       const QString &folder, qint64 now)
{
    QList<StoredObject> objects {line.connection(),
                                 {deviceId,
                                  VeltoDevice::staticTypeName(),
                                  {{"device.name", "Прибор 1"},
                                   {"device.address", "1"},
                                   {"device.pollServiceID", QString::number(connectionId)},
                                   {"device.readTime", "500"}}}};
    // Colours as the graph window packs them: red in the low byte.
    const QList<int> colours {0x0000C0, 0xC00000, 0x008000, 0x0080FF, 0x800080,
                              0x808000, 0xFF00FF, 0x404040, 0x00C0C0, 0x2060A0};
    for (int i = 0; i < seriesCount; ++i) {
        const bool humidity = i % 2;
        objects.append(
            {firstChannelId + i,
             humidity ? QStringLiteral("channel_humidity") : QStringLiteral("channel_temperature"),
             {{"channel.name",
               QStringLiteral("%1 %2").arg(humidity ? "Влажность" : "Температура").arg(i + 1)}}});
        objects.append({firstSeriesId + i,
                        QStringLiteral("series"),
                        {{"series.seriesChannelID", QString::number(firstChannelId + i)},
                         {"series.seriesGraphID", QString::number(graphId)},
                         {"series.seriesColor", QString::number(colours.at(i))}}});
    }
    // Last exported 31 days and a minute ago, every 31 days: due now, for the 31 days before
    // that minute.
    objects.append({graphId,
                    QStringLiteral("graph"),
                    {{"graph.graphName", graphCaption},
                     {"graph.autoExportEnabled", "1"},
                     {"graph.autoExportXlsx", "1"},
                     {"graph.autoExportPdf", "1"},
                     {"graph.autoExportPeriod", QString::number(exportSpan)},
                     {"graph.autoExportLast", QString::number(now - exportSpan - 60)},
                     {"graph.autoExportTemplate",
                      folder
                          + QStringLiteral("/%GRAPH_NAME%/%Y_START%_%M_START%_%D_START%_%H_START%_"
                                           "%mm_START%.xlsx")}}});
    if (!storeObjects(db, objects)) {
        qWarning() << db.lastAdminError();
        return false;
    }
    // A minute a point from 31 days and a minute ago up to now: a daily wave with a missing
    // value now and then, each channel shifted by two hours.
    const qint64 start = now - exportSpan - 60;
    const int points = int((now - start) / 60) + 1;
    for (int i = 0; i < seriesCount; ++i) {
        const int base = i % 2 ? 5500 : 2150;
        if (!db.adminExec(
                QStringLiteral(
                    "INSERT INTO `%1`.channelvalues (objectID, id, dt, newValue) SELECT ?, seq + "
                    "1, "
                    "FROM_UNIXTIME(? + seq * 60), IF(MOD(seq, 997) = 0, -32768, ? + ROUND(500 * "
                    "SIN(2 * PI() * MOD(? + seq * 60 + ?, 86400) / 86400)) + MOD(seq * 13, 40)) "
                    "FROM `%1`.seq_0_to_%2")
                    .arg(db.name())
                    .arg(points - 1),
                {firstChannelId + i, start, base, start, i * 7200})) {
            qWarning() << db.lastAdminError();
            return false;
        }
    }
    return true;
}

void TestExportWorkstation::pollingGoesOnWhileTheAutomaticExportOf31DaysIsWritten()
{
    TestDatabase db(QStringLiteral("export_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("ExportWs"));
    QVERIFY(station.isValid());
    ServedLine line;
    QVERIFY(line.start());
    QVERIFY(makeStationDatabase(db, station));
    QTemporaryDir exportRoot;
    QVERIFY(exportRoot.isValid());
    const QString folder = exportRoot.path();
    QVERIFY(storePlant(db, line, folder, QDateTime::currentSecsSinceEpoch()));

    const QString deployment = station.configDir() + QStringLiteral("/KorvathWorks/deployment.ini");
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QVERIFY(QDir().mkpath(pictures));
    const auto picture = [&](const QString &name) {
        return pictures + QStringLiteral("/exportworkstation-") + name + QStringLiteral(".png");
    };
    const QString pollLog = QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
        + QStringLiteral("/Logs_") + db.name() + QStringLiteral("/Poll");
    const QString dbLog = QFileInfo(pollLog).absolutePath() + QStringLiteral("/DB");

    VirtualDisplay display;
    QVERIFY(display.start(QStringLiteral("1600x900x24")));
    // Level 2 of the debug logs: each time-out of an answer is written to the poll log.
    std::unique_ptr<QProcess> program(display.startProgram(
        QStringLiteral(VELTONIMAR_PROGRAM), station, deployment, {QStringLiteral("-v=2")}));
    QVERIFY(program->waitForStarted());
    StopsAtEnd stops(program.get());
    const QString window
        = display.waitForWindow(program->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!window.isEmpty(), program->readAll().constData());
    QVERIFY(waitForJournalRecord(
        db, QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%"), 60000));
    // The window within the screen, its frame counted: the bottom of the graph window, where
    // the progress bar shows, is in sight.
    display.xdotool(
        {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY(waitUntil([&] { return display.geometry(window).y() > 0; }, 10000));
    display.xdotool({QStringLiteral("windowsize"), window, QStringLiteral("1600"),
                     QString::number(900 - display.geometry(window).y())});
    QVERIFY(waitUntil([&] { return display.geometry(window).bottom() < 900; }, 10000));
    const QRect frame = display.geometry(window);

    // The graph window of the graph: its block in the graphs list, the first tab.
    display.xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + 28),
                     QString::number(frame.y() + 40)});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(700);
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                     QStringLiteral("120"), QStringLiteral("51")});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});

    // The polling begins a few seconds after the start; the export is due at the first search
    // for due graphs, half a minute after the start. From the time the polling runs to the
    // journal line of the export, which follows its last file, the program polls on while the
    // export is written, and the window is pictured meanwhile.
    QVERIFY2(waitUntil([&] { return line.requestTimes().size() >= 6; }, 60000),
             "the instrument is not polled");
    const qint64 watchFrom = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(exportFiles(folder).isEmpty()
                 && !readLogFolder(dbLog).contains(QLatin1String("StartAutoexport")),
             "the export began before it was watched");
    // The window shows the graph's last hour, without a bar.
    QVERIFY(display.screenshot(picture(QStringLiteral("shown"))));
    QVERIFY(display.painted(picture(QStringLiteral("shown")), window));
    qint64 pdfSeen = 0;
    QStringList shots;
    QList<int> chunks;
    QElapsedTimer waited;
    waited.start();
    while (journalRecordCount(db, reportJournaled) < 1 && waited.elapsed() < 240000) {
        // Pictures once the export began, as its own log line says.
        if (readLogFolder(dbLog).contains(QLatin1String("StartAutoexport"))) {
            const QString shot = picture(QStringLiteral("export-%1").arg(shots.size()));
            if (display.screenshot(shot)) {
                shots.append(shot);
                chunks.append(progressChunk(QImage(shot)));
            }
        }
        if (!pdfSeen && !fileEndingWith(exportFiles(folder), QStringLiteral(".pdf")).isEmpty())
            pdfSeen = QDateTime::currentMSecsSinceEpoch();
        QTest::qWait(200);
    }
    const qint64 watchTo = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(journalRecordCount(db, reportJournaled) == 1, "the export was not journaled");

    // The bar was in sight and moved: pictures of it at different values. The picture of the
    // window before the export shows none. Of the first pictures of each value four are kept,
    // spread from the first to the last.
    QCOMPARE(progressChunk(QImage(picture(QStringLiteral("shown")))), 0);
    QList<int> distinct;
    for (int i = 0; i < shots.size(); ++i)
        if (chunks.at(i) > 0 && (distinct.isEmpty() || chunks.at(distinct.last()) != chunks.at(i)))
            distinct.append(i);
    QString seen;
    for (int chunk : qAsConst(chunks))
        seen += QString::number(chunk) + QLatin1Char(' ');
    QVERIFY2(distinct.size() >= 2, qPrintable(QStringLiteral("bar filled by ") + seen));
    QList<int> keptShots;
    for (int k = 0; k < 4; ++k) {
        const int shot = distinct.at(k * (distinct.size() - 1) / 3);
        if (!keptShots.contains(shot))
            keptShots.append(shot);
    }
    for (int i = 0; i < shots.size(); ++i) {
        const int kept = keptShots.indexOf(i);
        if (kept < 0) {
            QFile::remove(shots.at(i));
            continue;
        }
        const QString name = picture(QStringLiteral("progress-%1").arg(kept + 1));
        QFile::remove(name);
        QVERIFY(QFile::rename(shots.at(i), name));
    }
    qInfo().noquote() << QStringLiteral("the bar filled by %1 pixels").arg(seen);

    // No pause of the polling over the whole watch.
    QList<qint64> inWatch;
    for (qint64 t : line.requestTimes())
        if (t >= watchFrom && t <= watchTo)
            inWatch.append(t);
    QVERIFY(!inWatch.isEmpty());
    inWatch.prepend(watchFrom);
    inWatch.append(watchTo);
    qint64 longest = 0;
    QStringList pauses;
    for (int i = 1; i < inWatch.size(); ++i) {
        const qint64 pause = inWatch.at(i) - inWatch.at(i - 1);
        longest = std::max(longest, pause);
        if (pause > longestGapMs)
            pauses << QStringLiteral("%1 ms after %2")
                          .arg(pause)
                          .arg(QDateTime::fromMSecsSinceEpoch(inWatch.at(i - 1))
                                   .toString("hh:mm:ss.zzz"));
    }
    qInfo().noquote() << QStringLiteral("%1 requests over %2 ms of watch, the longest pause %3 "
                                        "ms; the PDF seen at %4 ms")
                             .arg(inWatch.size() - 2)
                             .arg(watchTo - watchFrom)
                             .arg(longest)
                             .arg(pdfSeen ? pdfSeen - watchFrom : -1);
    QVERIFY2(pauses.isEmpty(), qPrintable(pauses.join(QStringLiteral(", "))));
    // The PDF was seen open while the instrument was asked.
    QVERIFY(pdfSeen > 0);
    int whilePdf = 0;
    for (qint64 t : inWatch)
        whilePdf += t > pdfSeen && t < watchTo ? 1 : 0;
    qInfo().noquote() << QStringLiteral("%1 requests while the PDF was written").arg(whilePdf);
    QVERIFY(whilePdf > 0);

    // No answer timed out, no link was lost.
    const QString logged = readLogFolder(pollLog);
    QVERIFY2(!logged.contains(answerTimedOut), qPrintable(logged.right(2000)));
    QCOMPARE(journalRecordCount(db, linkLost), 0);
    // The log does show a time-out when there is one: the instrument falls silent.
    line.silence();
    QVERIFY2(waitUntil([&] { return readLogFolder(pollLog).contains(answerTimedOut); }, 30000),
             qPrintable(pollLog));
    QCOMPARE(stopProcess(program.get()), 0);

    // The files are whole.
    const QMap<QString, qint64> files = exportFiles(folder);
    const QString table = fileEndingWith(files, QStringLiteral(".xlsx"));
    const QString pdf = fileEndingWith(files, QStringLiteral("_.pdf"));
    QVERIFY2(!table.isEmpty() && !pdf.isEmpty(), qPrintable(QStringList(files.keys()).join(' ')));
    const QList<QPair<QString, int>> sheets = xlsxSheetRows(table);
    QVERIFY2(!sheets.isEmpty(), qPrintable(table));
    // A row a minute over the 31 days, and the heads and statistics above them.
    QVERIFY2(sheets.first().second > exportSpan / 60,
             qPrintable(QString::number(sheets.first().second)));
    // Of many hundred pages (pdfinfo reads the whole file's table of its objects): the first
    // names the graph, the last is the page of the sensors.
    const int pages = pdfInfo(pdf).value(QStringLiteral("Pages")).toInt();
    QVERIFY2(pages > 100, qPrintable(QString::number(pages)));
    const QStringList first = pdfPagesText(pdf, true, 1, 1);
    QVERIFY(!first.isEmpty() && first.first().contains(graphCaption));
    const QStringList last = pdfPagesText(pdf, true, pages, pages);
    QVERIFY(!last.isEmpty() && last.first().contains(QStringLiteral("Температура 1")));
    qInfo().noquote() << shots.size() << "pictures," << pages << "pages";
    QDir(QFileInfo(pollLog).absolutePath()).removeRecursively();
}

QTEST_GUILESS_MAIN(TestExportWorkstation)
#include "tst_exportworkstation.moc"
