/*
 * Turns the request records of a concrete device into Modbus frames, one per call of
 * buildRequestFrame, and judges the answers in parseAnswer until the record goes back through
 * parseAnswerData. The calls share their state: request is the record under way, position the next
 * register not yet answered, lastCount the size of the last read or multiple write, lastSent and
 * repeats the frame to send again. Within a record position moves only on an accepted answer, so a
 * repeat asks for the same thing. Completing a chunk or ending a record sets repeats to 0, which
 * makes the next call build a new frame.
 */
#include "polling/modbusdevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "model/idbparam.h"
#include "polling/modbusprotocol.h"

#include <QJsonObject>
#include <QMetaMethod>

#include <utility>

namespace {

// The largest register count of one read or write-multiple frame: an answer then holds at
// most 124 data bytes.
constexpr int maxChunk = 62;

// The first register of a read answer that every signed read also accepts.
constexpr int anyFamilySignature = 0x4753;
constexpr int familyWired = 0x4751;
constexpr int familyRadio = 0x4752;

// A device that keeps handing out records without values (each completes at once) must not
// hold the GUI thread: after this many in one call the connection moves on and asks again.
constexpr int maxEmptyRecordsPerCall = 16;

// The log of type "Devices".
constexpr int devicesLogType = 4;

// What follows "Прибор с адресом N" when a signed read expecting that family found the
// other; empty for every other mismatch.
QString otherFamilyText(int expected, int found)
{
    // A read that expects 0x4753 and finds 0x4751 is told here as well; the same read finding
    // 0x4752 gets no text from either branch.
    if ((expected == familyRadio || expected == anyFamilySignature) && found == familyWired)
        return QStringLiteral(" не является 'Вельтонимар RF или Вельтонимар-М'\n Данный прибор "
                              "является прибором 'Вельтонимар'\n");
    if (expected == familyWired && found == familyRadio)
        return QStringLiteral(" не является 'Вельтонимар'\n Данный прибор является прибором "
                              "'Вельтонимар-RF или Вельтонимар-М'\n");
    return QString();
}

// Kinds 65 and 66 do not count as empty: their frames are built from position, and a missing value
// goes out as 0.
bool hasNoValues(const ModbusDevice::SRequest &request)
{
    switch (request.kind) {
    case 1:
    case 2:
    case 3:
    case 4:
        return request.values.isEmpty();
    default:
        return false;
    }
}

bool isKnownKind(int kind)
{
    return (kind >= 1 && kind <= 4) || kind == 65 || kind == 66;
}

} // namespace

// The size of values is the register count of the read; the zeros are overwritten by the answer. A
// negative count becomes an empty read, which completes without a frame.
ModbusDevice::SRequest::SRequest(int start, int count, int signature)
    : kind(1), start(start), values(qMax(0, count), 0), signature(signature)
{ }

ModbusDevice::ModbusDevice()
{
    addParam(&pollServiceID);
    addParam(&address);
    addParam(&lostRequestPeriod);
    addParam(&repeatePackCount);
    // The validators do more than check: this one moves the device from one connection to another,
    // the one for the address restarts the polling.
    pollServiceID.validator = [this](const int &id) {
        return validatePollServiceId(id);
    };
    address.validator = [this](const int &a) {
        return validateAddress(a);
    };
}

ModbusDevice::~ModbusDevice()
{
    // The connection must not keep asking a device that is gone.
    if (pollService)
        pollService->removeDevice(this);
}

void ModbusDevice::setOrder(int) { }

int ModbusDevice::getOrder() const
{
    return -1;
}

void ModbusDevice::removeDevice()
{
    IDevice::removeDevice();
    leaveConnection();
}

