#include "mainwindow/channellabel.h"

#include "channels/channelwindows.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <qdrawutil.h>

namespace {

// Set while a ChannelLabel::LooksWaitForSight lives.
bool s_looksWaitForSight = false;

// The grounds and frames of the labels' states, as the operators know them.
constexpr quint32 conflictGround = 0xffff0000; // red
constexpr quint32 selectedCaptionGround = 0xffd3d3d3; // light grey
constexpr quint32 unconnectedGround = 0xffc0c0c0;
constexpr quint32 blackText = 0xff000000;
const QColor frameColour(Qt::blue);
constexpr int conflictFrame = 2;
constexpr int selectedFrame = 1;

// How far the running activation delay of an event has come, in whole percent; -1 when no
// delay runs.
int delayProgress(const VeltoEvent &event)
{
    const qint64 interval = event.getDelayInterval();
    const qint64 remaining = event.getDelayRemaining();
    if (interval <= 0 || remaining < 0)
        return -1;
    return int((interval - remaining) * 100 / interval);
}

// The battery icon before the value of a wireless sensor whose device shows battery levels:
// the charge between 2.70 V (empty) and 3.50 V (full) in percent picks the icon. No icon
// without a reading (hundredths of a volt from 1 to 499).
QString batteryPrefix(IChannel *ch)
{
    if (!ch->showsBatteryLevel())
        return QString();
    const int hundredths = ch->getRfBatteryValue();
    if (hundredths < 1 || hundredths > 499)
        return QString();
    const double percent = (hundredths - 270) * 100.0 / 80.0;
    const QLatin1String icon = percent > 60 ? QLatin1String("batGood")
        : percent > 20                      ? QLatin1String("batWarning")
                                            : QLatin1String("batAlarm");
    return QStringLiteral("<img src=\":/ico/icons/") + icon + QStringLiteral(".png\"> ");
}

} // namespace

ChannelLabel::ChannelLabel(IChannel *channel, int kind, QWidget *parent)
    : QLabel(parent), kind(kind), channel(channel)
{
    setFrameShape(QFrame::Box);
    setLineWidth(0);
    const auto unique = static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::UniqueConnection);
    if (kind == 1 || kind == 2) {
        setAccessibleDescription(QStringLiteral("Data"));
        setAlignment(Qt::AlignCenter);
        if (channel) {
            connect(channel, &IDBParamContainer::changed, this, &ChannelLabel::channelUpdated,
                    unique);
            connect(channel, &IChannel::valueUpdated, this, &ChannelLabel::channelUpdated, unique);
        }
    } else {
        setAccessibleDescription(QStringLiteral("Caption"));
        if (channel)
            connect(channel, &IDBParamContainer::changed, this, &ChannelLabel::channelUpdated,
                    unique);
    }
    if (s_looksWaitForSight) {
        // The text now, so that the block takes its height; the look when it is seen.
        lookWaits = true;
        channelUpdated();
        lookWaits = false;
        stale = true;
        return;
    }
    channelUpdated();
}

ChannelLabel::~ChannelLabel() = default;

void ChannelLabel::setFrameLineWidth(int width)
{
    setFrameShape(QFrame::Box);
    setLineWidth(width);
    forgetHints();
}

void ChannelLabel::measureHints() const
{
    if (hints.textLength == text().size() && hints.format == textFormat())
        return;
    hints.hint = QLabel::sizeHint();
    hints.minimum = QLabel::minimumSizeHint();
    hints.textLength = text().size();
    hints.format = textFormat();
}

QSize ChannelLabel::sizeHint() const
{
    if (kind == 0)
        return QLabel::sizeHint();
    measureHints();
    return hints.hint;
}

QSize ChannelLabel::minimumSizeHint() const
{
    if (kind == 0)
        return QLabel::minimumSizeHint();
    measureHints();
    return hints.minimum;
}

void ChannelLabel::refreshIfStale()
{
    if (stale)
        channelUpdated();
}

void ChannelLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        // Taken out of a block out of sight, or into another block.
        refreshIfStale();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        forgetHints();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

QString ChannelLabel::serialConflictToolTip()
{
    return QStringLiteral("Обнаружены дублирующиеся серийные номера датчиков!");
}

ChannelLabel::Look ChannelLabel::Look::colours(quint32 text, quint32 background, int frame)
{
    Look look;
    look.ownText = true;
    look.text = text;
    look.ownGround = true;
    look.left = look.right = background;
    look.frame = frame;
    return look;
}

ChannelLabel::Look ChannelLabel::Look::ground(quint32 background, int frame)
{
    Look look;
    look.ownGround = true;
    look.left = look.right = background;
    look.frame = frame;
    return look;
}

void ChannelLabel::paintEvent(QPaintEvent *event)
{
    if (shownLook.ownGround || shownLook.frame > 0) {
        QPainter painter(this);
        const QRect all = rect();
        if (shownLook.ownGround)
            painter.fillRect(all, palette().brush(QPalette::Window));
        const int b = qMin(shownLook.frame, qMin(all.width(), all.height()) / 2);
        if (b > 0)
            qDrawPlainRect(&painter, all, frameColour, b);
    }
    // The text or the battery icon as any label draws it, inside the frame.
    QLabel::paintEvent(event);
}

void ChannelLabel::channelUpdated()
{
    IChannel *ch = channel.data();
    if (!ch)
        return;
    if (parentWidget() && !updatesEnabled()) {
        stale = true;
        return;
    }
    stale = false;
    switch (kind) {
    case 0:
        updateCaption(ch);
        break;
    case 2:
        updateVirtualValue(ch);
        break;
    default:
        updateValue(ch);
        break;
    }
}

void ChannelLabel::setTextIfChanged(const QString &shown, Qt::TextFormat format)
{
    if (textFormat() != format)
        setTextFormat(format);
    if (text() != shown)
        setText(shown);
}

bool ChannelLabel::setLookIfChanged(const Look &look)
{
    // Thousands of labels take a value every round, most in the look they show.
    if (lookWaits || look == shownLook)
        return false;
    // A palette that sets only the label's own roles: the rest follows the block (its text
    // colour, the ground of the current block).
    QPalette shown;
    if (look.ownText)
        shown.setColor(QPalette::WindowText, QColor::fromRgba(look.text));
    if (look.ownGround) {
        if (look.left == look.right) {
            shown.setColor(QPalette::Window, QColor::fromRgba(look.left));
        } else {
            // Stretched over the whole label, whatever its size.
            QLinearGradient sweep(0, 0, 1, 0);
            sweep.setCoordinateMode(QGradient::ObjectBoundingMode);
            sweep.setColorAt(0, QColor::fromRgba(look.left));
            sweep.setColorAt(1, QColor::fromRgba(look.right));
            shown.setBrush(QPalette::Window, QBrush(sweep));
        }
    }
    shownLook = look;
    setPalette(shown);
    // The text stands inside the frame; a new margin measures the hints again.
    const QMargins inside(look.frame, look.frame, look.frame, look.frame);
    if (contentsMargins() != inside)
        setContentsMargins(inside);
    // A frame of another width on the same colours is no new palette.
    update();
    return true;
}

void ChannelLabel::setToolTipIfChanged(const QString &tip)
{
    if (toolTip() != tip)
        setToolTip(tip);
}

void ChannelLabel::raiseWhenRestyled(bool restyled)
{
    // Raising reorders the siblings and repaints; a label whose look stays needs neither.
    if (restyled)
        raise();
}

void ChannelLabel::updateCaption(IChannel *ch)
{
    // Names are the operators' own text, shown as typed.
    setTextIfChanged(ch->getCaption(), Qt::PlainText);
    if (ch->hasSerialConflict()) {
        setLookIfChanged(Look::ground(conflictGround, conflictFrame));
        setToolTipIfChanged(serialConflictToolTip());
        return;
    }
    setToolTipIfChanged(ch->getToolTip());
    if (selected) {
        setLookIfChanged(Look::ground(selectedCaptionGround, selectedFrame));
    } else {
        Look plain;
        plain.ownText = true;
        plain.text = blackText;
        setLookIfChanged(plain);
    }
}

