#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>
#include <QVector>

#include <memory>

namespace Ui {
class LightScheduleDayDialog;
}

class DaySchedule;
class QTime;
class LightScheduleDayItemDialog;

// The editor of one day schedule: its caption and its points, one row each, a new point's
// time and power, and the copy of the whole day schedule into a new one. There is no save
// step: every change goes to the day schedule at once, which stores it and announces it; the
// editor then fills itself again. Without a bound day schedule the editor is disabled.
class LightScheduleDayDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit LightScheduleDayDialog(QWidget *parent = nullptr);
    ~LightScheduleDayDialog() override;

    // The one editor of the program, made on first request without a parent.
    static LightScheduleDayDialog *instance();
    // Refuses, with a message, a time of day that another point of the schedule holds
    // already; false when the time is free.
    static bool refuseTakenTime(QWidget *parent, DaySchedule *schedule, const QTime &time,
                                int pointId);

    // Every change is stored when it is made.
    void save() override;

    // Binds the editor to the day schedule (or to none); editable says whether the rows
    // offer "Редактировать".
    void setSchedule(DaySchedule *schedule, bool editable);
    DaySchedule *schedule() const { return m_schedule.data(); }

    // The point rows made so far, shown or hidden.
    const QVector<LightScheduleDayItemDialog *> &rows() const { return m_rows; }

public slots:
    void scheduleChanged();
    void scheduleDeleted();

private slots:
    void on_addNewItemButton_clicked();
    void on_nameEdit_editingFinished();
    void on_copyButton_clicked();

public slots:
    void userChanged();

private slots:
    void on_delButton_clicked();

private:
    static bool userMayEdit();
    // The caption, delete, copy and add widgets by the current user's right.
    void applyRight();
    bool mayChange() const { return m_schedule && userMayEdit(); }

    std::unique_ptr<Ui::LightScheduleDayDialog> ui;
    QPointer<DaySchedule> m_schedule;
    bool m_editable = false;
    // Rows are never destroyed: surplus ones are hidden and reused in order.
    QVector<LightScheduleDayItemDialog *> m_rows;
};
