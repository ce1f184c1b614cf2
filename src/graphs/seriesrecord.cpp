#include "graphs/seriesrecord.h"

#include "base/clock.h"
#include "base/switches.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "db/lightschedulestore.h"
#include "graphs/plotitems.h"
#include "graphs/seriesmodel.h"

#include <QLabel>
#include <QPen>

#include <qwt_plot.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const double noValue = -32768.0;
// The cache holds about this span of every channel it was asked for in memory; a request
// starting inside it is asked as the whole span, so that later periods there come from memory.
const qint64 heldSpan = 90000;
const qint64 widenedSpan = 89940;
// Threshold lines span every time a 32-bit second count can name.
const double lineEnd = 4294967280.0;

uint nowSeconds()
{
    return uint(clockNow().toSecsSinceEpoch());
}
} // namespace

SSeriesRecord::SSeriesRecord(SeriesModel *series, IChannel *channel, QwtPlot *plot, int yAxis,
                             bool showPoints, QObject *parent)
{
    init(series, channel, plot, yAxis, parent);
    if (channel) {
        connect(channel, &IChannel::valueUpdated, this, &SSeriesRecord::onNewValue,
                Qt::UniqueConnection);
        connect(channel, &IChannel::cacheLoadComplite, this, &SSeriesRecord::onNewDataFromCache,
                Qt::UniqueConnection);
    }
    const uint now = nowSeconds();
    rebuild(now - 3600, now, showPoints);
}

SSeriesRecord::SSeriesRecord(SeriesModel *series, IChannel *channel, uint from, uint to,
                             QwtPlot *plot, int yAxis, bool showPoints, QObject *parent)
{
    init(series, channel, plot, yAxis, parent);
    rebuild(from, to, showPoints);
}

void SSeriesRecord::init(SeriesModel *series, IChannel *channel, QwtPlot *plot, int yAxis,
                         QObject *parent)
{
    registerCacheRequestType();
    this->series = series;
    this->channel = channel;
    channelGuard = channel;
    this->plot = plot;
    this->yAxis = yAxis;
    if (parent)
        setParent(parent);
    connect(this, &SSeriesRecord::sigNewDataFromCache, this, &SSeriesRecord::onNewDataFromCache,
            Qt::UniqueConnection);
    if (series)
        connect(series, &IDBParamContainer::changed, this, &SSeriesRecord::followSeriesLook,
                Qt::UniqueConnection);
    if (channel && clientMode) {
        // A client's history is the serving workstation's: once its points of a span are in
        // the value cache the record reads its own span from there, and when the server's
        // history changed behind the live values the record asks for its span again.
        connect(channel, &IChannel::serverHistoryArrived, this, &SSeriesRecord::readHeldPoints,
                Qt::UniqueConnection);
        connect(channel, &IChannel::serverHistoryChanged, this, &SSeriesRecord::ask,
                Qt::UniqueConnection);
    }
    request = QSharedPointer<SreqCach>::create();
    loaded = false;
}

SSeriesRecord::~SSeriesRecord()
{
    disconnect();
    disconnect(&cacheProcessor, nullptr, this, nullptr);
    if (channelGuard)
        disconnect(channelGuard.data(), nullptr, this, nullptr);
    delete valueLabel;
    delete curve;
    delete minDeviceLine;
    delete maxDeviceLine;
    delete minProgLine;
    delete maxProgLine;
    if (request) {
        QMutexLocker lock(&request->mutex);
        request->times.clear();
        request->values.clear();
    }
    request.reset();
}

