/*
 * Holds small helpers that are independent of each other: a debug register of objects, conversions
 * of rele modes and colours, a disk space query and two ways to clean names. The tracker functions
 * share one map, which adding and removing change only while the debug level is at least 3. The
 * rele functions share the mode numbers 0 to 3, with 0 standing for anything unknown.
 */
#include "base/helpers.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"

#include <QDebug>
#include <QFile>

#include <sys/statvfs.h>

namespace {

bool trackerActive()
{
    // Read at each call, so an object added at level 3 stays in the map if the level is lower when
    // it is removed.
    return debugLogLevel >= 3;
}

} // namespace

QMap<quint64, QString> &trackerObjects()
{
    static QMap<quint64, QString> objects;
    return objects;
}

// Returns 1 when the key was added, and -1 when tracking is off or the key is already present. A
// duplicate is logged with both descriptions and the first one stays in the map.
int _addnewnew_(quint64 key, const QString &description)
{
    if (!trackerActive())
        return -1;
    const QString time = clockNow().toString(QStringLiteral("hh:mm:ss:zzz "));
    QMap<quint64, QString> &objects = trackerObjects();
    const auto found = objects.constFind(key);
    if (found != objects.constEnd()) {
        qDebug().noquote() << time + QStringLiteral(" object exist = ") + found.value()
                + QStringLiteral("; ") + QString::number(key) + QStringLiteral(": ") + description;
        writeDebugLogByType(time + QStringLiteral(" Object exist = ") + found.value()
                                + QStringLiteral("; ") + QString::number(key) + QStringLiteral("; ")
                                + description,
                            1, 0);
        return -1;
    }
    qDebug().noquote() << time + QStringLiteral(" AddNewObject = ") + QString::number(key)
            + QStringLiteral(": ") + description;
    writeDebugLogByType(time + QStringLiteral(" AddNewObject = ") + QString::number(key)
                            + QStringLiteral("; ") + description,
                        1, 0);
    objects.insert(key, description);
    return 1;
}

// The key alone decides what is removed; the description goes only into the log and is not
// compared with the stored one. An unknown key is logged and gives -1.
int trackerRemoveObject(quint64 key, const QString &description)
{
    if (!trackerActive())
        return -1;
    const QString time = clockNow().toString(QStringLiteral("hh:mm:ss:zzz"));
    QMap<quint64, QString> &objects = trackerObjects();
    if (objects.remove(key) > 0) {
        qDebug().noquote() << time + QStringLiteral("Object removed: ") + QString::number(key)
                + QStringLiteral(": ") + description;
        writeDebugLogByType(time + QStringLiteral("Object removed: ") + QString::number(key)
                                + QStringLiteral("; ") + description,
                            1, 0);
        return 1;
    }
    qDebug().noquote() << time + QStringLiteral(" NoDetect removed object: ") + QString::number(key)
            + QStringLiteral(": ") + description;
    writeDebugLogByType(time + QStringLiteral(" NoDetect removed object: ") + QString::number(key)
                            + QStringLiteral("; ") + description,
                        1, 0);
    return -1;
}

// Prints whatever was added and not removed, in ascending order of keys, whatever the debug level
// is now.
void trackerDumpObjects()
{
    qDebug().noquote() << QStringLiteral("End program. Total map not free:");
    const QMap<quint64, QString> &objects = trackerObjects();
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it)
        qDebug().noquote() << QString::number(it.key()) + QStringLiteral(":") + it.value();
}

QString releModeToKey(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("releGate");
    case 2:
        return QStringLiteral("releHeat");
    case 3:
        return QStringLiteral("releCool");
    default:
        return QStringLiteral("releOff");
    }
}

// Searches by way of releModeToKey, so the keys are spelled in one place. "releOff" and any
// unknown key both end as 0. A new mode needs this loop's bound, the switch, the captions and the
// range check in releModeCaption changed together.
int releModeFromKey(const QString &key)
{
    for (int mode = 1; mode <= 3; ++mode) {
        if (key == releModeToKey(mode))
            return mode;
    }
    return 0;
}

const QStringList &releModeCaptions()
{
    // The position in the list is the mode, so the order must match releModeToKey.
    static const QStringList captions = {QStringLiteral("Выключен"), QStringLiteral("Диапазон"),
                                         QStringLiteral("Нагрев"), QStringLiteral("Охлаждение")};
    return captions;
}

QString releModeCaption(int mode)
{
    // Keeps the index inside the list, since at() must not be given one out of range.
    if (mode < 1 || mode > 3)
        mode = 0;
    return releModeCaptions().at(mode);
}

// Red is the lowest byte, then green, then blue: 0x102030 gives red 48, green 32 and blue 16. The
// top byte is ignored and the colour is made opaque.
QColor &setColorFromInt(QColor &color, int packed)
{
    const quint32 value = quint32(packed);
    color.setRgb(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF), 255);
    return color;
}

// Packs in the byte order that setColorFromInt reads. Alpha is dropped, so the result lies within
// 0..0xFFFFFF and is never negative.
int colorToInt(const QColor &color)
{
    return (color.red() & 0xFF) | ((color.green() & 0xFF) << 8) | ((color.blue() & 0xFF) << 16);
}

bool getDiskSpaceKb(const QString &path, double &total, double &free)
{
    // statvfs asks about the path directly, so the process-wide current directory (shared
    // by every thread) is left alone.
    struct statvfs info;
    // On failure total and free keep the values the caller gave them.
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // f_blocks and f_bavail are counted in f_frsize units; the block size serves when that is 0.
    const double unit = double(info.f_frsize ? info.f_frsize : info.f_bsize);
    total = double(info.f_blocks) * unit / 1024.0;
    // f_bavail leaves out the blocks reserved for privileged users, so total minus free can exceed
    // what files occupy.
    free = double(info.f_bavail) * unit / 1024.0;
    return true;
}

namespace {

bool isNameCharacter(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return true;
    // А..Я and а..я are one block; Ё and ё lie outside it.
    if ((u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451)
        return true;
    // Both slashes pass, so a whole path keeps its folders; a colon does not.
    return QStringLiteral("-._ ()!/\\").contains(c);
}

} // namespace

// Works in place, one character for one, so the length stays the same: "№5:a" becomes "N5_a" and
// the result is true.
bool replaceSpecialChars(QString &text)
{
    bool replaced = false;
    for (QChar &c : text) {
        if (isNameCharacter(c))
            continue;
        c = c == QChar(0x2116) ? QLatin1Char('N') : QLatin1Char('_');
        replaced = true;
    }
    return replaced;
}

// Makes one path component: here slashes are replaced, while characters such as "№" or "*" are
// kept.
QString pathComponent(const QString &name)
{
    QString component;
    component.reserve(name.size() + 1);
    for (const QChar c : name) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.unicode() < 0x20 || c.unicode() == 0x7F;
        component.append(unsafe ? QLatin1Char('_') : c);
    }
    // An empty name, "." and ".." cannot name a new file, so they become "_", "_." and "_..". A
    // name with other characters, such as ".._a" from "../a", needs no prefix.
    if (component.isEmpty() || component.count(QLatin1Char('.')) == component.size())
        component.prepend(QLatin1Char('_'));
    return component;
}
