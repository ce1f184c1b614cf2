#include "events/veltoevent.h"

#include "base/clock.h"
#include "base/switches.h"
#include "events/alarmpopup.h"
#include "events/eventcommands.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/wrapeventlogger.h"
#include "model/idbparamcontainer.h"
#include "users/session.h"
#include "users/user.h"

#include <QColor>
#include <QDateTime>
#include <QMutexLocker>
#include <QPixmap>

namespace {
const QString &defaultReturnMessage()
{
    static const QString text = QStringLiteral("Восстановление ");
    return text;
}

VeltoEvent::NotifySink &notifySink()
{
    static VeltoEvent::NotifySink sink;
    return sink;
}

// The user whose rights an acknowledgement needs: the session's user, else the guest.
User *acknowledgingUser(Session *session)
{
    if (session && session->getUser())
        return session->getUser();
    return AnonimousUser::instance();
}

QColor hintColour(int effectiveType)
{
    switch (effectiveType) {
    case VeltoEvent::TypeWarning:
        return Qt::blue;
    case VeltoEvent::TypeError:
        return Qt::red;
    default:
        return Qt::black;
    }
}

QPixmap hintIcon(const char *path)
{
    return QPixmap(QString::fromLatin1(path));
}
} // namespace

VeltoEvent::VeltoEvent() : returnMessage(defaultReturnMessage())
{
    delayTimer.setSingleShot(true);
}

VeltoEvent::VeltoEvent(const QString &setupString) : VeltoEvent()
{
    fromSetupString(setupString);
}

VeltoEvent::VeltoEvent(const QString &levelName, const QString &message,
                       const QString &returnMessage)
    : VeltoEvent()
{
    if (levelName == QLatin1String("warning"))
        type = TypeWarning;
    else if (levelName == QLatin1String("info"))
        type = TypeLog;
    else if (levelName == QLatin1String("none"))
        type = TypeNone;
    else if (levelName == QLatin1String("unknown"))
        type = TypeDefault;
    else
        type = TypeError;
    this->message = message;
    manualAck = true;
    this->returnMessage = returnMessage;
    returnEnabled = !returnMessage.isEmpty();
}

VeltoEvent::VeltoEvent(int type, const QString &message, bool manualAck,
                       const QString &returnMessage, bool returnEnabled)
    : VeltoEvent()
{
    this->type = type;
    this->message = message;
    this->manualAck = manualAck;
    this->returnMessage = returnMessage;
    this->returnEnabled = returnEnabled;
}

VeltoEvent::VeltoEvent(const VeltoEvent &other)
    : QObject(nullptr),
      type(other.type),
      message(other.message),
      manualAck(other.manualAck),
      returnMessage(other.returnMessage),
      returnEnabled(other.returnEnabled)
{
    delayTimer.setSingleShot(true);
}

VeltoEvent::~VeltoEvent()
{
    // A destroyed event is never reached through the registry or the pop-up again.
    delayTimer.stop();
    unregisterActive();
    {
        QMutexLocker locker(&registryMutex());
        journalSenders().remove(this);
    }
    if (activeShown || normalShown) {
        if (IAlarmPopup *hint = alarmPopup())
            hint->removeEventMessages(this);
    }
}

VeltoEvent &VeltoEvent::operator=(const VeltoEvent &other)
{
    if (this == &other)
        return *this;
    message = other.message;
    type = other.type;
    manualAck = other.manualAck;
    returnMessage = other.returnMessage;
    returnEnabled = other.returnEnabled;
    // Switched off while raised: what the raise holds (records, pop-up rows, registry entry)
    // is let go while the event still knows it, before the run-time state is replaced.
    if (getEffectiveType() == TypeNone)
        switchInactive();
    state = other.state;
    activeShown = other.activeShown;
    normalShown = other.normalShown;
    if (getEffectiveType() == TypeNone)
        switchInactive();
    return *this;
}

void VeltoEvent::switchInactive()
{
    setActive(false, QJsonObject(), 0);
}

bool VeltoEvent::operator==(const VeltoEvent &other) const
{
    return message == other.message && type == other.type && manualAck == other.manualAck
        && returnMessage == other.returnMessage && returnEnabled == other.returnEnabled;
}

