/*
 * Holds journal rows for Qt views and finds a row by its record id without scanning the table each
 * time. Every row has a serial number, its row index plus firstSerial, and a hash maps the id text
 * to the serial of the topmost row showing it. Adding rows at either end keeps the hash usable;
 * changes that upset it set indexStale, and the next rowOfId rebuilds it. Code that changes the
 * rows must keep to this and also notify the views.
 */
#include "events/modeltablelog.h"

#include <QColor>

namespace {

// The colour of a record's row: its level's, as the alarm pop-up shows it; black for the
// types that have no level colour.
QColor levelColour(const QString &typeCaption)
{
    if (typeCaption == QStringLiteral("Авария"))
        return QColor(Qt::red);
    if (typeCaption == QStringLiteral("Предупреждение"))
        return QColor(Qt::blue);
    return QColor(Qt::black);
}

} // namespace

ModelTableLog::ModelTableLog(QObject *parent) : QAbstractTableModel(parent) { }

ModelTableLog::~ModelTableLog() = default;

// A cell has no children: answering the row count for every parent would make a view
// that walks the model see the table again under each cell, without end.
int ModelTableLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int ModelTableLog::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant ModelTableLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const Row &row = rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.value(index.column());
    case Qt::ForegroundRole:
        return levelColour(row.value(ColumnType).toString());
    case Qt::ToolTipRole: {
        // A cell narrower than its text still shows it whole when pointed at.
        const QString shown = row.value(index.column()).toString();
        return shown.isEmpty() ? QVariant() : QVariant(shown);
    }
    default:
        return QVariant();
    }
}

QString ModelTableLog::text(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= ColumnCount)
        return QString();
    return rows.at(row).at(column).toString();
}

bool ModelTableLog::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rows.size() || role != Qt::EditRole)
        return false;
    if (index.column() >= ColumnCount)
        return false;
    rows[index.row()][index.column()] = value;
    // The index covers only the id cell, so edits to other columns leave it usable.
    if (index.column() == ColumnId)
        indexStale = true;
    emit dataChanged(index, index);
    return true;
}

QVariant ModelTableLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section;
    switch (section) {
    case ColumnObject:
        return tr("Объект");
    case ColumnUser:
        return tr("Пользователь");
    case ColumnTime:
        return tr("Время");
    case ColumnDescription:
        return tr("Описание");
    case ColumnType:
        return tr("Тип");
    case ColumnComment:
        return tr("Комментарий");
    case ColumnId:
        return tr("Глобальный номер");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ModelTableLog::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index);
}

void ModelTableLog::beginInsert(int first, int last)
{
    beginInsertRows(QModelIndex(), first, last);
}

void ModelTableLog::endInsert()
{
    endInsertRows();
}

// The result has exactly ColumnCount cells: absent texts become empty strings and surplus ones are
// dropped, so a row can be indexed by column.
ModelTableLog::Row ModelTableLog::makeRow(const QStringList &texts)
{
    Row row(ColumnCount, QVariant(QString()));
    for (int i = 0; i < ColumnCount && i < texts.size(); ++i)
        row[i] = texts.at(i);
    return row;
}

// Serials spare a prepend from renumbering. With firstSerial 0, a new top row gets serial -1 and
// firstSerial becomes -1; the old top row keeps serial 0 and is now found at 0 - (-1) = 1. The
// first row of an empty table also goes this way.
void ModelTableLog::insertRowAt(int at, const QStringList &texts)
{
    const Row row = makeRow(texts);
    const QString id = row.at(ColumnId).toString();
    if (at == 0) {
        rows.prepend(row);
        --firstSerial;
        // The new first row is the first one showing its number.
        if (!indexStale)
            serialOfId.insert(id, firstSerial);
    } else if (at == rows.size()) {
        rows.append(row);
        // A number already indexed belongs to a row higher up, which keeps it.
        if (!indexStale && !serialOfId.contains(id))
            serialOfId.insert(id, firstSerial + rows.size() - 1);
    } else {
        rows.insert(at, row);
        indexStale = true;
    }
}

