#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

// What an event asks of the alarm pop-up window. The window lives above the events and
// fills this seam when the program starts; without a window (none made, or already
// destroyed) nothing is shown and nothing plays.
class IAlarmPopup
{
public:
    virtual ~IAlarmPopup() = default;
    // kind: 1 an active message, 0 a return to normal. sender is the event.
    virtual void addMessage(const QString &text, const QColor &colour, const QPixmap &icon,
                            int kind, void *sender)
        = 0;
    virtual void updateMessage(void *sender, const QString &text, const QColor &colour, int kind)
        = 0;
    virtual void playWarningSound(const QString &path) = 0;
    virtual void playErrorSound(const QString &path) = 0;
    virtual void removeActiveMessages(void *sender) = 0;
    virtual void removeNormalMessages(void *sender) = 0;
    virtual void removeEventMessages(void *sender) = 0;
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
