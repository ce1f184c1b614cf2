/*
 * Plays the slave side of a Modbus line for tests. A peer, either the serial device end or an
 * accepted TCP socket, collects bytes in its own buffer. Once a whole request has arrived it is
 * logged, stripped of its CRC or header and given to the device at its address. The device answers
 * with a bare frame, which is wrapped for the link, logged and written through the fault currently
 * set. Everything runs on Qt signals and timers, so start() must have succeeded and the event loop
 * must turn before anything is answered.
 */
#include "modbussimulator.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A request that never completes its CRC is line noise; drop it before it grows.
constexpr int longestRequest = 512;
// The step between the pieces of a split answer, and the unit of the wait before a repeated one.
constexpr int piecePauseMs = 30;

// Big-endian word at offset i; the caller makes sure that i + 1 is still inside the frame. The
// quint8 casts keep bytes above 0x7F from turning negative: 01 F4 gives 500.
int wordAt(const QByteArray &frame, int i)
{
    return (quint8(frame.at(i)) << 8) | quint8(frame.at(i + 1));
}

void appendWord(QByteArray &frame, int value)
{
    frame.append(char((value >> 8) & 0xFF));
    frame.append(char(value & 0xFF));
}

} // namespace

SimulatedDevice::~SimulatedDevice() = default;

void RegisterMapDevice::setRegister(int reg, quint16 value)
{
    m_registers.insert(reg, value);
}

void RegisterMapDevice::setRegisters(int start, const QVector<quint16> &values)
{
    for (int i = 0; i < values.size(); ++i)
        m_registers.insert(start + i, values.at(i));
}

quint16 RegisterMapDevice::registerValue(int reg) const
{
    return m_registers.value(reg, 0);
}

bool RegisterMapDevice::hasRegister(int reg) const
{
    return m_registers.contains(reg);
}

// The stored value is the raw word of the request, so a coil switched on with FF00 reads back as
// 65280, not 1.
int RegisterMapDevice::coilValue(int coil) const
{
    return m_coils.value(coil, -1);
}

void RegisterMapDevice::setFunctionHandler(quint8 function, FunctionHandler handler)
{
    m_handlers.insert(function, std::move(handler));
}

// Needs a request of at least two bytes, since the function byte is changed in place: 01 03 ...
// with code 2 becomes 01 83 02.
QByteArray RegisterMapDevice::exception(const QByteArray &request, quint8 code)
{
    QByteArray out = request.left(2);
    out[1] = char(quint8(out.at(1)) | 0x80);
    out.append(char(code));
    return out;
}

