#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QString>
#include <QStringList>

// The one stored object of type "appSettings": the application-wide settings kept in the
// database (computed dew point channel, verification reminder, colouring during an alarm
// delay, OPC export, light menu, periodic journal export). Every setter stores its change at
// once as a parameter row, tells the client workstations and, where the change matters to
// an operator, journals it. Besides the stored parameters it carries the workstation's own
// bind-to-node-serial flag, kept in the settings file, and the path of the last exported
// journal file, kept nowhere.
//
// The factory of "appSettings" hands out instance(), so loading a stored settings object
// fills this one object. Everything runs in the GUI thread.
class GAppSettings : public IDBParamContainer
{
    Q_OBJECT
public:
    // The one object, built at the first call. Its constructor reads the settings file, so
    // the application's organisation and application names must be set before.
    static GAppSettings *instance();
    // The settings object the application holds: the last of the type list; when there is
    // none, the application makes (and registers) it; without an application, instance().
    static GAppSettings *current();
    static const QString &staticTypeName();
    // The list of all objects of the type (at most this one, once it is registered).
    static DBParamContainerListType<GAppSettings> &settingsTypeList();

    ~GAppSettings() override;

    const QString &getTypeName() const override;
    // The value of "appsetup.myname".
    const QString &getCaption() const override;
    void afterDelete() override;
    // The settings object has no place in any ordered list: the order stays -1.
    void setOrder(int order) override;
    int getOrder() const override;
    DBParamContainerList *typeList() override;

    int getDewPointIsEnable() const { return dewPointIsEnable.value; }
    int getDayToWarningValidateSensor() const { return dayToWarningValidateSensor.value; }
    bool getAnimatedColorAlarmDelay() const { return animatedColorAlarmDelay.value; }
    bool getEnabledOPCserver() const { return enabledOPCserver.value; }
    bool getAppEnableLightMenu() const { return appEnableLightMenu.value; }
    bool getAppEnableExportReportEvents() const { return appEnableExportReportEvents.value; }
    bool getAppEnableExportReportMessage() const { return appEnableExportReportMessage.value; }
    int getAppExportReportEach() const { return appExportReportEach.value; }
    unsigned int getAppExportReportNextTime() const { return appExportReportNextTime.value; }
    unsigned int getAppExportReportLastTime() const { return appExportReportLastTime.value; }
    QString getAppExportReportPath() const { return appExportReportPath.value; }
    // "PDF", "CSV", "HTML" for the formats switched on, in this order.
    QStringList getExportReportFormats() const;
    QString getLastExportReportFile() const { return lastExportReportFile; }
    bool getBindToNodeSerial() const { return bindToNodeSerial; }

    // Each setter does nothing for the current value; otherwise it stores the value, writes
    // the parameter row, tells the clients and, where said, journals old and new value.
    void setDewPointIsEnable(int value); // journaled
    void setDayToWarningValidateSensor(int value);
    void setAnimatedColorAlarmDelay(bool value); // journaled
    void setEnabledOPCserver(bool value); // journaled
    void setAppEnableLightMenu(bool value);
    void setAppEnableExportReportEvents(bool value); // journaled
    void setAppEnableExportReportMessage(bool value); // journaled
    void setAppExportReportEach(int value); // journaled
    void setAppExportReportNextTime(unsigned int value);
    void setAppExportReportLastTime(unsigned int value);
    void setAppExportReportPath(const QString &value); // journaled
    // Switches each format on exactly when the list holds its name ("PDF", "CSV", "HTML",
    // letter case included); one journal entry per flag that changes.
    void setExportReportFormats(const QStringList &formats);

    // Keeps the flag and writes "0" or "1" under "DB/Values/BindToNodeSerial" of the
    // settings file, synced at once; nothing goes to the database or the journal.
    void setBindToNodeSerial(bool on);
    void setLastExportReportFile(const QString &path) { lastExportReportFile = path; }

private:
    GAppSettings();

    Params::appsetup_dewPointIsEnable dewPointIsEnable;
    Params::appsetup_myname myname;
    Params::appsetup_dayToWarningValidateSensor dayToWarningValidateSensor;
    Params::appsetup_animatedColorAlarmDelay animatedColorAlarmDelay;
    Params::appsetup_enabledOPCserver enabledOPCserver;
    Params::appsetup_appEnableLightMenu appEnableLightMenu;
    Params::appsetup_appEnableExportReportEvents appEnableExportReportEvents;
    Params::appsetup_appEnableExportReportMessage appEnableExportReportMessage;
    Params::appsetup_appExportReportEach appExportReportEach;
    Params::appsetup_appExportReportNextTime appExportReportNextTime;
    Params::appsetup_appExportReportLastTime appExportReportLastTime;
    Params::appsetup_appExportReportPath appExportReportPath;
    Params::appsetup_appExportReportLogPDF appExportReportLogPDF;
    Params::appsetup_appExportReportLogCSV appExportReportLogCSV;
    Params::appsetup_appExportReportLogHTML appExportReportLogHTML;

    bool bindToNodeSerial = false;
    QString lastExportReportFile;
};
