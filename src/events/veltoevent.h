#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class IDBParamContainer;
class Session;
class QColor;

// One configurable event of a stored object and the value of its event parameter.
// The setup (type, message, acknowledgement mode, return message and its flag) is what
// is stored as the setup string; the run-time state is not compared and not copied by
// the copy constructor.
//
// The owner only reports whether its condition holds (setActive); the event does the rest:
// the activation delay, raising (journal entry, pop-up with sound, notification, broadcast to
// client workstations), the return to normal and the acknowledgement. Everything runs in the
// GUI thread; the registry of raised events has its own recursive lock.
class VeltoEvent : public QObject
{
    Q_OBJECT
public:
    enum Type {
        TypeNone = 0,
        TypeDefault = 1,
        TypeLog = 2,
        TypeInfo = 3,
        TypeWarning = 4,
        TypeError = 5
    };
    enum State { StateOff = 0, StateActive = 1, StateIsWaiting = 2, StateAcked = 3 };

    // Type 1, empty message, manual acknowledgement, return message "Восстановление ",
    // return message enabled.
    VeltoEvent();
    // Starts from the defaults above and reads the setup string; never fails.
    explicit VeltoEvent(const QString &setupString);
    // From a level name ("warning" 4, "info" 2, "none" 0, "unknown" 1, other 5),
    // a message and a return message (enabled when not empty); manual acknowledgement.
    VeltoEvent(const QString &levelName, const QString &message, const QString &returnMessage);
    VeltoEvent(int type, const QString &message, bool manualAck, const QString &returnMessage,
               bool returnEnabled);
    // An independent event with the same setup; starts idle, without owner or name.
    VeltoEvent(const VeltoEvent &other);
    ~VeltoEvent() override;

    // Copies the setup, the state and the shown flags; keeps owner, name, default event,
    // record ids, arguments, comment and timer. An event whose effective type is 0 is
    // then switched inactive.
    VeltoEvent &operator=(const VeltoEvent &other);
    // Compares type, message, acknowledgement mode, return message and return flag.
    bool operator==(const VeltoEvent &other) const;
    bool operator!=(const VeltoEvent &other) const;

    static QString getTypeName(int type);

    QString toSetupString() const;
    void fromSetupString(const QString &text);
    static QString escapeSetupText(const QString &text);
    static QString unescapeSetupText(const QString &text);

    void setDefaultEvent(VeltoEvent *event) { defaultEvent = event; }
    VeltoEvent *getDefaultEvent() const { return defaultEvent; }
    int getEffectiveType() const;

    int getType() const { return type; }
    void setType(int t) { type = t; }
    const QString &getMessage() const { return message; }
    void setMessage(const QString &text) { message = text; }
    bool isManualAck() const { return manualAck; }
    void setManualAck(bool manual) { manualAck = manual; }
    const QString &getReturnMessage() const { return returnMessage; }
    void setReturnMessage(const QString &text) { returnMessage = text; }
    bool isDeactivateEnabled() const { return returnEnabled; }
    void setDeactivateEnabled(bool enabled) { returnEnabled = enabled; }
    const QString &getAckComment() const { return ackComment; }
    void setAckComment(const QString &text) { ackComment = text; }
    int getState() const { return state; }
    void setState(int s) { state = s; }
    const QJsonObject &getArguments() const { return arguments; }
    void setArguments(const QJsonObject &args) { arguments = args; }
    const QList<int> &getRecordIds() const { return recordIds; }
    bool isActiveShown() const { return activeShown; }
    bool isNormalShown() const { return normalShown; }
    bool isDelayRunning() const { return delayTimer.isActive(); }
    // The activation delay that runs, in milliseconds: its full length, and the time left
    // before the event is raised as the program's clock (clockNow) tells it, never below 0
    // nor above the full length. Views show how far a pending alarm has come with these;
    // with no delay running the length is 0 and the time left -1.
    int getDelayInterval() const;
    int getDelayRemaining() const;
    // Raised: state 1 or 3.
    static bool isRaisedState(int s) { return s == StateActive || s == StateAcked; }
    // The owner's active flag; true without an owner.
    bool isOwnerActive() const;

    // The longest activation delay: milliseconds in a signed 32-bit timer interval.
    static constexpr unsigned maxDelaySeconds = 2147483;

