// Graphs, series and axes against the test database: made by type name, filled by a channel
// at a time, deleted with what they own, described, stored and loaded again, and bound to
// each other whatever order the objects arrive in.

#include "base/helpers.h"
#include "base/switches.h"
#include "channels/ichannel.h"
#include "events/wrapeventlogger.h"
#include "flagscope.h"
#include "graphs/graphaxisrangemodel.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "journalspy.h"
#include "model/applicationhooks.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "testapplication.h"

#include <QtTest>

namespace {
// These titles and texts are compared word for word with the recorded warnings: the first pair
// belongs to a channel that already has a series on the graph, the second to a channel that would
// bring a third kind of data.
const QString duplicateTitle = QStringLiteral("Ошибка добавления датчика");
const QString duplicateText = QStringLiteral("Данный датчик уже присутствует на графике");
const QString thirdKindTitle = QStringLiteral("Ошибка добавления графика");
const QString thirdKindText = QStringLiteral(
    "Одновременно на графике может быть только два типа данных (температура, влажность и т.д). "
    "Вы пытаетесь добавить третий тип. Создайте новый график и добавьте туда требуемый "
    "элемент.");

// Expected colours go through the same colorToInt conversion that yields a plain number, so they
// can be compared with getColorInt directly.
int colorInt(Qt::GlobalColor color)
{
    return colorToInt(QColor(color));
}

// The ids keep the order of the list, so comparing the result checks the order of the members as
// well as their presence.
QList<int> idsOf(const DBParamContainerList &list)
{
    QList<int> ids;
    list.forEach([&ids](IDBParamContainer *object) { ids.append(object->getId()); });
    return ids;
}

} // namespace

// Runs the models against a real database through one shared application object. Objects are made
// by type name or by GraphModel::createSeries, and the tests then look at three places: the
// objects in memory, the rows in the tables, and the recorded journal lines or message boxes. The
// load tests drop the objects from memory while their rows stay, then read them back.
class TestGraphModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void objectsMadeByTypeNameStartWithTheirDefaults();
    void channelsJoinByKindWithColoursNamesAndAxes();
    void refusalsShowTheirWarningAndMakeNothing();
    void thirteenthSeriesKeepsTheDefaultColour();
    void deletedGraphTakesItsSeriesAndAxesEachJournaled();
    void deletedSeriesLeavesItsGraph();
    void axisBindsOnlyToAGraphOfAnAcceptableType_data();
    void axisBindsOnlyToAGraphOfAnAcceptableType();
    void infoDescribesSettingsAndSeries();
    void setterKindsDecideTheJournal();
    void storedGraphComesBackBoundAfterLoad();
    void objectsBindInEveryArrivalOrder_data();
    void objectsBindInEveryArrivalOrder();
    void loadKeepsAnAxisWhoseGraphIsGone();

private:
    IVeltoApplication *app() const { return getApplication(); }
    IChannel *channel(const char *type, const QString &name);
    GraphModel *graph(const QString &name);

    // One fixture serves the whole run: initTestCase sets it up, cleanup empties it after each
    // test, and cleanupTestCase tears it down. Its db gives the tests direct SQL access beside the
    // models.
    ModelFixture fixture;
};

// The order matters: the fixture first, then the connector, then the option ids. setUp reports
// failure as text, so an empty string means success and anything else becomes the failure message.
void TestGraphModel::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("graphmodel"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
}

// Objects leave memory before their rows are deleted. The optionsname table is not emptied, so the
// option ids loaded once in initTestCase stay valid for the following tests.
void TestGraphModel::cleanup()
{
    fixture.deleteObjects(app());
    // Each test starts from an empty store, so that a load sees only its own rows.
    for (const char *table : {"actualoptions", "options", "objects"})
        QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
}

void TestGraphModel::cleanupTestCase()
{
    fixture.tearDown();
}

