#pragma once

#include "channels/cacheprocessor.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class DiscontinuousCurve;
class IChannel;
class QLabel;
class QwtPlot;
class SeriesModel;
class StepCurve;

// The run-time data of one series while a graph window shows it: the points of the channel's
// history over the period on view, the curve drawing them, up to four threshold lines, the
// extremes that scale the value axis and the label naming the series and showing the value
// under the mouse. Points come from the value cache through one reused request; on a client
// workstation the record asks the serving workstation for its span first, whose answer the
// cache then holds. Nothing of a record is stored.
class SSeriesRecord : public QObject
{
    Q_OBJECT
public:
    // The live view of the last hour: follows the channel's new values.
    SSeriesRecord(SeriesModel *series, IChannel *channel, QwtPlot *plot, int yAxis, bool showPoints,
                  QObject *parent = nullptr);
    // A fixed period, seconds since the epoch.
    SSeriesRecord(SeriesModel *series, IChannel *channel, uint from, uint to, QwtPlot *plot,
                  int yAxis, bool showPoints, QObject *parent = nullptr);
    ~SSeriesRecord() override;

    // Sets up label, curve, pen and threshold lines and asks the cache for the period. A
    // period starting within the span the cache holds in memory is asked as that whole span.
    void rebuild(uint from, uint to, bool showPoints);
    // The label's and the curve's name and colour from the series: a series added to the
    // graph on view gets its name and colour after it is listed, and any later edit of them
    // shows at once.
    void followSeriesLook();
    // Adds the channel's current value as a point at periodTo; nothing without a value.
    void appendCurrentValue();
    // The value of the curve point nearest to the canvas point, with the unit, in the label;
    // "---" and the unit when there is none.
    void showValueAt(const QPoint &point, const QString &unit);
    // The value in force at time t: that of the last point not after t, NaN for a point
    // without value, -32768 before the first point and after the last. start is where the
    // search begins and becomes the index found (0 when none), so a caller walking forward
    // in time passes it back.
    double valueAtTime(double t, int &start) const;
    double valueAtTime(double t) const;
    // The same look-up in any series of ascending times and their values.
    static double valueAtTime(const QVector<double> &times, const QVector<double> &values, double t,
                              int &start);
    // values[index], -32768 outside the vector.
    double valueAt(int index) const;
    bool isLoaded() const { return loaded; }
    static QString discreteStateText(double value);

    SeriesModel *series = nullptr;
    IChannel *channel = nullptr;
    QwtPlot *plot = nullptr;
    int yAxis = 0;
    QSharedPointer<SreqCach> request;
    DiscontinuousCurve *curve = nullptr;
    StepCurve *minDeviceLine = nullptr;
    StepCurve *maxDeviceLine = nullptr;
    StepCurve *minProgLine = nullptr;
    StepCurve *maxProgLine = nullptr;
    QLabel *valueLabel = nullptr;
    QVector<double> values;
    QVector<double> times;
    double minValue = 32000.0;
    double maxValue = -32000.0;
    uint periodFrom = 0;
    uint periodTo = 0;
    bool loaded = false;
    uint lastFrom = 0;
    uint lastTo = 0;
    // The caption the label shows while no value under the mouse stands in it.
    QString shownCaption;

signals:
    // The curve data or the set of lines changed, or an answer was applied (isLoaded).
    void changed();
    void sigNewDataFromCache(QSharedPointer<SreqCach> answer);

public slots:
    // Asks the cache again for [periodFrom, periodTo] when that period changed since the last
    // such request.
    void onNewValue();
    // Replaces the points with the answer to the record's own latest request.
    void onNewDataFromCache(QSharedPointer<SreqCach> answer);

private slots:
    // Asks for the record's span: the value cache here, the serving workstation on a client.
    void ask();
    // Asks the value cache for the record's span.
    void readHeldPoints();

private:
    void init(SeriesModel *series, IChannel *channel, QwtPlot *plot, int yAxis, QObject *parent);
    void showLine(StepCurve *&line, double value, const QColor &color, const QString &title);
    void removeLine(StepCurve *&line);

    // Requests handed to the cache and not answered yet. The one request object is reused,
    // so only the answer that arrives when none is outstanding is the one to the range asked
    // last; earlier answers of the same object may carry any range.
    int pendingAnswers = 0;
    // The channel may be deleted before the record (its device removed while the window
    // still holds the plot): the destructor must not reach a deleted one.
    QPointer<IChannel> channelGuard;
};
