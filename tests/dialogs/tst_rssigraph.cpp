// The radio-signal graph of a wireless channel, opened by "Журнал" on the basic page of the
// channel settings window, against node-log rows of the test database: the points drawn at
// the rows' write times over whole days, the range checks and their boxes, the title, a
// database that is down, one window per page, and on a client workstation the serving
// workstation's answer drawn only when it is the one the page asked for.

#include "base/switches.h"
#include "channels/channelcommands.h"
#include "channels/channelhistory.h"
#include "channels/channelkinds.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/channeldialog.h"
#include "dialogs/rssigraphdialog.h"
#include "flagscope.h"
#include "heldclock.h"
#include "mainwindow/ibasedialog.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "polling/veltorfdevice.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QDateEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

namespace {

constexpr int gatewayId = 8801;
constexpr int nodeChannelId = 8802;
constexpr int otherChannelId = 8803;
// The first of the three stored days, and "today" of the held clock.
const QDate dayOne(2025, 3, 10);
const QDateTime today(QDate(2025, 3, 20), QTime(12, 0));

// A stored reading: its reading time, written half a minute later, and its level.
struct Reading
{
    QDateTime dt;
    int rssi;
};

QList<QPair<double, double>> samplesOf(const QwtPlotCurve *curve)
{
    QList<QPair<double, double>> points;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points.append({curve->sample(int(i)).x(), curve->sample(int(i)).y()});
    return points;
}

} // namespace

class TestRssiGraph : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void threeDaysAreDrawnAtTheWriteTimesOverWholeDays();
    void sameFirstAndLastDayLoadsThatDay();
    void rangeChecks_data();
    void rangeChecks();
    void titleNamesTheChannel_data();
    void titleNamesTheChannel();
    void databaseDownDrawsNothing();
    void oneWindowPerPageRaisedAgainAndClosedByHiding();
    void clientDrawsOnlyTheAnswerItAskedFor();

private:
    void store(int channelId, const QList<Reading> &readings);
    QList<QPair<double, double>> expected(int channelId, const QDate &from, const QDate &to) const;
    // Presses "Журнал" on the basic page of the channel window bound to the node's channel.
    RssiGraphDialog *openGraph();
    void setRange(RssiGraphDialog *graph, const QDate &from, const QDate &to);
    void build(RssiGraphDialog *graph);

    ModelFixture fixture;
    std::unique_ptr<HeldClock> clock;
    ChannelDialog *dialog = nullptr;
    BaseChannelDialog *page = nullptr;
    VeltoRfDevice *gateway = nullptr;
    IChannel *node = nullptr;
    int nextRowId = 1;
};

