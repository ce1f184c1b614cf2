#include "model/veltofile.h"

#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/exportimportstream.h"
#include "db/managedconnection.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "model/veltofilecommands.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

namespace {
constexpr qint64 hashBlockSize = 8192;
constexpr int loadTestDelayMs = 1000;
// How long a client waits for its server's GetFile answer before a later request may ask
// again.
constexpr int serverAnswerTimeoutMs = 30000;

QString hashText(const QByteArray &digest, qint64 size)
{
    return QString::fromLatin1(digest.toBase64()) + QLatin1Char('_') + QString::number(size);
}
} // namespace

VeltoFile::VeltoFile()
{
    addParam(&extension);
    addParam(&hash);
    // Both accept every value; they only notice that a waiting load now has what it needs,
    // or that the copy of a loaded file is no longer current.
    hash.validator = [this](const QString &newHash) {
        onHashArriving(newHash);
        return true;
    };
    extension.validator = [this](const QString &) {
        if (loadState == Waiting && !serverRequestPending && !hash.value.isEmpty())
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

bool VeltoFile::decodeBase64(const QByteArray &text, QByteArray &out)
{
    if (text.size() > maxBase64Bytes)
        return false;
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    out = decoded.decoded;
    return true;
}

void VeltoFile::scheduleLoadTest()
{
    QTimer::singleShot(loadTestDelayMs, this, &VeltoFile::testHashAndLoad);
}

void VeltoFile::onHashArriving(const QString &newHash)
{
    if (takingData || newHash.isEmpty())
        return;
    if (loadState == Waiting && !serverRequestPending) {
        // The path waits for the extension too; the delay lets it arrive with the hash.
        scheduleLoadTest();
        return;
    }
    if (loadState == Loaded && newHash != hash.value) {
        // New content elsewhere (an upload, another workstation): the copy is stale now.
        loadState = NotRequested;
        scheduleLoadTest();
    }
}

void VeltoFile::loadFailed(const QString &reason)
{
    writeDebugLog(QStringLiteral("File %1 not loaded: %2").arg(id).arg(reason), DebugLogs::error(),
                  0);
    loadState = NotRequested;
}

bool VeltoFile::writeLocalCopy(const QByteArray &bytes)
{
    const QString path = getCaption();
    const QString folder = QDir::cleanPath(filesDirPath());
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != folder) {
        writeDebugLog(
            QStringLiteral("File copy outside the cache folder refused, file id %1").arg(id),
            DebugLogs::error(), 0);
        return false;
    }
    makeFilesDir();
    // Written beside the old copy and renamed over it: a failed write leaves the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        writeDebugLog(QStringLiteral("File not written ") + path, DebugLogs::error(), 0);
        return false;
    }
    return true;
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
    if (serverRequestPending)
        return;
    if (hash.value.isEmpty()) {
        // No content known yet: the hash's arrival goes on from here.
        loadState = Waiting;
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
    if (id < 1) {
        loadFailed(QStringLiteral("no id"));
        return;
    }
    QList<QVariantMap> rows;
    {
        ManagedConnection mc(QStringLiteral("default"));
        if (!mc.isValid()) {
            loadFailed(QStringLiteral("no database connection"));
            return;
        }
        rows = mc.query(QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {id});
        if (mc.lastQueryFailed()) {
            loadFailed(QStringLiteral("the query failed"));
            return;
        }
    }
    QString problem;
    QByteArray bytes;
    if (rows.isEmpty())
        problem = QStringLiteral("no row");
    else if (!decodeBase64(rows.first().value(QStringLiteral("bytes")).toString().toLatin1(),
                           bytes))
        problem = QStringLiteral("the row is not base64");
    else if (getDataHash(bytes) != hash.value)
        problem = QStringLiteral("the row does not hold file.hash");
    if (!problem.isEmpty()) {
        // A client's database may lag behind its server's: the server has the bytes.
        if (clientMode) {
            writeDebugLog(QStringLiteral("File %1 asked of the server: %2").arg(id).arg(problem),
                          DebugLogs::error(), 0);
            requestFromServer();
            return;
        }
        loadFailed(problem);
        return;
    }
    if (!writeLocalCopy(bytes)) {
        loadFailed(QStringLiteral("the copy was not written"));
        return;
    }
    loadState = Loaded;
    emit fileLoaded();
}

void VeltoFile::requestFromServer()
{
    if (serverRequestPending)
        return;
    serverRequestPending = true;
    loadState = Waiting;
    const quint64 serial = ++serverRequestSerial;
    VeltoFileGetFileServerCommand::instance().requestFile(this);
    QTimer::singleShot(serverAnswerTimeoutMs, this, [this, serial] {
        if (serverRequestPending && serial == serverRequestSerial)
            onServerAnswerMissing();
    });
}

void VeltoFile::onServerAnswerMissing()
{
    serverRequestPending = false;
    loadFailed(QStringLiteral("no answer from the server"));
}

bool VeltoFile::saveToDb(const QByteArray &bytes)
{
    // An id of 0 would let the auto-increment key pick the row of some other file.
    if (id < 1) {
        writeDebugLog(QStringLiteral("File without id not stored"), DebugLogs::error(), 0);
        return false;
    }
    const QByteArray encoded = bytes.toBase64();
    if (encoded.size() > maxBase64Bytes) {
        writeDebugLog(QStringLiteral("File %1 too large to store").arg(id), DebugLogs::error(), 0);
        return false;
    }
    const QString text = QString::fromLatin1(encoded);
    bool stored = false;
    switch (DBConnector::instance()->getKind()) {
    case 0: {
        makeFilesDir();
        ManagedConnection mc(QStringLiteral("default"));
        stored = mc.isValid()
            && mc.run(QStringLiteral("INSERT INTO files (id, bytes) VALUES (?, ?) "
                                     "ON DUPLICATE KEY UPDATE bytes = VALUES(bytes)"),
                      {id, text});
        break;
    }
    case 1: {
        makeFilesDir();
        ManagedConnection mc(QStringLiteral("default"));
        stored = mc.isValid()
            && mc.run(QStringLiteral("IF EXISTS (SELECT 1 FROM files WHERE id = ?) "
                                     "UPDATE files SET bytes = ? WHERE id = ? "
                                     "ELSE INSERT INTO files (id, bytes) VALUES (?, ?)"),
                      {id, text, id, id, text});
        break;
    }
    default:
        break;
    }
    if (!stored)
        writeDebugLog(QStringLiteral("File %1 not stored").arg(id), DebugLogs::error(), 0);
    return stored;
}

bool VeltoFile::setData(const QByteArray &bytes)
{
    if (!saveToDb(bytes))
        return false;
    const QString newHash = getDataHash(bytes);
    if (newHash != hash.value) {
        // The copy is written below: the validator need not start a test of its own.
        takingData = true;
        hash.setValue(newHash);
        takingData = false;
    }
    if (!writeLocalCopy(bytes))
        return false;
    serverRequestPending = false;
    loadState = Loaded;
    emit fileLoaded();
    return true;
}

void VeltoFile::exportData(ExportImportStream &stream)
{
    IDBParamContainer::exportData(stream);
    if (id < 1)
        return;
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {id});
    if (rows.isEmpty()) {
        writeDebugLog(QStringLiteral("File %1 exported without data: no row").arg(id),
                      DebugLogs::error(), 0);
        return;
    }
    stream.json().insert(QStringLiteral("data"),
                         rows.first().value(QStringLiteral("bytes")).toString());
}

