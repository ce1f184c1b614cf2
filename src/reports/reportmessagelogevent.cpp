#include "reports/reportmessagelogevent.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "events/logprocessor.h"
#include "model/gappsettings.h"
#include "reports/reportlogcsv.h"
#include "reports/reportloghtml.h"
#include "reports/reportlogpdf.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace {

const QString fileTimeFormat = QStringLiteral("yyyyMMdd_hhmm");

QString shortTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

QDateTime localTime(uint seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// Writes the journal in every chosen format, in the order PDF, CSV, HTML; true when every
// file was written whole.
template<typename Pdf, typename Csv, typename Html, typename Rows>
bool writeFormats(uint from, uint to, const Rows &rows, const QString &base)
{
    const QStringList formats = GAppSettings::current()->getExportReportFormats();
    bool whole = true;
    if (formats.contains(QStringLiteral("PDF"))) {
        Pdf writer(from, to, &rows, base);
        whole = writer.saveReport() && whole;
    }
    if (formats.contains(QStringLiteral("CSV"))) {
        Csv writer(from, to, &rows, base);
        whole = writer.saveReport() && whole;
    }
    if (formats.contains(QStringLiteral("HTML"))) {
        Html writer(from, to, &rows, base);
        whole = writer.saveReport() && whole;
    }
    return whole;
}

// Runs read over the rows of the journal table whose time column lies in from..to, oldest
// first, on a forward-only query: a period of a busy journal holds many thousand rows, which
// are read once and never held as maps. False when the query failed.
bool readRows(const char *table, const char *timeColumn, uint from, uint to,
              const std::function<void(QSqlQuery &, const QSqlRecord &)> &read)
{
    ManagedConnection connection;
    if (!connection.isValid())
        return false;
    QSqlQuery query(QSqlDatabase::database(connection.connection->name(), false));
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN ? AND ? ORDER BY %2, id")
                           .arg(QLatin1String(table), QLatin1String(timeColumn)))) {
        writeDebugLogByType(QStringLiteral("Journal export: ") + query.lastError().text(), 0);
        return false;
    }
    query.addBindValue(localTime(from));
    query.addBindValue(localTime(to));
    if (!query.exec()) {
        writeDebugLogByType(QStringLiteral("Journal export: ") + query.lastError().text(), 0);
        return false;
    }
    read(query, query.record());
    return query.lastError().type() == QSqlError::NoError;
}

} // namespace

ReportMessageLogEvent::ReportMessageLogEvent(QObject *parent) : QObject(parent) { }

ReportMessageLogEvent *ReportMessageLogEvent::instance()
{
    static ReportMessageLogEvent *one = new ReportMessageLogEvent();
    return one;
}

QString ReportMessageLogEvent::informerName(const QString &letter)
{
    if (letter == QLatin1String("T"))
        return QStringLiteral("Telegram");
    if (letter == QLatin1String("M"))
        return QStringLiteral("mail");
    if (letter == QLatin1String("S"))
        return QStringLiteral("SMS");
    return QStringLiteral("неизв.");
}

QString ReportMessageLogEvent::exportFolder()
{
    const QString configured = GAppSettings::current()->getAppExportReportPath();
    if (!configured.isEmpty())
        return configured;
    return pathOrProgramDir(programDirPath()) + QStringLiteral("/AutoExport");
}

QString ReportMessageLogEvent::fileBaseName(uint from, uint to, bool events)
{
    return exportFolder() + QLatin1Char('/') + localTime(from).toString(fileTimeFormat)
        + QLatin1Char('-') + localTime(to).toString(fileTimeFormat)
        + (events ? QStringLiteral("_журнал_событий") : QStringLiteral("_журнал_сообщений"));
}

bool ReportMessageLogEvent::prepareFolder(const QString &folder)
{
    // One level: the parent must be there already.
    if (QFileInfo(folder).isDir() || QDir().mkdir(folder))
        return true;
    qCDebug(logCategoryCritical()).noquote()
        << QStringLiteral("Error create directory for report ") + folder;
    return false;
}

bool ReportMessageLogEvent::readEvents(uint from, uint to, QVector<EventLogRow> &rows)
{
    return readRows("events_log", "openDT", from, to,
                    [&rows](QSqlQuery &query, const QSqlRecord &record) {
                        const int id = record.indexOf(QStringLiteral("id"));
                        const int objectID = record.indexOf(QStringLiteral("objectID"));
                        const int openDT = record.indexOf(QStringLiteral("openDT"));
                        const int closeDT = record.indexOf(QStringLiteral("closeDT"));
                        const int ackDT = record.indexOf(QStringLiteral("ackDT"));
                        const int messageID = record.indexOf(QStringLiteral("messageID"));
                        const int mesType = record.indexOf(QStringLiteral("mesType"));
                        const int args = record.indexOf(QStringLiteral("args"));
                        const int ackSession = record.indexOf(QStringLiteral("ackSession"));
                        while (query.next()) {
                            EventLogRow row;
                            row.id = query.value(id).toInt();
                            row.objectID = query.value(objectID).toInt();
                            row.openDT = query.value(openDT).toDateTime();
                            row.closeDT = query.value(closeDT).toDateTime();
                            row.ackDT = query.value(ackDT).toDateTime();
                            row.messageID = query.value(messageID).toInt();
                            row.mesType = query.value(mesType).toString();
                            row.args = query.value(args).toString();
                            row.ackSession = query.value(ackSession).toInt();
                            rows.append(row);
                        }
                    });
}