// Returns null if the type name gives no object or one that is not a channel; the name is set only
// on a real channel. The type name decides the kind of data, and so which axis a series of this
// channel will use.
IChannel *TestGraphModel::channel(const char *type, const QString &name)
{
    auto *made = dynamic_cast<IChannel *>(app()->createObject(QLatin1String(type)));
    if (made)
        made->setName(name);
    return made;
}

// Setting the name here is an ordinary write, so a test that counts journal lines has to start its
// JournalSpy after this call.
GraphModel *TestGraphModel::graph(const QString &name)
{
    auto *made = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    if (made)
        made->setGraphName(name);
    return made;
}

void TestGraphModel::objectsMadeByTypeNameStartWithTheirDefaults()
{
    auto *g = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    auto *s = qobject_cast<SeriesModel *>(app()->createObject(QStringLiteral("series")));
    auto *a = dynamic_cast<GraphAxisRangeModel *>(app()->createObject(QStringLiteral("axis")));
    QVERIFY(g && s && a);
    QCOMPARE(g->getTypeName(), QStringLiteral("graph"));
    QCOMPARE(s->getTypeName(), QStringLiteral("series"));
    QCOMPARE(a->getTypeName(), QStringLiteral("axis"));
    QVERIFY(g->getId() > 0 && s->getId() > 0 && a->getId() > 0);
    QCOMPARE(app()->getGraph(g->getId()), g);
    QCOMPARE(app()->getSeries(s->getId()), s);
    // The application hands out the very list that GraphModel keeps, not a second one; the
    // comparison is of the two results themselves.
    QCOMPARE(app()->getGraphList(), GraphModel::getList());

    QCOMPARE(g->getParams().size(), 16);
    QCOMPARE(g->getParams().first()->getName(), QStringLiteral("graph.graphName"));
    QCOMPARE(g->getParams().last()->getName(), QStringLiteral("graph.iOrder"));
    // The period is in seconds: 86400 is one day, which getInfo breaks down into days, hours,
    // minutes and seconds.
    QCOMPARE(g->getAutoExportPeriod(), 86400);
    QCOMPARE(g->getAutoExportDeltaDt(), 900);
    QCOMPARE(g->getAutoExportDeltaValue(), 0.3);
    QVERIFY(g->getShowPoint());
    QCOMPARE(g->getOrder(), -1);
    QCOMPARE(g->getEasyReportTime1(), QTime(8, 0));
    QCOMPARE(g->getEasyReportTime2(), QTime(17, 0));
    QCOMPARE(g->getAutoExportRetryTime().toSecsSinceEpoch(), 0);

    QCOMPARE(s->getParams().size(), 13);
    QCOMPARE(s->getCaption(), QString());
    QCOMPARE(s->getColorInt(), 0);
    QCOMPARE(s->getTypeLine(), 1);
    // Range kinds run from 0 to 3. Until set, none is shown and their colours are 0.
    for (int kind = 0; kind < 4; ++kind) {
        QVERIFY(!s->getShowRange(kind));
        QCOMPARE(s->getRangeColorInt(kind), 0);
    }
    s->setShowMaxProgRange(true);
    s->setColorMinDeviceRange(0x123456);
    // The kind index ties the named setters to the getters: the maximum program range is kind 3
    // and the minimum device range is kind 0. Indexes just outside, 4 and -1, must yield false and
    // 0 instead of reaching past the known kinds.
    QVERIFY(s->getShowRange(3));
    QCOMPARE(s->getRangeColorInt(0), 0x123456);
    QVERIFY(!s->getShowRange(4));
    QCOMPARE(s->getRangeColorInt(-1), 0);

    QVERIFY(a->getIsAuto());
    QCOMPARE(a->getMin(), 0.0);
    QCOMPARE(a->getMax(), 100.0);
    // An axis without a graph has no type and graph name to build a caption from, so it answers
    // with this fixed text.
    QCOMPARE(a->getCaption(), QStringLiteral("Unknown axis"));
}

