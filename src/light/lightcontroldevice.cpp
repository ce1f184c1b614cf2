/*
 * Holds the settings and readings of a light-control module and accepts requests to write to it. A
 * user operation checks the actor's rights, offers a bit to communicateFlags and journals the
 * request; the parameter's validator collects the bits in pendingFlags and refuses the value, so
 * the parameter serves as an entrance and not as storage. Another validator turns a schedule id
 * into the pointer that uploads and tool tips use. Module times are counted in seconds of local
 * wall-clock time since the start of 2000, and two static methods convert them both ways.
 */
#include "light/lightcontroldevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "light/lightschedule.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "model/outsidevalues.h"
#include "users/user.h"

#include <limits>

namespace {

const QDate epochDate(2000, 1, 1);
constexpr qint64 secondsPerDay = 86400;

// Names a new light channel and is also the first part of the name that setName() gives it.
const QString &channelBaseName()
{
    static const QString text = QStringLiteral("Уровень освещения");
    return text;
}

} // namespace

LightControlDevice::LightControlDevice()
{
    // In the order of the parameter table, so lists and exports show them that way.
    addParam(&readTime);
    addParam(&startTime);
    addParam(&maxLightPower);
    addParam(&releOnLightPower);
    addParam(&scheduleID);
    addParam(&maxDeltaDT);
    addParam(&setupEventType);
    addParam(&setupMessage);
    addParam(&startEventType);
    addParam(&startMessage);
    addParam(&scheduleEventType);
    addParam(&scheduleMessage);
    addParam(&bigTimeDeltaEvent);
    addParam(&wrongSetupEvent);
    addParam(&startEvent);
    addParam(&wrongScheduleEvent);
    addParam(&writeCompleteEvent);
    addParam(&writeErrorEvent);
    addParam(&autoSyncDTPeriod);
    addParam(&writeStartDT);
    addParam(&communicateFlags);
    addParam(&currentDT);
    addParam(&currentDeltaDT);
    addParam(&currentMaxLightPowerSetup);
    addParam(&currentReleOnLightPowerSetup);
    addParam(&softVersion);
    addParam(&deviceStatusFlags);
    addParam(&iOrder);

    // The events are registered under the names of the parameters that hold them, so each event
    // and its parameter share one key.
    addEvent(&bigTimeDeltaEvent.value, bigTimeDeltaEvent.getName());
    addEvent(&wrongSetupEvent.value, wrongSetupEvent.getName());
    addEvent(&startEvent.value, startEvent.getName());
    addEvent(&wrongScheduleEvent.value, wrongScheduleEvent.getName());
    addEvent(&writeCompleteEvent.value, writeCompleteEvent.getName());
    addEvent(&writeErrorEvent.value, writeErrorEvent.getName());

    // The validator is used as a hook: it refuses no id, but each offered id also updates the
    // schedule pointer.
    scheduleID.validator = [this](const int &id) {
        return validateScheduleId(id);
    };
    // The request word: every offered value adds its bits to the pending work and is
    // refused, so the parameter stays 0, notifies nothing and is never stored.
    communicateFlags.validator = [this](const int &bits) {
        // Bits are added, not replaced: a clock request followed by a schedule upload leaves both
        // pending.
        pendingFlags |= quint32(bits);
        return false;
    };
    // Field writes start only from the object's own operations, never from an import, a
    // message map, a stored row or a change named by key.
    refuseOutsideValues(communicateFlags.getName());

    // wrongSetupEvent and startEvent get no default here; updateEvents() builds them from their
    // type and message parameters.
    EventLevelSetup *levels = EventLevelSetup::instance();
    bigTimeDeltaEvent.value.setDefaultEvent(&levels->lightControlBigTimeDeltaEvent.value);
    wrongScheduleEvent.value.setDefaultEvent(&levels->lightControlWrongScheduleEvent.value);
    writeCompleteEvent.value.setDefaultEvent(&levels->lightControlWriteCompleteEvent.value);
    writeErrorEvent.value.setDefaultEvent(&levels->lightControlWriteErrorEvent.value);

    // Because these are not stored, a start time requested in one run of the program does not come
    // back as a value in the next.
    for (IDBParam *param : std::initializer_list<IDBParam *> {
             &writeStartDT, &communicateFlags, &currentDT, &currentDeltaDT,
             &currentMaxLightPowerSetup, &currentReleOnLightPowerSetup})
        param->storeInDb = false;

    // Starts the count for automatic synchronization at the creation of the object instead of at
    // an empty time.
    lastAutoSyncTime = clockNow();
}

LightControlDevice::~LightControlDevice() = default;

