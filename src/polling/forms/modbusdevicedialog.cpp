#include "polling/forms/modbusdevicedialog.h"

#include "base/debuglog.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "ui_modbusdevicedialog.h"
#include "users/user.h"

#include <QEvent>

#include <utility>

namespace {

const QString gsmKind = QStringLiteral("gsm");

// The read interval of a wired instrument or a wireless gateway that moves onto a GSM link.
constexpr int gsmReadTimeMs = 30000;

bool isOnGsm(const IPollService *service)
{
    return service && service->getType() == gsmKind;
}

bool hasGsmReadTime(const QString &typeName)
{
    return typeName == QLatin1String("device") || typeName == QLatin1String("deviceRf");
}

} // namespace

ModbusDeviceDialog::ModbusDeviceDialog(QWidget *parent)
    : QWidget(parent), ui(new Ui::ModbusDeviceDialog)
{
    ui->setupUi(this);
    ui->connectionCombo->setContainerList(IPollService::pollServiceList());
    User::connectCurrentUserChanged(this, SLOT(updateEditEnabled()));
    deviceChanged();
}

ModbusDeviceDialog::~ModbusDeviceDialog() = default;

QList<QWidget *> ModbusDeviceDialog::editors() const
{
    return {ui->connectionCombo, ui->addressEdit, ui->lostRequestPeriod, ui->repeatePackCount};
}

void ModbusDeviceDialog::setDevice(QObject *device)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = qobject_cast<ModbusDevice *>(device);
    if (m_device) {
        connect(m_device, &IDBParamContainer::changed, this, &ModbusDeviceDialog::deviceChanged,
                Qt::UniqueConnection);
        connect(m_device, &IDBParamContainer::deleted, this, &ModbusDeviceDialog::deviceDeleted,
                Qt::UniqueConnection);
        // A device destroyed without being deleted first unbinds the editor as well.
        connect(m_device, &QObject::destroyed, this, &ModbusDeviceDialog::deviceDeleted,
                Qt::UniqueConnection);
    }
    updateEditEnabled();
    for (QWidget *editor : editors())
        editor->installEventFilter(this);
    modified = false;
    fillAll = true;
    deviceChanged();
}

void ModbusDeviceDialog::updateEditEnabled()
{
    const bool editable = User::currentUser()->canEditDevices();
    for (QWidget *editor : editors())
        editor->setEnabled(editable);
}

void ModbusDeviceDialog::deviceChanged()
{
    const bool all = std::exchange(fillAll, false) || !m_device;
    // The spin boxes clamp a stored value to their range; a value the user changed stays
    // over the device's refreshes.
    if (all || ui->connectionCombo->getCurrentId() == filledServiceId) {
        if (m_device)
            ui->connectionCombo->setCurrentObject(m_device->getPollService());
        else
            ui->connectionCombo->setCurrentId(0);
        filledServiceId = ui->connectionCombo->getCurrentId();
    }
    filled.fill(ui->addressEdit, m_device ? m_device->getAddress() : 2, all);
    filled.fill(ui->lostRequestPeriod, m_device ? m_device->getLostRequestPeriod() : 30, all);
    filled.fill(ui->repeatePackCount, m_device ? m_device->getRepeatePackCount() : 3, all);
}

void ModbusDeviceDialog::deviceDeleted()
{
    setDevice(nullptr);
}

bool ModbusDeviceDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && m_device
        && User::currentUser()->canEditDevices())
        modified = true;
    return QWidget::eventFilter(watched, event);
}

void ModbusDeviceDialog::save()
{
    modified = false;
    if (!m_device)
        return;
    // The editors are disabled without the right, but the embedding dialogs call this from
    // their own save: the right is checked here as well, or anyone could move a device.
    if (!User::currentUser()->canEditDevices()) {
        writeDebugLogByType(QStringLiteral("ModbusDeviceDialog: no right to edit devices, "
                                           "the settings of device %1 are not saved")
                                .arg(m_device->getId()),
                            4);
        return;
    }
    // Every editor is read before the first write: a write may refresh the widgets.
    const int serviceId = ui->connectionCombo->getCurrentId();
    const bool serviceEdited = serviceId != filledServiceId;
    const bool addressEdited = filled.edited(ui->addressEdit);
    const bool periodEdited = filled.edited(ui->lostRequestPeriod);
    const bool repeatsEdited = filled.edited(ui->repeatePackCount);
    const int newAddress = ui->addressEdit->value();
    const int newLostPeriod = ui->lostRequestPeriod->value();
    const int newRepeats = ui->repeatePackCount->value();
    auto *selected = qobject_cast<IPollService *>(
        IPollService::pollServiceList()->getContainerById(serviceId));

    if (serviceEdited) {
        // A device already on a GSM link keeps the read interval it has there.
        if (isOnGsm(selected) && !isOnGsm(m_device->getPollService())
            && hasGsmReadTime(m_device->getTypeName()))
            m_device->setReadTime(gsmReadTimeMs);
        if (m_device)
            m_device->setPollServiceID(serviceId);
    }
    if (addressEdited && m_device)
        m_device->setAddress(newAddress);
    if (periodEdited && m_device)
        m_device->setLostRequestPeriod(newLostPeriod);
    if (repeatsEdited && m_device)
        m_device->setRepeatePackCount(newRepeats);
    // What is shown counts as filled now: a refused value stays shown until the device's
    // next refresh, which then shows the stored one.
    filled.settle();
    filledServiceId = serviceId;
}
