#pragma once

#include "ptypair.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <map>
#include <memory>

class QIODevice;
class QSerialPort;
class QTcpServer;
class QTcpSocket;

// One simulated Modbus slave: it answers a request frame (address, function, data, no CRC
// or header) with an answer frame in the same form, or with nothing.
class SimulatedDevice
{
public:
    virtual ~SimulatedDevice();
    virtual QByteArray answer(const QByteArray &request) = 0;
};

// A slave with a holding-register map and coils, written from the register maps of the
// devices: 0x03 reads, 0x06 and 0x10 write registers, 0x05 writes a coil. A register that
// was never set is outside the map and answers with exception 02; an unknown function with
// exception 01. Device-specific function codes (0x41, 0x42 of the gateways) and whole device
// kinds plug in through function handlers or by deriving.
class RegisterMapDevice : public SimulatedDevice
{
public:
    using FunctionHandler = std::function<QByteArray(const QByteArray &request)>;

    void setRegister(int reg, quint16 value);
    void setRegisters(int start, const QVector<quint16> &values);
    // The value of a register, 0 when it is outside the map.
    quint16 registerValue(int reg) const;
    bool hasRegister(int reg) const;
    // The value last written to a coil, -1 when none was.
    int coilValue(int coil) const;
    // Answers that function code with the handler instead of the built-in rules.
    void setFunctionHandler(quint8 function, FunctionHandler handler);

    QByteArray answer(const QByteArray &request) override;

    // The exception answer: address, function | 0x80, code.
    static QByteArray exception(const QByteArray &request, quint8 code);

private:
    QMap<int, quint16> m_registers;
    QMap<int, int> m_coils;
    QMap<quint8, FunctionHandler> m_handlers;
};

// A Modbus slave line for tests: one or more simulated devices behind one link, and the
// byte-level faults of real lines applied to their answers.
//
// Links: a serial line (the device end of a socat pty pair; the program opens lineEnd),
// RTU frames with CRC over a loopback TCP server, and Modbus-TCP over a loopback TCP server.
// The framing here (its own bitwise CRC, its own header handling) is independent of the
// program's, so a test compares the program against the protocol, not against itself.
class ModbusSimulator : public QObject
{
    Q_OBJECT
public:
    enum class Link { Serial, RtuOverTcp, ModbusTcp };
    // Faults applied to every answer until changed:
    // InPieces: the answer in `value` pieces (3 when 0), each after a pause;
    // StrayByteBefore: one byte (`value`) ahead of the answer, in the same write;
    // JunkAfter: the bytes 55 AA after the answer, in the same write;
    // Delay: the answer after `value` ms; Silence: no answer;
    // BadCrc: the last CRC byte flipped (RTU links);
    // TwoAnswers: the answer twice in one write;
    // RepeatedLater: the answer, and the same answer again in a write of its own after a
    // pause (a converter that repeats itself).
    enum class Fault {
        None,
        InPieces,
        StrayByteBefore,
        JunkAfter,
        Delay,
        Silence,
        BadCrc,
        TwoAnswers,
        RepeatedLater
    };

    explicit ModbusSimulator(Link link, QObject *parent = nullptr);
    ~ModbusSimulator() override;

    // Makes the link: starts the pty pair and opens its device end at 19200 baud, or listens
    // on a free loopback port. False with a reason in error().
    bool start();
    QString error() const { return m_error; }

    // What the program's transport opens: the line end of the pty or "127.0.0.1", and the
    // baud rate or the TCP port.
    QString address() const;
    QString parameter() const;

    // The devices on the line, by Modbus address; a request to no device is not answered.
    void addDevice(quint8 address, std::shared_ptr<SimulatedDevice> device);
    // A register-map device at that address, kept by the simulator.
    RegisterMapDevice *addRegisterMap(quint8 address);

    // With a function code, only the answers of that function get the fault.
    void setFault(Fault fault, int value = 0, int function = -1);

    // Every request as it came on the wire (with its CRC or header), oldest first.
    QList<QByteArray> requests() const { return m_requests; }
    // The same requests as "function@word+word" of their first two words after the function
    // code (start and count of a read or write-multiple, register and value of a single
    // write), without CRC or header.
    QStringList requestTexts() const;
    // When each of those requests came, in milliseconds since the epoch (the wall clock, so
    // that a test can set them beside the times of files and of another process).
    QList<qint64> requestTimes() const { return m_requestTimes; }
    // Every answer as it went on the wire, before the fault split or delayed it.
    QList<QByteArray> answers() const { return m_answers; }
    // Bytes written to the program so far, and writes still waiting for their moment (the
    // later pieces of an answer, a delayed answer).
    int bytesSent() const { return m_bytesSent; }
    int pendingWrites() const { return m_pendingWrites; }
    // Writes raw bytes to the program unasked (to every connected peer on TCP).
    void sendRaw(const QByteArray &bytes);
    // TCP: closes the connected peers, as a device that drops the link.
    void closeClients();
    int clientCount() const;

    // The framing of the simulator's own: CRC-16 of Modbus RTU computed bit by bit.
    static quint16 crc(const QByteArray &data);
    static QByteArray withCrc(const QByteArray &frame);
    static QByteArray withMbap(const QByteArray &frame, quint16 transaction = 0);

signals:
    void requestReceived(const QByteArray &wire);
    void answerSent(const QByteArray &wire);
    void clientConnected();

private:
    struct Peer
    {
        QPointer<QIODevice> io;
        QByteArray buffer;
    };
    void attach(QIODevice *io);
    void onBytes(Peer &peer);
    void handleRequest(QIODevice *io, const QByteArray &wire, const QByteArray &frame,
                       quint16 transaction);
    void sendWithFault(QIODevice *io, const QByteArray &wire, quint8 function);

    Link m_link;
    QString m_error;
    std::unique_ptr<PtyPair> m_pty;
    QSerialPort *m_serial = nullptr;
    QTcpServer *m_server = nullptr;
    std::map<QIODevice *, Peer> m_peers;
    QMap<quint8, std::shared_ptr<SimulatedDevice>> m_devices;
    Fault m_fault = Fault::None;
    int m_faultValue = 0;
    int m_faultFunction = -1;
    QList<QByteArray> m_requests;
    QList<qint64> m_requestTimes;
    QList<QByteArray> m_answers;
    int m_bytesSent = 0;
    int m_pendingWrites = 0;
};
