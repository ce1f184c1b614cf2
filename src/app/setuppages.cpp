/*
 * Wires the settings side of the main window: the tool box pages, the forms behind the buttons of
 * the other-settings page, and the callbacks through which the system settings page and the
 * configuration report reach the application. Pages are handed over as factories, and the services
 * and texts as lambdas that ask the application when called, so they give current values and not
 * those of start-up. The order of the calls matters: forms, services and texts are registered
 * first, and fillSetupPages comes last.
 */
#include "app/setuppages.h"

#include "app/exportall.h"
#include "app/iveltoapplication.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/forms/changepassworddialog.h"
#include "db/forms/databasesetupwidget.h"
#include "db/forms/dbutilsform.h"
#include "events/forms/eventlevelsdialog.h"
#include "informers/forms/informerclientssetups.h"
#include "informers/forms/informerfilterssetups.h"
#include "informers/forms/informerssetups.h"
#include "light/forms/lightdayschedulesetups.h"
#include "light/forms/lightschedulesetups.h"
#include "mainwindow/mainwindow.h"
#include "net/server/serversetupform.h"
#include "polling/idevice.h"
#include "setup/configurationreport.h"

#include "reports/forms/reportsetupdialog.h"
#include "setup/connectionssetups.h"
#include "setup/dewpointsetup.h"
#include "setup/facilityinformationsetupwidget.h"
#include "setup/othersetups.h"
#include "setup/proxysetupform.h"
#include "users/forms/userssetups.h"

#include <QIcon>
#include <QPointer>

namespace {

// The factory captures nothing and makes a new page at each call, so no state is carried from one
// page to the next through it.
template<class Page> MainWindow::SetupPageFactory pageOf()
{
    return [] {
        return new Page;
    };
}

// A proxy form bound to its settings group, with its save button.
OtherSetups::FormMaker proxyForm(const QString &group)
{
    // The maker receives the widget it made before, or null the first time. A null or a widget of
    // another class fails the cast and leads to a new form. The settings group is set on a reused
    // form too, so its content is taken up again at each call. The group is captured by value
    // because the maker outlives this function.
    return [group](QWidget *made) -> QWidget * {
        auto *form = qobject_cast<ProxySetupForm *>(made);
        if (!form)
            form = new ProxySetupForm;
        form->setSettingsGroup(group, true);
        return form;
    };
}

// What the system settings page asks of the application.
FacilityInformationSetupWidget::Services facilityServices(MainWindow *window)
{
    // These lambdas are stored by the page's class and outlive this call, so they capture no local
    // by reference and look the application up each time.
    FacilityInformationSetupWidget::Services services;
    services.isBindToNodeSerial = [] {
        return getApplication()->isBindToNodeSerial();
    };
    services.setBindToNodeSerial = [](bool on) {
        getApplication()->setBindToNodeSerial(on);
    };
    // The schedule pages come and go with the switch at once, beside the page in use.
    QPointer<MainWindow> shown(window);
    // The guarded pointer turns null when the window is destroyed, so a late call still changes
    // the setting and just leaves the window alone. The setting is changed first, so that the
    // window works from the new state when it redoes its list.
    services.setLightMenuEnabled = [shown](bool on) {
        getApplication()->setLightMenuEnabled(on);
        if (shown)
            shown->addMenuListLightDevices();
    };
    services.isOpcServerEnabled = [] {
        return getApplication()->isOpcServerEnabled();
    };
    services.setOpcServerEnabled = [](bool on) {
        getApplication()->setOpcServerEnabled(on);
    };
    services.opcLastReadSec = [] {
        return getApplication()->getOpcLastReadSec();
    };
    services.versionText = [] {
        return getApplication()->getVersionText();
    };
    services.askScrambledPassword = [](QWidget *parent) {
        ChangePasswordDialog dialog(parent);
        // A cancelled dialog gives a null string, so the caller has to tell an empty answer from a
        // password.
        return dialog.exec() == QDialog::Accepted ? dialog.getScrambledPassword() : QString();
    };
    return services;
}

// The texts of the configuration report, read from the application when it is written.
ConfigurationReport::Texts reportTexts()
{
    ConfigurationReport::Texts texts;
    texts.version = [] {
        return getApplication()->getVersionText();
    };
    texts.status = [] {
        return getApplication()->getStatusText();
    };
    texts.database = [] {
        DBConnector *connector = getApplication()->getDbConnector();
        // Without a connector the report gets an empty description instead of a null access.
        return connector ? connector->getDescription() : QString();
    };
    texts.userRights = [] {
        return getApplication()->getUserRightsText();
    };
    texts.graphs = [] {
        return getApplication()->getGraphInfo();
    };
    texts.schemes = [] {
        return getApplication()->getSchemeInfo();
    };
    texts.devices = [] {
        QStringList infos;
        // The list is gathered anew at each call, so devices added or removed since start-up are
        // accounted for. The reference capture is sound because the walk ends before infos is
        // returned.
        getApplication()->getDeviceList()->forEachType(
            [&infos](IDevice *device) { infos.append(device->getInfo()); });
        return infos;
    };
    return texts;
}

QIcon toolBoxIcon(const char *name)
{
    // The name is a resource file name without folder and extension: "users" becomes
    // ":/icons/users.png".
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
}

} // namespace

