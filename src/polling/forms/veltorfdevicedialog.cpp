#include "polling/forms/veltorfdevicedialog.h"

#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/channeleditorarea.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/veltorfdevice.h"
#include "ui_veltorfdevicedialog.h"
#include "users/user.h"

namespace {

// The read period the connection editor gives a gateway that moves onto a GSM link, and the
// gateway's default period that the box shows until someone changes it.
constexpr int gsmReadTimeMs = 30000;
constexpr int defaultReadTimeMs = 1000;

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
        ui->fullScanTimeEdit->setValue(30);
        ui->updateSetupDelay->setValue(60);
        ui->readTime->setValue(100);
        return;
    }
    ui->fullScanTimeEdit->setValue(m_device->getFullRescanTime());
    ui->updateSetupDelay->setValue(m_device->getUpdateSetupDelay());
    ui->readTime->setValue(m_device->getReadTime());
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

void VeltoRfDeviceDialog::save()
{
    if (!m_device)
        return;
    // The button is disabled without the right, but save() is reachable from the main
    // window as well: the right is checked here, or anyone could change the gateway.
    if (!userMayEditDevices()) {
        writeDebugLogByType(QStringLiteral("VeltoRfDeviceDialog: no right to edit devices, the "
                                           "settings of gateway %1 are not saved")
                                .arg(m_device->getId()),
                            4);
        return;
    }
    // The periods are read first: a refresh in between would overwrite the boxes.
    const int fullRescan = ui->fullScanTimeEdit->value();
    const int setupDelay = ui->updateSetupDelay->value();
    int readTime = ui->readTime->value();
    ui->baseDeviceDialog->save();
    ui->modbusDeviceDialog->save();
    channelArea->save();
    // The gateway may have been unbound by a write or a question above.
    if (!m_device)
        return;
    m_device->setFullRescanTime(fullRescan);
    m_device->setUpdateSetupDelay(setupDelay);
    // The GSM period the connection editor has just set survives a box left at the default.
    if (m_device->getReadTime() == gsmReadTimeMs && readTime == defaultReadTimeMs) {
        readTime = gsmReadTimeMs;
        ui->readTime->setValue(readTime);
    }
    m_device->setReadTime(readTime);
    emit m_device->changed();
}
