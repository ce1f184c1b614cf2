#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class Ui_EventLevelsDialog;

// Asks the operator for a sound file to open. The program shows a QFileDialog; tests
// install their own answer. An empty path means that nothing was chosen.
class ISoundFileChooser
{
public:
    virtual ~ISoundFileChooser() = default;
    virtual QString chooseSoundFile(QWidget *parent, const QString &caption, const QString &folder,
                                    const QString &filter)
        = 0;
};
ISoundFileChooser *soundFileChooser();
// Installs a chooser (not owned); null goes back to the real dialog.
void setSoundFileChooser(ISoundFileChooser *chooser);

// The settings page of the program-wide event levels: the type of ten level events, chosen
// from five levels and written by the save button, and the two alarm sounds, whose switch
// and file take effect at once. Only a user who may edit system settings changes anything.
class EventLevelsDialog : public QWidget
{
    Q_OBJECT
public:
    explicit EventLevelsDialog(QWidget *parent = nullptr);
    ~EventLevelsDialog() override;

    // Fills the controls from the levels and enables them by the current user's right.
    void refresh();

    // List index and event type: "Отключено" 0, "Журнал" 2, "Информация" 3,
    // "Предупреждение" 4, "Авария" 5; type 1 and unknown types show as "Отключено".
    static void setComboByType(QComboBox *combo, int type);
    static int typeFromCombo(const QComboBox *combo);

public slots:
    void on_playErrorSoundButton_clicked();
    void on_errorSoundEnabledCheck_stateChanged(int state);
    void on_warningSoundEnabledCheck_stateChanged(int state);
    void on_playWarningSoundButton_clicked();
    void on_changeErrorSoundButton_clicked();
    void on_changeWarningSoundButton_clicked();
    void on_saveButton_clicked();
    // Follows a change of the current user: inputs are enabled by the new user's right.
    void updateRights();

private:
    static bool mayEdit();
    void setInputsEnabled(bool enabled);
    // Puts the switches back to the stored values without writing them.
    void showStoredSwitches();

    Ui_EventLevelsDialog *ui;
    bool loading = false;
};
