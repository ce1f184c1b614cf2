#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

#include <memory>

class IInformerClient;

namespace Ui {
class InformerClientDialog;
}

// The editor of one notification recipient: its name, active flag, address, informer,
// one-message-per-letter flag and batch delay. One editor serves every recipient and is
// bound to one at a time; it follows the bound recipient's changes and is editable only
// while a recipient is bound and the current user may edit informers. The device and
// channel filters are edited in the group editor.
class InformerClientDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit InformerClientDialog(QWidget *parent = nullptr);
    ~InformerClientDialog() override;

    // The one editor of all recipients.
    static InformerClientDialog *instance();

    // Writes the form through the recipient's setters, each of which stores and journals
    // only a changed value.
    void save() override;
    bool currentUserMayEdit() const override;
    // Binds the object when it is a recipient, otherwise unbinds.
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    // Binds the recipient (null unbinds) and shows it.
    void setObject(IInformerClient *client);
    IInformerClient *object() const { return client.data(); }

public slots:
    // Fills the form from the bound recipient, or empties it.
    void onChanged();
    // Enables the form for a bound recipient and a user who may edit informers.
    void onUserChanged();

private slots:
    void on_delButton_clicked();
    void on_saveButton_clicked();

private:
    std::unique_ptr<Ui::InformerClientDialog> ui;
    // Not owned.
    QPointer<IInformerClient> client;
};
