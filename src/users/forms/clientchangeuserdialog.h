#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QShowEvent;

// The prompt of a client workstation's change of user: shows the caller's message, offers
// the caller's user names and takes a password. It checks nothing: the caller reads the
// choice after an accepted run and checks it itself.
class ClientChangeUserDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ClientChangeUserDialog(QWidget *parent = nullptr);
    ~ClientChangeUserDialog() override;

    // Shows the message, replaces the offered names (sorted ascending by code units) and
    // empties the password.
    void setUsers(const QString &message, const QStringList &names);
    QString getUserName() const;
    QString getPassword() const;

    struct Form;

public slots:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_okButton_clicked();

private:
    std::unique_ptr<Form> ui;
};