void VeltoFile::importData(ExportImportStream &stream)
{
    IDBParamContainer::importData(stream);
    const QJsonValue data = stream.constJson().value(QStringLiteral("data"));
    QByteArray bytes;
    if (!data.isString() || !decodeBase64(data.toString().toLatin1(), bytes)) {
        writeDebugLog(
            QStringLiteral("Import: file %1 without valid data, its content not taken").arg(id),
            DebugLogs::error(), 0);
        return;
    }
    if (!setData(bytes))
        writeDebugLog(QStringLiteral("Import: file %1 content not stored").arg(id),
                      DebugLogs::error(), 0);
}

VeltoFile *VeltoFile::newFile(const QString &path, const QString &typeName)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return nullptr;
    // Read once: the hash, the row and the copy all come from the same bytes.
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return nullptr;
    source.close();
    return newFileFromData(bytes, QFileInfo(path).completeSuffix(), typeName);
}

VeltoFile *VeltoFile::newFileFromData(const QByteArray &bytes, const QString &extension,
                                      const QString &typeName)
{
    const QString contentHash = getDataHash(bytes);
    VeltoFile *file = getFileList().findIfType(
        [&contentHash](VeltoFile *candidate) { return candidate->hash.value == contentHash; });
    // The found file's path is worked out here, so a copy of an earlier run counts.
    if (file && getFileHash(file->getCaption()) == contentHash) {
        file->loadState = Loaded;
        return file;
    }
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
    file->extension.setValue(extension);
    // The row first: a hash that other workstations see always has its bytes stored.
    if (!file->saveToDb(bytes))
        return nullptr;
    file->hash.setValue(contentHash);
    if (getFileHash(file->getCaption()) != file->hash.value && !file->writeLocalCopy(bytes))
        return file;
    file->loadState = Loaded;
    return file;
}

// Stored files are made by this key when the objects are loaded and by newFile.
static NewObjectFactory<VeltoFile> __VeltoFileFactory;
