// The graph window's view period: the fast periods, the edited range, the step and the
// scroll bar over it, the wheel, and the live following of the fast periods.

#include "graphs/forms/graphform.h"

#include "ui_graphform.h"

#include "base/clock.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <qwt_plot.h>

#include <cmath>

namespace {

// Minutes of the items of graphStepCombo.
const int stepMinutes[] = {5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 4320, 10080, 44640};
const int stepCount = int(sizeof(stepMinutes) / sizeof(stepMinutes[0]));
// Indexes into stepMinutes and the step combo alike: 11 is 10080 minutes and 4 is 60. A step
// inserted before them shifts both.
const int weekStep = 11;
const int hourStep = 4;

// Hours of the fast periods 1..5 (0 is the live hour, 6 the edited period).
const int fastHours[] = {1, 12, 24, 72, 168, 744};
// Follow table of the fast periods 0..5: seconds between moves, window width in minutes.
struct Follow
{
    int seconds;
    int minutes;
};
const Follow followTable[]
    = {{10, 60}, {180, 720}, {300, 1440}, {900, 4320}, {1800, 10080}, {3600, 44640}};
// followTable has a row for each index below this one, so moveCurrentGraph must check against it
// before it reads the table.
const int otherPeriod = 6;

// The unsigned 32-bit result holds for times from 1970 to early 2106.
uint secondsOf(const QDateTime &t)
{
    return uint(t.toSecsSinceEpoch());
}

} // namespace

// In the live hour the edits are ignored and the answer moves with the clock from call to call.
QDateTime GraphForm::getViewStart() const
{
    if (currentGraphMode)
        return clockNow().addSecs(-3600);
    return ui->graphRangeStart->dateTime();
}

QDateTime GraphForm::getViewEnd() const
{
    if (currentGraphMode)
        return clockNow();
    return ui->graphRangeStop->dateTime();
}

// An index outside the table, such as the -1 of a combo without a choice, falls back to the
// shortest step, 300 seconds.
int GraphForm::stepSeconds(int index) const
{
    return index >= 0 && index < stepCount ? stepMinutes[index] * 60 : stepMinutes[0] * 60;
}

// Qt sends activated only for a choice made by the user, so the setCurrentIndex calls elsewhere in
// this code do not come through here.
void GraphForm::on_fastGraphDateSelect_activated(int index)
{
    const QDateTime now = clockNow();
    if (index == 0) {
        // Set before the step changes: the change calls fitStep, which would otherwise show the
        // hidden scroll bar again.
        currentGraphMode = true;
        ui->dateRangeWidget->setEnabled(false);
        ui->graphScrollBar->hide();
        ui->graphStepCombo->setCurrentIndex(hourStep);
        setGraphModel(graphModel, false);
        followTimer->start(5000);
    } else if (index == otherPeriod) {
        // Only opens the range for editing; the curves stay until the range is applied.
        currentGraphMode = false;
        ui->dateRangeWidget->show();
        ui->dateRangeWidget->setEnabled(true);
        ui->graphScrollBar->show();
    } else if (index > 0 && index < otherPeriod) {
        currentGraphMode = false;
        ui->dateRangeWidget->show();
        ui->graphScrollBar->show();
        const QDateTime start = now.addSecs(-qint64(fastHours[index]) * 3600);
        ui->graphRangeStart->setDateTime(start);
        ui->graphRangeStop->setUpdatesEnabled(false);
        ui->graphRangeStop->setDateTime(now);
        ui->graphRangeStop->setUpdatesEnabled(true);
        ui->dateRangeWidget->setEnabled(true);
        // Each series gets its new bounds before it is told to refresh.
        for (SSeriesRecord *record : qAsConst(seriesRecords)) {
            record->periodFrom = secondsOf(start);
            record->periodTo = secondsOf(now);
            record->onNewValue();
        }
        // Starts from the week and lets fitStep shorten it: twelve hours end at the 720-minute
        // step, which fits exactly. The explicit call is needed because an unchanged index sends
        // no signal.
        ui->graphStepCombo->setCurrentIndex(weekStep);
        fitStep();
    }
    lastFollowTime = now;
}

