#include "app/setuppages.h"

#include "app/iveltoapplication.h"
#include "base/switches.h"
#include "informers/forms/informerclientssetups.h"
#include "informers/forms/informerfilterssetups.h"
#include "informers/forms/informerssetups.h"
#include "light/forms/lightdayschedulesetups.h"
#include "light/forms/lightschedulesetups.h"
#include "mainwindow/mainwindow.h"
#include "net/server/serversetupform.h"
#include "reports/forms/reportsetupdialog.h"
#include "setup/connectionssetups.h"
#include "setup/othersetups.h"
#include "users/forms/userssetups.h"

#include <QIcon>

namespace {

template<class Page> MainWindow::SetupPageFactory pageOf()
{
    return [] {
        return new Page;
    };
}

QIcon toolBoxIcon(const char *name)
{
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
}

} // namespace

void installSetupPages(MainWindow *window)
{
    const auto lightShown = [] {
        return IVeltoApplication::isLightMenuEnabled();
    };
    window->addSetupPage(QStringLiteral("Пользователи"), toolBoxIcon("users"),
                         pageOf<UsersSetups>());
    window->addSetupPage(QStringLiteral("Соединения"), toolBoxIcon("rss"),
                         pageOf<ConnectionsSetups>());
    window->addSetupPage(QStringLiteral("Оповещения"), toolBoxIcon("comment"),
                         pageOf<InformerFiltersSetups>());
    window->addSetupPage(QStringLiteral("Оповещение.Клиенты"), toolBoxIcon("user-mail"),
                         pageOf<InformerClientsSetups>());
    window->addSetupPage(QStringLiteral("Оповещение.Сервисы"), toolBoxIcon("mail"),
                         pageOf<InformersSetups>());
    window->addSetupPage(QStringLiteral("График освещения"), toolBoxIcon("calendar"),
                         pageOf<LightScheduleSetups>(), lightShown);
    window->addSetupPage(QStringLiteral("Освещение суток"), toolBoxIcon("clock"),
                         pageOf<LightDayScheduleSetups>(), lightShown);
    window->addSetupPage(QStringLiteral("Другие настройки"), toolBoxIcon("configuration"),
                         pageOf<OtherSetups>());
    // A fresh page each time: the tool box deletes the pages it shows when it is filled again.
    window->addSetupPage(QStringLiteral("Настройка отчётности"), toolBoxIcon("configuration"),
                         [] { return ReportSetupDialog::create(); });

    // Only a serving workstation has a poll server to set up; a client's server is remote.
    if (!clientMode)
        OtherSetups::setForm<ServerSetupForm>(QStringLiteral("serverSetupButton"),
                                              &ServerSetupForm::loadFromServer);
    else
        OtherSetups::setFormMaker(QStringLiteral("serverSetupButton"), {});
}
