// The side-list widgets of graphs and series, made by the models through the makers the
// application installs: one block per graph with one row per series in list order, the rows
// in the series' colours, and a press on a row in its block highlighting the series' channel.

#include "base/helpers.h"
#include "channels/ichannel.h"
#include "graphs/forms/guigraphitem.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "mainwindow/baseguiitemcaptionelement.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "testapplication.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Series keep their colour as an int, so the tests go through the same helper the application has
// for the conversion.
int colorInt(Qt::GlobalColor color)
{
    return colorToInt(QColor(color));
}
} // namespace

// The objects are made through the application on a test database, so the tests share one fixture.
// What a test creates is deleted in cleanup(), which leaves the next one an empty start.
class TestGraphSideList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void graphHandsOutOneBlockWithARowPerSeries();
    void rowsFollowTheSeriesList();
    void rowStyleShowsColourAndSelection_data();
    void rowStyleShowsColourAndSelection();
    void rowsOfOtherObjectsAreBlack();
    void rowFollowsItsSeriesChanges();
    void clickHighlightsTheChannelAndShiftClickToggles();

private:
    IVeltoApplication *app() const { return getApplication(); }
    IChannel *channel(const QString &name);
    GraphModel *graph(const QString &name);
    static GuiSeriesItem *rowOf(SeriesModel *series);
    // The rows of the block's child grid, top to bottom.
    static QList<QWidget *> rowsOf(BaseGuiItemBlock *block);

    ModelFixture fixture;
};

void TestGraphSideList::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() reports trouble as text, and an empty string means success; the text becomes the
    // failure message.
    const QString failed = fixture.setUp(QStringLiteral("graphsidelist"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
}

void TestGraphSideList::cleanup()
{
    fixture.deleteObjects(app());
}

void TestGraphSideList::cleanupTestCase()
{
    fixture.tearDown();
}

// Returns null when the application makes nothing or something that is not a channel. The caller
// has to check, since QVERIFY leaves with a plain return and cannot be used in a function that
// returns a value.
IChannel *TestGraphSideList::channel(const QString &name)
{
    auto *made
        = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    if (made)
        made->setName(name);
    return made;
}

GraphModel *TestGraphSideList::graph(const QString &name)
{
    auto *made = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    if (made)
        made->setGraphName(name);
    return made;
}

// A series is expected to hand out exactly one item. With none, several or one of another class
// the result is null, which the callers' QVERIFY or comparison catches.
GuiSeriesItem *TestGraphSideList::rowOf(SeriesModel *series)
{
    const IDBParamContainer::GuiItems items = series->getGuiItems();
    return items.size() == 1 ? qobject_cast<GuiSeriesItem *>(items.first().data()) : nullptr;
}

QList<QWidget *> TestGraphSideList::rowsOf(BaseGuiItemBlock *block)
{
    auto *grid = qobject_cast<QGridLayout *>(block->childArea()->layout());
    QList<QWidget *> rows;
    if (!grid)
        return rows;
    // A QGridLayout does not give up rows when widgets are taken out, so rowCount() can exceed the
    // rows in use. Cells without a widget are skipped and the order from top to bottom is kept.
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *item = grid->itemAtPosition(row, 0);
        if (item && item->widget())
            rows.append(item->widget());
    }
    return rows;
}