void TestGraphModel::channelsJoinByKindWithColoursNamesAndAxes()
{
    MessageBoxRecorder boxes;
    GraphModel *g = graph(QStringLiteral("Склад"));
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    IChannel *t2 = channel("channel_temperature", QStringLiteral("Т2"));
    IChannel *h1 = channel("channel_humidity", QStringLiteral("В1"));
    IChannel *t3 = channel("channel_temperature", QStringLiteral("Т3"));
    QVERIFY(g && t1 && t2 && h1 && t3);

    // createSeries takes a channel id. It makes the series, gives it the first unused colour and a
    // caption made from the channel's, and makes an axis for the channel's kind if the graph has
    // none yet.
    SeriesModel *first = g->createSeries(t1->getId());
    QVERIFY(first);
    QCOMPARE(first->getColorInt(), colorInt(Qt::red));
    QCOMPARE(first->getCaption(), QStringLiteral("График ") + t1->getCaption());
    QCOMPARE(first->getChannelID(), t1->getId());
    QCOMPARE(first->getGraph(), g);
    QCOMPARE(g->getAxisList().count(), 1);
    GraphAxisRangeModel *temperatureAxis = g->getAxisRange(QStringLiteral("temperature"));
    QCOMPARE(temperatureAxis->getAxisType(), QStringLiteral("temperature"));
    QCOMPARE(temperatureAxis->getGraphId(), g->getId());
    // The overload taking a series finds the axis through the kind of data of that series, so it
    // must reach the same object as the lookup by type name.
    QCOMPARE(g->getAxisRange(first), temperatureAxis);
    QCOMPARE(temperatureAxis->getCaption(), QStringLiteral("Axis temperature for Склад"));
    g->setGraphName(QStringLiteral("Другое"));
    // The axis caption was built with the graph's earlier name and is kept: renaming the graph
    // does not change it.
    QCOMPARE(temperatureAxis->getCaption(), QStringLiteral("Axis temperature for Склад"));

    SeriesModel *second = g->createSeries(t2->getId());
    QVERIFY(second);
    QCOMPARE(second->getColorInt(), colorInt(Qt::green));
    // Both channels are temperatures, so the second series shares the existing axis and the count
    // stays at 1.
    QCOMPARE(g->getAxisList().count(), 1);

    SeriesModel *third = g->createSeries(h1->getId());
    QVERIFY(third);
    QCOMPARE(third->getColorInt(), colorInt(Qt::blue));
    QCOMPARE(g->getAxisList().count(), 2);
    QCOMPARE(g->getAxisRange(third)->getAxisType(), QStringLiteral("humidity"));

    // A kind already there is taken even with two kinds on the graph.
    QVERIFY(g->canCreateAxis(QStringLiteral("temperature")));
    // Temperature and humidity already fill the two places for kinds, so a new kind is refused
    // here, before any series is made.
    QVERIFY(!g->canCreateAxis(QStringLiteral("pressure")));
    QVERIFY(g->createSeries(t3->getId()));
    QCOMPARE(idsOf(g->getSeriesList()).size(), 4);
    // The list holds channel ids, not series ids, in the order in which the channels joined.
    QCOMPARE(g->getExcludeSeriesList(),
             (QList<int> {t1->getId(), t2->getId(), h1->getId(), t3->getId()}));
    QVERIFY(boxes.boxes.isEmpty());

    // Stored like any object: the values are in the database.
    const QList<QVariantMap> rows = fixture.db->adminQuery(
        QStringLiteral("SELECT o.newValue FROM options o JOIN optionsname n ON n.id = o.optionID "
                       "WHERE o.objectID = ? AND n.shortName = 'series.seriesGraphID'"),
        {first->getId()});
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().value("newValue").toInt(), g->getId());
}

