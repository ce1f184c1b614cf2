#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class ProxySetupForm;
}

// Edits the network proxy kept in one group of the settings file (ProxySettings, which the
// services that go through the proxies read themselves). Forms that embed it bind it with the
// save button hidden and call on_saveButton_clicked() as a step of their own saving.
class ProxySetupForm : public QWidget
{
    Q_OBJECT

public:
    explicit ProxySetupForm(QWidget *parent = nullptr);
    ~ProxySetupForm() override;

    // Binds the form to the group, fills it from the settings, applies the current user's
    // rights and shows or hides the save button.
    void setSettingsGroup(const QString &group, bool showSaveButton);
    QString settingsGroup() const { return group; }

    // The proxy the bound group describes, read from the settings file anew.
    QNetworkProxy getProxy() const;
    // The proxy a group describes; a group never saved gives no proxy.
    static QNetworkProxy getProxyForGroup(const QString &group);

    // Editable: the type choice and the save button enabled, the editors writable.
    void setEditable(bool editable);
    bool isEditable() const { return editable; }

public slots:
    // Writes the editors into the bound group and journals the change (never the
    // password). Refused while the form is not editable or not bound to a group.
    void on_saveButton_clicked();
    void onUserChanged();

private slots:
    void onPasswordEdited(const QString &text);

private:
    std::unique_ptr<Ui::ProxySetupForm> ui;
    QString group;
    bool editable = true;
    // A password is stored for the group; the field shows a mark in its place until a key
    // is typed into it.
    bool storedPassword = false;
    bool passwordTyped = false;
};
