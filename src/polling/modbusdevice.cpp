#include "polling/modbusdevice.h"

// Placeholder bodies: the request records, frames and answer checks come next.

ModbusDevice::SRequest::SRequest(int start, int count, int signature)
    : kind(1), start(start), values(count, 0), signature(signature)
{ }

ModbusDevice::ModbusDevice()
{
    addParam(&pollServiceID);
    addParam(&address);
    addParam(&lostRequestPeriod);
    addParam(&repeatePackCount);
}

ModbusDevice::~ModbusDevice() = default;

void ModbusDevice::setOrder(int) { }

int ModbusDevice::getOrder() const
{
    return -1;
}

void ModbusDevice::removeDevice()
{
    IDevice::removeDevice();
}

QByteArray ModbusDevice::buildRequestFrame()
{
    return QByteArray();
}

bool ModbusDevice::parseAnswer(QSharedPointer<QByteArray>)
{
    return true;
}

QString ModbusDevice::getInfo()
{
    return IDevice::getInfo();
}

void ModbusDevice::onConnectionLost()
{
    resetPolling();
}

void ModbusDevice::abortRequest()
{
    repeats = 0;
    request.clear();
}

void ModbusDevice::setReadTime(int) { }

IPollService *ModbusDevice::getPollService() const
{
    return pollService.data();
}

int ModbusDevice::getPollServiceId() const
{
    return pollService ? pollService->getId() : 0;
}

int ModbusDevice::getAddress() const
{
    return address.value;
}

bool ModbusDevice::setAddress(int newAddress)
{
    return address.setValue(newAddress) != 0;
}

int ModbusDevice::setPollServiceID(int id)
{
    return pollServiceID.setValue(id);
}

int ModbusDevice::getRepeatePackCount() const
{
    return repeatePackCount.value;
}

int ModbusDevice::setRepeatePackCount(int count)
{
    return repeatePackCount.setValue(count);
}

int ModbusDevice::getLostRequestPeriod() const
{
    return lostRequestPeriod.value;
}

int ModbusDevice::setLostRequestPeriod(int seconds)
{
    return lostRequestPeriod.setValue(seconds);
}

bool ModbusDevice::isTraceEnabled() const
{
    return pollService && pollService->isTraceEnabled();
}

void ModbusDevice::trace(const QString &) const { }

void ModbusDevice::setTypeWarning(TypeWarning) { }

void ModbusDevice::sltParseAnswerPack(QSharedPointer<QByteArray> answer)
{
    emit sigEndParseAnswerPack(parseAnswer(answer));
}

bool ModbusDevice::validatePollServiceId(int)
{
    return true;
}

bool ModbusDevice::validateAddress(int)
{
    return true;
}

void ModbusDevice::leaveConnection() { }

QByteArray ModbusDevice::buildFrame()
{
    return QByteArray();
}

bool ModbusDevice::checkAnswer(const QByteArray &)
{
    return false;
}

void ModbusDevice::finishRequest() { }
