#pragma once

#include <QPointer>
#include <QTime>
#include <QWidget>

#include <memory>

namespace Ui {
class LightScheduleDayItemDialog;
}

class DaySchedule;

// One point of a day schedule in the day schedule editor: its time of day (hours and
// minutes, 24:00 for the end of the day) and its power as a percentage with two decimals.
// "Редактировать" opens the row for editing; "Сохранить" changes the point, "Отмена" shows
// the last filled values again and "Удалить" removes the point.
class LightScheduleDayItemDialog : public QWidget
{
    Q_OBJECT
public:
    explicit LightScheduleDayItemDialog(QWidget *parent = nullptr);
    ~LightScheduleDayItemDialog() override;

    // Fills the row in display state; "Редактировать" shows only when editable.
    void setPoint(DaySchedule *schedule, int pointId, const QTime &time, int power, bool editable);
    // Writable fields and the delete, save and cancel buttons while editing.
    void setEditing(bool editing);

    int pointId() const { return m_pointId; }

private slots:
    void on_editEnabledButton_clicked();
    void on_cancelButton_clicked();
    void on_saveButton_clicked();
    void on_delButton_clicked();

private:
    bool mayChange() const;

    std::unique_ptr<Ui::LightScheduleDayItemDialog> ui;
    QPointer<DaySchedule> m_schedule;
    int m_pointId = 0;
    // As last filled, for "Отмена".
    QTime m_time;
    int m_power = 0;
};
