/*
 * Binds a light-control module to a form: fills the widgets from the module, writes back what the
 * operator changed, and draws the module's schedule and a day profile with Qwt. setDevice attaches
 * the module and runs deviceUpdated, which fills the widgets, keeps a copy of what they then show
 * in filled and filledEvents, and redraws the graphs; later change signals take the same path. Two
 * flags steer this: filling marks changes the code makes itself, editing holds refreshes back
 * while the operator types. save compares the widgets with the kept copy, so it relies on a fill
 * having run first.
 */
#include "light/forms/lightcontroldevicedialog.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "events/eventparam.h"
#include "events/forms/eventdialog.h"
#include "light/dayschedule.h"
#include "light/forms/histogramitem.h"
#include "light/forms/timescaledrawtime.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "model/applicationhooks.h"
#include "model/dbparambytype.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/modbusdevicedialog.h"
#include "ui_lightcontroldevicedialog.h"
#include "users/user.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPen>
#include <QSignalBlocker>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_map.h>

namespace {

constexpr int editHoldMs = 30000;
constexpr int clockRefreshMs = 500;
constexpr qint64 secondsPerDay = 86400;
// The height step between the bars of two records, the width of the last record's bar and
// how far today's bar stands above the bar it lies on.
constexpr double barStep = 10;
constexpr double lastBarDays = 100;
constexpr double todayRise = 2;

const QString timeFormat = QStringLiteral("hh:mm:ss dd.MM.yyyy");
const QString uploadTitle = QStringLiteral("Запись расписания в устройство");
const QString syncTitle = QStringLiteral("Синхронизация времени");
const QString dayTitle = QStringLiteral("Установка дня");
const QString powerTitle = QStringLiteral("Запись настроек мощности");

// Null when the device has no parameter under the key or when the parameter holds another type;
// deviceUpdated then shows a default event instead.
DBParamByType<VeltoEvent> *eventParam(LightControlDevice *device, const QString &key)
{
    return dynamic_cast<DBParamByType<VeltoEvent> *>(device->findParamByName(key));
}

// The keys of the events in the order of eventEditors(), with their editor titles.
struct EventSlot
{
    const char *key;
    const char *title;
};
// Matched to the editors by index alone: an editor added to eventEditors() without an entry here
// makes deviceUpdated read past the end of this array.
const EventSlot eventSlots[] = {
    {"lightDevice.startEvent", "Событие запуска программы"},
    {"lightDevice.wrongScheduleEvent", "Событие ошибки графика"},
    {"lightDevice.wrongSetupEvent", "Событие ошибки настроек"},
    {"lightDevice.writeCompleteEvent", "Событие успешной записи"},
    {"lightDevice.writeErrorEvent", "Событие ошибки записи"},
    {"lightDevice.bigTimeDeltaEvent", "Событие большой разницы времени"},
};

// Today's bar is drawn above the selection, the selection above the schedule's bars.
HistogramItem *addBars(QwtPlot *plot, const QColor &color, const HistogramItem::IntervalData &data,
                       double z)
{
    // The plot owns the item once it is attached. setVisualGraphShedule deletes it at the next
    // redraw, so the returned pointer must not be kept.
    auto *item = new HistogramItem(QString());
    item->setColor(color);
    item->setData(data);
    item->setZ(z);
    item->attach(plot);
    return item;
}

} // namespace

