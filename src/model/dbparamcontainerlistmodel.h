#pragma once

#include <QAbstractListModel>
#include <QPointer>

#include <functional>

class DBParamContainerList;
class IDBParamContainer;

// A list model over an object list: one row per object in the list's display order, the
// caption as display text, the object id as Qt::UserRole and the object's own row colour
// (getListBackground) as the background. It does not sort; it follows the list through its
// updated() signal as a reset, so views learn of added and removed rows. Without a list it
// has no rows.
class DBParamContainerListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    DBParamContainerListModel(DBParamContainerList *list, QObject *parent = nullptr);
    ~DBParamContainerListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The object of the row, or null for a row outside the list.
    IDBParamContainer *objectAt(int row) const;
    // The row of the object with that id, -1 when it is not shown.
    int rowOfId(int id) const;
    // Points the model at another list (or none) and reloads.
    void setContainerList(DBParamContainerList *list);
    // For a widget that shows the rows: a reload is a reset, which loses the widget's
    // choice, so the id it shows as chosen is read when a reload begins and handed back
    // when it ends (an id no longer listed is handed back too; the widget decides). The
    // connections live as long as the widget.
    void keepChosenAcrossReload(QObject *widget, std::function<int()> chosen,
                                std::function<void(int)> choose);

private:
    void reload();

    QPointer<DBParamContainerList> m_list;
    // The ids of the rows: an object that left the list is found no more.
    QList<int> m_rows;
};
