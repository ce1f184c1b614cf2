/*
 * Files graphs under named groups, holding plain pointers to them. Adding, moving and removing in
 * the registry go through getGroup(), which makes a missing group, so even a removal under a new
 * name registers that name. A group leaves the registry through onGroupDeleted() once it emits
 * groupDeleted.
 */
#include "graphs/veltogrouplist.h"

#include "graphs/graphmodel.h"

VeltoGroup::VeltoGroup(const QString &groupName) : name(groupName) { }

VeltoGroup::~VeltoGroup() = default;

void VeltoGroup::addGraph(GraphModel *graph)
{
    graphs.append(graph);
}

void VeltoGroup::removeGraph(GraphModel *graph)
{
    if (!graphs.removeOne(graph))
        return;
    if (graph)
        QObject::disconnect(graph, nullptr, this, nullptr);
}

void VeltoGroup::onGraphDeleted() { }

VeltoGroupList *VeltoGroupList::instance()
{
    static VeltoGroupList list;
    return &list;
}

VeltoGroupList::~VeltoGroupList() = default;

VeltoGroup *VeltoGroupList::getGroup(const QString &name)
{
    for (VeltoGroup *group : qAsConst(groups)) {
        if (group->getName() == name)
            return group;
    }
    auto *group = new VeltoGroup(name);
    // Listed before groupAdded goes out, so a receiver asking for the same name finds this group
    // instead of making a second one.
    groups.append(group);
    connect(group, &VeltoGroup::groupDeleted, this, &VeltoGroupList::onGroupDeleted,
            Qt::UniqueConnection);
    emit groupAdded(group);
    return group;
}

void VeltoGroupList::addGraph(GraphModel *graph, const QString &groupName)
{
    getGroup(groupName)->addGraph(graph);
}

void VeltoGroupList::moveGraph(GraphModel *graph, const QString &oldName, const QString &newName)
{
    getGroup(oldName)->removeGraph(graph);
    getGroup(newName)->addGraph(graph);
}

void VeltoGroupList::removeGraph(GraphModel *graph, const QString &groupName)
{
    getGroup(groupName)->removeGraph(graph);
}

void VeltoGroupList::onGroupDeleted(VeltoGroup *group)
{
    if (!groups.contains(group))
        return;
    disconnect(group, nullptr, this, nullptr);
    // Only the entry goes; the group object itself is not deleted here.
    groups.removeAll(group);
}
