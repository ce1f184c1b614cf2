// The object list view over a real object list, offscreen: rows by caption with their ids,
// the chosen object by id, and the rows following the list.

#include "model/dbparamcontainerlist.h"
#include "setup/dbparamcontainerlistview.h"
#include "testcontainer.h"

#include <QtTest>

#include <memory>

// The objects are members and outlive each list and view, which are made anew for every test. Only
// north and south are listed at the start; west has an id but no row until a test adds it.
class TestListView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsShowCaptionsAndCarryIds();
    void currentIdIsTheFirstSelectedRowOrZero();
    void setCurrentIdChoosesOnlyListedIds_data();
    void setCurrentIdChoosesOnlyListedIds();
    void setCurrentObjectChoosesByIdAndNullChoosesNothing();
    void viewWithoutListIgnoresTheChoice();
    void rowsFollowUpdatesAndKeepTheChosenObject();
    void anotherListRepointsTheSameModelAndNoListShowsNothing();

private:
    QStringList shownCaptions() const;

    std::unique_ptr<DBParamContainerList> list;
    std::unique_ptr<DBParamContainerListView> view;
    TestContainer north {QStringLiteral("series"), QStringLiteral("Север")};
    TestContainer south {QStringLiteral("series"), QStringLiteral("Юг")};
    TestContainer west {QStringLiteral("series"), QStringLiteral("Запад")};
};

void TestListView::init()
{
    north.setId(5);
    south.setId(7);
    west.setId(9);
    list.reset(new DBParamContainerList);
    list->addContainer(&north, 1);
    list->addContainer(&south, 2);
    view.reset(new DBParamContainerListView);
    view->setContainerList(list.get());
    view->show();
    // Clicks and row rectangles need a window that is laid out and on display. If the wait fails,
    // Qt Test does not run the test function.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
}

// The view goes first, so that it does not outlive the list that init() gave it.
void TestListView::cleanup()
{
    view.reset();
    list.reset();
}

// Reads the captions from the model in row order, using the default display role. The view must
// already have a model, which init() sees to by setting a list.
QStringList TestListView::shownCaptions() const
{
    QStringList captions;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        captions.append(view->model()->index(row, 0).data().toString());
    return captions;
}

void TestListView::rowsShowCaptionsAndCarryIds()
{
    QAbstractItemModel *model = view->model();
    QCOMPARE(shownCaptions(), (QStringList {QStringLiteral("Север"), QStringLiteral("Юг")}));
    QCOMPARE(model->index(0, 0).data(Qt::UserRole).toInt(), 5);
    QCOMPARE(model->index(1, 0).data(Qt::UserRole).toInt(), 7);
    // As a child of the view, the model is deleted together with it.
    QCOMPARE(model->parent(), view.get());
}

void TestListView::currentIdIsTheFirstSelectedRowOrZero()
{
    QCOMPARE(view->getCurrentId(), 0);
    // A click on a row chooses it.
    const QRect second = view->visualRect(view->model()->index(1, 0));
    // visualRect() gives viewport coordinates, so the click has to go to the viewport and not to
    // the view itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    QCOMPARE(view->getCurrentId(), 7);

    // Of several selected rows the first in the list counts, whatever order they were
    // chosen in.
    view->setSelectionMode(QAbstractItemView::MultiSelection);
    const QRect first = view->visualRect(view->model()->index(0, 0));
    // In this mode a plain click toggles one row and leaves the others alone. Row 1 with id 7 was
    // chosen first and stays selected, yet row 0 with id 5 is the answer.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(view->getCurrentId(), 5);

    // clearSelection() leaves the view's current index in place, so the 0 that follows shows that
    // the id is taken from the selection.
    view->clearSelection();
    QCOMPARE(view->getCurrentId(), 0);
}

void TestListView::setCurrentIdChoosesOnlyListedIds_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 5 << 0;
    QTest::newRow("second") << 7 << 1;
    QTest::newRow("unknown") << 42 << -1;
    // Id 9 belongs to west, which has an id but is not in the list.
    QTest::newRow("not listed") << 9 << -1;
    QTest::newRow("zero") << 0 << -1;
}