LightControlDeviceDialog::LightControlDeviceDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::LightControlDeviceDialog)
{
    ui->setupUi(this);
    ui->schedule->setContainerList(&LightSchedule::getList());
    // Stored values outside the entry range keep a meaning of their own: a negative power
    // adopts the module's setting, an auto-sync period of 0 switches the sync off.
    ui->maxLightPower->setSpecialValueText(QStringLiteral("принять из устройства"));
    ui->releOnLightPower->setSpecialValueText(QStringLiteral("принять из устройства"));
    ui->autoSyncDTPeriod->setSpecialValueText(QStringLiteral("выкл"));
    // A box narrower than it asks for cuts its special text at the start.
    for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(ui->maxLightPower),
                                  static_cast<QAbstractSpinBox *>(ui->releOnLightPower),
                                  static_cast<QAbstractSpinBox *>(ui->autoSyncDTPeriod)})
        box->setMinimumWidth(box->sizeHint().width());

    // Runs with or without a bound module, since updateCurrentDT returns at once when there is
    // none. Two ticks a second keep the shown seconds from lagging by more than about half a
    // second.
    clockTimer = new QTimer(this);
    connect(clockTimer, &QTimer::timeout, this, &LightControlDeviceDialog::updateCurrentDT);
    clockTimer->start(clockRefreshMs);
    editTimer.setInterval(editHoldMs);
    // Single shot, and started anew by markEdited, so the hold is counted from the last change and
    // not from the first.
    editTimer.setSingleShot(true);
    connect(&editTimer, &QTimer::timeout, this, &LightControlDeviceDialog::onTimerEditTimeout);

    // Connected by name through the SLOT macro: renaming onUserChanged still compiles, but the
    // connection then fails at run time.
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    // These labels stay hidden until deviceUpdated finds a reason to show them.
    ui->realMaxLightPower->hide();
    ui->realReleOnLightPower->hide();
    ui->scheduleErrorLabel->hide();
    ui->wrongScheduleLabel->hide();
    ui->isWritingStartTime->hide();
}

// Defined here because the unique_ptr to the Ui class needs the complete type to delete it, and
// the header only declares that type.
LightControlDeviceDialog::~LightControlDeviceDialog()
{
    // qApp is null once the application object is gone, which can happen before a shared dialog is
    // destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

LightControlDeviceDialog *LightControlDeviceDialog::instance()
{
    return sharedInstance<LightControlDeviceDialog>();
}

BaseDeviceDialog *LightControlDeviceDialog::header() const
{
    return ui->baseDeviceDialog;
}

ModbusDeviceDialog *LightControlDeviceDialog::connectionEditor() const
{
    return ui->modbusDeviceDialog;
}

QwtPlot *LightControlDeviceDialog::scheduleGraph() const
{
    return ui->LightGraphShedule;
}

QwtPlot *LightControlDeviceDialog::dayGraph() const
{
    return ui->LightGraphDay;
}

// 2950 becomes 29.5. Every negative setting becomes the same -0.01, so the exact negative number
// is lost on the way into the box.
double LightControlDeviceDialog::powerToBox(int hundredths)
{
    return hundredths < 0 ? -0.01 : hundredths / 100.0;
}

// The box minimum -0.01 gives -1, whatever negative number was stored: -5 is shown as -0.01 and
// read back as -1. Comparing with the stored number would therefore report a change nobody made,
// which is why save compares with filled.
int LightControlDeviceDialog::powerFromBox(double shown)
{
    // Rounded, not truncated: 0.29 is held as 0.28999... and must give 29.
    return shown < 0 ? -1 : qRound(shown * 100);
}

// The position in this list also indexes eventSlots and filledEvents, so the order must change in
// all of them together.
QList<EventDialog *> LightControlDeviceDialog::eventEditors() const
{
    return {ui->startEvent,         ui->wrongScheduleEvent, ui->wrongSetupEvent,
            ui->writeCompleteEvent, ui->writeErrorEvent,    ui->bigTimeDelta};
}

// An object of another class, or null, casts to null and so unbinds the editor.
void LightControlDeviceDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setDevice(qobject_cast<LightControlDevice *>(object));
}

bool LightControlDeviceDialog::userMayEditDevices() const
{
    return User::currentUser()->canEditDevices();
}

// Also unbinds, with null. The order matters: the old module is disconnected before the pointer is
// replaced, and the hold is ended before deviceUpdated, which would otherwise return without
// filling anything.
void LightControlDeviceDialog::setDevice(LightControlDevice *device)
{
    // 0 means no chosen day; a day picked in the previous module's schedule says nothing about the
    // new one.
    selectedDay = 0;
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (device) {
        connect(device, &IDBParamContainer::changed, this, &LightControlDeviceDialog::deviceUpdated,
                Qt::UniqueConnection);
        connect(device, &IDBParamContainer::deleted, this, &LightControlDeviceDialog::deviceDeleted,
                Qt::UniqueConnection);
    }
    ui->baseDeviceDialog->setDevice(device);
    ui->modbusDeviceDialog->setDevice(device);
    // A new binding shows the module's own values.
    endEditing();
    applyRights();
    deviceUpdated();
    // The filter sits on the application so that eventFilter sees presses on the plot's canvas.
    // Installing it again at each binding does not double it, as Qt drops the earlier entry of the
    // same filter.
    qApp->installEventFilter(this);
}

