#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The table behind the journal tab: seven text columns, one row per shown record. It
// holds no journal logic; the journal store fills, clears and updates it.
//
// A journal stream adds a row at the top for every record and changes rows by record
// number: both cost the same whatever the number of rows held. The row of a record number
// is found through an index kept beside the rows (rows added at the top or the bottom keep
// it; a row put in the middle or a changed number makes it be built again on next use).
class ModelTableLog : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColumnObject = 0,
        ColumnUser = 1,
        ColumnTime = 2,
        ColumnDescription = 3,
        ColumnType = 4,
        ColumnComment = 5,
        ColumnId = 6,
        ColumnCount = 7
    };

    explicit ModelTableLog(QObject *parent = nullptr);
    ~ModelTableLog() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Announce a block of rows first..last at the top level; rows then come quietly.
    void beginInsert(int first, int last);
    void endInsert();
    // Appends (negative or too large position) or inserts the row without announcing it.
    void addRowQuiet(const QStringList &texts, int position);
    // Puts the row first (negative position), appends it (too large) or inserts it, and
    // announces the row where it really lands.
    void addRow(const QStringList &texts, int position);
    void removeRowAt(int row);
    // Removes every row, announced as one removal: a view attached to a journal of tens of
    // thousands of rows lays itself out once, not once per row.
    void clear();
    // Puts the rows, in their order, above the first row, announced as one insertion.
    void prependRows(const QList<QStringList> &rows);
    // Puts the rows, in their order, below the last row, announced as one insertion.
    void appendRows(const QList<QStringList> &rows);
    // The first row showing the record number, -1 when none.
    int rowOfId(int id) const;
    // The first row showing the record number takes the texts (a row of seven texts); the
    // views are told its cells changed. False when no row shows the number.
    bool updateRowOfId(int id, const QStringList &texts);
    // First row showing the record id: its comment and user cells change; false when none.
    bool setCommentAndUser(int id, const QString &comment, const QString &user);
    // Comment and record number of the row; false for a row outside the table or a record
    // number that is not an integer.
    bool getCommentAndId(int row, QString &comment, int &id) const;
    // The shown text of a cell, empty outside the table: what the file exports read, without
    // a model index and a variant for every cell of a journal of tens of thousands of rows.
    QString text(int row, int column) const;

private:
    // A value per column, in column order.
    using Row = QVector<QVariant>;
    static Row makeRow(const QStringList &texts);
    void insertRowAt(int at, const QStringList &texts);
    void forgetRowAt(int row);
    void rebuildIndex() const;
    QList<Row> rows;
    // The row of a record number is its serial minus firstSerial: a row added at the top
    // takes firstSerial - 1, one added at the bottom firstSerial + the number of rows.
    mutable QHash<QString, qint64> serialOfId;
    mutable qint64 firstSerial = 0;
    mutable bool indexStale = false;
};