void SSeriesRecord::rebuild(uint from, uint to, bool showPoints)
{
    if (!series || !channel)
        return;
    minValue = 32000.0;
    maxValue = -32000.0;

    if (!curve)
        curve = new DiscontinuousCurve(QString());
    curve->setPen(QPen(series->getColor(), 1, Qt::SolidLine));
    followSeriesLook();

    if (yAxis <= 3) {
        curve->setAxes(QwtPlot::xBottom, yAxis);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased);
        if (showPoints)
            curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(Qt::yellow),
                                           QPen(Qt::red, 1, Qt::SolidLine), QSize(3, 3)));
        if (plot)
            curve->attach(plot);
    }

    periodFrom = from;
    periodTo = to;

    QPen pen = curve->pen();
    if (channel->isSeriesSelected()) {
        pen.setWidth(3);
        pen.setStyle(Qt::SolidLine);
    } else {
        pen.setWidth(1);
        pen.setStyle(Qt::PenStyle(series->getTypeLine()));
    }
    curve->setPen(pen);

    {
        QMutexLocker lock(&request->mutex);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSeconds());
        if (qint64(from) > now.toSecsSinceEpoch() - heldSpan) {
            request->from = now.addSecs(-widenedSpan);
            request->to = now;
        } else {
            request->from = QDateTime::fromSecsSinceEpoch(from);
            request->to = QDateTime::fromSecsSinceEpoch(to);
        }
        request->objectID = channel->getId();
        request->clientSerial = 0;
    }
    connect(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite, this,
            &SSeriesRecord::onNewDataFromCache, Qt::UniqueConnection);
    ask();

    if (IVeltoRangeSetup *range = channel->getRangeSetup()) {
        if (series->getShowMinDeviceRange())
            showLine(minDeviceLine, range->getMinRangeDevice() / 100.0,
                     series->getColorMinDeviceRange(), QStringLiteral("min"));
        else
            removeLine(minDeviceLine);
        if (series->getShowMaxDeviceRange())
            showLine(maxDeviceLine, range->getMaxRangeDevice() / 100.0,
                     series->getColorMaxDeviceRange(), QStringLiteral("max"));
        else
            removeLine(maxDeviceLine);
        if (series->getShowMinProgRange())
            showLine(minProgLine, range->getMinWarning() / 100.0, series->getColorMinProgRange(),
                     QStringLiteral("ПрогMin"));
        else
            removeLine(minProgLine);
        if (series->getShowMaxProgRange())
            showLine(maxProgLine, range->getMaxWarning() / 100.0, series->getColorMaxProgRange(),
                     QStringLiteral("ПрогMax"));
        else
            removeLine(maxProgLine);
    }
}

void SSeriesRecord::followSeriesLook()
{
    if (!series)
        return;
    const QString caption = series->getCaption();
    if (!valueLabel) {
        valueLabel = new QLabel(caption);
        shownCaption = caption;
    } else if (valueLabel->text() == shownCaption && caption != shownCaption) {
        valueLabel->setText(caption);
        shownCaption = caption;
    }
    const QString style
        = QStringLiteral("QLabel {color : %1;}").arg(rgbStringFromInt(series->getColorInt()));
    if (valueLabel->styleSheet() != style)
        valueLabel->setStyleSheet(style);
    if (!curve)
        return;
    curve->setTitle(caption);
    QPen pen = curve->pen();
    if (pen.color() != series->getColor()) {
        pen.setColor(series->getColor());
        curve->setPen(pen);
        if (plot)
            plot->replot();
    }
}

void SSeriesRecord::ask()
{
    if (clientMode && channel) {
        // The span goes to the serving workstation ("ChGetCacheValue"), as a serving
        // workstation asks its own cache; its answer lands in the value cache.
        channel->requestCacheFromServer(request);
        return;
    }
    readHeldPoints();
}

void SSeriesRecord::readHeldPoints()
{
    ++pendingAnswers;
    CacheProcessor::getDataFromCache(request);
}

void SSeriesRecord::showLine(StepCurve *&line, double value, const QColor &color,
                             const QString &title)
{
    if (!line) {
        line = new StepCurve;
        line->setStyle(QwtPlotCurve::Steps);
        line->setPen(QPen(color, 1, Qt::SolidLine));
        if (plot)
            line->attach(plot);
        line->setAxes(QwtPlot::xBottom, yAxis <= 3 ? yAxis : QwtPlot::yLeft);
        if (value < minValue)
            minValue = value;
        if (value > maxValue)
            maxValue = value;
        line->setSamples(QVector<double> {0.0, lineEnd}, QVector<double> {value, value});
        line->show();
        emit changed();
    }
    QPen pen = line->pen();
    pen.setWidth(2);
    line->setPen(pen);
    line->setTitle(title);
}

void SSeriesRecord::removeLine(StepCurve *&line)
{
    if (!line)
        return;
    line->hide();
    line->detach();
    delete line;
    line = nullptr;
    emit changed();
}