QByteArray ModbusDevice::buildRequestFrame()
{
    // A repeat comes before everything else and sends the same bytes, so neither the lost-timeout
    // period nor a new chunk can get between a frame and its repeats.
    if (repeats > 0 && !lastSent.isEmpty())
        return lastSent;
    // Only the start of a record is held back by the lost-timeout period; the remaining chunks of
    // one already under way go out without waiting.
    if (request.kind == 0) {
        if (isLostTimeout() && !lostRequestDue()) {
            request.clear();
            repeats = 0;
            return QByteArray();
        }
        if (!takeNextRequest())
            return QByteArray();
    }
    // A read or write without values has nothing to ask: it is complete as it stands.
    for (int n = 0; hasNoValues(request); ++n) {
        // finishRequest clears the record, so when the limit of 16 ends the loop the next call
        // starts with a fresh one.
        finishRequest();
        if (n + 1 >= maxEmptyRecordsPerCall || !takeNextRequest())
            return QByteArray();
    }
    // An unknown kind has no frame and could never be answered, so it is given up here instead of
    // blocking the records after it.
    if (!isKnownKind(request.kind)) {
        trace(QStringLiteral("Unknown request kind %1 given up").arg(request.kind));
        abortRequest();
        return QByteArray();
    }
    lastSent = buildFrame();
    // Counts sends, not extra sends: with 3, the frame goes out, is repeated after the first and
    // second failure, and the third failure gives the record up. With 1 or less the first failure
    // does.
    repeats = getRepeatePackCount();
    return lastSent;
}

bool ModbusDevice::takeNextRequest()
{
    request = buildNextRequest();
    if (request.kind == 0) {
        repeats = 0;
        return false;
    }
    position = request.start;
    return true;
}

bool ModbusDevice::lostRequestDue()
{
    // The period counts seconds, as its caption says.
    const qint64 now = clockNow().toMSecsSinceEpoch();
    // Widened before multiplying, so a long period in seconds does not overflow an int.
    const qint64 periodMs = qint64(getLostRequestPeriod()) * 1000;
    // A clock set back counts as a period passed, so the device is not silenced for as long.
    if (lostRequestAt >= 0 && now >= lostRequestAt && now - lostRequestAt < periodMs)
        return false;
    // The period restarts with the yes itself, whether or not the concrete device then has a
    // record to send.
    lostRequestAt = now;
    return true;
}

QByteArray ModbusDevice::buildFrame()
{
    const int a = getAddress() & 0xFF;
    const int offset = position - request.start;
    const int remaining = request.values.size() - offset;
    switch (request.kind) {
    case 1: {
        int count;
        if (remaining > maxChunk) {
            // A read longer than one frame is never compared with a signature.
            request.signature = 0;
            // A read of 130 registers after a frame of another size goes out as 62, then 61
            // because 62 was just used, then the last 7.
            count = lastCount == maxChunk ? maxChunk - 1 : maxChunk;
        } else {
            count = remaining;
            // Consecutive read frames of one device differ in their register count, so that
            // a late answer to the previous frame is not taken for this one's.
            const bool firstSignedChunk = position == request.start && request.signature != 0;
            // A signed read must stay in one frame, because checkReadAnswer compares the first
            // register of each answer while a signature is set; a second chunk would be held
            // against it too. A single register cannot be shortened either: it would become a read
            // of 0 registers.
            const bool singleAfterSingle = remaining == 1 && lastCount == 1;
            // Ten registers after a frame of ten are asked as 9 and then 1.
            if (count == lastCount && !firstSignedChunk && !singleAfterSingle)
                --count;
        }
        lastCount = count;
        return ModBusProtocol::readRegisters(a, position, count);
    }
    case 2: {
        const int count = qMin(remaining, maxChunk);
        lastCount = count;
        return ModBusProtocol::writeRegisters(a, position, request.values.mid(offset, count));
    }
    // Single writes and coils send one value per frame: three values from register 100 take frames
    // for 100, 101 and 102, as checkAnswer moves position on by one each time.
    case 3:
        return ModBusProtocol::writeRegister(a, position, request.values.value(offset));
    case 4:
        return ModBusProtocol::writeCoil(a, position, request.values.value(offset));
    case 65:
        return ModBusProtocol::request41(a, position);
    case 66:
        return ModBusProtocol::request42(a, position, quint32(request.values.value(0)),
                                         request.values.value(1));
    default:
        return QByteArray();
    }
}