void TestGraphModel::refusalsShowTheirWarningAndMakeNothing()
{
    MessageBoxRecorder boxes;
    GraphModel *g = graph(QStringLiteral("Два типа"));
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    IChannel *h1 = channel("channel_humidity", QStringLiteral("В1"));
    IChannel *p1 = channel("channel_pressure", QStringLiteral("Д1"));
    QVERIFY(g && t1 && h1 && p1);
    QVERIFY(g->createSeries(t1->getId()));
    QVERIFY(g->createSeries(h1->getId()));
    // The counts are taken over the lists of the whole program, not of this graph, so a series or
    // axis made and then left unattached by a refused call would show up too.
    const int seriesBefore = SeriesModel::getList()->count();
    const int axesBefore = GraphAxisRangeModel::getList()->count();

    // The channel already has a series on this graph. Its kind is allowed, so the refusal comes
    // from the duplicate check and not from the limit of two kinds.
    QVERIFY(!g->createSeries(t1->getId()));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.last().kind, QStringLiteral("warning"));
    QCOMPARE(boxes.boxes.last().title, duplicateTitle);
    QCOMPARE(boxes.boxes.last().text, duplicateText);

    QVERIFY(!g->createSeries(p1->getId()));
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.last().title, thirdKindTitle);
    QCOMPARE(boxes.boxes.last().text, thirdKindText);

    // An id that names no channel, or an object that is no channel: nothing, silently.
    QVERIFY(!g->createSeries(987654));
    // The graph's own id does name an existing object, so the lookup succeeds and the refusal
    // depends on that object not being a channel.
    QVERIFY(!g->createSeries(g->getId()));
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(SeriesModel::getList()->count(), seriesBefore);
    QCOMPARE(GraphAxisRangeModel::getList()->count(), axesBefore);
    QCOMPARE(g->getAxisList().count(), 2);
}

void TestGraphModel::thirteenthSeriesKeepsTheDefaultColour()
{
    // All channels here are temperatures, so the limit of two kinds never gets in the way and the
    // colours alone are under test.
    GraphModel *g = graph(QStringLiteral("Много"));
    const Qt::GlobalColor order[]
        = {Qt::red,     Qt::green,     Qt::blue,     Qt::cyan,     Qt::magenta,     Qt::yellow,
           Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow};
    SeriesModel *removed = nullptr;
    for (int i = 0; i < 12; ++i) {
        IChannel *c = channel("channel_temperature", QStringLiteral("К%1").arg(i));
        SeriesModel *s = g->createSeries(c->getId());
        QVERIFY(s);
        QCOMPARE(s->getColorInt(), colorInt(order[i]));
        // Index 4 is the magenta series. One from the middle is removed later so that the freed
        // colour is neither the first nor the last of the palette.
        if (i == 4)
            removed = s;
    }
    IChannel *last = channel("channel_temperature", QStringLiteral("К12"));
    SeriesModel *thirteenth = g->createSeries(last->getId());
    QVERIFY(thirteenth);
    // The palette has twelve colours. Running out is no refusal: the series is made and keeps
    // colour 0, the default of a new series.
    QCOMPARE(thirteenth->getColorInt(), 0);
    // A colour that became free is the next one handed out.
    app()->delObjectNoSession(removed);
    IChannel *again = channel("channel_temperature", QStringLiteral("К13"));
    // After the removal twelve series remain, one of them with colour 0. A choice by the number of
    // series would find the palette used up; a search for an unused colour gives magenta.
    QCOMPARE(g->createSeries(again->getId())->getColorInt(), colorInt(Qt::magenta));
}

