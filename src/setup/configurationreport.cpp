#include "setup/configurationreport.h"

#include "base/debuglog.h"

#include <QFile>
#include <QList>
#include <QPair>

namespace {

ConfigurationReport::Texts &installedTexts()
{
    static ConfigurationReport::Texts texts;
    return texts;
}

QString textOf(const std::function<QString()> &source)
{
    return source ? source() : QString();
}

// The line rule: a text with n line breaks gives n + 1 lines, an empty text one empty line.
void appendLines(QString &report, const QString &text)
{
    report.append(text);
    report.append(QLatin1Char('\n'));
}

} // namespace

void ConfigurationReport::setTexts(Texts texts)
{
    installedTexts() = std::move(texts);
}

bool ConfigurationReport::hasTexts()
{
    return bool(installedTexts().version);
}

QString ConfigurationReport::compose(const QDateTime &created)
{
    const Texts &texts = installedTexts();
    const QString separator = QStringLiteral("\n");
    // The sections before the devices: a title and its texts; a single line break stands
    // between two sections.
    const QStringList application {textOf(texts.version), textOf(texts.status)};
    const QList<QPair<QString, QStringList>> sections {
        {QStringLiteral("--- Приложение ---"), application},
        {QStringLiteral("--- База данных ---"), {textOf(texts.database)}},
        {QStringLiteral("--- Пользователи ---"), {textOf(texts.userRights)}},
        {QStringLiteral("--- Графики ---"), {textOf(texts.graphs)}},
        {QStringLiteral("--- Схемы ---"), {textOf(texts.schemes)}},
    };
    const QStringList devices = texts.devices ? texts.devices() : QStringList();
    // One allocation for the whole report: the texts' sizes and the lines of its frame.
    qsizetype size = 512;
    for (const auto &section : sections) {
        for (const QString &text : section.second)
            size += text.size() + 1;
    }
    for (const QString &device : devices)
        size += device.size() + 1;
    QString report;
    report.reserve(size);
    appendLines(report,
                QStringLiteral("Дата создания отчета: ")
                    + created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + separator);
    for (const auto &section : sections) {
        appendLines(report, section.first);
        for (const QString &text : section.second)
            appendLines(report, text);
        appendLines(report, separator);
    }
    appendLines(report, QStringLiteral("--- Приборы и датчики ---"));
    for (const QString &device : devices)
        appendLines(report, device);
    return report;
}

bool ConfigurationReport::write(const QString &path, const QString &text, QString *error)
{
    // One open, one write: the report replaces what the file held.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray bytes = text.toUtf8();
        if (file.write(bytes) == bytes.size() && file.flush())
            return true;
    }
    if (error)
        *error = file.errorString();
    writeDebugLogByType(
        QStringLiteral("Error open app report file %1: %2").arg(path, file.errorString()), 4);
    return false;
}
