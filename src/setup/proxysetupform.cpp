/*
 * Edits the proxy settings of one group without putting the stored password on screen.
 * setSettingsGroup comes first: it names the group that saving needs, fills the editors and resets
 * the two password flags. Typing changes passwordTyped, and on_saveButton_clicked uses the flags
 * to choose between the stored password and the field's text. Whether the form can be edited
 * follows the current user's system right, applied at binding and at each change of user.
 */
#include "setup/proxysetupform.h"

#include "base/debuglog.h"
#include "events/logprocessor.h"
#include "net/proxysettings.h"
#include "ui_proxysetupform.h"
#include "users/user.h"

#include <QJsonObject>
#include <QLineEdit>

namespace {
// Stands for a stored password, which the form never shows again.
const QString storedPasswordMark = QStringLiteral("********");
} // namespace

ProxySetupForm::ProxySetupForm(QWidget *parent) : QWidget(parent), ui(new Ui::ProxySetupForm)
{
    ui->setupUi(this);
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    // textEdited reports the user's edits only. With textChanged, the setText calls that show the
    // mark or strip it would count as typing too.
    connect(ui->pass, &QLineEdit::textEdited, this, &ProxySetupForm::onPasswordEdited);
}

ProxySetupForm::~ProxySetupForm() = default;

void ProxySetupForm::setSettingsGroup(const QString &newGroup, bool showSaveButton)
{
    group = newGroup;
    const ProxySettings p = ProxySettings::load(group);
    // The type's numeric value is used as the list index and read back the same way on saving, so
    // the order of the choices must match the enum.
    ui->type->setCurrentIndex(p.type);
    ui->host->setText(p.host);
    ui->port->setValue(p.port);
    ui->user->setText(p.user);
    // The field tells whether a password is stored, never which.
    storedPassword = !p.password.isEmpty();
    passwordTyped = false;
    ui->pass->setText(storedPassword ? storedPasswordMark : QString());
    onUserChanged();
    ui->saveButton->setVisible(showSaveButton);
}

QNetworkProxy ProxySetupForm::getProxy() const
{
    return getProxyForGroup(group);
}

QNetworkProxy ProxySetupForm::getProxyForGroup(const QString &group)
{
    return ProxySettings::proxyForGroup(group);
}

void ProxySetupForm::setEditable(bool on)
{
    editable = on;
    // A combo box has no read-only mode, so it is disabled; the read-only editors still let their
    // text be selected and copied.
    ui->type->setEnabled(on);
    ui->saveButton->setEnabled(on);
    ui->host->setReadOnly(!on);
    ui->port->setReadOnly(!on);
    ui->user->setReadOnly(!on);
    ui->pass->setReadOnly(!on);
}

void ProxySetupForm::onUserChanged()
{
    setEditable(User::currentUser()->canEditSystem());
}

void ProxySetupForm::on_saveButton_clicked()
{
    // A direct call by a host form must not get round the rights the form shows.
    if (!editable || group.isEmpty()) {
        qCDebug(logCategoryWarning()).noquote()
            << "Proxy settings not saved: the form is read-only or has no settings group";
        return;
    }
    ProxySettings p;
    // An index outside the enum's range is saved as NoProxy, not cast to a value the enum lacks.
    const int index = ui->type->currentIndex();
    p.type = index >= ProxySettings::NoProxy && index <= ProxySettings::HttpOnly
        ? ProxySettings::Type(index)
        : ProxySettings::NoProxy;
    p.host = ui->host->text();
    p.port = ui->port->value();
    p.user = ui->user->text();
    // The mark left as it was keeps the stored password.
    p.password
        = storedPassword && !passwordTyped ? ProxySettings::load(group).password : ui->pass->text();
    p.save(group);
    const QString word = p.typeWord();

    // The keys must match the %{...}% names in the message below.
    QJsonObject args;
    args.insert(QStringLiteral("block"), group);
    args.insert(QStringLiteral("type"), word);
    args.insert(QStringLiteral("host"), ui->host->text());
    args.insert(QStringLiteral("port"), ui->port->value());
    args.insert(QStringLiteral("user"), ui->user->text());
    logProcessor.addLog(0,
                        QStringLiteral("Изменение параметров прокси сервера %{block}%: "
                                       "тип:\"%{type}%\", хост:\"%{host}%\", "
                                       "порт:\"%{port}%\", пользователь:\"%{user}%\""),
                        args, nullptr, QString(), nullptr);
}

void ProxySetupForm::onPasswordEdited(const QString &text)
{
    // Only the first edit over a mark needs sorting out; after it the field holds plain typed
    // text.
    if (passwordTyped || !storedPassword)
        return;
    passwordTyped = true;
    // The first key replaces the mark: what was typed after it, or nothing for a deletion.
    QString typed = text;
    // With the mark shown, typing x at its end gives "********x" and at its start "x********";
    // both leave "x". A backspace gives seven asterisks, a beginning of the mark, and empties the
    // field, so saving then stores an empty password. Text pasted over the whole mark matches no
    // case and stays as it is.
    if (text.startsWith(storedPasswordMark))
        typed = text.mid(storedPasswordMark.size());
    else if (text.endsWith(storedPasswordMark))
        typed.chop(storedPasswordMark.size());
    else if (storedPasswordMark.startsWith(text))
        typed.clear();
    if (typed != text)
        ui->pass->setText(typed);
}
