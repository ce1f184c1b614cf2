#include "db/objectstore.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"

#include <QMutex>
#include <QVector>

namespace {

bool isMsSql()
{
    return DBConnector::instance()->getKind() == 1;
}

} // namespace

bool saveObjectTypeToDB(int id, const QString &typeName)
{
    ManagedConnection mc(QStringLiteral("default"));
    bool ok;
    if (isMsSql()) {
        ok = mc.run(QStringLiteral("DECLARE @id INT = %1, @objtype varchar(MAX) = ?, @objtype2 "
                                   "varchar(MAX) = ? IF EXISTS (SELECT id FROM objects WHERE "
                                   "id=@id) BEGIN UPDATE objects SET objectType = @objtype2 WHERE "
                                   "id=@id END ELSE BEGIN INSERT INTO objects (id, objectType) "
                                   "VALUES (@id, @objtype) END")
                        .arg(id),
                    {typeName, typeName});
    } else {
        ok = mc.run(QStringLiteral("INSERT INTO objects(id, objectType) VALUES(%1, ?) ON "
                                   "DUPLICATE KEY UPDATE objectType = ?;")
                        .arg(id),
                    {typeName, typeName});
    }
    if (!ok)
        writeDbLog(QStringLiteral("saveObjectTypeToDB: row of object id=%1 not stored").arg(id));
    return ok;
}

namespace {

bool setDeletedFlag(int id, int flag)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QString sql = isMsSql()
        ? QStringLiteral("With ctu As (SELECT TOP(1) deleted FROM objects WHERE (id=%1))\n"
                         " UPDATE ctu SET deleted=%2;")
              .arg(id)
              .arg(flag)
        : QStringLiteral("UPDATE objects SET deleted=%2 WHERE id=%1").arg(id).arg(flag);
    const bool ok = mc.run(sql);
    if (!ok)
        writeDbLog(QStringLiteral("Deleted flag of object id=%1 not changed").arg(id));
    return ok;
}

} // namespace

bool undeleteObjectInDB(int id)
{
    if (id == 0)
        return true;
    return setDeletedFlag(id, 0);
}

bool flagObjectDeletedInDB(int id)
{
    qCDebug(logCategoryInfo()).noquote()
        << QStringLiteral("Application must delete object id=") + QString::number(id);
    return setDeletedFlag(id, 1);
}

int getNextObjectIdFromDB()
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows = mc.query(QStringLiteral("SELECT MAX(id) FROM objects;"));
    if (mc.lastQueryFailed()) {
        writeDbLog(QStringLiteral("getNextObjectIdFromDB: highest object id not read"));
        return ObjectIdUnreadable;
    }
    if (rows.isEmpty() || rows.first().isEmpty())
        return 1;
    const QVariant value = rows.first().first();
    if (value.isNull())
        return 1;
    bool ok = false;
    const int highest = value.toInt(&ok);
    return ok ? highest + 1 : ObjectIdUnreadable;
}

int getMaxObjectIdFromDB()
{
    return getNextObjectIdFromDB();
}

QString currentValuesStatement(bool msSql, int lowerExclusive, int upperInclusive)
{
    // Keyed on actualoptions: options.objectID has no index on SQL Server, and a range of it
    // made MySQL scan all of options (every change ever stored) once per range. The join
    // order is fixed (STRAIGHT_JOIN, LOOP JOIN) so that no statistics turn it into such a
    // scan again, or into a hash of all of options. The values come in the order they were
    // stored, as the load always took them: an object's value may name another object whose
    // own values were stored before it (a scheme's picture names its file, made later than
    // the scheme but before the scheme took it), and an order by object would hand the
    // scheme its file before the file knows its path.
    return QStringLiteral("SELECT %1obj.objectID, obj.optionID, obj.newValue FROM actualoptions AS "
                          "act_opt %2 options AS obj ON act_opt.curID=obj.id WHERE "
                          "act_opt.objectID>%3 AND act_opt.objectID<=%4 ORDER BY act_opt.curID;")
        .arg(msSql ? QString() : QStringLiteral("STRAIGHT_JOIN "),
             msSql ? QStringLiteral("INNER LOOP JOIN") : QStringLiteral("INNER JOIN"))
        .arg(lowerExclusive)
        .arg(upperInclusive);
}

int checkObjectRecordInDB(int id, const QString &typeName)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT deleted, objectType FROM objects WHERE id=%1;").arg(id));
    if (mc.lastQueryFailed()) {
        writeDbLog(QStringLiteral("checkObjectRecordInDB: row of object id=%1 not read").arg(id));
        return ObjectRecordAmbiguous;
    }
    if (rows.isEmpty())
        return ObjectRecordMissing;
    if (rows.size() > 1) {
        qCDebug(logCategoryInfo()) << "Many objects found in DeletedList ???";
        return ObjectRecordAmbiguous;
    }
    const QVariantMap &row = rows.first();
    bool ok = false;
    const int deleted = row.value(QStringLiteral("deleted")).toInt(&ok);
    QString storedType;
    if (ok)
        storedType = row.value(QStringLiteral("objectType")).toString();
    if (storedType.compare(typeName, Qt::CaseInsensitive) != 0) {
        qCDebug(logCategoryInfo()) << "Object bad type found, not equal";
        return ObjectRecordOtherType;
    }
    if (deleted > 0) {
        qCDebug(logCategoryInfo()) << "Object found, have mark as deleted";
        return ObjectRecordDeleted;
    }
    return ObjectRecordPresent;
}

