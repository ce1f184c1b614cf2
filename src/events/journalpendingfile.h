#pragma once

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

// The journal's own file of the writes that wait for the database: one JSON object a line,
// appended and synced to the disk as each write is queued, so that a restart or a kill of
// the program while the database is away loses none of them. A line tells a waiting write
// ("seq", its number in the file, and "op"), a write that has been done ("done" with its
// number; a new record also with "from", the id it was handed out under, and "id", the one
// it is stored under) or a record stored under another id than its own ("moved", "to").
// Owner-only, in a folder of its own; it goes once nothing waits any more.
class JournalPendingFile
{
public:
    // What an earlier run left in the file.
    struct Contents
    {
        // The writes still waiting, oldest first, each with its "seq".
        QList<QJsonObject> items;
        // Records written under another id than the one they were handed out under.
        QHash<int, int> moved;
        // Lines that could not be read (a line cut short by a kill, a damaged line): left
        // out, and the file as it was kept beside with the suffix keptAsideSuffix.
        int unreadable = 0;
        QString keptAside;
    };

    JournalPendingFile() = default;
    JournalPendingFile(const JournalPendingFile &) = delete;
    JournalPendingFile &operator=(const JournalPendingFile &) = delete;

    // Takes the file at path and reads what an earlier run left there; the file is then
    // written anew with the waiting writes only. The file and its owner-only folder are made
    // by the first append. False, with the reason in error(), when it cannot be read or
    // written.
    bool open(const QString &path, Contents *contents);
    bool isOpen() const { return file.isOpen(); }
    QString path() const { return file.fileName(); }
    QString error() const { return lastError; }

    // Appends the write under the next number, which it returns; 0 when it could not be
    // written to the disk.
    qint64 append(QJsonObject item);
    // The write of that number is done; for a new record, from is the id it was handed out
    // under and storedId the id it is stored under (0 for a change).
    bool markDone(qint64 seq, int from = 0, int storedId = 0);
    // Nothing waits any more: the file is removed (made again by the next append).
    void clear();

    static QString keptAsideSuffix() { return QStringLiteral(".unreadable"); }

private:
    bool ensureOpen();
    bool writeLine(const QJsonObject &line);
    bool rewrite(const Contents &contents);

    QFile file;
    QString filePath;
    QString lastError;
    qint64 nextSeq = 1;
    // The last write failed: what it left may lack its line end.
    bool brokenTail = false;
};
