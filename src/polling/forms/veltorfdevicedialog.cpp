#include "polling/forms/veltorfdevicedialog.h"

#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/channeleditorarea.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/veltorfdevice.h"
#include "ui_veltorfdevicedialog.h"
#include "users/user.h"

#include <utility>

namespace {

bool userMayEditDevices()
{
    return User::currentUser()->canEditDevices();
}

} // namespace

VeltoRfDeviceDialog::VeltoRfDeviceDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::VeltoRfDeviceDialog)
{
    ui->setupUi(this);
    channelArea.reset(new ChannelEditorArea(ui->channelWidget, ui->emptyPage));
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    update();
}

VeltoRfDeviceDialog::~VeltoRfDeviceDialog() = default;

VeltoRfDeviceDialog *VeltoRfDeviceDialog::instance()
{
    return sharedInstance<VeltoRfDeviceDialog>();
}

BaseDeviceDialog *VeltoRfDeviceDialog::header() const
{
    return ui->baseDeviceDialog;
}

ModbusDeviceDialog *VeltoRfDeviceDialog::connectionEditor() const
{
    return ui->modbusDeviceDialog;
}

QWidget *VeltoRfDeviceDialog::channelEditor() const
{
    return channelArea->editor();
}

void VeltoRfDeviceDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    setDevice(qobject_cast<VeltoRfDevice *>(object));
    setChannel(qobject_cast<IChannel *>(context));
}

void VeltoRfDeviceDialog::setDevice(VeltoRfDevice *device)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (device) {
        connect(device, &IDBParamContainer::changed, this, &VeltoRfDeviceDialog::update,
                Qt::UniqueConnection);
        connect(device, &IDBParamContainer::deleted, this, &VeltoRfDeviceDialog::deleted,
                Qt::UniqueConnection);
    }
    ui->baseDeviceDialog->setDevice(device);
    ui->modbusDeviceDialog->setDevice(device);
    onUserChanged();
    fillAll = true;
    update();
    // A fresh binding shows the gateway's own values: nothing is held for an edit yet.
    if (device)
        device->setSetupEditHold(false);
}

void VeltoRfDeviceDialog::setChannel(IChannel *channel)
{
    channelArea->setChannel(channel);
}

void VeltoRfDeviceDialog::update()
{
    if (!m_device) {
        periods.fill(ui->fullScanTimeEdit, 30, true);
        periods.fill(ui->updateSetupDelay, 60, true);
        periods.fill(ui->readTime, 100, true);
        return;
    }
    // A box the user has changed keeps the change over the device's refreshes.
    const bool all = std::exchange(fillAll, false);
    periods.fill(ui->fullScanTimeEdit, m_device->getFullRescanTime(), all);
    periods.fill(ui->updateSetupDelay, m_device->getUpdateSetupDelay(), all);
    periods.fill(ui->readTime, m_device->getReadTime(), all);
}

void VeltoRfDeviceDialog::deleted()
{
    setDevice(nullptr);
}

void VeltoRfDeviceDialog::onUserChanged()
{
    const bool editable = userMayEditDevices();
    for (QWidget *editor :
         std::initializer_list<QWidget *> {ui->fullScanTimeEdit, ui->updateSetupDelay, ui->readTime,
                                           ui->okButton, ui->btnRefresh})
        editor->setEnabled(editable);
}

void VeltoRfDeviceDialog::on_btnRefresh_clicked()
{
    if (m_device)
        m_device->requestFullUpdate();
}

void VeltoRfDeviceDialog::on_okButton_clicked()
{
    save();
}

bool VeltoRfDeviceDialog::currentUserMayEdit() const
{
    return userMayEditDevices();
}

void VeltoRfDeviceDialog::save()
{
    if (!m_device)
        return;
    // The button is disabled without the right, but save() is reachable from the main
    // window as well: the right is checked here, or anyone could change the gateway.
    if (!mayWriteNow()) {
        writeDebugLogByType(QStringLiteral("VeltoRfDeviceDialog: no right to edit devices, the "
                                           "settings of gateway %1 are not saved")
                                .arg(m_device->getId()),
                            4);
        return;
    }
    // The periods are read first: a refresh in between would overwrite the boxes. Only a box
    // the user changed is written: an untouched read period gives way to the GSM period the
    // connection editor sets, and the box then shows it; a typed period wins.
    const bool rescanEdited = periods.edited(ui->fullScanTimeEdit);
    const bool delayEdited = periods.edited(ui->updateSetupDelay);
    const bool readEdited = periods.edited(ui->readTime);
    const int fullRescan = ui->fullScanTimeEdit->value();
    const int setupDelay = ui->updateSetupDelay->value();
    const int readTime = ui->readTime->value();
    ui->baseDeviceDialog->save();
    ui->modbusDeviceDialog->save();
    channelArea->save();
    // The gateway may have been unbound by a write or a question above.
    if (!m_device)
        return;
    if (rescanEdited)
        m_device->setFullRescanTime(fullRescan);
    if (delayEdited)
        m_device->setUpdateSetupDelay(setupDelay);
    if (readEdited)
        m_device->setReadTime(readTime);
    fillAll = true;
    emit m_device->changed();
    update();
}
