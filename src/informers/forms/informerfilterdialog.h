#pragma once

#include "mainwindow/ibasedialog.h"

#include <QModelIndex>
#include <QPointer>

#include <memory>

class IInformerClient;
class InformerFilter;

namespace Ui {
class InformerFilterDialog;
}

// The editor of one notification group: its name, type flags, normal-state flag and delay,
// the recipients linked to it, and the device and channel filter of the recipient selected
// in its list; it sends the group's test message and deletes the group. One editor serves
// every group and is bound to one at a time; it follows the bound group's changes and is
// editable only while a group is bound and the current user may edit informers.
//
// The journal gets a line of this editor only for what happened: a recipient that was
// really linked, a filter element that was really added or removed, a group that was
// really deleted.
class InformerFilterDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit InformerFilterDialog(QWidget *parent = nullptr);
    ~InformerFilterDialog() override;

    // The one editor of all groups.
    static InformerFilterDialog *instance();

    // Writes the form through the group's setters, caption first, delay last.
    void save() override;
    bool currentUserMayEdit() const override;
    // Binds the object when it is a group, otherwise unbinds; then refills the filter list.
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;
    // Refills the filter list from the selected recipient's device and channel filters; a
    // device that no longer exists is offered for removal.
    virtual void refreshClientFilter();

    // Binds the group (null unbinds) and shows it.
    void setObject(InformerFilter *group);
    InformerFilter *object() const { return group.data(); }

public slots:
    // Fills the form from the bound group, or empties it.
    void onChanged();
    // Enables the form for a bound group and a user who may edit informers.
    void onUserChanged();

private slots:
    void on_addClientButton_clicked();
    void on_delClientButton_clicked();
    void on_saveButton_clicked();
    void on_delButton_clicked();
    void on_testEmailButton_clicked();
    void on_btnIFiltreAddDevice_clicked();
    void on_clientsList_clicked(const QModelIndex &index);
    void on_btnIFiltreAddChannel_clicked();
    void on_btnIFiltreRemove_clicked();

private:
    // The recipient of the row selected in the group's list, or null.
    IInformerClient *selectedClient() const;

    std::unique_ptr<Ui::InformerFilterDialog> ui;
    // Not owned.
    QPointer<InformerFilter> group;
};