void LightControlDeviceDialog::onUserChanged()
{
    applyRights();
    // The header takes the rights when it is bound: bound anew, it follows the new user.
    ui->baseDeviceDialog->setDevice(m_device);
}

// Two separate rights: a user may be allowed to set the day without being allowed to edit the
// settings, and the other way round.
void LightControlDeviceDialog::applyRights()
{
    User *user = User::currentUser();
    setEditEnabled(user->canEditDevices());
    setDayEditEnabled(user->canModifyDay());
}

// The number boxes become read-only instead of disabled, so their values stay readable, and
// deviceUpdated can still fill them, because setValue ignores the read-only state.
void LightControlDeviceDialog::setEditEnabled(bool enabled)
{
    for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *> {
             ui->requestPeriodMilisec, ui->maxLightPower, ui->releOnLightPower, ui->maxDeltaDT,
             ui->autoSyncDTPeriod})
        box->setReadOnly(!enabled);
    for (QWidget *widget : std::initializer_list<QWidget *> {ui->schedule, ui->uploadSchedule,
                                                             ui->synchDT, ui->saveButton})
        widget->setEnabled(enabled);
    for (EventDialog *editor : eventEditors())
        editor->setEditable(enabled);
}

void LightControlDeviceDialog::setDayEditEnabled(bool enabled)
{
    ui->dayIndex->setReadOnly(!enabled);
    ui->setDayButton->setEnabled(enabled);
}

// Goes through setDevice so that the embedded editors let go of the module as well.
void LightControlDeviceDialog::deviceDeleted()
{
    setDevice(nullptr);
}

// setValue in deviceUpdated emits the same valueChanged signals as typing does. Without the check
// on filling, each refresh that alters a value would start a hold and block the refreshes after
// it.
void LightControlDeviceDialog::markEdited()
{
    if (filling)
        return;
    editing = true;
    editTimer.start();
}

void LightControlDeviceDialog::endEditing()
{
    editing = false;
    editTimer.stop();
}

// Lifts the hold but refills nothing: unsaved values stay on show until the next deviceUpdated
// replaces them.
void LightControlDeviceDialog::onTimerEditTimeout()
{
    endEditing();
}

// Slots named after a widget and its signal are connected by setupUi. Renaming the widget in the
// form without the slot breaks the link at run time, not at compile time.
void LightControlDeviceDialog::on_requestPeriodMilisec_valueChanged(int)
{
    markEdited();
}

void LightControlDeviceDialog::on_maxLightPower_valueChanged(double)
{
    markEdited();
}

void LightControlDeviceDialog::on_releOnLightPower_valueChanged(double)
{
    markEdited();
}

void LightControlDeviceDialog::on_maxDeltaDT_valueChanged(int)
{
    markEdited();
}

void LightControlDeviceDialog::on_schedule_currentIndexChanged(int)
{
    // The combo also changes its index when the schedule list is reloaded; only another
    // schedule than the one shown is an edit.
    if (ui->schedule->getCurrentId() != filled.scheduleId)
        markEdited();
}

void LightControlDeviceDialog::on_autoSyncDTPeriod_valueChanged(int)
{
    markEdited();
}

// The day number holds refreshes like the other settings, but it is not part of Shown: save does
// not write it, only the set-day button does.
void LightControlDeviceDialog::on_dayIndex_valueChanged(int)
{
    markEdited();
}

// Reads the widgets, not the module. The same function produces both the copy kept after a fill
// and the values being saved, so rounding or clamping by a box affects both sides equally and
// cancels out.
LightControlDeviceDialog::Shown LightControlDeviceDialog::shownSettings() const
{
    Shown shown;
    shown.readTime = ui->requestPeriodMilisec->value();
    shown.maxLightPower = powerFromBox(ui->maxLightPower->value());
    shown.releOnLightPower = powerFromBox(ui->releOnLightPower->value());
    shown.maxDeltaDT = ui->maxDeltaDT->value();
    shown.autoSyncDTPeriod = ui->autoSyncDTPeriod->value();
    shown.scheduleId = ui->schedule->getCurrentId();
    return shown;
}

