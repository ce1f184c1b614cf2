/*
 * Drives the day schedule editor as a loop around the bound schedule. A button or field handler
 * checks the schedule and the current user's right and then calls the schedule; the schedule's
 * changed signal leads back to scheduleChanged(), which fills the caption and the rows from it.
 * Handlers therefore do not update the widgets themselves. setSchedule() moves the signal
 * connections from one schedule to the next, and a deleted signal binds the editor to nothing.
 * Copying takes one of two paths, depending on whether the program runs as a client.
 */
#include "light/forms/lightscheduledaydialog.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "light/dayschedule.h"
#include "light/forms/lightscheduledayitemdialog.h"
#include "model/applicationhooks.h"
#include "ui_lightscheduledaydialog.h"
#include "users/user.h"

#include <memory>

LightScheduleDayDialog::LightScheduleDayDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::LightScheduleDayDialog)
{
    ui->setupUi(this);
    ui->scrollLayout->setAlignment(Qt::AlignTop);
    // The first binding applies the user's right.
    User::connectCurrentUserChanged(this, SLOT(userChanged()));
}

LightScheduleDayDialog::~LightScheduleDayDialog() = default;

LightScheduleDayDialog *LightScheduleDayDialog::instance()
{
    return sharedInstance<LightScheduleDayDialog>();
}

void LightScheduleDayDialog::save() { }

bool LightScheduleDayDialog::userMayEdit()
{
    return User::currentUser()->canEditSchedules();
}

// The caption field is made read-only as well as disabled because on_nameEdit_editingFinished()
// tests the read-only state before it writes.
void LightScheduleDayDialog::applyRight()
{
    const bool mayEdit = userMayEdit();
    // The element type is spelled out because the widgets have different classes, from which no
    // common list type would be deduced.
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui->addNewItemButton, ui->copyButton, ui->delButton, ui->nameEdit, ui->newPowerEdit})
        widget->setEnabled(mayEdit);
    ui->nameEdit->setReadOnly(!mayEdit);
}

void LightScheduleDayDialog::setSchedule(DaySchedule *schedule, bool editable)
{
    // The old schedule is released before m_schedule is overwritten; otherwise its later changes
    // would still refill this editor, and its deletion would unbind the new schedule.
    if (m_schedule)
        disconnect(m_schedule, nullptr, this, nullptr);
    m_editable = editable;
    m_schedule = schedule;
    applyRight();
    if (schedule) {
        connect(schedule, &IDBParamContainer::changed, this,
                &LightScheduleDayDialog::scheduleChanged, Qt::UniqueConnection);
        connect(schedule, &IDBParamContainer::deleted, this,
                &LightScheduleDayDialog::scheduleDeleted, Qt::UniqueConnection);
    }
    // Called directly because binding emits no changed signal; with a null schedule this call
    // disables and empties the editor.
    scheduleChanged();
}

// Refills the whole editor from the schedule. Rows are added until there is one for each point,
// then filled in the order of forEachPoint(), so a row can show a different point after each fill.
// With five rows made and three points left, rows 0 to 2 are filled and rows 3 and 4 hidden.
void LightScheduleDayDialog::scheduleChanged()
{
    if (!m_schedule) {
        setEnabled(false);
        ui->nameEdit->clear();
        for (LightScheduleDayItemDialog *row : qAsConst(m_rows))
            row->hide();
        return;
    }
    DaySchedule *schedule = m_schedule.data();
    setEnabled(true);
    ui->nameEdit->setText(schedule->getCaption());
    while (m_rows.size() < schedule->pointCount()) {
        auto *row = new LightScheduleDayItemDialog(this);
        m_rows.append(row);
        ui->scrollLayout->addWidget(row);
        row->show();
    }
    int at = 0;
    schedule->forEachPoint([&](const DaySchedule::SPoint &point) {
        // Keeps the index inside m_rows should the walk visit more points than pointCount()
        // reported.
        if (at >= m_rows.size())
            return;
        LightScheduleDayItemDialog *row = m_rows.at(at++);
        // Filling also puts the row back into display state, so an edit open in a row is dropped
        // when the schedule changes.
        row->setPoint(schedule, point.id, DaySchedule::timeOfOffset(point.offset), point.power,
                      m_editable);
        row->show();
    });
    for (int i = at; i < m_rows.size(); ++i)
        m_rows.at(i)->hide();
}

void LightScheduleDayDialog::scheduleDeleted()
{
    // m_editable is passed on unchanged, so unbinding does not alter it.
    setSchedule(nullptr, m_editable);
}

