// How the views show a channel: colours per display state, style sheet, tool tip,
// information text, names and the widgets of the side lists.
#include "channels/ichannel.h"

#include "base/debuglog.h"
#include "base/helpers.h"
#include "channels/channelwindows.h"
#include "channels/iveltorangesetup.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"
#include "polling/idevice.h"
#include "users/session.h"

#include <QFont>
#include <QHash>
#include <QSizePolicy>

#include <cstring>

namespace {

// The static sits inside the function, so it is built on first use whatever the order of static
// initialisation. It starts empty, which is why getToolTip tests it before calling it.
IChannel::LightToolTipLines &lightToolTipLines()
{
    static IChannel::LightToolTipLines lines;
    return lines;
}

// The parameter of a display state: 0 off, 1 normal, 2 warning, 4 lost, anything else alarm.
using ColorParam = DBParamByType<unsigned int>;

// Hands back a reference to one of its arguments, so the same choice serves the getters and the
// setters. State 3 and any unknown state, say 7, end in the alarm parameter.
ColorParam &colorParam(int state, ColorParam &off, ColorParam &normal, ColorParam &warning,
                       ColorParam &alarm, ColorParam &lost)
{
    switch (state) {
    case 0:
        return off;
    case 1:
        return normal;
    case 2:
        return warning;
    case 4:
        return lost;
    default:
        return alarm;
    }
}

// Holds a label in a shared pointer that leaves it alone once Qt deleted it (a parent that
// went); the guard is made before the pointer, so the two never share a count.
QSharedPointer<QLabel> holdLabel(QLabel *label, QPointer<QLabel> &alive)
{
    alive = label;
    QPointer<QLabel> guard(label);
    // The deleter ignores the raw pointer it is given and asks the guard instead: a label that is
    // already gone reads as null there, and nothing is deleted twice.
    return QSharedPointer<QLabel>(label, [guard](QLabel *) {
        if (QLabel *present = guard.data())
            delete present;
    });
}

// Makes the label on first use and keeps it in held for later calls. The font, if given, is set on
// a kept label as well as on a new one.
ChannelLabel *labelOfKind(IChannel *channel, int kind, IChannel::HeldLabel &held,
                          IDBParamContainer::GuiItems &items, const QFont *font)
{
    if (held.widget.isNull() || held.alive.isNull()) {
        // A label deleted by its parent leaves a dangling pointer here: forget it without
        // deleting it again (the guarded deleter sees that it is gone), and let the side-list
        // items be built again with the new one.
        if (!held.widget.isNull())
            items.clear();
        // Both members are emptied before the new label is made, so a failed make returns null
        // with nothing stale left in held, and the next call tries again.
        held.widget.reset();
        held.label = nullptr;
        const MadeChannelLabel made = makeChannelLabel(channel, kind);
        if (!made.widget) {
            writeDebugLog(
                QStringLiteral("No channel label made for channel %1").arg(channel->getId()),
                DebugLogs::error(), 0);
            return nullptr;
        }
        // Only the widget is owned through held. The label is a plain pointer beside it, so the
        // two must be set and dropped together.
        held.widget = holdLabel(made.widget, held.alive);
        held.label = made.label;
    }
    if (font)
        held.widget->setFont(*font);
    return held.label;
}

// Turns hundredths into units with six significant digits and no trailing zeros: 2550 gives
// "25.5", 2500 gives "25" and 1234567 gives "12345.7".
QString thresholdText(int value)
{
    return QString::number(value / 100.0, 'g', 6);
}

// Each pair of characters exchanged ("A1B2" gives "1A2B"); an odd length first gets a "0".
QString swapCharacterPairs(const QString &text)
{
    QString even = text.size() % 2 ? QStringLiteral("0") + text : text;
    // The padding has made the length even, so each character has a partner: "ABC" becomes "0ABC"
    // and then "A0CB". An empty text skips the loop.
    for (int i = 0; i + 1 < even.size(); i += 2) {
        const QChar first = even.at(i);
        even[i] = even.at(i + 1);
        even[i + 1] = first;
    }
    return even;
}

QString lastWord(const QString &text)
{
    // Simplifying first turns every run of white space into one blank and drops it at the ends, so
    // the search for a plain blank is enough: "Hall  A1B2 " gives "A1B2". An empty text gives an
    // empty word.
    const QString simple = text.simplified();
    const int blank = simple.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? simple : simple.mid(blank + 1);
}

} // namespace