    // The one report of the owner: whether its condition holds now, with the arguments that
    // describe it, raised after the delay (seconds; longer delays are cut to maxDelaySeconds).
    void setActive(bool active, const QJsonObject &args, unsigned delaySeconds = 0);
    // Acknowledgement by the user of the session (null: the current session). Unless forced,
    // a user without the right to confirm events changes nothing. True when the state changed.
    bool acknowledge(Session *session, bool force);
    bool acknowledge();
    // A client workstation's event of an object of its serving workstation: the serving
    // workstation raises, returns and acknowledges it, and the client follows its broadcasts.
    // An acknowledgement made here is sent there ("AckEvent", with the comment), and the
    // state and the pop-up rows change when its answer comes, as on every other client.
    bool isAcknowledgedRemotely() const;
    // A raised event whose journal entry the journal refused (the database was away when it
    // was raised) has no record of that raise: writes the entry again, now; the record joins
    // the event as any other. False, writing nothing, for an idle event and for a raise whose
    // entry was stored or is still on its way.
    bool journalUnrecordedRaise();
    // At the start of a run: the journal record of this event that a previous run left open
    // is the record of the same condition, still raised until a check of this run says
    // otherwise. The event takes it over: raised (acknowledged when the record is), the record
    // its one record id, the pop-up row shown as it was (an acknowledged raise has none). No
    // new record, no notification. False, changing nothing, when the event cannot be raised
    // or already holds a record of this run.
    bool takeOverRecord(int recordId, bool acknowledged, const QJsonObject &args);
    // An event acknowledged by itself shows no pop-up row. One that is shown while raised
    // (the application's lost database) has its row and sound until it returns, when the row
    // goes with its own acknowledgement.
    void setShownWhileRaised(bool shown) { shownWhileRaised = shown; }
    bool isShownWhileRaised() const { return shownWhileRaised; }
    // Client workstation: follows a state sent by the serving workstation (pop-up only).
    void applyRemoteState(int newState);
    // Whether the event follows the serving workstation only: on a client workstation, an
    // event of an object (every object there is the server's). Such an event is never raised
    // or returned by this workstation's own checks and timers.
    bool followsServer() const;

    // The caption of the own type while raised and unacknowledged, else "Информация".
    QString getNotifyTypeName() const;
    // The texts of the pop-up and of the notifications. The active text tells the raise with
    // the arguments it was raised with, also after later reports and the return changed the
    // arguments; the normal text tells the return with the arguments of now.
    QString getActiveText() const;
    QString getNormalText() const;

    // A copy of the registry of raised events, taken under its lock.
    static QMap<VeltoEvent *, VeltoEvent *> getActiveEvents();
    static QRecursiveMutex &registryMutex();
    // Whether the pointer, as the journal hands it back with a record id, is an event that
    // still exists. The journal's answer arrives queued; the event may be gone by then.
    static bool isLiveSender(void *sender);

    // Where raises (open true) and returns to normal (open false) go for the notification
    // groups, with the text of the notification. Without a sink nothing is notified.
    using NotifySink = std::function<void(VeltoEvent *event, const QString &text, bool open)>;
    static void setNotifySink(NotifySink sink);

public slots:
    void on_timerIsOver();
    void on_zerotimer(const QJsonObject &args);
    // The journal has stored the record of a raise of the sender.
    void isAdded(void *sender, int recordId);
    // The journal refused the entry of a raise of the sender; it gets no record id.
    void isRefused(void *sender);
    // A click in the pop-up on a row of the event.
    void evntTrayButtClick(void *event);

    // Set by IDBParamContainer::addEvent.
    IDBParamContainer *getOwner() const { return owner; }
    void setOwner(IDBParamContainer *container) { owner = container; }
    const QString &getName() const { return name; }
    void setName(const QString &eventName) { name = eventName; }

private:
    void switchInactive();
    void raise(const QJsonObject &args);
    void writeActiveLog();
    // The journal entry of the raise, answered with the record id through isAdded.
    void journalRaise();
    void notifyActive();
    void notifyNormal();
    void showActiveHint();
    void closeActive();
    void showNormalHint();
    void removeHints();
    // A raised or returned event whose type no longer lets it be raised: its records are
    // closed, its pop-up rows go, it leaves the registry and the clients are told state 0.
    void dropRaised();
    void broadcastState();
    void scheduleOwnerChanged();
    void registerActive();
    void unregisterActive();
    QString textPrefix() const;
    static QMap<VeltoEvent *, VeltoEvent *> &registry();
    static QSet<void *> &journalSenders();

    int type = TypeDefault;
    QString message;
    QString ackComment;
    bool manualAck = true;
    QString returnMessage;
    bool returnEnabled = true;
    QJsonObject arguments;
    // The arguments of the present raise.
    QJsonObject raiseArguments;
    IDBParamContainer *owner = nullptr;
    QString name;
    int state = StateOff;
    QList<int> recordIds;
    QTimer delayTimer;
    // When the running delay was armed, by the program's clock.
    QDateTime delayStarted;
    QJsonObject pendingArguments;
    QMutex pendingLock;
    VeltoEvent *defaultEvent = nullptr;
    bool activeShown = false;
    bool normalShown = false;
    // The journal refused the entry of the present raise.
    bool raiseRefused = false;
    bool shownWhileRaised = false;
    // Journal answers still to come: for the present raise, and for earlier raises that
    // returned before the journal answered. The journal answers in the order it was asked.
    int answersAwaited = 0;
    int staleAnswers = 0;
    // Counts one answer of the journal; true when it belongs to an earlier raise.
    bool takeStaleAnswer();
};

// "rgba(r,g,b,a)" of an ARGB word (alpha in bits 24 to 31), for style sheets.
QString colorToRgbaString(unsigned int argb);

// The two stop colours of one step of a transition from one colour to another in the given
// number of steps: in the first half the first stop stays at from, in the second half the
// second stop stays at to. Computed colours are opaque.
void gradientStepColors(const QColor &from, const QColor &to, int steps, int step, QColor &first,
                        QColor &second);
