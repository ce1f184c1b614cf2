#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

class IDBParamContainer;

// One configurable event of a stored object and the value of its event parameter.
// The setup (type, message, acknowledgement mode, return message and its flag) is what
// is stored as the setup string; the run-time state is not compared and not copied by
// the copy constructor.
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

    // Set by IDBParamContainer::addEvent.
    IDBParamContainer *getOwner() const { return owner; }
    void setOwner(IDBParamContainer *container) { owner = container; }
    const QString &getName() const { return name; }
    void setName(const QString &eventName) { name = eventName; }

private:
    void switchInactive();

    int type = TypeDefault;
    QString message;
    QString ackComment;
    bool manualAck = true;
    QString returnMessage;
    bool returnEnabled = true;
    QJsonObject arguments;
    IDBParamContainer *owner = nullptr;
    QString name;
    int state = StateOff;
    QList<int> recordIds;
    QTimer delayTimer;
    QJsonObject pendingArguments;
    QMutex pendingLock;
    VeltoEvent *defaultEvent = nullptr;
    bool activeShown = false;
    bool normalShown = false;
};
