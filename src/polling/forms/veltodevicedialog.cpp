#include "polling/forms/veltodevicedialog.h"

#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/channeleditorarea.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/veltodevice.h"
#include "ui_veltodevicedialog.h"
#include "users/user.h"

#include <utility>

namespace {

bool userMayEditDevices()
{
    return User::currentUser()->canEditDevices();
}

} // namespace

VeltoDeviceDialog::VeltoDeviceDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::VeltoDeviceDialog)
{
    ui->setupUi(this);
    channelArea.reset(new ChannelEditorArea(ui->channelWidget, ui->emptyPage));
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    update();
}

VeltoDeviceDialog::~VeltoDeviceDialog() = default;

VeltoDeviceDialog *VeltoDeviceDialog::instance()
{
    return sharedInstance<VeltoDeviceDialog>();
}

BaseDeviceDialog *VeltoDeviceDialog::header() const
{
    return ui->baseDeviceDialog;
}

ModbusDeviceDialog *VeltoDeviceDialog::connectionEditor() const
{
    return ui->modbusDeviceDialog;
}

QWidget *VeltoDeviceDialog::channelEditor() const
{
    return channelArea->editor();
}

void VeltoDeviceDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    setDevice(qobject_cast<VeltoDevice *>(object));
    setChannel(qobject_cast<IChannel *>(context));
}

void VeltoDeviceDialog::setDevice(VeltoDevice *device)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (device) {
        connect(device, &IDBParamContainer::changed, this, &VeltoDeviceDialog::update,
                Qt::UniqueConnection);
        connect(device, &IDBParamContainer::deleted, this, &VeltoDeviceDialog::deleted,
                Qt::UniqueConnection);
    }
    ui->baseDeviceDialog->setDevice(device);
    ui->modbusDeviceDialog->setDevice(device);
    onUserChanged();
    fillAll = true;
    update();
    // A fresh binding shows the device's own values: nothing is held for an edit yet.
    if (device)
        device->setSetupEditHold(false);
}

void VeltoDeviceDialog::setChannel(IChannel *channel)
{
    channelArea->setChannel(channel);
}

void VeltoDeviceDialog::update()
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
    if (!userMayEditDevices())
        m_device->setSetupEditHold(false);
}

void VeltoDeviceDialog::deleted()
{
    setDevice(nullptr);
}

void VeltoDeviceDialog::onUserChanged()
{
    const bool editable = userMayEditDevices();
    for (QWidget *editor :
         std::initializer_list<QWidget *> {ui->fullScanTimeEdit, ui->updateSetupDelay, ui->readTime,
                                           ui->okButton, ui->btnRefresh})
        editor->setEnabled(editable);
    if (!editable && m_device)
        m_device->setSetupEditHold(false);
}

void VeltoDeviceDialog::on_btnRefresh_clicked()
{
    if (!m_device)
        return;
    m_device->refreshAllSensors();
    m_device->setSetupEditHold(false);
}

void VeltoDeviceDialog::on_okButton_clicked()
{
    save();
}

bool VeltoDeviceDialog::currentUserMayEdit() const
{
    return userMayEditDevices();
}

void VeltoDeviceDialog::save()
{
    if (!m_device)
        return;
    // The button is disabled without the right, but save() is reachable from the main
    // window as well: the right is checked here, or anyone could change the instrument.
    if (!mayWriteNow()) {
        writeDebugLogByType(QStringLiteral("VeltoDeviceDialog: no right to edit devices, the "
                                           "settings of device %1 are not saved")
                                .arg(m_device->getId()),
                            4);
        return;
    }
    // The periods are read first: the connection editor may set a GSM read period, and a
    // refresh in between would overwrite the boxes with it. Only a box the user changed is
    // written: an untouched read period gives way to the GSM period, and the box shows it.
    const bool rescanEdited = periods.edited(ui->fullScanTimeEdit);
    const bool delayEdited = periods.edited(ui->updateSetupDelay);
    const bool readEdited = periods.edited(ui->readTime);
    const int fullRescan = ui->fullScanTimeEdit->value();
    const int setupDelay = ui->updateSetupDelay->value();
    const int readTime = ui->readTime->value();
    ui->baseDeviceDialog->save();
    ui->modbusDeviceDialog->save();
    channelArea->save();
    // The device may have been unbound by a write above.
    if (!m_device)
        return;
    if (rescanEdited)
        m_device->setFullRescanTime(fullRescan);
    if (delayEdited)
        m_device->setUpdateSetupDelay(setupDelay);
    if (readEdited)
        m_device->setReadTime(readTime);
    fillAll = true;
    update();
}
