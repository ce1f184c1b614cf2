/*
 * Plots radio signal levels over a chosen range of dates. The build button checks the two dates
 * and emits newRangeRssiDtNeed(); the window loads nothing itself, and the curve changes only when
 * setRssiData() is called with the samples. The date fields drive both the request and the time
 * axis, whose values are seconds since the epoch.
 */
#include "dialogs/rssigraphdialog.h"

#include "base/clock.h"
#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "graphs/plotitems.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QPushButton>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>

namespace {
const QString titlePrefix = QStringLiteral("График уровня радиосигнала датчика ");
// The level axis is fixed to these limits and does not adapt to the data, so samples outside 40 to
// 120 fall off the visible area.
constexpr double lowestLevel = 40;
constexpr double highestLevel = 120;
} // namespace

RssiGraphDialog::RssiGraphDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RssiGraphDialog"));
    resize(400, 300);
    setAcceptDrops(false);

    rssiPlot = new QwtPlot(this);
    rssiPlot->setObjectName(QStringLiteral("rssiPlot"));
    rssiPlot->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw);
    rssiPlot->setAxisLabelRotation(QwtPlot::xBottom, -50);
    rssiPlot->setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignLeft);
    rssiPlot->setAxisScale(QwtPlot::yLeft, lowestLevel, highestLevel);
    auto *grid = new QwtPlotGrid;
    grid->setPen(QColor(0, 0, 0, 40), 0, Qt::DotLine);
    grid->attach(rssiPlot);
    rssiCurve = new QwtPlotCurve;
    rssiCurve->setPen(QColor(0, 90, 200), 1);

    // Both end days count in full: on the 15th the offer runs from the 8th at 00:00:00 to the 15th
    // at 23:59:59, eight calendar days.
    const QDate today = clockNow().date();
    dtFrom = new QDateEdit(today.addDays(-7), this);
    dtFrom->setObjectName(QStringLiteral("dtFrom"));
    dtFrom->setCalendarPopup(true);
    dtTo = new QDateEdit(today, this);
    dtTo->setObjectName(QStringLiteral("dtTo"));
    dtTo->setCalendarPopup(true);
    // Until the first drawing the time axis shows the offered range, not the epoch.
    rssiPlot->setAxisScale(QwtPlot::xBottom, double(rangeStart(dtFrom->date()).toSecsSinceEpoch()),
                           double(rangeEnd(dtTo->date()).toSecsSinceEpoch()));
    auto *build = new QPushButton(QStringLiteral("Построить график"), this);
    build->setObjectName(QStringLiteral("btnSelectNewRssiDataTime"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btnCloseRssiGraph"));

    auto *layout = new QGridLayout(this);
    layout->addWidget(rssiPlot, 0, 0, 1, 2);
    layout->addWidget(dtFrom, 1, 0);
    layout->addWidget(dtTo, 1, 1);
    layout->addWidget(build, 2, 0);
    layout->addWidget(close, 2, 1);
    // Connects the on_..._clicked slots by object name, so it must come after the buttons are
    // created and named. Renaming a button or its slot alone breaks the link without a compile
    // error.
    QMetaObject::connectSlotsByName(this);
}

// The plot is a child widget and is destroyed only after this body, so it still exists when the
// curve is detached.
RssiGraphDialog::~RssiGraphDialog()
{
    // The plot deletes what is attached to it; the curve is the window's.
    rssiCurve->detach();
    delete rssiCurve;
}

void RssiGraphDialog::setChannel(IChannel *channel)
{
    bound = channel;
    // A null channel leaves the previous title in place.
    if (channel)
        setWindowTitle(titlePrefix + channel->getFullName());
}

QDate RssiGraphDialog::fromDate() const
{
    return dtFrom->date();
}

QDate RssiGraphDialog::toDate() const
{
    return dtTo->date();
}

QDateTime RssiGraphDialog::rangeStart(const QDate &from)
{
    return QDateTime(from, QTime(0, 0, 0));
}

QDateTime RssiGraphDialog::rangeEnd(const QDate &to)
{
    return QDateTime(to, QTime(23, 59, 59));
}

void RssiGraphDialog::on_btnSelectNewRssiDataTime_clicked()
{
    if (!DBConnector::instance()->isConnected())
        return;
    const QDate from = dtFrom->date();
    const QDate to = dtTo->date();
    // In whole days, so that a change of the clock to or from summer time in between does
    // not make 31 days a question.
    const qint64 span = qint64(from.daysTo(to)) * 86400;
    // The same day in both fields gives 0 and is allowed; only an end before the start is refused.
    if (span < 0) {
        messageBoxes()->warning(nullptr, QStringLiteral("Ошибка"),
                                QStringLiteral("Диапазон дат: Стартовое время больше конечного!"),
                                QMessageBox::Ok);
        return;
    }
    // The span counts steps between dates, not days drawn: 1 to 31 January gives 30 * 86400 =
    // 2592000 seconds. Any answer but Yes cancels the request.
    if (span > questionAboveSeconds
        && messageBoxes()->warning(
               this, QStringLiteral("Настройка графика"),
               QStringLiteral("Время отчета которое вы установили больше 31 дня.\n Это может "
                              "замедлить работу программы.\n Вы действительно хотите график за "
                              "этот период?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    emit newRangeRssiDtNeed(from, to);
}

void RssiGraphDialog::on_btnCloseRssiGraph_clicked()
{
    // Hidden, not destroyed: the dates and the curve are still there when the window is shown
    // again.
    hide();
}

// Consumes its arguments: both vectors are trimmed and come back empty to the caller. Empty input
// leaves a plot with axes and no curve.
void RssiGraphDialog::setRssiData(QVector<double> &times, QVector<double> &levels)
{
    rssiCurve->detach();
    // The axis covers the chosen dates, not the extent of the samples, so stretches without data
    // at either end stay visible.
    rssiPlot->setAxisScale(QwtPlot::xBottom, double(rangeStart(dtFrom->date()).toSecsSinceEpoch()),
                           double(rangeEnd(dtTo->date()).toSecsSinceEpoch()));
    rssiPlot->setAxisScale(QwtPlot::yLeft, lowestLevel, highestLevel);
    // Pairs only: a level without its time (or a time without its level) draws nothing.
    const int n = qMin(times.size(), levels.size());
    times.resize(n);
    levels.resize(n);
    rssiCurve->setSamples(times, levels);
    rssiCurve->attach(rssiPlot);
    rssiPlot->replot();
    // The curve holds its own copy of the samples, so clearing these does not affect the drawing.
    times.clear();
    levels.clear();
}
