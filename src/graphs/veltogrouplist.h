#pragma once

#include <QList>
#include <QObject>
#include <QString>

class GraphModel;

// The graphs that name one group ("graph.groupName"). The group does not own its graphs.
class VeltoGroup : public QObject
{
    Q_OBJECT
public:
    explicit VeltoGroup(const QString &name);
    ~VeltoGroup() override;

    const QString &getName() const { return name; }
    // The graphs in the order they entered.
    const QList<GraphModel *> &getGraphs() const { return graphs; }
    // Appends the graph, also when it is in the group already.
    void addGraph(GraphModel *graph);
    // Removes the first entry of the graph and cuts its connections to the group; nothing
    // when the group does not hold it.
    void removeGraph(GraphModel *graph);

signals:
    void graphAdded(GraphModel *graph);
    void graphDeleted(GraphModel *graph);
    void groupDeleted(VeltoGroup *group);

public slots:
    void onGraphDeleted();

private:
    QString name;
    QList<GraphModel *> graphs;
};

// The one registry of graph groups by name. A group is made the first time its name is
// asked for (the empty name included); names are compared exactly, letter case included.
// Groups live until the program ends; the list does not delete them.
class VeltoGroupList : public QObject
{
    Q_OBJECT
public:
    static VeltoGroupList *instance();
    ~VeltoGroupList() override;

    // The group of the name, made (and announced by groupAdded) when there is none.
    VeltoGroup *getGroup(const QString &name);
    const QList<VeltoGroup *> &getGroups() const { return groups; }
    void addGraph(GraphModel *graph, const QString &groupName);
    void moveGraph(GraphModel *graph, const QString &oldName, const QString &newName);
    void removeGraph(GraphModel *graph, const QString &groupName);

signals:
    void groupAdded(VeltoGroup *group);

public slots:
    void onGroupDeleted(VeltoGroup *group);

private:
    VeltoGroupList() = default;
    QList<VeltoGroup *> groups;
};
