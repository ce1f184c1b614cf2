/*
 * Edits the bound light schedule through two separate refreshes: updateSchedule() fills the
 * widgets with the schedule's content, and enterViewMode() resets what the user may touch. A
 * change of the schedule runs only the first, so edit mode lasts while records are added or saved;
 * binding a schedule or changing the user runs both. Handlers check the right, call the schedule
 * and leave the display to its changed signal. XML import and export hand the schedule to a helper
 * and report its error text.
 */
#include "light/forms/lightscheduledialog.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "light/dayschedule.h"
#include "light/forms/lightscheduleitemdialog.h"
#include "light/lightschedule.h"
#include "light/lightschedulexml.h"
#include "model/applicationhooks.h"
#include "ui_lightscheduledialog.h"
#include "users/user.h"

namespace {

const QString &xmlFilter()
{
    static const QString filter = QStringLiteral("XML (*.xml)");
    return filter;
}

} // namespace

LightScheduleDialog::LightScheduleDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::LightScheduleDialog)
{
    ui->setupUi(this);
    ui->scrollLayout->setAlignment(Qt::AlignTop);
    ui->errorLabel->hide();
    ui->addNewDayCombo->setContainerList(&DaySchedule::getList());
    User::connectCurrentUserChanged(this, SLOT(userChanged()));
    // Brings the widgets into their first state while no schedule is bound yet: no rows, empty
    // caption, view mode.
    userChanged();
}

LightScheduleDialog::~LightScheduleDialog() = default;

LightScheduleDialog *LightScheduleDialog::instance()
{
    return sharedInstance<LightScheduleDialog>();
}

void LightScheduleDialog::save() { }

bool LightScheduleDialog::userMayEdit()
{
    return User::currentUser()->canEditSchedules();
}

void LightScheduleDialog::setSchedule(LightSchedule *schedule)
{
    // Without this the previous schedule would go on refilling the editor, and deleting it would
    // unbind the new one.
    if (m_schedule)
        disconnect(m_schedule, nullptr, this, nullptr);
    m_schedule = schedule;
    if (schedule) {
        connect(schedule, &IDBParamContainer::changed, this, &LightScheduleDialog::updateSchedule,
                Qt::UniqueConnection);
        connect(schedule, &IDBParamContainer::deleted, this, &LightScheduleDialog::deleteSchedule,
                Qt::UniqueConnection);
    }
    // Binding emits no changed signal, so the first fill is made here.
    updateSchedule();
    enterViewMode();
}

void LightScheduleDialog::enterViewMode()
{
    const bool mayEdit = userMayEdit();
    ui->captionEdit->setReadOnly(true);
    ui->scrollArea->setEnabled(false);
    ui->addDayGroup->hide();
    ui->delButton->setEnabled(mayEdit);
    // Without a schedule these three buttons are not all reset: import and export keep their last
    // state, which is why their handlers test m_schedule themselves.
    if (m_schedule) {
        ui->editEnableButton->show();
        ui->importButton->setEnabled(mayEdit);
        ui->exportButton->setEnabled(mayEdit);
    }
    ui->pushButton->setEnabled(mayEdit);
    ui->editEnableButton->setEnabled(mayEdit);
}

// Fills the caption, the error line and the rows without leaving the current mode. Rows are reused
// by position, so after a removal the following records move up one row: with four rows and three
// records, rows 0 to 2 are filled and row 3 is hidden.
void LightScheduleDialog::updateSchedule()
{
    if (!m_schedule) {
        ui->captionEdit->clear();
        ui->errorLabel->hide();
        for (LightScheduleItemDialog *row : qAsConst(m_rows))
            row->hide();
        ui->editEnableButton->setEnabled(userMayEdit());
        return;
    }
    LightSchedule *schedule = m_schedule.data();
    ui->captionEdit->setText(schedule->getCaption());
    // The tables are built before the error is read, so that the text describes the schedule as it
    // now stands.
    schedule->buildTables();
    ui->errorLabel->setText(schedule->tablesError());
    ui->errorLabel->setVisible(!schedule->tablesError().isEmpty());

    while (m_rows.size() < schedule->recordCount()) {
        auto *row = new LightScheduleItemDialog(this);
        m_rows.append(row);
        ui->scrollLayout->addWidget(row);
        row->show();
    }
    // Rows may change the schedule only for a user with the schedule right; the right is
    // applied again at every fill and after every change of user.
    const bool editable = userMayEdit();
    int at = 0;
    schedule->forEachRecord([&](const LightSchedule::SRecord &record) {
        // Keeps the index inside m_rows should the walk visit more records than recordCount()
        // reported.
        if (at >= m_rows.size())
            return;
        LightScheduleItemDialog *row = m_rows.at(at++);
        row->setRecord(schedule, record.id, record.dayIndex, record.dayScheduleId(),
                       record.errorText(), editable);
        row->show();
    });
    for (int i = at; i < m_rows.size(); ++i)
        m_rows.at(i)->hide();
}

