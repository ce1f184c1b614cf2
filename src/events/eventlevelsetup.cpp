/*
 * Keeps the event levels and alarm sounds in one static object, which the factory hands out for
 * its type, so loading fills the object already in use. The constructor registers the fields as
 * parameters, and the level events also as events. A sound name goes through isSafeSoundFileName
 * when a file is chosen and again when its path is built. Once loading is over, testEventLevels
 * adds the object if its id is still 0.
 */
#include "events/eventlevelsetup.h"

#include "base/debuglog.h"
#include "base/programdir.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
class __EventLevelSetupFactory : public IBaseObjectFactory
{
public:
    __EventLevelSetupFactory() { registerObjectFactory(this); }
    IDBParamContainer *create() override
    {
        return singleInstanceObject(EventLevelSetup::instance());
    }
    const QString &getTypeName() const override { return EventLevelSetup::staticTypeName(); }
};

// Its constructor registers the factory during static initialisation, so this object is needed
// although no other line here uses it.
__EventLevelSetupFactory eventLevelSetupFactory;

// True means the name is accepted: the answer of isSafeSoundFileName is passed on unchanged.
bool refuseUnsafeName(const QString &name)
{
    return EventLevelSetup::isSafeSoundFileName(name);
}
} // namespace

EventLevelSetup *EventLevelSetup::instance()
{
    static EventLevelSetup setup;
    return &setup;
}

EventLevelSetup::EventLevelSetup()
{
    // A stored or imported sound name is a file name inside the sound folder, never a path.
    errorSound.validator = refuseUnsafeName;
    warningSound.validator = refuseUnsafeName;

    addParam(&lostConnectionType);
    addParam(&lostDeviceType);
    addParam(&lostSensorType);
    addParam(&changeRangeType);
    addParam(&errorSound);
    addParam(&warningSound);
    addParam(&errorSoundEnabled);
    addParam(&warningSoundEnabled);
    // Each level event is entered twice: as a parameter, and as the event inside that parameter's
    // value, under the same name. A new level event needs both calls here and an entry in
    // levelEvents.
    addParam(&lostConnectionEvent);
    addEvent(&lostConnectionEvent.value, lostConnectionEvent.getName());
    addParam(&lostDeviceEvent);
    addEvent(&lostDeviceEvent.value, lostDeviceEvent.getName());
    addParam(&lostSensorEvent);
    addEvent(&lostSensorEvent.value, lostSensorEvent.getName());
    addParam(&changeRangeEvent);
    addEvent(&changeRangeEvent.value, changeRangeEvent.getName());
    addParam(&deviceRangeEvent);
    addEvent(&deviceRangeEvent.value, deviceRangeEvent.getName());
    addParam(&progRangeEvent);
    addEvent(&progRangeEvent.value, progRangeEvent.getName());
    addParam(&lowPowerRangeEvent);
    addEvent(&lowPowerRangeEvent.value, lowPowerRangeEvent.getName());
    addParam(&lightControlWriteCompleteEvent);
    addEvent(&lightControlWriteCompleteEvent.value, lightControlWriteCompleteEvent.getName());
    addParam(&lightControlWriteErrorEvent);
    addEvent(&lightControlWriteErrorEvent.value, lightControlWriteErrorEvent.getName());
    addParam(&lightControlWrongScheduleEvent);
    addEvent(&lightControlWrongScheduleEvent.value, lightControlWrongScheduleEvent.getName());
    addParam(&lightControlBigTimeDeltaEvent);
    addEvent(&lightControlBigTimeDeltaEvent.value, lightControlBigTimeDeltaEvent.getName());
    addParam(&dateEndValidateEvent);
    addEvent(&dateEndValidateEvent.value, dateEndValidateEvent.getName());
}

const QString &EventLevelSetup::staticTypeName()
{
    // Built at the first call, so the name is ready even for code that runs during static
    // initialisation, as the factory's registration does.
    static const QString name = QStringLiteral("eventLevels");
    return name;
}

const QString &EventLevelSetup::getTypeName() const
{
    return staticTypeName();
}

const QString &EventLevelSetup::getCaption() const
{
    static const QString caption = QStringLiteral("Настройки событий");
    return caption;
}