void ModelTableLog::forgetRowAt(int row)
{
    const QString id = rows.at(row).at(ColumnId).toString();
    // The default, firstSerial - 1, lies before the first row, so an id missing from the index
    // never matches.
    if (!indexStale && serialOfId.value(id, firstSerial - 1) == firstSerial + row) {
        // Another row lower down may show the same number: it is found again on next use.
        indexStale = true;
    }
    if (row == 0) {
        rows.removeFirst();
        // The remaining rows keep their serials: when firstSerial goes from 3 to 4, the row with
        // serial 4 moves from row 1 to row 0.
        ++firstSerial;
    } else if (row == rows.size() - 1) {
        rows.removeLast();
    } else {
        rows.removeAt(row);
        indexStale = true;
    }
}

// Takes a pass over the whole table, but only when a lookup needs it, so a series of changes costs
// one rebuild. Serials restart equal to the row indexes.
void ModelTableLog::rebuildIndex() const
{
    serialOfId.clear();
    serialOfId.reserve(rows.size());
    firstSerial = 0;
    // From the bottom up, so that the first row of a number is the one kept.
    for (int r = rows.size() - 1; r >= 0; --r)
        serialOfId.insert(rows.at(r).at(ColumnId).toString(), r);
    indexStale = false;
}

// Ids are compared as text, so a cell is found only if it holds the plain decimal form that
// QString::number gives.
int ModelTableLog::rowOfId(int id) const
{
    if (indexStale)
        rebuildIndex();
    const auto found = serialOfId.constFind(QString::number(id));
    if (found == serialOfId.constEnd())
        return -1;
    return int(found.value() - firstSerial);
}

// Sends no signal, so the caller has to announce the row, as with beginInsert and endInsert.
// Position -1 appends here, whereas addRow clamps it to the top.
void ModelTableLog::addRowQuiet(const QStringList &texts, int position)
{
    insertRowAt(position < 0 || position > rows.size() ? rows.size() : position, texts);
}

void ModelTableLog::addRow(const QStringList &texts, int position)
{
    const int at = qBound(0, position, rows.size());
    beginInsertRows(QModelIndex(), at, at);
    insertRowAt(at, texts);
    endInsertRows();
}

void ModelTableLog::prependRows(const QList<QStringList> &added)
{
    if (added.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, added.size() - 1);
    // Goes backwards because each insert lands at row 0: adding A, B above C inserts B, then A,
    // and gives A, B, C.
    for (int i = added.size() - 1; i >= 0; --i)
        insertRowAt(0, added.at(i));
    endInsertRows();
}

void ModelTableLog::appendRows(const QList<QStringList> &added)
{
    if (added.isEmpty())
        return;
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + added.size() - 1);
    for (const QStringList &texts : added)
        insertRowAt(rows.size(), texts);
    endInsertRows();
}

void ModelTableLog::removeRowAt(int row)
{
    if (row < 0 || row >= rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    forgetRowAt(row);
    endRemoveRows();
}

void ModelTableLog::clear()
{
    // An empty table has no range to announce: the last row would be -1, before the first.
    if (rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, rows.size() - 1);
    rows.clear();
    serialOfId.clear();
    firstSerial = 0;
    indexStale = false;
    endRemoveRows();
}

bool ModelTableLog::setCommentAndUser(int id, const QString &comment, const QString &user)
{
    const int r = rowOfId(id);
    if (r < 0)
        return false;
    rows[r][ColumnUser] = user;
    rows[r][ColumnComment] = comment;
    emit dataChanged(index(r, ColumnUser), index(r, ColumnComment));
    return true;
}

bool ModelTableLog::updateRowOfId(int id, const QStringList &texts)
{
    const int r = rowOfId(id);
    if (r < 0)
        return false;
    const Row row = makeRow(texts);
    // Compared before the row is replaced, while the old id is still there.
    if (row.at(ColumnId) != rows.at(r).at(ColumnId))
        indexStale = true;
    rows[r] = row;
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    return true;
}

// When the id cell is not a number the result is false, yet comment has been filled in and id set
// to 0, so check the result before using either.
bool ModelTableLog::getCommentAndId(int row, QString &comment, int &id) const
{
    if (row < 0 || row >= rows.size())
        return false;
    comment = rows.at(row).value(ColumnComment).toString();
    bool ok = false;
    id = rows.at(row).value(ColumnId).toString().toInt(&ok);
    return ok;
}
