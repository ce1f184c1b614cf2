/*
 * Turns the selection of a list view into an object id and back. The first setContainerList makes
 * the model and gives it two callbacks, one that reads the chosen id and one that chooses an id,
 * so that the choice can be restored around a reload. An id of 0 stands for no object in both
 * directions.
 */
#include "setup/dbparamcontainerlistview.h"

#include "model/dbparamcontainerlistmodel.h"
#include "model/idbparamcontainer.h"

#include <QItemSelectionModel>

DBParamContainerListView::DBParamContainerListView(QWidget *parent) : QListView(parent) { }

DBParamContainerListView::~DBParamContainerListView() = default;

void DBParamContainerListView::setContainerList(DBParamContainerList *list)
{
    // The model made first is kept, so the view's model and the reload callbacks are set up only
    // once.
    if (listModel) {
        listModel->setContainerList(list);
        return;
    }
    listModel = new DBParamContainerListModel(list, this);
    setModel(listModel);
    // A reload empties the selection; the object chosen before is chosen again when it is
    // still listed.
    listModel->keepChosenAcrossReload(
        this, [this] { return getCurrentId(); }, [this](int id) { setCurrentId(id); });
}

int DBParamContainerListView::getCurrentId() const
{
    const QItemSelectionModel *selection = selectionModel();
    if (!selection)
        return 0;
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return 0;
    // The first in row order, whatever order the rows were selected in.
    QModelIndex first = rows.first();
    for (const QModelIndex &row : rows) {
        if (row.row() < first.row())
            first = row;
    }
    return first.data(Qt::UserRole).toInt();
}

void DBParamContainerListView::setCurrentId(int id)
{
    if (!listModel)
        return;
    // Id 0 skips the lookup and takes row -1, which has no valid index, so both the selection and
    // the current index are cleared.
    const int row = id != 0 ? listModel->rowOfId(id) : -1;
    const QModelIndex index = listModel->index(row, 0);
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clear();
}

void DBParamContainerListView::setCurrentObject(IDBParamContainer *object)
{
    setCurrentId(object ? object->getId() : 0);
}