bool VeltoEvent::operator!=(const VeltoEvent &other) const
{
    return !(*this == other);
}

QString VeltoEvent::getTypeName(int type)
{
    switch (type) {
    case TypeNone:
        return QStringLiteral("Не активно");
    case TypeDefault:
        return QStringLiteral("По умолчанию");
    case TypeLog:
        return QStringLiteral("Журнал");
    case TypeInfo:
        return QStringLiteral("Информация");
    case TypeWarning:
        return QStringLiteral("Предупреждение");
    case TypeError:
        return QStringLiteral("Авария");
    default:
        return QStringLiteral("Неизвестный тип события");
    }
}

int VeltoEvent::getEffectiveType() const
{
    if (type != TypeDefault)
        return type;
    return defaultEvent ? defaultEvent->type : TypeNone;
}

// ---- run-time behaviour ----

void VeltoEvent::setNotifySink(NotifySink sink)
{
    notifySink() = std::move(sink);
}

bool VeltoEvent::isOwnerActive() const
{
    return owner ? owner->isActive() : true;
}

QMap<VeltoEvent *, VeltoEvent *> &VeltoEvent::registry()
{
    static auto *map = new QMap<VeltoEvent *, VeltoEvent *>;
    return *map;
}

// The registry, its lock and the set of journal senders are never destroyed: events that
// are static objects themselves (the level events, parameter prototypes) still leave them
// while the program's statics are destroyed, in whatever order that happens.
QSet<void *> &VeltoEvent::journalSenders()
{
    static auto *senders = new QSet<void *>;
    return *senders;
}

bool VeltoEvent::isLiveSender(void *sender)
{
    QMutexLocker locker(&registryMutex());
    return sender && journalSenders().contains(sender);
}

QRecursiveMutex &VeltoEvent::registryMutex()
{
    static auto *mutex = new QRecursiveMutex;
    return *mutex;
}

void VeltoEvent::registerActive()
{
    QMutexLocker locker(&registryMutex());
    registry().insert(this, this);
}

void VeltoEvent::unregisterActive()
{
    QMutexLocker locker(&registryMutex());
    registry().remove(this);
}

QMap<VeltoEvent *, VeltoEvent *> VeltoEvent::getActiveEvents()
{
    QMutexLocker locker(&registryMutex());
    return registry();
}

void VeltoEvent::scheduleOwnerChanged()
{
    if (owner)
        owner->scheduleChanged();
}

void VeltoEvent::broadcastState()
{
    ChangeEventPollCommand::sendEvent(this);
}

bool VeltoEvent::followsServer() const
{
    return clientMode && owner;
}

bool VeltoEvent::isAcknowledgedRemotely() const
{
    return followsServer();
}

void VeltoEvent::setActive(bool active, const QJsonObject &args, unsigned delaySeconds)
{
    // The serving workstation checks its objects' conditions (thresholds, losses) and tells
    // the clients every state change; a check of the client's own would raise what the server
    // has not.
    if (followsServer())
        return;
    arguments = args;
    if (owner && !owner->isActive())
        return;
    if (getEffectiveType() < TypeLog) {
        delayTimer.stop();
        if (state != StateOff || !recordIds.isEmpty() || activeShown || normalShown)
            dropRaised();
        state = StateOff;
        return;
    }
    if (active) {
        if (state != StateOff && state != StateIsWaiting)
            return;
        if (delaySeconds == 0) {
            on_zerotimer(args);
            return;
        }
        if (delayTimer.isActive())
            return;
        {
            QMutexLocker locker(&pendingLock);
            pendingArguments = args;
        }
        const unsigned seconds = qMin(delaySeconds, maxDelaySeconds);
        connect(&delayTimer, &QTimer::timeout, this, &VeltoEvent::on_timerIsOver,
                Qt::UniqueConnection);
        delayTimer.setInterval(int(seconds * 1000u));
        delayStarted = clockNow();
        delayTimer.start();
        return;
    }
    delayTimer.stop();
    switch (state) {
    case StateActive:
        closeActive();
        notifyNormal();
        if (!manualAck)
            acknowledge(nullptr, true);
        break;
    case StateAcked:
        closeActive();
        recordIds.clear();
        state = StateOff;
        unregisterActive();
        scheduleOwnerChanged();
        // The clients were told "returned" by the return; the event is idle now.
        broadcastState();
        break;
    default:
        break;
    }
}