void TestGraphSideList::graphHandsOutOneBlockWithARowPerSeries()
{
    MessageBoxRecorder boxes;
    GraphModel *g = graph(QStringLiteral("Склад"));
    IChannel *t1 = channel(QStringLiteral("Т1"));
    IChannel *t2 = channel(QStringLiteral("Т2"));
    QVERIFY(g && t1 && t2);
    SeriesModel *first = g->createSeries(t1->getId());
    SeriesModel *second = g->createSeries(t2->getId());
    QVERIFY(first && second);

    const IDBParamContainer::GuiItems items = g->getGuiItems();
    QCOMPARE(items.size(), 1);
    // Asking again must give the same widgets, not new ones, because a side list may already be
    // showing the first.
    QCOMPARE(g->getGuiItems(), items);
    // The class name check below shows the block carrying the base class's meta-object, so
    // dynamic_cast is what tells a GuiGraphItem from a plain block.
    auto *block = dynamic_cast<GuiGraphItem *>(items.first().data());
    QVERIFY(block);
    QVERIFY(!block->parent());
    // Graph blocks go by the plain block's class name.
    QCOMPARE(QLatin1String(block->metaObject()->className()), QLatin1String("BaseGuiItemBlock"));
    QCOMPARE(block->object(), g);
    QCOMPARE(block->captionLabel()->text(), QStringLiteral("Склад"));
    // The addresses are compared: the block looks at the graph's own list, not at a copy that
    // could fall behind.
    QCOMPARE(block->childList(), &g->getSeriesList());

    GuiSeriesItem *firstRow = rowOf(first);
    GuiSeriesItem *secondRow = rowOf(second);
    QVERIFY(firstRow && secondRow);
    QCOMPARE(first->getGuiItems(), first->getGuiItems());
    QCOMPARE(firstRow->object(), first);
    QCOMPARE(firstRow->text(), QStringLiteral("График Т1"));
    QCOMPARE(rowsOf(block), (QList<QWidget *> {firstRow, secondRow}));
    QCOMPARE(firstRow->parentWidget(), block->childArea());
}

void TestGraphSideList::rowsFollowTheSeriesList()
{
    MessageBoxRecorder boxes;
    GraphModel *g = graph(QStringLiteral("Цех"));
    IChannel *t1 = channel(QStringLiteral("Т1"));
    IChannel *t2 = channel(QStringLiteral("Т2"));
    QVERIFY(g && t1 && t2);
    SeriesModel *first = g->createSeries(t1->getId());
    // value(0) gives a null item for an empty list where first() would be invalid, so a missing
    // block ends in the QVERIFY below.
    auto *block = dynamic_cast<GuiGraphItem *>(g->getGuiItems().value(0).data());
    QVERIFY(block);
    QCOMPARE(rowsOf(block), (QList<QWidget *> {rowOf(first)}));

    SeriesModel *second = g->createSeries(t2->getId());
    QVERIFY(second);
    // The same block is looked at again, without asking the graph for its items, so adding a
    // series has to reach a block that already exists.
    QCOMPARE(rowsOf(block), (QList<QWidget *> {rowOf(first), rowOf(second)}));

    // A deleted series loses its row; the row stays its series'.
    boxes.answer = QMessageBox::Yes;
    // The recorder is told to answer Yes beforehand, so a question asked during the deletion
    // neither stops the test nor cancels it. The series is still used afterwards, so it has to
    // survive this call.
    app()->delObject(first, nullptr);
    QCOMPARE(rowsOf(block), (QList<QWidget *> {rowOf(second)}));
    QVERIFY(rowOf(first));
    // The row has left the block's child area and hangs on no parent, so deleting the block cannot
    // take it along.
    QVERIFY(!rowOf(first)->parent());
}

// Unselected, the series' colour is the text colour. Selected, the text turns black on grey and
// the colour moves to the dashed border, so it can be seen in both states.
void TestGraphSideList::rowStyleShowsColourAndSelection_data()
{
    QTest::addColumn<int>("color");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("style");
    QTest::newRow("red") << colorInt(Qt::red) << false
                         << QStringLiteral("color : rgb(255,0,0); border : 0px none");
    QTest::newRow("dark cyan") << colorInt(Qt::darkCyan) << false
                               << QStringLiteral("color : rgb(0,128,128); border : 0px none");
    QTest::newRow("red, selected")
        << colorInt(Qt::red) << true
        << QStringLiteral("background-color: lightGrey; color: black; border : 2px dashed "
                          "rgb(255,0,0);");
}

