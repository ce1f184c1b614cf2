#include "mainwindow/channellabel.h"

#include "base/helpers.h"
#include "channels/channelwindows.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"

#include <QColor>
#include <QMouseEvent>

namespace {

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
    channelUpdated();
}

ChannelLabel::~ChannelLabel() = default;

void ChannelLabel::setFrameLineWidth(int width)
{
    setFrameShape(QFrame::Box);
    setLineWidth(width);
}

QString ChannelLabel::serialConflictToolTip()
{
    return QStringLiteral("Обнаружены дублирующиеся серийные номера датчиков!");
}

QString ChannelLabel::serialConflictStyle()
{
    return QStringLiteral("background-color: red; border: 2px solid blue;");
}

void ChannelLabel::channelUpdated()
{
    IChannel *ch = channel.data();
    if (!ch)
        return;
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

void ChannelLabel::updateCaption(IChannel *ch)
{
    setText(ch->getCaption());
    if (ch->hasSerialConflict()) {
        setStyleSheet(serialConflictStyle());
        setToolTip(serialConflictToolTip());
        return;
    }
    setToolTip(ch->getToolTip());
    if (selected) {
        setStyleSheet(QStringLiteral("background-color: lightGray; border: 1px solid blue;"));
        return;
    }
    // The caption's colour word comes from the type code, read as a packed 0x00BBGGRR colour.
    QColor colour;
    setColorFromInt(colour, ch->getTypeCode());
    setStyleSheet(QStringLiteral("QLabel { color : %1; }")
                      .arg(QStringLiteral("rgb(%1,%2,%3)")
                               .arg(colour.red())
                               .arg(colour.green())
                               .arg(colour.blue())));
}

void ChannelLabel::updateValue(IChannel *ch)
{
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setText(ch->getValueText(2));
    if (ch->hasSerialConflict()) {
        setStyleSheet(serialConflictStyle());
        raise();
        return;
    }
    setToolTip(ch->getToolTip());
    // While a device threshold alarm waits out its delay the channel paints its progress:
    // the label hands the farther of the two delays to the channel, whose style sheet
    // sweeps the alarm colour in.
    const bool animated = GAppSettings::instance()->getAnimatedColorAlarmDelay();
    const int progress
        = qMax(delayProgress(ch->deviceMinEvent.value), delayProgress(ch->deviceMaxEvent.value));
    if (animated && progress >= 0) {
        ch->setAlarmTimerProcent(progress);
        setStyleSheet(ch->getStyleSheet());
    } else {
        const QString colours = plainColours(ch->getCurrentFntColor(), ch->getCurrentBkgColor());
        setStyleSheet(selected ? QStringLiteral("border: 1px solid blue;") + colours : colours);
    }
    raise();
}

void ChannelLabel::updateVirtualValue(IChannel *ch)
{
    const int id = ch->getIdVirtualChannelConnected();
    IChannel *virtualChannel = id != 0 ? qobject_cast<IChannel *>(lookupObject(id)) : nullptr;
    if (!virtualChannel) {
        setStyleSheet(QStringLiteral("background-color :RGB(192, 192, 192);"));
        setText(QStringLiteral("---"));
    } else {
        setText(virtualChannel->getValueText(2));
        setStyleSheet(plainColours(virtualChannel->getCurrentFntColor(),
                                   virtualChannel->getCurrentBkgColor()));
    }
    raise();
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

void ChannelLabel::mousePressEvent(QMouseEvent *event)
{
    channelSelected();
    channelUpdated();
    QLabel::mousePressEvent(event);
}

namespace {
// Channels make the labels of the side lists here.
const bool channelLabelMakerRegistered = [] {
    setChannelLabelMaker([](IChannel *channel, int kind) {
        auto *label = new ChannelLabel(channel, kind, nullptr);
        return MadeChannelLabel {label, label};
    });
    return true;
}();
} // namespace
