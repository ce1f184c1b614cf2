#include "setup/configurationreport.h"

#include "base/debuglog.h"

#include <QFile>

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
    const QString version = textOf(texts.version);
    const QString status = textOf(texts.status);
    const QString database = textOf(texts.database);
    const QString users = textOf(texts.userRights);
    const QString graphs = textOf(texts.graphs);
    const QString schemes = textOf(texts.schemes);
    const QStringList devices = texts.devices ? texts.devices() : QStringList();
    // One allocation for the whole report: the texts' sizes and the lines of its frame.
    qsizetype size = version.size() + status.size() + database.size() + users.size() + graphs.size()
        + schemes.size() + 512;
    for (const QString &device : devices)
        size += device.size() + 1;
    QString report;
    report.reserve(size);
    appendLines(report,
                QStringLiteral("Дата создания отчета: ")
                    + created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + separator);
    appendLines(report, QStringLiteral("--- Приложение ---"));
    appendLines(report, version);
    appendLines(report, status);
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- База данных ---"));
    appendLines(report, database);
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Пользователи ---"));
    appendLines(report, users);
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Графики ---"));
    appendLines(report, graphs);
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Схемы ---"));
    appendLines(report, schemes);
    appendLines(report, separator);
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