QByteArray RegisterMapDevice::answer(const QByteArray &request)
{
    if (request.size() < 2)
        return QByteArray();
    // A handler is looked up before the built-in rules, so it can also replace 0x03, 0x05, 0x06 or
    // 0x10, and it gets the request before any check of its length.
    const quint8 function = quint8(request.at(1));
    if (m_handlers.contains(function))
        return m_handlers.value(function)(request);
    const auto allSet = [this](int start, int count) {
        for (int r = start; r < start + count; ++r) {
            if (!m_registers.contains(r))
                return false;
        }
        return true;
    };
    switch (function) {
    case 0x03: {
        if (request.size() != 6)
            return exception(request, 0x03);
        const int start = wordAt(request, 2);
        const int count = wordAt(request, 4);
        // 125 registers make 250 data bytes, which still fit the one-byte count of the answer.
        if (count < 1 || count > 125)
            return exception(request, 0x03);
        if (!allSet(start, count))
            return exception(request, 0x02);
        // Address, function, byte count, then the values: two registers give a count of 4 and a
        // frame of 7 bytes.
        QByteArray out = request.left(2);
        out.append(char(count * 2));
        for (int r = start; r < start + count; ++r)
            appendWord(out, m_registers.value(r));
        return out;
    }
    case 0x06: {
        if (request.size() != 6)
            return exception(request, 0x03);
        const int reg = wordAt(request, 2);
        if (!m_registers.contains(reg))
            return exception(request, 0x02);
        m_registers.insert(reg, quint16(wordAt(request, 4)));
        return request;
    }
    case 0x10: {
        if (request.size() < 7)
            return exception(request, 0x03);
        const int start = wordAt(request, 2);
        const int count = wordAt(request, 4);
        // The byte count and the real length must both agree with the register count: for two
        // registers byte 6 is 4 and the frame is 11 bytes long. Only then are the reads at 7 + 2 *
        // i in range.
        if (quint8(request.at(6)) != count * 2 || request.size() != 7 + count * 2)
            return exception(request, 0x03);
        // The whole range is checked before the first insert, so a refused write changes no
        // register.
        if (!allSet(start, count))
            return exception(request, 0x02);
        for (int i = 0; i < count; ++i)
            m_registers.insert(start + i, quint16(wordAt(request, 7 + 2 * i)));
        return request.left(6);
    }
    case 0x05: {
        if (request.size() != 6)
            return exception(request, 0x03);
        // Coils have no map of permitted addresses; writing one creates it.
        m_coils.insert(wordAt(request, 2), wordAt(request, 4));
        return request;
    }
    default:
        return exception(request, 0x01);
    }
}

// The function code is printed in decimal: the frame 01 03 00 10 00 02 becomes "3@16+2". A frame
// too short for two words still adds an entry, which keeps the list in step with requests() and
// requestTimes().
QStringList ModbusSimulator::requestTexts() const
{
    QStringList texts;
    for (const QByteArray &wire : m_requests) {
        const QByteArray frame
            = m_link == Link::ModbusTcp ? wire.mid(6) : wire.left(wire.size() - 2);
        if (frame.size() < 6) {
            texts.append(QStringLiteral("short"));
            continue;
        }
        texts.append(QStringLiteral("%1@%2+%3")
                         .arg(quint8(frame.at(1)))
                         .arg(wordAt(frame, 2))
                         .arg(wordAt(frame, 4)));
    }
    return texts;
}

ModbusSimulator::ModbusSimulator(Link link, QObject *parent) : QObject(parent), m_link(link) { }

ModbusSimulator::~ModbusSimulator()
{
    // Cuts the peers' signals first, because the slots behind them use m_peers, which must not be
    // touched while the peers are being torn down.
    for (auto &entry : m_peers) {
        if (entry.second.io)
            entry.second.io->disconnect(this);
    }
    // The port has no parent, so it is deleted here, before the m_pty member releases the pair it
    // is opened on.
    delete m_serial;
}

// Starts at FFFF and shifts right with the reflected polynomial A001, as Modbus RTU defines it.
// Running it over a frame that already ends in its own CRC, low byte first, gives 0, which onBytes
// uses to recognise a complete request.
quint16 ModbusSimulator::crc(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray ModbusSimulator::withCrc(const QByteArray &frame)
{
    const quint16 value = crc(frame);
    return frame + char(value & 0xFF) + char(value >> 8);
}

// Transaction, protocol 0, and the length of what follows. The frame already begins with the
// address byte, so only six bytes are put ahead of it: a 6-byte frame goes out as 12 bytes.
QByteArray ModbusSimulator::withMbap(const QByteArray &frame, quint16 transaction)
{
    QByteArray out;
    appendWord(out, transaction);
    appendWord(out, 0);
    appendWord(out, frame.size());
    return out + frame;
}

bool ModbusSimulator::start()
{
    if (m_link == Link::Serial) {
        m_pty = std::make_unique<PtyPair>();
        if (!m_pty->start()) {
            m_error = m_pty->error();
            return false;
        }
        m_serial = new QSerialPort;
        m_serial->setPortName(m_pty->deviceEnd());
        if (!m_serial->open(QIODevice::ReadWrite)) {
            m_error = QStringLiteral("device end does not open: ") + m_serial->errorString();
            return false;
        }
        m_serial->setBaudRate(19200);
        attach(m_serial);
        return true;
    }
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            attach(socket);
            emit clientConnected();
        }
    });
    // Port 0 lets the system choose a free port; parameter() reports the one chosen, so it is of
    // use only after this call.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        m_error = QStringLiteral("no loopback port: ") + m_server->errorString();
        return false;
    }
    return true;
}

