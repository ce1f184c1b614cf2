// The automatic-export schedule of a graph and the names of its export files.

#include "graphs/graphmodel.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/helpers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
std::function<QString()> &workingDirSource()
{
    // Created on first use, so a source can be set from any file even during static
    // initialisation.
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
    // 7 becomes "07", while 12 stays as it is.
    return QString::number(number).rightJustified(2, QLatin1Char('0'));
}

// Each token is put together from its start, the suffix and a closing percent sign, as in "%Y_" +
// "START" + "%". Matching ignores case, which is why minutes use "%mm_": a single m would be taken
// for the month. A start in month 3 at 7:09 fills in "03", "07" and "09".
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

QString extension(bool xlsx)
{
    return xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xml");
}

QString withSeparator(QString folder)
{
    // Either kind of slash counts as an ending, so a folder typed with a backslash does not get a
    // second separator.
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
    autoExportLast.setValue(static_cast<long long>(time.toSecsSinceEpoch()));
}

QDateTime GraphModel::getAutoExportNextTime() const
{
    const qint64 last = autoExportLast.value;
    const qint64 period = autoExportPeriod.value;
    // Without a usable period the last time itself is returned, which also keeps the remainder
    // below from dividing by zero.
    if (period < 1)
        return QDateTime::fromSecsSinceEpoch(last);
    const qint64 now = clockNow().toSecsSinceEpoch();
    qint64 next = last + period;
    // With last 1000 and period 100, a clock at 1150 gives 1100, as only 50 seconds have passed
    // since then. At 1350 the gap is 250, so the result is 1350 - (350 % 100) = 1300, still a
    // whole number of periods after last.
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
    // Only the last time is stored, so the next one is moved by shifting it back: time 5000 with
    // period 600 stores 4400, and 4400 + 600 gives 5000 again. Changing the period afterwards
    // moves the next time too.
    autoExportLast.setValue(time.toSecsSinceEpoch() - qint64(autoExportPeriod.value));
}

bool GraphModel::isAutoExportTime() const
{
    if (!autoExportEnabled.value || autoExportPeriod.value < 1)
        return false;
    // 64-bit counts: a last time before 1970 or near the end of the 32-bit range must not
    // wrap into "due on every pass".
    const qint64 now = clockNow().toSecsSinceEpoch();
    const qint64 due = qint64(autoExportLast.value) + qint64(autoExportPeriod.value);
    return now >= due && !isAutoExportRetryPending();
}

bool GraphModel::isAutoExportRetryPending() const
{
    // The retry time starts at the epoch, so nothing is held back until a later one is set. The
    // comparison is strict: in the very second of the retry time the export may run.
    return autoExportRetryTime.isValid()
        && autoExportRetryTime.toSecsSinceEpoch() > clockNow().toSecsSinceEpoch();
}

QDateTime GraphModel::getAutoExportPieceEnd() const
{
    const qint64 last = autoExportLast.value;
    const qint64 period = autoExportPeriod.value;
    const qint64 next = getAutoExportNextTime().toSecsSinceEpoch();
    if (period < 1)
        return QDateTime::fromSecsSinceEpoch(next);
    // Whole periods that fit into the longest span one export covers; a longer period is
    // one piece of its own.
    const qint64 periods = std::max<qint64>(1, maxExportSpan / period);
    // For a daily period, 2678400 / 86400 = 31, so a backlog of 100 days goes out first as last +
    // 31 days. A period of 40 days divides to 0, is raised to 1 and gives last + 40 days. The
    // smaller value wins, so a piece never ends after the next time.
    return QDateTime::fromSecsSinceEpoch(std::min(next, last + periods * period));
}

QString GraphModel::getAutoExportFolder() const
{
    // Text without a percent sign comes back whole, and empty text gives an empty folder, since
    // split returns at least one part.
    return autoExportTemplate.value.split(QLatin1Char('%')).first();
}

QString GraphModel::templateFor(const QString &text, bool xlsx, bool *relative) const
{
    QString folder = text.split(QLatin1Char('%')).first();
    // Only a leading dot marks a folder as relative; a plain "reports" is used as it stands. With
    // the working directory "/srv/app", "../x" becomes "/srv/x".
    const bool isRelative = folder.startsWith(QLatin1Char('.'));
    if (isRelative) {
        // Resolved as a path, so that "../x" names the folder next to the working directory.
        folder = QDir::cleanPath(QDir(workingDir()).absoluteFilePath(folder));
    }
    if (relative)
        *relative = isRelative;
    // cleanPath drops a trailing slash, so the separator has to be put back before the pattern is
    // attached.
    return withSeparator(folder) + namePattern() + extension(xlsx);
}

QString GraphModel::makeAutoExportTemplate(const QString &folder)
{
    const QString text = folder.isEmpty() ? autoExportTemplate.value : folder;
    const bool suffixXlsx = QFileInfo(text).suffix() == QLatin1String("xlsx");
    bool relative = false;
    // The first pass finds out whether the folder is relative, and already is the result for one
    // that is not. The template is built again below because its extension then follows the suffix
    // of the text instead of the flag.
    const QString probe = templateFor(text, autoExportXlsx.value, &relative);
    if (!relative)
        return probe;
    const QString result = templateFor(text, suffixXlsx, nullptr);
    // Flag and template are stored together so that the format and the extension in the stored
    // text agree.
    autoExportXlsx.setValue(suffixXlsx);
    setAutoExportTemplate(result);
    return result;
}

QString GraphModel::getAutoExportFileName() const
{
    // After a backlog the two times lie several periods apart, and the one file stands for the
    // whole span.
    return getAutoExportFileName(getAutoExportLastTime(), getAutoExportNextTime());
}

QString GraphModel::getAutoExportFileName(const QDateTime &start, const QDateTime &stop) const
{
    return getAutoExportFolderPath() + getAutoExportGeneratedName(start, stop);
}

QString GraphModel::getAutoExportFolderPath() const
{
    // Naming a file changes nothing: the format stays the flag the user chose.
    const QString full = templateFor(getAutoExportFolder(), autoExportXlsx.value, nullptr);
    // Removes exactly what templateFor attached, leaving the folder with its separator. Both calls
    // must use the same flag, because ".xlsx" and ".xml" differ in length.
    return full.left(full.size() - namePattern().size() - extension(autoExportXlsx.value).size());
}

QString GraphModel::getAutoExportGeneratedName(const QDateTime &start, const QDateTime &stop) const
{
    QString name = namePattern() + extension(autoExportXlsx.value);
    name.replace(QStringLiteral("%GRAPH_NAME%"), pathComponent(graphName.value),
                 Qt::CaseInsensitive);
    replaceTime(name, start, QStringLiteral("START"));
    replaceTime(name, stop, QStringLiteral("STOP"));
    return name;
}