int VeltoEvent::getDelayInterval() const
{
    return delayTimer.isActive() ? delayTimer.interval() : 0;
}

int VeltoEvent::getDelayRemaining() const
{
    if (!delayTimer.isActive())
        return -1;
    const qint64 interval = delayTimer.interval();
    // A clock set back counts as no time passed; one moved past the end as the end (the
    // timer itself fires by its own count).
    const qint64 elapsed = qBound<qint64>(0, delayStarted.msecsTo(clockNow()), interval);
    return int(interval - elapsed);
}

void VeltoEvent::dropRaised()
{
    const QDateTime now = clockNow();
    // Records of a returned event are closed already.
    if (state != StateIsWaiting) {
        for (int id : qAsConst(recordIds))
            logProcessor.closeRecord(id, now);
    }
    recordIds.clear();
    removeHints();
    unregisterActive();
    const bool wasIdle = state == StateOff;
    state = StateOff;
    scheduleOwnerChanged();
    if (!wasIdle)
        broadcastState();
}

void VeltoEvent::on_zerotimer(const QJsonObject &args)
{
    raise(args);
}

void VeltoEvent::on_timerIsOver()
{
    QJsonObject args;
    {
        QMutexLocker locker(&pendingLock);
        args = pendingArguments;
    }
    delayTimer.stop();
    if (getEffectiveType() < TypeLog)
        return;
    if (args.isEmpty())
        return;
    raise(args);
}

void VeltoEvent::raise(const QJsonObject &args)
{
    delayTimer.stop();
    if (getEffectiveType() < TypeLog)
        return;
    arguments = args;
    raiseArguments = args;
    writeActiveLog();
    notifyActive();
    registerActive();
    // The pop-up does not wait for the journal: an alarm shows and sounds also when the
    // journal is switched off or refuses the record. The record id only adds to the text.
    showActiveHint();
}

void VeltoEvent::writeActiveLog()
{
    // Raised again before the return was acknowledged: the closed records of the last raise
    // stay unacknowledged in the journal; the event follows the new one only.
    if (state == StateIsWaiting)
        recordIds.clear();
    // Entries of earlier raises whose answers are still on their way belong to raises that
    // have returned: when they come, their records are closed, never joined to this one.
    staleAnswers += answersAwaited;
    answersAwaited = 0;
    state = StateActive;
    scheduleOwnerChanged();
    journalRaise();
    broadcastState();
}

void VeltoEvent::journalRaise()
{
    QString mesType;
    switch (type) {
    case TypeInfo:
        mesType = QStringLiteral("info");
        break;
    case TypeWarning:
        mesType = QStringLiteral("warning");
        break;
    case TypeLog:
        mesType = QStringLiteral("log");
        break;
    default:
        mesType = QStringLiteral("error");
        break;
    }
    {
        QMutexLocker locker(&registryMutex());
        journalSenders().insert(this);
    }
    raiseRefused = false;
    // The journal answers every entry it takes up; one it drops (switched off, or the start-up
    // load still running) gets no answer and is not awaited.
    if (journalEnabled && !WrapEventLogger::startupLoading)
        ++answersAwaited;
    logProcessor.addLog(owner ? owner->getId() : 0, message, arguments, nullptr, mesType, this);
}

bool VeltoEvent::journalUnrecordedRaise()
{
    if (!isRaisedState(state) || !raiseRefused)
        return false;
    journalRaise();
    return true;
}

bool VeltoEvent::takeStaleAnswer()
{
    if (staleAnswers > 0) {
        --staleAnswers;
        return true;
    }
    if (answersAwaited > 0)
        --answersAwaited;
    return false;
}

void VeltoEvent::isRefused(void *sender)
{
    if (sender != this || takeStaleAnswer())
        return;
    raiseRefused = true;
}

void VeltoEvent::notifyActive()
{
    if (notifySink())
        notifySink()(this, getActiveText(), true);
}

