#pragma once

#include "polling/iphysicalcomm.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// A transport the test drives: it records what the connection asks of it, and the test says
// when the link comes up or goes down and what arrives as an answer.
class ScriptedComm : public IPhysicalComm
{
public:
    // What open() does: nothing yet (a TCP link that connects later), come up at once inside
    // open (a serial port), or fail inside open.
    enum class OnOpen { Nothing, Connect, Refuse };

    OnOpen onOpen = OnOpen::Nothing;
    int opens = 0;
    int closes = 0;
    int clears = 0;
    QString lastAddress;
    QString lastParameter;
    QList<QByteArray> writes;
    // Called with every written frame; a non-null result arrives as its answer, queued.
    std::function<QByteArray(const QByteArray &frame)> answerer;
    // The answer is handed up inside write() instead, before write() returns.
    bool answersInsideWrite = false;
    // Called before the frame is recorded.
    std::function<void(const QByteArray &frame)> onWrite;

    bool open(const QString &address, const QString &parameter) override
    {
        ++opens;
        lastAddress = address;
        lastParameter = parameter;
        switch (onOpen) {
        case OnOpen::Connect:
            emit connectEvent();
            return true;
        case OnOpen::Refuse:
            emit disconnectEvent();
            return false;
        case OnOpen::Nothing:
            break;
        }
        return true;
    }
    void close() override { ++closes; }
    void clearInput() override { ++clears; }
    bool write(QByteArray frame) override
    {
        startRequest();
        if (onWrite)
            onWrite(frame);
        writes.append(frame);
        if (answerer) {
            const QByteArray reply = answerer(frame);
            if (!reply.isNull() && answersInsideWrite)
                handUp(reply);
            else if (!reply.isNull())
                QTimer::singleShot(0, this, [this, reply]() { handUp(reply); });
        }
        return true;
    }

    void connectNow() { emit connectEvent(); }
    void dropNow() { emit disconnectEvent(); }
    // The answer to the request under way arrives now.
    void answerNow(const QByteArray &frame) { handUp(frame); }
};

// A device the test scripts at the frame level: it hands out the frames it was given and
// judges answers as told, and counts what the connection asked of it.
class ScriptedDevice : public ModbusDevice
{
public:
    explicit ScriptedDevice(const QString &label = QString(), QStringList *askLog = nullptr)
        : label(label), askLog(askLog)
    { }

    QString label;
    QStringList *askLog;
    // Handed out first, one per call; then `frame` every time (empty: no work).
    QList<QByteArray> queued;
    QByteArray frame;
    // How the next answers are judged, one per answer; then `accept`.
    QList<bool> verdicts;
    bool accept = true;

    int asked = 0;
    int aborts = 0;
    int resets = 0;
    int connectionLosses = 0;
    QList<QByteArray> answers;

    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("scriptedDevice");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    QString getDeviceTypeName() const override { return QStringLiteral("Test"); }

    QByteArray buildRequestFrame() override
    {
        ++asked;
        if (askLog)
            askLog->append(label);
        return queued.isEmpty() ? frame : queued.takeFirst();
    }
    bool parseAnswer(QSharedPointer<QByteArray> answer) override
    {
        answers.append(answer ? *answer : QByteArray());
        // A time-out (empty answer) lets the exchange go on, as for a Modbus device.
        if (!answer || answer->isEmpty())
            return true;
        return verdicts.isEmpty() ? accept : verdicts.takeFirst();
    }
    void abortRequest() override
    {
        ++aborts;
        ModbusDevice::abortRequest();
    }
    void onConnectionLost() override
    {
        ++connectionLosses;
        ModbusDevice::onConnectionLost();
    }
    SRequest buildNextRequest() override { return SRequest(); }
    void parseAnswerData(SRequest &) override { }
    void resetPolling() override { ++resets; }
};

// A connection of the Ethernet kind on a scripted transport.
struct ScriptedRig
{
    ScriptedRig() { service.setPhysicalComm(comm); }
    IpPollService service;
    QSharedPointer<ScriptedComm> comm {new ScriptedComm};

    // The link comes up inside open, as a serial port does.
    void connectAtOnce()
    {
        comm->onOpen = ScriptedComm::OnOpen::Connect;
        service.onReconnect();
    }
};
