#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The serial ports the connection editor offers, and the checks of what may be typed as a
// connection's address. The system's list comes from QSerialPortInfo; tests install a list
// of their own.
using SerialPortLister = std::function<QStringList()>;
// An empty function restores the system's list.
void setSerialPortLister(SerialPortLister lister);
QStringList listSerialPorts();

// A port name the poller may open: one of the listed ports, "COMn", a "tty…" device name, or
// a path under /dev/ (without a way back out of it). Anything else would let a typed name
// open any file the program can reach.
bool isAcceptablePortName(const QString &name, const QStringList &listed);
// Four decimal numbers 0..255 separated by dots; the editor's mask pads them with blanks.
bool isValidIpv4Address(const QString &text);
// The address as the connection stores it: the blanks of the mask removed.
QString normalizedIpv4Address(const QString &text);