QString ModbusSimulator::address() const
{
    if (m_link == Link::Serial)
        return m_pty ? m_pty->lineEnd() : QString();
    return QStringLiteral("127.0.0.1");
}

QString ModbusSimulator::parameter() const
{
    if (m_link == Link::Serial)
        return QStringLiteral("19200");
    return m_server ? QString::number(m_server->serverPort()) : QString();
}

void ModbusSimulator::addDevice(quint8 address, std::shared_ptr<SimulatedDevice> device)
{
    m_devices.insert(address, std::move(device));
}

// The returned pointer is borrowed: the map holds the device, and adding another device at the
// same address drops this one.
RegisterMapDevice *ModbusSimulator::addRegisterMap(quint8 address)
{
    auto device = std::make_shared<RegisterMapDevice>();
    addDevice(address, device);
    return device.get();
}

// Read when an answer is sent, so writes already waiting on a timer keep the fault they were
// started with.
void ModbusSimulator::setFault(Fault fault, int value, int function)
{
    m_fault = fault;
    m_faultValue = value;
    m_faultFunction = function;
}

void ModbusSimulator::attach(QIODevice *io)
{
    m_peers[io].io = io;
    connect(io, &QIODevice::readyRead, this, [this, io] { onBytes(m_peers[io]); });
    if (auto *socket = qobject_cast<QTcpSocket *>(io)) {
        // Erasing the entry ends the life of its Peer. The socket itself is deleted later because
        // this runs inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_peers.erase(socket);
            socket->deleteLater();
        });
    }
}

int ModbusSimulator::clientCount() const
{
    int count = 0;
    for (const auto &entry : m_peers)
        count += qobject_cast<QTcpSocket *>(entry.first) ? 1 : 0;
    return count;
}

void ModbusSimulator::onBytes(Peer &peer)
{
    if (!peer.io)
        return;
    QIODevice *io = peer.io;
    peer.buffer.append(io->readAll());
    if (m_link == Link::ModbusTcp) {
        while (peer.buffer.size() >= 6) {
            // The length word counts the bytes after the six-byte header: a length of 6 means 12
            // bytes on the wire. An incomplete request stays in the buffer for the next readyRead,
            // and several in one read are handled in turn.
            const int length = wordAt(peer.buffer, 4);
            if (peer.buffer.size() < 6 + length)
                return;
            const QByteArray wire = peer.buffer.left(6 + length);
            peer.buffer.remove(0, 6 + length);
            handleRequest(io, wire, wire.mid(6), quint16(wordAt(wire, 0)));
        }
        return;
    }
    // RTU carries no length, so the buffer as a whole is tested after each read and taken as one
    // request as soon as its CRC comes out at 0.
    if (peer.buffer.size() >= 4 && crc(peer.buffer) == 0) {
        const QByteArray wire = peer.buffer;
        // Emptied before the request is handled, so that a slot which reads more bytes meanwhile
        // does not meet this request again.
        peer.buffer.clear();
        handleRequest(io, wire, wire.left(wire.size() - 2), 0);
    } else if (peer.buffer.size() > longestRequest) {
        peer.buffer.clear();
    }
}

