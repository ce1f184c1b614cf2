/*
 * Carries request frames over a serial port and collects the answers. open sets the line up, write
 * remembers the first two bytes of the request and sends it with its checksum, and onReadReady
 * gathers what arrives until takeResyncFrame finds a frame for those two bytes, which is then
 * handed up. Only the latest request is remembered, so one exchange runs at a time.
 */
#include "polling/comportphysicalcomm.h"

#include "polling/modbusprotocol.h"

#include <QSerialPort>

namespace {

constexpr qint32 defaultBaudRate = 19200;

} // namespace

ComPortPhysicalComm::ComPortPhysicalComm(QObject *parent) : IPhysicalComm(parent) { }

ComPortPhysicalComm::~ComPortPhysicalComm()
{
    // Later, not now: the transport may go while its port is still inside a signal.
    if (m_port)
        m_port->deleteLater();
}

// The text 9600 gives 9600; an empty or non-numeric text gives 19200. A number is passed on as it
// is, whatever its size or sign.
qint32 ComPortPhysicalComm::baudRateOf(const QString &parameter)
{
    bool isNumber = false;
    const qint32 baud = parameter.toInt(&isNumber, 10);
    return isNumber ? baud : defaultBaudRate;
}

bool ComPortPhysicalComm::open(const QString &address, const QString &parameter)
{
    const qint32 baud = baudRateOf(parameter);
    close();
    // One port object serves all later opens, so readyRead is connected once; it has no parent,
    // and the destructor releases it.
    if (!m_port) {
        m_port = new QSerialPort;
        connect(m_port, &QSerialPort::readyRead, this, &ComPortPhysicalComm::onReadReady,
                Qt::UniqueConnection);
    }
    m_port->setPortName(address);
    if (!m_port->open(QIODevice::ReadWrite)) {
        emit disconnectEvent();
        return false;
    }
    m_port->setBaudRate(baud, QSerialPort::AllDirections);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setDataBits(QSerialPort::Data8);
    markConnected();
    emit connectEvent();
    return true;
}

void ComPortPhysicalComm::close()
{
    if (m_port)
        m_port->close();
}

void ComPortPhysicalComm::clearInput()
{
    // Both places are emptied, the port and the bytes already gathered, so that no leftover is
    // joined to the next answer.
    if (m_port && m_port->isOpen())
        m_port->readAll();
    receiveBuffer().clear();
}

bool ComPortPhysicalComm::write(QByteArray frame)
{
    if (!m_port || !m_port->isOpen())
        return false;
    startRequest();
    m_requestAddress = frame.size() > 0 ? quint8(frame.at(0)) : 0;
    m_requestFunction = frame.size() > 1 ? quint8(frame.at(1)) : 0;
    // The two CRC bytes are added here, so a 6-byte request is counted and compared as 8.
    const QByteArray wire = ModBusProtocol::appendCrc(frame);
    countSent(wire.size());
    return m_port->write(wire) == wire.size();
}

void ComPortPhysicalComm::onReadReady()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    countReceived(bytes.size());
    if (answered())
        return; // after the answer: a late copy or noise, never the next answer
    QByteArray &buffer = receiveBuffer();
    buffer.append(bytes);
    if (ModBusProtocol::takeResyncFrame(buffer, m_requestAddress, m_requestFunction))
        handUp(buffer);
    else if (buffer.size() > longestBuffer)
        buffer.clear();
}