void TestRssiGraph::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("rssigraph"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    AnonimousUser::instance()->setEditDeviceRole(true);
    QVERIFY(AnonimousUser::instance()->login(QString()));
    clock.reset(new HeldClock(today));

    // The node-log rows belong to objects rows.
    QVERIFY(insertObjectRow(*fixture.db, gatewayId, "deviceRf"));
    QVERIFY(insertObjectRow(*fixture.db, nodeChannelId, "channel_temperature"));
    QVERIFY(insertObjectRow(*fixture.db, otherChannelId, "channel_temperature"));
    // Three days of a node, a reading every three hours with a level that wanders beyond
    // the axis now and then, and the last second before and the first after them.
    QList<Reading> readings;
    readings.append({QDateTime(dayOne.addDays(-1), QTime(23, 59, 59)), 77});
    int level = 35;
    for (int day = 0; day < 3; ++day) {
        for (int hour = 0; hour < 24; hour += 3) {
            readings.append({QDateTime(dayOne.addDays(day), QTime(hour, 0)), level});
            level = 35 + (level * 7 + 11) % 90;
        }
    }
    readings.append({QDateTime(dayOne.addDays(1), QTime(23, 59, 59)), 99});
    readings.append({QDateTime(dayOne.addDays(3), QTime(0, 0, 0)), 66});
    store(nodeChannelId, readings);
    // Another channel's rows of the same days are no part of the graph.
    store(otherChannelId, {{QDateTime(dayOne, QTime(6, 30)), 50}});

    QString failedKey;
    gateway = new VeltoRfDevice;
    gateway->setId(gatewayId);
    fixture.owned.append(gateway);

    QVERIFY2(giveOptionIds(*fixture.db, gateway->getParams(), &failedKey), qPrintable(failedKey));
    gateway->setDevSignature(0x4752); // kind 1: the graph is offered
    gateway->setName(QStringLiteral("Шлюз склада"));
    getApplication()->addObject(gateway);
    auto *channel = new TemperatureChannel;
    channel->setId(nodeChannelId);
    QVERIFY2(giveOptionIds(*fixture.db, channel->getParams(), &failedKey), qPrintable(failedKey));
    channel->name.setValue(QStringLiteral("Узел 3"));
    fixture.owned.append(channel);
    getApplication()->addObject(channel);
    channel->setDevice(gateway, 2);
    channel->setRfBatteryValue(310);
    node = channel;

    dialog = qobject_cast<ChannelDialog *>(node->getDialog());
    QVERIFY(dialog);
    page = dialog->findChild<BaseChannelDialog *>(QStringLiteral("baseSetupPage"));
    QVERIFY(page);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestRssiGraph::init()
{
    channelSelection()->clear();
    channelSelection()->append(node);
    dialog->setChannel(node);
    DBConnector::instance()->setConnected(true);
}

void TestRssiGraph::cleanup()
{
    if (RssiGraphDialog *graph = page->rssiGraphWindow())
        graph->hide();
    clientMode = false;
    DBConnector::instance()->setConnected(true);
}

void TestRssiGraph::cleanupTestCase()
{
    dialog->setChannel(nullptr);
    channelSelection()->clear();
    clock.reset();
    User::logout();
    fixture.deleteObjects(getApplication());
    fixture.tearDown();
}

void TestRssiGraph::store(int channelId, const QList<Reading> &readings)
{
    for (const Reading &r : readings) {
        const int id = nextRowId++;
        QVERIFY2(fixture.db->adminExec(
                     QStringLiteral("INSERT INTO logchannelvalues(objectID, id, logId, dt, "
                                    "dtWrite, newValue, rssi) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                     {channelId, id, id, r.dt, r.dt.addSecs(30), 2150, r.rssi}),
                 qPrintable(fixture.db->lastAdminError()));
    }
}

QList<QPair<double, double>> TestRssiGraph::expected(int channelId, const QDate &from,
                                                     const QDate &to) const
{
    QList<QPair<double, double>> points;
    for (const QVariantMap &row : fixture.db->adminQuery(
             QStringLiteral("SELECT UNIX_TIMESTAMP(dtWrite) AS t, rssi FROM logchannelvalues "
                            "WHERE objectID = ? AND dt >= ? AND dt <= ? ORDER BY id"),
             {channelId, QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59))}))
        points.append({row.value("t").toDouble(), row.value("rssi").toDouble()});
    return points;
}

RssiGraphDialog *TestRssiGraph::openGraph()
{
    auto *button = page->findChild<QPushButton *>(QStringLiteral("btnRssiGraph"));
    if (!button || !button->isVisible()) {
        qWarning() << "the graph button is not offered";
        return nullptr;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    RssiGraphDialog *graph = page->rssiGraphWindow();
    if (graph && !QTest::qWaitForWindowExposed(graph))
        qWarning() << "the graph window is not shown";
    return graph;
}

void TestRssiGraph::setRange(RssiGraphDialog *graph, const QDate &from, const QDate &to)
{
    graph->findChild<QDateEdit *>(QStringLiteral("dtFrom"))->setDate(from);
    graph->findChild<QDateEdit *>(QStringLiteral("dtTo"))->setDate(to);
}

void TestRssiGraph::build(RssiGraphDialog *graph)
{
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("btnSelectNewRssiDataTime")),
                      Qt::LeftButton);
}