void ModbusSimulator::handleRequest(QIODevice *io, const QByteArray &wire, const QByteArray &frame,
                                    quint16 transaction)
{
    // Logged before the device is looked up, so requests to an absent address, or ones left
    // unanswered, are listed too.
    m_requests.append(wire);
    m_requestTimes.append(QDateTime::currentMSecsSinceEpoch());
    emit requestReceived(wire);
    if (frame.isEmpty())
        return;
    const auto device = m_devices.value(quint8(frame.at(0)));
    if (!device)
        return;
    const QByteArray answer = device->answer(frame);
    if (answer.isEmpty())
        return;
    const QByteArray out
        = m_link == Link::ModbusTcp ? withMbap(answer, transaction) : withCrc(answer);
    // Logged ahead of the fault, so answers() holds even an answer that Silence keeps back.
    m_answers.append(out);
    sendWithFault(io, out, quint8(frame.size() > 1 ? frame.at(1) : 0));
}

void ModbusSimulator::sendWithFault(QIODevice *io, const QByteArray &wire, quint8 function)
{
    // A delayed write can come due after the client has gone; the guarded pointer is null by then
    // and the write is skipped.
    QPointer<QIODevice> target(io);
    auto send = [this, target](const QByteArray &bytes) {
        if (!target)
            return;
        target->write(bytes);
        m_bytesSent += bytes.size();
        emit answerSent(bytes);
    };
    auto sendLater = [this, send](int ms, const QByteArray &bytes) {
        ++m_pendingWrites;
        QTimer::singleShot(ms, this, [this, send, bytes] {
            --m_pendingWrites;
            send(bytes);
        });
    };
    // The function is the one of the request, so a fault set for 0x03 also hits its exception
    // answer, whose function byte is 0x83.
    const Fault fault = m_faultFunction < 0 || m_faultFunction == function ? m_fault : Fault::None;
    switch (fault) {
    case Fault::None:
        send(wire);
        break;
    case Fault::InPieces: {
        const int pieces = qMax(m_faultValue > 0 ? m_faultValue : 3, 1);
        // Rounded up so that no tail is lost: 8 bytes in 3 pieces go as 3, 3 and 2, at 0, 30 and
        // 60 ms. A short answer may need fewer pieces than asked: 5 bytes in 4 go as 2, 2 and 1.
        const int size = (wire.size() + pieces - 1) / pieces;
        for (int i = 0; i * size < wire.size(); ++i) {
            const QByteArray piece = wire.mid(i * size, size);
            sendLater(i * piecePauseMs, piece);
        }
        break;
    }
    case Fault::StrayByteBefore:
        send(char(m_faultValue) + wire);
        break;
    case Fault::JunkAfter:
        send(wire + QByteArray("\x55\xAA", 2));
        break;
    case Fault::Delay:
        sendLater(m_faultValue, wire);
        break;
    case Fault::Silence:
        break;
    case Fault::BadCrc: {
        QByteArray bad = wire;
        // Modbus-TCP has no CRC, so there the answer goes out unchanged.
        if (m_link != Link::ModbusTcp)
            bad[bad.size() - 1] = char(~quint8(bad.at(bad.size() - 1)));
        send(bad);
        break;
    }
    case Fault::TwoAnswers:
        send(wire + wire);
        break;
    case Fault::RepeatedLater:
        send(wire);
        sendLater(5 * piecePauseMs, wire);
        break;
    }
}

void ModbusSimulator::sendRaw(const QByteArray &bytes)
{
    for (auto &entry : m_peers) {
        if (entry.second.io)
            entry.second.io->write(bytes);
    }
    m_bytesSent += bytes.size();
}

void ModbusSimulator::closeClients()
{
    // The sockets are collected first because disconnecting one can emit disconnected at once,
    // which erases its entry from m_peers and would upset a loop over the map.
    QList<QTcpSocket *> sockets;
    for (auto &entry : m_peers) {
        if (auto *socket = qobject_cast<QTcpSocket *>(entry.first))
            sockets.append(socket);
    }
    for (QTcpSocket *socket : sockets)
        socket->disconnectFromHost();
}
