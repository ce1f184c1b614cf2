#pragma once

#include "net/ipollservercommand.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>

class VeltoFile;

// "GetFile": a client asks the serving workstation for the bytes of a stored file {"id"}
// and takes the answer {"id", "data": base64 bytes} through VeltoFile::setData. The server
// answers a completed login only; a file still loading is answered once when it has loaded.
class VeltoFileGetFileServerCommand : public IPollServerCommand
{
public:
    VeltoFileGetFileServerCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    // Client: sends the request for the file's id.
    void requestFile(VeltoFile *file);
    // Server: the answer with the file's current copy to the client of that serial; false
    // (nothing sent) when the copy is not what file.hash names.
    bool sendFileAnswer(VeltoFile *file, quint64 clientSerial);

    static VeltoFileGetFileServerCommand &instance();
    // Answers one client may wait for at a time.
    static constexpr int maxPendingPerClient = 32;

private:
    friend class VeltoFileSendAfterLoad;
    QHash<quint64, int> pendingPerClient;
};

// "UploadFile": a client sends new bytes of a stored file {"id", "data": base64 bytes}. The
// server takes them for a logged-in session whose user may edit the file's kind, below
// VeltoFile::maxFileBytes; there is no answer, the new file.hash reaches every client as a
// parameter change.
class VeltoFileUploadFileServerCommand : public IPollServerCommand
{
public:
    VeltoFileUploadFileServerCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &) override { }

    // Client: sends the bytes; false (nothing sent) at the size limit.
    bool uploadFile(VeltoFile *file, const QByteArray &bytes);

    static VeltoFileUploadFileServerCommand &instance();
};

// The server's answer to one GetFile request for a file that is not loaded yet: sent once,
// when the file has loaded, to the client that asked (dropped if it is gone); given up after a
// time-out or with the file.
class VeltoFileSendAfterLoad : public QObject
{
    Q_OBJECT
public:
    VeltoFileSendAfterLoad(VeltoFile *file, quint64 clientSerial, QObject *parent = nullptr);
    ~VeltoFileSendAfterLoad() override;

public slots:
    void onFileLoaded();

private:
    void finish();

    QPointer<VeltoFile> file;
    quint64 clientSerial = 0;
    bool done = false;
};