void TestRssiGraph::threeDaysAreDrawnAtTheWriteTimesOverWholeDays()
{
    RssiGraphDialog *graph = openGraph();
    QVERIFY(graph);
    // A new window offers the week up to today and draws nothing until asked.
    QCOMPARE(graph->fromDate(), today.date().addDays(-7));
    QCOMPARE(graph->toDate(), today.date());
    QVERIFY(!graph->curve()->plot());
    QCOMPARE(graph->plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(),
             double(QDateTime(today.date().addDays(-7), QTime(0, 0)).toSecsSinceEpoch()));

    setRange(graph, dayOne, dayOne.addDays(2));
    build(graph);

    const QList<QPair<double, double>> points = expected(nodeChannelId, dayOne, dayOne.addDays(2));
    // Eight a day and the last second of day 2; not the second before day 1 nor the one
    // after day 3.
    QCOMPARE(points.size(), 3 * 8 + 1);
    QCOMPARE(points.first().first, double(QDateTime(dayOne, QTime(0, 0, 30)).toSecsSinceEpoch()));
    QCOMPARE(graph->curve()->plot(), graph->plot());
    QCOMPARE(samplesOf(graph->curve()), points);
    const QwtScaleDiv x = graph->plot()->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(x.lowerBound(), double(QDateTime(dayOne, QTime(0, 0)).toSecsSinceEpoch()));
    QCOMPARE(x.upperBound(),
             double(QDateTime(dayOne.addDays(2), QTime(23, 59, 59)).toSecsSinceEpoch()));
    const QwtScaleDiv y = graph->plot()->axisScaleDiv(QwtPlot::yLeft);
    QCOMPARE(y.lowerBound(), 40.0);
    QCOMPARE(y.upperBound(), 120.0);
    // The record is the page's loan to the graph: emptied once drawn.
    QVERIFY(node->getRssiHistory()->times.isEmpty());
    QVERIFY(node->getRssiHistory()->levels.isEmpty());

    // A range without rows draws an empty curve over that range.
    setRange(graph, dayOne.addDays(5), dayOne.addDays(6));
    build(graph);
    QCOMPARE(graph->curve()->plot(), graph->plot());
    QCOMPARE(graph->curve()->dataSize(), size_t(0));
    QCOMPARE(graph->plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(),
             double(QDateTime(dayOne.addDays(5), QTime(0, 0)).toSecsSinceEpoch()));
}

void TestRssiGraph::sameFirstAndLastDayLoadsThatDay()
{
    RssiGraphDialog *graph = openGraph();
    QVERIFY(graph);
    const QDate day = dayOne.addDays(1);
    setRange(graph, day, day);
    build(graph);
    const QList<QPair<double, double>> points = expected(nodeChannelId, day, day);
    // From 00:00:00 to the reading at 23:59:59.
    QCOMPARE(points.size(), 9);
    QCOMPARE(points.last().second, 99.0);
    QCOMPARE(samplesOf(graph->curve()), points);
    const QwtScaleDiv x = graph->plot()->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(x.upperBound() - x.lowerBound(), 86399.0);
}

void TestRssiGraph::rangeChecks_data()
{
    QTest::addColumn<int>("days"); // the last day after the first
    QTest::addColumn<int>("answer"); // to a question
    QTest::addColumn<QString>("title"); // of the box shown, empty for none
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asked"); // whether the rows were asked for

    const QString question = QStringLiteral(
        "Время отчета которое вы установили больше 31 дня.\n Это может замедлить работу "
        "программы.\n Вы действительно хотите график за этот период?");
    // The 1st of March to the 1st of April is 31 days.
    QTest::newRow("31 days") << 31 << int(QMessageBox::No) << QString() << QString() << true;
    QTest::newRow("32 days, No") << 32 << int(QMessageBox::No) << "Настройка графика" << question
                                 << false;
    QTest::newRow("32 days, Yes") << 32 << int(QMessageBox::Yes) << "Настройка графика" << question
                                  << true;
    QTest::newRow("start a day after the end")
        << -1 << int(QMessageBox::Ok) << "Ошибка"
        << "Диапазон дат: Стартовое время больше конечного!" << false;
}

void TestRssiGraph::rangeChecks()
{
    QFETCH(int, days);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, asked);

    RssiGraphDialog *graph = openGraph();
    QVERIFY(graph);
    // Drawn before: a range that is refused leaves it.
    setRange(graph, dayOne, dayOne);
    build(graph);
    const size_t before = graph->curve()->dataSize();
    QVERIFY(before > 0);

    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    QSignalSpy asks(graph, &RssiGraphDialog::newRangeRssiDtNeed);
    const QDate first(2025, 3, 1);
    setRange(graph, first, first.addDays(days));
    build(graph);

    QCOMPARE(boxes.boxes.size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes.boxes.first().title, title);
        QCOMPARE(boxes.boxes.first().text, text);
        if (days > 0) {
            QCOMPARE(boxes.boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
        }
    }
    QCOMPARE(asks.count(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(asks.first().at(0).toDate(), first);
        QCOMPARE(asks.first().at(1).toDate(), first.addDays(days));
        QCOMPARE(samplesOf(graph->curve()), expected(nodeChannelId, first, first.addDays(days)));
    } else {
        QCOMPARE(graph->curve()->dataSize(), before);
    }
}

void TestRssiGraph::titleNamesTheChannel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("named") << "Узел 3"
                           << "График уровня радиосигнала датчика Шлюз склада.Узел 3";
    QTest::newRow("unnamed") << ""
                             << "График уровня радиосигнала датчика Шлюз склада";
}

