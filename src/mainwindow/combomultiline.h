#pragma once

#include <QComboBox>
#include <QList>
#include <QStringList>

class QAbstractItemModel;
class QStandardItem;
class QStandardItemModel;

// A combo box whose rows carry check boxes, so that several entries can be picked at once.
// The closed box shows the picked entries as one line joined by ", ", cut with "..." when it
// does not fit. A filter text greys out and disables the rows that do not contain it (from
// the next paint on). The journal tab uses it as its object choice.
//
// The box owns its model: rows handed over from another model are copied (texts, ids under
// Qt::UserRole and the other roles), so the giver may delete its model at any time. Rows are
// told apart by their position, never by their text: two objects of one caption stay two
// rows, each with its own id.
class ComboMultiline : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList checkedItems READ checkedItems WRITE setCheckedItems)
public:
    explicit ComboMultiline(QWidget *parent = nullptr);
    ~ComboMultiline() override;

    // The display texts of the ticked rows, in row order.
    QStringList checkedItems() const { return m_checkedItems; }
    // Ticks the rows of these texts (exact case); rows not named keep their tick.
    void setCheckedItems(const QStringList &texts);
    // The rows ticked, in row order.
    QList<int> checkedRows() const;
    // The values under the role of the ticked rows (Qt::UserRole: the object ids).
    QVariantList checkedData(int role = Qt::UserRole) const;

    // Replaces the rows by copies of the rows of the model's first column (all its roles);
    // null empties the box. Every row arrives unticked.
    void setRowsFrom(const QAbstractItemModel *model);

    // Stored now, applied at the next paint.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    // The value the filter text takes once the rows were reset with no filter.
    static QString noFilter();

    // Flips the tick of the first row with that text (exact case).
    void toggleItem(const QString &text);
    // Flips the tick of the row.
    void toggleRow(int row);
    void uncheckAll();

    void updateCheckedItems();
    void updateDisplayText();
    QString shownText() const { return m_displayText; }

    QStandardItemModel *standardModel() const;

public slots:
    void slotModelRowsInserted(const QModelIndex &parent, int first, int last);
    void slotModelRowsRemoved(const QModelIndex &parent, int first, int last);
    void slotModelItemChanged(QStandardItem *item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Writes of the box's own: the item-changed slot stays out of them.
    void setRowChecked(int row, bool checked);
    void afterTickChange();
    void applyFilter();
    void followModel();

    QStringList m_checkedItems;
    QString m_displayText;
    QString m_filterText;
    bool m_writing = false;
};
