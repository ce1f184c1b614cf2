#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class GsmStatistic;
}

// The window "Статистика GSM модемов": the serial numbers of the modems the modem server
// knows, one row each. A double click on a row offers its number to the connection editor.
class GsmStatistic : public QWidget
{
    Q_OBJECT
public:
    explicit GsmStatistic(QWidget *parent = nullptr);
    ~GsmStatistic() override;

    // The full layout: ten columns, no rows.
    void resetTable();
    // One column "Серийный номер" and one row per number, in the order given; what was
    // shown before is gone.
    void showSerialNumbers(const QStringList &numbers);

signals:
    void snSelected(const QString &serialNumber);

private slots:
    void on_btnSelect_clicked();
    void on_gsmTableWidget_cellDoubleClicked(int row, int column);

private:
    void setColumns(const QStringList &headers);

    std::unique_ptr<Ui::GsmStatistic> ui;
};
