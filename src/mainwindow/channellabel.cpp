#include "mainwindow/channellabel.h"

#include "channels/channelwindows.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"

#include <QEvent>

namespace {

// Set while a ChannelLabel::LooksWaitForSight lives.
bool s_looksWaitForSight = false;

// " color : rgba(...); background-color :rgba(...);" of a text and a background colour.
QString plainColours(quint32 text, quint32 background)
{
    return QStringLiteral(" color : ") + IChannel::colorToRgbaString(text)
        + QStringLiteral("; background-color :") + IChannel::colorToRgbaString(background)
        + QStringLiteral(";");
}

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
        // The text now, so that the block takes its height; the look when it is seen. The
        // label is polished with its style sheet at its first refresh or show.
        lookWaits = true;
        channelUpdated();
        lookWaits = false;
        shownLook = PlainLook();
        stale = true;
        return;
    }
    // Polished before its first style sheet: a label that is asked for its frame before it
    // is polished parses its style sheet then, and again when it is polished at its show.
    ensurePolished();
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

QString ChannelLabel::serialConflictStyle()
{
    return QStringLiteral("background-color: red; border: 2px solid blue;");
}

QString ChannelLabel::selectedCaptionStyle()
{
    return QStringLiteral("background-color: lightGray; border: 1px solid blue;");
}

QString ChannelLabel::plainCaptionStyle()
{
    return QStringLiteral("QLabel { color : rgb(0,0,0); }");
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

bool ChannelLabel::setStyleIfChanged(const QString &style)
{
    if (lookWaits)
        return false;
    // A new style sheet repolishes the label; thousands of labels take a value every round.
    if (styleSheet() == style)
        return false;
    forgetHints();
    setStyleSheet(style);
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
        setStyleIfChanged(serialConflictStyle());
        setToolTipIfChanged(serialConflictToolTip());
        return;
    }
    setToolTipIfChanged(ch->getToolTip());
    setStyleIfChanged(selected ? selectedCaptionStyle() : plainCaptionStyle());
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
        shownLook = PlainLook();
        raiseWhenRestyled(setStyleIfChanged(serialConflictStyle()));
        return;
    }
    const QString icon = batteryPrefix(ch);
    setTextIfChanged(icon + value, icon.isEmpty() ? Qt::PlainText : Qt::RichText);
    setToolTipIfChanged(ch->getToolTip());
    // While a device threshold alarm waits out its delay the channel paints its progress:
    // the label hands the farther of the two delays to the channel, whose style sheet
    // sweeps the alarm colour in.
    const bool animated = GAppSettings::instance()->getAnimatedColorAlarmDelay();
    const int progress
        = qMax(delayProgress(ch->deviceMinEvent.value), delayProgress(ch->deviceMaxEvent.value));
    bool restyled = false;
    if (animated && progress >= 0) {
        ch->setAlarmTimerProcent(progress);
        shownLook = PlainLook();
        restyled = setStyleIfChanged(ch->getStyleSheet());
    } else {
        const PlainLook look {selected ? 2 : 1, ch->getCurrentFntColor(), ch->getCurrentBkgColor()};
        if (!(look == shownLook)) {
            const QString colours = plainColours(look.text, look.background);
            restyled = setStyleIfChanged(
                selected ? QStringLiteral("border: 1px solid blue;") + colours : colours);
            shownLook = look;
        }
    }
    raiseWhenRestyled(restyled);
}

void ChannelLabel::updateVirtualValue(IChannel *ch)
{
    const int id = ch->getIdVirtualChannelConnected();
    IChannel *virtualChannel = id != 0 ? qobject_cast<IChannel *>(lookupObject(id)) : nullptr;
    bool restyled = false;
    if (!virtualChannel) {
        restyled = setStyleIfChanged(QStringLiteral("background-color :RGB(192, 192, 192);"));
        setTextIfChanged(QStringLiteral("---"), Qt::PlainText);
    } else {
        setTextIfChanged(virtualChannel->getValueText(2), Qt::PlainText);
        restyled = setStyleIfChanged(plainColours(virtualChannel->getCurrentFntColor(),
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