bool ModbusDevice::parseAnswer(QSharedPointer<QByteArray> answer)
{
    if (!answer || answer->isEmpty()) {
        // A time-out. With no request under way (the connection gave it up already) there
        // is nothing to count and nothing to give up a second time.
        if (request.kind == 0)
            return true;
        // The frame stays in lastSent while repeats are left, so the next buildRequestFrame sends
        // it again.
        if (--repeats <= 0)
            abortRequest();
        return true;
    }
    // An answer from another address uses up no repeat: the request stays open for its own answer.
    // The mask matches the one byte that buildFrame puts into the frame.
    if (ModBusProtocol::answerAddress(answer) != (getAddress() & 0xFF))
        return false;
    // This also catches kind 0: a late answer that comes after its request was given up is dropped
    // and counts as handled.
    if (!isKnownKind(request.kind)) {
        request.clear();
        repeats = 0;
        return true;
    }
    if (!checkAnswer(answer)) {
        // A bad answer costs a repeat just as a time-out does, but is reported as false.
        if (--repeats <= 0)
            abortRequest();
        return false;
    }
    // These kinds take one frame, and checkAnswer has replaced their values with the answer's
    // bytes, so comparing position with the size of values would ask for more.
    const bool single = request.kind == 65 || request.kind == 66;
    if (!single && position < request.start + request.values.size()) {
        // More registers are left. Without this the next call would send the answered frame again
        // instead of building the next chunk.
        repeats = 0;
        return true;
    }
    finishRequest();
    return true;
}

// Each case checks before it changes anything, since a refused answer leads to a repeat of the
// same frame and position must still match it. An exception answer carries the function code with
// its high bit set, so it fails the comparison and is treated as a bad answer.
bool ModbusDevice::checkAnswer(const QSharedPointer<QByteArray> &answer)
{
    const int function = ModBusProtocol::answerFunction(answer);
    const int echoedAt = ModBusProtocol::answerEchoAddress(answer);
    // The frame carries only 16 bits of the position, so the echo is compared with the same 16
    // bits.
    const int at = position & 0xFFFF;
    switch (request.kind) {
    case 1:
        return function == 0x03 && checkReadAnswer(answer);
    case 2:
        if (function != 0x10 || echoedAt != at
            || ModBusProtocol::answerEchoValue(answer) != lastCount)
            return false;
        position += lastCount;
        return true;
    case 3:
    case 4:
        if (function != (request.kind == 3 ? 0x06 : 0x05) || echoedAt != at)
            return false;
        ++position;
        return true;
    case 65: {
        if (function != 0x41 || answer->size() != 12 || echoedAt != at)
            return false;
        QVector<int> values;
        // The ten bytes after the function code become signed values, the two echoed number bytes
        // included.
        for (int i = 2; i < 12; ++i)
            values.append(int(qint8(answer->at(i))));
        request.values = values;
        return true;
    }
    case 66: {
        // answer42Address gives -1 for a wrong length, which never equals the masked position, so
        // this comparison checks the length too.
        if (function != 0x42 || ModBusProtocol::answer42Address(answer) != at)
            return false;
        ++position;
        QVector<int> values;
        for (int i = 2; i < answer->size(); ++i)
            values.append(int(quint8(answer->at(i))));
        request.values = values;
        return true;
    }
    default:
        return false;
    }
}

bool ModbusDevice::checkReadAnswer(const QSharedPointer<QByteArray> &answer)
{
    // answerRegisterCount returns 0 for a malformed answer, so a lastCount of 0 must be refused
    // first or the two zeros would match.
    if (lastCount <= 0 || ModBusProtocol::answerRegisterCount(answer) != lastCount)
        return false;
    if (request.signature != 0) {
        // The register is taken as signed 16 bits, so a signature above 0x7FFF matches only when
        // the record gives it as the negative number.
        const int found = qint16(ModBusProtocol::answerRegister(answer, 0));
        if (found != request.signature && found != anyFamilySignature) {
            noteOtherFamily(request.signature, found);
            return false;
        }
        if (!familyWarningText.isEmpty())
            setFamilyWarning(QString());
    }
    const int offset = position - request.start;
    // The copy below writes through a raw pointer, so the chunk must lie inside the record's
    // values.
    if (offset < 0 || offset + lastCount > request.values.size())
        return false;
    // The count above checked the answer's length: its registers are read in place, and
    // the values are detached once for all of them.
    const char *words = answer->constData() + 3;
    int *values = request.values.data() + offset;
    // The high byte comes first and the result is signed: bytes FF FE give -2.
    for (int i = 0; i < lastCount; ++i)
        values[i] = qint16((quint8(words[2 * i]) << 8) | quint8(words[2 * i + 1]));
    position += lastCount;
    return true;
}

void ModbusDevice::noteOtherFamily(int expected, int found)
{
    const QString text = otherFamilyText(expected, found);
    if (text.isEmpty())
        return;
    // The address is read from the frame actually sent, which is the one the instrument answered.
    const int frameAddress = lastSent.isEmpty() ? 0 : quint8(lastSent.at(0));
    setFamilyWarning(QStringLiteral("Прибор с адресом ") + QString::number(frameAddress) + text,
                     frameAddress, text);
}

