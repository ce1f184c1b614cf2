#include "events/forms/hintwindow.h"
#include "ui_hintwindow.h"

#include "base/debuglog.h"
#include "base/soundplayer.h"
#include "events/eventlevelsetup.h"
#include "events/veltoevent.h"
#include "users/user.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMetaType>
#include <QScreen>
#include <QSet>
#include <QStyle>

namespace {
bool windowDestroyed = false;
HintWindow *theWindow = nullptr;

class InputReasonDialog : public IReasonDialog
{
public:
    bool askReason(QWidget *parent, const QString &title, const QString &label,
                   const QString &initialText, QString &reason) override
    {
        QInputDialog dialog(parent);
        dialog.setMinimumSize(750, 90);
        dialog.resize(750, 90);
        dialog.setWindowTitle(title);
        dialog.setLabelText(label);
        dialog.setTextValue(initialText);
        dialog.setTextEchoMode(QLineEdit::Normal);
        dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        reason = dialog.textValue();
        return true;
    }
};

IReasonDialog *installedReasonDialog = nullptr;

QRect availableArea()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void setLabelColour(QLabel *label, const QColor &colour, bool inactiveToo)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    const QBrush brush(colour, Qt::SolidPattern);
    palette.setBrush(QPalette::Active, QPalette::WindowText, brush);
    if (inactiveToo) {
        palette.setBrush(QPalette::Inactive, QPalette::WindowText, brush);
        palette.setBrush(QPalette::Disabled, QPalette::WindowText, brush);
    }
    label->setPalette(palette);
}
} // namespace

IReasonDialog *reasonDialog()
{
    if (installedReasonDialog)
        return installedReasonDialog;
    static InputReasonDialog builtIn;
    return &builtIn;
}

void setReasonDialog(IReasonDialog *dialog)
{
    installedReasonDialog = dialog;
}

QTrayButton::QTrayButton(QWidget *parent) : QPushButton(parent) { }

HintWindow *HintWindow::instance()
{
    // Made on first use and destroyed with the application object, while widgets can still
    // be destroyed; callers that may run later ask isDestroyed() first.
    if (!theWindow && !windowDestroyed) {
        theWindow = new HintWindow;
        qAddPostRoutine([] { delete theWindow; });
    }
    return theWindow;
}

bool HintWindow::isDestroyed()
{
    return windowDestroyed;
}

