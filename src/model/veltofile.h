#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QByteArray>
#include <QString>

// A stored file: an object of the object store whose bytes live in the table files (base64,
// one row per object id). Every workstation works with a local copy in the cache folder
// "files" of the program directory; "file.hash" tells whether that copy is current.
//
// A user connects fileLoaded() first and then calls requestLoad(); the handler reads the
// local copy through getCaption() (its path) or getData().
class VeltoFile : public IDBParamContainer
{
    Q_OBJECT
public:
    enum LoadState { NotRequested = 0, Waiting = 1, Loaded = 2 };

    // A picture or icon of this size or more is refused where a user or a client brings one.
    static constexpr qint64 maxFileBytes = 500000;
    // The base64 text of a row may not exceed the column (MEDIUMTEXT).
    static constexpr qint64 maxBase64Bytes = 16777215;

    VeltoFile();
    ~VeltoFile() override;

    static const QString &staticTypeName(); // "VeltoFile"
    // The one list of all stored files, ordered by id.
    static DBParamContainerListType<VeltoFile> &getFileList();

    // The stored file that holds the content of the local file: an existing one with the
    // same content hash, else a new object made through the factory of typeName (and so
    // registered and stored). Null when the source cannot be read or no stored file with
    // an id could be made.
    static VeltoFile *newFile(const QString &path, const QString &typeName);
    // The same for content already read (the bytes checked are the bytes stored), with the
    // extension the local copy is to carry.
    static VeltoFile *newFileFromData(const QByteArray &bytes, const QString &extension,
                                      const QString &typeName);
    // Base64 of the MD5 digest, "_", the byte count: "kAFQmDzST7DWlj99KOF/cg==_3" for "abc".
    static QString getDataHash(const QByteArray &bytes);
    // The same hash of a file's content; empty when it is missing or unreadable.
    static QString getFileHash(const QString &path);
    // The cache folder: the program directory followed by "/files".
    static QString filesDirPath();
    static void makeFilesDir();
    // Strict base64 of a whole content, at most maxBase64Bytes long: true and the bytes in
    // `out`, or false for anything else (nothing is changed then).
    static bool decodeBase64(const QByteArray &text, QByteArray &out);

    const QString &getTypeName() const override;
    // The full path of the local copy, fixed on the first call once the object has an id and
    // a content hash.
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    DBParamContainerList *typeList() override;
    // The base export plus the stored row's base64 text under "data" (no "data" without a
    // row); the import takes "data" back through setData and refuses it missing or damaged.
    void exportData(ExportImportStream &stream) override;
    void importData(ExportImportStream &stream) override;

    bool isLoaded() const { return loadState == Loaded; }
    int getLoadState() const { return loadState; }
    // Whether the local copy path has been worked out in this run.
    bool hasCachePath() const { return !cachePath.isEmpty(); }
    // Makes the local copy current, then fileLoaded() (see the states in the source).
    void requestLoad();
    // The whole local copy; empty when it cannot be opened. Loads nothing.
    QByteArray getData() const;
    // Replaces the local copy with the bytes of the database row, then fileLoaded(). A missing
    // row, bytes that are not file.hash or a copy not written leave the file not loaded (a
    // client then asks its server for the bytes).
    void loadFromDb();
    // Stores the bytes under the object's id, replacing a row already there; false when
    // nothing could be stored.
    bool saveToDb(const QByteArray &bytes);
    // Takes new content: the row first, then file.hash (committed), then the local copy and
    // fileLoaded(). False when the row or the copy could not be written.
    bool setData(const QByteArray &bytes);
    // Whether a client asked its server for the bytes and waits for the answer.
    bool isRequestedFromServer() const { return serverRequestPending; }

    Params::file_extension extension;
    Params::file_hash hash;

signals:
    void fileLoaded();

public slots:
    // Compares the local copy with "file.hash" and loads the bytes when they differ.
    void testHashAndLoad();

private:
    // The extension as it may appear in a file name inside the cache folder; empty for one
    // that could lead outside it or is not a plain suffix.
    static QString safeExtension(const QString &extension);
    QString localPath() const;
    // Parameters that arrive while a load waits for them start the deferred test.
    void scheduleLoadTest();
    void onHashArriving(const QString &newHash);
    // Writes the copy atomically, and only into the cache folder.
    bool writeLocalCopy(const QByteArray &bytes);
    // The load did not come off: logged, and the next request tries again.
    void loadFailed(const QString &reason);
    // Client side: the GetFile request for this file, once while an answer is awaited.
    void requestFromServer();
    void onServerAnswerMissing();
    friend class VeltoFileGetFileServerCommand;

    int loadState = NotRequested;
    bool serverRequestPending = false;
    // Set while setData commits the hash of bytes it writes itself.
    bool takingData = false;
    quint64 serverRequestSerial = 0;
    mutable QString cachePath;
    mutable QString uncachedPath;
};