quint32 IChannel::getBkgColor(int state) const
{
    // The helper takes parameters it may hand on for writing, hence the cast. Only the value is
    // read here, so the channel stays unchanged.
    auto *self = const_cast<IChannel *>(this);
    return colorParam(state, self->colorOffBkg, self->colorNormalBkg, self->colorWarningBkg,
                      self->colorAlarmBkg, self->colorDisconnectBkg)
        .value;
}

quint32 IChannel::getFntColor(int state) const
{
    auto *self = const_cast<IChannel *>(this);
    return colorParam(state, self->colorOffFnt, self->colorNormalFnt, self->colorWarningFnt,
                      self->colorAlarmFnt, self->colorDisconnectFnt)
        .value;
}

void IChannel::setBkgColor(quint32 color, int state)
{
    // The helper answers an unknown state with the alarm parameter. Without this check, setting a
    // colour for state 7 would overwrite the alarm colour.
    if (state < 0 || state > 4)
        return;
    colorParam(state, colorOffBkg, colorNormalBkg, colorWarningBkg, colorAlarmBkg,
               colorDisconnectBkg)
        .setValueByUser(color, Session::current());
}

void IChannel::setFntColor(quint32 color, int state)
{
    if (state < 0 || state > 4)
        return;
    colorParam(state, colorOffFnt, colorNormalFnt, colorWarningFnt, colorAlarmFnt,
               colorDisconnectFnt)
        .setValueByUser(color, Session::current());
}

quint32 IChannel::getCurrentBkgColor()
{
    return getBkgColor(getDisplayState());
}

quint32 IChannel::getCurrentFntColor()
{
    return getFntColor(getDisplayState());
}

// These are fixed names, independent of the colours set by the user. An unknown state gives "none"
// here, while the colour getters treat it as alarm.
QString IChannel::getStateColorName()
{
    switch (getDisplayState()) {
    case 0:
    case 4:
        return QStringLiteral("yellow");
    case 1:
        return QStringLiteral("green");
    case 2:
        return QStringLiteral("blue");
    case 3:
        return QStringLiteral("red");
    default:
        return QStringLiteral("none");
    }
}

const QStringList &IChannel::getStateNames()
{
    // The index is the display state, 0 to 4, in the order the colour parameters use. States 1 to
    // 3 share one name, so the entries must not be merged as duplicates.
    static const QStringList names
        = {QStringLiteral("Выключен"), QStringLiteral("Включен"), QStringLiteral("Включен"),
           QStringLiteral("Включен"), QStringLiteral("Потеря связи")};
    return names;
}

// Adapts the global function of the same name, which works with QColor, to packed numbers. The
// inputs are taken as opaque whatever their top byte holds, so 0x00FF0000 counts as full red.
void IChannel::gradientStepColors(quint32 from, quint32 to, int steps, int step, quint32 &left,
                                  quint32 &right)
{
    QColor first;
    QColor second;
    ::gradientStepColors(QColor::fromRgb(from | 0xFF000000u), QColor::fromRgb(to | 0xFF000000u),
                         steps, step, first, second);
    left = first.rgba();
    right = second.rgba();
}

QString IChannel::colorToRgbaString(quint32 argb)
{
    // The leading colons reach the global function; without them this method would call itself
    // without end.
    return ::colorToRgbaString(argb);
}

// Blends the current background towards the alarm background, using the alarm timer's percentage
// as the step out of 100, and writes the two resulting colours as a gradient from left to right.
QString IChannel::getStyleSheet()
{
    const int percent = getAlarmTimerProcent();
    const quint32 background = getCurrentBkgColor();
    const quint32 font = getCurrentFntColor();
    // Every label of every channel asks at each refresh, and the channels share a few colours:
    // each sheet is written once. Bounded; GUI thread only, like the labels.
    static QHash<QByteArray, QString> written;
    constexpr int maxWritten = 4096;
    // The bytes may start uninitialised because the copy below fills all 16 of them, four numbers
    // of four bytes each.
    QByteArray key(16, Qt::Uninitialized);
    // These four numbers are all that varies in the sheet. Anything new that the sheet depends on
    // must join the key, and the key must grow with it, or a label would get the sheet of another
    // state.
    const quint32 parts[4] = {background, quint32(colorAlarmBkg.value), font, quint32(percent)};
    std::memcpy(key.data(), parts, sizeof(parts));
    const auto found = written.constFind(key);
    if (found != written.cend())
        return found.value();
    quint32 left = 0;
    quint32 right = 0;
    gradientStepColors(background, colorAlarmBkg.value, 100, percent, left, right);
    const QString sheet = QStringLiteral("* {color: ") + colorToRgbaString(font)
        + QStringLiteral("; background: qlineargradient( x1:0 y1:0, x2:1 y2:0, stop:0 ")
        + colorToRgbaString(left) + QStringLiteral(", stop:1 ") + colorToRgbaString(right)
        + QStringLiteral(");}");
    // A full store is emptied as a whole, before the insert, so it never holds more than
    // maxWritten sheets. The only cost is that sheets are written again when next asked for.
    if (written.size() >= maxWritten)
        written.clear();
    written.insert(key, sheet);
    return sheet;
}