HintWindow::HintWindow(QWidget *parent) : QWidget(parent), form(new Ui_HintWindow)
{
    if (!QMetaType::isRegistered(QMetaType::type("QSharedPointer<SMessage>")))
        qRegisterMetaType<QSharedPointer<SMessage>>("QSharedPointer<SMessage>");
    form->setupUi(this);
    form->stopSoundButton->setEnabled(false);
    // The acknowledge-all button's picture looks like a "close" button: the tool tips say
    // what each one does.
    form->stopSoundButton->setToolTip(QStringLiteral("Выключить звук"));
    form->ackAllButton->setToolTip(QStringLiteral("Подтвердить все"));
    setToolTip(QStringLiteral("Окно можно перетащить мышью"));
    for (QWidget *part :
         {static_cast<QWidget *>(this), static_cast<QWidget *>(form->stopSoundButton),
          static_cast<QWidget *>(form->ackAllButton)})
        makeDraggable(part);
    loadKeptPlace();
    connect(this, &HintWindow::sigEventClickButton, AlarmPopupSignals::instance(),
            &AlarmPopupSignals::eventButtonClicked);
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(this, &HintWindow::sigAddMessage, this, &HintWindow::onNewMessages, queuedUnique);
    connect(this, &HintWindow::afterUpdateMessage, this, &HintWindow::onUpdateMessages,
            queuedUnique);
    connect(this, &HintWindow::afterPlaySound, this, &HintWindow::onPlaySound, queuedUnique);
    connect(this, &HintWindow::sigCloseButtonAndMessage, this,
            &HintWindow::tryCloseButtonAndMessage, queuedUnique);
    connect(this, &HintWindow::sigRemoveButton, this, &HintWindow::removeTrayButton, queuedUnique);
    followPrimaryScreen(QGuiApplication::primaryScreen());
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            &HintWindow::followPrimaryScreen);
    setWindowOpacity(0.75);
    setWindowFlags((windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
                   | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    hide();
}

HintWindow::~HintWindow()
{
    if (this == theWindow) {
        windowDestroyed = true;
        theWindow = nullptr;
    }
    if (soundInUse)
        soundPlayer()->stop();
    delete form;
}

QPushButton *HintWindow::stopSoundButton() const
{
    return form->stopSoundButton;
}

QPushButton *HintWindow::ackAllButton() const
{
    return form->ackAllButton;
}

void HintWindow::addMessage(const QString &text, const QColor &colour, const QPixmap &icon,
                            int kind, VeltoEvent *sender)
{
    if (windowDestroyed)
        return;
    auto message = QSharedPointer<SMessage>::create();
    message->text = text;
    message->colour = colour;
    if (!icon.isNull())
        message->icon = icon.scaledToHeight(30, Qt::FastTransformation);
    message->kind = kind;
    message->sender = sender;
    message->fromEvent = sender != nullptr;
    emit sigAddMessage(message);
}

void HintWindow::addStandingNotice(const QString &text, const QColor &colour)
{
    if (windowDestroyed)
        return;
    auto message = QSharedPointer<SMessage>::create();
    message->text = text;
    message->colour = colour;
    message->standsOnce = true;
    emit sigAddMessage(message);
}

void HintWindow::onNewMessages(QSharedPointer<SMessage> message)
{
    if (windowDestroyed || !message)
        return;
    writeDebugLog(QStringLiteral("AddTrayMessage: ") + message->text, DebugLogs::messages());
    // The event went while its message was on its way: no row may name it.
    if (message->fromEvent && !message->sender)
        return;
    VeltoEvent *event = message->sender.data();
    // A message of no event is never an active row, whatever kind it came with: acknowledging
    // all acknowledges the events behind the active rows, and this one has none.
    RowMap &map = event && message->kind != 0 ? activeMessages : otherMessages;
    if (event) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value() != event)
                continue;
            QLabel *label = it.key()->getLabel();
            setLabelColour(label, message->colour, true);
            if (label)
                label->setText(message->text);
            show();
            return;
        }
    }
    // A standing notice already shown is not shown again: a failure repeated by every mail
    // would otherwise fill the window with the same line.
    if (message->standsOnce) {
        for (auto it = otherMessages.cbegin(); it != otherMessages.cend(); ++it) {
            const QLabel *label = it.key()->getLabel();
            if (it.value() == it.key() && label && label->text() == message->text) {
                show();
                return;
            }
        }
    }
    auto *row = new QTrayButton;
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    if (!message->icon.isNull()) {
        auto *iconLabel = new QLabel(row);
        iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        iconLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        iconLabel->setPixmap(message->icon);
        layout->addWidget(iconLabel);
    }
    auto *label = new QLabel(message->text, row);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Inside a button a label would take the button's text role and show every row black:
    // the row's colour is its window-text colour.
    label->setForegroundRole(QPalette::WindowText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(label);
    // The label wraps at the width the row will have in the list (the window's fixed width
    // less its margins, the scroll bar, the row's margins and the icon): a height taken
    // before the label knows its width would cut the wrapped lines off.
    const QMargins outer = this->layout() ? this->layout()->contentsMargins() : QMargins();
    int textWidth = width() - outer.left() - outer.right()
        - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2 * form->scrollArea->frameWidth()
        - layout->contentsMargins().left() - layout->contentsMargins().right();
    if (!message->icon.isNull())
        textWidth -= message->icon.width() + layout->spacing();
    const int textHeight = textWidth > 0 ? qMax(label->heightForWidth(textWidth), 0) : 0;
    row->setFixedHeight(qMax(textHeight, label->sizeHint().height())
                        + layout->contentsMargins().top() + layout->contentsMargins().bottom());
    row->setLabel(label);
    row->setSender(event);
    setRowToolTip(row, event != nullptr);
    makeDraggable(row);
    if (event)
        map.insert(row, event);
    else
        otherMessages.insert(row, row);
    form->messagesLayout->addWidget(row);
    connect(row, &QPushButton::clicked, this, &HintWindow::buttonClick, Qt::UniqueConnection);
    QPalette palette = label->palette();
    const QBrush brush(message->colour, Qt::SolidPattern);
    palette.setBrush(QPalette::Active, QPalette::WindowText, brush);
    palette.setBrush(QPalette::Inactive, QPalette::WindowText, brush);
    label->setPalette(palette);
    updateHeight();
    show();
}