// Nothing is freed, because the instance is a static object and not on the heap.
void EventLevelSetup::afterDelete() { }

// The given position is dropped; getOrder answers -1 whatever was set.
void EventLevelSetup::setOrder(int) { }

int EventLevelSetup::getOrder() const
{
    return -1;
}

QString EventLevelSetup::soundFolder()
{
    // Run from its own folder the program finds the sounds in "./Sounds" beside it; an
    // installed one in its writable folder, given the installed sounds at the first use.
    static const QString installed = installedFolderCopy(QStringLiteral("Sounds"));
    return installed.isEmpty() ? QStringLiteral("./Sounds") : installed;
}

bool EventLevelSetup::isSafeSoundFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The separators and the colon are refused on every platform, so "../alarm.wav", "a\b.wav" and
    // "C:alarm.wav" all fail, while "alarm.wav" passes.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return false;
    return !QDir::isAbsolutePath(name);
}

QString EventLevelSetup::getErrorSoundPath() const
{
    // Checked again on reading, so an empty or unsuitable stored value gives an empty path instead
    // of one outside the folder. With "./Sounds" and "alarm.wav" the result is
    // "./Sounds/alarm.wav".
    if (!isSafeSoundFileName(errorSound.value))
        return QString();
    return QDir(soundFolder()).filePath(errorSound.value);
}

QString EventLevelSetup::getWarningSoundPath() const
{
    if (!isSafeSoundFileName(warningSound.value))
        return QString();
    return QDir(soundFolder()).filePath(warningSound.value);
}

void EventLevelSetup::setErrorSoundEnabled(bool enabled)
{
    errorSoundEnabled.setValueByUser(enabled);
}

void EventLevelSetup::setWarningSoundEnabled(bool enabled)
{
    warningSoundEnabled.setValueByUser(enabled);
}

bool EventLevelSetup::setErrorSoundFile(const QString &path)
{
    return takeSoundFile(errorSound, path);
}

bool EventLevelSetup::setWarningSoundFile(const QString &path)
{
    return takeSoundFile(warningSound, path);
}

// Shared by both setters; param decides which sound changes. Only the last part of the path is
// stored: "/media/alarm.wav" becomes "alarm.wav". A path ending in a slash has an empty file name
// and is refused before anything is copied.
bool EventLevelSetup::takeSoundFile(DBParamByType<QString> &param, const QString &path)
{
    const QFileInfo chosen(path);
    const QString name = chosen.fileName();
    if (!isSafeSoundFileName(name))
        return false;
    const QString folder = soundFolder();
    if (QDir::cleanPath(path) != QDir::cleanPath(folder)) {
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(name);
        // A file of that name that is already there is kept; a failed copy is not reported,
        // the setting still names the file.
        if (QFileInfo(target).absoluteFilePath() != chosen.absoluteFilePath()
            && !QFileInfo::exists(target))
            QFile::copy(path, target);
    }
    // An unchanged name is a success without a parameter change. The copy above has already run by
    // then, so choosing the same name again can put back a file missing from the folder.
    if (name == param.value)
        return true;
    return param.setValueByUser(name) != 0;
}

bool EventLevelSetup::testEventLevels()
{
    writeDebugLogByType(QStringLiteral("Test Event Levels"), 2);
    EventLevelSetup *setup = instance();
    // Must run after the stored objects are loaded: before that the id is 0 even when a stored
    // object exists, and the instance would be added again.
    if (setup->getId() != 0)
        return false;
    if (!hasApplicationHooks())
        return false;
    registerApplicationObject(singleInstanceObject(setup));
    // The id is read again because registration should have replaced the 0; if it is still 0, the
    // object was not added.
    return setup->getId() != 0;
}

QList<VeltoEvent *> EventLevelSetup::levelEvents()
{
    return {&lostConnectionEvent.value,
            &lostDeviceEvent.value,
            &lostSensorEvent.value,
            &changeRangeEvent.value,
            &deviceRangeEvent.value,
            &progRangeEvent.value,
            &lowPowerRangeEvent.value,
            &lightControlWriteCompleteEvent.value,
            &lightControlWriteErrorEvent.value,
            &lightControlWrongScheduleEvent.value,
            &lightControlBigTimeDeltaEvent.value,
            &dateEndValidateEvent.value};
}
