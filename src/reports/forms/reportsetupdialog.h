#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ReportSetupDialog;
}

// The settings page of the journals' automatic export: which journals, in which formats,
// every how many hours, the next export, the folder; when and where the last export went; an
// export of any period at once. Only a user who may edit the system changes anything.
class ReportSetupDialog : public QWidget
{
    Q_OBJECT
public:
    explicit ReportSetupDialog(QWidget *parent = nullptr);
    ~ReportSetupDialog() override;

    // A page that follows the exporter (refreshed after every export) and shows the settings.
    static ReportSetupDialog *create(QWidget *parent = nullptr);

    // Whether the current user may change the export settings.
    static bool mayEdit();

public slots:
    void refresh();

private slots:
    void on_btnSaveReportSetupDialog_clicked();
    void on_btnReportMessageCurrent_clicked();
    void on_btnReportMessageCurrentTime_clicked();
    void on_btnSelectPathReportMessageExport_clicked();
    void on_btnOpenLastReportPath_clicked();

protected:
    // Ctrl with a right press on "Создать отчеты" or "Текущее время" clears the schedule and
    // the folder; the press goes on to the button.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Stores the folder text after its check (and the question whether to make it).
    void storeFolder();

    std::unique_ptr<Ui::ReportSetupDialog> ui;
    // Whether the period editors hold a period (the operator's or the default one).
    bool periodSet = false;
};
