#pragma once

#include <QString>
#include <QStringList>

class IChannel;
class IDevice;

// The texts the Telegram bot answers its status commands with, built from the live devices
// and channels. Names and units pass through filterText before they enter the Markdown
// answers, so they never carry a markup character of their own.
namespace TelegramTexts {

// Every character outside 0-9, A-Z, a-z, the Cyrillic letters (with Ё and ё) and "-. ()!:%"
// becomes a blank; the text keeps its length.
void filterText(QString &text);
QString filtered(QString text);

// The plain-text help of the commands.
QString helpText();

// The fixed answers.
QString noDeviceNumberText(); // "Необходимо указать номер прибора, например /D1"
QString noDevicesText(); // "В системе приборы еще не зарегистрированы"
QString wrongDeviceNumberText(int deviceCount);
QString deviceMissingText(); // "С прибором что-то не так... не могу найти.."
QString noAlarmsText(); // "Аварий не зафиксировано"

// A device's header line; number 0 leaves the device number out.
QString deviceHeader(IDevice *device, int number);
// A channel's line: highlighted lines are wrapped in grave accents; the full form adds the
// radio signal level and the battery voltage.
QString channelLine(IChannel *channel, bool highlighted, bool full);
QString valueText(IChannel *channel);
QString rssiText(IChannel *channel);
QString batteryText(IChannel *channel);

// The answers of /All (/AllAll with full), /Alarm (/AlarmOnly with alarmOnly) and /D<n>:
// one text per message. With individual, /All and /Alarm give one message per device.
QStringList allDevices(bool full, bool individual);
QStringList alarms(bool full, bool alarmOnly, bool individual);
QStringList oneDevice(int number, bool full);

// A chat text read as a command of the bot.
struct Command
{
    enum Kind { None, Help, All, AllAll, Alarm, AlarmOnly, Device, DeviceWithoutNumber };
    Kind kind = None;
    int number = 0;
    bool full = false;
};
// The whole text, letter case ignored and nothing trimmed.
Command parseCommand(const QString &text);

} // namespace TelegramTexts
