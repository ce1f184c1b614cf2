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
    void moveToZip();
};

// Reads the whole source file and writes it qCompress'ed (level 9) to target, which is
// created or truncated. Reports nothing; an unreadable source gives compressed empty data.
void compressFile(const QString &source, const QString &target);