void TestGraphSideList::rowStyleShowsColourAndSelection()
{
    QFETCH(int, color);
    QFETCH(bool, selected);
    QFETCH(QString, style);
    // This series belongs to no graph, which shows that its row comes from the series itself and
    // needs no block.
    SeriesModel *series = SeriesModel::create(0, 0);
    QVERIFY(series);
    series->setName(QStringLiteral("Линия"));
    series->setColor(color);
    GuiSeriesItem *row = rowOf(series);
    QVERIFY(row);
    if (selected)
        row->setSelected();
    // Selecting alone does not redraw; the caller does.
    QCOMPARE(row->isSelected(), selected);
    row->updateObject();
    QCOMPARE(row->text(), QStringLiteral("Линия"));
    QCOMPARE(row->styleSheet(), style);
    row->setUnselected();
    QVERIFY(!row->isSelected());
}

void TestGraphSideList::rowsOfOtherObjectsAreBlack()
{
    GraphModel *g = graph(QStringLiteral("Не линия"));
    QVERIFY(g);
    // The row is given a graph instead of a series. It has no series colour to take, so it falls
    // back to black but still shows the object's name.
    GuiSeriesItem row;
    row.setObject(g);
    QCOMPARE(row.getColor(), QColor(Qt::black));
    QCOMPARE(row.text(), QStringLiteral("Не линия"));
    QCOMPARE(row.styleSheet(), QStringLiteral("color : rgb(0,0,0); border : 0px none"));

    BaseGuiItemCaptionElement plain;
    // With the Ignored policy the label's text has no say in the width, so a long name cannot
    // widen the side list.
    QCOMPARE(plain.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(plain.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    plain.setText(QStringLiteral("до"));
    // Without an object, updating has nothing to read and must leave the text set by hand.
    plain.updateObject();
    QCOMPARE(plain.text(), QStringLiteral("до"));
    plain.setObject(g);
    QCOMPARE(plain.text(), QStringLiteral("Не линия"));
    QCOMPARE(plain.styleSheet(), QStringLiteral("QLabel { color : rgb(0,0,0); }"));
}

void TestGraphSideList::rowFollowsItsSeriesChanges()
{
    SeriesModel *series = SeriesModel::create(0, 0);
    SeriesModel *other = SeriesModel::create(0, 0);
    QVERIFY(series && other);
    series->setColor(colorInt(Qt::red));
    GuiSeriesItem *row = rowOf(series);
    QVERIFY(row);
    series->setColor(colorInt(Qt::green));
    series->setName(QStringLiteral("Зелёная"));
    // The redraw may come only with the event loop, hence the waiting comparison. Both changes
    // were made before the wait, so the text can be compared directly once the colour is there.
    QTRY_COMPARE(row->styleSheet(), QStringLiteral("color : rgb(0,255,0); border : 0px none"));
    QCOMPARE(row->text(), QStringLiteral("Зелёная"));

    // Bound to another series, the first no longer reaches the row.
    row->setObject(other);
    series->setName(QStringLiteral("Забытая"));
    emit series->changed();
    // The other series was given neither name nor colour, so the row shows an empty text in black.
    QCOMPARE(row->text(), QString());
    QCOMPARE(row->styleSheet(), QStringLiteral("color : rgb(0,0,0); border : 0px none"));
}

void TestGraphSideList::clickHighlightsTheChannelAndShiftClickToggles()
{
    MessageBoxRecorder boxes;
    GraphModel *g = graph(QStringLiteral("Клик"));
    GraphModel *other = graph(QStringLiteral("Другой"));
    IChannel *t1 = channel(QStringLiteral("Т1"));
    IChannel *t2 = channel(QStringLiteral("Т2"));
    QVERIFY(g && other && t1 && t2);
    SeriesModel *series = g->createSeries(t1->getId());
    SeriesModel *otherSeries = other->createSeries(t2->getId());
    QVERIFY(series && otherSeries);
    // A series whose channel is not known has nothing to highlight.
    SeriesModel *orphan = SeriesModel::create(987654, 0);
    QVERIFY(orphan);
    g->addSeries(orphan);

    // Both graphs' blocks in one side list; a press on a row reaches its block.
    QWidget list;
    auto *layout = new QVBoxLayout(&list);
    auto *block = dynamic_cast<BaseGuiItemBlock *>(g->getGuiItems().value(0).data());
    auto *otherBlock = dynamic_cast<BaseGuiItemBlock *>(other->getGuiItems().value(0).data());
    QVERIFY(block && otherBlock);
    // The blocks are their graphs': the list gives them back when it goes, as side lists do.
    struct GiveBack
    {
        // QPointer turns null when a block is deleted early, so the destructor skips it instead of
        // touching a dead widget.
        QList<QPointer<QWidget>> blocks;
        // This object is declared after the list and so destroyed before it, also when a failed
        // check returns early. Without it the list's destructor would delete the blocks as its
        // children while the graphs still hold them.
        ~GiveBack()
        {
            for (const QPointer<QWidget> &held : qAsConst(blocks))
                if (held)
                    held->setParent(nullptr);
        }
    } giveBack {{block, otherBlock}};
    layout->addWidget(block);
    layout->addWidget(otherBlock);
    // The blocks take the side list's width.
    list.resize(300, 400);
    list.show();
    // The rows need their place and size before the simulated clicks can be sent to them.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    GuiSeriesItem *row = rowOf(series);
    GuiSeriesItem *otherRow = rowOf(otherSeries);
    GuiSeriesItem *orphanRow = rowOf(orphan);
    QVERIFY(row && otherRow && orphanRow);
    QCOMPARE(row->parentWidget(), block->childArea());
    const QString red = QStringLiteral("rgb(255,0,0)");

    struct Step
    {
        Qt::KeyboardModifiers modifiers;
        bool selected;
    };
    // A plain click selects and, repeated, keeps the selection; Shift turns it over. The row goes
    // on, on, off, on, off.
    const Step steps[] = {
        {Qt::NoModifier, true},    {Qt::NoModifier, true},     {Qt::ShiftModifier, false},
        {Qt::ShiftModifier, true}, {Qt::ShiftModifier, false},
    };
    for (const Step &step : steps) {
        QTest::mouseClick(row, Qt::LeftButton, step.modifiers);
        QCOMPARE(row->isSelected(), step.selected);
        QCOMPARE(t1->isSeriesSelected(), step.selected);
        QCOMPARE(row->styleSheet().startsWith(QStringLiteral("background-color: lightGrey")),
                 step.selected);
        // The colour is in the style in both states, as text or as border. The test never sets it,
        // so red is what the graph gave its first series.
        QVERIFY(row->styleSheet().contains(red));
    }
    // The last step left the row unselected, yet its block stays current: the look goes with the
    // pressed block, not with a selected row.
    QVERIFY(block->hasCurrentLook());

    // With Shift the other graph's row joins; without Shift a press leaves only its own.
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseClick(otherRow, Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(row->isSelected() && otherRow->isSelected());
    QVERIFY(t1->isSeriesSelected() && t2->isSeriesSelected());
    QVERIFY(block->hasCurrentLook() && otherBlock->hasCurrentLook());
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(row->isSelected());
    QVERIFY(!otherRow->isSelected());
    QVERIFY(t1->isSeriesSelected());
    QVERIFY(!t2->isSeriesSelected());
    QVERIFY(!otherBlock->hasCurrentLook());
    // The other row was redrawn without a call from the test, so the click has to restyle the rows
    // it unselects too.
    QVERIFY(otherRow->styleSheet().startsWith(QStringLiteral("color : ")));

    QTest::mouseClick(orphanRow, Qt::LeftButton);
    QVERIFY(!orphanRow->isSelected());
    // The press on the orphan's graph unselected the graph's other rows as well.
    QVERIFY(!row->isSelected());
    // Nothing in the clicks above, not even the one on the series without a channel, may raise a
    // message box.
    QVERIFY(boxes.boxes.isEmpty());
}

VELTONIMAR_TEST_MAIN(TestGraphSideList)
#include "tst_graphsidelist.moc"
