#pragma once

#include "modbussimulator.h"

#include <QVector>

// The light-control module as a Modbus slave, written from its register map: 100 signature
// 0x4476, 101-102 the clock (seconds since 2000-01-01 00:00 on the local wall clock, low
// word first), 103-104 the schedule start, 105 the check value of the tables held, 106 lamp
// power, 107 relay threshold, 108 status flags, 109 light level, 110 unused, 111 firmware.
// Table B is written from 10000 and table A from 11000; a write that starts at a table's
// first register begins the table anew.
//
// The clock ticks with the program's clock (clockNow), so a test that holds that clock holds
// the module's too; the offset says how far the module is ahead. A write of 101-102 sets
// the clock. The check value is the module's own: CRC-16/MODBUS over table B then table A,
// each word low byte first, computed here and not by the program's code.
class LightModule : public RegisterMapDevice
{
public:
    static constexpr int tableB = 10000;
    static constexpr int tableA = 11000;

    LightModule();

    void setClockOffset(qint64 seconds) { m_offset = seconds; }
    qint64 clockOffset() const { return m_offset; }
    // The module's clock now, seconds since 2000.
    quint32 clock() const;
    void setStartTime(quint32 seconds);
    quint32 startTime() const;
    void setPower(int lamp, int relay);
    void setLightLevel(int level) { setRegister(109, quint16(level)); }
    void setStatusFlags(quint16 flags) { setRegister(108, flags); }
    void setFirmware(quint16 version) { setRegister(111, version); }

    // While set, every write is answered with exception 04 and changes nothing.
    void setRefuseWrites(bool refuse) { m_refuseWrites = refuse; }
    // While set, writes into table B are answered with exception 04; table A and the other
    // registers are written as usual.
    void setRefuseTableB(bool refuse) { m_refuseTableB = refuse; }
    int refusedWrites() const { return m_refused; }

    const QVector<quint16> &tableBWords() const { return m_tableB; }
    const QVector<quint16> &tableAWords() const { return m_tableA; }
    quint16 checkValue() const { return registerValue(105); }
    // CRC-16/MODBUS over table B then table A, each word low byte first.
    static quint16 tablesCrc(const QVector<quint16> &b, const QVector<quint16> &a);
    // Seconds since 2000-01-01 00:00 of the local wall-clock time of the moment.
    static quint32 secondsSince2000(const QDateTime &moment);

    QByteArray answer(const QByteArray &request) override;

private:
    QByteArray writeTable(const QByteArray &request, int start, int count);

    qint64 m_offset = 0;
    bool m_refuseWrites = false;
    bool m_refuseTableB = false;
    int m_refused = 0;
    QVector<quint16> m_tableB;
    QVector<quint16> m_tableA;
};
