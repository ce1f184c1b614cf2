/*
 * Carries the bytes of stored files between a client and its server through two commands, GetFile
 * and UploadFile. A GetFile request for a loaded file is answered at once; otherwise a
 * VeltoFileSendAfterLoad object waits for fileLoaded() and answers then. Received bytes, whether
 * an answer or an upload, are decoded strictly and handed to VeltoFile::setData. The waiting
 * objects share one per-client counter in the GetFile command, raised when one is made and lowered
 * when it is deleted.
 */
#include "model/veltofilecommands.h"

#include "base/debuglog.h"
#include "model/applicationhooks.h"
#include "model/veltofile.h"

#include <QTimer>

namespace {
// The server gives up a pending answer after this long: a file that never loads holds
// nothing for ever.
constexpr int pendingAnswerTimeoutMs = 60000;

VeltoFileGetFileServerCommand getFileCommand;
VeltoFileUploadFileServerCommand uploadFileCommand;

VeltoFile *fileById(int id)
{
    // Null for an unknown id and also for an object of another type.
    return qobject_cast<VeltoFile *>(VeltoFile::getFileList().getContainerById(id));
}

// The bytes under "data", sent as a byte array (a text is taken alike); false when missing
// or not strict base64.
bool dataOf(const QVariantMap &map, QByteArray &bytes)
{
    const QVariant data = map.value(QStringLiteral("data"));
    if (!data.isValid() || data.isNull())
        return false;
    return VeltoFile::decodeBase64(data.toByteArray(), bytes);
}

void refuse(const QString &command, int id, const QString &reason)
{
    writeDebugLog(QStringLiteral("%1 of file %2 refused: %3").arg(command).arg(id).arg(reason),
                  DebugLogs::error(), 0);
}
} // namespace

VeltoFileGetFileServerCommand::VeltoFileGetFileServerCommand()
    : IPollServerCommand(QStringLiteral("GetFile"))
{ }

VeltoFileGetFileServerCommand &VeltoFileGetFileServerCommand::instance()
{
    return getFileCommand;
}

void VeltoFileGetFileServerCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    const int id = map.value(QStringLiteral("id")).toInt();
    const PollServerClientInfo info = clientInfo(client);
    if (!info.session || info.serial == 0) {
        refuse(wireName(), id, QStringLiteral("no login"));
        return;
    }
    VeltoFile *file = fileById(id);
    if (!file)
        return;
    if (file->isLoaded()) {
        if (sendFileAnswer(file, info.serial))
            return;
        // The copy changed under the program: loaded again below, then sent.
        file->loadState = VeltoFile::NotRequested;
    }
    // value() reads 0 for a client without an entry and adds none. With 32 answers waiting the
    // 33rd request is refused; files answered directly above do not count.
    if (pendingPerClient.value(info.serial) >= maxPendingPerClient) {
        refuse(wireName(), id, QStringLiteral("too many answers waiting"));
        return;
    }
    // Connected before the request: a load that completes at once answers at once.
    new VeltoFileSendAfterLoad(file, info.serial);
    file->requestLoad();
}

bool VeltoFileGetFileServerCommand::sendFileAnswer(VeltoFile *file, quint64 clientSerial)
{
    const QByteArray bytes = file->getData();
    // An unreadable copy gives empty bytes, whose hash ends in "_0", so it cannot pass for content
    // with a hash such as "..._3".
    if (VeltoFile::getDataHash(bytes) != file->hash.value)
        return false;
    QVariantMap map;
    map.insert(QStringLiteral("id"), file->getId());
    map.insert(QStringLiteral("data"), bytes.toBase64());
    sendAnswerToClient(map, clientSerial);
    return true;
}

void VeltoFileGetFileServerCommand::parseAnswer(const QVariantMap &map)
{
    const int id = map.value(QStringLiteral("id")).toInt();
    VeltoFile *file = fileById(id);
    if (!file)
        return;
    // Only what this workstation asked for: an answer nobody waits for changes nothing.
    if (!file->isRequestedFromServer()) {
        refuse(wireName(), id, QStringLiteral("not asked for"));
        return;
    }
    QByteArray bytes;
    if (!dataOf(map, bytes)) {
        refuse(wireName(), id, QStringLiteral("no valid data"));
        file->onServerAnswerMissing();
        return;
    }
    if (!file->setData(bytes))
        file->onServerAnswerMissing();
}