void GraphForm::on_fastGraphDateSelect_currentIndexChanged(const QString &text)
{
    // The year 2000 is that of an edit nobody has set yet. Such a range becomes the last day; a
    // range already chosen is kept.
    if (text == QLatin1String("Другое") && ui->graphRangeStart->date().year() == 2000) {
        const QDateTime now = clockNow();
        ui->graphRangeStart->setDateTime(now.addDays(-1));
        ui->graphRangeStop->setDateTime(now);
    }
}

// Choosing the last item, the edited period, also stops moveCurrentGraph from overwriting the
// dates just typed.
void GraphForm::on_graphRangeStart_editingFinished()
{
    ui->fastGraphDateSelect->setCurrentIndex(ui->fastGraphDateSelect->count() - 1);
}

void GraphForm::on_graphRangeStop_editingFinished()
{
    ui->fastGraphDateSelect->setCurrentIndex(ui->fastGraphDateSelect->count() - 1);
}

void GraphForm::on_showGraphRangeButton_clicked()
{
    // Cleared before the rebuild, since getViewStart and getViewEnd answer from the edits only
    // outside the live hour.
    currentGraphMode = false;
    buildGraphSerieses(false);
}

void GraphForm::on_graphStepCombo_currentIndexChanged(int)
{
    fitStep();
}

void GraphForm::fitStep()
{
    if (currentGraphMode)
        return;
    int index = ui->graphStepCombo->currentIndex();
    int step = stepSeconds(index);
    const qint64 start = secondsOf(ui->graphRangeStart->dateTime());
    const qint64 stop = secondsOf(ui->graphRangeStop->dateTime());
    // A step longer than the range is lowered until it fits or the shortest is reached: a range of
    // two hours turns the week into 120 minutes. Setting the index re-enters this method through
    // the combo's signal, but the nested call finds a step that needs no more lowering.
    if (step > stop - start && index > 0) {
        while (index > 0 && stepSeconds(index) > stop - start)
            --index;
        ui->graphStepCombo->setCurrentIndex(index);
        step = stepSeconds(index);
    }
    QScrollBar *bar = ui->graphScrollBar;
    bar->setPageStep(0);
    // The bar's value is the left edge of the view in seconds, so its maximum lies one step before
    // the end. A range shorter than the step leaves a single position, the start.
    bar->setRange(int(start), int(std::max(start, stop - step)));
    bar->setPageStep(step);
    // Called directly, because a new page step alone sends no valueChanged and the axis would keep
    // its old width.
    on_graphScrollBar_valueChanged(bar->value());
    bar->show();
}

void GraphForm::on_graphScrollBar_valueChanged(int value)
{
    ui->graphPlot->setAxisScale(QwtPlot::xBottom, value,
                                double(value) + ui->graphScrollBar->pageStep());
    ui->graphPlot->replot();
}

void GraphForm::moveCurrentGraph()
{
    if (!isVisible())
        return;
    const int index = ui->fastGraphDateSelect->currentIndex();
    if (index < 0 || index >= otherPeriod)
        return;
    const Follow follow = followTable[index];
    const QDateTime now = clockNow();
    // Calls that come before the period's interval has passed do nothing; the twelve-hour view,
    // for one, moves every 180 seconds.
    if (lastFollowTime.secsTo(now) < follow.seconds)
        return;
    lastFollowTime = now;
    const uint end = secondsOf(now);
    const uint begin = end - uint(follow.minutes) * 60;
    ui->graphPlot->setAxisScale(QwtPlot::xBottom, begin, end);
    // Setting the dates from code does not send editingFinished, so the chosen fast period stays
    // chosen.
    ui->graphRangeStop->setDateTime(lastFollowTime);
    ui->graphRangeStart->setDateTime(lastFollowTime.addSecs(-qint64(follow.minutes) * 60));
    ui->graphStepCombo->setCurrentIndex(weekStep);
    // In the live hour this returns at once and the axis set above stands; otherwise the step and
    // the scroll bar are fitted to the moved range.
    fitStep();
    for (SSeriesRecord *record : qAsConst(seriesRecords)) {
        record->periodTo = end;
        record->periodFrom = begin;
        record->appendCurrentValue();
    }
    // Without a series too: the time axis goes on with the clock rather than stay at the
    // period it was first drawn for.
    ui->graphPlot->replot();
}

