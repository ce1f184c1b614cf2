/*
 * Fills a table with deleted channels and hands the numbers of the rows the user picks to whoever
 * listens to archChSelected. The rows come from the caller through fillArchiveTable, which passes
 * them to the static fillTable. Nothing else is kept: on confirmation the ids are read back from
 * the text of the table's last column, so the column order set in fillTable and the column checked
 * in the selection slot must stay in step.
 */
#include "graphs/forms/archivechanneldialog.h"
#include "ui_archivechanneldialog.h"

#include <QHeaderView>
#include <QTableWidget>

ArchiveChannelDialog::ArchiveChannelDialog(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::ArchiveChannelDialog>())
{
    ui->setupUi(this);
    // Called with the default empty list, so the headings are in place before a caller supplies
    // channels.
    fillArchiveTable();
}

ArchiveChannelDialog::~ArchiveChannelDialog() = default;

void ArchiveChannelDialog::fillTable(QTableWidget *table,
                                     const QVector<DeletedChannelInfo> &channels)
{
    // clear() removes the heading texts along with the cells, which is why the headings are set
    // anew on each fill.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({QStringLiteral("Серийный номер"), QStringLiteral("Имя"),
                                      QStringLiteral("Данные за период"),
                                      QStringLiteral("Номер канала")});
    table->setShowGrid(true);
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setTextElideMode(Qt::ElideRight);
    table->setRowCount(channels.size());
    const QString day = QStringLiteral("dd.MM.yyyy");
    for (int row = 0; row < channels.size(); ++row) {
        const DeletedChannelInfo &channel = channels.at(row);
        const QStringList cells {channel.serial, channel.name,
                                 channel.from.toString(day) + QStringLiteral(" / ")
                                     + channel.to.toString(day),
                                 QString::number(channel.id)};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            table->setItem(row, column, item);
        }
    }
    // Fitted once for all rows: a fit per added row would measure the table again each time.
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
}

void ArchiveChannelDialog::fillArchiveTable(const QVector<DeletedChannelInfo> &channels)
{
    fillTable(ui->tableArchiveChannel, channels);
}

void ArchiveChannelDialog::on_btnCancel_clicked()
{
    close();
}

void ArchiveChannelDialog::on_tableArchiveChannel_itemSelectionChanged() { }

void ArchiveChannelDialog::on_btnSelectArchiveChannel_clicked()
{
    QVector<int> ids;
    for (const QTableWidgetItem *item : ui->tableArchiveChannel->selectedItems()) {
        // A selected row yields one item per cell, so two rows give eight items. Taking only
        // column 3, the channel number, leaves one id per row.
        if (item->column() != 3)
            continue;
        bool ok = false;
        const int id = item->text().toInt(&ok);
        if (ok)
            ids.append(id);
    }
    // With no row selected the signal still goes out, carrying an empty list.
    emit archChSelected(ids);
    close();
}