void VeltoFileGetFileServerCommand::requestFile(VeltoFile *file)
{
    if (!file || file->getId() < 1)
        return;
    sendRequest({{QStringLiteral("id"), file->getId()}});
}

VeltoFileUploadFileServerCommand::VeltoFileUploadFileServerCommand()
    : IPollServerCommand(QStringLiteral("UploadFile"))
{ }

VeltoFileUploadFileServerCommand &VeltoFileUploadFileServerCommand::instance()
{
    return uploadFileCommand;
}

void VeltoFileUploadFileServerCommand::parseRequest(const QVariantMap &map,
                                                    SPollServerClient *client)
{
    const int id = map.value(QStringLiteral("id")).toInt();
    VeltoFile *file = fileById(id);
    if (!file)
        return;
    // Done for the client's own session and rights, never as whoever sits at this workstation.
    Session *session = clientInfo(client).session;
    // The session is tested first, so the rights check never gets a null one.
    if (!session || !clientMayEditType(session, file->getTypeName())) {
        refuse(wireName(), id, QStringLiteral("no right"));
        return;
    }
    QByteArray bytes;
    if (!dataOf(map, bytes)) {
        refuse(wireName(), id, QStringLiteral("no valid data"));
        return;
    }
    // The limit applies to the decoded bytes: 499999 pass, as 666668 base64 characters, and 500000
    // are refused.
    if (bytes.size() >= VeltoFile::maxFileBytes) {
        refuse(wireName(), id, QStringLiteral("%1 bytes").arg(bytes.size()));
        return;
    }
    if (!file->setData(bytes))
        refuse(wireName(), id, QStringLiteral("not stored"));
}

bool VeltoFileUploadFileServerCommand::uploadFile(VeltoFile *file, const QByteArray &bytes)
{
    if (!file || file->getId() < 1 || bytes.size() >= VeltoFile::maxFileBytes)
        return false;
    // True means only that the request was handed on; a refusal by the server is not reported back
    // here.
    sendRequest(
        {{QStringLiteral("id"), file->getId()}, {QStringLiteral("data"), bytes.toBase64()}});
    return true;
}

VeltoFileSendAfterLoad::VeltoFileSendAfterLoad(VeltoFile *file, quint64 clientSerial,
                                               QObject *parent)
    : QObject(parent), file(file), clientSerial(clientSerial)
{
    // Matched by the decrement in the destructor, so every way of ending gives the place back.
    ++VeltoFileGetFileServerCommand::instance().pendingPerClient[clientSerial];
    connect(file, &VeltoFile::fileLoaded, this, &VeltoFileSendAfterLoad::onFileLoaded,
            Qt::UniqueConnection);
    // QPointer is already null when destroyed() arrives, so finish() does not touch the dying
    // file.
    connect(file, &QObject::destroyed, this, &VeltoFileSendAfterLoad::finish);
    // With this object as context the timer does not fire once it is deleted; `done` covers the
    // time between finish() and the deletion.
    QTimer::singleShot(pendingAnswerTimeoutMs, this, [this] {
        if (!done)
            writeDebugLog(QStringLiteral("GetFile answer given up: the file did not load"),
                          DebugLogs::error(), 0);
        finish();
    });
}

VeltoFileSendAfterLoad::~VeltoFileSendAfterLoad()
{
    QHash<quint64, int> &pending = VeltoFileGetFileServerCommand::instance().pendingPerClient;
    // The entry goes with the client's last waiting answer (1 becomes 0), so the hash keeps no
    // clients that wait for nothing.
    if (--pending[clientSerial] <= 0)
        pending.remove(clientSerial);
}

void VeltoFileSendAfterLoad::onFileLoaded()
{
    if (done || !file)
        return;
    // The answer goes once, even if the file reports a load again before this object is gone.
    if (!VeltoFileGetFileServerCommand::instance().sendFileAnswer(file, clientSerial))
        return;
    finish();
}

void VeltoFileSendAfterLoad::finish()
{
    if (done)
        return;
    done = true;
    if (file)
        disconnect(file, nullptr, this, nullptr);
    // Deferred because finish() can run inside this object's own slot or timer call; the client's
    // place stays taken until the deletion.
    deleteLater();
}
