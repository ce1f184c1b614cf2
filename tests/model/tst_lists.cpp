/*
 * Fixes how object lists file, order, search and announce their contents, first for the plain list
 * and then for the typed lists that are shared program-wide. Filing goes by a number and display
 * follows it, so most tests file a few items and compare the ids that a walk returns. Lists only
 * borrow their objects, except that deleteAll destroys them; items made by the test class live in
 * m_items until cleanup. The log of setOrder calls and the signal switch are static, so cleanup
 * resets them after each test.
 */
#include "mainwindow/itemsscrollarea.h"
#include "model/dbparamcontainerlist.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Every IDBParamContainer::setOrder call, in call order: (object id, number).
QList<QPair<int, int>> &setOrderCalls()
{
    // One log shared by all items, so it shows the order of calls across objects, not only per
    // object.
    static QList<QPair<int, int>> calls;
    return calls;
}

// A minimal concrete object. Its setOrder logs as well as stores, which lets a test tell a list
// that informs its objects from one that renumbers silently.
class Item : public IDBParamContainer
{
public:
    explicit Item(int itemId, const QString &type = "item", const QString &caption = QString())
        : m_type(type), m_caption(caption)
    {
        setId(itemId);
    }
    const QString &getTypeName() const override { return m_type; }
    const QString &getCaption() const override { return m_caption; }
    void afterDelete() override { }
    void setOrder(int order) override
    {
        m_order = order;
        setOrderCalls().append({getId(), order});
    }
    int getOrder() const override { return m_order; }

private:
    QString m_type;
    QString m_caption;
    int m_order = 0;
};

// Two kinds under one base, as the devices are under IDevice.
class Device : public Item
{
public:
    using Item::Item;
    // Both device kinds inherit this override, so they land in the one list for Device rather than
    // in a list per kind.
    DBParamContainerList *typeList() override
    {
        return &DBParamContainerListType<Device>::instance();
    }
};
class RfDevice : public Device
{
public:
    explicit RfDevice(int itemId) : Device(itemId, "deviceRf") { }
};
class LightDevice : public Device
{
public:
    explicit LightDevice(int itemId) : Device(itemId, "LightControlDevice") { }
};
// A type without a list, like the event levels.
class Levels : public Item
{
public:
    using Item::Item;
};

using Filing = QList<QPair<int, int>>; // (id, order) in filing order

// Goes through the list's own walk, so the ids come back in display order, not in filing order.
QList<int> displayIds(const DBParamContainerList &list)
{
    QList<int> ids;
    list.forEach([&ids](IDBParamContainer *o) { ids.append(o->getId()); });
    return ids;
}

} // namespace

// Lets addColumn and QFETCH carry a Filing inside a QVariant. The macro belongs outside any
// namespace.
Q_DECLARE_METATYPE(Filing)

class TestLists : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<Item>> m_items;

    // The item is owned by m_items. The returned pointer stays valid when the vector grows,
    // because only the unique_ptr moves. Objects that a test or a list will delete must be made
    // with new instead, or they would be destroyed twice.
    Item *item(int id, const QString &type = "item", const QString &caption = QString())
    {
        m_items.push_back(std::make_unique<Item>(id, type, caption));
        return m_items.back().get();
    }
    // Files in the given sequence, which matters: among equal numbers the one filed last shows
    // first.
    void fileAll(DBParamContainerList &list, const Filing &filing)
    {
        for (const auto &f : filing)
            list.addContainer(item(f.first), f.second);
    }