namespace {
QAtomicInt optionWriteFailures;

// A parameter value with the time it was set, not yet in the history.
struct PendingOption
{
    int objectId;
    int optionId;
    QString dt;
    QString text;
    bool secret;
};

QMutex pendingMutex;
QVector<PendingOption> pendingOptions;

// A plain INSERT on both kinds: a row that breaks a key or a reference must fail visibly
// instead of being dropped in silence.
bool insertOptionRow(ManagedConnection &mc, const PendingOption &row)
{
    return mc.run(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                 "VALUES('%1', %2, %3, ?)")
                      .arg(row.dt)
                      .arg(row.objectId)
                      .arg(row.optionId),
                  {row.secret ? DB::secret(row.text) : QVariant(row.text)});
}

// Writes the kept rows in order; true when none is left. A row the server refuses for
// another reason than being away is dropped with a line, so that it cannot hold the others.
bool writePendingOptions(ManagedConnection &mc)
{
    QMutexLocker lock(&pendingMutex);
    if (pendingOptions.isEmpty())
        return true;
    int done = 0;
    for (; done < pendingOptions.size(); ++done) {
        const PendingOption &row = pendingOptions.at(done);
        if (insertOptionRow(mc, row))
            continue;
        if (mc.lastFailureLostServer())
            break;
        writeDbLog(QStringLiteral("saveOptionValueToDB: kept value of object id=%1 option id=%2 "
                                  "refused; not stored")
                       .arg(row.objectId)
                       .arg(row.optionId));
    }
    pendingOptions.remove(0, done);
    if (pendingOptions.isEmpty() && done > 0)
        writeDbLog(
            QStringLiteral("saveOptionValueToDB: %1 kept parameter values written").arg(done));
    return pendingOptions.isEmpty();
}
} // namespace

int optionWriteFailureCount()
{
    return optionWriteFailures.loadRelaxed();
}

int optionValueLength(const QString &value)
{
    // A UTF-16 text is never shorter than its count of characters.
    return value.size() <= maxOptionValueLength ? value.size() : value.toUcs4().size();
}

bool optionValueFits(int objectId, int optionId, const QString &value)
{
    // The column holds 1000 characters; a longer text would be cut or refused depending on
    // the server's mode, so it is refused before it is written, where it can be said.
    const int length = optionValueLength(value);
    if (length <= maxOptionValueLength)
        return true;
    writeDbLog(QStringLiteral("Value of object id=%1 option id=%2 is %3 characters long (at "
                              "most %4); not stored")
                   .arg(objectId)
                   .arg(optionId)
                   .arg(length)
                   .arg(maxOptionValueLength));
    optionWriteFailures.fetchAndAddRelaxed(1);
    return false;
}

bool saveOptionValueToDB(int objectId, int optionId, const QString &value, bool secret)
{
    if (objectId <= 0)
        return false;
    if (optionId <= 0) {
        writeDbLog(QStringLiteral("saveOptionValueToDB: object id=%1 has a parameter without "
                                  "option id; value not stored")
                       .arg(objectId));
        optionWriteFailures.fetchAndAddRelaxed(1);
        return false;
    }
    if (!optionValueFits(objectId, optionId, value))
        return false;
    // An empty value often arrives as a null string, which would bind as NULL and be
    // refused by the NOT NULL column: it is stored as the empty text it stands for.
    const PendingOption row {objectId, optionId,
                             clockNow().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")),
                             value.isNull() ? QStringLiteral("") : value, secret};
    ManagedConnection mc(QStringLiteral("default"));
    // Rows kept from an outage go first, so that the history keeps its order.
    const bool earlierWritten = writePendingOptions(mc);
    const bool ok = earlierWritten && insertOptionRow(mc, row);
    if (!ok) {
        optionWriteFailures.fetchAndAddRelaxed(1);
        // A change made while the server is away is kept and written once it answers, unless
        // it belongs to a transaction, which went with the connection.
        const bool inTransaction = mc.connection && mc.connection->countBegins() > 0;
        if ((!earlierWritten || mc.lastFailureLostServer()) && !inTransaction) {
            QMutexLocker lock(&pendingMutex);
            if (pendingOptions.isEmpty())
                writeDbLog(QStringLiteral("saveOptionValueToDB: the database is out of reach; "
                                          "parameter values are kept and written when it "
                                          "answers again"));
            pendingOptions.append(row);
        } else {
            writeDbLog(QStringLiteral("saveOptionValueToDB: value of object id=%1 option id=%2 "
                                      "not stored")
                           .arg(objectId)
                           .arg(optionId));
        }
    }
    return ok;
}

int pendingOptionValueCount()
{
    QMutexLocker lock(&pendingMutex);
    return pendingOptions.size();
}

bool flushPendingOptionValues()
{
    {
        QMutexLocker lock(&pendingMutex);
        if (pendingOptions.isEmpty())
            return true;
    }
    ManagedConnection mc(QStringLiteral("default"));
    return writePendingOptions(mc);
}
