// The journal exports against the floor of reading and writing the same rows:
//  - each of the six writers through the exporter (query on the cache thread, texts in slices
//    on the GUI thread, file on a report worker) for one journal and one format, from the call
//    to the answer that the file is closed, with the longest stall of the GUI thread that a
//    10 ms timer running all along sees (one figure per round);
//  - the same read, texts and file in one piece on one thread ("bare");
//  - the raw SELECT of the period on a forward-only query plus a plain QTextStream write of
//    the column texts joined by ";" (the floor of CSV and HTML);
//  - for PDF, the raw SELECT plus QPdfWriter drawing the same lines on A4 landscape pages.
//    Goal: each PDF journal from the call to its closed file within 1.3 x that floor; a miss
//    is named and makes the bench exit 1.
//  - the archive window's Show of a deleted channel with 30 days of minute values, against
//    loadChannelValuesFromDB plus a plain QwtPlotCurve on a plot of the same size.
// Usage: bench_journalreports [rows] [rounds]   (default 100000 rows of each journal, 3 rounds)

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "db/dbconnector.h"
#include "db/lightschedulestore.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "events/messages.h"
#include "graphs/forms/graphformarchivechannels.h"
#include "graphs/plotitems.h"
#include "model/gappsettings.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "reports/reportlogcsv.h"
#include "reports/reportloghtml.h"
#include "reports/reportlogpdf.h"
#include "reports/reportmessagelogevent.h"
#include "stallwatch.h"
#include "testdb.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>

namespace {

// Fills a private MariaDB server with event and message rows and then times the same period of
// each journal in three ways: through the exporter, in one piece on this thread, and as a bare
// read and write. The three passes share the from and to bounds and must agree on the row count,
// otherwise the run stops with exit code 1. Each figure is the median over the rounds, while the
// stalls are printed one a round. The second part stores one deleted channel and compares the
// archive window's button with a plain curve drawn from the same values. Only the PDF comparison
// can turn a completed run into a failing exit code.
QTextStream out(stdout);

// Takes the list by value, so the sort leaves the caller's order alone. An even count gives the
// mean of the two middle values: 5, 1, 3, 9 sorts to 1, 3, 5, 9 and yields 4.0. The list must not
// be empty; main keeps at least one round for that reason.
double median(QVector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2.0;
}

// The floor: the rows of the period read on a forward-only query, their column texts written
// as lines (to a text stream, or drawn on PDF pages). Returns the number of rows.
int rawExport(const char *table, const char *timeColumn, uint from, uint to, const QString &path,
              bool pdf)
{
    // Declared before the query, so it is destroyed after it and the connection stays held as long
    // as rows are read from it.
    ManagedConnection connection;
    if (!connection.isValid())
        return -1;
    QSqlQuery query(QSqlDatabase::database(connection.connection->name(), false));
    // Has to be set before the query is prepared and run. The rows are then read one way only,
    // which spares Qt from keeping those already passed.
    query.setForwardOnly(true);
    // Table and column names cannot be bound as values, so they are put into the text; main passes
    // only literals. BETWEEN takes both ends in, and the id settles the order of rows with the
    // same time.
    query.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN ? AND ? ORDER BY %2, id")
                      .arg(QLatin1String(table), QLatin1String(timeColumn)));
    query.addBindValue(QDateTime::fromSecsSinceEpoch(from));
    query.addBindValue(QDateTime::fromSecsSinceEpoch(to));
    if (!query.exec())
        return -1;
    const int columns = query.record().count();
    int rows = 0;
    QString line;
    if (!pdf) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        while (query.next()) {
            line.clear();
            for (int c = 0; c < columns; ++c) {
                line += query.value(c).toString();
                line += QLatin1Char(';');
            }
            line += QLatin1Char('\n');
            stream << line;
            ++rows;
        }
        // No flush is needed: the stream was declared after the file, so it is destroyed first and
        // writes out its buffer while the file is still open. That happens before the caller reads
        // its timer, so the last write is timed as well.
        return rows;
    }
    QPdfWriter writer(path);
    // Version and layout are set before the painter begins, so that they already hold for the
    // first page.
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer))
        return -1;
    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    // Measured on the painter after begin() and setFont(), so the height is in the units of the
    // PDF page and not of the screen. A height of 200 gives a step of 250, a quarter of a line
    // left free between rows.
    const int h = painter.fontMetrics().height();
    const int step = h + h / 4;
    int y = 600;
    while (query.next()) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            line += query.value(c).toString();
            line += QLatin1String("; ");
        }
        // Tested before a row is drawn, so a page is begun only when a row is waiting for it and
        // no empty page ends the file. With a page height of 10000 and a step of 250 the limit is
        // 8950: rows go at 600, 850 and so on to 8850, which makes 34 a page, and the next one
        // opens a new page.
        if (y >= writer.height() - step - 800) {
            writer.newPage();
            y = 600;
        }
        painter.drawText(300, y, line);
        y += step;
        ++rows;
    }
    // Ends the drawing within the timed call, so that completing the document counts towards the
    // floor.
    painter.end();
    return rows;
}

} // namespace

