/*
 * Lists modem serial numbers in a table and signals the one chosen by a double click. The
 * constructor lays out ten columns without rows; showSerialNumbers replaces them with one column
 * and fills it. Both go through setColumns, which sets the table up afresh. The serial number is
 * column 0 in either layout, and the double click slot relies on that.
 */
#include "setup/gsmstatistic.h"
#include "ui_gsmstatistic.h"

#include <QHeaderView>
#include <QTableWidgetItem>

GsmStatistic::GsmStatistic(QWidget *parent) : QWidget(parent), ui(new Ui::GsmStatistic)
{
    ui->setupUi(this);
    resetTable();
}

GsmStatistic::~GsmStatistic() = default;

void GsmStatistic::setColumns(const QStringList &headers)
{
    QTableWidget *table = ui->gsmTableWidget;
    // clear() drops items and headers but keeps the row and column counts, so both are set anew,
    // and the labels come after the columns they belong to.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->setShowGrid(true);
    // The numbers are chosen, not edited: a double click offers the row's number.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setTextElideMode(Qt::ElideRight);
}

void GsmStatistic::resetTable()
{
    setColumns({QStringLiteral("Серийный номер"), QStringLiteral("Имя соединения"),
                QStringLiteral("IP адрес"), QStringLiteral("Порт"), QStringLiteral("Дата подкл."),
                QStringLiteral("Дата посл. данных"), QStringLiteral("Статус"),
                QStringLiteral("Комментарии"), QStringLiteral("Загружено"),
                QStringLiteral("Отдано")});
}

void GsmStatistic::showSerialNumbers(const QStringList &numbers)
{
    setColumns({QStringLiteral("Серийный номер")});
    QTableWidget *table = ui->gsmTableWidget;
    table->setRowCount(numbers.size());
    for (int row = 0; row < numbers.size(); ++row)
        table->setItem(row, 0, new QTableWidgetItem(numbers.at(row)));
}

void GsmStatistic::on_btnSelect_clicked()
{
    close();
}

void GsmStatistic::on_gsmTableWidget_cellDoubleClicked(int row, int)
{
    // item() is null for a cell that was never set; such a row emits nothing, and neither does an
    // empty number.
    const QTableWidgetItem *item = ui->gsmTableWidget->item(row, 0);
    if (item && !item->text().isEmpty())
        emit snSelected(item->text());
}
