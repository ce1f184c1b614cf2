/*
 * Keeps a device's side-list block in step with the device. setDevice binds the device and its
 * channels and puts the connection line and the warning into the layout; updateObject then
 * refreshes them and the caption from the device, which is held by a guarded pointer and may have
 * become null. The caption's colour comes from the virtual captionStyleSheet, which the
 * light-control block overrides to put a schedule problem ahead of the plain state colour.
 */
#include "polling/forms/guimodbusdeviceitem.h"

#include "events/veltoevent.h"
#include "polling/forms/modbusconnectionitem.h"
#include "polling/idevice.h"
#include "polling/modbusdevice.h"
#include "users/user.h"

#include <QLabel>
#include <QLayout>

GuiModbusDeviceItem::GuiModbusDeviceItem(QWidget *parent)
    : BaseGuiItemBlock(parent),
      m_connectionLabel(new ModbusConnectionItem(this)),
      m_warningLabel(new QLabel(this))
{
    m_warningLabel->setObjectName(QStringLiteral("deviceWarning"));
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_warningLabel->hide();
}

void GuiModbusDeviceItem::setDevice(IDevice *device)
{
    m_device = device;
    setObject(device);
    setChildList(device ? device->getChannelList() : nullptr);
    // Right under the caption, above the channel rows; once, however often it is bound.
    if (layout()->indexOf(m_connectionLabel) < 0) {
        insertWidget(m_connectionLabel);
        insertWidget(m_warningLabel);
    }
}

void GuiModbusDeviceItem::updateObject()
{
    // The cast gives null for no device and for one that is not a ModbusDevice; the line then
    // shows "---" and the warning is hidden.
    auto *modbus = qobject_cast<ModbusDevice *>(m_device.data());
    m_connectionLabel->setConnection(modbus ? modbus->getPollService() : nullptr);
    const QString warning = modbus ? modbus->familyWarning().trimmed() : QString();
    m_warningLabel->setText(warning);
    m_warningLabel->setVisible(!warning.isEmpty());
    BaseGuiItemBlock::updateObject();
    if (m_device)
        setStyleSheetIfChanged(captionLabel(), captionStyleSheet());
}

QString GuiModbusDeviceItem::captionStyleSheet() const
{
    // State 0 paints lightgray, 2 light red and any other value lightgreen: state 2 gives active
    // true, connected false. No device counts as state 0.
    const int state = m_device ? m_device->getState() : 0;
    return connectionStateStyleSheet(state != 0, state != 2);
}

DBParamContainerList *GuiModbusDeviceItem::moveList() const
{
    return IDevice::getDeviceList();
}

bool GuiModbusDeviceItem::mayMove() const
{
    return User::currentUser()->canEditDevices();
}

QString GuiModbusDeviceItem::moveUpText() const
{
    return QStringLiteral("Переместить устройство выше в списке");
}

QString GuiModbusDeviceItem::moveDownText() const
{
    return QStringLiteral("Переместить устройство ниже в списке");
}

GuiLightControlDeviceItem::GuiLightControlDeviceItem(QWidget *parent) : GuiModbusDeviceItem(parent)
{ }

QString GuiLightControlDeviceItem::scheduleProblem() const
{
    IDevice *module = device();
    if (!module)
        return QString();
    // An event the module does not have counts as not raised.
    const auto raised = [module](const char *name) {
        VeltoEvent *event = module->getEvent(QLatin1String(name));
        return event && VeltoEvent::isRaisedState(event->getState());
    };
    // Tested first, so a failed write is the reason given when both events stand raised.
    if (raised("lightDevice.writeErrorEvent"))
        return QStringLiteral("Ошибка записи графика освещения: график в модуль не записан");
    if (raised("lightDevice.wrongScheduleEvent"))
        return QStringLiteral("График освещения в модуле не соответствует заданному");
    return QString();
}

void GuiLightControlDeviceItem::updateObject()
{
    GuiModbusDeviceItem::updateObject();
    // An empty problem text clears the tool tip left by an earlier one.
    if (device())
        captionLabel()->setToolTip(scheduleProblem());
}

QString GuiLightControlDeviceItem::captionStyleSheet() const
{
    IDevice *module = device();
    // Only state 1 turns amber; states 0 and 2 keep their gray and red, while the tool tip still
    // names the problem.
    if (module && module->getState() == 1 && !scheduleProblem().isEmpty())
        return QStringLiteral("QLabel { background-color : rgb(255,200,90); }");
    return GuiModbusDeviceItem::captionStyleSheet();
}