const QString &LightControlDevice::staticTypeName()
{
    static const QString name = QStringLiteral("LightControlDevice");
    return name;
}

const QString &LightControlDevice::getTypeName() const
{
    return staticTypeName();
}

void LightControlDevice::setOrder(int order)
{
    iOrder.setValue(order);
}

int LightControlDevice::getOrder() const
{
    return iOrder.value;
}

IDBParamContainer::GuiItems LightControlDevice::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

namespace {

// The provider lives inside a function so that it is constructed on first use; setDialogProvider()
// can then be called even during static initialization in another source file.
LightControlDevice::DialogProvider &dialogProvider()
{
    static LightControlDevice::DialogProvider provider;
    return provider;
}

} // namespace

void LightControlDevice::setDialogProvider(DialogProvider provider)
{
    dialogProvider() = std::move(provider);
}

// Gives null while no provider is set, so callers must be ready for a device without an editor.
IBaseDialog *LightControlDevice::getDialog()
{
    return dialogProvider() ? dialogProvider()(this) : nullptr;
}

void LightControlDevice::showDialog(int)
{
    showObjectEditor(this);
}

// Rebuilds three events from their pairs of type and message parameters; a change to such a pair
// takes effect in the event once this has run.
void LightControlDevice::updateEvents()
{
    IDevice::updateEvents();
    wrongSetupEvent.setValue(VeltoEvent(setupEventType.value, setupMessage.value, QString()));
    startEvent.setValue(VeltoEvent(startEventType.value, startMessage.value, QString()));
    wrongScheduleEvent.setValue(
        VeltoEvent(scheduleEventType.value, scheduleMessage.value, QString()));
}

// Naming the device also makes its light channel if there is none yet. A device named "Hall 3"
// asks for the channel name "Уровень освещения (Hall 3)". The base call comes first because the
// channel name is built from name.value, which must already hold the new name. If no channel could
// be made, only the device is renamed.
void LightControlDevice::setName(const QString &text)
{
    IDevice::setName(text);
    ensureLightChannel();
    if (lightChannel)
        lightChannel->makeUniqueName(QStringLiteral("%1 (%2)").arg(channelBaseName(), name.value));
}

void LightControlDevice::setChannel(IChannel *channel, int)
{
    // Null does not clear the channel; removeChannel() does that.
    if (!channel)
        return;
    lightChannel = channel;
    IDevice::setChannel(channel, 0);
}

void LightControlDevice::removeChannel(IChannel *channel)
{
    // Only the light channel's own removal clears the pointer; the base class is told in either
    // case.
    if (channel && channel == lightChannel)
        lightChannel = nullptr;
    ModbusDevice::removeChannel(channel);
}

QString LightControlDevice::getDeviceTypeName() const
{
    return QStringLiteral("LightControl");
}

void LightControlDevice::setReadTime(int ms)
{
    readTime.setValue(ms);
}