void TestRssiGraph::titleNamesTheChannel()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    const QString before = node->getCaption();
    node->name.value = name;
    RssiGraphDialog *graph = openGraph();
    node->name.value = before;
    QVERIFY(graph);
    QCOMPARE(graph->windowTitle(), title);
}

void TestRssiGraph::databaseDownDrawsNothing()
{
    RssiGraphDialog *graph = openGraph();
    QVERIFY(graph);
    setRange(graph, dayOne, dayOne);
    build(graph);
    const QList<QPair<double, double>> shown = samplesOf(graph->curve());
    QVERIFY(!shown.isEmpty());

    DBConnector::instance()->setConnected(false);
    MessageBoxRecorder boxes;
    QSignalSpy asks(graph, &RssiGraphDialog::newRangeRssiDtNeed);
    setRange(graph, dayOne.addDays(1), dayOne.addDays(2));
    build(graph);
    QCOMPARE(asks.count(), 0);
    QCOMPARE(boxes.boxes.size(), 0);
    QCOMPARE(samplesOf(graph->curve()), shown);
}

void TestRssiGraph::oneWindowPerPageRaisedAgainAndClosedByHiding()
{
    RssiGraphDialog *graph = openGraph();
    QVERIFY(graph);
    QCOMPARE(graph->parent(), page);
    QCOMPARE(graph->objectName(), QStringLiteral("RssiGraphDialog"));
    QVERIFY(!graph->acceptDrops());
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("btnCloseRssiGraph")),
                      Qt::LeftButton);
    QVERIFY(!graph->isVisible());
    QCOMPARE(page->rssiGraphWindow(), graph);

    QCOMPARE(openGraph(), graph);
    QVERIFY(graph->isVisible());
    QCOMPARE(openGraph(), graph);
    QCOMPARE(page->findChildren<RssiGraphDialog *>().size(), 1);

    // Drawing into the one window still works after it was opened three times.
    QSignalSpy asks(graph, &RssiGraphDialog::newRangeRssiDtNeed);
    setRange(graph, dayOne, dayOne);
    build(graph);
    QCOMPARE(asks.count(), 1);
    QCOMPARE(samplesOf(graph->curve()), expected(nodeChannelId, dayOne, dayOne));
}

void TestRssiGraph::clientDrawsOnlyTheAnswerItAskedFor()
{
    RssiGraphDialog *graph = openGraph();
    QVERIFY(graph);
    setRange(graph, dayOne, dayOne);
    build(graph);
    const QList<QPair<double, double>> local = samplesOf(graph->curve());
    QVERIFY(!local.isEmpty());

    // A client workstation holds no node log: it asks its server, and this process has none,
    // so nothing comes but the answers the test hands to the command.
    clientMode = true;
    const QDate from = dayOne.addDays(1);
    const QDate to = dayOne.addDays(2);
    setRange(graph, from, to);
    build(graph);
    QCOMPARE(samplesOf(graph->curve()), local);
    const uint first = uint(QDateTime(from, QTime(0, 0)).toSecsSinceEpoch());
    const uint last = uint(QDateTime(to, QTime(23, 59, 59)).toSecsSinceEpoch());
    auto answer = [](int channel, uint fromSeconds, uint toSeconds, QVariantList times,
                     QVariantList levels) {
        return QVariantMap {{"answer", "ChGetRssi"}, {"chID", channel}, {"fromDT", fromSeconds},
                            {"toDT", toSeconds},     {"dataDT", times}, {"valRss", levels}};
    };
    ChannelGetRssiHistoryFromNetPollCommand &command
        = ChannelGetRssiHistoryFromNetPollCommand::instance();

    // Another range of the channel (another window's request, or an older one): not drawn.
    command.parseAnswer(answer(nodeChannelId, first, last + 86400, {first + 10}, {55}));
    QCOMPARE(samplesOf(graph->curve()), local);
    // The range asked for: drawn, over the window's own range.
    command.parseAnswer(
        answer(nodeChannelId, first, last, {first + 10, first + 7200, last - 5}, {55, 101, 47}));
    QCOMPARE(samplesOf(graph->curve()),
             (QList<QPair<double, double>> {
                 {first + 10.0, 55.0}, {first + 7200.0, 101.0}, {last - 5.0, 47.0}}));
    QCOMPARE(graph->plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), double(first));
    QCOMPARE(graph->plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), double(last));
    // The request is answered: the same answer once more changes nothing.
    command.parseAnswer(answer(nodeChannelId, first, last, {first + 20}, {60}));
    QCOMPARE(graph->curve()->dataSize(), size_t(3));
}

VELTONIMAR_TEST_MAIN(TestRssiGraph)
#include "tst_rssigraph.moc"
