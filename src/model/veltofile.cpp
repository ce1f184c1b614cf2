#include "model/veltofile.h"

#include "base/debuglog.h"
#include "base/programdir.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace {
constexpr qint64 hashBlockSize = 8192;
constexpr int loadTestDelayMs = 1000;

QString hashText(const QByteArray &digest, qint64 size)
{
    return QString::fromLatin1(digest.toBase64()) + QLatin1Char('_') + QString::number(size);
}
} // namespace

VeltoFile::VeltoFile()
{
    addParam(&extension);
    addParam(&hash);
    // Both accept every value; they only notice that a waiting load now has what it needs.
    hash.validator = [this](const QString &) {
        if (loadState == Waiting && !extension.value.isEmpty())
            scheduleLoadTest();
        return true;
    };
    extension.validator = [this](const QString &) {
        if (loadState == Waiting && !hash.value.isEmpty())
            scheduleLoadTest();
        return true;
    };
}

VeltoFile::~VeltoFile() = default;

const QString &VeltoFile::staticTypeName()
{
    static const QString key = QStringLiteral("VeltoFile");
    return key;
}

DBParamContainerListType<VeltoFile> &VeltoFile::getFileList()
{
    return DBParamContainerListType<VeltoFile>::instance();
}

const QString &VeltoFile::getTypeName() const
{
    return staticTypeName();
}

QString VeltoFile::safeExtension(const QString &extension)
{
    // A suffix taken from a file name, or loaded from the database or the network: only
    // plain name characters, so the copy stays a file of the cache folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
    if (extension.isEmpty() || plain.match(extension).hasMatch())
        return extension;
    return QString();
}

QString VeltoFile::localPath() const
{
    const QString ext = safeExtension(extension.value);
    if (ext.isEmpty() && !extension.value.isEmpty())
        writeDebugLog(
            QStringLiteral("File extension refused for the cache path, file id %1").arg(id),
            DebugLogs::error(), 0);
    const QString relative = ext.isEmpty() ? QStringLiteral("files/%1").arg(id)
                                           : QStringLiteral("files/%1.%2").arg(id).arg(ext);
    return pathOrProgramDir(programDirPath()) + QLatin1Char('/') + relative;
}

const QString &VeltoFile::getCaption() const
{
    if (!cachePath.isEmpty())
        return cachePath;
    // Not kept before the object has an id and its content is known: the path of an unstored
    // file would name another one's copy, and a file being made gets its extension later.
    if (id < 1 || hash.value.isEmpty()) {
        uncachedPath = localPath();
        return uncachedPath;
    }
    cachePath = localPath();
    return cachePath;
}

void VeltoFile::afterDelete() { }

void VeltoFile::setOrder(int) { }

int VeltoFile::getOrder() const
{
    return -1;
}

DBParamContainerList *VeltoFile::typeList()
{
    return &getFileList();
}

QString VeltoFile::getDataHash(const QByteArray &bytes)
{
    return hashText(QCryptographicHash::hash(bytes, QCryptographicHash::Md5), bytes.size());
}

QString VeltoFile::getFileHash(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 size = 0;
    while (!file.atEnd()) {
        const QByteArray block = file.read(hashBlockSize);
        if (block.isEmpty())
            break;
        md5.addData(block);
        size += block.size();
    }
    return hashText(md5.result(), size);
}

QString VeltoFile::filesDirPath()
{
    return QDir(pathOrProgramDir(programDirPath())).absolutePath() + QStringLiteral("/files");
}

void VeltoFile::makeFilesDir()
{
    const QString folder = filesDirPath();
    if (QFileInfo(folder).isDir())
        return;
    if (QDir(pathOrProgramDir(programDirPath())).mkpath(QStringLiteral("files")))
        return;
    qCCritical(logCategoryCritical()) << "ErrorMakePath " << folder;
    writeDebugLog(QStringLiteral("ErrorMakePath ") + folder, DebugLogs::error(), 0);
}

void VeltoFile::scheduleLoadTest()
{
    QTimer::singleShot(loadTestDelayMs, this, &VeltoFile::testHashAndLoad);
}

void VeltoFile::requestLoad()
{
    switch (loadState) {
    case NotRequested:
        if (hash.value.isEmpty()) {
            // The parameters have not arrived yet; their validators finish the request.
            loadState = Waiting;
            return;
        }
        testHashAndLoad();
        return;
    case Waiting:
        return;
    default:
        emit fileLoaded();
        return;
    }
}