void TestGraphModel::deletedGraphTakesItsSeriesAndAxesEachJournaled()
{
    GraphModel *g = graph(QStringLiteral("Удаляемый"));
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    IChannel *h1 = channel("channel_humidity", QStringLiteral("В1"));
    QVERIFY(g->createSeries(t1->getId()) && g->createSeries(h1->getId()));
    // The ids are copied before the deletion, because it empties the graph's lists.
    const QList<int> series = idsOf(g->getSeriesList());
    const QList<int> axes = idsOf(g->getAxisList());
    QCOMPARE(series.size(), 2);
    QCOMPARE(axes.size(), 2);

    // Started after the objects are made, the spy records the deletion alone. Column 0 of a line
    // is the object id and column 1 the text.
    JournalSpy journal;
    app()->delObjectNoSession(g);
    QList<int> deletedIds;
    for (const QList<QVariant> &line : journal.spy) {
        if (line.at(1).toString() == QStringLiteral("Удаление объекта"))
            deletedIds.append(line.at(0).toInt());
    }
    // The order is fixed: the graph first, then its series, then its axes, each with one line of
    // its own.
    QCOMPARE(deletedIds, QList<int>() << g->getId() << series << axes);
    for (int id : series + axes) {
        QCOMPARE(app()->getObject(id), nullptr);
        const QList<QVariantMap> rows = fixture.db->adminQuery(
            QStringLiteral("SELECT deleted FROM objects WHERE id = ?"), {id});
        // Deletion marks the row and does not remove it; in memory the object can no longer be
        // found by its id.
        QCOMPARE(rows.value(0).value("deleted").toInt(), 1);
    }
    // The test still reads g here, so it relies on delObjectNoSession taking the object out of the
    // lists without destroying it at once.
    QCOMPARE(g->getSeriesList().count(), 0);
    QCOMPARE(GraphModel::getList()->getById(g->getId()), nullptr);
    // The channels stay.
    QCOMPARE(app()->getChannel(t1->getId()), t1);
}

void TestGraphModel::deletedSeriesLeavesItsGraph()
{
    GraphModel *g = graph(QStringLiteral("Г1"));
    GraphModel *other = graph(QStringLiteral("Г2"));
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    SeriesModel *s = g->createSeries(t1->getId());
    QVERIFY(s);
    // Writing another graph's id moves the series; the same id again changes nothing.
    QVERIFY(s->setParamFromStringByName(QStringLiteral("series.seriesGraphID"),
                                        QString::number(other->getId())));
    // One write changes both lists: the series leaves the old graph and joins the new one, so it
    // is never counted twice.
    QCOMPARE(g->getSeriesList().count(), 0);
    QCOMPARE(idsOf(other->getSeriesList()), QList<int> {s->getId()});
    QVERIFY(s->setParamFromStringByName(QStringLiteral("series.seriesGraphID"),
                                        QString::number(other->getId())));
    // A repeated id is accepted as a successful write, yet must not enter the series into the list
    // a second time.
    QCOMPARE(other->getSeriesList().count(), 1);

    app()->delObjectNoSession(s);
    // Deletion also resets the graph id held by the series, so it no longer points at a graph that
    // has dropped it.
    QCOMPARE(s->getGraphId(), 0);
    QCOMPARE(other->getSeriesList().count(), 0);
    // A series flagged deleted takes a written graph id without joining that graph.
    s->flagDeleted();
    s->setParamFromStringByName(QStringLiteral("series.seriesGraphID"),
                                QString::number(g->getId()));
    QCOMPARE(s->getGraphId(), g->getId());
    QCOMPARE(g->getSeriesList().count(), 0);
}

// The last three columns are the scale expected afterwards. Rows whose axis is deleted expect the
// untouched defaults, automatic from 0 to 100, since the scale is set only for an axis that is
// kept and discrete.
void TestGraphModel::axisBindsOnlyToAGraphOfAnAcceptableType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("graphExists");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("isAuto");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("humidity") << "humidity" << true << true << true << 0.0 << 100.0;
    QTest::newRow("discrete gets the fixed scale")
        << "discrete" << true << true << false << -0.01 << 0.04;
    QTest::newRow("number as type is deleted") << "3" << true << false << true << 0.0 << 100.0;
    QTest::newRow("missing graph is deleted")
        << "humidity" << false << false << true << 0.0 << 100.0;
}

