/*
 * Turns starting at login on or off by writing or removing a desktop entry in the user's autostart
 * folder. The file is the only state kept: autostart counts as enabled when it exists, whatever it
 * contains.
 */
#include "setup/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString autoStartFilePath()
{
    // An unset, empty or relative value is ignored in favour of .config in the home folder.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/Veltonimar.desktop");
}

bool isAutoStartEnabled()
{
    return QFileInfo::exists(autoStartFilePath());
}

// Wraps the path in double quotes and puts a backslash before the characters still special inside
// them: a$b becomes "a\$b".
QString quotedExecArgument(const QString &path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted.append(QLatin1Char('"'));
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    return quoted;
}

namespace {

// A value of a desktop entry: a backslash is written as "\\", and a field code sign as "%%".
QString entryValue(const QString &text)
{
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

} // namespace

bool setAutoStartEnabled(bool on, const QString &programPath, QString *error)
{
    const QString path = autoStartFilePath();
    if (!on) {
        // A file that is already absent counts as success.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("Не удалось удалить файл %1").arg(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error
                = QStringLiteral("Не удалось создать папку %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry on commit, so a failed write
    // leaves the old one intact.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        // Quoting must come before entryValue, which doubles the backslashes it added: a$b is
        // stored as "a\\$b".
        const QString text = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Veltonimar\n"
                                            "Exec=%1\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(entryValue(quotedExecArgument(programPath)));
        file.write(text.toUtf8());
        // commit also fails if an earlier write did, so write's own result need not be tested.
        if (file.commit())
            return true;
    }
    if (error)
        *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString());
    return false;
}
