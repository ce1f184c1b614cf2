#pragma once

#include "db/lightschedulestore.h"

#include <QList>
#include <QVector>
#include <QWidget>

#include <memory>

class DiscontinuousCurve;
class TimeScaleDraw;

namespace Ui {
class GraphFormArchiveChannels;
}

// The archive window: the deleted channels that have stored values, their values drawn over
// a chosen period, and their report as a spreadsheet (xlsx), a picture (png) or a PDF.
class GraphFormArchiveChannels : public QWidget
{
    Q_OBJECT
public:
    explicit GraphFormArchiveChannels(QWidget *parent = nullptr);
    ~GraphFormArchiveChannels() override;

    // Reads the archive channels anew into the table and empties the plot.
    void fillArchiveTable();

    const QVector<DeletedChannelInfo> &getChannels() const { return channels; }
    const QList<DiscontinuousCurve *> &getCurves() const { return curves; }

    // The values of each channel on the union of all channels' sample times (ascending, each
    // once): the value in force at each time, -32768 before a channel's first sample and after
    // its last.
    static void buildCommonGrid(const QVector<QVector<double>> &times,
                                const QVector<QVector<double>> &values, QVector<double> &grid,
                                QVector<QVector<double>> &gridValues);

private slots:
    void on_btnShowArchGraph_clicked();
    void on_tableArchChannels_cellClicked(int row, int column);
    void on_btnMakeArchReport_clicked();
    void on_btnArchCancel_clicked();

private:
    // The records of the chosen rows, in the order the table reports its selection.
    QVector<DeletedChannelInfo> chosenChannels() const;
    // The chosen channels' values of the window's period on the common grid.
    void loadGrid(const QVector<DeletedChannelInfo> &chosen, QVector<double> &grid,
                  QVector<QVector<double>> &gridValues) const;
    bool writeSpreadsheet(const QString &fileName, const QVector<DeletedChannelInfo> &chosen);
    bool writePicture(const QString &fileName);
    bool writePdf(const QString &fileName, const QVector<DeletedChannelInfo> &chosen);
    void dropCurves();

    std::unique_ptr<Ui::GraphFormArchiveChannels> ui;
    QVector<DeletedChannelInfo> channels;
    QList<DiscontinuousCurve *> curves;
    TimeScaleDraw *timeScaleDraw = nullptr;
    int selectedRowsBefore = 0;
};
