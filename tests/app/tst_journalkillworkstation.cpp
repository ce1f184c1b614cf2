// What an operator does while the database is away outlives a kill of the program. The real
// program on a virtual display, on a database server of the test's own: an instrument whose
// sensor lies below its minimum raises its alarms; the server stops; the administrator
// acknowledges them from the pop-up with a reason and the sensor's value comes back to
// normal; the program is killed (SIGKILL) and started again while the server is still away,
// and waits at its connection box with nothing lost; the server starts, the operator answers
// the boxes, and the rows carry the acknowledgement, its reason and the return, once each,
// and the loss of the database has its one record. Pictures of the outage, of the box and of
// the journal afterwards are kept.

#include "alarmstation.h"
#include "base/deploymentsecrets.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 820;
constexpr int deviceId = 821;
// In Latin letters: xdotool types a letter the display's keyboard lacks by mapping it for that
// one key, and a program slowed by a loaded machine can read the key after the map is undone,
// losing the letter.
const QString reason = QStringLiteral("Known");

struct Record
{
    int id = 0;
    QDateTime openDT;
    QDateTime closeDT;
    QDateTime ackDT;
    QString args;
};

// The records of the instrument's channels: its alarms and warnings.
QList<Record> alarmRecords(const TestDatabase &db)
{
    QList<Record> result;
    for (const QVariantMap &row :
         db.adminQuery(QStringLiteral(
                           "SELECT e.id, e.openDT, e.closeDT, e.ackDT, e.args FROM `%1`.events_log "
                           "e JOIN `%1`.objects o ON o.id = e.objectID WHERE e.mesType IN "
                           "('warning', 'error') AND o.objectType LIKE 'channel%' ORDER BY e.id")
                           .arg(db.name())))
        result.append({row.value("id").toInt(), row.value("openDT").toDateTime(),
                       row.value("closeDT").toDateTime(), row.value("ackDT").toDateTime(),
                       row.value("args").toString()});
    return result;
}

QString describe(const QList<Record> &records)
{
    QStringList lines;
    for (const Record &r : records)
        lines << QStringLiteral("%1 close %2 ack %3 args %4")
                     .arg(r.id)
                     .arg(r.closeDT.toString(Qt::ISODate), r.ackDT.toString(Qt::ISODate),
                          QString(r.args).simplified());
    return lines.join(QStringLiteral(" | "));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many writes of the kind ("new", "ack", "close", "comment") the program's pending file
// holds.
int kept(const QString &path, const QString &op)
{
    return fileBytes(path).count(QStringLiteral("\"op\":\"%1\"").arg(op).toUtf8());
}

} // namespace

class TestJournalKillWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acknowledgementAndReturnMadeWhileTheDatabaseIsAwayOutliveAKill();
};

void TestJournalKillWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
}

