/*
 * Checks the framed block that shows the caption of a bound object and holds the widgets of a list
 * of child objects. Poll services serve as bound objects: setObject() puts their caption into the
 * label, and later changes arrive through their changed() signal. RowObject serves as the child,
 * with widgets the tests can reach, so that objectOfWidget() can be asked to lead from a widget
 * back to its object. Drag data and drag action come from calls on the class itself and need no
 * block. Several tests mix stack objects, parents and shared pointers, so the order of declaration
 * and release matters in them.
 */
#include "mainwindow/baseguiitemblock.h"
#include "model/dbparamcontainerlist.h"
#include "polling/ipollservice.h"
#include "testapplication.h"
#include "testcontainer.h"

#include <QLabel>
#include <QMimeData>
#include <QtTest>

namespace {

// An object whose side-list widgets are two labels, made once.
class RowObject : public TestContainer
{
public:
    RowObject(int id, const QString &caption) : TestContainer(QStringLiteral("testRow"), caption)
    {
        setId(id);
    }
    // The labels are made on the first request and the same shared pointers are returned
    // afterwards. Until someone has asked, "items" is empty and items.at(0) would be out of range.
    GuiItems getGuiItems() override
    {
        if (items.isEmpty())
            items = {QSharedPointer<QWidget>(new QLabel(getCaption())),
                     QSharedPointer<QWidget>(new QLabel(QStringLiteral("значение")))};
        return items;
    }
    // Public so that a test can hand a label to objectOfWidget(). These shared pointers keep the
    // labels alive as long as the object, even after a block has dropped the row.
    GuiItems items;
};

} // namespace

class TestGuiItemBlock : public QObject
{
    Q_OBJECT

private slots:
    void captionIsShownAtOnceInBold();
    void longCaptionIsCutWithItsWholeInTheToolTip();
    void blockIsABoxWithALargeCaption();
    void objectOfWidgetFindsTheChildOfARowWidgetOnly();
    void currentAndNormalLooks();
    void dragDataCarriesTheChildOrTheSelectionCount_data();
    void dragDataCarriesTheChildOrTheSelectionCount();
    void captionFollowsChangedOfTheBoundObjectOnly();
    void connectionHandsOutOneBlockBoundToItself();
};

void TestGuiItemBlock::captionIsShownAtOnceInBold()
{
    ComPollService connection;
    connection.setNameConnection(QStringLiteral("Линия 1"));
    BaseGuiItemBlock block;
    block.setObject(&connection);
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Линия 1"));
    QVERIFY(block.captionLabel()->font().bold());
    QVERIFY(block.frameShape() != QFrame::NoFrame);
    // Binding to null is allowed and must clear the label, so that no caption of the former object
    // remains.
    block.setObject(nullptr);
    QCOMPARE(block.captionLabel()->text(), QString());
}

void TestGuiItemBlock::longCaptionIsCutWithItsWholeInTheToolTip()
{
    const QString name = QStringLiteral("Освещение теплицы номер три, северный корпус");
    ComPollService connection;
    connection.setNameConnection(name);
    BaseGuiItemBlock block;
    block.setObject(&connection);
    // As narrow as a side list beside the editors: the block does not grow with its name.
    block.resize(220, 80);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    // The cut depends on the size the label gets once the block is laid out, so the check is
    // retried while events run. The mark is the single character U+2026, not three dots.
    QTRY_VERIFY(block.captionLabel()->text().endsWith(QChar(0x2026)));
    QVERIFY(block.width() <= 220);
    QCOMPARE(block.toolTip(), name);
    // captionText() keeps the whole name while the label holds the shortened one, so code that
    // needs the name must not read it from the label.
    QCOMPARE(block.captionText(), name);
    // Room enough: whole, and no tool tip.
    block.resize(1200, 80);
    QTRY_COMPARE(block.captionLabel()->text(), name);
    QVERIFY(block.toolTip().isEmpty());
}

void TestGuiItemBlock::captionFollowsChangedOfTheBoundObjectOnly()
{
    ComPollService first;
    GsmPollService second;
    first.setNameConnection(QStringLiteral("Первое"));
    second.setNameConnection(QStringLiteral("Второе"));
    // Declared after both services and so destroyed before them: the block never outlives an
    // object it is bound to.
    BaseGuiItemBlock block;
    block.setObject(&first);

    // The name alone does not reach the block; the coalesced changed() does.
    first.setNameConnection(QStringLiteral("Первое, новое"));
    // Must come before any turn of the event loop. The macro on the next line runs events, and
    // from then on changed() may have renewed the label.
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Первое"));
    QTRY_COMPARE(block.captionLabel()->text(), QStringLiteral("Первое, новое"));

    block.setObject(&second);
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Второе"));
    first.setNameConnection(QStringLiteral("Забытое"));
    // Sent by hand, so the test need not wait for the delayed signal: if the block still listened
    // to the first object, its caption could be replaced here.
    emit first.changed();
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Второе"));
}

void TestGuiItemBlock::connectionHandsOutOneBlockBoundToItself()
{
    IpPollService connection;
    const IDBParamContainer::GuiItems items = connection.getGuiItems();
    QCOMPARE(items.size(), 1);
    auto *block = qobject_cast<BaseGuiItemBlock *>(items.first().data());
    QVERIFY(block);
    // The shared pointer in the list owns the block. A parent would delete it as well, and it
    // would be freed twice.
    QVERIFY(!block->parent());
    QCOMPARE(block->object(), &connection);
    QCOMPARE(block->captionLabel()->text(), connection.getCaption());
    // Shared pointers compare by address, so equality means the second call handed out the very
    // same block and not a new one like it.
    QCOMPARE(connection.getGuiItems(), items);
}