void LightControlDeviceDialog::deviceUpdated()
{
    // Skipping the whole refresh during a hold also keeps filled as it was, so the operator's
    // changes still differ from it when save runs.
    if (!m_device || editing)
        return;
    LightControlDevice *device = m_device;
    // Must be cleared again on every way out: a return added before the reset below would make
    // markEdited ignore all later typing.
    filling = true;

    ui->requestPeriodMilisec->setValue(device->getReadTime());
    ui->maxLightPower->setValue(powerToBox(device->getMaxLightPower()));
    ui->releOnLightPower->setValue(powerToBox(device->getReleOnLightPower()));
    ui->maxDeltaDT->setValue(device->getMaxDeltaDT());
    ui->autoSyncDTPeriod->setValue(device->getAutoSyncDTPeriod());
    ui->schedule->setCurrentId(device->getScheduleId());
    // Taken back from the widgets after they are filled, not copied from the module, because a box
    // may show something other than the stored number.
    filled = shownSettings();

    // Both sides are divided alike, so equal numbers compare as exactly equal. With a setting of
    // -1 and 8000 in the module, -0.01 differs from 80 and the label shows 80.
    const double realMax = device->getCurrentMaxLightPowerSetup() / 100.0;
    ui->realMaxLightPower->setText(QString::number(realMax, 'g', 6));
    ui->realMaxLightPower->setVisible(realMax != device->getMaxLightPower() / 100.0);
    const double realRele = device->getCurrentReleOnLightPowerSetup() / 100.0;
    ui->realReleOnLightPower->setText(QString::number(realRele, 'g', 6));
    ui->realReleOnLightPower->setVisible(realRele != device->getReleOnLightPower() / 100.0);

    if (LightSchedule *schedule = device->getSchedule()) {
        // The tables are built before tablesError is read, so the message belongs to the schedule
        // as it is now.
        schedule->buildTables();
        ui->scheduleErrorLabel->setText(schedule->tablesError());
        ui->scheduleErrorLabel->setVisible(!schedule->tablesError().isEmpty());
    } else {
        ui->scheduleErrorLabel->hide();
    }
    // A refused upload is said here too: the module keeps its old schedule.
    const bool notWritten = VeltoEvent::isRaisedState(device->getWriteErrorEvent()->getState());
    // If both events are raised, the write error takes the label and the mismatch text is not
    // shown.
    ui->wrongScheduleLabel->setText(
        notWritten ? QStringLiteral("Ошибка записи графика освещения: график в модуль не записан")
                   : QStringLiteral("Расписание не соответствует"));
    ui->wrongScheduleLabel->setVisible(
        notWritten || VeltoEvent::isRaisedState(device->getWrongScheduleEvent()->getState()));

    ui->startTime->setText(device->getStartTime().toString(timeFormat));
    // Days on the module's wall clock, as the module counts them.
    const qint64 elapsed = qint64(LightControlDevice::toSecondsSince2000(device->getCurrentDT()))
        - qint64(LightControlDevice::toSecondsSince2000(device->getStartTime()));
    // The first day counts as 1. With a start at midnight on 1 March and a clock at 15:00 on 3
    // March, elapsed is 226800 s; the division gives 2 whole days, and the box shows 3.
    ui->dayIndex->setValue(int(elapsed / secondsPerDay + 1));

    filledEvents.clear();
    const QList<EventDialog *> editors = eventEditors();
    for (int i = 0; i < editors.size(); ++i) {
        const DBParamByType<VeltoEvent> *param
            = eventParam(device, QLatin1String(eventSlots[i].key));
        editors[i]->setEvent(param ? param->value : VeltoEvent(),
                             QString::fromUtf8(eventSlots[i].title));
        // Read back from the editor for the same reason as filled: save must see the operator's
        // changes, not differences the editor itself introduces.
        filledEvents.append(editors[i]->getEvent());
    }

    ui->isWritingStartTime->setVisible(device->getWriteStartDTSeconds() != 0);
    filling = false;

    updateCurrentDT();
    // Drawn last, because the graph takes today's number from dayIndex and its title from the
    // schedule combo, both filled above.
    setVisualGraphShedule(selectedDay);
}

void LightControlDeviceDialog::updateCurrentDT()
{
    if (!m_device)
        return;
    ui->currentDT->setText(m_device->getCurrentDT().toString(timeFormat));
    ui->currentDTDelta->setText(QStringLiteral("(%1)").arg(m_device->getCurrentDeltaDT()));
}

