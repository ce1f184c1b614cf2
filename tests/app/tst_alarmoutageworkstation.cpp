// A workstation on a virtual display, used as an operator uses it, on a database server of
// the test's own: an instrument whose sensor lies below its minimum raises its alarms, the
// administrator acknowledges them from the pop-up, the program is closed and started again.
// The alarms keep their one record each, acknowledged, and the pop-up does not show them as
// new. Then the database server stops for 60 s: the pop-up shows the loss at once, and the
// record written when the server is back carries the time the loss was found and the time it
// ended. Pictures of the pop-up after the restart and during the outage are kept.

#include "alarmstation.h"
#include "base/deploymentsecrets.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 800;
constexpr int deviceId = 801;
const QString startText = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");
const QString lostText = QStringLiteral("База данных отключилась");

struct Record
{
    int id = 0;
    int objectId = 0;
    int messageId = 0;
    bool open = false;
    bool acknowledged = false;
};

QList<Record> alarmRecords(const TestDatabase &db)
{
    QList<Record> result;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT e.id, e.objectID, e.messageID, e.closeDT IS NULL AS o, "
                            "e.ackDT IS NOT NULL AS a FROM `%1`.events_log e JOIN `%1`.objects "
                            "ob ON ob.id = e.objectID WHERE e.mesType IN ('warning', 'error') "
                            "AND ob.objectType LIKE 'channel%' ORDER BY e.id")
                 .arg(db.name())))
        result.append({row.value("id").toInt(), row.value("objectID").toInt(),
                       row.value("messageID").toInt(), row.value("o").toInt() == 1,
                       row.value("a").toInt() == 1});
    return result;
}

QString describe(const QList<Record> &records)
{
    QStringList lines;
    for (const Record &r : records)
        lines << QStringLiteral("%1 obj %2 mes %3%4%5")
                     .arg(r.id)
                     .arg(r.objectId)
                     .arg(r.messageId)
                     .arg(r.open ? QStringLiteral(" open") : QString(),
                          r.acknowledged ? QStringLiteral(" acknowledged") : QString());
    return lines.join(QStringLiteral(" | "));
}

QList<QVariantMap> recordsOf(const TestDatabase &db, const QString &text)
{
    return db.adminQuery(QStringLiteral("SELECT e.id, e.openDT, e.closeDT FROM `%1`.events_log e "
                                        "JOIN `%1`.messages m ON m.id = e.messageID WHERE "
                                        "m.messageText = ? ORDER BY e.id")
                             .arg(db.name()),
                         {text});
}

} // namespace

class TestAlarmOutageWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acknowledgedAlarmSurvivesARestartAndTheOutageIsShownAtOnce();
};

void TestAlarmOutageWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is missing")));
}

