#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

class VeltoEvent;

// What an event asks of the alarm pop-up window. The window lives above the events and
// fills this seam when the program starts; without a window (none made, or already
// destroyed) nothing is shown and nothing plays.
class IAlarmPopup
{
public:
    virtual ~IAlarmPopup() = default;
    // kind: 1 the message of a raised event, 0 a return to normal. sender is the event the
    // message belongs to; null for a message that belongs to no event (a mail failure, any
    // other notice), which always gets a row of its own among the other rows, whatever kind,
    // and goes with one click, acknowledging nothing.
    virtual void addMessage(const QString &text, const QColor &colour, const QPixmap &icon,
                            int kind, VeltoEvent *sender)
        = 0;
    // A notice of no event that stands once: while a row of the same text is shown, it is
    // not shown a second time (a failure that every mail repeats). The default adds a row.
    virtual void addStandingNotice(const QString &text, const QColor &colour)
    {
        addMessage(text, colour, QPixmap(), 0, nullptr);
    }
    virtual void updateMessage(VeltoEvent *sender, const QString &text, const QColor &colour,
                               int kind)
        = 0;
    virtual void playWarningSound(const QString &path) = 0;
    virtual void playErrorSound(const QString &path) = 0;
    virtual void removeActiveMessages(VeltoEvent *sender) = 0;
    virtual void removeNormalMessages(VeltoEvent *sender) = 0;
    virtual void removeEventMessages(VeltoEvent *sender) = 0;
};

// The window in use, made on first use, or null when there is none.
using AlarmPopupProvider = std::function<IAlarmPopup *()>;
void setAlarmPopupProvider(AlarmPopupProvider provider);
IAlarmPopup *alarmPopup();

// A click on a message's button in the pop-up, signalled with the event that sent the
// message; the events listen here, the window emits.
class AlarmPopupSignals : public QObject
{
    Q_OBJECT
public:
    static AlarmPopupSignals *instance();

signals:
    void eventButtonClicked(void *event);
};
