// The journal's writes that wait for the database, kept on the disk as well: each is put into
// the pending file as it is queued, and what an earlier run left there is taken up at the
// next start and written in its order, once.

#include "events/wrapeventlogger.h"

#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/settingsfile.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/journalpendingfile.h"
#include "events/journalstatements.h"
#include "events/logprocessor.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace {

// Seconds only and no zone. Both directions use this one form, so changing it would make the times
// in lines an earlier run left fail to parse, and pendingFromLine would refuse those writes.
const QString timeForm = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// An invalid time becomes empty text, which timeOf reads back as an invalid time.
QString timeText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(timeForm) : QString();
}

QDateTime timeOf(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), timeForm);
}

QString opWord(int kind)
{
    // The position of a word is the value of its PendingKind: kind 2 is written as "close", and
    // pendingFromLine casts the position found back to the kind. The order must therefore follow
    // the enum, and a new kind needs a word here as well as a higher bound in that loop. The words
    // are stored in files that outlive a run.
    static const char *const words[] = {"new", "ack", "close", "comment"};
    return QLatin1String(words[kind]);
}

// How many rows a recognition looks at: records of the same object, text and second that
// another workstation wrote meanwhile are few.
constexpr int copiesLookedAt = 20;

} // namespace

// The database name goes into the folder and the application name into the file, as in
// JournalPending_<database>/<application>.jsonl, so programs sharing a program folder do not take
// up each other's waiting writes.
QString WrapEventLogger::pendingFilePath()
{
    return pathOrProgramDir(programDirPath()) + QStringLiteral("/JournalPending_")
        + safeFileNamePart(dbNameSetting()) + QLatin1Char('/')
        + safeFileNamePart(QCoreApplication::applicationName()) + QStringLiteral(".jsonl");
}

// The keys written here are those pendingFromLine reads, so the two change together. The number
// "seq" is left out, as append gives it.
QJsonObject WrapEventLogger::pendingLine(const PendingWrite &write) const
{
    QJsonObject line {{QStringLiteral("op"), opWord(int(write.kind))}};
    if (write.kind == PendingKind::NewRecord) {
        const SLog &r = write.record;
        line.insert(QStringLiteral("id"), r.id);
        line.insert(QStringLiteral("obj"), r.objectID);
        // A text the catalogue had no id for yet is kept as the text itself.
        if (r.messageID < 0)
            line.insert(QStringLiteral("text"), waitingTexts.value(r.messageID));
        else
            line.insert(QStringLiteral("mes"), r.messageID);
        line.insert(QStringLiteral("type"), r.mesType);
        line.insert(QStringLiteral("openDT"), timeText(r.openDT));
        line.insert(QStringLiteral("ses"), r.ackSession);
        line.insert(QStringLiteral("args"), r.args);
        return line;
    }
    line.insert(QStringLiteral("id"), write.recordId);
    // Each change carries just what its statement binds: an acknowledgement has time and session,
    // a close has the time alone, a comment has session and text. Closing record 57 gives op
    // "close", id 57 and dt.
    if (write.kind != PendingKind::Comment)
        line.insert(QStringLiteral("dt"), timeText(write.dt));
    if (write.kind != PendingKind::Close)
        line.insert(QStringLiteral("ses"), write.sessionId);
    if (write.kind == PendingKind::Comment)
        line.insert(QStringLiteral("args"), write.args);
    return line;
}

// Rebuilds a write from its line. On false the write may be half filled and must be dropped, as
// openPendingFile does.
bool WrapEventLogger::pendingFromLine(const QJsonObject &line, PendingWrite *write)
{
    const QString op = line.value(QStringLiteral("op")).toString();
    // Stays -1 for a word that is not known, which refuses the line below. A missing or
    // non-numeric id reads as 0 and is refused by the same test.
    int kind = -1;
    for (int k = 0; k < 4; ++k)
        if (op == opWord(k))
            kind = k;
    const int id = line.value(QStringLiteral("id")).toInt();
    if (kind < 0 || id < 1)
        return false;
    write->kind = PendingKind(kind);
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53.
    write->seq = qint64(line.value(QStringLiteral("seq")).toDouble());
    write->recovered = true;
    const int session = line.value(QStringLiteral("ses")).toInt();
    if (write->kind != PendingKind::NewRecord) {
        write->recordId = id;
        write->dt = timeOf(line.value(QStringLiteral("dt")));
        write->sessionId = session;
        write->args = line.value(QStringLiteral("args")).toString();
        // A time that cannot be read would write NULL over the record's time.
        return write->kind == PendingKind::Comment || write->dt.isValid();
    }
    SLog &r = write->record;
    r.id = id;
    r.objectID = line.value(QStringLiteral("obj")).toInt();
    // The negative id a waiting text had in the earlier run is not in the line, so the text is
    // given an id anew.
    if (line.contains(QStringLiteral("text")))
        r.messageID = waitingTextId(line.value(QStringLiteral("text")).toString());
    else
        r.messageID = line.value(QStringLiteral("mes")).toInt();
    r.mesType = line.value(QStringLiteral("type")).toInt();
    r.openDT = timeOf(line.value(QStringLiteral("openDT")));
    r.ackSession = session;
    r.args = line.value(QStringLiteral("args")).toString();
    // A line with neither "text" nor "mes" ends with message id 0 and is refused. A negative id
    // passes, since it stands for a text still waiting for its catalogue id.
    return r.openDT.isValid() && r.messageID != 0;
}

void WrapEventLogger::queuePending(PendingWrite write)
{
    // The line goes to the disk before the write joins the queue. When that fails, seq is 0 and
    // the write is queued all the same: it can still reach the database in this run, but does not
    // survive a restart.
    if (pendingFile) {
        write.seq = pendingFile->append(pendingLine(write));
        if (write.seq == 0)
            writeDbLog(QStringLiteral("LOG pending file: %1; the write waits in memory only")
                           .arg(pendingFile->error()));
    }
    pending.append(write);
}

