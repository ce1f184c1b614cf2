#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class SeriesModel;

namespace Ui {
class EditSeriesesDialog;
}

// The panel of the graph window's series page that edits one series of the bound graph: its
// name, colour and pen style, which of its channel's threshold lines are drawn and in which
// colours. It shows the channel the series draws and deletes the series. Every change goes to
// the series at once; there is no OK or Cancel. Without a series, and for a user who may not
// edit graphs, the panel is disabled; with a series whose channel is gone only the name and
// the delete button are usable.
class EditSeriesesDialog : public QWidget
{
    Q_OBJECT
public:
    explicit EditSeriesesDialog(QWidget *parent = nullptr);
    ~EditSeriesesDialog() override;

    // Binds the panel to the series (null unbinds it): the previous series no longer reaches
    // the panel, the pen-style box is filled anew, and the series is shown without anything
    // being written to it.
    void setSeries(SeriesModel *series);
    SeriesModel *getSeries() const { return series.data(); }

    // Copies the channel's serial to the clipboard on a double-click of its label.
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Shows the bound series (or none) in the widgets; also run when the current user changes.
    void updateCurrentSeries();

private slots:
    void on_delButton_clicked();
    void on_seriesColorButton_clicked();
    void on_minRangeColorButton_clicked();
    void on_maxRangeColorButton_clicked();
    void on_minProgColorButton_clicked();
    void on_maxProgColorButton_clicked();
    void on_minRangeCheck_stateChanged(int state);
    void on_maxRangeCheck_stateChanged(int state);
    void on_minProgCheck_stateChanged(int state);
    void on_maxProgCheck_stateChanged(int state);
    void on_seriesNameEdit_editingFinished();
    void on_cmbPenTypeLine_currentIndexChanged(int index);

private:
    void fillPenTypes();

    std::unique_ptr<Ui::EditSeriesesDialog> ui;
    // Not owned. The series can be deleted behind the panel's back (its graph deleted, the
    // serving workstation's deletion arriving while a colour dialog is open).
    QPointer<SeriesModel> series;
};
