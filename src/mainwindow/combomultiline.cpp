/*
 * Keeps a combo box whose rows are ticked in the model, with two caches beside it: the texts of
 * the ticked rows and the one line drawn on the closed box. A tick change writes the model first,
 * then rebuilds the texts, then cuts the line from them; each step reads the result of the one
 * before. While m_writing is set, the box's own item writes do not start that rebuilding. Painting
 * draws the cached line and then applies the stored filter to the rows.
 */
#include "mainwindow/combomultiline.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace {

// The text area: 4 pixels in from the left, 1 down from the top, 22 in from the right, where
// the arrow is.
constexpr int marginLeft = 4;
constexpr int marginTop = 1;
constexpr int marginRight = 22;

} // namespace

ComboMultiline::ComboMultiline(QWidget *parent) : QComboBox(parent)
{
    followModel();
    // Empty, not the no-filter value: the first paint resets every row.
    m_filterText = QString(QLatin1String(""));
}

ComboMultiline::~ComboMultiline() = default;

// A marker for rows that are already reset, as opposed to the empty text, which means that a reset
// is still due.
QString ComboMultiline::noFilter()
{
    return QStringLiteral("_n_o_f_i_l_t_r_e_");
}

QStandardItemModel *ComboMultiline::standardModel() const
{
    return qobject_cast<QStandardItemModel *>(model());
}

// The connections belong to the model object, so a newly set model needs another call; being
// unique, they do not run the slots twice after a repeated call.
void ComboMultiline::followModel()
{
    QAbstractItemModel *rows = model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, &ComboMultiline::slotModelRowsInserted,
            Qt::UniqueConnection);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &ComboMultiline::slotModelRowsRemoved,
            Qt::UniqueConnection);
    if (QStandardItemModel *standard = standardModel())
        connect(standard, &QStandardItemModel::itemChanged, this,
                &ComboMultiline::slotModelItemChanged, Qt::UniqueConnection);
}

void ComboMultiline::setRowsFrom(const QAbstractItemModel *source)
{
    QStandardItemModel *own = standardModel();
    if (!own) {
        // A model set from outside is replaced by one of the box's own.
        own = new QStandardItemModel(this);
        setModel(own);
        followModel();
    }
    m_writing = true;
    // The source is read after this, so it must not be the box's own model.
    own->removeRows(0, own->rowCount());
    m_writing = false;
    const int rows = source ? source->rowCount() : 0;
    QList<QStandardItem *> copies;
    copies.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QMap<int, QVariant> roles = source->itemData(source->index(row, 0));
        auto *item = new QStandardItem;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            if (it.key() != Qt::CheckStateRole)
                item->setData(it.value(), it.key());
        copies.append(item);
    }
    // One insertion: the rows become checkable in one pass.
    own->invisibleRootItem()->appendRows(copies);
    updateCheckedItems();
    updateDisplayText();
    update();
}

void ComboMultiline::slotModelRowsInserted(const QModelIndex &parent, int first, int last)
{
    QAbstractItemModel *rows = model();
    // Each item written below signals a change; unguarded, 1000 new rows would cause at least 1000
    // scans of 1000 rows. The earlier value is put back at the end, so a call inside another
    // guarded write keeps that guard.
    const bool wasWriting = m_writing;
    m_writing = true;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = rows->index(row, modelColumn(), parent);
        if (QStandardItemModel *standard = standardModel()) {
            if (QStandardItem *item = standard->itemFromIndex(index)) {
                // Replaces the item's default flags: the row can be ticked but neither selected
                // nor edited.
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                item->setCheckState(Qt::Unchecked);
            }
        } else {
            rows->setData(index, Qt::Unchecked, Qt::CheckStateRole);
        }
    }
    m_writing = wasWriting;
}

void ComboMultiline::slotModelRowsRemoved(const QModelIndex &, int, int)
{
    updateCheckedItems();
}

void ComboMultiline::slotModelItemChanged(QStandardItem *)
{
    if (m_writing)
        return;
    updateCheckedItems();
}

// Leaves the cached texts and line as they were; the caller rebuilds them once after its last
// write.
void ComboMultiline::setRowChecked(int row, bool checked)
{
    const bool wasWriting = m_writing;
    m_writing = true;
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    model()->setData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    m_writing = wasWriting;
}