// create returns the axis object even when binding fails and the axis is deleted at once, so the
// pointer alone proves nothing. Success is read from the registry, the graph's list and the
// journal.
void TestGraphModel::axisBindsOnlyToAGraphOfAnAcceptableType()
{
    QFETCH(QString, type);
    QFETCH(bool, graphExists);
    QFETCH(bool, kept);
    QFETCH(bool, isAuto);
    QFETCH(double, min);
    QFETCH(double, max);
    GraphModel *g = graph(QStringLiteral("Оси"));
    JournalSpy journal;
    // Id 99999 stands for a graph that does not exist. The graph g is still made in that case, to
    // show that the axis does not attach itself to some other graph.
    GraphAxisRangeModel *axis = GraphAxisRangeModel::create(type, graphExists ? g->getId() : 99999);
    QVERIFY(axis);
    QCOMPARE(app()->getObject(axis->getId()) == axis, kept);
    QCOMPARE(g->getAxisList().count(), kept ? 1 : 0);
    QCOMPARE(journal.texts().count(QStringLiteral("Удаление объекта")), kept ? 0 : 1);
    QCOMPARE(axis->getIsAuto(), isAuto);
    QCOMPARE(axis->getMin(), min);
    QCOMPARE(axis->getMax(), max);
    if (kept) {
        // A second axis of that type stays an object of its own, outside the graph's list.
        GraphAxisRangeModel *second = GraphAxisRangeModel::create(type, g->getId());
        QVERIFY(second && app()->getObject(second->getId()) == second);
        QCOMPARE(idsOf(g->getAxisList()), QList<int> {axis->getId()});
        // The first axis of a type keeps its place: lookup by type goes on returning it and not
        // the newer one.
        QCOMPARE(g->getAxisRange(type), axis);
    }
}

void TestGraphModel::infoDescribesSettingsAndSeries()
{
    GraphModel *g = graph(QStringLiteral("Инфо"));
    g->makeAutoExportTemplate(QStringLiteral("/srv/export/"));
    g->setAutoExportTemplate(g->makeAutoExportTemplate(QStringLiteral("/srv/export/")));
    // 90061 is 86400 + 3600 + 60 + 1, so each unit in the expected text is exactly 1 and a wrong
    // division or remainder would show.
    g->setAutoExportPeriod(90061);
    g->setAutoExportDeltaValue(0.25);
    const QString head = QStringLiteral("Имя графика: Инфо (%1)\n"
                                        "Автоэкспорт Выключен)\n"
                                        "Путь автоэкспорта: /srv/export/\n")
                             .arg(g->getId());
    // Neither export format is switched on, so the format line ends after its label; with no
    // series the text ends after the list heading.
    QCOMPARE(g->getInfo(),
             head
                 + QStringLiteral("Формат экспорта: \n"
                                  "Интервал отчета: 1дн. 1час. 1мин. 1сек.\n"
                                  "Учитываемые отклонения по времени сек. 900\n"
                                  "Учитываемые отклонения по значению +/- 0.25\n"
                                  "Список датчиков на графике:\n"));

    g->setAutoExportEnabled(true);
    g->setAutoExportPdf(true);
    g->setAutoExportXlsx(true);
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    SeriesModel *s = g->createSeries(t1->getId());
    QVERIFY(s);
    const QStringList lines = g->getInfo().split(QLatin1Char('\n'));
    QCOMPARE(lines.at(1), QStringLiteral("Автоэкспорт Включен)"));
    QCOMPARE(lines.at(3), QStringLiteral("Формат экспорта: PDF XLS"));
    QCOMPARE(lines.at(8),
             QStringLiteral("    ") + s->getCaption() + QStringLiteral(" (%1)").arg(t1->getId()));
    // One series makes nine lines of text, and the final newline adds an empty tenth when
    // splitting.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.last(), QString());
}

void TestGraphModel::setterKindsDecideTheJournal()
{
    GraphModel *g = graph(QStringLiteral("Журнал"));
    JournalSpy journal;
    g->setGraphName(QStringLiteral("Новое имя"));
    g->setShowPoint(false);
    g->setEReportAddress(QStringLiteral("ул. Полевая"));
    g->setAutoExportDeltaValue(0.125);
    // The value is already 0.125, so this write changes nothing and adds no journal line.
    g->setAutoExportDeltaValue(0.125);
    const QStringList texts = journal.texts();
    // Five calls leave two lines. The second carries the old value 0.3, the default of the
    // deviation, so just one of the three earlier setters was journaled; the values of the others
    // are still stored, as the checks below show.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(journal.spy.at(1).at(2).toJsonObject().value("OldValue").toString(),
             QStringLiteral("0.3"));
    QVERIFY(!g->getShowPoint());
    QCOMPARE(g->getEReportAddress(), QStringLiteral("ул. Полевая"));
}

