/*
 * Checks the table model of the event journal, whose rows are seven texts with the record number
 * in the last one. Rows are put in on top, at a position or at the end, singly or in batches, and
 * read back through data(), text() and the lookup by record number. Signal spies check that each
 * change is announced once and for the right rows, since attached views rely on that. The long
 * case in the middle checks that the lookup still finds records after rows have shifted.
 */
#include "events/modeltablelog.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Builds a full row in column order. Only the comment (column 5) and the record number (column 6)
// vary, so a case can tell rows apart by their number alone.
QStringList rowOf(const QString &id, const QString &comment = QString())
{
    return {QStringLiteral("Объект"),
            QStringLiteral("Оператор (3)"),
            QStringLiteral("01.02.2024 10:00:00"),
            QStringLiteral("Текст"),
            QStringLiteral("Авария"),
            comment,
            id};
}
} // namespace

// Each case builds its own model, so the cases share no state and can be run singly or in another
// order.
class TestModelTableLog : public QObject
{
    Q_OBJECT

private slots:
    void newModelIsEmptyWithSevenCaptionedColumns();
    void dataAnswersOnlyDisplayAndEditRoles();
    void setDataStoresOnlyForEditRole();
    void textIsTheShownCellAndEmptyOutsideTheTable();
    void addRowPutsRowWhereItLandsAndAnnouncesIt_data();
    void addRowPutsRowWhereItLandsAndAnnouncesIt();
    void addRowQuietAppendsForNegativePosition();
    void clearAnnouncesOneRemovalOfAllRows();
    void rowsTakeTheColourOfTheirLevel_data();
    void rowsTakeTheColourOfTheirLevel();
    void recordStreamAnnouncesEachRowOnceAndFindsRowsByNumber();
    void setCommentAndUserChangesFirstMatchingRowOnly();
    void getCommentAndIdNeedsNumericRecordNumber();
    void modelStaysConsistentUnderTester();
};

