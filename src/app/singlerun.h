#pragma once

#include <QObject>
#include <QTimer>

class QSharedMemory;

// At most one running instance per application name. The constructor makes the check
// under the current application name (QCoreApplication::applicationName): a second
// instance raises the flag in the one-byte shared block and reports isAlreadyRunning();
// the first instance owns the block and, polling it every second while it processes
// events, emits anotherExecuted() when a later instance has asked to be shown.
class SingleRun : public QObject
{
    Q_OBJECT
public:
    SingleRun();
    ~SingleRun() override;

    bool isAlreadyRunning() const { return alreadyRunning; }

    // The names the guard uses for the application name.
    static QString semaphoreKey(const QString &applicationName);
    static QString sharedMemoryKey(const QString &applicationName);

signals:
    void anotherExecuted();

public slots:
    void timeOver();

private:
    QTimer timer;
    // Held until the process ends, even after the guard is gone; see singlerun.cpp.
    QSharedMemory *sharedMemory = nullptr;
    bool alreadyRunning = false;
};
