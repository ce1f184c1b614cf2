#pragma once

#include "events/veltoevent.h"
#include "mainwindow/ibasedialog.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace Ui {
class LightControlDeviceDialog;
}

class BaseDeviceDialog;
class EventDialog;
class LightControlDevice;
class ModbusDeviceDialog;
class QwtPlot;

// The editor of a light-control module: its device header and connection (embedded editors),
// its light settings and the six events, the module clock and schedule start, the clock sync,
// the start day and the schedule upload, and the bound schedule drawn as bars with the profile
// of a chosen day below. One editor serves the program; it is bound to a module with setDevice.
//
// Refreshes from the module never overwrite what the operator is typing: a change in a light
// setting holds the shown values for 30 s after the last change, and a save writes only the
// settings whose widgets differ from what they were filled with, so a module's "adopt" and
// "off" values survive a save that changes something else.
class LightControlDeviceDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit LightControlDeviceDialog(QWidget *parent = nullptr);
    ~LightControlDeviceDialog() override;

    // The one editor of the program, made on first request without a parent.
    static LightControlDeviceDialog *instance();

    // Header, connection, then the light settings and events that the operator changed;
    // the power write is requested when a power setting changed. Nothing without a device
    // or without the right to edit devices.
    void save() override;
    bool currentUserMayEdit() const override;
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setDevice(LightControlDevice *device);
    LightControlDevice *device() const { return m_device.data(); }
    // Light settings, events and the sync, upload and save buttons.
    void setEditEnabled(bool enabled);
    // The day number and its button.
    void setDayEditEnabled(bool enabled);

    bool isEditing() const { return editing; }
    int getSelectedDay() const { return selectedDay; }
    BaseDeviceDialog *header() const;
    ModbusDeviceDialog *connectionEditor() const;
    QwtPlot *scheduleGraph() const;
    QwtPlot *dayGraph() const;

    // The shown power of a stored setting in hundredths, and back: a negative setting
    // ("adopt the module's value") is shown at the box minimum, -0.01.
    static double powerToBox(int hundredths);
    static int powerFromBox(double shown);

public slots:
    void onTimerEditTimeout();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void on_saveButton_clicked();
    void deviceUpdated();
    void deviceDeleted();
    void setVisualGraphShedule(int day);
    void on_uploadSchedule_clicked();
    void updateCurrentDT();
    void on_synchDT_clicked();
    void on_setDayButton_clicked();
    void on_requestPeriodMilisec_valueChanged(int);
    void on_maxLightPower_valueChanged(double);
    void on_releOnLightPower_valueChanged(double);
    void on_maxDeltaDT_valueChanged(int);
    void on_schedule_currentIndexChanged(int);
    void on_autoSyncDTPeriod_valueChanged(int);
    void on_dayIndex_valueChanged(int);
    // Applies the rights of the user who has just become current.
    void onUserChanged();

private:
    // The settings as the widgets show them; what they were filled with is kept, so a save
    // can tell the operator's changes from the values shown.
    struct Shown
    {
        int readTime = 0;
        int maxLightPower = 0;
        int releOnLightPower = 0;
        int maxDeltaDT = 0;
        int autoSyncDTPeriod = 0;
        int scheduleId = 0;
    };
    Shown shownSettings() const;
    QList<EventDialog *> eventEditors() const;
    // The current user's rights on the light settings and the day.
    void applyRights();
    void markEdited();
    void endEditing();
    // Shows a refused operation's reason.
    void warnRefused(const QString &title, const QString &reason);
    bool userMayEditDevices() const;

    std::unique_ptr<Ui::LightControlDeviceDialog> ui;
    QPointer<LightControlDevice> m_device;
    bool editing = false;
    QTimer editTimer;
    bool filling = false;
    int selectedDay = 0;
    QTimer *clockTimer = nullptr;
    Shown filled;
    // The events as their editors showed them after the last fill.
    QList<VeltoEvent> filledEvents;
};
