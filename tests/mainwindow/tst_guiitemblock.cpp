#include "mainwindow/baseguiitemblock.h"
#include "polling/ipollservice.h"
#include "testapplication.h"

#include <QLabel>
#include <QtTest>

class TestGuiItemBlock : public QObject
{
    Q_OBJECT

private slots:
    void captionIsShownAtOnceInBold();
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
    block.setObject(nullptr);
    QCOMPARE(block.captionLabel()->text(), QString());
}

void TestGuiItemBlock::captionFollowsChangedOfTheBoundObjectOnly()
{
    ComPollService first;
    GsmPollService second;
    first.setNameConnection(QStringLiteral("Первое"));
    second.setNameConnection(QStringLiteral("Второе"));
    BaseGuiItemBlock block;
    block.setObject(&first);

    // The name alone does not reach the block; the coalesced changed() does.
    first.setNameConnection(QStringLiteral("Первое, новое"));
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Первое"));
    QTRY_COMPARE(block.captionLabel()->text(), QStringLiteral("Первое, новое"));

    block.setObject(&second);
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Второе"));
    first.setNameConnection(QStringLiteral("Забытое"));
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
    QVERIFY(!block->parent());
    QCOMPARE(block->object(), &connection);
    QCOMPARE(block->captionLabel()->text(), connection.getCaption());
    QCOMPARE(connection.getGuiItems(), items);
}

VELTONIMAR_TEST_MAIN(TestGuiItemBlock)

#include "tst_guiitemblock.moc"
