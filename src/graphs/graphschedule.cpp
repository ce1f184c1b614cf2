// The automatic-export schedule of a graph and the names of its export files.

#include "graphs/graphmodel.h"

#include "base/clock.h"
#include "base/debuglog.h"

#include <QDir>
#include <QFileInfo>

namespace {
std::function<QString()> &workingDirSource()
{
    static std::function<QString()> source;
    return source;
}

QString workingDir()
{
    const std::function<QString()> &source = workingDirSource();
    return source ? source() : QDir::currentPath();
}

QString twoDigits(int number)
{
    return QString::number(number).rightJustified(2, QLatin1Char('0'));
}

// The graph name as one folder name: separators, a drive colon and control characters
// would let a stored name (it also comes by import and from the serving workstation) put the
// unattended export's files anywhere the program may write.
QString pathComponent(const QString &name)
{
    QString component;
    component.reserve(name.size());
    for (const QChar c : name) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.unicode() < 0x20 || c.unicode() == 0x7F;
        component.append(unsafe ? QLatin1Char('_') : c);
    }
    if (component.isEmpty() || component.count(QLatin1Char('.')) == component.size())
        component = QStringLiteral("_") + component;
    return component;
}

void replaceTime(QString &name, const QDateTime &time, const QString &suffix)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const struct
    {
        const char *token;
        QString text;
    } tokens[] = {
        {"%Y_", QString::number(date.year())}, {"%M_", twoDigits(date.month())},
        {"%D_", twoDigits(date.day())},        {"%H_", twoDigits(clock.hour())},
        {"%mm_", twoDigits(clock.minute())},   {"%S_", twoDigits(clock.second())},
    };
    for (const auto &token : tokens) {
        name.replace(QLatin1String(token.token) + suffix + QLatin1Char('%'), token.text,
                     Qt::CaseInsensitive);
    }
}

QString withSeparator(QString folder)
{
    if (folder.isEmpty()
        || !(folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

void GraphModel::setWorkingDirSource(std::function<QString()> source)
{
    workingDirSource() = std::move(source);
}

const QString &GraphModel::namePattern()
{
    static const QString pattern
        = QStringLiteral("%GRAPH_NAME%/%Y_START%_%M_START%_%D_START%_%H_START%_%mm_START%");
    return pattern;
}

QDateTime GraphModel::getAutoExportLastTime() const
{
    return QDateTime::fromSecsSinceEpoch(autoExportLast.value);
}

void GraphModel::setAutoExportLastTime(const QDateTime &time)
{
    if (!time.isValid()) {
        // Stored as 4294967295 it would wrap the 32-bit due test: due on every search.
        writeDebugLog(QStringLiteral("Graph %1: invalid last export time refused").arg(getId()),
                      QStringLiteral("Graphs"), 1);
        return;
    }
    autoExportLast.setValue(static_cast<long long>(time.toTime_t()));
}

QDateTime GraphModel::getAutoExportNextTime() const
{
    const qint64 last = autoExportLast.value;
    const qint64 period = autoExportPeriod.value;
    if (period < 1)
        return QDateTime::fromSecsSinceEpoch(last);
    const qint64 now = clockNow().toSecsSinceEpoch();
    qint64 next = last + period;
    if (now - next >= period)
        next = now - ((now - last) % period);
    return QDateTime::fromSecsSinceEpoch(next);
}

void GraphModel::setAutoExportNextTime(const QDateTime &time)
{
    if (!time.isValid()) {
        writeDebugLog(QStringLiteral("Graph %1: invalid next export time refused").arg(getId()),
                      QStringLiteral("Graphs"), 1);
        return;
    }
    const quint32 last = time.toTime_t() - static_cast<quint32>(autoExportPeriod.value);
    autoExportLast.setValue(static_cast<long long>(last));
}

bool GraphModel::isAutoExportTime() const
{
    if (!autoExportEnabled.value || autoExportPeriod.value < 1)
        return false;
    const quint32 now = clockNow().toTime_t();
    const quint32 due
        = static_cast<quint32>(autoExportLast.value) + static_cast<quint32>(autoExportPeriod.value);
    return now >= due && now >= autoExportRetryTime.toTime_t();
}

QString GraphModel::getAutoExportFolder() const
{
    return autoExportTemplate.value.split(QLatin1Char('%')).first();
}

QString GraphModel::templateFor(const QString &text, bool xlsx, bool *relative) const
{
    QString folder = text.split(QLatin1Char('%')).first();
    const bool isRelative = folder.startsWith(QLatin1Char('.'));
    if (isRelative) {
        // Resolved as a path, so that "../x" names the folder next to the working directory.
        folder = QDir::cleanPath(QDir(workingDir()).absoluteFilePath(folder));
    }
    if (relative)
        *relative = isRelative;
    return withSeparator(folder) + namePattern()
        + (xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xml"));
}

QString GraphModel::makeAutoExportTemplate(const QString &folder)
{
    const QString text = folder.isEmpty() ? autoExportTemplate.value : folder;
    const bool suffixXlsx = QFileInfo(text).suffix() == QLatin1String("xlsx");
    bool relative = false;
    const QString probe = templateFor(text, autoExportXlsx.value, &relative);
    if (!relative)
        return probe;
    const QString result = templateFor(text, suffixXlsx, nullptr);
    autoExportXlsx.setValue(suffixXlsx);
    setAutoExportTemplate(result);
    return result;
}

QString GraphModel::getAutoExportFileName() const
{
    // Naming a file changes nothing: the format stays the flag the user chose.
    QString name = templateFor(getAutoExportFolder(), autoExportXlsx.value, nullptr);
    name.replace(QStringLiteral("%GRAPH_NAME%"), pathComponent(graphName.value),
                 Qt::CaseInsensitive);
    replaceTime(name, getAutoExportLastTime(), QStringLiteral("START"));
    replaceTime(name, getAutoExportNextTime(), QStringLiteral("STOP"));
    return name;
}