void TestGuiItemBlock::blockIsABoxWithALargeCaption()
{
    BaseGuiItemBlock block;
    QCOMPARE(block.frameShape(), QFrame::Box);
    QCOMPARE(block.lineWidth(), 1);
    QCOMPARE(block.midLineWidth(), 1);
    // With the Ignored policy a layout pays no heed to the block's preferred width, so a long
    // caption cannot widen the list around it.
    QCOMPARE(block.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(block.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(block.captionLabel()->objectName(), QStringLiteral("caption"));
    // pixelSize() gives -1 for a font set in points, so this also holds the caption to a size
    // given in pixels.
    QCOMPARE(block.captionLabel()->font().pixelSize(), 24);
    QCOMPARE(block.captionLabel()->parentWidget(), &block);
}

void TestGuiItemBlock::objectOfWidgetFindsTheChildOfARowWidgetOnly()
{
    RowObject first(31, QStringLiteral("Первый"));
    RowObject second(32, QStringLiteral("Второй"));
    DBParamContainerList rows;
    rows.addContainer(&first, 1);
    rows.addContainer(&second, 2);
    BaseGuiItemBlock block;
    QLabel inserted(QStringLiteral("вставка"));
    block.insertWidget(&inserted);
    // This is where the children are asked for their widgets. Only from here on are the "items" of
    // both rows filled and may be indexed.
    block.setChildList(&rows);
    QCOMPARE(block.objectOfWidget(first.items.at(0).data()), &first);
    QCOMPARE(block.objectOfWidget(first.items.at(1).data()), &first);
    QCOMPARE(block.objectOfWidget(second.items.at(1).data()), &second);
    // The caption, an inserted widget, the block itself, the child area and null belong to no
    // child, and each must give null rather than a nearby row.
    QCOMPARE(block.objectOfWidget(block.captionLabel()), nullptr);
    QCOMPARE(block.objectOfWidget(&inserted), nullptr);
    QCOMPARE(block.objectOfWidget(&block), nullptr);
    QCOMPARE(block.objectOfWidget(block.childArea()), nullptr);
    QCOMPARE(block.objectOfWidget(nullptr), nullptr);

    // A child that left the list is no longer found by its widgets.
    rows.removeContainer(&second);
    block.childListUpdated();
    // The label still exists, because the removed object holds it by shared pointer, so the block
    // is asked about a living widget.
    QCOMPARE(block.objectOfWidget(second.items.at(0).data()), nullptr);
    QCOMPARE(block.objectOfWidget(first.items.at(0).data()), &first);
    block.setChildList(nullptr);
    // The label lives on the stack and must not be deleted by a parent. Taking it out of the block
    // keeps that true whatever the order of the declarations.
    inserted.setParent(nullptr);
}

void TestGuiItemBlock::currentAndNormalLooks()
{
    QWidget list;
    // An unusual colour on the parent, so that a background inherited from it can be told from a
    // default one.
    list.setPalette(QPalette(Qt::darkGreen));
    // The parent deletes the block, so the test must not.
    auto *block = new BaseGuiItemBlock(&list);
    block->setCurrentLook();
    QVERIFY(block->hasCurrentLook());
    QVERIFY(block->autoFillBackground());
    QCOMPARE(block->lineWidth(), 1);
    // A palette keeps its colours per group. A look set for the active group alone would change as
    // soon as the window lost the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(block->palette().brush(group, QPalette::Window).color(),
                 QColor(200, 220, 220, 240));

    // The normal look sets only the text colour; the rest comes from the side list.
    block->setNormalLook();
    QVERIFY(!block->hasCurrentLook());
    QCOMPARE(block->lineWidth(), 1);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(block->palette().color(group, QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(block->palette().color(group, QPalette::Window),
                 list.palette().color(group, QPalette::Window));
    }
}

// The border lies between one and two: with 0 or 1 selected the drag carries the child's caption
// and id as a copy, from 2 on a fixed text and the count as a move.
void TestGuiItemBlock::dragDataCarriesTheChildOrTheSelectionCount_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("action");
    QTest::newRow("nothing selected")
        << 0 << QStringLiteral("Склад В1") << QByteArray("17") << int(Qt::CopyAction);
    QTest::newRow("one selected") << 1 << QStringLiteral("Склад В1") << QByteArray("17")
                                  << int(Qt::CopyAction);
    // The bytes "2" are the number of selected rows here, not an id. A receiver has to look at the
    // text to know which of the two it got.
    QTest::newRow("two selected") << 2 << QStringLiteral("MultiplySensorsDrag") << QByteArray("2")
                                  << int(Qt::MoveAction);
    QTest::newRow("five selected")
        << 5 << QStringLiteral("MultiplySensorsDrag") << QByteArray("5") << int(Qt::MoveAction);
}

void TestGuiItemBlock::dragDataCarriesTheChildOrTheSelectionCount()
{
    QFETCH(int, selected);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    QFETCH(int, action);
    RowObject channel(17, QStringLiteral("Склад В1"));
    // No drag takes the data over in this test, so the unique pointer frees it.
    std::unique_ptr<QMimeData> mime(BaseGuiItemBlock::channelDragData(&channel, selected));
    QCOMPARE(mime->text(), text);
    // The id travels as decimal text: 17 becomes the two characters "17", not a binary number.
    QCOMPARE(mime->data(QStringLiteral("application/x-channel")), data);
    QVERIFY(mime->hasFormat(QStringLiteral("application/x-channel")));
    QCOMPARE(int(BaseGuiItemBlock::channelDragAction(selected)), action);
}

VELTONIMAR_TEST_MAIN(TestGuiItemBlock)

#include "tst_guiitemblock.moc"