// Gives as numbers the same three colours that getStyleSheet writes as text. The blend is spelled
// out in both, so a change to one must be made in the other.
void IChannel::getStyleColors(quint32 &font, quint32 &left, quint32 &right)
{
    font = getCurrentFntColor();
    gradientStepColors(getCurrentBkgColor(), colorAlarmBkg.value, 100, getAlarmTimerProcent(), left,
                       right);
}

QString IChannel::getToolTip()
{
    // The device is looked up by id at each call. An id that is unknown or belongs to another kind
    // of object gives null, and the tool tip is then empty.
    IDevice *dev = qobject_cast<IDevice *>(lookupObject(getDeviceId()));
    if (!dev)
        return QString();

    QString text = dev->getCaption() + QLatin1Char('\n') + getCaption() + QLatin1Char('\n')
        + QStringLiteral("SN: ") + getSensorIdStrForDisplay();
    const QString nodeSerial = getNodeSerialNumberText();
    if (!nodeSerial.isEmpty())
        text += QStringLiteral("\nУзел: ") + nodeSerial;
    text += QStringLiteral("\nКонтроль аварий в приборе: ") + dev->getStateText();

    const QString kind = getKindCaption();
    // The kind is recognised by its caption, so a changed caption would silently drop the
    // threshold and radio lines from the tool tip.
    if (kind == QStringLiteral("Влажность") || kind == QStringLiteral("Температура")
        || kind == QStringLiteral("Давление") || kind == QStringLiteral("Концентрация")) {
        if (IVeltoRangeSetup *range = getRangeSetup()) {
            const QString unit = QLatin1Char(' ') + getUnit();
            // Integer division leaves whole units, cut toward zero: 2550 shows as 25 and -50 as 0.
            // getInfoText shows the same thresholds with their fractions.
            text += QStringLiteral("\nmax=") + QString::number(range->getActualMaxRange() / 100)
                + unit;
            text += QStringLiteral("\nmin=") + QString::number(range->getActualMinRange() / 100)
                + unit;
            text += QStringLiteral("\nWarning max=")
                + QString::number(range->getActualMaxWarning() / 100) + unit;
            text += QStringLiteral("\nWarning min=")
                + QString::number(range->getActualMinWarning() / 100) + unit;
        }
        if (dev->getTypeName() == IDevice::rfDeviceTypeKey() && !nodeSerial.isEmpty()) {
            text += QStringLiteral("\nRSSI=") + QString::number(rfRssi.value);
            // noValue marks a missing reading and is shown as dashes; dividing it by 100 would
            // show a false level. Other values are hundredths, so 360 shows as 3.6.
            if (rfBatteryValue.value == noValue)
                text += QStringLiteral("\nPower= ---");
            else
                text += QStringLiteral("\nPower=")
                    + QString::number(rfBatteryValue.value / 100.0, 'g', 6);
        }
    }
    if (kind == QStringLiteral("Освещенность")
        && dev->getTypeName() == QLatin1String("LightControlDevice") && lightToolTipLines())
        text += lightToolTipLines()(this, dev);

    const QString comment = getComment();
    if (!comment.isEmpty())
        text += QLatin1Char('\n') + comment;
    return text;
}

void IChannel::setLightToolTipLines(const LightToolTipLines &lines)
{
    // Replaces the function set before, for all channels at once. An empty one turns the extra
    // lines off.
    lightToolTipLines() = lines;
}

