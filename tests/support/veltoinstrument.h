#pragma once

#include "modbussimulator.h"

#include <QMap>
#include <QVector>

// The wired sensor instrument as a Modbus slave, written from its register map: the header
// (signature 0x4751, sensor count, two unused words), three words per sensor from 4 (value
// of channel 1, value of channel 2, status word), the identification blocks of eight words
// from 300 (serial number, then maximum and minimum of channel 1 and of channel 2), the
// relay setup words from 500 (read and write) and coils that clear a sensor's fixed alarm.
//
// Ranges are written one register at a time to the write area of four words per sensor from
// 300 (minimum and maximum of channel 1, then of channel 2); that area overlays the
// identification blocks on the wire but is kept apart here, as in the instrument. A coil
// takes only the value 1; any other value is refused with exception 03.
class VeltoInstrument : public RegisterMapDevice
{
public:
    explicit VeltoInstrument(int sensorCount);

    int sensorCount() const { return m_count; }
    void setValues(int sensor, qint16 value1, qint16 value2, quint16 status);
    void setSerial(int sensor, const QVector<quint16> &words);
    void setDeviceRanges(int sensor, qint16 min1, qint16 max1, qint16 min2, qint16 max2);
    void setRelaySetup(int sensor, quint16 word);
    quint16 relaySetup(int sensor) const { return registerValue(500 + sensor); }
    // The value last written to a register of the range write area, -1 when none was.
    int writtenRange(int reg) const { return m_rangeWrites.value(reg, -1); }

    QByteArray answer(const QByteArray &request) override;

private:
    int m_count;
    QMap<int, int> m_rangeWrites;
};