void TestAlarmOutageWorkstation::acknowledgedAlarmSurvivesARestartAndTheOutageIsShownAtOnce()
{
    OwnServerAlarmPlant plant(QStringLiteral("AlarmOutage"), 0xB4A1, connectionId, deviceId);
    const QString unready = plant.prepare(QStringLiteral(VELTONIMAR_PROGRAM));
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    PrivateServer &server = *plant.server;
    TestDatabase &db = *plant.db;

    VirtualDisplay display;
    QVERIFY(display.start(QStringLiteral("1600x900x24")));
    const auto picture = [](const QString &name) {
        return alarmPicturePath(QStringLiteral("alarmoutage"), name);
    };
    const auto startShown = [&](std::unique_ptr<QProcess> &program) {
        program.reset(display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM), *plant.station,
                                           plant.deployment, {}));
        if (!program->waitForStarted())
            return QString();
        return mainWindowOnWholeDisplay(display, program->processId());
    };

    // First run: the alarms are raised and shown.
    std::unique_ptr<QProcess> program;
    QString window = startShown(program);
    QVERIFY2(!window.isEmpty(), program->readAll().constData());
    QList<Record> raised;
    QVERIFY2(waitUntil(
                 [&] {
                     raised = alarmRecords(db);
                     return !raised.isEmpty();
                 },
                 90000),
             program->readAll().right(3000).constData());
    QString popup;
    QVERIFY(waitUntil(
        [&] {
            popup = popupOf(display, program->processId());
            return !popup.isEmpty();
        },
        30000));
    QTest::qWait(3000);
    raised = alarmRecords(db);
    QVERIFY(display.screenshot(picture(QStringLiteral("raised"))));

    // The administrator logs in from the tab bar and acknowledges them all from the pop-up.
    QVERIFY(logInAsAdministrator(display, program->processId(), window, db));
    QVERIFY(
        acknowledgeAllFromPopup(display, program->processId(), window, QStringLiteral("Известно")));
    QVERIFY2(waitUntil(
                 [&] {
                     for (const Record &r : alarmRecords(db))
                         if (r.open && !r.acknowledged)
                             return false;
                     return true;
                 },
                 20000),
             qPrintable(describe(alarmRecords(db))));
    raised = alarmRecords(db);
    QCOMPARE(stopProcess(program.get()), 0);

    // Second run: the same records, open and acknowledged; the pop-up does not show them.
    const QDateTime secondStart = QDateTime::currentDateTime().addSecs(-1);
    window = startShown(program);
    QVERIFY2(!window.isEmpty(), program->readAll().constData());
    QVERIFY(waitUntil(
        [&] {
            const QList<QVariantMap> starts = recordsOf(db, startText);
            return !starts.isEmpty() && starts.last().value("openDT").toDateTime() >= secondStart;
        },
        60000));
    // Long enough for several reads of the instrument and the pop-up's queued rows.
    QTest::qWait(10000);
    QVERIFY(display.screenshot(picture(QStringLiteral("restarted"))));
    const QList<Record> restarted = alarmRecords(db);
    QVERIFY2(restarted.size() == raised.size(),
             qPrintable(describe(raised) + QStringLiteral(" => ") + describe(restarted)));
    for (int i = 0; i < raised.size(); ++i) {
        QCOMPARE(restarted.at(i).id, raised.at(i).id);
        QVERIFY2(restarted.at(i).open && restarted.at(i).acknowledged,
                 qPrintable(describe(restarted)));
    }
    QVERIFY(popupOf(display, program->processId()).isEmpty());

    // The database server stops: the pop-up shows the loss at once.
    // The server takes a moment to shut down, and the program may find it gone meanwhile:
    // times count from the stop being asked for.
    const QDateTime stopped = QDateTime::currentDateTime();
    QElapsedTimer sinceStop;
    sinceStop.start();
    QVERIFY(server.stop());
    QVERIFY(waitUntil([&] { return !popupOf(display, program->processId()).isEmpty(); }, 30000));
    const qint64 shownAfter = sinceStop.elapsed();
    qInfo().noquote()
        << QStringLiteral("the pop-up showed the outage %1 ms after the stop").arg(shownAfter);
    QTest::qWait(2000);
    QVERIFY(display.screenshot(picture(QStringLiteral("outage"))));
    QTest::qWait(int(qMax<qint64>(0, 60000 - sinceStop.elapsed())));
    QVERIFY(server.start());
    const QDateTime restartedAt = QDateTime::currentDateTime();
    QVERIFY(db.reopenAdmin());
    QList<QVariantMap> lost;
    QVERIFY2(waitUntil(
                 [&] {
                     lost = recordsOf(db, lostText);
                     return lost.size() == 1 && !lost.first().value("closeDT").isNull();
                 },
                 30000),
             qPrintable(QString::number(lost.size())));
    const QDateTime opened = lost.first().value("openDT").toDateTime();
    const QDateTime closed = lost.first().value("closeDT").toDateTime();
    qInfo().noquote() << QStringLiteral("outage record opened %1 (server stopped %2), closed %3 "
                                        "(server back %4)")
                             .arg(opened.toString(Qt::ISODate), stopped.toString(Qt::ISODate),
                                  closed.toString(Qt::ISODate), restartedAt.toString(Qt::ISODate));
    // Opened when the check found the loss (times are stored to the second), long before it
    // ended; closed when it ended. How soon after the stop is printed above, not asserted.
    QVERIFY(opened >= stopped.addSecs(-1));
    QVERIFY(opened < restartedAt.addSecs(-30));
    QVERIFY(closed >= restartedAt.addSecs(-1));
    // The outage's row went with its return.
    QVERIFY(waitUntil([&] { return popupOf(display, program->processId()).isEmpty(); }, 20000));
    QVERIFY(display.screenshot(picture(QStringLiteral("back"))));
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(stopProcess(program.get()), 0);
}

QTEST_GUILESS_MAIN(TestAlarmOutageWorkstation)
#include "tst_alarmoutageworkstation.moc"
