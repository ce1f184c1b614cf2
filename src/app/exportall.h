#pragma once

#include <QString>
#include <QStringList>

class QProgressBar;

// The whole configuration, and on request the sessions and the journal, as a folder of JSON
// files: messages.json, sessions.json ("-exses"), logs.json ("-exlog"), AllObjects.json and
// one Object_<id>.json per object. The files are owner-only: they hold password digests.
struct ExportAllResult
{
    // Files that were missing, unreadable, invalid or could not be written, and rows that
    // could not be stored; empty when everything went through.
    QStringList problems;
    bool ok() const { return problems.isEmpty(); }
};

ExportAllResult exportAll(const QString &folder, QProgressBar *bar);
// Reads a folder made by exportAll into the database: the messages and the objects, and
// with "-importall" the sessions and the journal too. Runs before any object is loaded.
ExportAllResult importAll(const QString &folder);
