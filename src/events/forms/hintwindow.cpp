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
#include <QMetaType>
#include <QScreen>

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

VeltoEvent *asEvent(void *sender)
{
    return static_cast<VeltoEvent *>(sender);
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
    if (QScreen *screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::availableGeometryChanged, this, &HintWindow::onScreenResized,
                queuedUnique);
    onScreenResized();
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
                            int kind, void *sender)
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
    emit sigAddMessage(message);
}

void HintWindow::onNewMessages(QSharedPointer<SMessage> message)
{
    if (windowDestroyed || !message)
        return;
    writeDebugLog(QStringLiteral("AddTrayMessage: ") + message->text, DebugLogs::messages());
    RowMap &map = message->kind != 0 ? activeMessages : otherMessages;
    if (message->sender) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value() != message->sender)
                continue;
            QLabel *label = it.key()->getLabel();
            setLabelColour(label, message->colour, true);
            if (label)
                label->setText(message->text);
            show();
            return;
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
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(label);
    row->setFixedHeight(label->sizeHint().height() + layout->contentsMargins().top()
                        + layout->contentsMargins().bottom());
    row->setLabel(label);
    row->setSender(message->sender);
    if (message->sender)
        map.insert(row, message->sender);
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

void HintWindow::updateMessage(void *sender, const QString &text, const QColor &colour, int kind)
{
    if (windowDestroyed)
        return;
    auto message = QSharedPointer<SMessage>::create();
    message->text = text;
    message->colour = colour;
    message->kind = kind;
    message->sender = sender;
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
    if (windowDestroyed || !map || !message)
        return;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        if (it.value() != message->sender)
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
    sum += margins.top() + margins.bottom();
    const double limit = 0.7 * double(availableArea().height());
    form->scrollArea->setFixedHeight(double(sum) > limit ? int(limit) : sum);
    adjustSize();
}

void HintWindow::onScreenResized()
{
    const QRect area = availableArea();
    setFixedWidth(area.width() / 5);
    setMaximumHeight(area.height());
}

void HintWindow::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const QRect area = availableArea();
    const QRect frame = frameGeometry();
    move(area.right() - frame.width(), area.bottom() - frame.height());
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

bool HintWindow::needsReason(void *sender)
{
    VeltoEvent *event = asEvent(sender);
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
    if (owner == row) {
        emit sigRemoveButton(row);
        return;
    }
    // A return-message row of an event that demands a reason asks for it like its active
    // row would: either click acknowledges the event.
    const int state = asEvent(owner)->getState();
    const bool ackPending
        = active || state == VeltoEvent::StateActive || state == VeltoEvent::StateIsWaiting;
    if (ackPending && needsReason(owner)) {
        QString reason;
        const bool confirmed = reasonDialog()->askReason(
            this, QStringLiteral("Подтверждение события"),
            QStringLiteral("Описание причины события"), asEvent(owner)->getAckComment(), reason);
        // The dialog runs its own event loop: the row, or the whole event, may be gone now.
        if (!map.contains(row) || map.value(row) != owner)
            return;
        if (!confirmed)
            return;
        if (reason.isEmpty()) {
            hide();
            return;
        }
        asEvent(owner)->setAckComment(reason);
    }
    emit sigEventClickButton(owner);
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
        askReason = askReason || needsReason(it.value());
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
    QList<VeltoEvent *> events;
    const RowMap snapshot = activeMessages;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        VeltoEvent *event = asEvent(it.value());
        if (event && !events.contains(event))
            events.append(event);
    }
    for (VeltoEvent *event : qAsConst(events)) {
        if (!activeMessages.values().contains(event))
            continue;
        if (needsReason(event))
            event->setAckComment(reason);
        event->evntTrayButtClick(event);
    }
    removeAllMessages();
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

void HintWindow::removeActiveMessages(void *sender)
{
    if (!sender)
        return;
    removeRowsOf(activeMessages, sender);
    afterRemoval();
}

void HintWindow::removeNormalMessages(void *sender)
{
    if (!sender)
        return;
    removeRowsOf(otherMessages, sender);
    afterRemoval();
}

void HintWindow::removeEventMessages(void *sender)
{
    if (!sender)
        return;
    removeRowsOf(activeMessages, sender);
    removeRowsOf(otherMessages, sender);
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
