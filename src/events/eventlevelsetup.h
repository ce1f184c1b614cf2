#pragma once

#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QList>
#include <QString>

// The program-wide event levels and alarm sounds: the level events that the events of
// channels, devices, connections and light-control modules follow while their own type is
// "По умолчанию", the two sound files with a switch each, and four older type settings that
// are only stored. One stored object of type "eventLevels"; its factory hands out the one
// instance, so loading the stored object fills it and the level events change in place.
class EventLevelSetup : public IDBParamContainer
{
    Q_OBJECT
public:
    // The one instance, built on first use.
    static EventLevelSetup *instance();

    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;

    // The folder of the sound files, relative to the working folder: "./Sounds".
    static QString soundFolder();
    // Whether a stored sound file name stays inside the sound folder: not empty, no folder
    // separator, not "." or "..", not absolute. The sound parameters refuse other names.
    static bool isSafeSoundFileName(const QString &name);

    // The sound folder joined with the stored file name; empty when the name is not safe.
    QString getErrorSoundPath() const;
    QString getWarningSoundPath() const;
    QString getErrorSoundFileName() const { return errorSound.value; }
    QString getWarningSoundFileName() const { return warningSound.value; }

    bool isErrorSoundEnabled() const { return errorSoundEnabled.value; }
    bool isWarningSoundEnabled() const { return warningSoundEnabled.value; }
    // Change a switch; a change is stored and journaled as a parameter change.
    void setErrorSoundEnabled(bool enabled);
    void setWarningSoundEnabled(bool enabled);

    // Takes a chosen sound file: copies it into the sound folder under its own name (a file
    // of that name already there is kept) and, when the name differs from the stored one,
    // stores and journals the new name. False when the name was refused (not a file name
    // that can live in the sound folder); the setting is then unchanged.
    bool setErrorSoundFile(const QString &path);
    bool setWarningSoundFile(const QString &path);

    // The start-up check "Test Event Levels": when no stored "eventLevels" object was loaded
    // (the instance still has id 0), the instance is added to the application's objects,
    // which stores it. True when it was added.
    static bool testEventLevels();

    // The level events in declaration order (lostConnectionEvent ... dateEndValidateEvent).
    QList<VeltoEvent *> levelEvents();

    // The parameters, in declaration order; the levels editor works on them directly.
    Params::eventLevels_lostConnectionType lostConnectionType;
    Params::eventLevels_lostDeviceType lostDeviceType;
    Params::eventLevels_lostSensorType lostSensorType;
    Params::eventLevels_changeRangeType changeRangeType;
    Params::eventLevels_errorSound errorSound;
    Params::eventLevels_warningSound warningSound;
    Params::eventLevels_errorSoundEnabled errorSoundEnabled;
    Params::eventLevels_warningSoundEnabled warningSoundEnabled;
    Params::eventLevels_lostConnectionEvent lostConnectionEvent;
    Params::eventLevels_lostDeviceEvent lostDeviceEvent;
    Params::eventLevels_lostSensorEvent lostSensorEvent;
    Params::eventLevels_changeRangeEvent changeRangeEvent;
    Params::eventLevels_deviceRangeEvent deviceRangeEvent;
    Params::eventLevels_progRangeEvent progRangeEvent;
    Params::eventLevels_lowPowerRangeEvent lowPowerRangeEvent;
    Params::eventLevels_lightControlWriteCompleteEvent lightControlWriteCompleteEvent;
    Params::eventLevels_lightControlWriteErrorEvent lightControlWriteErrorEvent;
    Params::eventLevels_lightControlWrongScheduleEvent lightControlWrongScheduleEvent;
    Params::eventLevels_lightControlBigTimeDeltaEvent lightControlBigTimeDeltaEvent;
    Params::eventLevels_dateEndValidateEvent dateEndValidateEvent;

private:
    EventLevelSetup();
    static bool takeSoundFile(DBParamByType<QString> &param, const QString &path);
};
