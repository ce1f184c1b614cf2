#pragma once

#include "graphs/seriesstatistic.h"
#include "reports/reportsaverbase.h"

#include <QBrush>
#include <QDateTime>
#include <QObject>
#include <QPen>
#include <QPicture>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>

#include <qwt_scale_map.h>

#include <atomic>
#include <functional>
#include <memory>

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

// A series' curve as the plot draws it, drawn on the worker from the snapshot's samples.
struct GraphReportCurve
{
    // The index of its series in the snapshot.
    int series = -1;
    QPen pen;
    bool antialiased = false;
    bool hasSymbol = false;
    int symbolStyle = 0;
    QBrush symbolBrush;
    QPen symbolPen;
    QSize symbolSize;
    QwtScaleMap xMap;
    QwtScaleMap yMap;
};

// The plot recorded where its widget lives, without the curves of its series (recording
// many thousand points and symbols is what takes the time), and where those curves go.
struct GraphReportPlot
{
    QPicture frame;
    QRectF canvasRect;
    QTransform transform;
    QVector<GraphReportCurve> curves;
};

// Everything a graph report needs, in plain values: nothing of it points to a live object of
// the program, so that it can be written on a worker while the window goes on. The plot is
// recorded as a picture where its widget lives (recording is quick; drawing it into a PDF of
// many thousand points is not) and played into the files on the worker.
struct GraphReportSnapshot
{
    int graphId = 0;
    QString graphCaption;
    QDateTime from;
    QDateTime to;
    QDateTime created;
    QString user;
    QString enterprise;
    QString address;
    QVector<GraphReportSeries> series;
    // The table report: xlsx for the suffix "xlsx", else XML; empty for none.
    QString tableFile;
    // The PDF report; empty for none. Its first page shows pdfPlot, recorded for the rect
    // graphReportPdfPlotRect() gives.
    QString pdfFile;
    GraphReportPlot pdfPlot;
    int deltaDt = 900;
    double deltaValue = 0.3;
    // The picture report (800 x 600 on white) from picturePlot, recorded at the picture's own
    // resolution; with the creation time and the signature line when pictureTexts.
    QString pictureFile;
    GraphReportPlot picturePlot;
    bool pictureTexts = true;
};

// Where the plot goes on the PDF's first page, in the units of a picture recorded for it:
// x, y, width and height as the plot renderer takes them.
QRect graphReportPdfPlotRect();
// The size of the picture report.
const QSize graphReportPictureSize(800, 600);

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

// A graph report on the report workers (ReportWriterPool), where the program's end waits for
// it with every other report and journals it under its graph when it is not written whole;
// what it adds to the pool is its progress and the stop between two blocks of rows.
namespace GraphReportJobs {
using Answer = std::function<void(const GraphReportResult &)>;
// Writes the snapshot's files on a worker; answer gets the result in the thread of receiver
// by a queued call (none once receiver is gone).
void start(GraphReportSnapshot snapshot, std::shared_ptr<GraphReportProgress> progress,
           QObject *receiver, Answer answer);
// Any report's writing on a worker: the work reads nothing but what it holds. The graph and
// the files name the report in the journal when the program's end stops it.
void start(int graphId, const QStringList &files,
           std::function<GraphReportResult(GraphReportProgress *)> work,
           std::shared_ptr<GraphReportProgress> progress, QObject *receiver, Answer answer);
} // namespace GraphReportJobs