void HintWindow::updateMessage(VeltoEvent *sender, const QString &text, const QColor &colour,
                               int kind)
{
    if (windowDestroyed)
        return;
    auto message = QSharedPointer<SMessage>::create();
    message->text = text;
    message->colour = colour;
    message->kind = kind;
    message->sender = sender;
    message->fromEvent = sender != nullptr;
    emit afterUpdateMessage(message);
}

void HintWindow::onUpdateMessages(QSharedPointer<SMessage> message)
{
    if (!message)
        return;
    onUpdateMessagesT(message->kind != 0 ? &activeMessages : &otherMessages, message);
}

void HintWindow::onUpdateMessagesT(QMap<QTrayButton *, void *> *map,
                                   QSharedPointer<SMessage> message)
{
    if (windowDestroyed || !map || !message || !message->sender)
        return;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        if (it.value() != message->sender.data())
            continue;
        QLabel *label = it.key()->getLabel();
        if (!label)
            continue;
        label->setText(message->text);
        setLabelColour(label, message->colour, false);
    }
}

void HintWindow::updateHeight()
{
    const int spacing = form->messagesLayout->spacing();
    int sum = 0;
    for (auto it = activeMessages.cbegin(); it != activeMessages.cend(); ++it)
        sum += it.key()->height() + spacing;
    for (auto it = otherMessages.cbegin(); it != otherMessages.cend(); ++it)
        sum += it.key()->height() + spacing;
    const QMargins margins = form->messagesLayout->contentsMargins();
    sum += margins.top() + margins.bottom() + 2 * form->scrollArea->frameWidth();
    const QRect area = availableArea();
    double limit = 0.7 * double(area.height());
    // On a low screen the button row and the margins take more than the rest: the list
    // gets what is left, so that the whole window still fits, and scrolls.
    const QMargins outer = layout() ? layout()->contentsMargins() : QMargins();
    const int buttons = form->horizontalLayout->sizeHint().height() + outer.top() + outer.bottom()
        + (layout() ? layout()->spacing() : 0);
    limit = qMax(0.0, qMin(limit, double(area.height() - buttons)));
    form->scrollArea->setFixedHeight(double(sum) > limit ? int(limit) : sum);
    placeInScreen();
}

void HintWindow::placeInScreen()
{
    const QRect area = availableArea();
    setFixedWidth(area.width() / 5);
    setMaximumHeight(area.height());
    if (QLayout *outer = layout())
        outer->activate();
    const int height = qBound(1, sizeHint().height(), area.height());
    // The frameless window's frame is the window. While the operator drags it, it stays
    // under the pointer.
    const QRect target(dragging ? pos() : targetPosition(QSize(width(), height)),
                       QSize(width(), height));
    const QRect inside = target.intersected(area);
    if (geometry() != inside)
        setGeometry(inside);
}

void HintWindow::followPrimaryScreen(QScreen *screen)
{
    if (!screen)
        return;
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(screen, &QScreen::availableGeometryChanged, this, &HintWindow::onScreenResized,
            queuedUnique);
    connect(screen, &QScreen::geometryChanged, this, &HintWindow::onScreenResized, queuedUnique);
    onScreenResized();
}

void HintWindow::onScreenResized()
{
    // The list's limit follows the screen too.
    updateHeight();
}

void HintWindow::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A size that the window system gave, or that a row's text asked for, is put back into
    // its place and inside the screen.
    if (dragging)
        return;
    const QPoint place = targetPosition(frameGeometry().size());
    if (pos() != place)
        move(place);
}

bool HintWindow::event(QEvent *e)
{
    if (e->type() == QEvent::Enter)
        setWindowOpacity(1.0);
    else if (e->type() == QEvent::Leave)
        setWindowOpacity(0.75);
    return QWidget::event(e);
}

void HintWindow::closeEvent(QCloseEvent *e)
{
    on_ackAllButton_clicked();
    QWidget::closeEvent(e);
}

// ---- sounds ----

void HintWindow::playWarningSound(const QString &path)
{
    if (soundState != SoundNone || !EventLevelSetup::instance()->isWarningSoundEnabled())
        return;
    soundState = SoundWarning;
    soundFile = path;
    emit afterPlaySound();
}

void HintWindow::playErrorSound(const QString &path)
{
    if (soundState == SoundError || !EventLevelSetup::instance()->isErrorSoundEnabled())
        return;
    soundState = SoundError;
    soundFile = path;
    emit afterPlaySound();
}

