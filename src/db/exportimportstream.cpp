/*
 * Couples a JSON object with a file on disk. An import record reads, parses and closes its file
 * while it is being constructed, so its status is known at once; an export record gathers the
 * object in memory and writes it from its destructor, when the last stream sharing it is gone.
 * Since nobody can ask a destroyed record for its status, failed writes are also noted in a list
 * shared by the whole program. The progress functions work on a shared guarded pointer in the same
 * way.
 */
#include "db/exportimportstream.h"

#include "base/debuglog.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>

namespace {

struct WriteFailures
{
    QStringList paths;
};

WriteFailures &writeFailures()
{
    static WriteFailures failures;
    return failures;
}

QPointer<QProgressBar> &progressBar()
{
    static QPointer<QProgressBar> bar;
    return bar;
}

} // namespace

FileExportImportPrivate::FileExportImportPrivate(const QString &path) : file(path) { }

FileExportImportPrivate::~FileExportImportPrivate() = default;

FileExportPrivate::FileExportPrivate(const QString &path) : FileExportImportPrivate(path) { }

// The base members file and json are still alive while this body runs. The write takes place even
// after an earlier call of writeFile, so the file ends up with the object's last state.
FileExportPrivate::~FileExportPrivate()
{
    writeFile();
}

bool FileExportPrivate::writeFile()
{
    const QString path = file.fileName();
    QString failure;
    if (path.isEmpty()) {
        failure = QStringLiteral("no file name");
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failure = file.errorString();
    } else if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Nothing is written yet: better no file than secrets in a file others may read.
        failure = QStringLiteral("cannot restrict the file to its owner: ") + file.errorString();
        file.close();
        file.remove();
    } else {
        const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Indented);
        const qint64 written = file.write(bytes);
        const bool flushed = file.flush();
        // The file is buffered: write can accept all bytes and the disk refuse them at the flush,
        // so both results count.
        if (written != bytes.size() || !flushed)
            failure = file.errorString();
        file.close();
        // Closing can fail as well. An earlier failure text is kept, as it is nearer to the cause.
        if (failure.isEmpty() && file.error() != QFileDevice::NoError)
            failure = file.errorString();
    }
    if (failure.isEmpty()) {
        status = Ok;
        errorText.clear();
        return true;
    }
    status = WriteFailed;
    errorText = failure;
    // A path is added for each failed attempt, so the same file failing twice counts as two.
    writeFailures().paths.append(path);
    writeDebugLogAndQt(QStringLiteral("Export file not written: %1 (%2)").arg(path, failure),
                       DebugLogs::db(), logCategoryCritical());
    return false;
}

FileImportPrivate::FileImportPrivate(const QString &path) : FileExportImportPrivate(path)
{
    // Existence is tested before opening so that a missing file and an unreadable one get
    // different states.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        status = FileMissing;
        errorText = QStringLiteral("no such file");
    } else if (!file.open(QIODevice::ReadOnly)) {
        status = FileUnreadable;
        errorText = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        // readAll has no failure result of its own; a broken read shows in the file's error state,
        // and its partial bytes must not reach the parser.
        if (file.error() != QFileDevice::NoError) {
            status = FileUnreadable;
            errorText = file.errorString();
        } else {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                status = InvalidJson;
                errorText = parseError.errorString();
            } else if (!document.isObject()) {
                // Text such as [1, 2] parses without error but has an array on top. As on the
                // other failure paths, json stays empty.
                status = InvalidJson;
                errorText = QStringLiteral("the top level is not a JSON object");
            } else {
                json = document.object();
            }
        }
        file.close();
    }
    if (status != Ok)
        writeDebugLogAndQt(QStringLiteral("Import file not read: %1 (%2)").arg(path, errorText),
                           DebugLogs::db(), logCategoryCritical());
}

ExportImportStream::ExportImportStream() : d(new FileExportImportPrivate) { }

// A null record is replaced by an empty one without a file, so the accessors can use d without a
// check.
ExportImportStream::ExportImportStream(QSharedPointer<FileExportImportPrivate> record)
    : d(record ? std::move(record) : QSharedPointer<FileExportImportPrivate>::create())
{ }

QJsonObject &ExportImportStream::json()
{
    return d->json;
}

const QJsonObject &ExportImportStream::constJson() const
{
    return d->json;
}

QString ExportImportStream::filePath() const
{
    return d->file.fileName();
}

FileExportImportPrivate::Status ExportImportStream::status() const
{
    return d->status;
}

QString ExportImportStream::errorText() const
{
    return d->errorText;
}

ExportImportStream createFileExportStream(const QString &path)
{
    return ExportImportStream(QSharedPointer<FileExportImportPrivate>(new FileExportPrivate(path)));
}

ExportImportStream createFileImportStream(const QString &path)
{
    return ExportImportStream(QSharedPointer<FileExportImportPrivate>(new FileImportPrivate(path)));
}

QString reportRolledBackFile(const QString &fileName, const QString &reason, bool connected)
{
    QString why = reason;
    if (why.isEmpty())
        why = connected ? QStringLiteral("the database refused a row")
                        : QStringLiteral("no database connection");
    // Both values go into one arg call: a file name that itself contains %2 is then not taken for
    // a place to fill.
    const QString text
        = QStringLiteral("%1: not imported, nothing of it stored (%2)").arg(fileName, why);
    writeDbLog(QStringLiteral("Import ") + text);
    return text;
}

int exportWriteFailureCount()
{
    return writeFailures().paths.size();
}

QStringList exportWriteFailedPaths()
{
    return writeFailures().paths;
}

void resetExportWriteFailures()
{
    writeFailures().paths.clear();
}

void setExportProgressBar(QProgressBar *bar)
{
    progressBar() = bar;
}

QProgressBar *exportProgressBar()
{
    return progressBar().data();
}

void exportProgressAddMaximum(int n)
{
    if (QProgressBar *bar = progressBar().data())
        bar->setMaximum(bar->maximum() + n);
}

// With a range of 0 to 100, a fresh bar at -1 and n = 3 goes to 3, not 2. At 98, n = 5 gives 100:
// the bar ignores a value beyond its maximum, so an uncut 103 would leave it at 98.
void exportProgressAddValue(int n)
{
    if (QProgressBar *bar = progressBar().data()) {
        // A fresh bar reads one below its minimum until it is first set.
        const int current = qMax(bar->value(), bar->minimum());
        bar->setValue(qMin(current + n, bar->maximum()));
    }
}