void TestGraphModel::storedGraphComesBackBoundAfterLoad()
{
    GraphModel *g = graph(QStringLiteral("Хранимый"));
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    IChannel *d1 = channel("channel_discrete", QStringLiteral("Дискр"));
    QVERIFY(g && t1 && d1);
    // Ids are kept as plain numbers, because the objects behind these pointers go before the load
    // and new ones take their place.
    const int seriesId = g->createSeries(t1->getId())->getId();
    const int discreteSeriesId = g->createSeries(d1->getId())->getId();
    const int graphId = g->getId();
    // The channel goes with the other objects; only its caption is compared afterwards.
    const QString seriesCaption = QStringLiteral("График ") + t1->getCaption();
    g->setGroupName(QStringLiteral("Цех"));
    // This clears memory but leaves the rows unmarked in the database, which is what gives the
    // following load something to find.
    fixture.deleteObjects(app());

    {
        // The flag is raised for the load alone; the block ends before the checks, so they run in
        // the normal state.
        FlagScope loading(WrapEventLogger::startupLoading, true);
        QVERIFY(loadObjects(0));
    }
    auto *loaded = app()->getGraph(graphId);
    QVERIFY(loaded);
    QCOMPARE(loaded->getCaption(), QStringLiteral("Хранимый"));
    QCOMPARE(loaded->getGroupName(), QStringLiteral("Цех"));
    QCOMPARE(idsOf(loaded->getSeriesList()), (QList<int> {seriesId, discreteSeriesId}));
    // No axis was made by hand: createSeries stored one for temperature and one for discrete, and
    // both must find their graph again by its id.
    QCOMPARE(loaded->getAxisList().count(), 2);
    GraphAxisRangeModel *discrete = loaded->getAxisRange(QStringLiteral("discrete"));
    QVERIFY(!discrete->getIsAuto());
    // The fixed scale of a discrete axis must survive the load; a fresh axis would be automatic
    // with a maximum of 100.
    QCOMPARE(discrete->getMax(), 0.04);
    QCOMPARE(app()->getSeries(seriesId)->getCaption(), seriesCaption);
}

// A letter stands for one arriving object: g the graph, s the series, a the axis. Four orders in
// two modes give eight rows, with the graph first, in the middle and last.
void TestGraphModel::objectsBindInEveryArrivalOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("mirroring");
    for (const char *order : {"gsa", "sag", "asg", "gas"}) {
        QTest::addRow("%s, loading", order) << QString::fromLatin1(order) << false;
        QTest::addRow("%s, from the server", order) << QString::fromLatin1(order) << true;
    }
}

