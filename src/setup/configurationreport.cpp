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
    QString report;
    report.reserve(64 * 1024);
    appendLines(report,
                QStringLiteral("Дата создания отчета: ")
                    + created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + separator);
    appendLines(report, QStringLiteral("--- Приложение ---"));
    appendLines(report, textOf(texts.version));
    appendLines(report, textOf(texts.status));
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- База данных ---"));
    appendLines(report, textOf(texts.database));
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Пользователи ---"));
    appendLines(report, textOf(texts.userRights));
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Графики ---"));
    appendLines(report, textOf(texts.graphs));
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Схемы ---"));
    appendLines(report, textOf(texts.schemes));
    appendLines(report, separator);
    appendLines(report, QStringLiteral("--- Приборы и датчики ---"));
    if (texts.devices) {
        const QStringList devices = texts.devices();
        for (const QString &device : devices)
            appendLines(report, device);
    }
    return report;
}

bool ConfigurationReport::write(const QString &path, const QString &text, QString *error)
{
    // One open, one write: the report replaces what the file held.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray bytes = text.toUtf8();
        if (file.write(bytes) == bytes.size() && file.flush()) {
            writeDebugLogByType(QStringLiteral("Configuration report written to %1 (%2 bytes)")
                                    .arg(path)
                                    .arg(bytes.size()),
                                2);
            return true;
        }
    }
    if (error)
        *error = file.errorString();
    writeDebugLogByType(
        QStringLiteral("Error open app report file %1: %2").arg(path, file.errorString()), 4);
    return false;
}
