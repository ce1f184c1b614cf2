/*
 * Simulates a wired sensor instrument on top of a register map. The setters place each sensor's
 * words at a fixed stride in the map that the base class serves, while answer handles range writes
 * and refused coil values itself and passes other requests on.
 */
#include "veltoinstrument.h"

namespace {

int wordAt(const QByteArray &frame, int i)
{
    // Without quint8 a byte from 0x80 up could sign-extend; 0x01 0xF4 gives 500.
    return (quint8(frame.at(i)) << 8) | quint8(frame.at(i + 1));
}

} // namespace

VeltoInstrument::VeltoInstrument(int sensorCount) : m_count(sensorCount)
{
    setRegisters(0, {0x4751, quint16(sensorCount), 0, 0});
    for (int i = 0; i < sensorCount; ++i) {
        setValues(i, 0, 0, 0);
        setRegisters(300 + 8 * i, QVector<quint16>(8, 0));
        setRelaySetup(i, 0);
    }
}

void VeltoInstrument::setValues(int sensor, qint16 value1, qint16 value2, quint16 status)
{
    setRegisters(4 + 3 * sensor, {quint16(value1), quint16(value2), status});
}

void VeltoInstrument::setSerial(int sensor, const QVector<quint16> &words)
{
    setRegisters(300 + 8 * sensor, words.mid(0, 4));
}

void VeltoInstrument::setDeviceRanges(int sensor, qint16 min1, qint16 max1, qint16 min2,
                                      qint16 max2)
{
    // The map holds each maximum before its minimum, unlike the parameters. Sensor 1 fills 312 to
    // 315.
    setRegisters(304 + 8 * sensor, {quint16(max1), quint16(min1), quint16(max2), quint16(min2)});
}

void VeltoInstrument::setRelaySetup(int sensor, quint16 word)
{
    setRegister(500 + sensor, word);
}

QByteArray VeltoInstrument::answer(const QByteArray &request)
{
    if (request.size() == 6) {
        const quint8 function = quint8(request.at(1));
        const int reg = wordAt(request, 2);
        const int value = wordAt(request, 4);
        // With two sensors this covers 300 to 307. Register 304 is then sensor 1's first write
        // word but also sensor 0's readable maximum, so the value is kept outside the map.
        if (function == 0x06 && reg >= 300 && reg < 300 + 4 * m_count) {
            m_rangeWrites.insert(reg, value);
            return request;
        }
        if (function == 0x05 && value != 1)
            return exception(request, 0x03);
    }
    return RegisterMapDevice::answer(request);
}