void SSeriesRecord::onNewValue()
{
    if (periodFrom == lastFrom && periodTo == lastTo)
        return;
    lastFrom = periodFrom;
    lastTo = periodTo;
    // Without a plot nothing asks again, and the request may still be on its way through the
    // cache: changing or emptying it now would hand the record an answer without its points.
    if (!plot)
        return;
    // A new request for the new range: an answer still on its way to the old one is not
    // this record's any more (answers are matched by their request).
    auto next = QSharedPointer<SreqCach>::create();
    next->from = QDateTime::fromSecsSinceEpoch(periodFrom);
    next->to = QDateTime::fromSecsSinceEpoch(periodTo);
    next->objectID = channel ? channel->getId() : 0;
    next->clientSerial = 0;
    request = next;
    pendingAnswers = 0;
    ask();
}

void SSeriesRecord::onNewDataFromCache(QSharedPointer<SreqCach> answer)
{
    // Every record hears every answer of the cache. Only the own request counts, and of its
    // answers only the one to the range asked last: the object is reused, so an earlier
    // answer may be delivered while the cache already works on the next range.
    if (!answer || answer != request || !channel)
        return;
    if (pendingAnswers > 0)
        --pendingAnswers;
    if (pendingAnswers > 0)
        return;
    {
        QMutexLocker lock(&answer->mutex);
        if (answer->objectID != channel->getId() || answer->clientSerial != 0)
            return;
        times.clear();
        values.clear();
        minValue = 32000.0;
        maxValue = -32000.0;
        const int n = std::min(answer->times.size(), answer->values.size());
        times.reserve(n);
        values.reserve(n);
        bool any = false;
        for (int i = 0; i < n; ++i) {
            const double v = answer->values.at(i);
            if (v == noValue) {
                values.append(std::numeric_limits<double>::quiet_NaN());
            } else {
                const double unit = v / 100.0;
                values.append(unit);
                minValue = std::min(minValue, unit);
                maxValue = std::max(maxValue, unit);
                any = true;
            }
            times.append(answer->times.at(i));
        }
        if (any && minValue == maxValue) {
            minValue -= 1.0;
            maxValue += 1.0;
        }
        answer->times.clear();
        answer->times.squeeze();
        answer->values.clear();
        answer->values.squeeze();
    }
    if (curve)
        curve->setRawSamples(times.constData(), values.constData(), times.size());
    loaded = true;
    emit changed();
}

void SSeriesRecord::appendCurrentValue()
{
    if (!channel)
        return;
    const int value = channel->getValue();
    if (value == int(noValue))
        return;
    const double unit = value / 100.0;
    times.append(periodTo);
    values.append(unit);
    minValue = std::min(minValue, unit);
    maxValue = std::max(maxValue, unit);
    // The curve reads the record's own vectors: appending copies nothing.
    if (curve)
        curve->setRawSamples(times.constData(), values.constData(), times.size());
}

void SSeriesRecord::showValueAt(const QPoint &point, const QString &unit)
{
    if (!valueLabel)
        return;
    int index = -1;
    if (curve && curve->plot() && curve->dataSize() > 0)
        index = curve->closestPoint(point);
    if (index >= 0 && index < values.size() && values.at(index) != noValue) {
        const double v = values.at(index);
        if (channel && channel->getKindKey() == QLatin1String("discrete"))
            valueLabel->setText(discreteStateText(v));
        else
            valueLabel->setText(QString::number(v, 'g', 6) + unit);
    } else {
        valueLabel->setText(QStringLiteral("---") + unit);
    }
}

double SSeriesRecord::valueAtTime(double t, int &start) const
{
    return valueAtTime(times, values, t, start);
}

double SSeriesRecord::valueAtTime(const QVector<double> &times, const QVector<double> &values,
                                  double t, int &start)
{
    if (times.isEmpty() || t < times.first() || t > times.last()) {
        start = 0;
        return noValue;
    }
    // A start past the time asked (a caller going back) searches from the beginning.
    int from = start;
    if (from < 0 || from >= times.size() || times.at(from) > t)
        from = 0;
    const auto after = std::upper_bound(times.constBegin() + from, times.constEnd(), t);
    const int index = int(after - times.constBegin()) - 1;
    start = index;
    return values.at(index);
}

double SSeriesRecord::valueAtTime(double t) const
{
    int start = 0;
    return valueAtTime(t, start);
}

double SSeriesRecord::valueAt(int index) const
{
    return index >= 0 && index < values.size() ? values.at(index) : noValue;
}

QString SSeriesRecord::discreteStateText(double value)
{
    if (value == 0.0)
        return QStringLiteral("н/а");
    if (value == 0.01)
        return QStringLiteral("а");
    if (value == 0.02)
        return QStringLiteral("ф");
    if (value == 0.03)
        return QStringLiteral("ф+а");
    return QString();
}