QString IChannel::getInfoText()
{
    // The hooks are tested first, so the settings are not touched in a program that has none; the
    // display serial is used then.
    const bool bindToNode
        = hasApplicationHooks() && GAppSettings::instance()->getBindToNodeSerial();
    const QString serial = bindToNode ? getSensorIdStrRealForDisplay() : getSensorIdStrForDisplay();
    // Without a range setup these stay empty, and the two threshold lines show only the slash
    // between them.
    QString maxRange, minRange, maxWarning, minWarning;
    if (IVeltoRangeSetup *range = getRangeSetup()) {
        maxRange = thresholdText(range->getActualMaxRange());
        minRange = thresholdText(range->getActualMinRange());
        maxWarning = thresholdText(range->getActualMaxWarning());
        minWarning = thresholdText(range->getActualMinWarning());
    }
    // The date is kept as text and must match the format exactly. An empty text or an impossible
    // date such as 31.02.2024 parses as invalid and is shown as not set.
    const QDate validUntil = QDate::fromString(dateEndValidate.value, QStringLiteral("dd.MM.yyyy"));
    const QString validText = validUntil.isValid() && validUntil.year() >= 1
        ? validUntil.toString(QStringLiteral("dd.MM.yyyy"))
        : QStringLiteral("Не задано");

    const QString indent = QStringLiteral("        ");
    auto line = [&indent](const QString &label, const QString &value) {
        return indent + label + value + QLatin1Char('\n');
    };
    QString text;
    text += line(QStringLiteral("Имя канала: "), getCaption());
    text += line(QStringLiteral("Серийный номер: "),
                 serial + QStringLiteral(" (") + QString::number(getId()) + QLatin1Char(')'));
    text += line(QStringLiteral("Тип датчика: "), getTypeName());
    // The low byte of the packed value is the sensor's index counted from zero, and the operator
    // sees it counted from one: 0x0102 has the low byte 2 and shows as 3.
    text += line(QStringLiteral("Порядковый номер датчика в приборе: "),
                 QString::number((deviceIDAndIndex.value & 0xFF) + 1));
    text += line(QStringLiteral("Интервал измерений: "), QString::number(intervalMeasure.value));
    text += line(QStringLiteral("Выход в эфир: "), QString::number(intervalRf.value));
    text += line(QStringLiteral("Верхний/Нижний порог: "), maxRange + QLatin1Char('/') + minRange);
    text += line(QStringLiteral("Предупредительный Верхний/Нижний порог: "),
                 maxWarning + QLatin1Char('/') + minWarning);
    text += line(QStringLiteral("Реле управления (Режим/номер реле): "),
                 releModeCaption(getReleActivity()) + QStringLiteral("  N: ")
                     + QString::number(releIndex.value));
    text += line(QStringLiteral("Дата следующей поверки: "), validText);
    text += line(QStringLiteral("Комментарий: "), getComment());
    return text;
}

QString IChannel::getDeviceName() const
{
    IDevice *dev = getDevice();
    return dev ? dev->getCaption() : QString();
}

bool IChannel::showsBatteryLevel() const
{
    IDevice *dev = getDevice();
    return dev && dev->getShowAkbLevel();
}

// Joins device and channel as in "D1.T1". An empty channel name leaves the device name alone,
// without a trailing dot.
QString IChannel::getFullName() const
{
    const QString channelName = getCaption();
    if (channelName.isEmpty())
        return getDeviceName();
    return getDeviceName() + QLatin1Char('.') + channelName;
}

// Swaps a serial at the end of the name for its display form. With the serial "A1B2", both "Hall
// A1B2" and "Hall 1A2B" match, since the pairs may stand in either order. A name that ends in
// anything else comes back exactly as given, blanks included.
QString IChannel::nameShownFor(const QString &n) const
{
    // Trailing blanks are not part of the last word: cutting it off by length alone would
    // leave the old serial in the name when the text ends in blanks.
    const QString trimmed = n.trimmed();
    const QString last = lastWord(trimmed);
    const QString serialLast = lastWord(sensorIDStr.value);
    // Without a serial (or a last word) there is nothing to keep in display form.
    if (serialLast.isEmpty() || last.isEmpty()
        || (last != serialLast && last != swapCharacterPairs(serialLast)))
        return n;
    // The trimmed text ends in the last word, so cutting by that word's length removes just the
    // serial.
    const QString rest = trimmed.left(trimmed.size() - last.size()).simplified();
    // A name that is the serial alone gets no leading blank.
    return rest.isEmpty() ? getSensorIdStrForDisplay()
                          : rest + QLatin1Char(' ') + getSensorIdStrForDisplay();
}