void VeltoEvent::notifyNormal()
{
    if (notifySink())
        notifySink()(this, getNormalText(), false);
}

void VeltoEvent::isAdded(void *sender, int recordId)
{
    if (sender != this || recordId < 0)
        return;
    if (takeStaleAnswer()) {
        logProcessor.closeRecord(recordId, clockNow());
        return;
    }
    switch (state) {
    case StateActive:
    case StateAcked:
        recordIds.append(recordId);
        // The count of open records is part of the text.
        if (state == StateActive && activeShown && recordIds.size() > 1) {
            if (IAlarmPopup *hint = alarmPopup())
                hint->updateMessage(this, getActiveText(), hintColour(getEffectiveType()), 1);
        }
        break;
    case StateIsWaiting:
        // Raised and returned before the journal answered: the record is closed at once
        // and still acknowledged with the event.
        logProcessor.closeRecord(recordId, clockNow());
        recordIds.append(recordId);
        break;
    default:
        // Already idle again: nothing would ever close the record later.
        logProcessor.closeRecord(recordId, clockNow());
        break;
    }
}

QString VeltoEvent::textPrefix() const
{
    QString text;
    if (recordIds.size() > 1)
        text = QStringLiteral("(%1) ").arg(recordIds.size());
    if (owner)
        text += owner->getCaption() + QStringLiteral(" - ");
    return text;
}

QString VeltoEvent::getActiveText() const
{
    return textPrefix()
        + Messages::formatMessage(message, state == StateOff ? arguments : raiseArguments, true);
}

QString VeltoEvent::getNormalText() const
{
    if (returnMessage.isEmpty())
        return textPrefix() + QStringLiteral("Нормализация. ")
            + Messages::formatMessage(message, arguments, true);
    return textPrefix() + Messages::formatMessage(returnMessage, arguments, true);
}

QString VeltoEvent::getNotifyTypeName() const
{
    return getTypeName(state == StateActive ? type : int(TypeInfo));
}

void VeltoEvent::removeHints()
{
    if (activeShown || normalShown) {
        if (IAlarmPopup *hint = alarmPopup())
            hint->removeEventMessages(this);
    }
    activeShown = false;
    normalShown = false;
}

void VeltoEvent::showActiveHint()
{
    IAlarmPopup *hint = alarmPopup();
    if (!hint)
        return;
    if (!manualAck && !shownWhileRaised) {
        hint->removeNormalMessages(this);
        hint->removeActiveMessages(this);
        activeShown = false;
        normalShown = false;
        return;
    }
    const QString text = getActiveText();
    if (normalShown) {
        hint->removeNormalMessages(this);
        normalShown = false;
    }
    const QColor colour = hintColour(getEffectiveType());
    QPixmap icon;
    switch (getEffectiveType()) {
    case TypeWarning:
        hint->playWarningSound(EventLevelSetup::instance()->getWarningSoundPath());
        icon = hintIcon(":/img/Images/Warning.png");
        break;
    case TypeError:
        hint->playErrorSound(EventLevelSetup::instance()->getErrorSoundPath());
        icon = hintIcon(":/img/Images/error.png");
        break;
    case TypeInfo:
        icon = hintIcon(":/img/Images/info.png");
        break;
    default:
        return;
    }
    if (activeShown) {
        hint->updateMessage(this, text, colour, 1);
        return;
    }
    connect(AlarmPopupSignals::instance(), &AlarmPopupSignals::eventButtonClicked, this,
            &VeltoEvent::evntTrayButtClick, Qt::UniqueConnection);
    hint->addMessage(text, colour, icon, 1, this);
    activeShown = true;
}

void VeltoEvent::closeActive()
{
    state = StateIsWaiting;
    scheduleOwnerChanged();
    const QDateTime now = clockNow();
    for (int id : qAsConst(recordIds))
        logProcessor.closeRecord(id, now);
    // The closed records stay with the event until it is acknowledged (or raised again), so
    // that the acknowledgement of the returned event reaches them.
    showNormalHint();
    broadcastState();
}