private slots:
    // QtTest calls this after each test and data row, also after a failed one, so a suspend left
    // behind cannot silence the next test. The tests' local lists are already gone when the items
    // are destroyed.
    void cleanup()
    {
        DBParamContainerList::resumeUpdateSignals();
        setOrderCalls().clear();
        m_items.clear();
    }

    void displayOrderIsAscendingWithTheLatestFirstAmongEqualNumbers_data()
    {
        QTest::addColumn<Filing>("filing");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("order -1 files by id")
            << Filing {{5, -1}, {3, -1}, {9, -1}} << QList<int> {3, 5, 9};
        QTest::newRow("same number: filed second shows first")
            << Filing {{1, 4}, {2, 4}} << QList<int> {2, 1};
        QTest::newRow("order 0 files by id") << Filing {{7, 0}, {2, 5}} << QList<int> {2, 7};
        // Here 10 has number 1, 4 falls back to its id 4, and 6 is then given 4 as well. As the
        // later of the two equal numbers, 6 shows before 4.
        QTest::newRow("given numbers win over ids")
            << Filing {{10, 1}, {4, -1}, {6, 4}} << QList<int> {10, 6, 4};
        QTest::newRow("empty list") << Filing {} << QList<int> {};
    }
    void displayOrderIsAscendingWithTheLatestFirstAmongEqualNumbers()
    {
        QFETCH(Filing, filing);
        QFETCH(QList<int>, expected);
        DBParamContainerList list;
        fileAll(list, filing);
        QCOMPARE(displayIds(list), expected);
        QCOMPARE(list.count(), expected.size());
        // The walk, at() and indexOf() must agree on the same positions.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(list.at(i)->getId(), expected.at(i));
            QCOMPARE(list.indexOf(expected.at(i)), i);
        }
        // Positions just outside either end give null, and an id that is not filed gives -1.
        QCOMPARE(list.at(-1), nullptr);
        QCOMPARE(list.at(expected.size()), nullptr);
        QCOMPARE(list.indexOf(12345), -1);
    }

    void filingEmitsUpdatedOnceAndIgnoresNullAndTakenIds()
    {
        DBParamContainerList list;
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        Item *first = item(4);
        list.addContainer(first, -1);
        QCOMPARE(spy.count(), 1);
        // Three fruitless calls: a null, the same object with another number, and a different
        // object with the taken id 4. None signals, and the first object keeps order 4 rather than
        // 8.
        list.addContainer(nullptr, 3);
        list.addContainer(first, 8);
        list.addContainer(item(4), 2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.getContainerById(4), first);
        QCOMPARE(list.orderOf(first), 4);
    }

    // The list must recognise the object itself, not only its id. Filed under 3 and then renamed
    // to 8, it would otherwise get a second entry, and removeById(3) would leave one behind.
    void objectFiledAgainUnderANewIdIsNotFiledTwice()
    {
        DBParamContainerList list;
        Item *object = item(3);
        list.addContainer(object, -1);
        object->setId(8);
        list.addContainer(object, -1);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.getContainerById(8), nullptr);
        QVERIFY(list.removeById(3));
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.at(0), nullptr);
    }

    void removeByIdReportsAndKeepsTheObjectAlive()
    {
        DBParamContainerList list;
        fileAll(list, {{1, -1}, {2, -1}, {3, -1}});
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        QVERIFY(!list.removeById(7));
        QCOMPARE(spy.count(), 0);
        // A QPointer turns null when its object is destroyed, so the check after the removal shows
        // that the list only let go of it.
        QPointer<IDBParamContainer> second = list.getContainerById(2);
        QVERIFY(list.removeById(2));
        QCOMPARE(spy.count(), 1);
        QVERIFY(second);
        QCOMPARE(displayIds(list), (QList<int> {1, 3}));
        // An object that is not filed has order 0.
        QCOMPARE(list.orderOf(second), 0);
        QVERIFY(!list.removeContainer(nullptr));
        QVERIFY(list.removeContainer(list.getContainerById(3)));
        QCOMPARE(displayIds(list), QList<int> {1});
    }

    // After an id change neither the new id nor the object itself leads to the entry; only the old
    // id 5 does. Code that changes the id of a filed object has to take it out under the old one.
    void objectWhoseIdChangedStaysFiledUnderItsOldId()
    {
        DBParamContainerList list;
        Item *object = item(5);
        list.addContainer(object, -1);
        object->setId(6);
        QCOMPARE(list.getContainerById(6), nullptr);
        QVERIFY(!list.removeContainer(object));
        QCOMPARE(list.count(), 1);
        QVERIFY(list.removeById(5));
        QCOMPARE(list.count(), 0);
    }

    // An empty list signals as well, and a filled one signals once for the whole batch, not once
    // per object.
    void deleteAllDestroysEachObjectOnceAndAlwaysSignals()
    {
        DBParamContainerList empty;
        QSignalSpy emptySpy(&empty, &DBParamContainerList::updated);
        empty.deleteAll();
        QCOMPARE(emptySpy.count(), 1);

        DBParamContainerList list;
        // Made with new and not through item(), since the list destroys them.
        QPointer<IDBParamContainer> a = new Item(2);
        QPointer<IDBParamContainer> b = new Item(1);
        list.addContainer(a, -1);
        list.addContainer(b, 9);
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        list.deleteAll();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!a);
        QVERIFY(!b);
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.at(0), nullptr);
    }

    // Deleting a filed object needs no removal beforehand: the list drops the entry by itself and
    // signals once. The spy is set up after filing, so it counts only the destruction.
    void destroyedObjectLeavesTheList()
    {
        DBParamContainerList list;
        auto *object = new Item(4);
        list.addContainer(object, -1);
        list.addContainer(item(2), -1);
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        delete object;
        QCOMPARE(spy.count(), 1);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.getContainerById(4), nullptr);
        QCOMPARE(displayIds(list), QList<int> {2});
    }

    void lookupsByTypeNameAndCaption_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<int>("byType");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("byCaption");
        // Display order is 2, 5, 7, by the numbers 1, 10, 20. Both 2 and 7 are graphs, so 2 is
        // found although 7 was filed first.
        QTest::newRow("first in display order") << "graph" << 2 << "Печь 1" << 5;
        QTest::newRow("exact case for type") << "Graph" << 0 << "Печь 2" << 7;
        QTest::newRow("exact case for caption") << "user" << 0 << "печь 1" << 0;
        QTest::newRow("empty texts") << "" << 0 << "" << 0;
    }
    void lookupsByTypeNameAndCaption()
    {
        QFETCH(QString, typeName);
        QFETCH(int, byType);
        QFETCH(QString, caption);
        QFETCH(int, byCaption);
        DBParamContainerList list;
        list.addContainer(item(7, "graph", "Печь 2"), 20);
        list.addContainer(item(5, "scheme", "Печь 1"), 10);
        list.addContainer(item(2, "graph", "Склад"), 1);
        IDBParamContainer *t = list.getContainerByName(typeName);
        IDBParamContainer *c = list.getContainerByCaption(caption);
        // In the expected columns 0 stands for no match.
        QCOMPARE(t ? t->getId() : 0, byType);
        QCOMPARE(c ? c->getId() : 0, byCaption);
    }

    void captionContainsFollowsTheCaseRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("insensitive");
        QTest::addColumn<bool>("expected");
        // The captions are Cyrillic, so ignoring case has to work beyond ASCII letters.
        QTest::newRow("other case, insensitive") << "ПЕЧЬ" << true << true;
        QTest::newRow("other case, sensitive") << "ПЕЧЬ" << false << false;
        // The first letter is left out, so this matches only if the text may start anywhere in the
        // caption.
        QTest::newRow("same case, sensitive") << "ечь" << false << true;
        QTest::newRow("absent") << "склад" << true << false;
        QTest::newRow("empty text") << "" << false << true;
    }
    void captionContainsFollowsTheCaseRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, insensitive);
        QFETCH(bool, expected);
        DBParamContainerList list;
        list.addContainer(item(1, "graph", "Печь 2"), -1);
        QCOMPARE(list.getNameContainsTemplate(
                     text, insensitive ? Qt::CaseInsensitive : Qt::CaseSensitive),
                 expected);
        // With nothing filed there is no caption to contain even an empty text.
        DBParamContainerList empty;
        QVERIFY(!empty.getNameContainsTemplate(QString(), Qt::CaseInsensitive));
    }

    // The list's own setOrder changes only where an object is filed: no signal, no changed flag
    // and no call to the object's setOrder. This sets it apart from moveUp and moveDown, which do
    // all three.
    void setOrderRefilesSilentlyWithoutTellingTheObject()
    {
        DBParamContainerList list;
        fileAll(list, {{5, -1}, {3, -1}, {9, -1}});
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        IDBParamContainer *nine = list.getContainerById(9);
        QVERIFY(list.setOrder(nine, 1));
        QCOMPARE(list.indexOf(9), 0);
        QCOMPARE(list.at(0), nine);
        // 9 moves from number 9 to 1 and so passes 3 and 5.
        QCOMPARE(displayIds(list), (QList<int> {9, 3, 5}));
        // False means nothing was moved: the number is the same, the object is not filed, or it is
        // null.
        QVERIFY(!list.setOrder(nine, 1));
        QVERIFY(!list.setOrder(item(40), 2));
        QVERIFY(!list.setOrder(nullptr, 2));
        QCOMPARE(spy.count(), 0);
        QVERIFY(!list.isOrderChanged());
        QVERIFY(setOrderCalls().isEmpty());

        // Moved as the latest of its new number.
        QVERIFY(list.setOrder(list.getContainerById(5), 3));
        QCOMPARE(displayIds(list), (QList<int> {9, 5, 3}));
    }

    void movesRenumberAndSwapNeighbours_data()
    {
        using Calls = QList<QPair<int, int>>;
        QTest::addColumn<Filing>("filing");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("display");
        QTest::addColumn<Calls>("calls");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("emitted");
        const Filing three {{1, -1}, {2, -1}, {3, -1}};
        // A move first numbers all objects 2, 4, 6 in display order and tells each one, and only
        // then swaps two neighbours.
        const Calls renumbered {{1, 2}, {2, 4}, {3, 6}};
        // After renumbering 2 has 4 and 3 has 6. The swap gives 3 the 4 and 2 the 6, and the
        // result is the moved object's new number, 6. The object that gets the lower number is
        // told first, whichever way the move goes.
        QTest::newRow("down the second of three")
            << three << false << 2 << 6 << QList<int> {1, 3, 2}
            << (renumbered + Calls {{3, 4}, {2, 6}}) << true << 1;
        QTest::newRow("up the third of three")
            << three << true << 3 << 4 << QList<int> {1, 3, 2}
            << (renumbered + Calls {{3, 4}, {2, 6}}) << true << 1;
        // At either end there is no neighbour to swap with. The renumbering still happens, but the
        // result is 0 with no flag and no signal.
        QTest::newRow("up the first: renumbered only")
            << three << true << 1 << 0 << QList<int> {1, 2, 3} << renumbered << false << 0;
        QTest::newRow("down the last: renumbered only")
            << three << false << 3 << 0 << QList<int> {1, 2, 3} << renumbered << false << 0;
        // An id that is not filed stops the move before the renumbering, so no object is told
        // anything.
        QTest::newRow("up an id not filed")
            << three << true << 8 << 0 << QList<int> {1, 2, 3} << Calls {} << false << 0;
        QTest::newRow("down an id not filed")
            << three << false << 8 << 0 << QList<int> {1, 2, 3} << Calls {} << false << 0;
        // 2 was filed after 1 under the same 10, so display starts as 2, 1, 3 and is numbered 2,
        // 4, 6. Moving 2 down then gives 1 the 2 and 2 the 4. Without the spreading, swapping two
        // equal numbers would change nothing.
        QTest::newRow("shared numbers are spread first")
            << Filing {{1, 10}, {2, 10}, {3, 30}} << false << 2 << 4 << QList<int> {1, 2, 3}
            << Calls {{2, 2}, {1, 4}, {3, 6}, {1, 2}, {2, 4}} << true << 1;
    }
    void movesRenumberAndSwapNeighbours()
    {
        using Calls = QList<QPair<int, int>>;
        QFETCH(Filing, filing);
        QFETCH(bool, up);
        QFETCH(int, id);
        QFETCH(int, result);
        QFETCH(QList<int>, display);
        QFETCH(Calls, calls);
        QFETCH(bool, flag);
        QFETCH(int, emitted);
        DBParamContainerList list;
        fileAll(list, filing);
        // Only calls made by the move itself are to be compared.
        setOrderCalls().clear();
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        QCOMPARE(up ? list.moveUp(id) : list.moveDown(id), result);
        QCOMPARE(displayIds(list), display);
        QCOMPARE(setOrderCalls(), calls);
        QCOMPARE(list.isOrderChanged(), flag);
        QCOMPARE(spy.count(), emitted);
        // The rows without calls were never renumbered and still hold 1, 2, 3.
        if (!calls.isEmpty()) {
            // After a move the numbers are 2, 4, 6 ... in display order.
            QList<int> numbers;
            list.forEachIndexed([&numbers](IDBParamContainer *, int n) { numbers.append(n); });
            QCOMPARE(numbers, (QList<int> {2, 4, 6}));
        }
        // A move leaves the flag set; it has to be cleared explicitly.
        list.setOrderChanged(false);
        QVERIFY(!list.isOrderChanged());
    }

    void selectionAndNeighbours_data()
    {
        QTest::addColumn<int>("selected"); // 0: none, -1: setCurrent(nullptr) after none
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("next");
        // Without a selection the first object counts as current. Its previous is itself, not
        // null.
        QTest::newRow("nothing selected: the first") << 0 << 1 << 1 << 2;
        QTest::newRow("null leaves the selection") << -1 << 1 << 1 << 2;
        QTest::newRow("the middle") << 2 << 2 << 1 << 3;
        // The other end differs: the next of the last object is null.
        QTest::newRow("the last") << 3 << 3 << 2 << 0;
        QTest::newRow("an id not filed") << 7 << 0 << 0 << 0;
    }
    void selectionAndNeighbours()
    {
        QFETCH(int, selected);
        QFETCH(int, current);
        QFETCH(int, previous);
        QFETCH(int, next);
        DBParamContainerList list;
        fileAll(list, {{3, -1}, {1, -1}, {2, -1}});
        // Ids that are not filed go through setCurrentId. There 0 reads as no selection and falls
        // back to the first object, while 7 is a selection that matches nothing, so all three
        // results are null.
        if (selected == -1)
            list.setCurrent(nullptr);
        else if (IDBParamContainer *o = list.getContainerById(selected))
            list.setCurrent(o);
        else
            list.setCurrentId(selected);
        auto idOf = [](IDBParamContainer *o) {
            return o ? o->getId() : 0;
        };
        QCOMPARE(idOf(list.getCurrent()), current);
        QCOMPARE(idOf(list.getPrevious()), previous);
        QCOMPARE(idOf(list.getNext()), next);

        DBParamContainerList empty;
        QCOMPARE(empty.getCurrent(), nullptr);
        QCOMPARE(empty.getNext(), nullptr);
    }

    void suspendedListsFileWithoutSignalsAndResumeEmitsNothing()
    {
        DBParamContainerList list;
        QSignalSpy spy(&list, &DBParamContainerList::updated);
        DBParamContainerList::suspendUpdateSignals();
        DBParamContainerList::suspendUpdateSignals();
        QVERIFY(DBParamContainerList::updateSignalsSuspended());
        list.addContainer(item(1), -1);
        list.addContainer(item(2), -1);
        // Moves, removals and direct notifications are silent too, but the changes themselves take
        // effect: one object is left.
        list.moveDown(1);
        list.removeById(2);
        list.notifyUpdated();
        QCOMPARE(list.count(), 1);
        QCOMPARE(spy.count(), 0);
        // An on/off switch: one resume ends any number of suspends, and emits nothing.
        DBParamContainerList::resumeUpdateSignals();
        QCOMPARE(spy.count(), 0);
        list.addContainer(item(3), -1);
        QCOMPARE(spy.count(), 1);
        // Since resuming does not catch up on missed signals, a caller that needs one has to ask
        // for it, as here.
        list.callSignal();
        QCOMPARE(spy.count(), 2);
    }

    void walksVisitEveryObjectAndMayChangeTheList()
    {
        DBParamContainerList list;
        fileAll(list, {{1, 30}, {2, 20}, {3, 10}});
        QList<QPair<int, int>> indexed;
        // The second argument is the number an object is filed under, not its position.
        list.forEachIndexed([&](IDBParamContainer *o, int n) { indexed.append({o->getId(), n}); });
        QCOMPARE(indexed, (QList<QPair<int, int>> {{3, 10}, {2, 20}, {1, 30}}));

        int visited = 0;
        IDBParamContainer *found = list.findIf([&](IDBParamContainer *o) {
            ++visited;
            // The callback empties the list while it is being walked. All three objects must still
            // be visited, and the match, the last one in display order, is returned although it is
            // no longer filed.
            list.removeById(o->getId());
            return o->getId() == 1;
        });
        QCOMPARE(found ? found->getId() : 0, 1);
        QCOMPARE(visited, 3);
        QCOMPARE(list.count(), 0);
    }

    // The iterator goes by id and ignores the numbers: 4, 6, 9, while display order is 9, 4, 6.
    // Before the first next() its value is null, and next() past the end gives null.
    void iteratorWalksASnapshotInAscendingId()
    {
        DBParamContainerList list;
        fileAll(list, {{9, 1}, {4, 2}, {6, 3}});
        DBParamContainerListIterator it(&list);
        QCOMPARE(it.value(), nullptr);
        QList<int> ids;
        while (it.hasNext()) {
            IDBParamContainer *o = it.next();
            QCOMPARE(it.value(), o);
            ids.append(o->getId());
            if (o->getId() == 4) {
                // Takes out the object that next() just returned. The 5 filed right after it is
                // not visited, because the iterator walks what was there when it was made, but it
                // does show up in the list afterwards.
                it.remove();
                list.addContainer(item(5), -1);
            }
        }
        QCOMPARE(ids, (QList<int> {4, 6, 9}));
        QCOMPARE(it.next(), nullptr);
        QCOMPARE(displayIds(list), (QList<int> {9, 6, 5}));
    }

    void clientLoadSwitchesAreSetAndClearedIndependently()
    {
        // The client's load of the serving workstation's objects sets all three and clears
        // them afterwards; each is a plain on/off switch of its own.
        QVERIFY(!ItemsScrollArea::isListUpdateSuspended());
        ItemsScrollArea::suspendListUpdate();
        QVERIFY(ItemsScrollArea::isListUpdateSuspended());
        QVERIFY(!DBParamContainerList::updateSignalsSuspended());
        // The third switch is only read here, to show that suspending the list updates leaves it
        // alone.
        QVERIFY(!IDBParamContainer::isChangeNotifySuspended());
        DBParamContainerList::suspendUpdateSignals();
        ItemsScrollArea::resumeListUpdate();
        QVERIFY(!ItemsScrollArea::isListUpdateSuspended());
        QVERIFY(DBParamContainerList::updateSignalsSuspended());
        DBParamContainerList::resumeUpdateSignals();
    }

    // Lists by type.

    void typeListIsOneProgramWideListPerType()
    {
        QCOMPARE(&DBParamContainerListType<Device>::instance(),
                 &DBParamContainerListType<Device>::instance());
        // The two instances are different template types, so both are cast to the common base
        // before their addresses are compared.
        QVERIFY(
            static_cast<DBParamContainerList *>(&DBParamContainerListType<Device>::instance())
            != static_cast<DBParamContainerList *>(&DBParamContainerListType<Levels>::instance()));
    }

    // This list outlives the test. The count of 2 relies on it being empty at the start, so both
    // devices are taken out again at the end.
    void devicesOfBothKindsShareTheOneTypeListAndWalkTyped()
    {
        auto &devices = DBParamContainerListType<Device>::instance();
        RfDevice rf(12);
        LightDevice light(11);
        rf.addToTypeList();
        light.addToTypeList();
        QCOMPARE(devices.count(), 2);
        QList<int> visited;
        devices.forEachType([&visited](Device *d) { visited.append(d->getId()); });
        // light was filed second but shows first, as both are filed by id.
        QCOMPARE(visited, (QList<int> {11, 12}));
        QCOMPARE(devices.getById(12), static_cast<Device *>(&rf));
        QCOMPARE(devices.findIfType([](Device *d) { return d->getTypeName() == "deviceRf"; }),
                 static_cast<Device *>(&rf));
        QCOMPARE(devices.findIfType([](Device *) { return false; }), nullptr);

        rf.removeFromTypeList();
        light.removeFromTypeList();
        QCOMPARE(devices.count(), 0);
    }

    // The base addContainer takes any object, so a list for Device can hold an Item that is no
    // Device. The typed lookup and walk have to pass over it instead of casting blindly.
    void getByIdIsNullForMissingIdsAndOtherTypes()
    {
        DBParamContainerListType<Device> devices;
        Item other(3);
        RfDevice rf(4);
        devices.addContainer(&other, -1);
        devices.addContainer(&rf, -1);
        QCOMPARE(devices.getById(3), nullptr);
        QCOMPARE(devices.getById(99), nullptr);
        QCOMPARE(devices.getById(4), static_cast<Device *>(&rf));
        QList<int> visited;
        devices.forEachType([&visited](Device *d) { visited.append(d->getId()); });
        QCOMPARE(visited, QList<int> {4});
    }

    // Each callback removes the object it is visiting; a walk over the live entries could skip the
    // next one or run off the end.
    void forEachTypeVisitsAllWhenTheCallbackRemovesItsObject()
    {
        DBParamContainerListType<Device> devices;
        RfDevice a(1), b(2), c(3);
        for (Device *d :
             {static_cast<Device *>(&a), static_cast<Device *>(&b), static_cast<Device *>(&c)})
            devices.addContainer(d, -1);
        QList<int> visited;
        devices.forEachType([&](Device *d) {
            visited.append(d->getId());
            devices.removeContainer(d);
        });
        QCOMPARE(visited, (QList<int> {1, 2, 3}));
        QCOMPARE(devices.count(), 0);
    }

    // Levels does not override typeList and gets null from the base, so adding and removing must
    // cope with having no list.
    void typeWithoutListChangesNoList()
    {
        Levels levels(5);
        const int before = DBParamContainerListType<Levels>::instance().count();
        levels.addToTypeList();
        levels.removeFromTypeList();
        QCOMPARE(levels.typeList(), nullptr);
        QCOMPARE(DBParamContainerListType<Levels>::instance().count(), before);
    }

    void removeFromTypeListLeavesAnotherObjectOfTheSameId()
    {
        auto &devices = DBParamContainerListType<Device>::instance();
        RfDevice filed(21);
        RfDevice twin(21);
        filed.addToTypeList();
        // The id 21 is taken, so twin is not filed. Its removal must compare the object and not
        // only the id, or it would throw out filed.
        twin.addToTypeList();
        QCOMPARE(devices.getById(21), static_cast<Device *>(&filed));
        twin.removeFromTypeList();
        QCOMPARE(devices.getById(21), static_cast<Device *>(&filed));
        // An object with id 0 that was never filed can be removed without any effect.
        RfDevice unsaved(0);
        unsaved.removeFromTypeList();
        filed.removeFromTypeList();
        QCOMPARE(devices.count(), 0);
    }
};

// Q_OBJECT is used in a source file, so the generated moc code has to be included below it.
QTEST_MAIN(TestLists)
#include "tst_lists.moc"
