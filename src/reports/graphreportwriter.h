#pragma once

#include "graphs/seriesstatistic.h"
#include "reports/reportsaverbase.h"

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class ReportSaverPdf;

// One series of a graph report as the graph window held it when the report was asked for.
struct GraphReportSeries
{
    ReportColumnInfo column;
    // The name of its statistics rows: the channel's caption, else the series'.
    QString name;
    // The limits its statistics start from, in hundredths as the range setup keeps them
    // (-32768 when the channel has none).
    double lowA = -32768;
    double highA = -32768;
    double lowB = -32768;
    double highB = -32768;
    // The type texts of its two statistics rows ("Аmax:…", "Пmax:…").
    QString deviceMaxType;
    QString progMaxType;
    // Its entry on the PDF's sensors page; empty when the channel is gone.
    QString sensorEntry;
    // The samples it held (shared copies: the window may change its own meanwhile).
    QVector<double> times;
    QVector<double> values;
};

// Everything a graph report needs, in plain values: nothing of it points to a live object of
// the program, so that it can be written on a worker while the window goes on. The PDF, when
// asked for, comes begun: its first page (the headings and the drawn plot) is drawn from the
// plot widget where the widget lives; the rest is written with the table.
struct GraphReportSnapshot
{
    int graphId = 0;
    QString graphCaption;
    QDateTime from;
    QDateTime to;
    QDateTime created;
    QString user;
    QVector<GraphReportSeries> series;
    // The table report: xlsx for the suffix "xlsx", else XML; empty for none.
    QString tableFile;
    // The PDF report with its first page drawn; null for none.
    std::shared_ptr<ReportSaverPdf> pdf;
    QString pdfFile;
    int deltaDt = 900;
    double deltaValue = 0.3;
    // The picture report, drawn where the plot lives; its file is written with the rest.
    QString pictureFile;
    QImage picture;
};

struct GraphReportResult
{
    // Every file asked for was written whole.
    bool complete = false;
    // The program's end stopped the writing.
    bool cancelled = false;
    // The files written whole, in the order table, PDF, picture.
    QStringList files;
    QStringList failedFiles;
    // The statistics of the series, in series order.
    QVector<SStatistic> statistics;
};

// What a person sees of a report being written, and the program's end's request to stop.
struct GraphReportProgress
{
    std::atomic<int> done {0};
    std::atomic<int> total {1};
    std::atomic<bool> cancel {false};
    // A percent of the rows written of the rows in the snapshot.
    int percent() const;
};

// Writes the report's files in the calling thread; reads nothing but the snapshot.
GraphReportResult writeGraphReport(const GraphReportSnapshot &snapshot,
                                   GraphReportProgress *progress = nullptr);

// The sample times of the series within [from, to], once each, ascending.
QVector<double> graphReportTimes(const QVector<GraphReportSeries> &series, double from, double to);

// The reports being written, so that the program's ordered end can wait for them.
namespace GraphReportJobs {
// Starts the writing on a worker of the global pool; the future answers with the result.
QFuture<GraphReportResult> start(GraphReportSnapshot snapshot,
                                 std::shared_ptr<GraphReportProgress> progress);
// Starts any report's writing on a worker: the work reads nothing but what it holds. The
// graph and the files name the report in the journal when the program's end stops it.
QFuture<GraphReportResult> start(int graphId, const QStringList &files,
                                 std::function<GraphReportResult(GraphReportProgress *)> work,
                                 std::shared_ptr<GraphReportProgress> progress);
// How many writes have not ended.
int running();
// Waits up to ms for the writes in flight, then asks the rest to stop and waits for them
// to leave their files; journals each report that was not written whole. GUI thread.
void finishAtExit(int ms);
} // namespace GraphReportJobs