void VeltoEvent::showNormalHint()
{
    IAlarmPopup *hint = alarmPopup();
    if (!hint)
        return;
    if (!manualAck) {
        hint->removeNormalMessages(this);
        hint->removeActiveMessages(this);
        activeShown = false;
        normalShown = false;
        return;
    }
    if (activeShown)
        hint->updateMessage(this, getActiveText(), Qt::gray, 1);
    if (!returnEnabled) {
        normalShown = false;
        return;
    }
    if (normalShown) {
        hint->updateMessage(this, getNormalText(), Qt::gray, 0);
        return;
    }
    connect(AlarmPopupSignals::instance(), &AlarmPopupSignals::eventButtonClicked, this,
            &VeltoEvent::evntTrayButtClick, Qt::UniqueConnection);
    hint->addMessage(getNormalText(), Qt::black, QPixmap(), 0, this);
    normalShown = true;
}

bool VeltoEvent::acknowledge()
{
    return acknowledge(nullptr, false);
}

bool VeltoEvent::acknowledge(Session *session, bool force)
{
    if (isAcknowledgedRemotely()) {
        // The user at a client is the user of its login at the serving workstation, which
        // checks the right again. Nothing changes here before the server's answer. Without a
        // link (its loss also logs the user out here) the person learns that nothing was
        // acknowledged, rather than being refused for a right.
        const bool pending = state == StateActive || state == StateIsWaiting;
        if (pending && IPollServerCommand::serverLink() == IPollServerCommand::ServerLink::Lost) {
            IPollServerCommand::tellServerUnreachable(
                QStringLiteral("подтверждение события объекта «%1»").arg(owner->getCaption()));
            ackComment.clear();
            return false;
        }
        if (!force && !User::currentUser()->canConfirmEvents())
            return false;
        if (pending)
            AckEventPollCommand::requestAcknowledge(this, ackComment);
        ackComment.clear();
        return false;
    }
    if (!session)
        session = Session::current();
    if (!force && !acknowledgingUser(session)->canConfirmEvents())
        return false;
    const QList<int> held = recordIds;
    switch (state) {
    case StateActive:
        state = StateAcked;
        if (recordIds.size() > 1)
            recordIds = QList<int> {recordIds.last()};
        break;
    case StateIsWaiting:
        state = StateOff;
        recordIds.clear();
        unregisterActive();
        break;
    default:
        return false;
    }
    scheduleOwnerChanged();
    const QDateTime now = clockNow();
    for (int id : held) {
        logProcessor.ackRecord(id, now, session);
        if (!ackComment.isEmpty())
            logProcessor.addComment(id, ackComment, session);
    }
    // The reason belongs to this acknowledgement only; the next one asks again.
    ackComment.clear();
    broadcastState();
    activeShown = false;
    normalShown = false;
    return true;
}

void VeltoEvent::evntTrayButtClick(void *event)
{
    if (event == this)
        acknowledge();
}

void VeltoEvent::applyRemoteState(int newState)
{
    state = newState;
    switch (newState) {
    case StateActive:
        // The serving workstation sends the arguments of the raise with it.
        raiseArguments = arguments;
        showActiveHint();
        break;
    case StateIsWaiting:
        showNormalHint();
        break;
    default:
        removeHints();
        break;
    }
}

// ---- colours ----

QString colorToRgbaString(unsigned int argb)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg((argb >> 16) & 0xffu)
        .arg((argb >> 8) & 0xffu)
        .arg(argb & 0xffu)
        .arg((argb >> 24) & 0xffu);
}

void gradientStepColors(const QColor &from, const QColor &to, int steps, int step, QColor &first,
                        QColor &second)
{
    if (steps <= 0) {
        // No transition to divide: the two ends as they are.
        first = from;
        second = to;
        return;
    }
    const int half = steps / 2;
    const double span = double(steps) * 0.5;
    auto shifted = [&](int times) {
        auto channel = [&](int a, int b) {
            const double increment = double(b - a) / span;
            return qBound(0, a + int(increment * times), 255);
        };
        return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                      channel(from.blue(), to.blue()), 255);
    };
    if (step < half) {
        first = from;
        second = shifted(step);
    } else {
        second = to;
        first = shifted(step - half);
    }
}