void installSetupPages(MainWindow *window)
{
    // Passed as a condition instead of a fixed bool, so that the window can ask again after the
    // light switch has changed.
    const auto lightShown = [] {
        return IVeltoApplication::isLightMenuEnabled();
    };
    // The order of these calls is the order of the tool box, so a new page belongs at the place
    // where it should appear.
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
    // The forms of "Другие настройки", each reloaded from its source at every press; they
    // outlive the page, which the tool box makes anew.
    OtherSetups::setForm<DatabaseSetupWidget>(QStringLiteral("dbButton"),
                                              &DatabaseSetupWidget::loadSettings);
    OtherSetups::setForm<EventLevelsDialog>(QStringLiteral("eventsLevelButton"),
                                            &EventLevelsDialog::refresh);
    // The journal reports' form follows the exporter: it is refreshed after every export.
    OtherSetups::setFormMaker(QStringLiteral("buttonReportSetup"), [](QWidget *made) -> QWidget * {
        // An existing form is refreshed and kept. With null or a widget of another class the form
        // comes from create() and not from a plain constructor, which is why setForm is not used
        // here.
        if (auto *form = qobject_cast<ReportSetupDialog *>(made)) {
            form->refresh();
            return form;
        }
        return ReportSetupDialog::create();
    });
    OtherSetups::setForm<DbUtilsForm>(QStringLiteral("ButtonDbUtil"), &DbUtilsForm::refreshDbInfo);
    OtherSetups::setForm<DewPointSetup>(QStringLiteral("btnDewPointEnable"),
                                        &DewPointSetup::loadSetting);
    // The services are in place before the form that needs them is registered and before any page
    // is filled.
    FacilityInformationSetupWidget::setServices(facilityServices(window));
    ConfigurationReport::setTexts(reportTexts());
    OtherSetups::setForm<FacilityInformationSetupWidget>(
        QStringLiteral("systemSetupButton"), &FacilityInformationSetupWidget::loadSettings);
    // Both proxy buttons use the same form class; the settings group alone keeps the mail proxy's
    // values apart from those of the SMS proxy.
    OtherSetups::setFormMaker(QStringLiteral("proxyMailButton"),
                              proxyForm(QStringLiteral("MailProxy")));
    OtherSetups::setFormMaker(QStringLiteral("proxySmsRuButton"),
                              proxyForm(QStringLiteral("SmsRuProxy")));
    // The hook passes on the list of problems alone; the rest of the export's result is dropped
    // here.
    OtherSetups::setExportHook(
        [](const QString &folder) { return exportAll(folder, nullptr).problems; });

    // Only a serving workstation has a poll server to set up; a client's server is remote.
    if (!clientMode)
        OtherSetups::setForm<ServerSetupForm>(QStringLiteral("serverSetupButton"),
                                              &ServerSetupForm::loadFromServer);
    else
        OtherSetups::setFormMaker(QStringLiteral("serverSetupButton"), {});
    // Built now that the forms of "Другие настройки" are known: a page made before them
    // hides their buttons.
    window->fillSetupPages();
}