void ComboMultiline::updateCheckedItems()
{
    m_checkedItems.clear();
    for (int row = 0; row < count(); ++row)
        if (itemData(row, Qt::CheckStateRole).toInt() == Qt::Checked)
            m_checkedItems.append(itemText(row));
}

// Reads the model, not the cached texts, which cannot tell rows of one caption apart: with A, A, B
// and the last two ticked it gives 1 and 2.
QList<int> ComboMultiline::checkedRows() const
{
    QList<int> rows;
    for (int row = 0; row < count(); ++row)
        if (itemData(row, Qt::CheckStateRole).toInt() == Qt::Checked)
            rows.append(row);
    return rows;
}

QVariantList ComboMultiline::checkedData(int role) const
{
    QVariantList values;
    for (int row : checkedRows())
        values.append(itemData(row, role));
    return values;
}

// Starts from the full list at each call, so a wider box gets back what was cut before. A box 126
// wide leaves 126 - 4 - 22 = 100 pixels; a longer text loses characters from its end until it fits
// with the dots, and a very narrow box shows the dots alone.
void ComboMultiline::updateDisplayText()
{
    m_displayText = m_checkedItems.join(QStringLiteral(", "));
    const int available = width() - marginLeft - marginRight;
    const QFontMetrics metrics(font());
    if (metrics.horizontalAdvance(m_displayText) <= available)
        return;
    const QString dots = QStringLiteral("...");
    while (!m_displayText.isEmpty() && metrics.horizontalAdvance(m_displayText + dots) > available)
        m_displayText.chop(1);
    m_displayText += dots;
}

void ComboMultiline::afterTickChange()
{
    // Turning the marker back into the empty text makes the next paint reset the rows once more; a
    // real filter text stays in force.
    if (m_filterText == noFilter())
        m_filterText = QString(QLatin1String(""));
    updateCheckedItems();
    updateDisplayText();
    repaint();
}

void ComboMultiline::setCheckedItems(const QStringList &texts)
{
    // Only the first match is ticked, so with rows A, A, B the list A, A ticks row 0 alone;
    // unknown texts are passed over.
    for (const QString &text : texts) {
        const int row = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row >= 0)
            setRowChecked(row, true);
    }
    afterTickChange();
}

void ComboMultiline::toggleItem(const QString &text)
{
    const int row = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        setRowChecked(row, itemData(row, Qt::CheckStateRole).toInt() == Qt::Unchecked);
    afterTickChange();
}

void ComboMultiline::toggleRow(int row)
{
    if (row >= 0 && row < count())
        setRowChecked(row, itemData(row, Qt::CheckStateRole).toInt() == Qt::Unchecked);
    afterTickChange();
}

void ComboMultiline::uncheckAll()
{
    for (int row = 0; row < count(); ++row)
        setRowChecked(row, false);
    updateCheckedItems();
    updateDisplayText();
    repaint();
}

// Passing noFilter() after a real filter leaves the rows greyed as they are; the empty text is
// what brings them back.
void ComboMultiline::setFilterText(const QString &text)
{
    m_filterText = text;
}

void ComboMultiline::applyFilter()
{
    if (m_filterText == noFilter())
        return;
    QStandardItemModel *standard = standardModel();
    if (!standard)
        return;
    const bool wasWriting = m_writing;
    m_writing = true;
    // An empty text resets the rows once and then becomes the marker; a real text is compared
    // again at each paint.
    const bool reset = m_filterText.isEmpty();
    for (int row = 0; row < standard->rowCount(); ++row) {
        QStandardItem *item = standard->item(row, modelColumn());
        if (!item)
            continue;
        const bool shown = reset || item->text().contains(m_filterText, Qt::CaseInsensitive);
        const Qt::ItemFlags flags
            = shown ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled;
        // Only differences are written, because a changed item signals the model's views and this
        // runs while painting.
        if (item->flags() != flags)
            item->setFlags(flags);
        const QBrush background(shown ? Qt::white : Qt::gray);
        if (item->background() != background)
            item->setBackground(background);
    }
    m_writing = wasWriting;
    if (reset)
        m_filterText = noFilter();
}

void ComboMultiline::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect area = rect().adjusted(marginLeft, marginTop, -marginRight, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, m_displayText);
    applyFilter();
}

void ComboMultiline::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    updateDisplayText();
}
