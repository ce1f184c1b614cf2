#pragma once

#include "polling/tcpphysicalcomm.h"

// The transport of the Ethernet connections: Modbus RTU frames with their CRC-16 over a
// TCP stream to a converter or device that serves them. A stream may carry bytes ahead of
// the answer (the tail of an earlier answer, a converter's noise), so the answer is found
// by resynchronising on the address and function code of the request just written.
class EthernetPhysicalComm : public TcpPhysicalComm
{
    Q_OBJECT
public:
    explicit EthernetPhysicalComm(QObject *parent = nullptr);

    // address: host name or IP address; parameter: the TCP port.
    bool open(const QString &address, const QString &parameter) override;
    void clearInput() override;
    bool write(QByteArray frame) override;

protected:
    void receiveBytes() override;

private:
    quint8 m_requestAddress = 0;
    quint8 m_requestFunction = 0;
};
