#pragma once

#include <QFile>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

class QProgressBar;

// The record behind a stream: one file and one JSON object.
class FileExportImportPrivate
{
public:
    // What happened to the file so far; the import record knows it at once, the export
    // record only once it has written (or failed to write) its file.
    enum Status {
        Ok = 0,
        FileMissing, // import: no such file
        FileUnreadable, // import: the file exists but cannot be opened or read
        InvalidJson, // import: the content is not a JSON document with an object on top
        WriteFailed, // export: the file could not be written completely
    };

    explicit FileExportImportPrivate(const QString &path = QString());
    virtual ~FileExportImportPrivate();

    QFile file;
    QJsonObject json;
    Status status = Ok;
    QString errorText;

private:
    Q_DISABLE_COPY(FileExportImportPrivate)
};

// Collects the object while the exporters fill it and writes it, indented, when the last
// stream copy lets it go. The file is made readable and writable by its owner only before
// anything is written: the exports carry secrets (password digests, tokens).
class FileExportPrivate : public FileExportImportPrivate
{
public:
    explicit FileExportPrivate(const QString &path);
    ~FileExportPrivate() override;

    // Writes the file now; returns false (and logs) when it could not be written.
    bool writeFile();
};

// Reads the whole file once, at creation; later changes of the file are not seen.
class FileImportPrivate : public FileExportImportPrivate
{
public:
    explicit FileImportPrivate(const QString &path);
};

// Ties one JSON object to one file. Copies share the record; an export record writes its
// file when its last copy goes.
class ExportImportStream
{
public:
    // A stream on no file: an empty object that is never written.
    ExportImportStream();
    explicit ExportImportStream(QSharedPointer<FileExportImportPrivate> record);

    QJsonObject &json();
    const QJsonObject &constJson() const;

    QString filePath() const;
    FileExportImportPrivate::Status status() const;
    // True when reading the file failed (missing, unreadable, not a JSON object).
    bool failed() const { return status() != FileExportImportPrivate::Ok; }
    QString errorText() const;

private:
    QSharedPointer<FileExportImportPrivate> d;
};

ExportImportStream createFileExportStream(const QString &path);
ExportImportStream createFileImportStream(const QString &path);

// Reports an import file whose transaction was rolled back: writes the line into the log
// "DB" and returns it for the import's result. An empty reason means that the database
// refused one of its rows, or that there was no connection when connected is false.
QString reportRolledBackFile(const QString &fileName, const QString &reason, bool connected);

// Export files that could not be written since the counters were last reset; the export
// of all data reads them at its end so that a failed write never passes as success.
int exportWriteFailureCount();
QStringList exportWriteFailedPaths();
void resetExportWriteFailures();

// The program-wide progress bar of the export and import; none at start. The pointer is
// guarded: a bar destroyed meanwhile counts as none.
void setExportProgressBar(QProgressBar *bar);
QProgressBar *exportProgressBar();
void exportProgressAddMaximum(int n);
void exportProgressAddValue(int n);
