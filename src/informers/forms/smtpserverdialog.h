#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

#include <memory>

class MailSmtpServerSetup;

namespace Ui {
class SmtpServerDialog;
}

// The editor of one e-mail informer: its name and active flag and the settings of its SMTP
// account (server, port, TLS, user, password, sender, subject and whether the subject carries
// the beginning of the text). One editor serves every e-mail informer; it follows the bound
// informer's changes and writes the form into it on "Сохранить". The password is typed and
// shown masked until "Показать" reveals it.
//
// The user name and the sender go into SMTP commands and mail headers as they are stored, so
// the editor refuses to save them when they hold control characters (a tab or a line feed
// would end the command or the header) and says so; nothing is saved then.
class SmtpServerDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit SmtpServerDialog(QWidget *parent = nullptr);
    ~SmtpServerDialog() override;

    // The one editor of the program, made on first request without a parent.
    static SmtpServerDialog *instance();

    // Writes every field into the bound informer, in the order of the form; each setter
    // stores only a changed value. Nothing happens while unbound.
    void save() override;
    bool currentUserMayEdit() const override;
    // Binds the object when it is an e-mail informer, otherwise unbinds; the context is unused.
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    // Binds the editor to the informer (null unbinds) and fills the form from it.
    void setObject(MailSmtpServerSetup *informer);
    MailSmtpServerSetup *object() const { return m_informer.data(); }

    // Fields editable and buttons enabled when allowed; read-only and disabled otherwise,
    // with the password masked.
    void setEditEnabled(bool allowed);

public slots:
    void update();
    void objectDeleted();
    void userChanged();

private slots:
    void on_delButton_clicked();
    void on_okButton_clicked();
    void on_showPassEmail_clicked();

private:
    std::unique_ptr<Ui::SmtpServerDialog> ui;
    QPointer<MailSmtpServerSetup> m_informer;
};