void ChannelLabel::updateValue(IChannel *ch)
{
    if (alignment() != (Qt::AlignVCenter | Qt::AlignLeft))
        setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // Rich text only for the battery icon's image: a plain value needs no text document,
    // and thousands of values arrive every round.
    const QString value = ch->getValueText(2);
    if (ch->hasSerialConflict()) {
        setTextIfChanged(value, Qt::PlainText);
        raiseWhenRestyled(setLookIfChanged(Look::ground(conflictGround, conflictFrame)));
        return;
    }
    const QString icon = batteryPrefix(ch);
    setTextIfChanged(icon + value, icon.isEmpty() ? Qt::PlainText : Qt::RichText);
    setToolTipIfChanged(ch->getToolTip());
    // While a device threshold alarm waits out its delay the channel paints its progress:
    // the label hands the farther of the two delays to the channel, whose colours sweep the
    // alarm colour in.
    const bool animated = GAppSettings::instance()->getAnimatedColorAlarmDelay();
    const int progress
        = qMax(delayProgress(ch->deviceMinEvent.value), delayProgress(ch->deviceMaxEvent.value));
    Look look;
    if (animated && progress >= 0) {
        ch->setAlarmTimerProcent(progress);
        quint32 text = 0;
        quint32 left = 0;
        quint32 right = 0;
        ch->getStyleColors(text, left, right);
        look = Look::colours(text, left);
        look.right = right;
    } else {
        look = Look::colours(ch->getCurrentFntColor(), ch->getCurrentBkgColor(),
                             selected ? selectedFrame : 0);
    }
    raiseWhenRestyled(setLookIfChanged(look));
}

void ChannelLabel::updateVirtualValue(IChannel *ch)
{
    const int id = ch->getIdVirtualChannelConnected();
    IChannel *virtualChannel = id != 0 ? qobject_cast<IChannel *>(lookupObject(id)) : nullptr;
    bool restyled = false;
    if (!virtualChannel) {
        restyled = setLookIfChanged(Look::ground(unconnectedGround));
        setTextIfChanged(QStringLiteral("---"), Qt::PlainText);
    } else {
        setTextIfChanged(virtualChannel->getValueText(2), Qt::PlainText);
        restyled = setLookIfChanged(Look::colours(virtualChannel->getCurrentFntColor(),
                                                  virtualChannel->getCurrentBkgColor()));
    }
    raiseWhenRestyled(restyled);
}

void ChannelLabel::channelSelected()
{
    selected = true;
    if (IChannel *ch = channel.data()) {
        ch->setSerialConflict(false);
        setToolTip(QString());
    }
}

void ChannelLabel::channelUnSelected()
{
    selected = false;
}

namespace {

QPointer<QWidget> &parentForNewLabels()
{
    static QPointer<QWidget> parent;
    return parent;
}

} // namespace

ChannelLabel::ParentForNewLabels::ParentForNewLabels(QWidget *parent)
    : previous(parentForNewLabels().data())
{
    parentForNewLabels() = parent;
}

ChannelLabel::ParentForNewLabels::~ParentForNewLabels()
{
    parentForNewLabels() = previous;
}

ChannelLabel::LooksWaitForSight::LooksWaitForSight() : previous(s_looksWaitForSight)
{
    s_looksWaitForSight = true;
}

ChannelLabel::LooksWaitForSight::~LooksWaitForSight()
{
    s_looksWaitForSight = previous;
}

namespace {
// Channels make the labels of the side lists here.
const bool channelLabelMakerRegistered = [] {
    setChannelLabelMaker([](IChannel *channel, int kind) {
        auto *label = new ChannelLabel(channel, kind, parentForNewLabels().data());
        return MadeChannelLabel {label, label};
    });
    return true;
}();
} // namespace
