// The light-control module's request state machine and the decoding of its register block.

#include "light/lightcontroldevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "light/lightschedule.h"

#include <cstdlib>
#include <limits>

namespace {

// Milliseconds since the epoch do not jump with daylight saving, so the difference of two readings
// suits the read interval; the module's own clock counts local wall-clock seconds instead.
qint64 nowMs()
{
    return clockNow().toMSecsSinceEpoch();
}

// Kind 2 marks a write, as kind 1 marks the block read that parseRegisterBlock accepts and kind 0
// an empty record. The values go to consecutive registers from `start`.
ModbusDevice::SRequest writeRecord(int start, const QVector<int> &values)
{
    ModbusDevice::SRequest request;
    request.kind = 2;
    request.start = start;
    request.values = values;
    return request;
}

// Low word first, as the module's registers lie: 0x12345678 becomes {0x5678, 0x1234}.
QVector<int> splitWords(quint32 value)
{
    return {int(value & 0xFFFF), int(value >> 16)};
}

quint32 joinWords(int low, int high)
{
    // The masks keep a negative int from spilling its sign bits into the other half, and the cast
    // before the shift keeps a high word of 0x8000 or more out of signed overflow. Low 5 and high
    // 1 give 65541.
    return quint32(low & 0xFFFF) | quint32(high & 0xFFFF) << 16;
}

QString workName(int state)
{
    switch (state) {
    case LightControlDevice::StateTableA:
    case LightControlDevice::StateTableB:
        return QStringLiteral("schedule upload");
    case LightControlDevice::StateStartTime:
        return QStringLiteral("start time write");
    case LightControlDevice::StateClock:
        return QStringLiteral("clock write");
    default:
        return QStringLiteral("power write");
    }
}

// The upload is one piece of work in two requests; its attempts are counted together.
int workOf(int state)
{
    return state == LightControlDevice::StateTableB ? LightControlDevice::StateTableA : state;
}

} // namespace

ModbusDevice::SRequest LightControlDevice::makeStartTimeWrite() const
{
    return writeRecord(startTimeRegister, splitWords(writeStartDT.value));
}

ModbusDevice::SRequest LightControlDevice::makeClockWrite() const
{
    return writeRecord(clockRegister, splitWords(toSecondsSince2000(clockNow())));
}

// Registers 106 and 107 are neighbours, so lamp power and relay threshold travel in one request,
// in this order.
ModbusDevice::SRequest LightControlDevice::makePowerWrite() const
{
    return writeRecord(powerRegister, {maxLightPower.value, releOnLightPower.value});
}

QVector<int> LightControlDevice::scheduleTableA()
{
    if (!schedule)
        return {};
    schedule->buildTables();
    return schedule->profileTable();
}

QVector<int> LightControlDevice::scheduleTableB()
{
    if (!schedule)
        return {};
    schedule->buildTables();
    return schedule->sequenceTable();
}

// Pending work is kept: pendingFlags and writeStartDT are not touched, so an interrupted write is
// taken up again by nextWrite with a full count of attempts. An upload cut off at table B starts
// over from table A.
void LightControlDevice::resetPolling()
{
    requestState = StateIdle;
    writeRetries = 0;
    retryState = StateIdle;
}

void LightControlDevice::beginWrite(int state)
{
    requestState = state;
    const int work = workOf(state);
    // A retry of the same work goes on with the attempts it has left. Different work in between
    // takes the counter over, and the earlier work then starts again from writeRetryLimit.
    if (retryState != work || writeRetries <= 0) {
        retryState = work;
        writeRetries = writeRetryLimit;
    }
}

void LightControlDevice::dropWork(int state)
{
    switch (workOf(state)) {
    case StateTableA:
        pendingFlags &= ~quint32(PendingScheduleUpload);
        break;
    case StateStartTime:
        // The start time has no bit in pendingFlags; a value other than 0 is itself the request,
        // so clearing it ends the work.
        writeStartDT.setValue(0);
        break;
    case StateClock:
        pendingFlags &= ~quint32(PendingTimeSync);
        break;
    default:
        pendingFlags &= ~quint32(PendingPowerWrite);
        break;
    }
}

void LightControlDevice::writeGivenUp(int state)
{
    // Back in the idle state the next request can be the forced read, whose answer parseAnswerData
    // decodes only in that state. A failed table B also returns here, so the upload is repeated
    // from table A.
    requestState = StateIdle;
    // The module is read before the write is tried again, so a module that refuses writes
    // still shows its values and is not taken for lost.
    readBeforeRetry = true;
    if (retryState != workOf(state))
        return;
    // With a limit of 5 the first four failures leave 4, 3, 2 and 1 and keep the work pending; the
    // fifth reaches 0 and drops it.
    if (--writeRetries > 0)
        return;
    retryState = StateIdle;
    writeRetries = 0;
    dropWork(state);
    writeDebugLogByTypeAndQt(QStringLiteral("Light control device %1 '%2': the %3 was given up "
                                            "%4 times in a row and is dropped")
                                 .arg(getId())
                                 .arg(getCaption())
                                 .arg(workName(state))
                                 .arg(writeRetryLimit),
                             4, logCategoryWarning());
    if (workOf(state) == StateTableA)
        writeErrorEvent.value.setActive(true, QJsonObject());
}

