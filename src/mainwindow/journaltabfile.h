#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the journal tab saves or prints: the shown texts of the chosen columns, row after row,
// the settings the file names and the HTML template, as plain values that any thread turns
// into the file's text.
struct JournalTabTable
{
    QString page; // the HTML template, without its byte order mark
    QString enterprise;
    QString location;
    QString facility;
    QStringList headers;
    QVector<QString> cells;

    int rowCount() const { return headers.isEmpty() ? 0 : int(cells.size() / headers.size()); }
};

// The template filled with the settings, the headers and one row per journal row; every text
// goes in escaped, so a value holding a placeholder's name is never filled again.
QString journalTabHtml(const JournalTabTable &table);
// Three lines of the facility, the header line and one line per row, every cell followed by
// ";" (without its leading white space and on one line).
QString journalTabCsv(const JournalTabTable &table);
