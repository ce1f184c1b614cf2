#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class LightScheduleItemDialog;
}

class LightSchedule;

// One record of a light schedule in the light schedule editor: its day number and its day
// schedule, saved with "Сохранить" and removed with "Удалить". The editor fills the row
// again after every change of the schedule.
class LightScheduleItemDialog : public QWidget
{
    Q_OBJECT
public:
    explicit LightScheduleItemDialog(QWidget *parent = nullptr);
    ~LightScheduleItemDialog() override;

    // Shows the record; only an editable row can be saved or removed. The save button is
    // disabled until the operator changes the day number or the day schedule.
    void setRecord(LightSchedule *schedule, int recordId, int dayIndex, int dayScheduleId,
                   const QString &message, bool editable);

    int recordId() const { return m_recordId; }

private slots:
    void on_saveButton_clicked();
    void on_dayIndexEdit_editingFinished();
    void on_dayCombo_currentIndexChanged(int index);
    void on_delButton_clicked();

private:
    // Whether the buttons may change the schedule: a row and a user with the schedule right.
    bool mayChange() const;

    std::unique_ptr<Ui::LightScheduleItemDialog> ui;
    QPointer<LightSchedule> m_schedule;
    int m_recordId = 0;
    int m_dayIndex = 0;
    int m_dayScheduleId = 0;
    bool m_editable = false;
    QString m_message;
};
