#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A pseudo-terminal pair made by socat, the stand-in for a serial line: what one end
// writes, the other end reads. Both ends are symlinks in a temporary folder, openable as
// serial ports ("<folder>/line" for the program, "<folder>/device" for the device side).
// socat stops with the pair.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits until both ends exist; false (with the reason in error())
    // when socat is missing or makes no ends.
    bool start();
    QString lineEnd() const;
    QString deviceEnd() const;
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
    QString m_error;
};