void TestModelTableLog::newModelIsEmptyWithSevenCaptionedColumns()
{
    ModelTableLog model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 7);
    // The vertical header gives the section number itself, counted from 0, and does so even while
    // the model has no rows.
    QCOMPARE(model.headerData(0, Qt::Vertical), QVariant(0));
    // The captions stand in column order, the same order in which rowOf() lists its texts.
    const QStringList captions {"Объект", "Пользователь", "Время",           "Описание",
                                "Тип",    "Комментарий",  "Глобальный номер"};
    for (int c = 0; c < 7; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), captions.at(c));
    // 7 is the first section past the last column.
    QVERIFY(!model.headerData(7, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

void TestModelTableLog::dataAnswersOnlyDisplayAndEditRoles()
{
    ModelTableLog model;
    model.addRow(rowOf(QStringLiteral("5")), 0);
    QCOMPARE(model.data(model.index(0, 6)).toString(), QStringLiteral("5"));
    QCOMPARE(model.data(model.index(0, 3), Qt::EditRole).toString(), QStringLiteral("Текст"));
    QVERIFY(!model.data(model.index(0, 3), Qt::DecorationRole).isValid());
    // The tool tip shows the whole text of a cell narrower than it; an empty cell has none.
    QCOMPARE(model.data(model.index(0, 3), Qt::ToolTipRole).toString(), QStringLiteral("Текст"));
    QVERIFY(!model.data(model.index(0, 5), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
    // Users cannot start an edit in a view, although setData() accepts the edit role. Changing a
    // cell is left to the program.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
}

void TestModelTableLog::setDataStoresOnlyForEditRole()
{
    ModelTableLog model;
    model.addRow(rowOf(QStringLiteral("5")), 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A refused write returns false and also stays silent, as a signal would make views repaint
    // for nothing.
    QVERIFY(!model.setData(model.index(0, 5), QStringLiteral("x"), Qt::DisplayRole));
    QCOMPARE(changed.count(), 0);
    QVERIFY(model.setData(model.index(0, 5), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("x"));
}

// text() is a second way to read a cell. It has to agree with data() after each kind of change and
// to give an empty string for positions outside the table.
void TestModelTableLog::textIsTheShownCellAndEmptyOutsideTheTable()
{
    ModelTableLog model;
    model.addRow(rowOf(QStringLiteral("5")), 0);
    // A short row leaves its last cells empty; an edit and a comment show at once.
    model.addRowQuiet({QStringLiteral("Прибор")}, -1);
    QVERIFY(model.setData(model.index(0, 3), QStringLiteral("Новый текст"), Qt::EditRole));
    QVERIFY(model.setCommentAndUser(5, QStringLiteral("Проверено"), QStringLiteral("Иванов")));
    // The second row was given one text, so the loop also covers its six missing cells.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            QCOMPARE(model.text(row, column), model.data(model.index(row, column)).toString());
    QCOMPARE(model.text(0, ModelTableLog::ColumnDescription), QStringLiteral("Новый текст"));
    QCOMPARE(model.text(0, ModelTableLog::ColumnComment), QStringLiteral("Проверено"));
    QCOMPARE(model.text(1, ModelTableLog::ColumnObject), QStringLiteral("Прибор"));
    QVERIFY(model.text(1, ModelTableLog::ColumnId).isEmpty());
    // A missing cell inside the table is a valid, empty value. It differs from an index outside
    // the table, for which data() gives an invalid one.
    QVERIFY(model.data(model.index(1, ModelTableLog::ColumnId)).isValid());
    QVERIFY(model.text(2, 0).isEmpty());
    QVERIFY(model.text(-1, 0).isEmpty());
    QVERIFY(model.text(0, 7).isEmpty());
    QVERIFY(model.text(0, -1).isEmpty());
}

// The model holds two rows before the insert, so 10 lies beyond the end and the row lands at 2.
void TestModelTableLog::addRowPutsRowWhereItLandsAndAnnouncesIt_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expectedRow");
    QTest::newRow("negative: first") << -1 << 0;
    QTest::newRow("zero: first") << 0 << 0;
    QTest::newRow("inside") << 1 << 1;
    QTest::newRow("beyond the rows: appended") << 10 << 2;
}

// The signal has to name the row where the text landed and not the position asked for. For
// position 10 the announced range is 2 to 2, since views would look for a row 10 that does not
// exist.
void TestModelTableLog::addRowPutsRowWhereItLandsAndAnnouncesIt()
{
    QFETCH(int, position);
    QFETCH(int, expectedRow);
    ModelTableLog model;
    model.addRow(rowOf(QStringLiteral("1")), 0);
    model.addRow(rowOf(QStringLiteral("2")), 1);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.addRow(rowOf(QStringLiteral("9")), position);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), expectedRow);
    QCOMPARE(inserted.first().at(2).toInt(), expectedRow);
    QCOMPARE(model.data(model.index(expectedRow, 6)).toString(), QStringLiteral("9"));
}

// addRowQuiet() announces nothing itself, so the caller brackets it with beginInsert() and
// endInsert() and has to add just as many rows as announced: 0 to 1 means two. A negative position
// means the end here, while for addRow() it means the top.
void TestModelTableLog::addRowQuietAppendsForNegativePosition()
{
    ModelTableLog model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.beginInsert(0, 1);
    model.addRowQuiet(rowOf(QStringLiteral("1")), -1);
    model.addRowQuiet(rowOf(QStringLiteral("2")), -1);
    model.endInsert();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.data(model.index(0, 6)).toString(), QStringLiteral("1"));
    QCOMPARE(model.data(model.index(1, 6)).toString(), QStringLiteral("2"));
}

void TestModelTableLog::clearAnnouncesOneRemovalOfAllRows()
{
    ModelTableLog model;
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.clear();
    // Clearing an empty model removes nothing and so announces nothing.
    QCOMPARE(removed.count(), 0);
    for (int i = 0; i < 3; ++i)
        model.addRow(rowOf(QString::number(i)), 0);
    model.clear();
    // A view attached lays itself out once, whatever the number of rows.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    // Three rows were held, so the one removal covers rows 0 to 2.
    QCOMPARE(removed.first().at(2).toInt(), 2);
    QCOMPARE(model.rowCount(), 0);
    // Removing from an empty model is ignored and sends no signal.
    model.removeRowAt(0);
    QCOMPARE(removed.count(), 1);
    // Record 1 was in the model before, so this shows that clear() also empties the lookup by
    // record number.
    QCOMPARE(model.rowOfId(1), -1);
}

// The text in the type column decides the colour. A text that is none of the known levels falls
// back to black.
void TestModelTableLog::rowsTakeTheColourOfTheirLevel_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("alarm") << QStringLiteral("Авария") << QColor(Qt::red);
    QTest::newRow("warning") << QStringLiteral("Предупреждение") << QColor(Qt::blue);
    QTest::newRow("information") << QStringLiteral("Информация") << QColor(Qt::black);
    QTest::newRow("action") << QStringLiteral("Действия") << QColor(Qt::black);
    QTest::newRow("other") << QStringLiteral("Другое") << QColor(Qt::black);
}

void TestModelTableLog::rowsTakeTheColourOfTheirLevel()
{
    QFETCH(QString, type);
    QFETCH(QColor, colour);
    ModelTableLog model;
    QStringList texts = rowOf(QStringLiteral("1"));
    texts[ModelTableLog::ColumnType] = type;
    model.addRow(texts, 0);
    // Every cell of the row, as the pop-up colours its whole row.
    for (int column = 0; column < ModelTableLog::ColumnCount; ++column)
        QCOMPARE(model.data(model.index(0, column), Qt::ForegroundRole).value<QColor>(), colour);
}

// Follows one model through a long stream of changes. The row of a record is derived anew after
// each step, because each row put in or taken out above it moves it.
void TestModelTableLog::recordStreamAnnouncesEachRowOnceAndFindsRowsByNumber()
{
    ModelTableLog model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A stream of records, each on top, as the journal shows the newest first.
    const int records = 3000;
    // Each record goes on top, so record n ends at row 3000 - n: record 3000 at row 0 and record 1
    // at row 2999.
    for (int id = 1; id <= records; ++id)
        model.addRow(rowOf(QString::number(id)), 0);
    QCOMPARE(inserted.count(), records);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.rowOfId(records), 0);
    QCOMPARE(model.rowOfId(1), records - 1);
    // A batch is one announcement.
    model.prependRows({rowOf(QStringLiteral("3002")), rowOf(QStringLiteral("3001"))});
    // The batch adds two rows but one signal, so the count grows by one.
    QCOMPARE(inserted.count(), records + 1);
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    QCOMPARE(inserted.last().at(2).toInt(), 1);
    QCOMPARE(model.text(0, ModelTableLog::ColumnId), QStringLiteral("3002"));
    // Two rows were put on top, so record 1 moved from row 2999 to row 3001.
    QCOMPARE(model.rowOfId(1), records + 1);
    // A change of a record reaches its own row and announces only that row.
    QStringList acknowledged = rowOf(QStringLiteral("10"));
    acknowledged[ModelTableLog::ColumnTime] = QStringLiteral("01.02.2024 10:00:00 (подтв: x)");
    QVERIFY(model.updateRowOfId(10, acknowledged));
    QCOMPARE(changed.count(), 1);
    // Record 3002 is at row 0, so record n is at row 3002 - n, which gives 2992 for record 10.
    const int row = records + 2 - 10;
    QCOMPARE(changed.last().at(0).toModelIndex().row(), row);
    QCOMPARE(changed.last().at(1).toModelIndex().row(), row);
    QCOMPARE(model.text(row, ModelTableLog::ColumnTime),
             acknowledged.at(ModelTableLog::ColumnTime));
    // An unknown record number is reported with false, so the caller can tell that no row was
    // updated.
    QVERIFY(!model.updateRowOfId(99999, acknowledged));
    model.appendRows({rowOf(QStringLiteral("9020")), rowOf(QStringLiteral("9019"))});
    QCOMPARE(inserted.count(), records + 2);
    // The model held 3002 rows, so the appended ones start at row 3002 and record 9019, second in
    // the batch, is at 3003.
    QCOMPARE(inserted.last().at(1).toInt(), records + 2);
    QCOMPARE(model.rowOfId(9019), records + 3);
    // Rows put in the middle, appended, removed or renumbered are still found.
    model.addRow(rowOf(QStringLiteral("7000")), 5);
    // No signal is sent for this row, yet the lookup has to learn of it all the same.
    model.addRowQuiet(rowOf(QStringLiteral("7001")), -1);
    QCOMPARE(model.rowOfId(7000), 5);
    QCOMPARE(model.rowOfId(7001), model.rowCount() - 1);
    // Takes out record 3002, which has to leave the lookup, and moves record 3001 up from row 1 to
    // row 0.
    model.removeRowAt(0);
    QCOMPARE(model.rowOfId(3002), -1);
    QCOMPARE(model.rowOfId(3001), 0);
    // Editing the number cell renumbers the record: the old number must no longer be found and the
    // new one must lead to the same row.
    model.setData(model.index(0, ModelTableLog::ColumnId), QStringLiteral("8000"));
    QCOMPARE(model.rowOfId(3001), -1);
    QCOMPARE(model.rowOfId(8000), 0);
}

