#pragma once

#include <QComboBox>

class DBParamContainerList;
class DBParamContainerListModel;
class IDBParamContainer;

// A combo box over an object list: one item per object by caption, each carrying the
// object id. The items follow the list's updated(); the current object stays current
// across such an update, and when it left the list no item is current, so a save never
// picks up a neighbour the operator did not choose. A long caption does not widen the form:
// the combo is as wide as its layout makes it, the chosen caption is whole in its tool tip and
// the drop-down list shows every caption whole.
class DBParamContainerListCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit DBParamContainerListCombo(QWidget *parent = nullptr);
    ~DBParamContainerListCombo() override;

    // Shows the list's objects through the combo's own model, made on the first call;
    // later calls point that model at the new list.
    void setContainerList(DBParamContainerList *list);
    // The object id of the current item, 0 when no item is current.
    int getCurrentId() const;
    // Makes the item of that object current; an id that is not shown leaves no item current.
    void setCurrentId(int id);
    // The same by the object's id; null leaves no item current.
    void setCurrentObject(IDBParamContainer *object);

    void showPopup() override;

private:
    DBParamContainerListModel *listModel = nullptr;
};
