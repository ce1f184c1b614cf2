// Graph groups: the registry of group names the graphs name in "graph.groupName".

#include "graphs/graphmodel.h"
#include "graphs/veltogrouplist.h"
#include "testapplication.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

// Checks how graphs are sorted into groups by their group name. Every test goes through groups(),
// the single shared list, so groups made by one test are still there for the next, and the tests
// that compare a group's whole member list use names of their own. A graph joins a group when its
// name is set or loaded, leaves the former one at that moment, and leaves the last one when
// destroyed. Asking for an unknown name makes the group.
class TestGraphGroups : public QObject
{
    Q_OBJECT
private slots:
    void newGraphIsInTheGroupOfTheEmptyName();
    void graphsOfOneNameShareOneGroupMadeOnce();
    void changedNameMovesTheGraphAndKeepsTheOldGroup();
    void storedNameLoadedLaterMovesTheGraph();
    void namesDifferingInCaseAreTwoGroups();
    void removingAGraphTheGroupLacksChangesNothing();
    void destroyedGraphLeavesItsGroup();

private:
    static VeltoGroupList *groups() { return VeltoGroupList::instance(); }
};

void TestGraphGroups::newGraphIsInTheGroupOfTheEmptyName()
{
    GraphModel graph;
    QVERIFY(groups()->getGroup(QString())->getGraphs().contains(&graph));
    QCOMPARE(groups()->getGroup(QString())->getName(), QString());
}

void TestGraphGroups::graphsOfOneNameShareOneGroupMadeOnce()
{
    QSignalSpy added(groups(), &VeltoGroupList::groupAdded);
    GraphModel first;
    GraphModel second;
    first.setGroupName(QStringLiteral("Цех А"));
    second.setGroupName(QStringLiteral("Цех А"));
    // Two graphs took the name but one signal came: the first setGroupName made the group, the
    // second found it. The lookup that follows must not add another.
    QCOMPARE(added.count(), 1);
    VeltoGroup *group = groups()->getGroup(QStringLiteral("Цех А"));
    QCOMPARE(added.count(), 1);
    QCOMPARE(group->getGraphs(), (QList<GraphModel *> {&first, &second}));
    // Counting over the whole list finds a duplicate that getGroup would hide, since it returns
    // one group per call.
    const auto named = std::count_if(
        groups()->getGroups().cbegin(), groups()->getGroups().cend(),
        [](const VeltoGroup *each) { return each->getName() == QStringLiteral("Цех А"); });
    QCOMPARE(named, 1);
}

void TestGraphGroups::changedNameMovesTheGraphAndKeepsTheOldGroup()
{
    GraphModel graph;
    graph.setGroupName(QStringLiteral("Старая"));
    graph.setGroupName(QStringLiteral("Новая"));
    VeltoGroup *oldGroup = groups()->getGroup(QStringLiteral("Старая"));
    QVERIFY(!oldGroup->getGraphs().contains(&graph));
    // A group that lost its last graph stays registered, so pointers to it stay usable.
    QVERIFY(groups()->getGroups().contains(oldGroup));
    QCOMPARE(groups()->getGroup(QStringLiteral("Новая"))->getGraphs(),
             QList<GraphModel *> {&graph});
    QVERIFY(!groups()->getGroup(QString())->getGraphs().contains(&graph));
}

void TestGraphGroups::storedNameLoadedLaterMovesTheGraph()
{
    GraphModel graph;
    // This is the path of a stored value, not the setter; it must regroup the graph just the same.
    QVERIFY(
        graph.loadParamValueByName(QStringLiteral("graph.groupName"), QStringLiteral("Из базы")));
    QCOMPARE(groups()->getGroup(QStringLiteral("Из базы"))->getGraphs(),
             QList<GraphModel *> {&graph});
    QVERIFY(!groups()->getGroup(QString())->getGraphs().contains(&graph));
}

void TestGraphGroups::namesDifferingInCaseAreTwoGroups()
{
    VeltoGroup *upper = groups()->getGroup(QStringLiteral("Линия"));
    VeltoGroup *lower = groups()->getGroup(QStringLiteral("линия"));
    QVERIFY(upper != lower);
    QCOMPARE(groups()->getGroup(QStringLiteral("Линия")), upper);
}

void TestGraphGroups::removingAGraphTheGroupLacksChangesNothing()
{
    GraphModel member;
    GraphModel stranger;
    member.setGroupName(QStringLiteral("Одна"));
    VeltoGroup *group = groups()->getGroup(QStringLiteral("Одна"));
    // The stranger still sits in the group of the empty name, so this removal finds no entry.
    group->removeGraph(&stranger);
    QCOMPARE(group->getGraphs(), QList<GraphModel *> {&member});
}

void TestGraphGroups::destroyedGraphLeavesItsGroup()
{
    VeltoGroup *group = groups()->getGroup(QStringLiteral("Временная"));
    {
        GraphModel graph;
        graph.setGroupName(QStringLiteral("Временная"));
        QCOMPARE(group->getGraphs().size(), 1);
    }
    // The group outlives the graph, so without this removal its list would keep a dangling
    // pointer.
    QVERIFY(group->getGraphs().isEmpty());
}

VELTONIMAR_TEST_MAIN(TestGraphGroups)
#include "tst_graphgroups.moc"
