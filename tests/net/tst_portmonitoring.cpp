#include "net/server/portmonitoring.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A port nobody listens on right now.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// What a monitoring tool reads from the port until the workstation closes the connection;
// ok is false when the connection was refused or never closed.
QByteArray readTool(int port, bool *ok)
{
    QTcpSocket tool;
    tool.connectToHost(QHostAddress::LocalHost, quint16(port));
    QByteArray got;
    *ok = false;
    if (!tool.waitForConnected(3000))
        return got;
    QElapsedTimer wait;
    wait.start();
    while (tool.state() == QAbstractSocket::ConnectedState && wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        tool.waitForReadyRead(10);
        got += tool.readAll();
    }
    got += tool.readAll();
    *ok = tool.state() != QAbstractSocket::ConnectedState;
    return got;
}

} // namespace

class TestPortMonitoring : public QObject
{
    Q_OBJECT

private slots:
    void toolReadsCountThenConnectionCloses_data();
    void toolReadsCountThenConnectionCloses();
    void switchingPortsAndStopping();
    void toolsAtTheSameMomentEachGetTheCount();
};

void TestPortMonitoring::toolReadsCountThenConnectionCloses_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("none") << 0 << QByteArray("0\x0a\x0d");
    QTest::newRow("twelve") << 12 << QByteArray("12\x0a\x0d");
    QTest::newRow("negative") << -3 << QByteArray("-3\x0a\x0d");
    QTest::newRow("large") << 2147483647 << QByteArray("2147483647\x0a\x0d");
}

void TestPortMonitoring::toolReadsCountThenConnectionCloses()
{
    QFETCH(int, value);
    QFETCH(QByteArray, bytes);
    PortMonitoring monitoring;
    const int port = freePort();
    QVERIFY(monitoring.listenPort(port, QStringLiteral("127.0.0.1")));
    monitoring.setValue(value);
    bool ok = false;
    QCOMPARE(readTool(port, &ok), bytes);
    QVERIFY(ok);
    // A new value reaches the next tool only.
    monitoring.setValue(value + 1);
    QCOMPARE(readTool(port, &ok), QByteArray::number(value + 1) + "\n\r");
}

void TestPortMonitoring::switchingPortsAndStopping()
{
    PortMonitoring monitoring;
    const int first = freePort();
    QVERIFY(monitoring.listenPort(first));
    QCOMPARE(int(monitoring.serverPort()), first);
    // The same port again keeps the listener.
    QVERIFY(monitoring.listenPort(first));
    QVERIFY(monitoring.isListening());

    // Another port: the first one is free again, the new one serves.
    const int second = freePort();
    QVERIFY(monitoring.listenPort(second));
    bool ok = false;
    QCOMPARE(readTool(second, &ok), QByteArray("0\n\r"));
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, quint16(first)));
    other.close();

    // 0 stops: nothing listens, and the port stays free.
    QVERIFY(!monitoring.listenPort(0));
    QVERIFY(!monitoring.isListening());
    QCOMPARE(readTool(second, &ok), QByteArray());
    QVERIFY(!ok);
    // Stopping again is no error.
    QVERIFY(!monitoring.listenPort(0));

    // A port another program holds cannot be taken: stopped, false.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    QVERIFY(!monitoring.listenPort(holder.serverPort()));
    QVERIFY(!monitoring.isListening());
    // Once it is free, asking for it again listens.
    const int held = holder.serverPort();
    holder.close();
    QVERIFY(monitoring.listenPort(held));
}

void TestPortMonitoring::toolsAtTheSameMomentEachGetTheCount()
{
    PortMonitoring monitoring;
    const int port = freePort();
    QVERIFY(monitoring.listenPort(port));
    monitoring.setValue(7);
    QTcpSocket a;
    QTcpSocket b;
    a.connectToHost(QHostAddress::LocalHost, quint16(port));
    b.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(a.waitForConnected(3000) && b.waitForConnected(3000));
    QByteArray gotA;
    QByteArray gotB;
    QElapsedTimer wait;
    wait.start();
    while ((a.state() == QAbstractSocket::ConnectedState
            || b.state() == QAbstractSocket::ConnectedState)
           && wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        gotA += a.readAll();
        gotB += b.readAll();
    }
    gotA += a.readAll();
    gotB += b.readAll();
    QCOMPARE(gotA, QByteArray("7\n\r"));
    QCOMPARE(gotB, QByteArray("7\n\r"));
}

QTEST_GUILESS_MAIN(TestPortMonitoring)
#include "tst_portmonitoring.moc"
