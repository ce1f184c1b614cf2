#pragma once

#include <QByteArray>
#include <QtGlobal>

class QTcpSocket;

// Writes to a connected TCP socket that go to its descriptor at once when nothing waits in the
// socket's own buffer. Through the socket's buffer every write switches its write notifier on
// and off; each switch costs a turn of the event loop or, in the GLib dispatcher, a walk over
// every notifier of the thread, so that a write to each of many sockets costs as much as their
// number squared.

// Writes what the connected socket takes at once, without blocking; the bytes written, 0 when
// it takes nothing now or cannot write here (the socket's own write then deals with them, and
// with any error). The caller has made sure the descriptor is the line to the peer itself.
qint64 writeStraight(QTcpSocket *socket, const QByteArray &wire);

// Whether the socket's descriptor is the line to the peer: not so through a proxy. Asked once
// a connection stands: the application proxy is looked up under a global lock, too dear for
// every write.
bool writesStraightThrough(const QTcpSocket *socket);
