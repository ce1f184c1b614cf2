#pragma once

#include "modbussimulator.h"

#include <QMap>
#include <QVector>

// The wireless gateway as a Modbus slave, written from its register map: the header
// (signature, node count, two unused words), three words per node from 4 (value of channel
// 1, value of channel 2, status word), the versions and radio settings at 0x3004-0x3008,
// eight words per node from 0x4000 (sensor serial, then upper and lower threshold of
// channel 1 and of channel 2), eight words of radio status per node from 0x8000, the
// alarm-mode words from 0xC000 and six words of node serial per node from 0xD000.
//
// Thresholds are written one register at a time to the write area of four words per node
// from 0x4000 (lower and upper of channel 1, then of channel 2), which overlays the read
// blocks on the wire but is kept apart here. A coil takes only 0xFF00 (clear the node's
// fixed state); any other value is refused with exception 03.
//
// Each node keeps a numbered log of one or two channels: 0x41 gives its range, 0x42 up to
// 255 records of it from the number asked (fewer when the log ends sooner).
class RfGatewaySimulator : public RegisterMapDevice
{
public:
    explicit RfGatewaySimulator(int nodeCount, quint16 signature = 0x4752);

    int nodeCount() const { return m_count; }
    void setValues(int node, qint16 value1, qint16 value2, quint16 status);
    void setSensorSerial(int node, const QVector<quint16> &words);
    // As read: upper and lower of channel 1, then of channel 2.
    void setThresholds(int node, qint16 max1, qint16 min1, qint16 max2, qint16 min2);
    void setRfStatus(int node, qint16 intervalRf, qint16 intervalMeasure, qint16 battery,
                     qint16 rssi, quint16 lastAnswerAge);
    void setAlarmMode(int node, quint16 word);
    void setNodeSerial(int node, const QVector<quint16> &words);
    void setVersions(quint16 protocol, quint16 firmware, quint16 rfFrom, quint16 rfTo,
                     quint16 speed);
    // The value last written to a register of the threshold write area, -1 when none was.
    int writtenThreshold(int reg) const { return m_thresholdWrites.value(reg, -1); }
    // The node's log: record numbers from `start`, values of channel 1 (and of channel 2 for
    // a two-channel node, same length), the newest record `newestAge` seconds old and the
    // records `interval` seconds apart.
    void setLog(int node, quint32 start, const QVector<qint16> &values1,
                const QVector<qint16> &values2 = {}, quint32 newestAge = 0, quint32 interval = 60);
    // Off (the default), the ages stay as setLog gave them. On, they grow with the wall
    // clock from setLog on, as a real node's do, so that every record keeps one measuring
    // time however late it is read; set it before setLog.
    void setLogsAge(bool on) { m_logsAge = on; }

    QByteArray answer(const QByteArray &request) override;

private:
    struct Log
    {
        quint32 start = 0;
        QVector<qint16> values1;
        QVector<qint16> values2;
        quint32 newestAge = 0;
        quint32 interval = 60;
        qint64 setAt = 0; // seconds since the epoch when setLog was called, for aging logs
    };
    QByteArray logCounter(const QByteArray &request) const;
    QByteArray logPortion(const QByteArray &request) const;

    int m_count;
    QMap<int, int> m_thresholdWrites;
    QMap<int, Log> m_logs;
    bool m_logsAge = false;
};
