#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

#include <memory>

class SmsInformer;

namespace Ui {
class SmsInformerDialog;
}

// The editor of one SMS informer: its name, its active flag, the gateway's access identifier
// (typed and shown masked) and the request template, with a help text on the template's
// placeholders. One editor serves every SMS informer; it follows the bound informer's changes
// and writes the form into it only on "Применить". It is editable while an informer is bound
// and the current user may edit informers.
class SmsInformerDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit SmsInformerDialog(QWidget *parent = nullptr);
    ~SmsInformerDialog() override;

    // The one editor of the program, made on first request without a parent.
    static SmsInformerDialog *instance();

    // Writes active flag, caption, access identifier and template, in this order; each setter
    // stores only a changed value. Nothing happens while unbound.
    void save() override;
    bool currentUserMayEdit() const override;
    // Binds the object when it is an SMS informer, otherwise unbinds; the context is unused.
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    // Binds the editor to the informer (null unbinds): the previous one no longer reaches
    // the editor, the form is filled and the rights are applied.
    void setObject(SmsInformer *informer);
    SmsInformer *object() const { return m_informer.data(); }

private slots:
    void on_okButton_clicked();
    void onChanged();
    void onUserChanged();
    void on_delButton_clicked();

private:
    std::unique_ptr<Ui::SmsInformerDialog> ui;
    QPointer<SmsInformer> m_informer;
};
