#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class DewPointSetup;
}

// Switches the virtual dew or frost point channels on and off and chooses the formula:
// the application setting "appsetup.dewPointIsEnable" (0 off, 1 over ice, 2 over water). The
// editors follow the current user's right to edit system settings; Apply checks it again.
class DewPointSetup : public QWidget
{
    Q_OBJECT
public:
    explicit DewPointSetup(QWidget *parent = nullptr);
    ~DewPointSetup() override;

public slots:
    // Shows the stored value and applies the current user's rights.
    void loadSetting();
    void applyUserRights();

private slots:
    void on_btnDewPointApply_clicked();

private:
    std::unique_ptr<Ui::DewPointSetup> ui;
};
