#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

namespace Ui {
class LightScheduleDialog;
}

class LightSchedule;
class LightScheduleItemDialog;

// The editor of one light schedule: its caption and its records (from which day number on a
// day schedule runs), one row each, and the export and import of the schedule as an XML
// file. There is no save step: every change goes to the schedule at once, which stores it
// and announces it; the editor then fills itself again. A binding starts in view mode;
// "Разрешить редактирование" enters edit mode for a user with the schedule right, and a
// change of user goes back to view mode.
class LightScheduleDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit LightScheduleDialog(QWidget *parent = nullptr);
    ~LightScheduleDialog() override;

    // The one editor of the program, made on first request without a parent.
    static LightScheduleDialog *instance();

    // Every change is stored when it is made.
    void save() override;

    // Binds the editor to the schedule (or to none) in view mode.
    void setSchedule(LightSchedule *schedule);
    LightSchedule *schedule() const { return m_schedule.data(); }

    // The record rows made so far, shown or hidden.
    const QVector<LightScheduleItemDialog *> &rows() const { return m_rows; }

public slots:
    void updateSchedule();
    void deleteSchedule();
    void userChanged();

private slots:
    void on_editEnableButton_clicked();
    void on_pushButton_clicked();
    void on_captionEdit_editingFinished();
    void on_exportButton_clicked();
    void on_importButton_clicked();
    void on_delButton_clicked();

private:
    static bool userMayEdit();
    // Caption read-only, rows disabled, the add group hidden; the buttons by the user's right.
    void enterViewMode();
    bool mayChange() const { return m_schedule && userMayEdit(); }
    void reportFileFailure(const QString &title, const QString &error);

    std::unique_ptr<Ui::LightScheduleDialog> ui;
    QPointer<LightSchedule> m_schedule;
    // Rows are never destroyed: surplus ones are hidden and reused in order.
    QVector<LightScheduleItemDialog *> m_rows;
};