// The export as it was made in one piece on one thread: the rows read, every text made and the
// file written by the format's writer. Returns the number of rows.
class ReportMessageLogEventTesting
{
public:
    // Reads into a local list and hands its address to a writer that lives only for the one
    // expression, so the list outlives its user. A failed read returns -1 before a writer is made.
    static int events(uint from, uint to, const QString &base, const char *format)
    {
        QVector<ReportMessageLogEvent::EventLogRow> rows;
        if (!ReportMessageLogEvent::readEvents(from, to, rows))
            return -1;
        // The names are compared by content, and whatever is neither CSV nor HTML goes to the PDF
        // writer, so a new format needs its own branch here and in messages().
        const bool whole = qstrcmp(format, "CSV") == 0
            ? ReportLogEventCsv(from, to, &rows, base).saveReport()
            : qstrcmp(format, "HTML") == 0 ? ReportLogEventHtml(from, to, &rows, base).saveReport()
                                           : ReportLogEventPdf(from, to, &rows, base).saveReport();
        // A failed save gives -1 as well, so the caller's single comparison with the expected
        // count catches a failed read, a failed write and a short read alike.
        return whole ? rows.size() : -1;
    }
    static int messages(uint from, uint to, const QString &base, const char *format)
    {
        QVector<ReportMessageLogEvent::MessageLogRow> rows;
        if (!ReportMessageLogEvent::readMessages(from, to, rows))
            return -1;
        const bool whole = qstrcmp(format, "CSV") == 0
            ? ReportLogMessageCsv(from, to, &rows, base).saveReport()
            : qstrcmp(format, "HTML") == 0
            ? ReportLogMessageHtml(from, to, &rows, base).saveReport()
            : ReportLogMessagePdf(from, to, &rows, base).saveReport();
        return whole ? rows.size() : -1;
    }
};
using BareJournalExport = ReportMessageLogEventTesting;

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    // The platform plugin is chosen while the application object is built, so the variable must be
    // set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    // Text that is not a number converts to 0 and is raised to 1, so a mistyped argument gives a
    // run of one row and not the default.
    const int rowCount
        = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 1000000) : 100000;
    const int rounds = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 100) : 3;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchjournalreports"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    if (!loadOptionsID()) {
        out << "cannot load the parameter ids\n";
        return 1;
    }
    // The names between the percent signs match keys of the JSON arguments stored below. The last
    // text carries a semicolon and markup characters, which CSV and HTML have to treat specially.
    // The ids run from 1 to 3, and the journal rows pick them by remainder.
    const QStringList messages {QStringLiteral("Превышение верхнего порога %{Value}% на датчике"),
                                QStringLiteral("Обрыв соединения %{ConnectName}%"),
                                QStringLiteral("Давление; норма <5 бар> & выше")};
    for (int i = 0; i < messages.size(); ++i)
        if (!db.adminExec(QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?)"),
                          {i + 1, messages.at(i)})) {
            out << "messages not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    // Ids 1001 to 1020, the range that the event rows spread over with 1001 + k % 20.
    for (int id = 1; id <= 20; ++id)
        if (!insertObjectRow(db, 1000 + id, "channel_humidity")) {
            out << "objects not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    const char *types[] = {"info", "warning", "error", "user_log"};
    const char *informers[] = {"T", "M", "S", "U"};
    // Batches of 2000 rows bind 14 000 values for the events and 10 000 for the messages, well
    // under the 65 535 placeholders a MariaDB prepared statement can take. Larger batches or more
    // columns must stay below that.
    for (int first = 0; first < rowCount; first += 2000) {
        QStringList events;
        QStringList sent;
        QVariantList eventValues;
        QVariantList sentValues;
        for (int k = first; k < qMin(rowCount, first + 2000); ++k) {
            events << QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
            const QDateTime at = start.addSecs(k * 10);
            // Each column cycles at its own length. Row k = 7 gets id 8, object 1008, the time
            // 00:01:10, message 2, type user_log, Value 27 and COM7. Odd rows are closed five
            // seconds after they open; even ones bind a null date, so both open and closed events
            // reach the writers.
            eventValues << k + 1 << 1001 + k % 20 << at << 1 + k % messages.size()
                        << QString::fromLatin1(types[k % 4])
                        << QStringLiteral("{\"Value\": %1, \"ConnectName\": \"COM%2\", "
                                          "\"comment\": \"проверено; \\\"да\\\"\"}")
                               .arg(20 + k % 30)
                               .arg(k % 8)
                        << (k % 2 ? QVariant(at.addSecs(5)) : QVariant(QVariant::DateTime));
            sent << QStringLiteral("(?, ?, 'alarm', ?, ?, ?, 1, '')");
            sentValues << k + 1 << QString::fromLatin1(informers[k % 4])
                       << QStringLiteral("+7900%1").arg(k, 7, 10, QLatin1Char('0'))
                       << QStringLiteral("Тревога на датчике %1: =%2 <норма>").arg(k % 20).arg(k)
                       << at;
        }
        if (!db.adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, "
                                         "mesType, args, closeDT) VALUES ")
                              + events.join(QLatin1Char(',')),
                          eventValues)
            || !db.adminExec(QStringLiteral("INSERT INTO logmessages (id, informer, mestype, "
                                            "client, message, dtMessage, validate, errMess) "
                                            "VALUES ")
                                 + sent.join(QLatin1Char(',')),
                             sentValues)) {
            out << "journal rows not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }
    Messages::loadMessages();

    QTemporaryDir dir;
    GAppSettings *settings = GAppSettings::current();
    // The reports go to the temporary folder, which QTemporaryDir removes with its contents when
    // main returns.
    settings->setAppExportReportPath(dir.path());
    const uint from = uint(start.toSecsSinceEpoch());
    // One step past the last row: with 100 000 rows the last one lies at 999 990 s and the bound
    // at 1 000 000 s. The whole journal is therefore inside the period, which the row count checks
    // rely on.
    const uint to = uint(start.addSecs(qint64(rowCount) * 10).toSecsSinceEpoch());
    ReportMessageLogEvent *exporter = ReportMessageLogEvent::instance();

    out << QString::asprintf("journal reports of %d event and %d message rows, %d rounds "
                             "(medians)\n",
                             rowCount, rowCount, rounds);
    // The widths follow the row format further down: a number of 8 places plus " ms" fills 11, a
    // ratio of 7 plus "x" fills 8, and the size with " MB" fills 10. Change both together.
    out << QString::asprintf("%-22s %11s %11s %8s %11s %11s %10s\n", "", "to last file", "bare",
                             "ratio", "GUI stall", "raw floor", "file");
    // The exporter's query runs on the cache thread, so this has to come before the first export;
    // it is stopped once the last one has been answered.
    CacheProcessor::start();
    int goalsMissed = 0;
    const char *formats[] = {"CSV", "HTML", "PDF"};
    for (int journal = 0; journal < 2; ++journal) {
        const bool events = journal == 0;
        for (const char *format : formats) {
            settings->setExportReportFormats({QString::fromLatin1(format)});
            const bool pdf = qstrcmp(format, "PDF") == 0;
            const QString suffix = QString::fromLatin1(format).toLower();
            const QString file = ReportMessageLogEvent::fileBaseName(from, to, events) + "."
                + (suffix == QLatin1String("html") ? QStringLiteral("html") : suffix);
            QVector<qint64> writerNs;
            QVector<qint64> bareNs;
            QVector<qint64> rawNs;
            QVector<qint64> stalls;
            for (int round = 0; round < rounds; ++round) {
                // The name is the same in every round, so without this the size check after the
                // export could pass on the file of the round before.
                QFile::remove(file);
                // From the press to the answer that the last file is closed, with a 10 ms timer
                // on the GUI thread all along: its longest gap is the longest stall.
                StallWatch watch;
                QEventLoop loop;
                bool whole = false;
                // Captures the loop and the flag by reference; both live until the end of the
                // round, and the wait below does not end before the answer. The answer has to
                // arrive from the event loop: a quit() before exec() has no effect, and the wait
                // would then never end.
                const auto done = [&](bool written) {
                    whole = written;
                    loop.quit();
                };
                QElapsedTimer timer;
                watch.start();
                timer.start();
                if (events)
                    exporter->exportEvents(from, to, done);
                else
                    exporter->exportMessages(from, to, done);
                loop.exec();
                // Read before the watch is stopped, so that stopping it adds nothing to the
                // export's time.
                writerNs.append(timer.nsecsElapsed());
                stalls.append(watch.stop());
                if (!whole || QFileInfo(file).size() <= 0) {
                    out << "the " << format << " export failed: " << file << "\n";
                    return 1;
                }
                // The same read and file on this thread in one piece.
                const QString bare = dir.filePath(QStringLiteral("bare"));
                timer.restart();
                const int rows = events ? BareJournalExport::events(from, to, bare, format)
                                        : BareJournalExport::messages(from, to, bare, format);
                bareNs.append(timer.nsecsElapsed());
                // Covers the -1 of a failed export too. The run ends here because a ratio between
                // passes over different numbers of rows would mean nothing.
                if (rows != rowCount) {
                    out << "the bare export found " << rows << " rows\n";
                    return 1;
                }
                timer.restart();
                const int raw = rawExport(events ? "events_log" : "logmessages",
                                          events ? "openDT" : "dtMessage", from, to,
                                          dir.filePath(QStringLiteral("raw.") + suffix), pdf);
                rawNs.append(timer.nsecsElapsed());
                if (raw != rowCount) {
                    out << "the raw read found " << raw << " rows\n";
                    return 1;
                }
            }
            const double writerMs = median(writerNs) / 1e6;
            const double bareMs = median(bareNs) / 1e6;
            const double rawMs = median(rawNs) / 1e6;
            // Stalls of 12, 9 and 15 ms are joined to "12/9/15/", and the last slash is then cut
            // off. They are listed and not reduced to a median, so that a single bad round stays
            // visible.
            QString stallText;
            for (qint64 stall : qAsConst(stalls))
                stallText += QString::number(stall) + QLatin1Char('/');
            stallText.chop(1);
            out << QString::asprintf(
                "%-22s %8.0f ms %8.0f ms %7.2fx %8s ms %8.0f ms %7.1f MB\n",
                qPrintable(QStringLiteral("%1 %2").arg(events ? QStringLiteral("events")
                                                              : QStringLiteral("messages"),
                                                       QString::fromLatin1(format))),
                writerMs, bareMs, writerMs / bareMs, qPrintable(stallText), rawMs,
                QFileInfo(file).size() / 1e6);
            // With a floor of 2000 ms the limit is 2600 ms, and an export of 2700 ms is reported
            // as 1.35x. A miss is only counted, so the remaining formats are still measured and
            // printed.
            if (pdf && writerMs > 1.3 * rawMs) {
                ++goalsMissed;
                out << "GOAL MISSED: the " << (events ? "events" : "messages")
                    << " PDF within 1.3 x the raw floor ("
                    << QString::number(writerMs / rawMs, 'f', 2) << "x)\n";
            }
            out.flush();
        }
    }
    CacheProcessor::stop();

    // A deleted channel with a value a minute for 30 days.
    const int archiveId = 2000;
    // Adds a parameter name only where the lookup finds none, so one already in the table is not
    // doubled. storeValues below is given the same two keys.
    for (const char *key : {"channel.name", "channel.sensorIDStr"})
        if (db.adminQuery(QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?"),
                          {QString::fromLatin1(key)})
                .isEmpty())
            insertOptionName(db, key, key);
    // The order matters: the object row must exist before it can be marked deleted and given its
    // values. Its id 2000 lies outside the 1001 to 1020 of the journal objects.
    if (!insertObjectRow(db, archiveId, "channel_temperature")
        || !db.adminExec(QStringLiteral("UPDATE objects SET deleted = 1 WHERE id = ?"), {archiveId})
        || !storeValues(db, archiveId,
                        {{QStringLiteral("channel.name"), QStringLiteral("Архив")},
                         {QStringLiteral("channel.sensorIDStr"), QStringLiteral("43776")}})) {
        out << "the archive channel is not stored: " << db.lastAdminError() << "\n";
        return 1;
    }
    const int minutes = 30 * 24 * 60;
    // The 43 200 values go in as eight batches of 5000 and one of 3200. The values climb from 2000
    // to 2499 and start again every 500 minutes, so the curve is a sawtooth and not a flat line.
    for (int first = 0; first < minutes; first += 5000) {
        QStringList marks;
        QVariantList bound;
        for (int i = first; i < qMin(minutes, first + 5000); ++i) {
            marks << QStringLiteral("(?, ?, ?, ?)");
            bound << archiveId << i + 1 << start.addSecs(60LL * i) << 2000 + i % 500;
        }
        if (!db.adminExec(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                         "VALUES ")
                              + marks.join(QLatin1Char(',')),
                          bound)) {
            out << "archive values not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }
    // Built after the channel is stored, since the check below expects its table to list exactly
    // that one row.
    GraphFormArchiveChannels window;
    window.resize(839, 505);
    window.show();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableArchChannels"));
    auto *show = window.findChild<QPushButton *>(QStringLiteral("btnShowArchGraph"));
    auto *shownPlot = window.findChild<QwtPlot *>(QStringLiteral("archPlot"));
    if (!table || table->rowCount() != 1 || !show || !shownPlot) {
        out << "the archive window lists no channel\n";
        return 1;
    }
    table->selectRow(0);
    const QDateTime archiveTo = start.addSecs(60LL * minutes);
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtFromArchChannel"))->setDateTime(start);
    window.findChild<QDateTimeEdit *>(QStringLiteral("edtDtToArchChannel"))->setDateTime(archiveTo);
    QwtPlot plain;
    // The same size as the window's plot, so that both curves are drawn over the same area. The
    // size is read after the window has been shown and laid out.
    plain.resize(shownPlot->size());
    plain.show();
    QVector<qint64> showNs;
    QVector<qint64> plainNs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // click() returns once the directly connected slots have run, and the curve is inspected
        // straight after it. The measurement therefore holds only while loading and drawing are
        // done within the press itself.
        show->click();
        showNs.append(timer.nsecsElapsed());
        // Every round presses the button again, so exactly one curve also means that a new press
        // replaces the old curve and does not add to it.
        if (window.getCurves().size() != 1 || window.getCurves().first()->dataSize() != minutes) {
            out << "the archive curve holds no month of minutes\n";
            return 1;
        }
        timer.restart();
        QVector<double> times;
        QVector<double> values;
        double minimum = 0;
        double maximum = 0;
        loadChannelValuesFromDB(times, values, archiveId, start, archiveTo, minimum, maximum);
        auto *curve = new QwtPlotCurve(QStringLiteral("Архив"));
        curve->setSamples(times, values);
        curve->attach(&plain);
        plain.replot();
        plainNs.append(timer.nsecsElapsed());
        // Done after the timer is read, so the clean-up is not counted and the next round starts
        // with an empty plot. A detached curve no longer belongs to the plot, so it is deleted
        // here.
        curve->detach();
        delete curve;
    }
    const double showMs = median(showNs) / 1e6;
    const double plainMs = median(plainNs) / 1e6;
    // Shares the columns of the journal table with other meanings: the press stands under "to last
    // file", the plain curve under "bare", and the number of values follows the ratio.
    out << QString::asprintf("%-22s %8.0f ms %8.0f ms %7.2fx %7d values\n", "archive Show", showMs,
                             plainMs, showMs / plainMs, minutes);
    return goalsMissed == 0 ? 0 : 1;
}
