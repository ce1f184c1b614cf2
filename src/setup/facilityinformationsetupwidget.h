#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class FacilityInformationSetupWidget;
}

// The system settings page "Данные о системе": the database the program connects to at its
// next start, the names of the enterprise and the facility, sensor options, the OPC export
// switch with the age of its last read, and the start-up and close behaviour with the
// automatic start. The editors follow the current user's right to edit system settings, and
// every write checks it again; the about box is open to everyone. Only what was changed is
// written, and a write that fails is shown.
class FacilityInformationSetupWidget : public QWidget
{
    Q_OBJECT
public:
    // What the page needs of the application, which sits above it; installed at start-up.
    struct Services
    {
        std::function<bool()> isBindToNodeSerial;
        std::function<void(bool on)> setBindToNodeSerial;
        std::function<void(bool on)> setLightMenuEnabled;
        std::function<bool()> isOpcServerEnabled;
        std::function<void(bool on)> setOpcServerEnabled;
        std::function<qint64()> opcLastReadSec;
        // Runs the password dialog; the new password in the scrambler's form, empty when
        // the dialog was cancelled.
        std::function<QString(QWidget *parent)> askScrambledPassword;
        std::function<QString()> versionText;
    };
    static void setServices(Services services);

    explicit FacilityInformationSetupWidget(QWidget *parent = nullptr);
    ~FacilityInformationSetupWidget() override;

    // Applies the current user's rights and shows the stored values.
    void loadSettings();
    // The program's path as the automatic start runs it, quoted.
    static QString getAutoStartPath();
    // The read-age text of the OPC export for a switch and an age in seconds.
    static QString opcReadAgeText(bool enabled, qint64 seconds);

public slots:
    void applyUserRights();

private slots:
    void on_dbChangePasswordButton_clicked();
    void on_dbOkButton_clicked();
    void on_startSaveButton_clicked();
    void on_enterpriseNameEdit_editingFinished();
    void on_facilityLocationEdit_editingFinished();
    void on_facilityNameEdit_editingFinished();
    void on_btnShowMyInfo_clicked();
    void on_edtWarningValidateSensorDay_editingFinished();
    void on_chkAnimateAlarmDelay_clicked(bool checked);
    void on_chkBindingSensSerialMumber_clicked(bool checked);
    void on_chkLightMenuEnable_clicked(bool checked);

private:
    bool mayWrite(const char *what) const;
    void saveName(const QString &key, const QString &text, const QString &journalTemplate);
    // Writes the settings file out; a failure is shown. True when it was written.
    bool syncSettings();
    void showWriteFailure(const QString &text);

    struct DbValues
    {
        QString type;
        QString host;
        int port = 0;
        QString name;
        QString user;
        bool severalUsers = false;
    };
    DbValues shownDbValues() const;

    std::unique_ptr<Ui::FacilityInformationSetupWidget> ui;
    // What the database editors were filled with: Apply writes only the keys that differ.
    DbValues filledDb;
    bool filledAutoStart = false;
    bool filledStartInTray = false;
    bool filledHideWhenClosed = false;
    int filledStartDelay = 0;
    bool filledOpc = false;
};
