#pragma once

#include "events/alarmpopup.h"
#include "events/veltoevent.h"

#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QEvent;
class QCloseEvent;
class QResizeEvent;
class QScreen;
class Ui_HintWindow;

// One message on its way to the pop-up. kind 1 is the message of a raised event, 0 any
// other (a return to normal, or a message of no event). sender is the event the message
// belongs to; null for a message of no event. The message travels queued: an event gone
// before it arrives leaves its sender null and fromEvent set, and the message is dropped.
struct SMessage
{
    QString text;
    QColor colour = Qt::black;
    QPixmap icon;
    int kind = 0;
    QPointer<VeltoEvent> sender;
    bool fromEvent = false;
    // A notice of no event shown once while a row of its text stands.
    bool standsOnce = false;
};
Q_DECLARE_METATYPE(QSharedPointer<SMessage>)

// One clickable row of the pop-up. Its sender is the event it belongs to, null for a row
// of a message that belongs to no event.
class QTrayButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QTrayButton(QWidget *parent = nullptr);
    void setLabel(QLabel *label) { textLabel = label; }
    QLabel *getLabel() const { return textLabel; }
    void setSender(VeltoEvent *owner) { senderPtr = owner; }
    VeltoEvent *getSender() const { return senderPtr.data(); }

private:
    QLabel *textLabel = nullptr;
    QPointer<VeltoEvent> senderPtr;
};

// Asks the operator for the reason of an acknowledgement. The program shows a modal
// QInputDialog; tests install their own answer. False when the operator cancelled.
class IReasonDialog
{
public:
    virtual ~IReasonDialog() = default;
    virtual bool askReason(QWidget *parent, const QString &title, const QString &label,
                           const QString &initialText, QString &reason)
        = 0;
};
IReasonDialog *reasonDialog();
// Installs a dialog (not owned); null goes back to the real one.
void setReasonDialog(IReasonDialog *dialog);

// The one pop-up of raised events and returns to normal, with the alarm sounds. A click on
// a row acknowledges the event behind it; the buttons above the rows stop the sound and
// acknowledge all. The window shows itself when a message arrives and hides when its last
// row goes. Messages, updates, sound starts and removals after a click arrive queued, on a
// later turn of the event loop, in the order they were issued.
class HintWindow : public QWidget, public IAlarmPopup
{
    Q_OBJECT
public:
    enum SoundState { SoundNone = 0, SoundWarning = 1, SoundError = 2 };
    // A row mapped to its event, or (among the other rows only) to the row itself when its
    // message belongs to no event. The values are compared, never followed: the event of a
    // row is the row's own typed sender.
    using RowMap = QMap<QTrayButton *, void *>;

    // The one window, built on first use (after the application object) and destroyed with
    // the application object.
    static HintWindow *instance();
    // Whether the one window has been destroyed (program exit); instance() must not be
    // used then.
    static bool isDestroyed();

    explicit HintWindow(QWidget *parent = nullptr);
    ~HintWindow() override;

    void addMessage(const QString &text, const QColor &colour, const QPixmap &icon, int kind,
                    VeltoEvent *sender) override;
    void addStandingNotice(const QString &text, const QColor &colour) override;
    void updateMessage(VeltoEvent *sender, const QString &text, const QColor &colour,
                       int kind) override;
    void playWarningSound(const QString &path) override;
    void playErrorSound(const QString &path) override;
    void removeActiveMessages(VeltoEvent *sender) override;
    void removeNormalMessages(VeltoEvent *sender) override;
    void removeEventMessages(VeltoEvent *sender) override;
    void removeAllMessages();
    void updateSoundIcon();

    // What the window holds now.
    const RowMap &activeRows() const { return activeMessages; }
    const RowMap &otherRows() const { return otherMessages; }
    int getSoundState() const { return soundState; }
    QString getSoundFile() const { return soundFile; }
    QPushButton *stopSoundButton() const;
    QPushButton *ackAllButton() const;

    // Where the pointer is, for the placement that keeps clear of it; QCursor::pos() unless a
    // test installs its own (null: back to it).
    static void setPointerSource(std::function<QPoint()> source);
    // The place the operator dragged the window to, as the offset of its bottom-right corner
    // from that of the screen's available area; (0, 0) is the corner. Kept in the settings.
    QPoint keptCornerOffset() const { return cornerOffset; }
    // Forgets a kept place: the window goes back to the corner.
    void resetKeptPlace();

signals:
    void sigAddMessage(QSharedPointer<SMessage> message);
    void afterUpdateMessage(QSharedPointer<SMessage> message);
    void afterPlaySound();
    void messageClosed();
    void sigCloseButtonAndMessage(QTrayButton *button);
    void sigRemoveButton(QTrayButton *button);
    void sigEventClickButton(void *event);

public slots:
    void onScreenResized();
    void buttonClick();
    void tryCloseButtonAndMessage(QTrayButton *button);
    void removeTrayButton(QTrayButton *button);
    void onNewMessages(QSharedPointer<SMessage> message);
    void onUpdateMessages(QSharedPointer<SMessage> message);
    void onUpdateMessagesT(QMap<QTrayButton *, void *> *map, QSharedPointer<SMessage> message);
    void onPlaySound();
    void on_stopSoundButton_clicked();
    void on_ackAllButton_clicked();

protected:
    bool event(QEvent *e) override;
    // Drags the frameless window by any of its parts; a drag that starts on a row does not
    // acknowledge it.
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void updateHeight();
    // Sizes the window to its rows and puts it into the bottom-right corner of the primary
    // screen's available area, never beyond it.
    void placeInScreen();
    // Where the window of that size goes: the kept place inside the area, moved clear of the
    // control under the pointer when the window is not yet under it.
    QPoint targetPosition(const QSize &size) const;
    QRect avoidPointer(const QRect &target, const QRect &area) const;
    void loadKeptPlace();
    void keepPlace();
    // The drag filter and the tool tip of a row, a button or the window itself.
    void makeDraggable(QWidget *widget);
    static void setRowToolTip(QTrayButton *row, bool ofEvent);
    void followPrimaryScreen(QScreen *screen);
    void removeRow(QTrayButton *button, RowMap &map);
    // Removes every row of the map whose mapped value is the owner; returns how many.
    int removeRowsOf(RowMap &map, void *owner);
    void afterRemoval();
    bool currentUserCanConfirm() const;
    static bool needsReason(const VeltoEvent *event);

    Ui_HintWindow *form = nullptr;
    RowMap activeMessages;
    RowMap otherMessages;
    int soundState = SoundNone;
    QString soundFile;
    bool soundInUse = false;
    QPoint cornerOffset;
    // The drag under way: where it was pressed, where the window was then, whether it moves.
    QPoint pressPoint;
    QPoint pressPlace;
    bool pressed = false;
    bool dragging = false;
};
