#pragma once

#include "db/lightschedulestore.h"

#include <QVector>
#include <QWidget>

#include <memory>

class QTableWidget;

namespace Ui {
class ArchiveChannelDialog;
}

// The picker of archive channels (deleted channels with stored values): the chosen rows'
// channel numbers go out in archChSelected.
class ArchiveChannelDialog : public QWidget
{
    Q_OBJECT
public:
    explicit ArchiveChannelDialog(QWidget *parent = nullptr);
    ~ArchiveChannelDialog() override;

    void fillArchiveTable(const QVector<DeletedChannelInfo> &channels = {});

    // The archive table of both archive windows: "Серийный номер", "Имя", "Данные за период"
    // ("dd.MM.yyyy / dd.MM.yyyy") and "Номер канала", whole rows toggled by each click.
    static void fillTable(QTableWidget *table, const QVector<DeletedChannelInfo> &channels);

signals:
    void archChSelected(QVector<int> ids);

private slots:
    void on_btnCancel_clicked();
    void on_tableArchiveChannel_itemSelectionChanged();
    void on_btnSelectArchiveChannel_clicked();

private:
    std::unique_ptr<Ui::ArchiveChannelDialog> ui;
};
