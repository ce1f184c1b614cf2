#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// The monitoring port for outside tools: whoever connects receives the workstation's alarm
// count as decimal text followed by LF CR, and the connection is closed. No frames, no
// requests. The poll server owns it and switches it from its settings.
class PortMonitoring : public QObject
{
    Q_OBJECT
public:
    explicit PortMonitoring(QObject *parent = nullptr);
    ~PortMonitoring() override;

    // Listens on port at host (empty: every address); 0 stops. Whether it listens
    // afterwards. The same port while listening keeps the listener; another port closes
    // every connection still being served first.
    bool listenPort(int port, const QString &host = QString());
    // The count sent to connections made from now on.
    void setValue(int value) { alarmCount = value; }
    int value() const { return alarmCount; }
    bool isListening() const { return listening; }
    // The port the listener is bound to, 0 when it does not listen.
    quint16 serverPort() const;

public slots:
    void newMonitoringConnection();

private:
    void closeAll();

    QTcpServer *server = nullptr;
    int portInUse = 0;
    QMap<qintptr, QTcpSocket *> clients;
    bool listening = false;
    int alarmCount = 0;
};