// Reports something momentary: the event is raised and ends inactive, so the next occurrence can
// raise it again.
void LightControlDevice::pulse(VeltoEvent &event)
{
    event.setActive(true, QJsonObject());
    event.setActive(false, QJsonObject());
}

ModbusDevice::SRequest LightControlDevice::periodicRead(bool force)
{
    // The first read is due at once, because lastReadTime is still -1. The time is noted when the
    // request is built, not when it is answered, so a failed read also waits for the next interval
    // unless a read is forced.
    const qint64 now = nowMs();
    // A clock set back counts as the interval passed, so the reads are not held up by it.
    if (!force && lastReadTime >= 0 && now >= lastReadTime
        && now - lastReadTime < qint64(readTime.value))
        return SRequest();
    lastReadTime = now;
    return SRequest(blockStart, blockCount, signature);
}

// The order of the checks is the priority: start time, clock, schedule upload, power. One write is
// chosen per call, and lower work stays pending until a later turn.
ModbusDevice::SRequest LightControlDevice::nextWrite()
{
    if (writeStartDT.value != 0) {
        beginWrite(StateStartTime);
        return makeStartTimeWrite();
    }
    if (pendingFlags & PendingTimeSync) {
        beginWrite(StateClock);
        return makeClockWrite();
    }
    if (pendingFlags & PendingScheduleUpload) {
        if (scheduleTablesWritable()) {
            beginWrite(StateTableA);
            return writeRecord(tableARegister, scheduleTableA());
        }
        // Tables that may not be written would be refused again on each turn, so the upload is
        // dropped here, and the power write below still gets its chance in the same call.
        pendingFlags &= ~quint32(PendingScheduleUpload);
    }
    if (pendingFlags & PendingPowerWrite) {
        const auto fitsRegister = [](int value) {
            return value >= 0 && value <= 0xFFFF;
        };
        if (fitsRegister(maxLightPower.value) && fitsRegister(releOnLightPower.value)) {
            beginWrite(StatePower);
            return makePowerWrite();
        }
        // A negative setting means "adopt the module's value": there is nothing to write,
        // and its 16-bit form would set the module to full scale. A setting beyond the
        // register would reach the module cut to its low 16 bits, another power altogether.
        pendingFlags &= ~quint32(PendingPowerWrite);
        writeDebugLogByTypeAndQt(
            QStringLiteral("Light control device %1 '%2': no power write, "
                           "the settings are not set or do not fit the register (%3, %4)")
                .arg(getId())
                .arg(getCaption())
                .arg(maxLightPower.value)
                .arg(releOnLightPower.value),
            4, logCategoryWarning());
    }
    return SRequest();
}

// A write state still set on entry means that no answer has moved the machine on, so that request
// is built again. From the idle state the order is the forced read after a failure, then pending
// writes, then the read by interval.
ModbusDevice::SRequest LightControlDevice::buildNextRequest()
{
    switch (requestState) {
    case StateTableA:
        return writeRecord(tableARegister, scheduleTableA());
    case StateTableB:
        // Table B is first sent from here: parseAnswerData enters this state once table A has been
        // confirmed.
        return writeRecord(tableBRegister, scheduleTableB());
    case StateStartTime:
    case StateClock:
    case StatePower:
        // beginWrite set the count to 5 for a fresh write, so after the first request four repeats
        // follow; the next turn reaches 0 and returns an empty record. The work itself stays
        // pending, and nextWrite can begin it anew.
        if (--writeRetries <= 0) {
            writeRetries = 0;
            retryState = StateIdle;
            requestState = StateIdle;
            return SRequest();
        }
        if (requestState == StateStartTime)
            return makeStartTimeWrite();
        // The record is rebuilt, not stored, so a repeated clock write carries the time of the
        // repeat and not that of the first attempt.
        return requestState == StateClock ? makeClockWrite() : makePowerWrite();
    default:
        break;
    }
    if (readBeforeRetry) {
        readBeforeRetry = false;
        return periodicRead(true);
    }
    SRequest write = nextWrite();
    if (write.kind != 0)
        return write;
    // parseAnswerData chooses by state how an answer is handled, so a read must go out in the idle
    // state to have its registers decoded.
    requestState = StateIdle;
    return periodicRead(false);
}