// Converts to the module's clock. Local date and time are relabelled as UTC, where no hour is
// skipped or repeated, so the difference is pure wall-clock time: 2 January 2000, 00:00:10 local
// time gives 86410. Invalid times and times before 2000 give 0, and times too late for 32 bits
// give the largest value.
quint32 LightControlDevice::toSecondsSince2000(const QDateTime &time)
{
    if (!time.isValid())
        return 0;
    // The module's clock shows local time: count the local wall clock, so that a change to
    // or from summer time moves the module's time as it moves the workstation's.
    const QDateTime local = time.toLocalTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    const qint64 seconds = QDateTime(epochDate, QTime(0, 0), Qt::UTC).secsTo(wall);
    if (seconds < 0)
        return 0;
    if (seconds > qint64(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(seconds);
}

// The reverse of toSecondsSince2000(): the seconds are added in UTC and the result is relabelled
// as local time without shifting it, so 86410 gives 2 January 2000, 00:00:10 local time.
QDateTime LightControlDevice::fromSecondsSince2000(quint32 seconds)
{
    const QDateTime wall = QDateTime(epochDate, QTime(0, 0), Qt::UTC).addSecs(qint64(seconds));
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

// Creates the light channel once and does nothing while one is held. On failure the pointer stays
// null and the next call tries again.
void LightControlDevice::ensureLightChannel()
{
    if (lightChannel)
        return;
    IDBParamContainer *created = createApplicationObject(QStringLiteral("LightPowerChannel"));
    auto *channel = qobject_cast<IChannel *>(created);
    if (!channel) {
        if (created)
            writeDebugLogByType(QStringLiteral("Light control device %1: the light channel made "
                                               "is not a channel")
                                    .arg(getId()),
                                4, 0);
        return;
    }
    // Stored before the channel is named and bound, so that a call back into this device during
    // those steps finds it and does not create a second one.
    lightChannel = channel;
    channel->makeUniqueName(channelBaseName());
    channel->setDevice(this, 0);
}

IChannel *LightControlDevice::getLightChannel() const
{
    return lightChannel.data();
}

LightSchedule *LightControlDevice::getSchedule() const
{
    return schedule.data();
}

bool LightControlDevice::validateScheduleId(int id)
{
    // A deleted device accepts the id but keeps its schedule pointer as it was.
    if (isDeleted())
        return true;
    schedule = LightSchedule::getList().getById(id);
    return true;
}

void LightControlDevice::requestTimeSync()
{
    communicateFlags.setValue(int(PendingTimeSync));
}

void LightControlDevice::requestScheduleUpload()
{
    communicateFlags.setValue(int(PendingScheduleUpload));
    // A completion left from an earlier upload is withdrawn, so that it is not taken for the
    // result of this one.
    writeCompleteEvent.value.setActive(false, QJsonObject());
    // An error of an earlier upload stands until an upload goes through: its return message
    // says "График освещения записан".
}

// Makes no check of its own: setStartDay() refuses a start that converts to 0 before it calls
// this.
void LightControlDevice::setWriteStartDT(const QDateTime &start)
{
    writeStartDT.setValue(toSecondsSince2000(start));
    scheduleChanged();
}

// Rebuilds the bound schedule's tables and tells whether they can be written; a refusal is logged
// and raises the write error event. Without a schedule the answer is true, so false implies that a
// schedule is bound.
bool LightControlDevice::scheduleTablesWritable()
{
    if (!schedule)
        return true;
    schedule->buildTables();
    if (schedule->tablesAccepted())
        return true;
    writeDebugLogByTypeAndQt(QStringLiteral("Light control device %1 '%2': the tables of schedule "
                                            "%3 do not fit the module and are not written: %4")
                                 .arg(getId())
                                 .arg(getCaption())
                                 .arg(schedule->getId())
                                 .arg(schedule->tablesError()),
                             4, logCategoryWarning());
    writeErrorEvent.value.setActive(true, QJsonObject());
    return false;
}

// The keys added here fill the %{UserName}% and %{DeviceName}% places in the text. args is taken
// by value, so the caller's object is not changed. actor must not be null; the callers check it
// first.
void LightControlDevice::journalRequest(User *actor, const QString &text, QJsonObject args)
{
    args.insert(QStringLiteral("UserName"), actor->getName());
    args.insert(QStringLiteral("DeviceName"), getCaption());
    logProcessor.addLog(getId(), text, args, nullptr, QString(), nullptr);
}

namespace {

// Returns false so that a caller can set the text and leave in one statement; error may be null
// when the caller wants no text.
bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Needs the right to edit devices as well as schedules. True means that the upload was requested
// and journaled, not that the module has already received it.
bool LightControlDevice::uploadSchedule(User *actor, QString *error)
{
    if (!actor || !actor->canEditDevices() || !actor->canEditSchedules())
        return refuse(error,
                      QStringLiteral("Недостаточно прав для записи графика освещения в "
                                     "устройство"));
    // Tested before the request, so tables that do not fit leave no pending upload. The schedule
    // can be dereferenced in the refusal because false is returned only with one bound.
    if (!scheduleTablesWritable())
        return refuse(error,
                      QStringLiteral("График освещения не может быть записан в "
                                     "устройство: ")
                          + schedule->tablesError());
    requestScheduleUpload();
    journalRequest(actor,
                   QStringLiteral("Запись графика освещения в устройство %{DeviceName}% "
                                  "(пользователь %{UserName}%)"));
    return true;
}

bool LightControlDevice::syncClock(User *actor, QString *error)
{
    if (!actor || !actor->canEditDevices())
        return refuse(error,
                      QStringLiteral("Недостаточно прав для синхронизации времени "
                                     "устройства"));
    requestTimeSync();
    journalRequest(actor,
                   QStringLiteral("Синхронизация времени устройства %{DeviceName}% "
                                  "(пользователь %{UserName}%)"));
    return true;
}

bool LightControlDevice::setStartDay(User *actor, const QDateTime &start, QString *error)
{
    if (!actor || !actor->canModifyDay())
        return refuse(error,
                      QStringLiteral("Недостаточно прав для изменения дня графика "
                                     "освещения"));
    // 0 is what the conversion gives for invalid times and times before 2000; the first second of
    // 2000 also gives 0 and is refused with them.
    if (toSecondsSince2000(start) == 0)
        return refuse(error, QStringLiteral("Неверное время запуска программы"));
    setWriteStartDT(start);
    QJsonObject args;
    args.insert(QStringLiteral("StartDT"), start.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    journalRequest(actor,
                   QStringLiteral("Установка запуска программы %{StartDT}% в устройстве "
                                  "%{DeviceName}% (пользователь %{UserName}%)"),
                   args);
    return true;
}

bool LightControlDevice::requestPowerWrite(User *actor, QString *error)
{
    if (!actor || !actor->canEditDevices())
        return refuse(error,
                      QStringLiteral("Недостаточно прав для записи настроек мощности в "
                                     "устройство"));
    // The validator refuses the value by design, so the result of setValue() says nothing about
    // the request and is not looked at.
    communicateFlags.setValue(int(PendingPowerWrite));
    journalRequest(actor,
                   QStringLiteral("Запись настроек мощности в устройство %{DeviceName}% "
                                  "(пользователь %{UserName}%)"));
    return true;
}

QDateTime LightControlDevice::getStartTime() const
{
    return fromSecondsSince2000(startTime.value);
}

QDateTime LightControlDevice::getCurrentDT() const
{
    return fromSecondsSince2000(currentDT.value);
}

int LightControlDevice::setMaxLightPower(int hundredths)
{
    return maxLightPower.setValue(hundredths);
}

int LightControlDevice::setReleOnLightPower(int hundredths)
{
    return releOnLightPower.setValue(hundredths);
}

int LightControlDevice::setScheduleId(int id)
{
    return scheduleID.setValue(id);
}

int LightControlDevice::setMaxDeltaDT(int seconds)
{
    return maxDeltaDT.setValue(seconds);
}

int LightControlDevice::setAutoSyncDTPeriod(int minutes)
{
    return autoSyncDTPeriod.setValue(minutes);
}

// Builds the extra tool tip lines for a light channel. A device of another kind, or a null device
// or channel, gives an empty string.
QString LightControlDevice::channelToolTipLines(IChannel *channel, IDevice *device)
{
    auto *module = qobject_cast<LightControlDevice *>(device);
    if (!module || !channel)
        return QString();
    QString text;
    if (LightSchedule *bound = module->getSchedule()) {
        text += QStringLiteral("\nТекущее расписание: ") + bound->getCaption();
        if (VeltoEvent::isRaisedState(module->wrongScheduleEvent.value.getState()))
            text += QStringLiteral(" - Расписание не соответствует!");
        // Whole days passed since the program start, counted from 1 when shown: 176000 seconds
        // after the start is 2 full days, so day 3. The casts keep the difference signed when the
        // module's clock is behind the start time.
        const qint64 days
            = (qint64(module->currentDT.value) - qint64(module->startTime.value)) / secondsPerDay;
        text += QStringLiteral("\nТекущий день: ") + QString::number(days + 1);
    } else {
        text += QStringLiteral("\nРасписание не задано!");
    }
    text += QStringLiteral("\nТекущее время ")
        + module->getCurrentDT().toString(QStringLiteral("hh:mm:ss dd.MM.yyyy"));
    text += QStringLiteral("\nОтклонение времени: ") + QString::number(module->getCurrentDeltaDT())
        + QStringLiteral(" сек.");
    text += QStringLiteral("\nВыходное реле - ");
    // Up to version 1 the relay state is worked out from the light level, which must exceed the
    // switching threshold; a level equal to it reads as off. Later versions report the relay in a
    // status flag, and the word "real" marks that reading.
    if (module->getSoftVersion() <= 1) {
        const bool on = channel->getValue() / 100 > module->getReleOnLightPower() / 100;
        text += on ? QStringLiteral("ВКЛЮЧЕНО") : QStringLiteral("ОТКЛ.");
    } else {
        const bool on = module->getDeviceStatusFlags() & relayClosedFlag;
        text += on ? QStringLiteral("real ВКЛЮЧЕНО") : QStringLiteral("real ОТКЛ.");
    }
    return text;
}

namespace {

// Makes the light-control modules and puts them into the "Devices" add menu. The channel
// kind and the parameter keys register where they are declared.
class LightControlDeviceFactory : public IBaseObjectFactory
{
public:
    LightControlDeviceFactory()
    {
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("Devices"), QStringLiteral("Управление освещением"));
    }
    IDBParamContainer *create() override { return new LightControlDevice(); }
    const QString &getTypeName() const override { return LightControlDevice::staticTypeName(); }
};

// Constructing this object at program start performs the registration; without it the factory
// would not be registered from here.
LightControlDeviceFactory __LightControlDeviceFactory;

} // namespace