void LightControlDeviceDialog::warnRefused(const QString &title, const QString &reason)
{
    messageBoxes()->warning(this, title, reason);
}

bool LightControlDeviceDialog::currentUserMayEdit() const
{
    return userMayEditDevices();
}

void LightControlDeviceDialog::save()
{
    if (!m_device)
        return;
    // The button is disabled without the right, but the user may have changed since, and
    // save() is reachable from the main window and the upload as well.
    if (!mayWriteNow()) {
        writeDebugLogByType(QStringLiteral("LightControlDeviceDialog: no right to edit devices, "
                                           "the settings of device %1 are not saved")
                                .arg(m_device->getId()),
                            4);
        return;
    }
    // Every widget is read before the first write: a write may refresh them.
    const Shown shown = shownSettings();
    QList<VeltoEvent> events;
    for (EventDialog *editor : eventEditors())
        events.append(editor->getEvent());

    // The embedded saves run code outside this class, so the module is tracked by a guarded
    // pointer and tested again before it is written to.
    const QPointer<LightControlDevice> device = m_device;
    bool powerChanged = false;
    {
        // While the settings are written, the module's change signals are held back. Otherwise the
        // first write could run deviceUpdated, which replaces filled halfway through the
        // comparisons below.
        const QSignalBlocker blocker(device.data());
        ui->baseDeviceDialog->save();
        ui->modbusDeviceDialog->save();
        if (!device)
            return;
        // Only what the operator changed: a value the widgets could not show as stored (a
        // negative power, an auto-sync of 0) is left alone by a save of other settings.
        if (shown.readTime != filled.readTime)
            device->setReadTime(shown.readTime);
        // The setter runs whenever the value changed, and |= keeps a true result from the other
        // power setting. A result other than 2 does not ask for a power write.
        if (shown.maxLightPower != filled.maxLightPower)
            powerChanged |= device->setMaxLightPower(shown.maxLightPower) == 2;
        if (shown.releOnLightPower != filled.releOnLightPower)
            powerChanged |= device->setReleOnLightPower(shown.releOnLightPower) == 2;
        if (shown.maxDeltaDT != filled.maxDeltaDT)
            device->setMaxDeltaDT(shown.maxDeltaDT);
        if (shown.autoSyncDTPeriod != filled.autoSyncDTPeriod)
            device->setAutoSyncDTPeriod(shown.autoSyncDTPeriod);
        if (shown.scheduleId != filled.scheduleId)
            device->setScheduleId(shown.scheduleId);
        // Before the first fill filledEvents is empty, so the second bound keeps the loop from
        // writing any event.
        for (int i = 0; i < events.size() && i < filledEvents.size(); ++i) {
            if (events[i] == filledEvents[i])
                continue;
            // The setup only: a raised event keeps its state, its open record and its pop-up.
            setEventSetup(eventParam(device, QLatin1String(eventSlots[i].key)), events[i]);
        }
    }
    // The saved values become the new basis of comparison, so a second save without further edits
    // writes no light setting or event.
    filled = shown;
    filledEvents = events;
    // Asked for once, after both power settings are stored and outside the block above, so the
    // module's signals are live again.
    QString error;
    if (powerChanged && device && !device->requestPowerWrite(User::currentUser(), &error))
        warnRefused(powerTitle, error);
}

// The hold ends after the save, so a refresh arriving meanwhile cannot put module values over the
// ones being saved.
void LightControlDeviceDialog::on_saveButton_clicked()
{
    save();
    endEditing();
}

// Ends the hold first, so the refresh that follows a sync can be shown. Unsaved edits are not
// written here, and that refresh may replace them.
void LightControlDeviceDialog::on_synchDT_clicked()
{
    endEditing();
    if (!m_device)
        return;
    QString error;
    if (!m_device->syncClock(User::currentUser(), &error))
        warnRefused(syncTitle, error);
}

// Ending the hold does not touch the box, so the day number typed by the operator is still there
// when it is read below.
void LightControlDeviceDialog::on_setDayButton_clicked()
{
    endEditing();
    if (!m_device)
        return;
    // Day 1 begins at the midnight that makes the module's current date day dayIndex.
    const QDate date = m_device->getCurrentDT().date().addDays(1 - qint64(ui->dayIndex->value()));
    // With the module's date at 10 March and 3 in the box, addDays gets -2 and the start is 8
    // March, 00:00. deviceUpdated then counts two whole days and shows 3 again.
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    QString error;
    if (!m_device->setStartDay(User::currentUser(), start, &error))
        warnRefused(dayTitle, error);
}

