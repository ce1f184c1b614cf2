#include "polling/forms/veltodevicedialog.h"

#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/veltodevice.h"
#include "ui_veltodevicedialog.h"
#include "users/user.h"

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
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    update();
}

VeltoDeviceDialog::~VeltoDeviceDialog()
{
    // The channel editors belong to their channels' editor singletons: they are handed back
    // instead of being deleted with the area that showed them.
    while (ui->channelWidget->count() > 1) {
        QWidget *page = ui->channelWidget->widget(ui->channelWidget->count() - 1);
        if (page == ui->emptyPage)
            page = ui->channelWidget->widget(0);
        ui->channelWidget->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
    }
}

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
    update();
    // A fresh binding shows the device's own values: nothing is held for an edit yet.
    if (device)
        device->setSetupEditHold(false);
}

void VeltoDeviceDialog::setChannel(IChannel *channel)
{
    IBaseDialog *editor = channel ? channel->getDialog() : nullptr;
    if (!editor) {
        m_channelEditor = nullptr;
        ui->channelWidget->setCurrentWidget(ui->emptyPage);
        return;
    }
    if (ui->channelWidget->indexOf(editor) < 0) {
        ui->channelWidget->addWidget(editor);
        editor->show();
    }
    ui->channelWidget->setCurrentWidget(editor);
    m_channelEditor = editor;
}

void VeltoDeviceDialog::update()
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

void VeltoDeviceDialog::save()
{
    if (!m_device)
        return;
    // The button is disabled without the right, but save() is reachable from the main
    // window as well: the right is checked here, or anyone could change the instrument.
    if (!userMayEditDevices()) {
        writeDebugLogByType(QStringLiteral("VeltoDeviceDialog: no right to edit devices, the "
                                           "settings of device %1 are not saved")
                                .arg(m_device->getId()),
                            4);
        return;
    }
    // The periods are read first: the connection editor may set a GSM read period, and a
    // refresh in between would overwrite the boxes with it.
    const int fullRescan = ui->fullScanTimeEdit->value();
    const int setupDelay = ui->updateSetupDelay->value();
    const int readTime = ui->readTime->value();
    ui->baseDeviceDialog->save();
    ui->modbusDeviceDialog->save();
    if (auto *channelEditor = qobject_cast<IBaseDialog *>(m_channelEditor.data()))
        channelEditor->save();
    // The device may have been unbound by a write above.
    if (!m_device)
        return;
    m_device->setFullRescanTime(fullRescan);
    m_device->setUpdateSetupDelay(setupDelay);
    m_device->setReadTime(readTime);
}
