/*
 * Builds the single application settings object, ties its stored parameters to it, and gives the
 * rest of the program typed access to them. Loading by type key goes through the factory to
 * instance(), while other code reaches the object through current(), which looks in the type list
 * first. Most setters hand the value to a parameter member, whose change path leads through
 * IDBParam::commitChange to storage and the clients. The bind-to-node-serial flag bypasses that
 * path and lives in the settings file, read once during construction.
 */
#include "model/gappsettings.h"

#include "base/settingsfile.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"

#include <QSettings>

namespace {

// The constructor and setBindToNodeSerial must use the same key; with a changed text, a flag saved
// earlier would be read as off.
const char keyBindToNodeSerial[] = "DB/Values/BindToNodeSerial";

QSettings *settings()
{
    return settingsStore();
}

// The factory of "appSettings": every object it creates is the one settings object.
using GlobalSettingsAppsFactory = SingletonObjectFactory<GAppSettings>;
// Constructing the factory only registers it. GAppSettings itself is built when create() first
// calls instance(), so the settings file is not read for it during static initialisation.
GlobalSettingsAppsFactory globalSettingsAppsFactory;

} // namespace

GAppSettings *GAppSettings::instance()
{
    static GAppSettings settingsObject;
    return &settingsObject;
}

GAppSettings *GAppSettings::current()
{
    // The map is sorted by order key, so last() is the entry with the highest one. The local name
    // hides the settings() helper inside this method.
    const QMultiMap<int, IDBParamContainer *> settings = settingsTypeList().orderMap();
    if (!settings.isEmpty())
        return dynamic_cast<GAppSettings *>(settings.last());
    if (!hasApplicationHooks())
        return instance();
    // The cast yields null when the application returns null or an object of another class, so the
    // result can be null here, as it can for a list entry of another class.
    return dynamic_cast<GAppSettings *>(createApplicationObject(staticTypeName()));
}

const QString &GAppSettings::staticTypeName()
{
    // Built on first use, because the factory may be asked for its key while static objects are
    // still being constructed.
    static const QString name = QStringLiteral("appSettings");
    return name;
}

DBParamContainerListType<GAppSettings> &GAppSettings::settingsTypeList()
{
    // This list is separate from DBParamContainerListType<GAppSettings>::instance(): an object
    // entered in one is not found through the other.
    static DBParamContainerListType<GAppSettings> list;
    return list;
}

GAppSettings::GAppSettings()
{
    // In the order of the members, which is the order of the object's parameter list.
    IDBParam *const all[] = {&dewPointIsEnable,
                             &myname,
                             &dayToWarningValidateSensor,
                             &animatedColorAlarmDelay,
                             &enabledOPCserver,
                             &appEnableLightMenu,
                             &appEnableExportReportEvents,
                             &appEnableExportReportMessage,
                             &appExportReportEach,
                             &appExportReportNextTime,
                             &appExportReportLastTime,
                             &appExportReportPath,
                             &appExportReportLogPDF,
                             &appExportReportLogCSV,
                             &appExportReportLogHTML};
    // addParam sets each parameter's owner. A member missing from the array would keep its value,
    // but commitChange returns early without an owner, so its changes would be neither stored nor
    // sent.
    for (IDBParam *param : all)
        addParam(param);

    // The defaults once more through the initial-value path: no validator is installed, so
    // this only keeps the construction in step with objects that have one.
    dewPointIsEnable.initValue(paramDefault<Params::appsetup_dewPointIsEnable>());
    myname.initValue(paramDefault<Params::appsetup_myname>());
    dayToWarningValidateSensor.initValue(
        paramDefault<Params::appsetup_dayToWarningValidateSensor>());
    animatedColorAlarmDelay.initValue(paramDefault<Params::appsetup_animatedColorAlarmDelay>());
    enabledOPCserver.initValue(paramDefault<Params::appsetup_enabledOPCserver>());
    appEnableLightMenu.initValue(paramDefault<Params::appsetup_appEnableLightMenu>());
    appEnableExportReportEvents.initValue(
        paramDefault<Params::appsetup_appEnableExportReportEvents>());
    appEnableExportReportMessage.initValue(
        paramDefault<Params::appsetup_appEnableExportReportMessage>());
    appExportReportEach.initValue(paramDefault<Params::appsetup_appExportReportEach>());
    appExportReportNextTime.initValue(paramDefault<Params::appsetup_appExportReportNextTime>());
    appExportReportLastTime.initValue(paramDefault<Params::appsetup_appExportReportLastTime>());
    appExportReportPath.initValue(paramDefault<Params::appsetup_appExportReportPath>());
    appExportReportLogPDF.initValue(paramDefault<Params::appsetup_appExportReportLogPDF>());
    appExportReportLogCSV.initValue(paramDefault<Params::appsetup_appExportReportLogCSV>());
    appExportReportLogHTML.initValue(paramDefault<Params::appsetup_appExportReportLogHTML>());

    // The binding mode belongs to this workstation, not to the shared database.
    bindToNodeSerial
        = settings()->value(QLatin1String(keyBindToNodeSerial), QStringLiteral("0")).toBool();
}