void HintWindow::onPlaySound()
{
    // Stopped again before this queued start arrived: nothing plays.
    if (soundState == SoundNone)
        return;
    static QString lastPlayed;
    ISoundPlayer *player = soundPlayer();
    const bool samePlaying = soundInUse && soundFile == lastPlayed && player->isPlaying()
        && player->currentFile() == soundFile;
    if (!samePlaying && !soundFile.isEmpty())
        player->play(soundFile, true);
    soundInUse = !soundFile.isEmpty();
    lastPlayed = soundFile;
    form->stopSoundButton->setEnabled(true);
    updateSoundIcon();
}

void HintWindow::on_stopSoundButton_clicked()
{
    soundState = SoundNone;
    if (soundInUse) {
        soundPlayer()->stop();
        soundInUse = false;
    }
    form->stopSoundButton->setEnabled(false);
}

void HintWindow::updateSoundIcon()
{
    EventLevelSetup *levels = EventLevelSetup::instance();
    const bool error = levels->isErrorSoundEnabled();
    const bool warning = levels->isWarningSoundEnabled();
    QString path;
    if (error && warning)
        path = QStringLiteral(":/img/Sound.gif");
    else if (error)
        path = QStringLiteral(":/img/audio_err_lock.gif");
    else if (warning)
        path = QStringLiteral(":/img/audio_warn_lock.gif");
    else
        path = QStringLiteral(":/img/audio_lock.gif");
    form->stopSoundButton->setIcon(QIcon(path));
    form->stopSoundButton->setProperty("soundIcon", path);
}

// ---- acknowledging ----

bool HintWindow::currentUserCanConfirm() const
{
    User *user = User::currentUser();
    if (!user)
        user = AnonimousUser::instance();
    return user && user->canConfirmEvents();
}

bool HintWindow::needsReason(const VeltoEvent *event)
{
    if (!event || !event->isManualAck())
        return false;
    const int type = event->getType();
    return type == VeltoEvent::TypeWarning || type == VeltoEvent::TypeError;
}

void HintWindow::buttonClick()
{
    auto *row = qobject_cast<QTrayButton *>(sender());
    if (row)
        tryCloseButtonAndMessage(row);
}

void HintWindow::tryCloseButtonAndMessage(QTrayButton *row)
{
    if (!row || !currentUserCanConfirm())
        return;
    const bool active = activeMessages.contains(row);
    if (!active && !otherMessages.contains(row)) {
        emit sigRemoveButton(row);
        return;
    }
    RowMap &map = active ? activeMessages : otherMessages;
    void *owner = map.value(row);
    VeltoEvent *event = row->getSender();
    // A row of no event only goes; nothing is acknowledged for it.
    if (owner == row || !event || owner != event) {
        emit sigRemoveButton(row);
        return;
    }
    // A return-message row of an event that demands a reason asks for it like its active
    // row would: either click acknowledges the event.
    const int state = event->getState();
    const bool ackPending
        = active || state == VeltoEvent::StateActive || state == VeltoEvent::StateIsWaiting;
    if (ackPending && needsReason(event)) {
        QPointer<VeltoEvent> guard(event);
        QString reason;
        const bool confirmed = reasonDialog()->askReason(
            this, QStringLiteral("Подтверждение события"),
            QStringLiteral("Описание причины события"), event->getAckComment(), reason);
        // The dialog runs its own event loop: the row, or the whole event, may be gone now.
        if (!guard || !map.contains(row) || map.value(row) != owner)
            return;
        if (!confirmed)
            return;
        if (reason.isEmpty()) {
            hide();
            return;
        }
        event->setAckComment(reason);
    }
    if (event->isAcknowledgedRemotely()) {
        // The serving workstation acknowledges it; the rows go with its answer, on every
        // client alike.
        emit sigEventClickButton(event);
        return;
    }
    emit sigEventClickButton(event);
    if (!active && map.contains(row))
        removeTrayButton(row);
    emit sigRemoveButton(row);
}