void VeltoFile::testHashAndLoad()
{
    if (loadState == Loaded) {
        emit fileLoaded();
        return;
    }
    if (getFileHash(getCaption()) == hash.value) {
        loadState = Loaded;
        emit fileLoaded();
        return;
    }
    loadState = Waiting;
    const int kind = DBConnector::instance()->getKind();
    if (kind == 0 || kind == 1)
        loadFromDb();
}

QByteArray VeltoFile::getData() const
{
    QFile file(getCaption());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void VeltoFile::loadFromDb()
{
    makeFilesDir();
    ManagedConnection mc(QStringLiteral("default"));
    if (id >= 1) {
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {id});
        for (const QVariantMap &row : rows) {
            const QByteArray bytes
                = QByteArray::fromBase64(row.value(QStringLiteral("bytes")).toString().toLatin1());
            const QString path = getCaption();
            if (QFile::exists(path))
                QFile::remove(path);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
                writeDebugLog(QStringLiteral("File not written ") + path, DebugLogs::error(), 0);
                continue;
            }
            file.write(bytes);
            file.close();
        }
    }
    // Also without a row: the file counts as loaded, and its users show what is there.
    loadState = Loaded;
    emit fileLoaded();
}

void VeltoFile::saveToDb(const QByteArray &bytes)
{
    // An id of 0 would let the auto-increment key pick the row of some other file.
    if (id < 1) {
        writeDebugLog(QStringLiteral("File without id not stored"), DebugLogs::error(), 0);
        return;
    }
    const QString text = QString::fromLatin1(bytes.toBase64());
    switch (DBConnector::instance()->getKind()) {
    case 0: {
        makeFilesDir();
        ManagedConnection mc(QStringLiteral("default"));
        mc.run(QStringLiteral("INSERT IGNORE INTO files (id, bytes) VALUES (?, ?)"), {id, text});
        break;
    }
    case 1: {
        makeFilesDir();
        ManagedConnection mc(QStringLiteral("default"));
        mc.run(QStringLiteral("INSERT INTO files (id, bytes) VALUES (?, ?)"), {id, text});
        break;
    }
    default:
        break;
    }
}

VeltoFile *VeltoFile::newFile(const QString &path, const QString &typeName)
{
    const QString contentHash = getFileHash(path);
    if (contentHash.isEmpty())
        return nullptr;
    VeltoFile *file = getFileList().findIfType(
        [&contentHash](VeltoFile *candidate) { return candidate->hash.value == contentHash; });
    if (file && file->hasCachePath() && QFileInfo(file->getCaption()).isFile())
        return file;
    makeFilesDir();
    if (!file) {
        IDBParamContainer *object
            = hasApplicationHooks() ? createApplicationObject(typeName) : nullptr;
        file = qobject_cast<VeltoFile *>(object);
        if (!file) {
            writeDebugLog(QStringLiteral("No stored file made for ") + typeName, DebugLogs::error(),
                          0);
            return nullptr;
        }
        if (file->getId() < 1) {
            // Not registered: no row could hold the bytes, nor a name the local copy.
            writeDebugLog(QStringLiteral("Stored file without id for ") + typeName,
                          DebugLogs::error(), 0);
            return nullptr;
        }
    }
    const QString suffix = QFileInfo(path).completeSuffix();
    file->extension.setValue(suffix);
    file->hash.setValue(contentHash);

    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return file;
    const QByteArray bytes = source.readAll();
    source.close();
    file->saveToDb(bytes);
    const QString target = file->getCaption();
    // A copy left under this name by an earlier content (another database, say) would be
    // shown as this file: only a copy with the same content is kept.
    if (QFileInfo(target).isFile() && getFileHash(target) != contentHash)
        QFile::remove(target);
    if (!QFileInfo(target).exists()) {
        QFile copy(target);
        if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            copy.write(bytes);
            copy.close();
        } else {
            writeDebugLog(QStringLiteral("File not written ") + target, DebugLogs::error(), 0);
        }
    }
    file->loadState = Loaded;
    return file;
}

// Stored files are made by this key when the objects are loaded and by newFile.
static NewObjectFactory<VeltoFile> __VeltoFileFactory;
