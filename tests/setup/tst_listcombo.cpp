/*
 * Checks a combo box that shows the objects of a list, with captions as item texts and ids as item
 * data. Before each test a fresh list is filled with two of the three objects; the third has an id
 * but is not listed unless a test adds it. The tests then drive the combo by index, id or object
 * pointer, or change the list underneath, and read back the item count, current index and current
 * id. The choice is expected to follow the object's id, with id 0 standing for no current item.
 */
#include "model/dbparamcontainerlist.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testcontainer.h"

#include <QtTest>

#include <memory>

class TestListCombo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void itemsShowCaptionsAndCarryIds();
    void currentIdIsZeroWithoutCurrentItem();
    void setCurrentIdSelectsOnlyListedIds_data();
    void setCurrentIdSelectsOnlyListedIds();
    void setCurrentObjectSelectsByIdAndNullSelectsNothing();
    void itemsFollowUpdatesAndKeepTheChosenObject();
    void settingAnotherListRepointsTheSameModel();

private:
    std::unique_ptr<DBParamContainerList> list;
    std::unique_ptr<DBParamContainerListCombo> combo;
    TestContainer north {QStringLiteral("poll_com"), QStringLiteral("Север")};
    TestContainer south {QStringLiteral("poll_ip"), QStringLiteral("Юг")};
    TestContainer west {QStringLiteral("poll_gsm"), QStringLiteral("Запад")};
};

// Qt Test calls this before each test function and each data row, so changes made to the list by
// one test do not reach the next.
void TestListCombo::init()
{
    north.setId(5);
    south.setId(7);
    west.setId(9);
    list.reset(new DBParamContainerList);
    list->addContainer(&north, 1);
    list->addContainer(&south, 2);
    combo.reset(new DBParamContainerListCombo);
    combo->setContainerList(list.get());
}

// The combo goes first, so that it does not outlive the list that init() gave it.
void TestListCombo::cleanup()
{
    combo.reset();
    list.reset();
}

void TestListCombo::itemsShowCaptionsAndCarryIds()
{
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Север"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Юг"));
    QCOMPARE(combo->itemData(0).toInt(), 5);
    QCOMPARE(combo->itemData(1).toInt(), 7);
}

void TestListCombo::currentIdIsZeroWithoutCurrentItem()
{
    combo->setCurrentIndex(1);
    QCOMPARE(combo->getCurrentId(), 7);
    combo->setCurrentIndex(-1);
    QCOMPARE(combo->getCurrentId(), 0);

    DBParamContainerListCombo empty;
    QCOMPARE(empty.getCurrentId(), 0);
    DBParamContainerList nothing;
    empty.setContainerList(&nothing);
    QCOMPARE(empty.getCurrentId(), 0);
    // An empty list has nothing to match id 5, so the index stays at -1.
    empty.setCurrentId(5);
    QCOMPARE(empty.currentIndex(), -1);
}

void TestListCombo::setCurrentIdSelectsOnlyListedIds_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 5 << 0;
    QTest::newRow("second") << 7 << 1;
    QTest::newRow("unknown") << 42 << -1;
    // Id 9 belongs to west, a real object that init() leaves out of the list.
    QTest::newRow("not listed") << 9 << -1;
    QTest::newRow("zero") << 0 << -1;
}

void TestListCombo::setCurrentIdSelectsOnlyListedIds()
{
    QFETCH(int, id);
    QFETCH(int, index);
    // From a current item, so that "no item" is an outcome and not the start.
    combo->setCurrentIndex(index == 0 ? 1 : 0);
    combo->setCurrentId(id);
    QCOMPARE(combo->currentIndex(), index);
    // A miss must read back as 0 and not as the id asked for: 42 gives index -1 and id 0.
    QCOMPARE(combo->getCurrentId(), index < 0 ? 0 : id);
}

void TestListCombo::setCurrentObjectSelectsByIdAndNullSelectsNothing()
{
    combo->setCurrentObject(&south);
    QCOMPARE(combo->getCurrentId(), 7);
    // south is current at this point, so an unlisted object has to clear the choice, not leave it
    // as it was.
    combo->setCurrentObject(&west);
    QCOMPARE(combo->currentIndex(), -1);
    combo->setCurrentObject(&north);
    QCOMPARE(combo->getCurrentId(), 5);
    combo->setCurrentObject(nullptr);
    QCOMPARE(combo->currentIndex(), -1);
}

void TestListCombo::itemsFollowUpdatesAndKeepTheChosenObject()
{
    combo->setCurrentId(7);
    list->addContainer(&west, 0);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->getCurrentId(), 7);
    QCOMPARE(combo->currentText(), QStringLiteral("Юг"));

    // The chosen object leaves: no neighbour takes its place.
    list->removeById(7);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->getCurrentId(), 0);
}

void TestListCombo::settingAnotherListRepointsTheSameModel()
{
    QAbstractItemModel *model = combo->model();
    combo->setCurrentId(5);
    DBParamContainerList other;
    other.addContainer(&west, 1);
    other.addContainer(&north, 2);
    combo->setContainerList(&other);
    QCOMPARE(combo->model(), model);
    QCOMPARE(combo->count(), 2);
    // Id 5 was item 0 in the first list and is item 1 in this one, so the choice is carried over
    // by id, not by index.
    QCOMPARE(combo->getCurrentId(), 5);

    // The first list no longer reaches the combo.
    list->addContainer(&south, 3);
    list->removeById(5);
    QCOMPARE(combo->count(), 2);
    other.addContainer(&south, 3);
    QCOMPARE(combo->count(), 3);
}

QTEST_MAIN(TestListCombo)

#include "tst_listcombo.moc"