void IChannel::setName(const QString &n)
{
    const QString newName = nameShownFor(n);
    // Set at once: the caption is the parameter's value, so it shows the new name as soon as
    // this returns; nothing waits on the event loop.
    if (sensorIDStr.value.isEmpty())
        name.setValue(newName);
    else
        name.setValueByUser(newName, Session::current());
}

void IChannel::makeUniqueName(const QString &proposed)
{
    // Two sensors of one kind may share a serial on different instruments (a conflict being
    // sorted out); the operator must still tell their channels apart in the lists.
    DBParamContainerListType<IChannel> *channels = getChannelList();
    // Compares the caption in the form setName would store, or a clash that appears only after the
    // serial is rewritten would be missed. The channel's own caption does not count, and without a
    // channel list nothing is taken.
    const auto taken = [this, channels](const QString &shown) {
        return channels && channels->findIfType([this, &shown](IChannel *other) {
            return other != this && other->getCaption() == shown;
        });
    };
    QString candidate = proposed;
    // Each try starts from the proposed name, so suffixes do not pile up: "Hall", "Hall (2)",
    // "Hall (3)". With a suffix the last word is "(2)" and no longer the serial, so such a name is
    // stored as it stands.
    for (int n = 2; taken(nameShownFor(candidate)); ++n)
        candidate = proposed + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
    setName(candidate);
}

// The numbers 0, 1 and 2 in this method and the next two select the kind of label, and each kind
// has its own holder. The result is null when no label could be made.
ChannelLabel *IChannel::createCaptionLabel(const QFont *font)
{
    return labelOfKind(this, 0, captionLabel, guiItems, font);
}

ChannelLabel *IChannel::createValueLabel(const QFont *font)
{
    return labelOfKind(this, 1, valueLabel, guiItems, font);
}

ChannelLabel *IChannel::createVirtualValueLabel(const QFont *font)
{
    return labelOfKind(this, 2, virtualValueLabel, guiItems, font);
}

IDBParamContainer::GuiItems IChannel::getGuiItems()
{
    // A virtual channel has no widgets of its own in the side lists, so a list built earlier is
    // dropped too.
    if (iIsVirtual.value) {
        guiItems.clear();
        return GuiItems();
    }
    // A label that Qt deleted (its parent went) is made again, and the list with it.
    if (!guiItems.isEmpty()
        && (captionLabel.alive.isNull() || valueLabel.alive.isNull()
            || (guiItems.size() > 2 && virtualValueLabel.alive.isNull())))
        guiItems.clear();
    if (guiItems.isEmpty()) {
        // The caption ignores its size hint and may shrink, while the value keeps its minimum.
        // Spare width is shared three to one.
        QSizePolicy captionPolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        captionPolicy.setHorizontalStretch(3);
        QSizePolicy valuePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        valuePolicy.setHorizontalStretch(1);

        // Both labels are made before the first append, so a failure returns an empty list and the
        // next call starts over.
        if (!createCaptionLabel() || !createValueLabel())
            return guiItems;
        captionLabel.widget->setSizePolicy(captionPolicy);
        guiItems.append(captionLabel.widget);
        valueLabel.widget->setSizePolicy(valuePolicy);
        guiItems.append(valueLabel.widget);
        GAppSettings *appSettings = hasApplicationHooks() ? GAppSettings::current() : nullptr;
        // This is decided only while the list is being built. A filled list is returned as it is,
        // so a later change of the setting shows once the list has been cleared.
        if (idVirtualChannelConnected.value != 0 && appSettings
            && appSettings->getDewPointIsEnable() > 0) {
            if (createVirtualValueLabel()) {
                virtualValueLabel.widget->setSizePolicy(valuePolicy);
                guiItems.append(virtualValueLabel.widget);
            }
        }
    }
    return guiItems;
}

// A type that cannot be made is logged and skipped, so the list holds no null but may be shorter
// than two, or empty.
QList<SchemeItemModel *> IChannel::createSchemeItems()
{
    QList<SchemeItemModel *> items;
    for (const QString &typeKey :
         {QStringLiteral("scheme_item_caption"), QStringLiteral("scheme_item_analog")}) {
        SchemeItemModel *item = makeChannelSchemeItem(typeKey, this);
        if (!item) {
            writeDebugLog(QStringLiteral("No scheme item of type ") + typeKey
                              + QStringLiteral(" for channel ") + QString::number(getId()),
                          DebugLogs::error(), 0);
            continue;
        }
        items.append(item);
    }
    return items;
}

IBaseDialog *IChannel::getDialog()
{
    return channelDialog(QStringLiteral("channel"), this);
}
