#include "polling/forms/polleddevicedialog.h"

#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/channeleditorarea.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/modbusdevice.h"
#include "users/user.h"

#include <QPushButton>
#include <QSpinBox>

#include <utility>

namespace {

bool userMayEditDevices()
{
    return User::currentUser()->canEditDevices();
}

} // namespace

PolledDeviceDialog::PolledDeviceDialog(QWidget *parent) : IBaseDialog(parent) { }

PolledDeviceDialog::~PolledDeviceDialog() = default;

void PolledDeviceDialog::setUpForm(const Form &widgets)
{
    form = widgets;
    channelArea.reset(new ChannelEditorArea(form.channelWidget, form.emptyPage));
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    update();
}

QWidget *PolledDeviceDialog::channelEditor() const
{
    return channelArea->editor();
}

void PolledDeviceDialog::bindDevice(ModbusDevice *device)
{
    if (bound)
        disconnect(bound, nullptr, this, nullptr);
    bound = device;
    if (device) {
        connect(device, &IDBParamContainer::changed, this, &PolledDeviceDialog::update,
                Qt::UniqueConnection);
        connect(device, &IDBParamContainer::deleted, this, &PolledDeviceDialog::deleted,
                Qt::UniqueConnection);
    }
    form.header->setDevice(device);
    form.connection->setDevice(device);
    onUserChanged();
    fillAll = true;
    update();
    // A fresh binding shows the device's own values: nothing is held for an edit yet.
    if (device)
        setSetupEditHold(false);
}

void PolledDeviceDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    bindDevice(deviceOfKind(object));
    setChannel(qobject_cast<IChannel *>(context));
}

void PolledDeviceDialog::setChannel(IChannel *channel)
{
    channelArea->setChannel(channel);
}

void PolledDeviceDialog::update()
{
    if (!bound) {
        const Periods defaults;
        periods.fill(form.fullScanTimeEdit, defaults.fullRescan, true);
        periods.fill(form.updateSetupDelay, defaults.setupDelay, true);
        periods.fill(form.readTime, defaults.readTime, true);
        return;
    }
    // A box the user has changed keeps the change over the device's refreshes.
    const bool all = std::exchange(fillAll, false);
    const Periods shown = devicePeriods();
    periods.fill(form.fullScanTimeEdit, shown.fullRescan, all);
    periods.fill(form.updateSetupDelay, shown.setupDelay, all);
    periods.fill(form.readTime, shown.readTime, all);
    if (holdEndsWithoutTheRight && !userMayEditDevices())
        setSetupEditHold(false);
}

void PolledDeviceDialog::deleted()
{
    bindDevice(nullptr);
}

void PolledDeviceDialog::onUserChanged()
{
    const bool editable = userMayEditDevices();
    for (QWidget *editor :
         std::initializer_list<QWidget *> {form.fullScanTimeEdit, form.updateSetupDelay,
                                           form.readTime, form.okButton, form.btnRefresh})
        editor->setEnabled(editable);
    if (holdEndsWithoutTheRight && !editable && bound)
        setSetupEditHold(false);
}

void PolledDeviceDialog::on_btnRefresh_clicked()
{
    if (bound)
        refreshDevice();
}

void PolledDeviceDialog::on_okButton_clicked()
{
    save();
}

bool PolledDeviceDialog::currentUserMayEdit() const
{
    return userMayEditDevices();
}

void PolledDeviceDialog::save()
{
    if (!bound)
        return;
    // The button is disabled without the right, but save() is reachable from the main
    // window as well: the right is checked here, or anyone could change the device.
    if (!mayWriteNow()) {
        writeDebugLogByType(QStringLiteral("%1: no right to edit devices, the settings of %2 %3 "
                                           "are not saved")
                                .arg(QLatin1String(form.className), QLatin1String(form.deviceWord))
                                .arg(bound->getId()),
                            4);
        return;
    }
    // The periods are read first: the connection editor may set a GSM read period, and a
    // refresh in between would overwrite the boxes with it. Only a box the user changed is
    // written: an untouched read period gives way to the GSM period, and the box shows it;
    // a typed period wins.
    const bool rescanEdited = periods.edited(form.fullScanTimeEdit);
    const bool delayEdited = periods.edited(form.updateSetupDelay);
    const bool readEdited = periods.edited(form.readTime);
    Periods typed;
    typed.fullRescan = form.fullScanTimeEdit->value();
    typed.setupDelay = form.updateSetupDelay->value();
    typed.readTime = form.readTime->value();
    form.header->save();
    form.connection->save();
    channelArea->save();
    // The device may have been unbound by a write or a question above.
    if (!bound)
        return;
    writePeriods(typed, rescanEdited, delayEdited, readEdited);
    fillAll = true;
    afterSave();
    update();
}