void HintWindow::on_ackAllButton_clicked()
{
    on_stopSoundButton_clicked();
    if (!currentUserCanConfirm()) {
        hide();
        return;
    }
    bool askReason = false;
    for (auto it = activeMessages.cbegin(); it != activeMessages.cend(); ++it)
        askReason = askReason || needsReason(it.key()->getSender());
    QString reason;
    if (askReason) {
        const bool confirmed = reasonDialog()->askReason(
            this, QStringLiteral("Групповое подтверждение событий"),
            QStringLiteral("Описание причины событий"), QString(), reason);
        if (!confirmed)
            return;
        if (reason.isEmpty()) {
            hide();
            return;
        }
    }
    // Acknowledge on a snapshot taken after the dialog: an acknowledgement may change the
    // rows, and rows may have gone while the dialog was open.
    // Only the events behind the active rows are acknowledged; the rows of messages of no
    // event, and the return rows, just go with the rest.
    QList<QPointer<VeltoEvent>> events;
    for (auto it = activeMessages.cbegin(); it != activeMessages.cend(); ++it) {
        VeltoEvent *event = it.key()->getSender();
        if (event && !events.contains(event))
            events.append(event);
    }
    QSet<void *> answeredElsewhere;
    for (const QPointer<VeltoEvent> &event : qAsConst(events)) {
        if (!event || !activeMessages.values().contains(event.data()))
            continue;
        if (needsReason(event.data()))
            event->setAckComment(reason);
        if (event->isAcknowledgedRemotely())
            answeredElsewhere.insert(event.data());
        event->evntTrayButtClick(event.data());
    }
    if (answeredElsewhere.isEmpty()) {
        removeAllMessages();
    } else {
        // The rows of events the serving workstation acknowledges go with its answer.
        for (RowMap *map : {&otherMessages, &activeMessages}) {
            const QList<QTrayButton *> rows = map->keys();
            for (QTrayButton *row : rows) {
                if (!answeredElsewhere.contains(map->value(row)))
                    removeRow(row, *map);
            }
        }
        updateHeight();
    }
    hide();
}

// ---- removing rows ----

void HintWindow::removeRow(QTrayButton *row, RowMap &map)
{
    disconnect(row, nullptr, nullptr, nullptr);
    form->messagesLayout->removeWidget(row);
    row->hide();
    row->deleteLater();
    map.remove(row);
}

int HintWindow::removeRowsOf(RowMap &map, void *owner)
{
    QList<QTrayButton *> rows;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == owner)
            rows.append(it.key());
    }
    for (QTrayButton *row : qAsConst(rows))
        removeRow(row, map);
    return rows.size();
}

void HintWindow::afterRemoval()
{
    updateHeight();
    if (activeMessages.isEmpty() && otherMessages.isEmpty()) {
        on_stopSoundButton_clicked();
        hide();
    }
}

// An event that had no row changes nothing: rows of other events on their way to the window
// (rows are added queued) keep the sound they started.
void HintWindow::removeActiveMessages(VeltoEvent *sender)
{
    if (!sender)
        return;
    if (removeRowsOf(activeMessages, sender) > 0)
        afterRemoval();
}

void HintWindow::removeNormalMessages(VeltoEvent *sender)
{
    if (!sender)
        return;
    if (removeRowsOf(otherMessages, sender) > 0)
        afterRemoval();
}

void HintWindow::removeEventMessages(VeltoEvent *sender)
{
    if (!sender)
        return;
    const int removed = removeRowsOf(activeMessages, sender) + removeRowsOf(otherMessages, sender);
    if (removed > 0)
        afterRemoval();
}

void HintWindow::removeTrayButton(QTrayButton *row)
{
    // The row may be gone already: it is only looked up, never touched, until found.
    if (activeMessages.contains(row)) {
        removeRowsOf(activeMessages, activeMessages.value(row));
        updateHeight();
    } else if (otherMessages.contains(row) && otherMessages.value(row)) {
        removeRowsOf(otherMessages, otherMessages.value(row));
        updateHeight();
    }
    if (activeMessages.isEmpty() && otherMessages.isEmpty()) {
        on_stopSoundButton_clicked();
        hide();
    }
}

void HintWindow::removeAllMessages()
{
    if (activeMessages.isEmpty() && otherMessages.isEmpty()) {
        // Nothing to lay out again: a row is only ever shown through onNewMessages, which
        // sizes the window first.
        on_stopSoundButton_clicked();
        hide();
        return;
    }
    const QList<QTrayButton *> other = otherMessages.keys();
    for (QTrayButton *row : other)
        removeRow(row, otherMessages);
    const QList<QTrayButton *> active = activeMessages.keys();
    for (QTrayButton *row : active)
        removeRow(row, activeMessages);
    afterRemoval();
}

namespace {
// The events reach the window through their seam; the window is made when the first
// message needs it, and is no longer reached once destroyed.
const bool alarmPopupRegistered = [] {
    setAlarmPopupProvider([]() -> IAlarmPopup * {
        return HintWindow::isDestroyed() ? nullptr : HintWindow::instance();
    });
    return true;
}();
} // namespace
