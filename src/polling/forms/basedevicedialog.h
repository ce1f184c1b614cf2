#pragma once

#include "events/veltoevent.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class BaseDeviceDialog;
}

class IDevice;
class QSpinBox;
class VeltoRfDevice;

// The header that every device editor shows as its first tab: name, on/off state, deletion,
// the time until the device counts as lost and its lost event, the device-type line with the
// firmware, and the radio settings of a wireless gateway (shown for a gateway only). The
// embedding editor binds it with setDevice and calls save() from its own save action.
//
// The editors follow the current user's right to edit devices, and every write checks the
// right again as it writes. A save writes only the fields the user changed.
class BaseDeviceDialog : public QWidget
{
    Q_OBJECT
public:
    explicit BaseDeviceDialog(QWidget *parent = nullptr);
    ~BaseDeviceDialog() override;

    void setDevice(IDevice *device);
    IDevice *device() const { return m_device.data(); }
    // Name, lost time and lost event into the bound device, and for a gateway its edited radio
    // settings once the user confirms them; nothing without a device or without the right to
    // edit devices.
    void save();

    // The names of the three gateway models in the device-type line.
    static QString gatewayModels();

public slots:
    void update();
    // The editors follow the current user's right to edit devices.
    void updateEditEnabled();

protected:
    // A press in an editor of a gateway, by a user who may edit devices, puts off the
    // gateway's own re-reading of its settings.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void unbind();
    void on_deviceOnOffButton_clicked();
    void on_deleteButton_clicked();
    void on_btnRefreshDevice_clicked();
    void on_edtRfChannelNumberFrom_editingFinished();
    void on_edtRfChannelNumberTo_editingFinished();
    void on_edtRfSpeed_editingFinished();
    void on_edtRfChannelNumberFrom_valueChanged(int value);
    void on_edtRfChannelNumberTo_valueChanged(int value);
    void on_edtRfSpeed_valueChanged(int value);
    void on_chkShowBatteryLevel_clicked(bool checked);

private:
    QList<QWidget *> radioGroup() const;
    void showTypeLine();
    void showGatewaySettings();
    // The bound device when it is a gateway, else null.
    VeltoRfDevice *gateway() const;
    // Shows a 0-based radio value 1-based without reporting it as a user's change.
    static void showRadioValue(QSpinBox *box, int value);
    // The radio part of save(): the reversed range put right, each changed setting confirmed,
    // the confirmed ones committed and flagged for the write into the gateway.
    void saveRadioSettings();
    bool confirmRadioChange(const QString &text);
    // True when a device is bound and the current user may edit devices; otherwise logs
    // that the action was refused.
    bool mayWrite(const char *action) const;

    std::unique_ptr<Ui::BaseDeviceDialog> ui;
    QPointer<IDevice> m_device;
    // What the editors were filled with: a save writes only the fields that differ, and a
    // refresh of the device leaves a changed field alone.
    QString filledName;
    int filledLostTime = 30;
    VeltoEvent filledEvent;
    // The next update fills every field, edited or not: set by binding.
    bool fillAll = true;
};
