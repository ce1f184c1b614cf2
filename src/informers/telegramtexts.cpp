/*
 * Builds the texts a chat gets in reply to a status command and reads a typed chat text as such a
 * command. The answer builders walk the device list, give a device a header line and add a line
 * for its channels, and return one string per message. Captions and units go through the character
 * filter on their way in, while the markup is added around them afterwards. Nothing is kept
 * between calls, so each answer shows the state and values the devices have at that moment.
 */
#include "informers/telegramtexts.h"

#include "channels/ichannel.h"
#include "polling/idevice.h"

namespace TelegramTexts {

namespace {

// A list of what may stay, so the markup characters of Markdown (asterisk, underscore, grave
// accent, square bracket) drop out without being named. A line break is not in the list either,
// which keeps a caption on its one line.
bool isAllowed(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return true;
    // А..Я, а..я, Ё, ё
    if ((u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451)
        return true;
    switch (u) {
    case '-':
    case '.':
    case ' ':
    case '(':
    case ')':
    case '!':
    case ':':
    case '%':
        return true;
    default:
        return false;
    }
}

// Both numbers lie at the edge of the signed 16-bit range: -32768 is its lowest value, 32768 one
// more than its highest. The callers show a dash or nothing for them instead of a number.
bool isNoValue(int value)
{
    return value == -32768 || value == 32768;
}

QString hundredths(int value)
{
    // The 'g' format gives up to six significant digits and drops trailing zeros: 2350 becomes
    // 23.5 and 2300 becomes 23.
    return QString::number(value / 100.0, 'g', 6);
}

QList<IDevice *> devicesInDisplayOrder(QList<IDBParamContainer *> *entries = nullptr)
{
    QList<IDevice *> devices;
    IDevice::getDeviceList()->forEach([&](IDBParamContainer *object) {
        // An entry that is no IDevice stays in the list as a null pointer, so the positions of the
        // others do not shift. Callers have to test each pointer.
        devices.append(dynamic_cast<IDevice *>(object));
        if (entries)
            entries->append(object);
    });
    return devices;
}

} // namespace

void filterText(QString &text)
{
    for (QChar &c : text) {
        if (!isAllowed(c))
            c = QLatin1Char(' ');
    }
}

// Takes its text by value: the filter changes this copy, and the caption or unit of the device
// stays as it was.
QString filtered(QString text)
{
    filterText(text);
    return text;
}

QString helpText()
{
    return QStringLiteral("/All - Получить основную информацию по всем приборам и датчикам\n")
        + QStringLiteral("/AllAll - Показать доп. информацию.\n")
        + QStringLiteral("/Alarm - Получить информацию по аварийным датчикам\n")
        + QStringLiteral("/AlarmOnly - Получить информацию только по аварийным датчикам\n"
                         "(без датчиков с обрывами)\n")
        + QStringLiteral("/D1 - Получить информацию только по прибору 1\n"
                         "(/D1ALL- вывести более полную информацию по датчикам)\n");
}

QString noDeviceNumberText()
{
    return QStringLiteral("Необходимо указать номер прибора, например /D1");
}

QString noDevicesText()
{
    return QStringLiteral("В системе приборы еще не зарегистрированы");
}

QString wrongDeviceNumberText(int deviceCount)
{
    return QStringLiteral("Неврный номер прибора.\nВведите число от /D1 до /D")
        + QString::number(deviceCount);
}

QString deviceMissingText()
{
    return QStringLiteral("С прибором что-то не так... не могу найти..");
}

QString noAlarmsText()
{
    return QStringLiteral("Аварий не зафиксировано");
}

// The state mark and the wrap are added outside the filter, which would blank their brackets and
// accents. State 1, caption "Hall_1" and number 2 give "***[V] Прибор: Hall 1 (2):***" and a line
// break. A state other than 0, 1 or 2 gets no mark.
QString deviceHeader(IDevice *device, int number)
{
    const int state = device->getState();
    QString line;
    if (state == 0)
        line = QStringLiteral("[O]");
    else if (state == 1)
        line = QStringLiteral("[V]");
    else if (state == 2)
        line = QStringLiteral("[-]");
    line += QStringLiteral(" Прибор: ");
    QString name = device->getCaption();
    if (number > 0)
        name += QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
    line += filtered(name) + QLatin1Char(':');
    const QString wrap = state == 2 ? QStringLiteral("`") : QStringLiteral("***");
    return wrap + line + wrap + QLatin1Char('\n');
}

// The unit follows even when there is no value. The degree sign is not an allowed character, so
// 2350 with the unit "°C" reads "23.5 C".
QString valueText(IChannel *channel)
{
    const int value = channel->getValue();
    const QString number = isNoValue(value) ? QStringLiteral("---") : hundredths(value);
    return number + filtered(channel->getUnit());
}

QString rssiText(IChannel *channel)
{
    const int rssi = channel->getRfRssi();
    // Zero counts as no level here, unlike in the battery text, where 0 is shown as "0V". The
    // empty result simply leaves the part out of the line.
    if (isNoValue(rssi) || rssi == 0)
        return QString();
    return QStringLiteral(" RSSI=") + QString::number(rssi);
}

QString batteryText(IChannel *channel)
{
    const int battery = channel->getRfBatteryValue();
    if (isNoValue(battery))
        return QString();
    return QStringLiteral(" BAT=") + hundredths(battery) + QLatin1Char('V');
}

// State 1 is the one that gets no mark; an unknown state shows as "[?]". The line break comes
// after the closing accent, so a highlighted span ends on its own line. State 3, caption "T1",
// value 2350 and unit "C", highlighted in the short form, give "`   [A] T1:    23.5C`".
QString channelLine(IChannel *channel, bool highlighted, bool full)
{
    QString line = QStringLiteral("   ");
    switch (channel->getDisplayState()) {
    case 0:
        line += QStringLiteral("[O]");
        break;
    case 1:
        break;
    case 2:
        line += QStringLiteral("[W]");
        break;
    case 3:
        line += QStringLiteral("[A]");
        break;
    case 4:
        line += QStringLiteral("[-]");
        break;
    default:
        line += QStringLiteral("[?]");
        break;
    }
    line += QLatin1Char(' ') + filtered(channel->getCaption());
    if (full)
        line
            += QStringLiteral(": ") + valueText(channel) + rssiText(channel) + batteryText(channel);
    else
        line += QStringLiteral(":    ") + valueText(channel);
    if (highlighted)
        line = QLatin1Char('`') + line + QLatin1Char('`');
    return line + QLatin1Char('\n');
}

namespace {

// The same two states that channelLine marks with "[W]" and "[A]".
bool isWarningOrAlarm(IChannel *channel)
{
    const int state = channel->getDisplayState();
    return state == 2 || state == 3;
}

QString deviceBlock(IDevice *device, int number, bool full)
{
    QString block = deviceHeader(device, number);
    for (IChannel *channel : device->getChannels()) {
        if (channel)
            block += channelLine(channel, isWarningOrAlarm(channel), full);
    }
    return block;
}

} // namespace

QStringList allDevices(bool full, bool individual)
{
    QStringList list;
    QString collected;
    int counter = 0;
    for (IDevice *device : devicesInDisplayOrder()) {
        // Counted before the null test, so the number in a header is the device's position in the
        // list even when an entry before it was skipped.
        ++counter;
        if (!device)
            continue;
        collected += deviceBlock(device, counter, full);
        if (individual) {
            list.append(collected);
            collected.clear();
        }
    }
    if (!individual && counter > 0)
        list.append(collected);
    // The service refuses an empty message: without devices the chat learns why.
    if (list.isEmpty())
        list.append(noDevicesText());
    return list;
}

// Channels in state 3 are listed highlighted; those in state 4 are listed plain, and only without
// alarmOnly. States 0 to 2 stay out, so a mere warning is not reported here.
QStringList alarms(bool full, bool alarmOnly, bool individual)
{
    QStringList list;
    QString collected;
    for (IDevice *device : devicesInDisplayOrder()) {
        if (!device)
            continue;
        QString lines;
        for (IChannel *channel : device->getChannels()) {
            if (!channel)
                continue;
            const int state = channel->getDisplayState();
            if (state == 3)
                lines += channelLine(channel, true, full);
            else if (state == 4 && !alarmOnly)
                lines += channelLine(channel, false, full);
        }
        // The lines are gathered before the header is written, so a device with nothing to report
        // leaves no bare header behind.
        if (lines.isEmpty())
            continue;
        collected += deviceHeader(device, 0) + lines;
        if (individual) {
            list.append(collected);
            collected.clear();
        }
    }
    if (!individual && !collected.isEmpty())
        list.append(collected);
    if (list.isEmpty())
        list.append(noAlarmsText());
    return list;
}

QStringList oneDevice(int number, bool full)
{
    DBParamContainerListType<IDevice> *devices = IDevice::getDeviceList();
    const int count = devices->count();
    // Tested before the range, because the range text would otherwise offer numbers up to /D0.
    if (count == 0)
        return {noDevicesText()};
    // Numbers typed in the chat start at 1 and list places at 0: /D1 reads place 0.
    if (number < 1 || number > count)
        return {wrongDeviceNumberText(count)};
    IDevice *device = dynamic_cast<IDevice *>(devices->at(number - 1));
    if (!device)
        return {deviceMissingText()};
    return {deviceBlock(device, 0, full)};
}

Command parseCommand(const QString &text)
{
    Command command;
    static const struct
    {
        const char *text;
        Command::Kind kind;
    } fixed[] = {{"/Help", Command::Help},   {"/?", Command::Help},
                 {"/All", Command::All},     {"/AllAll", Command::AllAll},
                 {"/Alarm", Command::Alarm}, {"/AlarmOnly", Command::AlarmOnly}};
    // The whole text is compared, so "/AllAll" is not taken for "/All" and the order of the table
    // does not matter.
    for (const auto &entry : fixed) {
        if (text.compare(QLatin1String(entry.text), Qt::CaseInsensitive) == 0) {
            command.kind = entry.kind;
            return command;
        }
    }
    if (!text.leftRef(2).startsWith(QLatin1String("/D"), Qt::CaseInsensitive) || text.size() < 2)
        return command;
    QString rest = text.mid(2);
    // "All" is cut out before the number is read: "/d12all" leaves "12" and gives device 12 in the
    // full form.
    if (rest.contains(QLatin1String("All"), Qt::CaseInsensitive)) {
        rest.remove(QLatin1String("All"), Qt::CaseInsensitive);
        command.full = true;
    }
    bool ok = false;
    // toInt ignores blanks around the number, so "/D 1" works too. Whatever else remains after
    // "/D", even nothing, ends as DeviceWithoutNumber; the range of the number is left to
    // oneDevice.
    command.number = rest.toInt(&ok);
    command.kind = ok ? Command::Device : Command::DeviceWithoutNumber;
    return command;
}

} // namespace TelegramTexts
