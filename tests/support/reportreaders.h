#pragma once

#include "toolrun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// Reads the report files as other programs see them: openpyxl for xlsx, poppler's pdfinfo,
// pdffonts, pdftotext and pdftoppm for PDF, xmllint for XML. Every reader answers empty (or
// false) when the tool failed, which the test then shows.

// The workbook as tests/reports/readxlsx.py dumps it: {"sheets": [{title, orientation,
// merged, widths, heights, cells: {"A1": {value, type, format, fill, border, serial}}}]}.
inline QJsonObject readXlsx(const QString &path)
{
    QByteArray out;
    if (!runTool(systemPython(),
                 {QStringLiteral(VELTONIMAR_SOURCE_DIR "/tests/reports/readxlsx.py"), path},
                 QFileInfo(path).absolutePath(), &out))
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}

// The rows of each sheet of a workbook, in order, as openpyxl streams them in its read-only
// mode (every row read, no cell kept: quick for a table of many thousand rows); empty when
// the workbook does not open, as one not written whole does not.
inline QList<QPair<QString, int>> xlsxSheetRows(const QString &path)
{
    QByteArray out;
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "print(json.dumps([[s.title, sum(1 for _ in s.iter_rows(values_only=True))]"
        " for s in book.worksheets]))\n");
    QList<QPair<QString, int>> sheets;
    if (!runTool(systemPython(), {QStringLiteral("-c"), script, path},
                 QFileInfo(path).absolutePath(), &out))
        return sheets;
    for (const QJsonValue &sheet : QJsonDocument::fromJson(out).array())
        sheets.append({sheet.toArray().at(0).toString(), sheet.toArray().at(1).toInt()});
    return sheets;
}

// "Key: value" lines of pdfinfo (with -meta the XMP packet follows under "meta").
inline QMap<QString, QString> pdfInfo(const QString &path)
{
    QByteArray out;
    QMap<QString, QString> info;
    if (!runTool(QStringLiteral("pdfinfo"), {path}, QFileInfo(path).absolutePath(), &out))
        return info;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            info.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    QByteArray meta;
    if (runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), path},
                QFileInfo(path).absolutePath(), &meta))
        info.insert(QStringLiteral("meta"), QString::fromUtf8(meta));
    return info;
}

inline QString pdfFonts(const QString &path)
{
    QByteArray out;
    runTool(QStringLiteral("pdffonts"), {path}, QFileInfo(path).absolutePath(), &out);
    return QString::fromUtf8(out);
}

// The text of the pages, one string per page (pdftotext separates pages by a form feed);
// from page first to page last (counted from 1) when they are given.
inline QStringList pdfPagesText(const QString &path, bool layout = true, int first = 0,
                                int last = 0)
{
    QByteArray out;
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    if (!runTool(QStringLiteral("pdftotext"), args, QFileInfo(path).absolutePath(), &out))
        return {};
    QStringList pages = QString::fromUtf8(out).split(QChar(0x0C));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The pages drawn as PNG files at the resolution (dots per inch) beside the PDF.
inline QStringList pdfPageImages(const QString &path, int dpi = 40)
{
    const QFileInfo info(path);
    const QString prefix
        = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + "-page";
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), path, prefix},
                 info.absolutePath()))
        return {};
    QStringList files;
    const QDir dir(info.absolutePath());
    for (const QString &name :
         dir.entryList({info.completeBaseName() + "-page*.png"}, QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

// Whether xmllint finds the document well-formed (and says nothing).
inline bool xmllintClean(const QString &path, QByteArray *messages = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    if (!p.waitForFinished(60000))
        return false;
    const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
    if (messages)
        *messages = said;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && said.isEmpty();
}