void TestGraphModel::objectsBindInEveryArrivalOrder()
{
    QFETCH(QString, order);
    QFETCH(bool, mirroring);
    // Exactly one of the two flags is on in a row: startup loading, or client mode when the server
    // sends the values.
    FlagScope loading(WrapEventLogger::startupLoading, !mirroring);
    FlagScope client(clientMode, mirroring);
    // Ids are fixed in advance so that a series or axis can name its graph before that graph
    // exists.
    const int graphId = 7001;
    const int seriesId = 7002;
    const int axisId = 7003;
    QMap<QChar, IDBParamContainer *> made;
    for (const QChar step : order) {
        IDBParamContainer *object = nullptr;
        QMap<QString, QString> values;
        if (step == QLatin1Char('g')) {
            // The factory registry makes a bare object; the test gives it its id and registers it
            // itself, unlike createObject, which returns objects that already have an id.
            object = objectFactoryRegistry()->createByType(QStringLiteral("graph"));
            object->setId(graphId);
            values.insert(QStringLiteral("graph.graphName"), QStringLiteral("Поздний"));
        } else if (step == QLatin1Char('s')) {
            object = objectFactoryRegistry()->createByType(QStringLiteral("series"));
            object->setId(seriesId);
            values.insert(QStringLiteral("series.seriesGraphID"), QString::number(graphId));
        } else {
            object = objectFactoryRegistry()->createByType(QStringLiteral("axis"));
            object->setId(axisId);
            values.insert(QStringLiteral("axis.axisGraphID"), QString::number(graphId));
            // QMap iterates in key order, so axis.axisGraphID is written before axis.axisType.
            // When the graph id arrives the axis has no type yet, and binding has to be completed
            // by the later value.
            values.insert(QStringLiteral("axis.axisType"), QStringLiteral("humidity"));
        }
        QVERIFY(object);
        made.insert(step, object);
        // Loading and import register an object and then fill it; a client is told its
        // values by the server after the object is there.
        app()->addObject(object);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (mirroring)
                QVERIFY(object->setParamFromStringByName(it.key(), it.value()));
            else
                QVERIFY(object->loadParamValueByName(it.key(), it.value()));
        }
    }
    auto *g = qobject_cast<GraphModel *>(made.value('g'));
    QVERIFY(g);
    QCOMPARE(idsOf(g->getSeriesList()), QList<int> {seriesId});
    QCOMPARE(idsOf(g->getAxisList()), QList<int> {axisId});
    // With the graph arriving last, the axis for a while names a graph that cannot be found. In
    // both modes it must wait and not be deleted, as it would be when created normally with a
    // missing graph.
    QCOMPARE(app()->getObject(axisId), made.value('a'));
    QCOMPARE(static_cast<GraphAxisRangeModel *>(made.value('a'))->getGraph(), g);
    // Asked for while it was registered, the caption is the bound one all the same.
    QCOMPARE(static_cast<GraphAxisRangeModel *>(made.value('a'))->getCaption(),
             QStringLiteral("Axis humidity for Поздний"));
}

void TestGraphModel::loadKeepsAnAxisWhoseGraphIsGone()
{
    GraphModel *g = graph(QStringLiteral("Пропавший"));
    IChannel *t1 = channel("channel_temperature", QStringLiteral("Т1"));
    SeriesModel *s = g->createSeries(t1->getId());
    // The ids are read while the objects are bound; after the clearing below they are the only way
    // to reach the loaded ones.
    const int axisId = g->getAxisRange(QStringLiteral("temperature"))->getId();
    const int seriesId = s->getId();
    const int graphId = g->getId();
    fixture.deleteObjects(app());
    // The graph's row is gone from the load (as after a failed or partial deletion).
    QVERIFY(fixture.db->adminExec(QStringLiteral("UPDATE objects SET deleted = 1 WHERE id = ?"),
                                  {graphId}));
    // The spy starts after the objects are cleared from memory, so a deletion it records could
    // come only from the load.
    JournalSpy journal;
    {
        FlagScope loading(WrapEventLogger::startupLoading, true);
        QVERIFY(loadObjects(0));
    }
    // The axis and the series are loaded although their graph id leads nowhere. Deleting them here
    // would turn one missing graph into a further loss of stored data.
    QVERIFY(app()->getObject(axisId));
    QVERIFY(app()->getObject(seriesId));
    QCOMPARE(journal.texts().count(QStringLiteral("Удаление объекта")), 0);
    const QList<QVariantMap> rows = fixture.db->adminQuery(
        QStringLiteral("SELECT deleted FROM objects WHERE id = ?"), {axisId});
    // The row is checked as well as the journal, so an axis marked deleted without a journal line
    // would also be noticed.
    QCOMPARE(rows.value(0).value("deleted").toInt(), 0);
}

VELTONIMAR_TEST_MAIN(TestGraphModel)
#include "tst_graphmodel.moc"