bool ReportMessageLogEvent::readMessages(uint from, uint to, QVector<MessageLogRow> &rows)
{
    return readRows("logmessages", "dtMessage", from, to,
                    [&rows](QSqlQuery &query, const QSqlRecord &record) {
                        const int id = record.indexOf(QStringLiteral("id"));
                        const int informer = record.indexOf(QStringLiteral("informer"));
                        const int mestype = record.indexOf(QStringLiteral("mestype"));
                        const int client = record.indexOf(QStringLiteral("client"));
                        const int message = record.indexOf(QStringLiteral("message"));
                        const int dtMessage = record.indexOf(QStringLiteral("dtMessage"));
                        const int validate = record.indexOf(QStringLiteral("validate"));
                        const int errMess = record.indexOf(QStringLiteral("errMess"));
                        while (query.next()) {
                            MessageLogRow row;
                            row.id = query.value(id).toInt();
                            row.informer = informerName(query.value(informer).toString().trimmed());
                            row.mestype = query.value(mestype).toString();
                            row.client = query.value(client).toString();
                            row.message = query.value(message).toString();
                            row.dtMessage = query.value(dtMessage).toDateTime();
                            row.validate = query.value(validate).toInt();
                            row.errMess = query.value(errMess).toString();
                            rows.append(row);
                        }
                    });
}

bool ReportMessageLogEvent::exportMessages(uint from, uint to)
{
    const QString folder = exportFolder();
    if (!prepareFolder(folder))
        return false;
    lastExportFolder = folder + QLatin1Char('/');
    QVector<MessageLogRow> rows;
    if (!readMessages(from, to, rows)) {
        writeDebugLogByType(QStringLiteral("Journal export: the sent messages could not be read"),
                            0);
        return false;
    }
    return writeFormats<ReportLogMessagePdf, ReportLogMessageCsv, ReportLogMessageHtml>(
        from, to, rows, fileBaseName(from, to, false));
}

bool ReportMessageLogEvent::exportEvents(uint from, uint to)
{
    const QString folder = exportFolder();
    bool whole = prepareFolder(folder);
    if (whole) {
        lastExportFolder = folder + QLatin1Char('/');
        QVector<EventLogRow> rows;
        whole = readEvents(from, to, rows);
        if (!whole)
            writeDebugLogByType(QStringLiteral("Journal export: the events could not be read"), 0);
        else
            whole = writeFormats<ReportLogEventPdf, ReportLogEventCsv, ReportLogEventHtml>(
                from, to, rows, fileBaseName(from, to, true));
        GAppSettings::current()->setLastExportReportFile(lastExportFolder);
    }
    emit reportIsUpdates();
    return whole;
}

void ReportMessageLogEvent::checkAutoExport()
{
    GAppSettings *settings = GAppSettings::current();
    const bool messages = settings->getAppEnableExportReportMessage();
    const bool events = settings->getAppEnableExportReportEvents();
    if (!messages && !events)
        return;
    const qint64 now = clockNow().toSecsSinceEpoch();
    qint64 next = settings->getAppExportReportNextTime();
    if (now < next)
        return;
    // Before 2020 the schedule counts as not set (0 until the settings page stores one).
    static const qint64 earliest = QDateTime::fromString(QStringLiteral("01.01.2020 00:00:00"),
                                                         QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                       .toSecsSinceEpoch();
    if (next < earliest)
        return;
    const QStringList formats = settings->getExportReportFormats();
    if (!formats.contains(QStringLiteral("PDF")) && !formats.contains(QStringLiteral("CSV"))
        && !formats.contains(QStringLiteral("HTML")))
        return;
    // A failed export is tried again a minute later at the earliest.
    if (failedAt != 0 && now - failedAt < retrySeconds && now >= failedAt)
        return;
    const qint64 period = qint64(qMax(1, settings->getAppExportReportEach())) * 3600;

    // Far behind (the program did not run for weeks): the schedule moves by whole periods into
    // the last 31 days, and the span left out is journaled once.
    const qint64 catchUp = 31LL * 24 * 3600;
    if (now - next > catchUp) {
        const qint64 skipped = (now - catchUp - next + period - 1) / period;
        const qint64 moved = next + skipped * period;
        logProcessor.addLog(settings->getId(),
                            QStringLiteral("Журналы за период %{from}% - %{to}% не выгружены: "
                                           "выгрузка отстала более чем на 31 день"),
                            {{QStringLiteral("from"), shortTime(next - period)},
                             {QStringLiteral("to"), shortTime(moved - period)}});
        next = moved;
        settings->setAppExportReportNextTime(uint(next));
    }

    const uint to = uint(next);
    const uint from = uint(next - period);
    bool whole = true;
    if (messages)
        whole = exportMessages(from, to) && whole;
    if (events)
        whole = exportEvents(from, to) && whole;
    if (!whole) {
        // Nothing of the period counts: the schedule stays and the period is tried again.
        failedAt = now;
        if (!failureJournaled) {
            failureJournaled = true;
            logProcessor.addLog(settings->getId(),
                                QStringLiteral("Ошибка автоэкспорта журналов за период %{from}% - "
                                               "%{to}% в папку %{folder}%"),
                                {{QStringLiteral("from"), shortTime(from)},
                                 {QStringLiteral("to"), shortTime(to)},
                                 {QStringLiteral("folder"), exportFolder()}});
        }
        return;
    }
    failedAt = 0;
    failureJournaled = false;
    settings->setAppExportReportLastTime(uint(clockNow().toSecsSinceEpoch()));
    settings->setLastExportReportFile(lastExportFolder);
    // One period a tick: a missed period is exported on the next tick, none is left out.
    settings->setAppExportReportNextTime(uint(next + period));
    emit reportIsUpdates();
}
