#pragma once

#include "mainwindow/ibasedialog.h"
#include "setup/filledboxes.h"

#include <QPointer>

#include <memory>

class BaseDeviceDialog;
class ChannelEditorArea;
class IChannel;
class ModbusDevice;
class ModbusDeviceDialog;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// What the editors of a wired instrument and of a wireless gateway share: the device header,
// the Modbus connection and the three poll periods in their tabs, below them the editor of one
// of the device's channels, the refresh and apply buttons. One editor of each kind serves the
// whole program; the main window binds it to the device (and the channel it was opened from)
// through setEditObjects. What differs between the kinds (the periods' owner, the refresh, the
// news after a save) is asked of the kind.
class PolledDeviceDialog : public IBaseDialog
{
    Q_OBJECT
public:
    ~PolledDeviceDialog() override;

    // Header, connection, the shown channel's editor, then the three periods; nothing
    // without a device or without the right to edit devices.
    void save() override;
    bool currentUserMayEdit() const override;
    // The device when it is of the editor's kind (else none), and the channel shown below.
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setChannel(IChannel *channel);
    // The channel editor shown in the lower area; null while the empty page is shown.
    QWidget *channelEditor() const;
    BaseDeviceDialog *header() const { return form.header; }
    ModbusDeviceDialog *connectionEditor() const { return form.connection; }

public slots:
    void update();
    void deleted();
    void onUserChanged();

private slots:
    // Connected by name by the kind's form.
    void on_btnRefresh_clicked();
    void on_okButton_clicked();

protected:
    // The widgets of the kind's form, which the kind builds.
    struct Form
    {
        BaseDeviceDialog *header = nullptr;
        ModbusDeviceDialog *connection = nullptr;
        QSpinBox *fullScanTimeEdit = nullptr;
        QSpinBox *updateSetupDelay = nullptr;
        QSpinBox *readTime = nullptr;
        QPushButton *okButton = nullptr;
        QPushButton *btnRefresh = nullptr;
        QStackedWidget *channelWidget = nullptr;
        QWidget *emptyPage = nullptr;
        // What the refused save logs: the class and the word for the device.
        const char *className = "";
        const char *deviceWord = "device";
    };
    struct Periods
    {
        int fullRescan = 30;
        int setupDelay = 60;
        int readTime = 100;
    };

    // The form of a kind: its generated form names the widgets alike.
    template<class KindUi>
    static Form formOf(KindUi *ui, const char *className, const char *deviceWord)
    {
        Form widgets;
        widgets.header = ui->baseDeviceDialog;
        widgets.connection = ui->modbusDeviceDialog;
        widgets.fullScanTimeEdit = ui->fullScanTimeEdit;
        widgets.updateSetupDelay = ui->updateSetupDelay;
        widgets.readTime = ui->readTime;
        widgets.okButton = ui->okButton;
        widgets.btnRefresh = ui->btnRefresh;
        widgets.channelWidget = ui->channelWidget;
        widgets.emptyPage = ui->emptyPage;
        widgets.className = className;
        widgets.deviceWord = deviceWord;
        return widgets;
    }
    explicit PolledDeviceDialog(QWidget *parent);
    // Takes the form built by the kind's constructor and fills it.
    void setUpForm(const Form &widgets);
    // Binds the device (a device of the kind, or null) and fills the form from it.
    void bindDevice(ModbusDevice *device);
    ModbusDevice *boundDevice() const { return bound.data(); }

    // The object as a device of the editor's kind, or null.
    virtual ModbusDevice *deviceOfKind(IDBParamContainer *object) const = 0;
    // The bound device's periods, and their writers.
    virtual Periods devicePeriods() const = 0;
    virtual void writePeriods(const Periods &periods, bool rescan, bool delay, bool read) = 0;
    // Whether the bound device puts off re-reading its settings while it is edited.
    virtual void setSetupEditHold(bool hold) = 0;
    // The refresh button: the device reads anew what it shows.
    virtual void refreshDevice() = 0;
    // After a save wrote the periods; the device is still bound.
    virtual void afterSave() { }
    // Whether the hold is let go as soon as the user may not edit devices.
    bool holdEndsWithoutTheRight = false;

private:
    Form form;
    QPointer<ModbusDevice> bound;
    std::unique_ptr<ChannelEditorArea> channelArea;
    FilledBoxes periods;
    // The next update fills every box, changed or not: set by binding.
    bool fillAll = true;
};

// The half of an editor that knows its kind of device: binding, the periods and the edit hold
// of that kind (each kind keeps them itself).
template<class Device> class PolledDeviceDialogOf : public PolledDeviceDialog
{
public:
    void setDevice(Device *device) { bindDevice(device); }
    // Only a device of this kind is ever bound.
    Device *device() const { return qobject_cast<Device *>(boundDevice()); }

protected:
    using PolledDeviceDialog::PolledDeviceDialog;

    ModbusDevice *deviceOfKind(IDBParamContainer *object) const override
    {
        return qobject_cast<Device *>(object);
    }
    Periods devicePeriods() const override
    {
        Periods shown;
        if (const Device *bound = device()) {
            shown.fullRescan = bound->getFullRescanTime();
            shown.setupDelay = bound->getUpdateSetupDelay();
            shown.readTime = bound->getReadTime();
        }
        return shown;
    }
    void writePeriods(const Periods &periods, bool rescan, bool delay, bool read) override
    {
        Device *bound = device();
        if (!bound)
            return;
        if (rescan)
            bound->setFullRescanTime(periods.fullRescan);
        if (delay)
            bound->setUpdateSetupDelay(periods.setupDelay);
        if (read)
            bound->setReadTime(periods.readTime);
    }
    void setSetupEditHold(bool hold) override
    {
        if (Device *bound = device())
            bound->setSetupEditHold(hold);
    }
};
