/*
 * Plays the module on top of a plain register map. answer() sees each request first: it refuses
 * writes when told to, stores table writes in two word vectors and works out the clock offset,
 * leaving the rest to the base class. The clock registers do not tick by themselves; they are
 * filled from clock() just before a register read.
 */
#include "lightmodule.h"

#include "base/clock.h"

#include <QDateTime>

namespace {

int wordAt(const QByteArray &frame, int i)
{
    return (quint8(frame.at(i)) << 8) | quint8(frame.at(i + 1));
}

} // namespace

LightModule::LightModule()
{
    // The check value in 105 thus starts at 0, though tablesCrc gives 0xFFFF for two empty tables.
    setRegisters(100, QVector<quint16>(12, 0));
    setRegister(100, 0x4476);
    setFirmware(2);
}

// Every day counts as 86400 seconds, so a change to summer time shifts the result as it shifts the
// wall clock. 2000-01-02 00:01 gives 86460.
quint32 LightModule::secondsSince2000(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    const QDate date = local.date();
    const qint64 days = QDate(2000, 1, 1).daysTo(date);
    return quint32(days * 86400 + local.time().msecsSinceStartOfDay() / 1000);
}

quint32 LightModule::clock() const
{
    return quint32(qint64(secondsSince2000(clockNow())) + m_offset);
}

void LightModule::setStartTime(quint32 seconds)
{
    setRegister(103, quint16(seconds & 0xFFFF));
    setRegister(104, quint16(seconds >> 16));
}

quint32 LightModule::startTime() const
{
    return quint32(registerValue(103)) | quint32(registerValue(104)) << 16;
}

void LightModule::setPower(int lamp, int relay)
{
    setRegister(106, quint16(lamp));
    setRegister(107, quint16(relay));
}

quint16 LightModule::tablesCrc(const QVector<quint16> &b, const QVector<quint16> &a)
{
    quint16 crc = 0xFFFF;
    const auto feed = [&crc](quint8 byte) {
        crc ^= byte;
        // 0xA001 is the polynomial 0x8005 with its bits reversed, to suit the shift to the right.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    };
    for (const QVector<quint16> *table : {&b, &a}) {
        for (quint16 word : *table) {
            feed(quint8(word & 0xFF));
            feed(quint8(word >> 8));
        }
    }
    return crc;
}

QByteArray LightModule::writeTable(const QByteArray &request, int start, int count)
{
    QVector<quint16> &table = start >= tableA ? m_tableA : m_tableB;
    // A write of 10 words at 11050 goes to table A from index 50 and makes it at least 60 words
    // long.
    const int first = start - (start >= tableA ? tableA : tableB);
    if (first == 0)
        table.clear();
    if (table.size() < first + count)
        table.resize(first + count);
    // The words follow seven bytes: address, function, start, count and byte count.
    for (int i = 0; i < count; ++i)
        table[first + i] = quint16(wordAt(request, 7 + 2 * i));
    setRegister(105, tablesCrc(m_tableB, m_tableA));
    return request.left(6);
}

QByteArray LightModule::answer(const QByteArray &request)
{
    if (request.size() < 2)
        return QByteArray();
    const quint8 function = quint8(request.at(1));
    if (function == 0x10 || function == 0x06) {
        if (m_refuseWrites) {
            ++m_refused;
            return exception(request, 0x04);
        }
    }
    if (function == 0x10 && request.size() >= 7) {
        const int start = wordAt(request, 2);
        const int count = wordAt(request, 4);
        if (quint8(request.at(6)) != count * 2 || request.size() != 7 + count * 2)
            return exception(request, 0x03);
        if (m_refuseTableB && start >= tableB && start < tableA) {
            ++m_refused;
            return exception(request, 0x04);
        }
        if (start >= tableB && start + count <= tableA + 1000)
            return writeTable(request, start, count);
        // True when the range touches 101 or 102: two registers from 100 do, a write from 103 does
        // not.
        if (start <= 102 && start + count > 101) {
            // The clock is set: the offset keeps it where it was written.
            QByteArray written = RegisterMapDevice::answer(request);
            const quint32 set = quint32(registerValue(101)) | quint32(registerValue(102)) << 16;
            // If the program's clock stands at 1000 and 1060 is written, the offset is 60, and
            // five seconds later clock() gives 1065.
            m_offset = qint64(set) - qint64(secondsSince2000(clockNow()));
            return written;
        }
        return RegisterMapDevice::answer(request);
    }
    if (function == 0x03) {
        const quint32 now = clock();
        setRegister(101, quint16(now & 0xFFFF));
        setRegister(102, quint16(now >> 16));
    }
    return RegisterMapDevice::answer(request);
}
