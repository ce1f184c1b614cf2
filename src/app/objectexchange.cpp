// The objects written out to a folder and read back: one file per object and an index of
// ids by type, deleted objects under negative ids. What one file brings is stored in one
// transaction, so a file that cannot be read leaves nothing behind.

#include "app/iveltoapplication.h"

#include "base/debuglog.h"
#include "db/exportimportstream.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProgressBar>

#include <algorithm>
#include <cstdlib>

namespace {

QString objectFileName(int id)
{
    return QStringLiteral("Object_%1.json").arg(id);
}

const QString &allObjectsFileName()
{
    static const QString name = QStringLiteral("AllObjects.json");
    return name;
}

} // namespace

bool IVeltoApplication::exportObjects(const QDir &folder)
{
    exportImportErrors.clear();
    exportProgressAddMaximum(listObject.size() + listDeletedObject.size());
    // Type names keep the order in which they are first met; QJsonObject sorts anyway.
    QMap<QString, QJsonArray> idsByType;
    const int failuresBefore = exportWriteFailureCount();

    auto exportOne = [&](IDBParamContainer *object, bool deleted) {
        const int id = object->getId();
        QJsonArray &ids = idsByType[object->getTypeName()];
        ids.append(deleted ? -id : id);
        {
            ExportImportStream stream = createFileExportStream(folder.filePath(objectFileName(id)));
            object->exportData(stream);
        } // the last copy goes here and writes the file
        exportProgressAddValue(1);
    };

    const QVector<IDBParamContainer *> live = listObject;
    for (IDBParamContainer *object : live) {
        if (object && object->getId() > 0)
            exportOne(object, false);
    }
    const QVector<IDBParamContainer *> gone = listDeletedObject;
    for (IDBParamContainer *object : gone) {
        if (object && object->getId() > 0)
            exportOne(object, true);
    }

    {
        ExportImportStream index = createFileExportStream(folder.filePath(allObjectsFileName()));
        for (auto it = idsByType.cbegin(); it != idsByType.cend(); ++it)
            index.json().insert(it.key(), it.value());
    }

    const QStringList failed = exportWriteFailedPaths().mid(failuresBefore);
    for (const QString &path : failed)
        exportImportErrors.append(QStringLiteral("not written: ") + path);
    if (!exportImportErrors.isEmpty()) {
        writeDbLog(QStringLiteral("Export objects: %1 files not written").arg(failed.size()));
        return false;
    }
    return true;
}

void IVeltoApplication::restoreImportedLinks(const QList<IDBParamContainer *> &imported)
{
    // Stored through linkObject, so that the next start finds them in the links table.
    int restored = 0;
    for (IDBParamContainer *parent : imported) {
        const QList<QPair<int, int>> links = parent->takeImportedLinks();
        for (const auto &link : links) {
            IDBParamContainer *child = getAnyObject(link.first);
            if (!child) {
                exportImportErrors.append(QStringLiteral("link %1 -> %2: no such object")
                                              .arg(parent->getId())
                                              .arg(link.first));
                continue;
            }
            if (child->isDeleted()) {
                writeDbLog(QStringLiteral("Import: link %1 -> %2 not made, object %2 is deleted")
                               .arg(parent->getId())
                               .arg(link.first));
                continue;
            }
            if (!parent->linkObject(child, link.second)) {
                exportImportErrors.append(QStringLiteral("link %1 -> %2 not stored")
                                              .arg(parent->getId())
                                              .arg(link.first));
                continue;
            }
            ++restored;
        }
    }
    writeDbLog(QStringLiteral("Import links restored = ") + QString::number(restored));
}

