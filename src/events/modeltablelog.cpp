#include "events/modeltablelog.h"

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
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return rows.at(index.row()).value(index.column());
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

ModelTableLog::Row ModelTableLog::makeRow(const QStringList &texts)
{
    Row row(ColumnCount, QVariant(QString()));
    for (int i = 0; i < ColumnCount && i < texts.size(); ++i)
        row[i] = texts.at(i);
    return row;
}

void ModelTableLog::addRowQuiet(const QStringList &texts, int position)
{
    if (position < 0 || position > rows.size())
        rows.append(makeRow(texts));
    else
        rows.insert(position, makeRow(texts));
}

void ModelTableLog::addRow(const QStringList &texts, int position)
{
    int at = position;
    if (at < 0)
        at = 0;
    else if (at > rows.size())
        at = rows.size();
    beginInsertRows(QModelIndex(), at, at);
    rows.insert(at, makeRow(texts));
    endInsertRows();
}

void ModelTableLog::removeRowAt(int row)
{
    if (row < 0 || row >= rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    rows.removeAt(row);
    endRemoveRows();
}

void ModelTableLog::clear()
{
    while (!rows.isEmpty())
        removeRowAt(0);
}

bool ModelTableLog::setCommentAndUser(int id, const QString &comment, const QString &user)
{
    const QVariant key = QString::number(id);
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).value(ColumnId) != key)
            continue;
        rows[r][ColumnUser] = user;
        rows[r][ColumnComment] = comment;
        emit dataChanged(index(r, ColumnUser), index(r, ColumnComment));
        return true;
    }
    return false;
}

bool ModelTableLog::getCommentAndId(int row, QString &comment, int &id) const
{
    if (row < 0 || row >= rows.size())
        return false;
    comment = rows.at(row).value(ColumnComment).toString();
    bool ok = false;
    id = rows.at(row).value(ColumnId).toString().toInt(&ok);
    return ok;
}