// Only for the write at the head of the queue, since the first entry is removed whatever write is
// passed.
void WrapEventLogger::pendingDone(const PendingWrite &write, int storedId)
{
    // Copied before removeFirst, because write may refer to the very entry that is removed.
    const qint64 seq = write.seq;
    const int from = write.kind == PendingKind::NewRecord ? write.record.id : 0;
    pending.removeFirst();
    if (!pendingFile)
        return;
    // After the last write the whole file goes, so no "done" line is needed for it.
    if (pending.isEmpty())
        pendingFile->clear();
    else if (!pendingFile->markDone(seq, from, storedId))
        writeDbLog(QStringLiteral("LOG pending file: %1").arg(pendingFile->error()));
}

// Looks for a row that already holds this record, from the id fromId upwards, and returns its id.
// With away set, 0 means that the database could not be asked, not that there is no copy.
int WrapEventLogger::storedCopyOf(const SLog &record, int fromId, bool *away)
{
    *away = false;
    const int kind = DBConnector::instance()->getKind();
    const QString where = QStringLiteral(
        "id >= ? AND objectID = ? AND messageID = ? AND openDT = ? AND mesType = ? ORDER BY id");
    QString sql;
    if (kind == 0)
        sql = QStringLiteral("SELECT id, args FROM events_log WHERE %1 LIMIT %2;")
                  .arg(where)
                  .arg(copiesLookedAt);
    else if (kind == 1)
        sql = QStringLiteral("SELECT TOP %2 id, args FROM events_log WHERE %1;")
                  .arg(where)
                  .arg(copiesLookedAt);
    else
        return 0;
    ManagedConnection mc(QStringLiteral("default"));
    // The time and the type are bound in the form insertRecordStatement stores them. A record
    // opened at 10:15:30.250 is stored as 10:15:30 and would not be found with its milliseconds.
    const QList<QVariantMap> rows = mc.query(sql,
                                             {fromId, record.objectID, record.messageID,
                                              JournalValues::toSecond(record.openDT),
                                              LogProcessor::codeToMesType(record.mesType)});
    // A statement that failed while the server was still there returns 0 with away false.
    if (mc.lastQueryFailed() || !mc.isValid()) {
        *away = mc.lastFailureLostServer() || !mc.isValid();
        return 0;
    }
    // The arguments are compared here, exactly: the server's comparison of texts ignores
    // case and trailing blanks.
    for (const QVariantMap &row : rows)
        if (row.value(QStringLiteral("args")).toString() == record.args)
            return row.value(QStringLiteral("id")).toInt();
    return 0;
}

bool WrapEventLogger::openPendingFile(const QString &path)
{
    // Kept local until the file is open, so a failure leaves pendingFile as it was and
    // queuePending does not write to a file that cannot be used.
    auto file = std::make_unique<JournalPendingFile>();
    JournalPendingFile::Contents contents;
    if (!file->open(path, &contents)) {
        const QString line = QStringLiteral("LOG pending file cannot be used: %1; writes that "
                                            "wait for the database are kept in memory only")
                                 .arg(file->error());
        writeDbLog(line);
        qCWarning(logCategoryWarning()).noquote() << line;
        return false;
    }
    if (contents.unreadable > 0) {
        const QString line
            = QStringLiteral("LOG pending file %1: %2 unreadable lines left out%3")
                  .arg(path)
                  .arg(contents.unreadable)
                  .arg(contents.keptAside.isEmpty()
                           ? QString()
                           : QStringLiteral(", the file as it was kept as ") + contents.keptAside);
        writeDbLog(line);
        qCWarning(logCategoryWarning()).noquote() << line;
    }
    QList<PendingWrite> earlier;
    // Only new records count, as their ids may not be in the database yet. With 501 and 503
    // waiting and lastLogId at 498, lastLogId becomes 503.
    int highest = 0;
    for (const QJsonObject &line : qAsConst(contents.items)) {
        PendingWrite write;
        if (!pendingFromLine(line, &write)) {
            writeDbLog(QStringLiteral("LOG pending file %1: a write that cannot be carried out "
                                      "left out (number %2)")
                           .arg(path)
                           .arg(line.value(QStringLiteral("seq")).toDouble()));
            continue;
        }
        if (write.kind == PendingKind::NewRecord)
            highest = qMax(highest, write.record.id);
        earlier.append(write);
    }
    // A change may still name the id its record was handed out under. When record 40 was stored as
    // 43, the pair 40 to 43 leads to the right row.
    for (auto it = contents.moved.constBegin(); it != contents.moved.constEnd(); ++it)
        movedIds.insert(it.key(), it.value());
    // Set before the loop below, which appends through it.
    pendingFile = std::move(file);
    // The earlier run's writes were made first; what this run kept so far follows them, in
    // the file too.
    for (PendingWrite &write : pending)
        if (write.seq == 0)
            write.seq = pendingFile->append(pendingLine(write));
    // The queue is worked off from its front, so the earlier writes must stand there: a close must
    // not run before the insert of its record.
    pending = earlier + pending;
    // Any lines refused above go with the file when nothing else waits.
    if (pending.isEmpty())
        pendingFile->clear();
    // Ids handed out by the earlier run are not handed out again.
    lastLogId = qMax(lastLogId, highest);
    if (!earlier.isEmpty())
        writeDbLog(QStringLiteral("LOG pending file %1: %2 writes of an earlier run taken up")
                       .arg(path)
                       .arg(earlier.size()));
    return true;
}
