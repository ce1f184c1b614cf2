#pragma once

#include "polling/iphysicalcomm.h"

class QSerialPort;

// The serial-line transport: Modbus RTU frames with their CRC-16 over a serial port,
// 8 data bits, no parity, one stop bit. The address is the port name: a device path
// ("/dev/ttyUSB0", a socat link such as "/tmp/vtty0") or a name under /dev ("ttyS1").
// The parameter is the baud rate, any number (19200 when it is not one).
//
// The answer is found in what arrived since the request was written as on the TCP links: by
// resynchronising on the address and function code of the request, the longest run of bytes
// that carries a valid CRC being the answer. An RS-485 line turning round often puts a byte
// ahead of the answer, and a converter may add noise after it; the CRC decides what the answer
// is, so neither costs the answer. One answer per request: bytes after it are counted and
// dropped until the next write.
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
    // Bytes 0 and 1 of the request just written, which the answer starts with.
    quint8 m_requestAddress = 0;
    quint8 m_requestFunction = 0;
};