// The state set when the request was built tells what the answer belongs to. Pending work is
// cleared only after a confirmed write; a failed one goes through writeGivenUp, which decides
// between another attempt and dropping the work.
void LightControlDevice::parseAnswerData(SRequest &request)
{
    const bool done = request.done;
    const int state = requestState;
    switch (state) {
    case StateIdle:
        if (done && parseRegisterBlock(request))
            updated();
        return;
    case StateTableA:
        if (!done) {
            writeErrorEvent.value.setActive(true, QJsonObject());
            writeGivenUp(state);
            return;
        }
        // The upload bit stays set and the attempts are not reset, since the work is complete only
        // after table B.
        requestState = StateTableB;
        updated();
        return;
    case StateTableB:
        if (!done) {
            // Raised and left raised, as for the first table: a pulse would add its return
            // message "График освещения записан" beside the error, which is not so.
            writeErrorEvent.value.setActive(true, QJsonObject());
            writeGivenUp(state);
            return;
        }
        requestState = StateIdle;
        pendingFlags &= ~quint32(PendingScheduleUpload);
        // Now the error's return message is true.
        writeErrorEvent.value.setActive(false, QJsonObject());
        pulse(writeCompleteEvent.value);
        break;
    case StateStartTime:
        if (!done) {
            writeGivenUp(state);
            return;
        }
        requestState = StateIdle;
        writeStartDT.setValue(0);
        break;
    case StateClock:
        if (!done) {
            writeGivenUp(state);
            return;
        }
        requestState = StateIdle;
        pendingFlags &= ~quint32(PendingTimeSync);
        break;
    case StatePower:
        if (!done) {
            writeGivenUp(state);
            return;
        }
        pendingFlags &= ~quint32(PendingPowerWrite);
        requestState = StateIdle;
        break;
    default:
        requestState = StateIdle;
        return;
    }
    // The write went through: its attempts start afresh next time.
    if (retryState == workOf(state)) {
        retryState = StateIdle;
        writeRetries = 0;
    }
    updated();
}

bool LightControlDevice::parseRegisterBlock(const SRequest &request)
{
    // The size check must come before any use of `reg`: addresses 100 to 111 map to indexes 0 to
    // 11, and a shorter answer would be read past its end.
    if (request.kind != 1 || request.start != blockStart || request.values.size() != blockCount)
        return false;
    const QVector<int> &r = request.values;
    const auto reg = [&r](int address) {
        return r.at(address - blockStart);
    };

    const quint32 clock = joinWords(reg(101), reg(102));
    currentDT.setValue(clock);
    const QDateTime now = clockNow();
    const QDateTime moduleTime = fromSecondsSince2000(clock);
    // The subtraction is done in 64 bits because unsigned 32-bit values would wrap: a module 10
    // seconds behind gives -10, not 4294967286. The stored value is then limited to the int range,
    // while the event below compares the full difference.
    const qint64 delta = qint64(clock) - qint64(toSecondsSince2000(now));
    currentDeltaDT.setValue(int(
        qBound<qint64>(std::numeric_limits<int>::min(), delta, std::numeric_limits<int>::max())));
    QJsonObject times;
    times.insert(QStringLiteral("CompDT"), now.toString(Qt::TextDate));
    times.insert(QStringLiteral("DeviceDT"), moduleTime.toString(Qt::TextDate));
    bigTimeDeltaEvent.value.setActive(std::llabs(delta) > qint64(maxDeltaDT.value), times);

    // The period is in minutes: 60 asks for a sync once 3600 seconds have passed. Only the bit is
    // set here; the clock is written on a later turn by nextWrite.
    if (autoSyncDTPeriod.value != 0
        && lastAutoSyncTime.secsTo(now) >= qint64(autoSyncDTPeriod.value) * 60) {
        pendingFlags |= PendingTimeSync;
        lastAutoSyncTime = now;
    }

    const quint32 start = joinWords(reg(103), reg(104));
    if (start != startTime.value) {
        startTime.setValue(start);
        pulse(startEvent.value);
    }

    currentMaxLightPowerSetup.setValue(reg(106));
    currentReleOnLightPowerSetup.setValue(reg(107));
    bool settingsWrong = false;
    // A negative setting takes over the module's value: -1 with 8000 in the register becomes 8000,
    // and the next read finds them equal. A setting of 0 or more is kept, and a difference raises
    // the wrong-setup event.
    if (maxLightPower.value != reg(106)) {
        if (maxLightPower.value < 0)
            maxLightPower.setValue(reg(106));
        else
            settingsWrong = true;
    }
    if (releOnLightPower.value != reg(107)) {
        if (releOnLightPower.value < 0)
            releOnLightPower.setValue(reg(107));
        else
            settingsWrong = true;
    }
    deviceStatusFlags.setValue(unsigned(reg(108) & 0xFFFF));
    softVersion.setValue(unsigned(reg(111) & 0xFFFF));
    wrongSetupEvent.value.setActive(settingsWrong, QJsonObject());

    deviceCheckValue = quint16(reg(105) & 0xFFFF);
    if (schedule) {
        // The tables are brought up to date first, so the module is compared with the schedule as
        // it is now; an edited schedule shows as a mismatch until it is uploaded. Without a bound
        // schedule the event is raised as well.
        schedule->buildTables();
        wrongScheduleEvent.value.setActive(deviceCheckValue != schedule->checkValue(),
                                           QJsonObject());
    } else {
        wrongScheduleEvent.value.setActive(true, QJsonObject());
    }

    ensureLightChannel();
    // The channel is checked again because it may still be missing after the call above. Its
    // present relay status is handed back, so that only the light level comes from the module
    // here.
    if (lightChannel)
        lightChannel->setValue(reg(109), true, lightChannel->getRelayStatus());
    return true;
}