void LightScheduleDayDialog::userChanged()
{
    applyRight();
    // The rows follow the new user's right too: they are filled again in display state.
    m_editable = userMayEdit();
    scheduleChanged();
}

void LightScheduleDayDialog::on_addNewItemButton_clicked()
{
    // The right is checked again at the click and does not rest on the state of the button.
    if (!mayChange())
        return;
    // A time typed and not yet confirmed counts as it reads.
    ui->newTimeOffsetEdit->interpretText();
    const QTime time = ui->newTimeOffsetEdit->time();
    // A new point has no id yet, so 0 is passed where a row passes the id of its own point.
    if (refuseTakenTime(this, m_schedule.data(), time, 0))
        return;
    m_schedule->addPoint(time, DaySchedule::powerFromPercent(ui->newPowerEdit->value()));
}

// Compares offsets, not times, so two times that convert to the same offset count as the same.
// Returns true when the change must be dropped, and the user has then already seen the message. A
// null schedule gives false, so callers check theirs first.
bool LightScheduleDayDialog::refuseTakenTime(QWidget *parent, DaySchedule *schedule,
                                             const QTime &time, int pointId)
{
    if (!schedule || !schedule->isOffsetTaken(DaySchedule::offsetOfTime(time), pointId))
        return false;
    const int offset = DaySchedule::offsetOfTime(time);
    // Offsets count minutes: 450 becomes 27000 seconds after midnight and is shown as 07:30. The
    // end of the day needs its own text because QTime wraps at midnight and would show a full day
    // as 00:00.
    const QString shown = offset >= DaySchedule::maxOffset
        ? QStringLiteral("24:00")
        : QTime(0, 0).addSecs(offset * 60).toString(QStringLiteral("HH:mm"));
    messageBoxes()->warning(parent, QStringLiteral("Расписание освещения"),
                            QStringLiteral("На время %1 запись уже есть. Измените её или выберите "
                                           "другое время.")
                                .arg(shown));
    return true;
}

void LightScheduleDayDialog::on_nameEdit_editingFinished()
{
    // The line edit also reports the end of editing when it loses the focus while the
    // editor is being unbound or is read-only.
    if (!mayChange() || ui->nameEdit->isReadOnly())
        return;
    m_schedule->setCaption(ui->nameEdit->text());
}

void LightScheduleDayDialog::on_copyButton_clicked()
{
    if (!mayChange())
        return;
    DaySchedule *source = m_schedule.data();
    if (clientMode) {
        // The serving workstation makes a client's copy, with the points of the schedule it
        // holds; the copy arrives with its broadcast.
        QVariantList points;
        source->forEachPoint([&points](const DaySchedule::SPoint &point) {
            points.append(QVariantMap {{QStringLiteral("offset"), point.offset},
                                       {QStringLiteral("power"), point.power}});
        });
        // The draft only carries the caption to the request and is destroyed when this block ends.
        std::unique_ptr<IDBParamContainer> draft(makeDraft(DaySchedule::staticTypeName()));
        if (auto *named = qobject_cast<DaySchedule *>(draft.get())) {
            named->setCaption(QStringLiteral("Новое расписание освещения"));
            askServerToAdd(named, {}, {{QStringLiteral("schedule"), points}});
        }
        return;
    }
    auto *copy
        = qobject_cast<DaySchedule *>(createApplicationObject(DaySchedule::staticTypeName()));
    if (!copy)
        return;
    // Checked before the caption and the points are set, since the points refer to the stored
    // schedule.
    if (copy->getId() < 1) {
        // Without a stored object row its points would belong to no day schedule.
        writeDebugLog(QStringLiteral("Day schedule copy not stored"), DebugLogs::error());
        return;
    }
    copy->setCaption(QStringLiteral("Новое расписание освещения"));
    source->forEachPoint([copy](const DaySchedule::SPoint &point) {
        // addPoint() takes a time of day, so the stored offset is converted back first; the power
        // is passed on in its stored unit.
        copy->addPoint(DaySchedule::timeOfOffset(point.offset), point.power);
    });
    // Binds this editor to the copy.
    copy->getDialog();
}

void LightScheduleDayDialog::on_delButton_clicked()
{
    if (!mayChange())
        return;
    // Nothing is unbound here: if the schedule is deleted, its deleted signal reaches
    // scheduleDeleted().
    confirmDeleteApplicationObject(m_schedule.data());
}