void TestModelTableLog::setCommentAndUserChangesFirstMatchingRowOnly()
{
    ModelTableLog model;
    model.addRow(rowOf(QStringLiteral("7")), -1);
    // Position 2 lies beyond the single row, so the second row 7 is appended at row 1 and row 0
    // stays the first match.
    model.addRow(rowOf(QStringLiteral("7")), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.setCommentAndUser(8, QStringLiteral("c"), QStringLiteral("u")));
    QCOMPARE(changed.count(), 0);
    QVERIFY(model.setCommentAndUser(7, QStringLiteral("c"), QStringLiteral("u")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("c"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("u"));
    // The second row has the same record number, and its comment stays empty.
    QCOMPARE(model.data(model.index(1, 5)).toString(), QString());
}

// The record number is read from the text of the last column. If that is not a number, or if the
// row does not exist, the method reports false.
void TestModelTableLog::getCommentAndIdNeedsNumericRecordNumber()
{
    ModelTableLog model;
    model.addRow(rowOf(QStringLiteral("12"), QStringLiteral("note")), 0);
    model.addRow(rowOf(QStringLiteral("abc")), 1);
    QString comment;
    int id = 0;
    QVERIFY(model.getCommentAndId(0, comment, id));
    QCOMPARE(comment, QStringLiteral("note"));
    QCOMPARE(id, 12);
    QVERIFY(!model.getCommentAndId(1, comment, id));
    QVERIFY(!model.getCommentAndId(2, comment, id));
    QVERIFY(!model.getCommentAndId(-1, comment, id));
}

// Qt's model tester listens to the signals of the model and checks its rules at each step. In this
// reporting mode a broken rule fails the running case.
void TestModelTableLog::modelStaysConsistentUnderTester()
{
    ModelTableLog model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addRow(rowOf(QStringLiteral("1")), -1);
    // Position 5 is past the only row, so the row lands at 1. The tester would object if the
    // announcement said 5.
    model.addRow(rowOf(QStringLiteral("2")), 5);
    // The announced range has to match the quiet insert that follows, one row at 0. After it the
    // order of the records is 3, 1, 2.
    model.beginInsert(0, 0);
    model.addRowQuiet(rowOf(QStringLiteral("3")), 0);
    model.endInsert();
    model.setCommentAndUser(2, QStringLiteral("c"), QStringLiteral("u"));
    model.setData(model.index(0, 0), QStringLiteral("x"));
    model.removeRowAt(1);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestModelTableLog)
#include "tst_modeltablelog.moc"