void TestJournalKillWorkstation::acknowledgementAndReturnMadeWhileTheDatabaseIsAwayOutliveAKill()
{
    OwnServerAlarmPlant plant(QStringLiteral("JournalKill"), 0xB5A1, connectionId, deviceId);
    const QString unready = plant.prepare(QStringLiteral(VELTONIMAR_PROGRAM));
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    PrivateServer &server = *plant.server;
    TestDatabase &db = *plant.db;
    const Station &station = *plant.station;
    // The program in a folder of its own, beside the build: its pending file is this test's.
    QTemporaryDir programFolder(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                                + QStringLiteral("/journalkill-XXXXXX"));
    QVERIFY(programFolder.isValid());
    const QString program
        = programInFolder(QStringLiteral(VELTONIMAR_PROGRAM), programFolder.path());
    QVERIFY(!program.isEmpty());
    const QString pending = programFolder.path() + QStringLiteral("/JournalPending_") + db.name()
        + QLatin1Char('/') + station.configName() + QStringLiteral(".jsonl");
    const VirtualDisplay &display = plant.display;
    const auto picture = [&](const QString &name) {
        return plant.picture(name);
    };
    std::unique_ptr<QProcess> run;
    const auto start = [&] {
        run.reset(plant.start(program));
        return run->waitForStarted();
    };
    const auto shown = [&] {
        return mainWindowOnWholeDisplay(display, run->processId());
    };

    // First run: the alarms are raised and shown; the administrator logs in.
    QVERIFY(start());
    QString window = shown();
    QVERIFY2(!window.isEmpty(), run->readAll().constData());
    QList<Record> raised;
    QVERIFY2(waitUntil(
                 [&] {
                     raised = alarmRecords(db);
                     return !raised.isEmpty() && !popupOf(display, run->processId()).isEmpty();
                 },
                 90000),
             run->readAll().right(3000).constData());
    QTest::qWait(3000);
    raised = alarmRecords(db);
    const QString login = logInAsAdministrator(display, run->processId(), window, db,
                                               picture(QStringLiteral("login-failed")));
    QVERIFY2(login.isEmpty(), qPrintable(login));

    // The server stops: the loss is kept for the database, on the disk.
    const QDateTime stopped = QDateTime::currentDateTime();
    QVERIFY(server.stop());
    QVERIFY(waitUntil([&] { return kept(pending, QStringLiteral("new")) >= 1; }, 30000));
    // The administrator acknowledges the alarms from the pop-up, with the reason; then the
    // sensor's value comes back to normal and the alarms return.
    QVERIFY(acknowledgeAllFromPopup(display, run->processId(), window, reason));
    QVERIFY2(
        waitUntil([&] { return kept(pending, QStringLiteral("ack")) >= raised.size(); }, 20000),
        fileBytes(pending).constData());
    plant.instrument->setValues(0, 2150, 4000, 0x0101);
    QVERIFY2(
        waitUntil([&] { return kept(pending, QStringLiteral("close")) >= raised.size(); }, 60000),
        fileBytes(pending).constData());
    QTest::qWait(1000);
    QVERIFY(display.screenshot(picture(QStringLiteral("outage"))));

    // Killed, and started again while the server is still away: the program waits at its
    // connection box, and its file keeps every write.
    const QDateTime killed = QDateTime::currentDateTime();
    run->kill();
    QVERIFY(run->waitForFinished(30000));
    QCOMPARE(run->exitStatus(), QProcess::CrashExit);
    const QByteArray atTheKill = fileBytes(pending);
    QVERIFY(!atTheKill.isEmpty());
    QVERIFY(start());
    const QString refused = display.waitForWindow(
        run->processId(), QStringLiteral("Ошибка соединения с сервером SQL"), 90000);
    QVERIFY2(!refused.isEmpty(), run->readAll().constData());
    QTest::qWait(1500);
    QVERIFY(display.screenshot(picture(QStringLiteral("waiting"))));
    QCOMPARE(fileBytes(pending), atTheKill);

    // The server is back; the operator answers the box and the connection's settings.
    QVERIFY(server.start());
    QVERIFY(db.reopenAdmin());
    QVERIFY(display.pressReturnUntilClosed(
        run->processId(), QStringLiteral("Ошибка соединения с сервером SQL"), refused));
    const QString settings
        = display.waitForWindow(run->processId(), QStringLiteral("Настройки подключения"), 30000);
    QVERIFY(!settings.isEmpty());
    QVERIFY(display.pressReturnUntilClosed(run->processId(),
                                           QStringLiteral("Настройки подключения"), settings));
    window = shown();
    QVERIFY2(!window.isEmpty(), run->readAll().constData());
    QVERIFY2(waitUntil(
                 [&] {
                     const QList<QVariantMap> lost = journalRecordsOf(db, databaseLostText);
                     return journalRecordsOf(db, programStartText).size() >= 3 && lost.size() == 1
                         && !lost.first().value("closeDT").isNull();
                 },
                 60000),
             run->readAll().right(3000).constData());
    // Long enough for several reads of the instrument: nothing opens again.
    QTest::qWait(8000);
    // For the picture: the journal's time column fitted to its texts (a double click on the
    // header's divider after it), so that the opening, return and acknowledgement times show.
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("659"), QStringLiteral("43")});
    display.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                     QStringLiteral("1")});
    QTest::qWait(1000);
    QVERIFY(display.screenshot(picture(QStringLiteral("back"))));

    const QList<Record> after = alarmRecords(db);
    const QString journal = describe(raised) + QStringLiteral(" => ") + describe(after);
    QVERIFY2(after.size() == raised.size(), qPrintable(journal));
    for (int i = 0; i < raised.size(); ++i) {
        const Record &r = after.at(i);
        QCOMPARE(r.id, raised.at(i).id);
        // Acknowledged and returned during the outage, before the kill.
        QVERIFY2(r.ackDT.isValid() && r.ackDT >= stopped.addSecs(-1), qPrintable(journal));
        QVERIFY2(r.closeDT.isValid() && r.closeDT >= r.ackDT.addSecs(-1)
                     && r.closeDT <= killed.addSecs(1),
                 qPrintable(journal));
        QVERIFY2(r.args.count(reason) == 1, qPrintable(journal));
    }
    // The loss: one record, opened when it was found, before the kill.
    const QList<QVariantMap> lost = journalRecordsOf(db, databaseLostText);
    QCOMPARE(lost.size(), 1);
    QVERIFY(lost.first().value("openDT").toDateTime() >= stopped.addSecs(-1));
    QVERIFY(lost.first().value("openDT").toDateTime() <= after.first().closeDT);
    // Written once: nothing is left for a later run.
    QVERIFY(!QFile::exists(pending));
    QCOMPARE(run->state(), QProcess::Running);
    QCOMPARE(stopProcess(run.get()), 0);
}

QTEST_GUILESS_MAIN(TestJournalKillWorkstation)
#include "tst_journalkillworkstation.moc"
