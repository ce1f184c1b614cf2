#include "monitoringtool.h"
#include "net/server/portmonitoring.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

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
    const int port = freeLoopbackPort();
    QVERIFY(monitoring.listenPort(port, QStringLiteral("127.0.0.1")));
    monitoring.setValue(value);
    // Closed by the workstation: no "open" behind the bytes.
    QCOMPARE(readMonitoringTool(port), bytes);
    // A new value reaches the next tool only.
    monitoring.setValue(value + 1);
    QCOMPARE(readMonitoringTool(port), QByteArray::number(value + 1) + "\n\r");
}

void TestPortMonitoring::switchingPortsAndStopping()
{
    PortMonitoring monitoring;
    const int first = freeLoopbackPort();
    QVERIFY(monitoring.listenPort(first));
    QCOMPARE(int(monitoring.serverPort()), first);
    // The same port again keeps the listener.
    QVERIFY(monitoring.listenPort(first));
    QVERIFY(monitoring.isListening());

    // Another port: the first one is free again, the new one serves.
    const int second = freeLoopbackPort();
    QVERIFY(monitoring.listenPort(second));
    QCOMPARE(readMonitoringTool(second), QByteArray("0\n\r"));
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, quint16(first)));
    other.close();

    // 0 stops: nothing listens, and the port stays free.
    QVERIFY(!monitoring.listenPort(0));
    QVERIFY(!monitoring.isListening());
    QCOMPARE(readMonitoringTool(second), QByteArray("refused"));
    // Stopping again is no error.
    QVERIFY(!monitoring.listenPort(0));

    // A port another program holds cannot be taken: stopped, false.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, quint16(freeLoopbackPort())));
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
    const int port = freeLoopbackPort();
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
