#include "polling/forms/veltodevicedialog.h"

#include "channels/ichannel.h"
#include "polling/veltodevice.h"
#include "ui_veltodevicedialog.h"

VeltoDeviceDialog::VeltoDeviceDialog(QWidget *parent)
    : PolledDeviceDialog(parent), ui(new Ui::VeltoDeviceDialog)
{
    ui->setupUi(this);
    holdEndsWithoutTheRight = true;
    setUpForm(formOf(ui.get(), "VeltoDeviceDialog", "device"));
}

VeltoDeviceDialog::~VeltoDeviceDialog() = default;

VeltoDeviceDialog *VeltoDeviceDialog::instance()
{
    return sharedInstance<VeltoDeviceDialog>();
}

void VeltoDeviceDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    setDevice(qobject_cast<VeltoDevice *>(object));
    setChannel(qobject_cast<IChannel *>(context));
}

void VeltoDeviceDialog::setDevice(VeltoDevice *device)
{
    bindDevice(device);
}

VeltoDevice *VeltoDeviceDialog::device() const
{
    // Only setDevice binds, always with a device of this kind.
    return qobject_cast<VeltoDevice *>(boundDevice());
}

PolledDeviceDialog::Periods VeltoDeviceDialog::devicePeriods() const
{
    return periodsOf(device());
}

void VeltoDeviceDialog::writePeriods(const Periods &periods, bool rescan, bool delay, bool read)
{
    writePeriodsTo(device(), periods, rescan, delay, read);
}

void VeltoDeviceDialog::setSetupEditHold(bool hold)
{
    if (VeltoDevice *bound = device())
        bound->setSetupEditHold(hold);
}

void VeltoDeviceDialog::refreshDevice()
{
    VeltoDevice *bound = device();
    if (!bound)
        return;
    bound->refreshAllSensors();
    bound->setSetupEditHold(false);
}
