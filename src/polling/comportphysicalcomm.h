#pragma once

#include "polling/iphysicalcomm.h"

class QSerialPort;

// The serial-line transport: Modbus RTU frames with their CRC-16 over a serial port,
// 8 data bits, no parity, one stop bit. The address is the port name: a device path
// ("/dev/ttyUSB0", a socat link such as "/tmp/vtty0") or a name under /dev ("ttyS1").
// The parameter is the baud rate, any number (19200 when it is not one).
//
// An answer is recognised only when the whole buffer received since the request was written
// is one frame followed by its CRC: a serial line carries nothing but our request and its
// answer, so a stray byte ahead of the answer makes this request time out and be repeated
// instead of a shifted frame being taken for a value. One answer per request: bytes after
// it are counted and dropped until the next write.
//
// The port is created by the first open and kept across closes; a port that disappears
// while open goes unnoticed here (its requests time out).
class ComPortPhysicalComm : public IPhysicalComm
{
    Q_OBJECT
public:
    explicit ComPortPhysicalComm(QObject *parent = nullptr);
    ~ComPortPhysicalComm() override;

    bool open(const QString &address, const QString &parameter) override;
    void close() override;
    void clearInput() override;
    bool write(QByteArray frame) override;

    // The baud rate open() sets for the parameter.
    static qint32 baudRateOf(const QString &parameter);
    // The port, null before the first open (for the connection page and tests).
    QSerialPort *serialPort() const { return m_port; }

private slots:
    void onReadReady();

private:
    QSerialPort *m_port = nullptr;
};