void TestListView::setCurrentIdChoosesOnlyListedIds()
{
    QFETCH(int, id);
    QFETCH(int, row);
    // From a chosen row, so that "no row" is an outcome and not the start.
    view->setCurrentId(row == 0 ? 7 : 5);
    view->setCurrentId(id);
    // An invalid index reports row -1, which is why the table can use -1 for "no row".
    QCOMPARE(view->currentIndex().row(), row);
    QCOMPARE(view->getCurrentId(), row < 0 ? 0 : id);
    // The current index and the selection are separate in Qt, so a hit must leave exactly one
    // selected row and a miss must clear both.
    QCOMPARE(view->selectionModel()->selectedRows().size(), row < 0 ? 0 : 1);
}

void TestListView::setCurrentObjectChoosesByIdAndNullChoosesNothing()
{
    view->setCurrentObject(&south);
    QCOMPARE(view->getCurrentId(), 7);
    // south is chosen at this point, so an unlisted object has to clear the choice, not leave it
    // as it was. The null case below likewise starts from a chosen row.
    view->setCurrentObject(&west);
    QVERIFY(!view->currentIndex().isValid());
    QCOMPARE(view->getCurrentId(), 0);
    view->setCurrentObject(&north);
    QCOMPARE(view->getCurrentId(), 5);
    view->setCurrentObject(nullptr);
    QVERIFY(!view->currentIndex().isValid());
    QCOMPARE(view->getCurrentId(), 0);
}

void TestListView::viewWithoutListIgnoresTheChoice()
{
    DBParamContainerListView bare;
    QCOMPARE(bare.model(), nullptr);
    // Without a list the view has no model, and so no selection to work on. Both calls must pass
    // without effect and without creating a model.
    bare.setCurrentId(5);
    bare.setCurrentObject(&north);
    QCOMPARE(bare.getCurrentId(), 0);
    QCOMPARE(bare.model(), nullptr);

    DBParamContainerList nothing;
    bare.setContainerList(&nothing);
    QCOMPARE(bare.model()->rowCount(), 0);
    bare.setCurrentId(5);
    QCOMPARE(bare.getCurrentId(), 0);
}

void TestListView::rowsFollowUpdatesAndKeepTheChosenObject()
{
    view->setCurrentId(5);
    // Added with order 0, west is expected after north at 1 and south at 2, not ahead of them.
    list->addContainer(&west, 0);
    QCOMPARE(
        shownCaptions(),
        (QStringList {QStringLiteral("Север"), QStringLiteral("Юг"), QStringLiteral("Запад")}));
    QCOMPARE(view->getCurrentId(), 5);
    QCOMPARE(view->currentIndex().row(), 0);

    // Moved in display order, the same object stays chosen.
    QVERIFY(list->setOrder(&north, 20));
    // Order 20 puts north last, so id 5 goes from row 0 to row 2. The test raises the signal
    // itself, and the choice must then be found again by id.
    emit list->updated();
    QCOMPARE(
        shownCaptions(),
        (QStringList {QStringLiteral("Юг"), QStringLiteral("Запад"), QStringLiteral("Север")}));
    QCOMPARE(view->currentIndex().row(), 2);
    QCOMPARE(view->getCurrentId(), 5);

    // The chosen object leaves: no neighbour takes its place.
    list->removeById(5);
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->getCurrentId(), 0);
    QVERIFY(!view->currentIndex().isValid());
}

void TestListView::anotherListRepointsTheSameModelAndNoListShowsNothing()
{
    QAbstractItemModel *model = view->model();
    view->setCurrentId(5);
    DBParamContainerList other;
    other.addContainer(&west, 1);
    other.addContainer(&north, 2);
    view->setContainerList(&other);
    QCOMPARE(view->model(), model);
    QCOMPARE(shownCaptions(), (QStringList {QStringLiteral("Запад"), QStringLiteral("Север")}));
    // Id 5 was row 0 in the first list and is row 1 here, so the choice is kept by id and not by
    // row.
    QCOMPARE(view->getCurrentId(), 5);

    // The first list no longer reaches the view.
    list->addContainer(&south, 3);
    QCOMPARE(model->rowCount(), 2);
    other.addContainer(&south, 3);
    QCOMPARE(model->rowCount(), 3);

    // Taking the list away keeps the same model but empties it, and the choice goes with the rows.
    view->setContainerList(nullptr);
    QCOMPARE(view->model(), model);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(view->getCurrentId(), 0);
    // The removal succeeds because west is still in the other list; the view has let go of that
    // list, so its model stays at 0 rows.
    QVERIFY(other.removeById(9));
    QCOMPARE(model->rowCount(), 0);
}

QTEST_MAIN(TestListView)

#include "tst_listview.moc"