void ModbusDevice::setFamilyWarning(const QString &warning, int frameAddress,
                                    const QString &familyText)
{
    // Said once per change: the device answers every request the same until its address or
    // the instrument is changed.
    if (warning == familyWarningText)
        return;
    familyWarningText = warning;
    scheduleChanged();
    // A cleared warning goes to the debug log only; the event log entry further down is for a new
    // warning.
    if (warning.isEmpty()) {
        writeDebugLogByType(getCaption() + QStringLiteral(". %1. ").arg(getAddress())
                                + QStringLiteral("answers as the device family expected again"),
                            devicesLogType, 0);
        return;
    }
    writeDebugLogByType(getCaption() + QStringLiteral(". ") + warning.trimmed(), devicesLogType, 0);
    // The event takes the text without the address, which is passed as an argument for the
    // placeholder, and without the closing line breaks.
    QString sentence = familyText;
    while (sentence.endsWith(QLatin1Char('\n')))
        sentence.chop(1);
    QJsonObject args;
    args.insert(QStringLiteral("Address"), frameAddress);
    logProcessor.addLog(getId(), QStringLiteral("Прибор с адресом %{Address}%") + sentence, args,
                        nullptr, QStringLiteral("warning"));
}

void ModbusDevice::paramChanged(IDBParam *param)
{
    IDevice::paramChanged(param);
    // Another address or connection is another instrument: what was said of the old one no
    // longer holds.
    if (param == &address || param == &pollServiceID)
        setFamilyWarning(QString());
}

void ModbusDevice::finishRequest()
{
    request.done = true;
    // The concrete device gets the record itself, with the answered values in it, and must copy
    // what it wants to keep: it is cleared right after.
    parseAnswerData(request);
    request.clear();
    repeats = 0;
}

QString ModbusDevice::getInfo()
{
    QString info = QStringLiteral("**************************\n");
    info += QStringLiteral("    Прибор: ") + getCaption() + QStringLiteral(" (")
        + QString::number(getId()) + QStringLiteral(")\n");
    info += QStringLiteral("    Тип прибора: ") + getDeviceTypeName() + QStringLiteral("\n");
    info += QStringLiteral("    Модбас адрес: ") + QString::number(getAddress())
        + QStringLiteral("\n");
    if (getTypeName() == rfDeviceTypeKey()) {
        // The gateway's radio settings, read by key: this class does not know the gateway.
        const auto value = [this](const char *key) {
            // A missing parameter and a text that is no number both read as 0, so the channel and
            // speed fields, which are shown one higher than stored, then show 1.
            IDBParam *param = findParamByName(QString::fromLatin1(key));
            return param ? param->toString().toInt() : 0;
        };
        info += QStringLiteral("    Номера каналов связи: от ")
            + QString::number(value("deviceRf.rfChannelFromId") + 1) + QStringLiteral(", до ")
            + QString::number(value("deviceRf.rfChannelToId") + 1) + QStringLiteral(", Скорость: ")
            + QString::number(value("deviceRf.rfSpeed") + 1) + QStringLiteral("\n");
        info += QStringLiteral("    Версия: ") + QString::number(value("deviceRf.firmwareId"))
            + QStringLiteral(", Протокол: ") + QString::number(value("deviceRf.protocolId"))
            + QStringLiteral("\n");
    }
    info += QStringLiteral("    Используется в соединении: ");
    IPollService::pollServiceList()->forEachType([this, &info](IPollService *service) {
        if (!service->containsDevice(this))
            return;
        info += service->getCaption() + QStringLiteral("; IP=") + service->getAddressConnection()
            + QStringLiteral("; port: ") + service->getParamConnection() + QStringLiteral("\n");
    });
    info += QStringLiteral("\n");
    info += QStringLiteral("... Датчики ...\n");
    for (IChannel *channel : getChannels()) {
        if (channel && !channel->isDeleted())
            info += channel->getInfoText() + QStringLiteral("\n");
    }
    return info;
}

void ModbusDevice::onConnectionLost()
{
    resetPolling();
}

