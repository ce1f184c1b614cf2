#include "app/singlerun.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The test binary started with this argument acts as one more instance of the program:
// it takes the guard under the application name given after it and ends with 1 when
// another instance holds it, else with 0 (after a short while of holding it).
const char childArg[] = "--singlerun-child";

int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    SingleRun guard;
    if (guard.isAlreadyRunning())
        return 1;
    QTextStream(stdout) << "first" << Qt::endl;
    return 0;
}

// Unique per test run, so parallel runs on one machine never meet.
QString uniqueName(const char *what)
{
    return QStringLiteral("tst_singlerun_%1_%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(what));
}

int startInstance(const QString &applicationName)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(childArg), applicationName});
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

} // namespace

class TstSingleRun : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void secondInstanceSeesTheGuardTakenAndTheFirstIsAskedToShow();
    void eachLaterStartAsksAgain();
    void differentApplicationNamesBothRun();
    void instanceThatEndedLeavesTheGuardFree();
};

void TstSingleRun::cleanup()
{
    QCoreApplication::setApplicationName(QStringLiteral("tst_singlerun"));
}

void TstSingleRun::secondInstanceSeesTheGuardTakenAndTheFirstIsAskedToShow()
{
    const QString name = uniqueName("show");
    QCoreApplication::setApplicationName(name);
    SingleRun first;
    QVERIFY(!first.isAlreadyRunning());
    QSignalSpy shown(&first, &SingleRun::anotherExecuted);

    QCOMPARE(startInstance(name), 1);

    // The first instance polls its block once a second while it processes events.
    QVERIFY(shown.wait(10000));
    QCOMPARE(shown.count(), 1);
}

void TstSingleRun::eachLaterStartAsksAgain()
{
    const QString name = uniqueName("again");
    QCoreApplication::setApplicationName(name);
    SingleRun first;
    QVERIFY(!first.isAlreadyRunning());
    QSignalSpy shown(&first, &SingleRun::anotherExecuted);

    QCOMPARE(startInstance(name), 1);
    QVERIFY(shown.wait(10000));
    QCOMPARE(startInstance(name), 1);
    QVERIFY(shown.wait(10000));
    QCOMPARE(shown.count(), 2);
}

void TstSingleRun::differentApplicationNamesBothRun()
{
    const QString name = uniqueName("one");
    QCoreApplication::setApplicationName(name);
    SingleRun first;
    QVERIFY(!first.isAlreadyRunning());
    QSignalSpy shown(&first, &SingleRun::anotherExecuted);

    QCOMPARE(startInstance(uniqueName("two")), 0);

    // A later start under the first name is still refused, so the tick has had a chance.
    QCOMPARE(startInstance(name), 1);
    QVERIFY(shown.wait(10000));
    QCOMPARE(shown.count(), 1);
}

void TstSingleRun::instanceThatEndedLeavesTheGuardFree()
{
    const QString name = uniqueName("ended");
    QCOMPARE(startInstance(name), 0);
    QCOMPARE(startInstance(name), 0);

    QCoreApplication::setApplicationName(name);
    SingleRun here;
    QVERIFY(!here.isAlreadyRunning());
}

// Hand-written: a child run the tests start must branch off before any application exists.
int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], childArg) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstSingleRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singlerun.moc"
