#include "reports/reportmessagelogevent.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/reportwriterpool.h"
#include "channels/cacheprocessor.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "events/logprocessor.h"
#include "model/gappsettings.h"
#include "reports/journalreporttexts.h"
#include "reports/reportlogcsv.h"
#include "reports/reportloghtml.h"
#include "reports/reportlogpdf.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <functional>
#include <utility>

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

// Runs read over the rows of the journal table whose time column lies in from..to, oldest
// first, on a forward-only query: a period of a busy journal holds many thousand rows, which
// are read once and never held as maps. False when the query failed.
bool readRows(const char *table, const char *timeColumn, uint from, uint to,
              const std::function<void(QSqlQuery &, const QSqlRecord &)> &read)
{
    ManagedConnection connection;
    if (!connection.isValid())
        return false;
    QSqlQuery query(connection.connection->database());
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

// One journal export on its way: what the GUI thread fixed at its start, the rows read, the
// texts made of them, and whom to tell at its end.
struct ReportMessageLogEvent::Export
{
    bool events = true;
    uint from = 0;
    uint to = 0;
    QString base;
    QStringList formats;
    ReportWriterPool::Ticket ticket = 0;
    Done done;
    bool folderMade = false;
    bool read = false;
    QVector<EventLogRow> eventRows;
    QVector<MessageLogRow> messageRows;
    JournalSnapshot snapshot;
    JournalRowTexts texts {QString()};
    int next = 0;
};

void ReportMessageLogEvent::exportMessages(uint from, uint to, Done done)
{
    auto job = std::make_shared<Export>();
    job->events = false;
    job->from = from;
    job->to = to;
    job->done = std::move(done);
    startExport(job);
}

void ReportMessageLogEvent::exportEvents(uint from, uint to, Done done)
{
    auto job = std::make_shared<Export>();
    job->from = from;
    job->to = to;
    job->done = std::move(done);
    startExport(job);
}

void ReportMessageLogEvent::startExport(const std::shared_ptr<Export> &job)
{
    const QString folder = exportFolder();
    job->base = fileBaseName(job->from, job->to, job->events);
    job->ticket = ReportWriterPool::announce(QFileInfo(job->base).fileName());
    if (!prepareFolder(folder)) {
        // Answered as any other end: after the caller's call has returned.
        QMetaObject::invokeMethod(
            this, [this, job] { endExport(job, false); }, Qt::QueuedConnection);
        return;
    }
    job->folderMade = true;
    lastExportFolder = folder + QLatin1Char('/');
    job->formats = GAppSettings::current()->getExportReportFormats();
    // The header holds the time the export was asked for and the settings of that moment.
    job->snapshot = journalSnapshotHead(job->events ? JournalKind::Events : JournalKind::Messages,
                                        job->from, job->to);
    // A period of a busy journal is a long read: it runs on the cache thread, after the
    // values queued before it, and hands the rows back by a queued call.
    const auto read = [this, job] {
        job->read = job->events ? readEvents(job->from, job->to, job->eventRows)
                                : readMessages(job->from, job->to, job->messageRows);
        QMetaObject::invokeMethod(
            this, [this, job] { makeTexts(job); }, Qt::QueuedConnection);
    };
    if (!CacheProcessor::runOnCacheThread(read))
        read();
}

void ReportMessageLogEvent::makeTexts(const std::shared_ptr<Export> &job)
{
    if (!job->read) {
        writeDebugLogByType(job->events
                                ? QStringLiteral("Journal export: the events could not be read")
                                : QStringLiteral("Journal export: the sent messages could not be "
                                                 "read"),
                            0);
        endExport(job, false);
        return;
    }
    // The texts name live objects and users, so they are made here, a slice at a time: the
    // polling and the window go on between two slices.
    const int count = job->events ? job->eventRows.size() : job->messageRows.size();
    if (job->next == 0)
        job->snapshot.cells.reserve(count * job->snapshot.columns);
    QElapsedTimer slice;
    slice.start();
    while (job->next < count) {
        if (job->events)
            job->texts.appendEvent(job->eventRows.at(job->next), job->snapshot);
        else
            JournalRowTexts::appendMessage(job->messageRows.at(job->next), job->snapshot);
        ++job->next;
        if ((job->next & 63) == 0 && job->next < count && slice.elapsed() >= 15) {
            QTimer::singleShot(0, this, [this, job] { makeTexts(job); });
            return;
        }
    }
    writeFiles(job);
}

void ReportMessageLogEvent::writeFiles(const std::shared_ptr<Export> &job)
{
    auto snapshot = std::make_shared<const JournalSnapshot>(std::move(job->snapshot));
    job->snapshot = JournalSnapshot();
    const QString base = job->base;
    const QStringList formats = job->formats;
    // The rows read go with the write and are freed on the worker: a hundred thousand of them
    // take tens of milliseconds to free.
    auto rows = std::make_shared<std::pair<QVector<EventLogRow>, QVector<MessageLogRow>>>(
        std::move(job->eventRows), std::move(job->messageRows));
    job->eventRows = {};
    job->messageRows = {};
    // Every chosen format, in the order PDF, CSV, HTML; whole when every file was.
    const auto write = [snapshot, base, formats, rows] {
        rows->first = {};
        rows->second = {};
        bool whole = true;
        if (formats.contains(QStringLiteral("PDF")))
            whole = writeJournalPdf(base + QStringLiteral(".pdf"), *snapshot) && whole;
        if (formats.contains(QStringLiteral("CSV")))
            whole = writeJournalCsv(base + QStringLiteral(".csv"), *snapshot) && whole;
        if (formats.contains(QStringLiteral("HTML")))
            whole = writeJournalHtml(base + QStringLiteral(".html"), *snapshot) && whole;
        return whole;
    };
    ReportWriterPool::run(job->ticket, write, this,
                          [this, job](bool whole) { endExport(job, whole); });
}

void ReportMessageLogEvent::endExport(const std::shared_ptr<Export> &job, bool whole)
{
    ReportWriterPool::finish(job->ticket);
    if (job->events && job->folderMade)
        GAppSettings::current()->setLastExportReportFile(lastExportFolder);
    const Done done = std::move(job->done);
    if (job->events)
        emit reportIsUpdates();
    if (done)
        done(whole);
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
    if (now < next || autoExportRunning)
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
    // The journals are written on workers; the schedule moves once both are back.
    autoExportRunning = true;
    struct Pending
    {
        int left = 0;
        bool whole = true;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = (messages ? 1 : 0) + (events ? 1 : 0);
    const auto oneDone = [this, pending, now, next, period](bool whole) {
        pending->whole = pending->whole && whole;
        if (--pending->left == 0)
            endAutoExport(now, next, period, pending->whole);
    };
    if (messages)
        exportMessages(from, to, oneDone);
    if (events)
        exportEvents(from, to, oneDone);
}

void ReportMessageLogEvent::endAutoExport(qint64 now, qint64 next, qint64 period, bool whole)
{
    autoExportRunning = false;
    GAppSettings *settings = GAppSettings::current();
    const uint to = uint(next);
    const uint from = uint(next - period);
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
