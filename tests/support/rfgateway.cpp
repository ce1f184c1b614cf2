/*
 * Plays a gateway with two kinds of state: the setters fill the register map of the base class,
 * while logs and written thresholds stay in maps of their own. A request enters at answer(), which
 * handles log reads, threshold writes and refused coil writes itself and passes the rest to the
 * register map. Frames carry no checksum here, and words go high byte first.
 */
#include "rfgateway.h"

#include <QDateTime>

namespace {

// A 0x42 answer counts its records in one byte.
constexpr int mostRecordsPerAnswer = 255;

// The caller checks the frame length first. Without quint8 a byte such as 0xF0 could be
// sign-extended and overwrite the high byte.
int wordAt(const QByteArray &frame, int i)
{
    return (quint8(frame.at(i)) << 8) | quint8(frame.at(i + 1));
}

quint32 longAt(const QByteArray &frame, int i)
{
    return quint32(wordAt(frame, i)) << 16 | quint32(wordAt(frame, i + 2));
}

void appendWord(QByteArray &frame, int value)
{
    frame.append(char((value >> 8) & 0xFF));
    frame.append(char(value & 0xFF));
}

void appendLong(QByteArray &frame, quint32 value)
{
    appendWord(frame, int(value >> 16));
    appendWord(frame, int(value & 0xFFFF));
}

} // namespace

RfGatewaySimulator::RfGatewaySimulator(int nodeCount, quint16 signature) : m_count(nodeCount)
{
    setRegisters(0, {signature, quint16(nodeCount), 0, 0});
    setVersions(0, 0, 0, 0, 0);
    // Zeroes each node's blocks, since some setters fill only part of one. Node 2, for example,
    // has its values at 10, its sensor serial at 0x4010 and its node serial at 0xD00C.
    for (int i = 0; i < nodeCount; ++i) {
        setValues(i, 0, 0, 0);
        setRegisters(0x4000 + 8 * i, QVector<quint16>(8, 0));
        setRegisters(0x8000 + 8 * i, QVector<quint16>(8, 0));
        setAlarmMode(i, 0);
        setRegisters(0xD000 + 6 * i, QVector<quint16>(6, 0));
    }
}

void RfGatewaySimulator::setValues(int node, qint16 value1, qint16 value2, quint16 status)
{
    setRegisters(4 + 3 * node, {quint16(value1), quint16(value2), status});
}

void RfGatewaySimulator::setSensorSerial(int node, const QVector<quint16> &words)
{
    // Cut to four words, because the node's thresholds follow at once.
    setRegisters(0x4000 + 8 * node, words.mid(0, 4));
}

void RfGatewaySimulator::setThresholds(int node, qint16 max1, qint16 min1, qint16 max2, qint16 min2)
{
    setRegisters(0x4004 + 8 * node, {quint16(max1), quint16(min1), quint16(max2), quint16(min2)});
}

void RfGatewaySimulator::setRfStatus(int node, qint16 intervalRf, qint16 intervalMeasure,
                                     qint16 battery, qint16 rssi, quint16 lastAnswerAge)
{
    setRegisters(0x8000 + 8 * node,
                 {quint16(intervalRf), quint16(intervalMeasure), quint16(battery), quint16(rssi),
                  lastAnswerAge});
}

void RfGatewaySimulator::setAlarmMode(int node, quint16 word)
{
    setRegister(0xC000 + node, word);
}

void RfGatewaySimulator::setNodeSerial(int node, const QVector<quint16> &words)
{
    setRegisters(0xD000 + 6 * node, words.mid(0, 6));
}

void RfGatewaySimulator::setVersions(quint16 protocol, quint16 firmware, quint16 rfFrom,
                                     quint16 rfTo, quint16 speed)
{
    setRegisters(0x3004, {protocol, firmware, rfFrom, rfTo, speed});
}

void RfGatewaySimulator::setLog(int node, quint32 start, const QVector<qint16> &values1,
                                const QVector<qint16> &values2, quint32 newestAge, quint32 interval)
{
    Log log;
    log.start = start;
    log.values1 = values1;
    log.values2 = values2;
    log.newestAge = newestAge;
    log.interval = interval;
    // Otherwise setAt stays 0, which logPortion takes as a log that does not age.
    if (m_logsAge)
        log.setAt = QDateTime::currentSecsSinceEpoch();
    m_logs.insert(node, log);
}

QByteArray RfGatewaySimulator::answer(const QByteArray &request)
{
    if (request.size() < 2)
        return QByteArray();
    const quint8 function = quint8(request.at(1));
    if (function == 0x41)
        return logCounter(request);
    if (function == 0x42)
        return logPortion(request);
    if (request.size() == 6) {
        const int reg = wordAt(request, 2);
        const int value = wordAt(request, 4);
        // Register 0x4004 is node 1's lower threshold when written but node 0's upper one when
        // read, so a write is only noted and leaves the read blocks alone. The echoed request is
        // the normal reply.
        if (function == 0x06 && reg >= 0x4000 && reg < 0x4000 + 4 * m_count) {
            m_thresholdWrites.insert(reg, value);
            return request;
        }
        if (function == 0x05 && (reg >= m_count || value != 0xFF00))
            return exception(request, 0x03);
    }
    return RegisterMapDevice::answer(request);
}

QByteArray RfGatewaySimulator::logCounter(const QByteArray &request) const
{
    if (request.size() != 4)
        return exception(request, 0x03);
    const int node = wordAt(request, 2);
    if (node >= m_count)
        return exception(request, 0x02);
    // A node without a log answers with start 0 and count 0.
    const Log log = m_logs.value(node);
    QByteArray out = request.left(4);
    appendLong(out, log.start);
    appendLong(out, quint32(log.values1.size()));
    return out;
}

QByteArray RfGatewaySimulator::logPortion(const QByteArray &request) const
{
    if (request.size() != 10)
        return exception(request, 0x03);
    const int node = wordAt(request, 2);
    if (node >= m_count)
        return exception(request, 0x02);
    const quint32 first = longAt(request, 4);
    const int wanted = wordAt(request, 8);
    const Log log = m_logs.value(node);
    const qint64 size = log.values1.size();
    // Signed 64-bit arithmetic lets a number before the log go negative and be raised to 0. With
    // start 100 and 300 records, asking from 90 begins at index 0, while asking 255 from 350
    // begins at index 250 and gets the last 50.
    const qint64 from = qBound<qint64>(0, qint64(first) - qint64(log.start), size);
    const int n = int(qMin<qint64>(qMin<qint64>(wanted, mostRecordsPerAnswer), size - from));
    const bool two = !log.values2.isEmpty();
    QByteArray out = request.left(4);
    appendLong(out, log.start);
    appendLong(out, quint32(size));
    // The newest record is the last one; each older one is one interval older.
    const quint32 aged
        = log.setAt > 0 ? quint32(QDateTime::currentSecsSinceEpoch() - log.setAt) : 0;
    // The age is that of the first record sent: index 250 of 300 is 49 intervals older than the
    // newest.
    appendLong(out, log.newestAge + aged + quint32(size - 1 - from) * log.interval);
    // Differs from the number asked when that lay before the log.
    appendLong(out, log.start + quint32(from));
    out.append(char(n));
    for (int k = 0; k < n; ++k) {
        appendWord(out, log.values1.at(int(from) + k));
        // A two-channel record takes four bytes instead of two.
        if (two)
            appendWord(out, log.values2.value(int(from) + k));
    }
    return out;
}
