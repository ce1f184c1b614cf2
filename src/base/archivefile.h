#pragma once

#include <QFile>

// The file type of the debug logs: a QFile that can pack itself into a zip archive of
// its own in the "zip" subfolder of its folder and then leave the disk.
class ArchiveFile : public QFile
{
public:
    using QFile::QFile;

    // Archives this file (which must be open for reading) into
    // <folder>/zip/<name>.zip as one deflate entry named <name>, then deletes it. The
    // file is deleted only when its entry was written completely; otherwise it stays for
    // a later attempt and the broken archive is removed. Afterwards the zip folder keeps
    // at most 100 "*.zip" files, the smallest names going first.
    //
    // A file that another writer holds (see holdWhileWriting) is left alone: two programs
    // that share a log folder must not pack away each other's open logs, whose later lines
    // would then go to a deleted file.
    void moveToZip();

    // Marks this open file as being written, for as long as it stays open, so that
    // moveToZip of any other handle on it leaves it in place. False when the mark could
    // not be taken (the file is still written; only that protection is missing).
    bool holdWhileWriting();

private:
    // True when a handle other than this one holds the file for writing.
    bool heldByAnotherWriter();
};

// Reads the whole source file and writes it qCompress'ed (level 9) to target, which is
// created or truncated. Reports nothing; an unreadable source gives compressed empty data.
void compressFile(const QString &source, const QString &target);