void LightScheduleDialog::deleteSchedule()
{
    // Rebinding to null disconnects the signals, clears the caption and hides the rows.
    setSchedule(nullptr);
}

void LightScheduleDialog::userChanged()
{
    // Another user may hold another right: back to view mode, the rows filled again with it.
    updateSchedule();
    enterViewMode();
}

void LightScheduleDialog::on_editEnableButton_clicked()
{
    if (!userMayEdit())
        return;
    ui->captionEdit->setReadOnly(false);
    ui->scrollArea->setEnabled(true);
    ui->addDayGroup->show();
    // The button stays hidden until enterViewMode() runs with a schedule bound, that is, after a
    // new binding or a change of user.
    ui->editEnableButton->hide();
    // The right was checked above, so both file buttons can be enabled without asking again.
    ui->importButton->setEnabled(true);
    ui->exportButton->setEnabled(true);
}

void LightScheduleDialog::on_pushButton_clicked()
{
    if (!mayChange())
        return;
    const int dayScheduleId = ui->addNewDayCombo->getCurrentId();
    // An id of 0 stands for no day schedule, and no record is added for it.
    if (dayScheduleId == 0)
        return;
    m_schedule->addRecord(ui->addNewDayIndex->value(), dayScheduleId);
}

void LightScheduleDialog::on_captionEdit_editingFinished()
{
    // Read-only in view mode, yet a line edit reports the end of editing when it loses focus.
    if (!mayChange() || ui->captionEdit->isReadOnly())
        return;
    m_schedule->setCaption(ui->captionEdit->text());
}

void LightScheduleDialog::on_exportButton_clicked()
{
    // The buttons keep their state when the bound schedule is deleted: nothing to write then.
    if (!m_schedule)
        return;
    const QString path = messageBoxes()->getSaveFileName(this, QStringLiteral("Сохранить как..."),
                                                         QString(), xmlFilter());
    // The schedule may be deleted while the file dialog is open; the QPointer is then null, so it
    // is tested again before it is dereferenced. An empty path ends the export silently.
    if (path.isEmpty() || !m_schedule)
        return;
    QString error;
    if (!LightScheduleXml::exportToFile(*m_schedule, path, &error))
        reportFileFailure(QStringLiteral("Экспорт"), error);
}

void LightScheduleDialog::on_importButton_clicked()
{
    // The right comes first, so a user without it does not get the advice to create a schedule.
    if (!userMayEdit())
        return;
    if (!m_schedule) {
        messageBoxes()->information(nullptr, QStringLiteral("Информация"),
                                    QStringLiteral("Для импорта необходимо сперва создать график"),
                                    QMessageBox::Ok);
        return;
    }
    const QString path = messageBoxes()->getOpenFileName(this, QStringLiteral("Импортировать файл"),
                                                         QString(), xmlFilter());
    // Tested a second time for the same reason as in the export: the schedule can vanish while the
    // file dialog is open.
    if (path.isEmpty() || !m_schedule)
        return;
    QString error;
    if (!LightScheduleXml::importFromFile(*m_schedule, path, &error))
        reportFileFailure(QStringLiteral("Импорт"), error);
}

// Logs the failure before showing it, so the log entry does not wait for the user to close the
// message.
void LightScheduleDialog::reportFileFailure(const QString &title, const QString &error)
{
    writeDebugLog(title + QStringLiteral(": ") + error, DebugLogs::error());
    messageBoxes()->warning(this, title, error, QMessageBox::Ok);
}

void LightScheduleDialog::on_delButton_clicked()
{
    if (!mayChange())
        return;
    confirmDeleteApplicationObject(m_schedule.data());
}
