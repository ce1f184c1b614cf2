#include "setup/proxysetupform.h"

#include "base/debuglog.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "events/logprocessor.h"
#include "ui_proxysetupform.h"
#include "users/user.h"

#include <QJsonObject>
#include <QSettings>

namespace {

// The word stored for each item of the type choice, by index.
const char *const typeWords[] = {"NoProxy", "Socks5", "Http", "HttpOnly"};

// Index of the type choice for a stored type text: its lower-cased form compared exactly;
// anything else means no proxy.
int typeIndex(const QString &stored)
{
    const QString lower = stored.toLower();
    if (lower == QLatin1String("socks5"))
        return 1;
    if (lower == QLatin1String("http"))
        return 2;
    if (lower == QLatin1String("httponly"))
        return 3;
    return 0;
}

QNetworkProxy::ProxyType proxyType(int index)
{
    switch (index) {
    case 1:
        return QNetworkProxy::Socks5Proxy;
    case 2:
        return QNetworkProxy::HttpProxy;
    case 3:
        return QNetworkProxy::HttpCachingProxy;
    default:
        return QNetworkProxy::NoProxy;
    }
}

struct StoredProxy
{
    int index = 0;
    QString host;
    int port = 0;
    QString user;
    QString password;
};

StoredProxy readGroup(const QString &group)
{
    QSettings *s = settingsStore();
    StoredProxy p;
    p.index = typeIndex(
        s->value(group + QStringLiteral("/type"), QStringLiteral("NoProxy")).toString());
    p.host = s->value(group + QStringLiteral("/host"), QString()).toString();
    p.port = s->value(group + QStringLiteral("/port"), 0).toInt();
    p.user = s->value(group + QStringLiteral("/user"), QString()).toString();
    const QString scrambled = s->value(group + QStringLiteral("/pass"), QString()).toString();
    if (!scrambled.isEmpty())
        p.password = unscrambleText(scrambled);
    return p;
}

} // namespace

ProxySetupForm::ProxySetupForm(QWidget *parent) : QWidget(parent), ui(new Ui::ProxySetupForm)
{
    ui->setupUi(this);
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
}

ProxySetupForm::~ProxySetupForm() = default;

void ProxySetupForm::setSettingsGroup(const QString &newGroup, bool showSaveButton)
{
    group = newGroup;
    const StoredProxy p = readGroup(group);
    ui->type->setCurrentIndex(p.index);
    ui->host->setText(p.host);
    ui->port->setValue(p.port);
    ui->user->setText(p.user);
    ui->pass->setText(p.password);
    onUserChanged();
    ui->saveButton->setVisible(showSaveButton);
}

QNetworkProxy ProxySetupForm::getProxy() const
{
    return getProxyForGroup(group);
}

QNetworkProxy ProxySetupForm::getProxyForGroup(const QString &group)
{
    const StoredProxy p = readGroup(group);
    return QNetworkProxy(proxyType(p.index), p.host, quint16(p.port), p.user, p.password);
}

void ProxySetupForm::setEditable(bool on)
{
    editable = on;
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
    const int index = ui->type->currentIndex();
    const QString word
        = QString::fromLatin1(index >= 1 && index <= 3 ? typeWords[index] : typeWords[0]);

    QSettings *s = settingsStore();
    s->setValue(group + QStringLiteral("/type"), word);
    s->setValue(group + QStringLiteral("/host"), ui->host->text());
    s->setValue(group + QStringLiteral("/port"), ui->port->value());
    s->setValue(group + QStringLiteral("/user"), ui->user->text());
    s->setValue(group + QStringLiteral("/pass"), scrambleText(ui->pass->text()));
    syncSettingsStore();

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
