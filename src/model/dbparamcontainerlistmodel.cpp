/*
 * Presents an object list to Qt views as flat rows that hold only object ids. Each updated()
 * signal rebuilds the ids from the list's order map inside a model reset, and data() looks the
 * object up again by id whenever a view asks. Widgets can hook into the two ends of that reset to
 * restore their choice.
 */
#include "model/dbparamcontainerlistmodel.h"

#include <memory>

#include "model/dbparamcontainerlist.h"
#include "model/idbparamcontainer.h"

DBParamContainerListModel::DBParamContainerListModel(DBParamContainerList *list, QObject *parent)
    : QAbstractListModel(parent)
{
    setContainerList(list);
}

DBParamContainerListModel::~DBParamContainerListModel() = default;

void DBParamContainerListModel::setContainerList(DBParamContainerList *list)
{
    // Without this, changes in the former list would go on resetting the model.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list)
        connect(list, &DBParamContainerList::updated, this, &DBParamContainerListModel::reload);
    reload();
}

void DBParamContainerListModel::keepChosenAcrossReload(QObject *widget, std::function<int()> chosen,
                                                       std::function<void(int)> choose)
{
    // The two lambdas run at different times, so they share one integer on the heap; it is freed
    // once both connections are gone.
    auto idBeforeReload = std::make_shared<int>(0);
    connect(this, &QAbstractItemModel::modelAboutToBeReset, widget,
            [idBeforeReload, chosen] { *idBeforeReload = chosen(); });
    connect(this, &QAbstractItemModel::modelReset, widget,
            [idBeforeReload, choose] { choose(*idBeforeReload); });
}

void DBParamContainerListModel::reload()
{
    // Must come before the rows are cleared: it emits modelAboutToBeReset, and a widget reading
    // its chosen id at that moment still finds the old rows.
    beginResetModel();
    m_rows.clear();
    if (m_list) {
        const QMultiMap<int, IDBParamContainer *> byOrder = m_list->orderMap();
        for (auto it = byOrder.cbegin(); it != byOrder.cend(); ++it)
            m_rows.append(it.value()->getId());
    }
    endResetModel();
}

int DBParamContainerListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows only under the invalid root index; no row has children.
    return parent.isValid() ? 0 : m_rows.size();
}

IDBParamContainer *DBParamContainerListModel::objectAt(int row) const
{
    // Rows keep ids, not pointers: an object that left the list (or was destroyed) before
    // the model reloaded gives nothing rather than a dangling pointer.
    if (row < 0 || row >= m_rows.size() || !m_list)
        return nullptr;
    return m_list->getContainerById(m_rows.at(row));
}

int DBParamContainerListModel::rowOfId(int id) const
{
    return m_rows.indexOf(id);
}

QVariant DBParamContainerListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index, a row out of range and an id no longer in the list all end as an empty
    // QVariant.
    IDBParamContainer *object = index.isValid() ? objectAt(index.row()) : nullptr;
    if (!object)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return object->getCaption();
    if (role == Qt::UserRole)
        return object->getId();
    if (role == Qt::BackgroundRole)
        return object->getListBackground();
    return QVariant();
}