bool IVeltoApplication::importObjects(const QDir &folder)
{
    exportImportErrors.clear();

    QProgressBar typeBar;
    QProgressBar objectBar;
    typeBar.setWindowTitle(QStringLiteral("Импорт"));
    objectBar.setWindowTitle(QStringLiteral("Импорт"));
    typeBar.show();
    objectBar.move(typeBar.x(), typeBar.y() + 4 * typeBar.height());
    objectBar.show();

    const ExportImportStream index = createFileImportStream(folder.filePath(allObjectsFileName()));
    if (index.failed())
        exportImportErrors.append(
            QStringLiteral("index not read: %1 (%2)").arg(index.filePath(), index.errorText()));
    const QJsonObject types = index.constJson();
    writeDbLog(QStringLiteral("Start Import objects count = ") + QString::number(types.size()));

    int idCount = 0;
    for (auto it = types.constBegin(); it != types.constEnd(); ++it)
        idCount += it.value().toArray().size();
    exportProgressAddMaximum(idCount);
    typeBar.setRange(0, types.size());

    // Code-point order of the type names, whatever order the file has.
    QStringList typeNames = types.keys();
    std::sort(typeNames.begin(), typeNames.end());

    QList<IDBParamContainer *> imported;
    int typePosition = 0;
    for (const QString &typeName : qAsConst(typeNames)) {
        ++typePosition;
        const QJsonArray ids = types.value(typeName).toArray();
        IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(typeName);
        if (!factory) {
            qCDebug(logCategoryCritical()) << "Import NoFactory obj= " << typeName;
            exportImportErrors.append(QStringLiteral("no factory: ") + typeName);
            exportProgressAddValue(ids.size());
            typeBar.setValue(typePosition);
            continue;
        }
        qCDebug(logCategoryInfo()) << "Start intImportObject count=" << ids.size();
        objectBar.setRange(0, ids.size());
        int objectPosition = 0;
        for (const QJsonValue &value : ids) {
            ++objectPosition;
            const double number = value.toDouble(0.5);
            const bool isId = value.isDouble() && number >= -2147483647.0 && number <= 2147483647.0
                && number == static_cast<int>(number);
            const int signedId = isId ? static_cast<int>(number) : 0;
            if (!isId) {
                exportImportErrors.append(
                    QStringLiteral("not an object id in %1: %2").arg(typeName).arg(number));
                exportProgressAddValue(1);
                continue;
            }
            IDBParamContainer *object = factory->create();
            if (!object) {
                qCDebug(logCategoryCritical()) << "Import Error Factory create obj= " << typeName;
                exportImportErrors.append(QStringLiteral("not created: ") + typeName);
                exportProgressAddValue(1);
                continue;
            }
            const int fileId = std::abs(signedId);
            const QString fileName = objectFileName(fileId);
            ExportImportStream stream = createFileImportStream(folder.filePath(fileName));
            // The index lists deleted objects with negative ids; a file that says so itself
            // counts the same, whatever the index says.
            const bool markedDeleted
                = signedId < 0 || stream.constJson().value(QStringLiteral("deleted")).toBool();
            // Everything one file brings is stored in one transaction: a file that cannot be
            // read, or one of whose rows the database refuses, leaves nothing behind.
            QString failure;
            bool placed = false;
            ManagedConnection held(QStringLiteral("default"));
            const bool stored = held.inTransaction([&]() {
                object->setId(fileId);
                if (markedDeleted) {
                    // A live object under that id keeps its row; the deleted one is not read.
                    // A deleted object is kept aside: it never runs and takes part in no link.
                    if (!getObject(object->getId())) {
                        object->flagDeleted();
                        putInSecondList(object);
                        placed = getAnyObject(object->getId()) == object;
                    }
                } else {
                    addObject(object);
                    placed = object->getId() > 0 && getObject(object->getId()) == object;
                }
                if (!placed) {
                    // Reading the data would write the row of the object under that id.
                    failure = QStringLiteral("not registered: %1 %2").arg(typeName).arg(signedId);
                    return false;
                }
                if (stream.status() == FileExportImportPrivate::FileMissing) {
                    // No file at all: the object keeps empty data, and that is reported.
                    exportImportErrors.append(QStringLiteral("object file not read: %1 (%2)")
                                                  .arg(stream.filePath(), stream.errorText()));
                } else if (stream.failed()) {
                    failure = stream.errorText();
                    return false;
                }
                const int refusedBefore = optionWriteFailureCount();
                object->importData(stream);
                // The row written by the import must not bring a deleted object back.
                if (markedDeleted) {
                    object->flagDeleted();
                    flagObjectDeletedInDB(object->getId());
                    object->takeImportedLinks();
                }
                if (optionWriteFailureCount() != refusedBefore) {
                    failure = QStringLiteral("parameter values refused");
                    return false;
                }
                return true;
            });
            if (stored && markedDeleted)
                writeDbLog(QStringLiteral("Import: object %1 is marked deleted (%2): stored as "
                                          "deleted, not started, not linked")
                               .arg(fileId)
                               .arg(typeName));
            if (stored) {
                if (!markedDeleted)
                    imported.append(object);
            } else {
                exportImportErrors.append(reportRolledBackFile(fileName, failure, held.isValid()));
                // Nothing of it is in the database: it must not stay registered either, nor
                // take part in the links.
                if (placed) {
                    if (!markedDeleted)
                        removeFromListObject(object->getId());
                    removeFromSecondList(object);
                } else {
                    delete object;
                }
            }
            exportProgressAddValue(1);
            objectBar.setValue(objectPosition);
        }
        qCDebug(logCategoryInfo()) << "End importObjects";
        typeBar.setValue(typePosition);
    }
    restoreImportedLinks(imported);
    writeDbLog(QStringLiteral("End Import objects."));
    if (!exportImportErrors.isEmpty()) {
        writeDbLog(QStringLiteral("Import objects: %1 problems").arg(exportImportErrors.size()));
        return false;
    }
    return true;
}
