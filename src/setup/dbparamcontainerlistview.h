#pragma once

#include <QListView>

class DBParamContainerList;
class DBParamContainerListModel;
class IDBParamContainer;

// A list view over an object list: one row per object by caption, each carrying the object
// id. The rows follow the list's updated(); the current object stays current across such an
// update, and when it left the list no row is current or selected, so that an action on "the
// selected object" never reaches a neighbour the operator did not choose.
class DBParamContainerListView : public QListView
{
    Q_OBJECT
public:
    explicit DBParamContainerListView(QWidget *parent = nullptr);
    ~DBParamContainerListView() override;

    // Shows the list's objects through the view's own model, made on the first call; later
    // calls point that model at the new list. Without a list the view shows nothing.
    void setContainerList(DBParamContainerList *list);
    // The object id of the first selected row, 0 when no row is selected.
    int getCurrentId() const;
    // Makes the row of that object current and selected; an id that is not shown leaves no
    // row current. Without a list nothing happens.
    void setCurrentId(int id);
    // The same by the object's id; null leaves no row current.
    void setCurrentObject(IDBParamContainer *object);

private:
    DBParamContainerListModel *listModel = nullptr;
};