void GraphForm::setDateRange(const QDateTime &from, const QDateTime &to)
{
    {
        // Blocked so that the change of item does not run the slot that may fill in dates of its
        // own.
        const QSignalBlocker block(ui->fastGraphDateSelect);
        ui->fastGraphDateSelect->setCurrentIndex(ui->fastGraphDateSelect->count() - 1);
    }
    ui->graphRangeStart->setDateTime(from);
    ui->graphRangeStop->setDateTime(to);
    // As "Показать" does; not through a click, which a disabled period page would swallow.
    on_showGraphRangeButton_clicked();
    // Set after the rebuild, so that the axis spans the whole period.
    ui->graphPlot->setAxisScale(QwtPlot::xBottom, secondsOf(from), secondsOf(to));
}

bool GraphForm::moveOtherGraph(const QDateTime &from, const QDateTime &to)
{
    ui->graphPlot->setAxisScale(QwtPlot::xBottom, secondsOf(from), secondsOf(to));
    for (SSeriesRecord *record : qAsConst(seriesRecords)) {
        record->periodFrom = secondsOf(from);
        record->periodTo = secondsOf(to);
    }
    // With no series there is nothing to load, which counts as success; otherwise the result is
    // true only if every series is loaded after the rebuild.
    if (seriesRecords.isEmpty())
        return true;
    buildGraphSerieses(false);
    bool all = true;
    for (SSeriesRecord *record : qAsConst(seriesRecords))
        all = all && record->isLoaded();
    ui->graphPlot->replot();
    return all;
}

void GraphForm::wheelEvent(QWheelEvent *event)
{
    if (currentGraphMode)
        return;
    QwtPlot *plot = ui->graphPlot;
    QWidget *canvas = plot->canvas();
    const QPoint pos = event->position().toPoint();
    if (!QRect(plot->mapTo(this, QPoint(0, 0)), plot->size()).contains(pos))
        return;
    const int delta = event->angleDelta().y();
    const int sign = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
    QScrollBar *bar = ui->graphScrollBar;
    if (event->modifiers() & Qt::ControlModifier) {
        // The fraction of the canvas width left of the mouse, from the canvas's own position
        // in the window, whatever lies between the window and the plot.
        const double f = double(canvas->mapFrom(this, pos).x()) / canvas->width();
        // The time under the mouse, which zooming keeps in place. With the left edge at 1000, a
        // page of 7200 and the mouse a quarter in, it is 2800; a turn up halves the page to 3600,
        // and the new left edge is 2800 - 900 = 1900.
        const qint64 anchor = qint64(std::trunc(bar->pageStep() * f + bar->value()));
        const int item
            = qBound(0, ui->graphStepCombo->currentIndex() - sign, ui->graphStepCombo->count() - 1);
        ui->graphStepCombo->setCurrentIndex(item);
        // Must follow the change of step, whose signal has fitStep set the new page step read
        // here.
        bar->setValue(int(anchor - qint64(std::trunc(f * bar->pageStep()))));
    } else {
        // A fifth of the view per event: 720 seconds for an hour, later in time on a turn up. The
        // bar keeps the value within its range.
        bar->setValue(bar->value() + (sign * bar->pageStep()) / 5);
    }
    event->accept();
}