void LightControlDeviceDialog::on_uploadSchedule_clicked()
{
    if (!m_device)
        return;
    // The schedule chosen in the combo, which may not be saved in the module yet. An id that leads
    // to no LightSchedule ends the upload silently.
    const QPointer<LightSchedule> schedule
        = qobject_cast<LightSchedule *>(lookupObject(ui->schedule->getCurrentId()));
    if (!schedule)
        return;
    bool hasDayOne = false;
    schedule->forEachRecord([&hasDayOne](const LightSchedule::SRecord &record) {
        if (record.dayIndex == 1)
            hasDayOne = true;
    });
    if (!hasDayOne) {
        const QString question = QStringLiteral("Расписание '%1' не содержит день с номером 1\n"
                                                "и может работать некорректно.\nЗаписать?")
                                     .arg(schedule->getCaption());
        // No is the default button, and any answer but Yes, including closing the box, stops
        // before anything is saved or written.
        if (messageBoxes()->warning(this, uploadTitle, question, QMessageBox::No | QMessageBox::Yes,
                                    QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    // The device may have gone while the question was open.
    if (!m_device)
        return;
    // uploadSchedule is given no schedule, so the choice in the combo has to be stored in the
    // module first. This saves the operator's other changes too.
    save();
    QString error;
    if (m_device && !m_device->uploadSchedule(User::currentUser(), &error))
        warnRefused(uploadTitle, error);
    endEditing();
}

// Rebuilds both plots from nothing on each call. Day 0 draws the schedule without a selection or a
// profile.
void LightControlDeviceDialog::setVisualGraphShedule(int day)
{
    if (!m_device)
        return;
    LightControlDevice *device = m_device;
    LightSchedule *schedule = device->getSchedule();
    // Parallel lists, one entry per record. The bars below need the records in ascending day
    // order: an interval that ends before it starts is invalid in Qwt and contains no day.
    QVector<int> starts;
    QVector<int> days;
    if (schedule)
        schedule->forEachRecord([&](const LightSchedule::SRecord &record) {
            starts.append(record.dayIndex);
            days.append(record.dayScheduleId());
        });

    QwtPlot *graph = ui->LightGraphShedule;
    QwtPlot *dayPlot = ui->LightGraphDay;
    for (QwtPlot *plot : {graph, dayPlot}) {
        // Rtti_PlotItem matches every kind of item, and true deletes them, so bars, curves and
        // grid of the last drawing are freed here and must be created anew.
        plot->detachItems(QwtPlotItem::Rtti_PlotItem, true);
        plot->setCanvasBackground(Qt::white);
    }
    if (!schedule) {
        graph->setTitle(QStringLiteral("Расписание: не задано или не соответствует"));
        graph->replot();
        return;
    }
    // The bars would show a schedule other than the one in the module, so only the title is drawn.
    if (VeltoEvent::isRaisedState(device->getWrongScheduleEvent()->getState())) {
        graph->setTitle(QStringLiteral("Расписание: не соответствует"));
        graph->replot();
        return;
    }
    graph->setTitle(QStringLiteral("Расписание: ") + ui->schedule->currentText());
    auto *grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->enableYMin(true);
    grid->setMajorPen(QPen(Qt::black, 0, Qt::DotLine));
    grid->setMinorPen(QPen(Qt::gray, 0, Qt::DotLine));
    grid->attach(dayPlot);

    // Bar 0 leads up to the first record; bar k shows record k-1, each one step higher.
    HistogramItem::IntervalData bars;
    // Records starting on days 1, 5 and 9 give the bars 0-1 at height 0, 1-5 at 10, 5-9 at 20 and
    // 9-109 at 30. Without records a single flat bar covers 0-100.
    const int count = starts.size();
    if (count == 0) {
        bars.intervals.append(QwtInterval(0, lastBarDays));
        bars.values.append(0);
    } else {
        bars.intervals.append(QwtInterval(0, starts[0]));
        bars.values.append(0);
        for (int k = 1; k < count; ++k) {
            bars.intervals.append(QwtInterval(starts[k - 1], starts[k]));
            bars.values.append(barStep * k);
        }
        bars.intervals.append(QwtInterval(starts[count - 1], starts[count - 1] + lastBarDays));
        bars.values.append(barStep * count);
    }
    addBars(graph, Qt::darkCyan, bars, 0);
    // Forgets a chosen day beyond the last bar, for instance after the schedule got shorter. The
    // parameter day is a copy and keeps its value, but it matches no bar below.
    if (selectedDay > bars.intervals.last().maxValue())
        selectedDay = 0;

    // Taken from the box, not from the clock, so a redraw during typing marks the typed day.
    const int today = ui->dayIndex->value();
    HistogramItem::IntervalData todayBar;
    // Intervals include both ends, so a start day lies in two bars. The loop runs on and the later
    // bar wins: day 5 in the example above lies in 1-5 and 5-9, and its bar rises to 22.
    for (int k = 0; k < bars.size(); ++k) {
        if (!bars.intervals[k].contains(today))
            continue;
        todayBar.intervals = {QwtInterval(today, today + 1)};
        todayBar.values = {bars.values[k] + todayRise};
    }
    if (todayBar.size() > 0)
        addBars(graph, Qt::darkRed, todayBar, 2);

    if (day != 0) {
        HistogramItem::IntervalData selection;
        const QDateTime clock = device->getCurrentDT();
        // Seconds since midnight, cut to the whole minute: 14:30:45 gives 870 minutes, or 52200.
        const double clockSeconds = (clock.time().hour() * 60 + clock.time().minute()) * 60;
        for (int k = 0; k < bars.size(); ++k) {
            if (!bars.intervals[k].contains(day))
                continue;
            selection.intervals = {bars.intervals[k]};
            selection.values = {bars.values[k]};
            // Bar 0 comes before the first record and has no profile; days[k - 1] would be read at
            // -1.
            if (k < 1)
                continue;
            auto *profile = qobject_cast<DaySchedule *>(lookupObject(days[k - 1]));
            if (!profile)
                continue;
            dayPlot->setTitle(profile->getCaption());
            if (profile->pointCount() == 0)
                continue;
            QVector<QPointF> points;
            profile->forEachPoint([&points](const DaySchedule::SPoint &point) {
                // Offsets are minutes and the horizontal axis counts seconds, the same unit as
                // clockSeconds: offset 90 lands at 5400.
                points.append(QPointF(point.offset * 60, point.power / 100));
            });
            auto *curve = new QwtPlotCurve;
            curve->setPen(QPen(Qt::green, 3));
            curve->setSamples(points);
            curve->attach(dayPlot);
            dayPlot->setAxisAutoScale(QwtPlot::xBottom);
            dayPlot->setAxisAutoScale(QwtPlot::yLeft);
            // The plot takes ownership of the scale draw and deletes the one set before it.
            dayPlot->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDrawTime);
            auto *clockLine = new QwtPlotCurve;
            clockLine->setPen(QPen(Qt::red, 3));
            // Two points with the same x make a vertical line. As the axes scale themselves to
            // their curves, it also makes the power axis span at least 0 to 100.
            clockLine->setSamples(
                QVector<QPointF> {QPointF(clockSeconds, 100), QPointF(clockSeconds, 0)});
            clockLine->attach(dayPlot);
            updateCurrentDT();
            dayPlot->replot();
        }
        if (selection.size() > 0)
            addBars(graph, Qt::darkGreen, selection, 1);
    }

    graph->setAxisAutoScale(QwtPlot::yLeft);
    graph->setAxisAutoScale(QwtPlot::xBottom);
    // The heights are mere drawing steps that set neighbouring records apart, so an axis with
    // numbers would mislead.
    graph->enableAxis(QwtPlot::yLeft, false);
    graph->replot();
}

// Sees the events of the whole application, so both the type and the canvas are checked. The event
// is passed on in any case, and the plot still gets its click.
bool LightControlDeviceDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == ui->LightGraphShedule->canvas()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const int x = qRound(press->localPos().x());
        // Turns the pixel into a day on the current axis scale. The cast cuts the fraction, so a
        // click at 4.7 picks day 4, and one between 0 and 1 gives 0, which clears the selection.
        selectedDay = int(ui->LightGraphShedule->invTransform(QwtPlot::xBottom, x));
        setVisualGraphShedule(selectedDay);
    }
    return IBaseDialog::eventFilter(watched, event);
}
