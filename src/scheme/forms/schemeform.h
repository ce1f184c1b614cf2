#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

#include <memory>

class DBParamContainerListCombo;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;
class SchemeGui;
class SchemeModel;
namespace Ui {
class SchemeForm;
}

// The one scheme window, a page of the main window's central stack, bound to the scheme
// shown: its canvas, its name, the digits of its values, its picture, a channel to add, the
// move mode and the editor row of the selected item. Every change is checked against the
// scheme right as it acts; the right is read again when the current user changes.
class SchemeForm : public IBaseDialog
{
    Q_OBJECT
public:
    explicit SchemeForm(QWidget *parent = nullptr);
    ~SchemeForm() override;

    static SchemeForm *instance();
    void save() override { }
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setScheme(SchemeModel *scheme);
    SchemeModel *getScheme() const { return scheme; }
    SchemeGui *getCanvas() const { return canvas; }
    void setEditable(bool editable);

    // The widgets, named as the tests and the layout know them.
    QLineEdit *nameEdit() const { return schemeNameEdit; }
    QSpinBox *digitsSpin() const { return spnKolVoZnakov; }
    QCheckBox *moveCheck() const { return moveEnabled; }

public slots:
    void updateScheme();
    void rebuildCanvas();
    void onCurrentUserChanged();
    void on_pictureButton_clicked();
    void on_backgroundClearButton_clicked();
    void on_delSchemeButton_clicked();
    void on_addButton_clicked();
    void on_moveEnabled_stateChanged(int);
    void on_schemeNameEdit_editingFinished();
    void onDigitsChanged(int digits);
    void onItemSelected();

private:
    bool mayEdit() const;

    std::unique_ptr<Ui::SchemeForm> ui;
    QPointer<SchemeModel> scheme;
    QPointer<SchemeGui> canvas;
    QPointer<QWidget> itemRow;
    QVBoxLayout *guiLayout = nullptr;
    QWidget *itemSetupWidget = nullptr;
    QLineEdit *schemeNameEdit = nullptr;
    QPushButton *delSchemeButton = nullptr;
    QCheckBox *moveEnabled = nullptr;
    QPushButton *backgroundClearButton = nullptr;
    QPushButton *pictureButton = nullptr;
    DBParamContainerListCombo *channelsComboBox = nullptr;
    QPushButton *addButton = nullptr;
    QSpinBox *spnKolVoZnakov = nullptr;
    bool rebuildPending = false;
};
