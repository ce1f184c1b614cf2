#pragma once

#include <QObject>
#include <QString>

// The monitoring port that tells outside tools the current alarm count. Not built yet: it
// keeps the value it is given and never listens, so the server's state shows it as off.
class PortMonitoring : public QObject
{
    Q_OBJECT
public:
    explicit PortMonitoring(QObject *parent = nullptr);

    // Listens on port (0 stops) at host (empty: every address); whether it listens.
    bool listenOn(int port, const QString &host = QString());
    void setValue(int value) { alarmCount = value; }
    int value() const { return alarmCount; }

private:
    int alarmCount = 0;
};