// Nothing is saved: every change was stored when it was made.
GAppSettings::~GAppSettings() = default;

const QString &GAppSettings::getTypeName() const
{
    return staticTypeName();
}

const QString &GAppSettings::getCaption() const
{
    return myname.value;
}

void GAppSettings::afterDelete() { }

void GAppSettings::setOrder(int) { }

int GAppSettings::getOrder() const
{
    return -1;
}

DBParamContainerList *GAppSettings::typeList()
{
    // The same list that current() searches, so an object entered through this pointer can be
    // found there.
    return &settingsTypeList();
}

QStringList GAppSettings::getExportReportFormats() const
{
    QStringList formats;
    if (appExportReportLogPDF.value)
        formats << QStringLiteral("PDF");
    if (appExportReportLogCSV.value)
        formats << QStringLiteral("CSV");
    if (appExportReportLogHTML.value)
        formats << QStringLiteral("HTML");
    return formats;
}

void GAppSettings::setDewPointIsEnable(int value)
{
    dewPointIsEnable.setValueByUser(value);
}

void GAppSettings::setDayToWarningValidateSensor(int value)
{
    // Uses setValue rather than setValueByUser, so the change leaves no journal entry.
    dayToWarningValidateSensor.setValue(value);
}

void GAppSettings::setAnimatedColorAlarmDelay(bool value)
{
    animatedColorAlarmDelay.setValueByUser(value);
}

void GAppSettings::setEnabledOPCserver(bool value)
{
    enabledOPCserver.setValueByUser(value);
}

void GAppSettings::setAppEnableLightMenu(bool value)
{
    appEnableLightMenu.setValue(value);
}

void GAppSettings::setAppEnableExportReportEvents(bool value)
{
    appEnableExportReportEvents.setValueByUser(value);
}

void GAppSettings::setAppEnableExportReportMessage(bool value)
{
    appEnableExportReportMessage.setValueByUser(value);
}

void GAppSettings::setAppExportReportEach(int value)
{
    appExportReportEach.setValueByUser(value);
}

void GAppSettings::setAppExportReportNextTime(unsigned int value)
{
    appExportReportNextTime.setValue(value);
}

void GAppSettings::setAppExportReportLastTime(unsigned int value)
{
    appExportReportLastTime.setValue(value);
}

void GAppSettings::setAppExportReportPath(const QString &value)
{
    appExportReportPath.setValueByUser(value);
}

void GAppSettings::setExportReportFormats(const QStringList &formats)
{
    // The flags change one after another, not as a group: going from PDF to CSV turns PDF off
    // first, so for a moment no format is on. For {"PDF", "csv"} only PDF ends up on, and an empty
    // list turns all three off.
    appExportReportLogPDF.setValueByUser(formats.contains(QStringLiteral("PDF")));
    appExportReportLogCSV.setValueByUser(formats.contains(QStringLiteral("CSV")));
    appExportReportLogHTML.setValueByUser(formats.contains(QStringLiteral("HTML")));
}

void GAppSettings::setBindToNodeSerial(bool on)
{
    bindToNodeSerial = on;
    QSettings *s = settings();
    // Stored as text that the constructor's toBool() reads back: "0" gives false and "1" gives
    // true; a missing key defaults to "0".
    s->setValue(QLatin1String(keyBindToNodeSerial), on ? QStringLiteral("1") : QStringLiteral("0"));
    if (s == settingsStore())
        syncSettingsStore();
    else
        s->sync();
}