void ModbusDevice::abortRequest()
{
    repeats = 0;
    // Nothing under way, nothing to give up: the concrete device hears of each request once.
    if (request.kind == 0)
        return;
    // Cleared before the hand-over, so the concrete device sees kind 0, no values and done false,
    // and has to know itself which record it was waiting for. It is cleared again afterwards
    // because the device gets it by reference and may have changed it.
    request.clear();
    parseAnswerData(request);
    request.clear();
}

void ModbusDevice::setReadTime(int) { }

IPollService *ModbusDevice::getPollService() const
{
    return pollService.data();
}

int ModbusDevice::getPollServiceId() const
{
    // Taken from the joined connection, not from the stored parameter: an id that matched no
    // connection still gives 0 here.
    return pollService ? pollService->getId() : 0;
}

int ModbusDevice::getAddress() const
{
    return address.value;
}

bool ModbusDevice::setAddress(int newAddress)
{
    return address.setValueByUser(newAddress) != 0;
}

int ModbusDevice::setPollServiceID(int id)
{
    return pollServiceID.setValueByUser(id);
}

int ModbusDevice::getRepeatePackCount() const
{
    return repeatePackCount.value;
}

int ModbusDevice::setRepeatePackCount(int count)
{
    return repeatePackCount.setValueByUser(count);
}

int ModbusDevice::getLostRequestPeriod() const
{
    return lostRequestPeriod.value;
}

int ModbusDevice::setLostRequestPeriod(int seconds)
{
    return lostRequestPeriod.setValueByUser(seconds);
}

bool ModbusDevice::isTraceEnabled() const
{
    return pollService && pollService->isTraceEnabled();
}

void ModbusDevice::trace(const QString &text) const
{
    if (!isTraceEnabled())
        return;
    writeDebugLogByType(getCaption() + QStringLiteral(". %1. ").arg(getAddress()) + text, 3, 0);
}

bool ModbusDevice::takeAnswer(QSharedPointer<QByteArray> answer)
{
    const bool ok = parseAnswer(std::move(answer));
    // The flag is set on the first connect and not taken back on a disconnect. It is atomic
    // because Qt calls connectNotify in the thread that makes the connection, which may not be the
    // device's own.
    if (endListened.load(std::memory_order_relaxed))
        emit sigEndParseAnswerPack(ok);
    return ok;
}

void ModbusDevice::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&ModbusDevice::sigEndParseAnswerPack))
        endListened.store(true, std::memory_order_relaxed);
    IDevice::connectNotify(signal);
}

void ModbusDevice::sltParseAnswerPack(QSharedPointer<QByteArray> answer)
{
    // The verdict reaches the caller of this slot only through sigEndParseAnswerPack.
    takeAnswer(std::move(answer));
}

// Joins the device to the connection with this id as part of the check. An id that belongs to no
// container is accepted and leaves the device without a connection.
bool ModbusDevice::validatePollServiceId(int id)
{
    // A deleted device leaves its connection and can join no other, whatever id is set.
    if (isDeleted()) {
        leaveConnection();
        return true;
    }
    if (pollService && pollService->getId() == id)
        return true;
    IDBParamContainer *found = IPollService::pollServiceList()->getContainerById(id);
    if (!found) {
        leaveConnection();
        return true;
    }
    auto *service = qobject_cast<IPollService *>(found);
    // The conflict is looked for before the old connection is left, so a refused move changes
    // nothing. Address 0 is exempt: several devices with it may join one connection.
    if (service && getAddress() != 0) {
        ModbusDevice *holder = service->getDeviceByAddress(getAddress());
        if (holder && holder != this)
            return false;
    }
    leaveConnection();
    // Set before addDevice, so that whatever the connection asks of the device during the call
    // already finds the new one. It is null when the container found is not a connection.
    pollService = service;
    if (service)
        service->addDevice(this);
    return true;
}

bool ModbusDevice::validateAddress(int newAddress)
{
    if (isDeleted()) {
        leaveConnection();
        return true;
    }
    // Without a connection there is nobody to clash with; a nonzero address is compared when the
    // device joins one.
    if (!pollService)
        return true;
    ModbusDevice *holder = pollService->getDeviceByAddress(newAddress);
    if (holder && holder != this)
        return false;
    resetPolling();
    return true;
}

void ModbusDevice::leaveConnection()
{
    if (!pollService)
        return;
    IPollService *service = pollService.data();
    // Cleared before the connection is told, so a call back into this method during removeDevice
    // finds nothing left to do.
    pollService = nullptr;
    service->removeDevice(this);
}
