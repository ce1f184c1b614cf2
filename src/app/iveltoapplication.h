#pragma once

#include <QApplication>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class DBConnector;
class GAppSettings;
class User;
template<class T> class DBParamContainerListType;
class IChannel;
class IDBParamContainer;
class IDevice;
class IPollService;
class VeltoDeviceList;
struct SreqCach;
class IVeltoGraphRange;
class GraphModel;
class SchemeModel;
class SeriesModel;
class QDir;
class QSettings;
class QStandardItemModel;
class QTimer;
class Session;
class SharedMemOPC;
class VeltoEvent;

// Set once the event loop runs; the poll server's own timer waits for it.
extern bool applicationStarted;

// The program's application object. It keeps the registry of all live objects by id and
// the registry of deleted objects, creates objects through the factories, registers and
// deletes them and tells the client workstations about it. Exactly one exists; everything
// here runs in the GUI thread and takes no lock.
//
// Registry rule: an entry at index i is null or the object whose id is i + 1. The
// registries never own their objects; only removeFromSecondList frees one.
class IVeltoApplication : public QApplication
{
    Q_OBJECT
public:
    IVeltoApplication(int &argc, char **argv);
    ~IVeltoApplication() override;

    virtual DBConnector *getDbConnector();
    virtual QSettings *getSettings();

    // The live object of the id; null for an id below 1, beyond the registry or an empty
    // place. Deleted objects are not found here.
    virtual IDBParamContainer *getObject(int id);
    // getObject, else the deleted object of the id (which may be null), else null.
    virtual IDBParamContainer *getAnyObject(int id);

    // Registers the object under its id. An object without an id (below 1) first gets one
    // from the database: the candidate is one above the larger of both registries' sizes.
    // Refused (and logged): a null object, a failed or ambiguous id lookup, an id the
    // database cannot hand out, and an id under which another object is registered.
    virtual void addObject(IDBParamContainer *object);
    // Grows the registry of deleted objects to n entries; never shrinks it. Reserves the
    // ids of stored rows whose objects could not be created.
    virtual void resizeSecondList(int n);
    // Journals the deletion, unregisters the object (it stays in the registry of deleted
    // objects), flags its row deleted and tells the clients. A null session means the
    // current one.
    virtual void delObject(IDBParamContainer *object, Session *session);
    virtual void delObjectNoSession(IDBParamContainer *object);
    // Files the object in the registry of deleted objects under its id (replacing what was
    // there); nothing for null or an id below 1.
    virtual void putInSecondList(IDBParamContainer *object);
    // Takes the object out of the registry of deleted objects and deletes it; an object
    // that is not there stays alive.
    virtual void removeFromSecondList(IDBParamContainer *object);
    // Unregisters the live object of the id (see delObject, which calls it).
    virtual void removeFromListObject(int id);
    // Sends {"modify": text} to every client through "ObjectModify".
    virtual void modifyObject(const QString &text);
    // Asks the user ("Удаление", No by default) and deletes the object on Yes, with the
    // current session. Nothing for null.
    virtual void confirmDelete(IDBParamContainer *object);
    // Takes the connection's devices off it, deletes it (delObject) and frees it from the
    // event loop; once freed it leaves the registry of deleted objects.
    virtual void releasePollService(IPollService *service);
    virtual int getPollServiceDeviceCount(IPollService *service);

    // A plain list searched by type name. Nothing in the program fills it; the readers
    // answer null until something does.
    virtual void appendTypeObject(IDBParamContainer *object);
    // The first entry whose type name is the text, or null.
    virtual IDBParamContainer *findTypeObject(const QString &typeName);
    // The entry at the index; null outside the list.
    virtual IDBParamContainer *getTypeObject(int index);

    // The new object of the type key, registered (also when registration refused it), or
    // null when no factory has the key.
    IDBParamContainer *createObject(const QString &typeKey);
    // Calls the function for every live object, in id order, on a copy of the registry.
    void forEachObject(const std::function<void(IDBParamContainer *)> &fn);
    // Takes every object out of its type list and empties both registries; deletes nothing.
    void clearObjects();
    // The walkers of the typed lists, in ascending id, on a snapshot: the function may
    // change the list. Nothing for an empty function.
    void forEachPollService(const std::function<void(IPollService *)> &fn);
    void forEachDevice(const std::function<void(IDevice *)> &fn);
    // Lets every device of the device list see whether it has gone silent too long (the
    // application timer calls it).
    void checkDevicesLost();
    // The first channel, in ascending id, whose "channel.sensorIDStr" is the text; null when
    // none is.
    IChannel *getChannelBySerial(const QString &serial);

    // Sizes of the two registries (empty places counted).
    int objectListSize() const { return listObject.size(); }
    int deletedListSize() const { return listDeletedObject.size(); }

    // Writes one "Object_<id>.json" per registered and deleted object and the index
    // "AllObjects.json" into the folder. False when any file could not be written; the
    // paths that failed are in lastExportImportErrors().
    bool exportObjects(const QDir &folder);
    // Reads the index and the object files of the folder and registers the objects. Each
    // object file is stored in one transaction: a file that is unreadable or not valid JSON,
    // or one whose rows the database refuses, is rolled back and its object unregistered;
    // the import goes on with the next. An object without a file stays registered with
    // empty data. False when any file was missing or failed, the index was unreadable or a
    // type could not be created.
    bool importObjects(const QDir &folder);
    // What the last export or import could not do, one line per file or type.
    QStringList lastExportImportErrors() const { return exportImportErrors; }

    // Names of objects that left the registry, for journal records and archive graphs.
    struct nameAndStatus
    {
        QString name;
        bool deleted = false;
    };
    struct DeletedChannelInfo
    {
        QString name;
        int id = 0;
        QString serial;
        QDateTime from;
        QDateTime to;
    };
    QMap<int, nameAndStatus> &getNameLostObjectMap() { return nameLostObjects; }
    // Cached: an entry with a name answers; otherwise both values are read and kept.
    nameAndStatus getNameLostObject(int id);
    bool isLostObjectDeleted(int id);
    // The name from the object's current stored parameters, else the caption of its type.
    QString loadLostObjectName(int id);
    bool loadLostObjectDeleted(int id);
    // Fills the vector with the deleted channels that have stored values; their number.
    int getDeletedChannels(QVector<DeletedChannelInfo> &channels);
    // The stored channel object of the sensor serial, channel half and virtual flag: its id,
    // -2 when there is none, -7 when typeName names no channel type.
    int findLostChannelId(const QString &serial, bool secondChannel, const QString &typeName,
                          int isVirtual);

    // Runs the event loop with the 15 s timer; the shutdown runs when the last window
    // closes. Returns the loop's result.
    int exec();
    // The three application events: database lost, database back, faulty behaviour.
    VeltoEvent *getDbLostEvent() const { return dbLostEvent; }
    // The channels the operator selected together in the side lists: the one selection of
    // the program, made by the constructor, never registered, stored or polled.
    VeltoDeviceList *getSelectedChannels() const { return selectedChannels; }
    VeltoEvent *getDbRestoreEvent() const { return dbRestoreEvent; }
    VeltoEvent *getBugDetectedEvent() const { return bugDetectedEvent; }
    // The users and the one application settings object, as the other parts reach them.
    DBParamContainerListType<User> &getUserList();
    void sortUsersByName();
    // The last settings object of its list; one is created (and registered) when none is.
    GAppSettings *getAppSettings();
    int isDewPointEnabled();
    bool isBindToNodeSerial() const;
    void setBindToNodeSerial(bool on);
    static bool isLightMenuEnabled();
    void setLightMenuEnabled(bool on);
    bool isOpcServerEnabled();
    void setOpcServerEnabled(bool on);
    // The OPC shared-memory export. The start-up switch logs the setting and, when it is
    // on, makes the export object (which then holds the writer flag until the first
    // cycle); the timer cycle exports while the setting is on. The last-read seconds are 0
    // while the export is off or has just started.
    bool initOpcExport();
    void updateOpcExport();
    qint64 getOpcLastReadSec() const { return opcLastReadSec; }
    SharedMemOPC *getOpcExport() const { return opcExport.data(); }
    // Ends the export at the program's end: the object goes and leaves the closed mark.
    void closeOpcExport();

    void setDebugMode(bool on) { debugMode = on; }
    bool isDebugMode() const { return debugMode; }
    void setClientOffline(int offline) { clientOffline = offline; }
    int isClientOffline() const { return clientOffline; }
    QString getVersionText() const { return versionText; }
    void setVersionText(const QString &text) { versionText = text; }

    // "Разрешено" for true, "Запрещено" for false.
    static QString allowedText(bool allowed);
    // The status line's texts: program state, rights of every user, time since start.
    QString getStatusText();
    QString getUserRightsText();
    QString getUptimeText(int seconds);

    // The typed lists of devices, connections, channels, graph ranges, graphs and series.
    virtual DBParamContainerListType<IDevice> *getDeviceList();
    virtual DBParamContainerListType<IPollService> *getPollServiceList();
    virtual DBParamContainerListType<IChannel> *getChannelList();
    virtual DBParamContainerListType<IVeltoGraphRange> *getGraphRangeList();
    // The graphs and the series of all graphs; null for an id that names none.
    virtual DBParamContainerListType<GraphModel> *getGraphList();
    virtual DBParamContainerListType<SeriesModel> *getSeriesList();
    virtual GraphModel *getGraph(int id);
    virtual SeriesModel *getSeries(int id);
    // Every graph's information text, each followed by a line break; empty without graphs.
    virtual QString getGraphInfo();
    // The plant schemes; null for an id that names none. The information text of every
    // scheme, each followed by a line break.
    virtual DBParamContainerListType<SchemeModel> *getSchemeList();
    virtual SchemeModel *getScheme(int id);
    virtual QString getSchemeInfo();
    // The number of devices and of channels whose deleted flag is clear.
    virtual int getActualDeviceCount();
    virtual int getActualChannelCount();
    // The object of the id in the device or channel list, null when there is none.
    virtual IDevice *getDevice(int id);
    virtual IChannel *getChannel(int id);
    // Appends the name of every user, in ascending id; nothing for null.
    virtual void getUserNames(QStringList *names);

    // Item models for combo boxes and views; every row carries its object's id under
    // Qt::UserRole. The two device models are kept by the application and deleted when
    // either is built again: a caller must not hold one beyond the next call. The
    // connection and graph-range models are new on every call and belong to the caller.
    //
    // Devices (bold, struck out when deleted) and then channels (struck out when deleted
    // or without a device); deleted devices and such channels only with includeDeleted.
    // Channels named in ids carry 0 under role 255.
    virtual QStandardItemModel *getDeviceChannelTreeModel(bool includeDeleted,
                                                          const QList<int> &ids);
    // Every device (bold), each followed by the channels of its channel list. With flag
    // the device rows carry 0 under role 255; channel rows do when ids names them.
    virtual QStandardItemModel *getDeviceTreeModel(bool flag, const QList<int> &ids);
    virtual QStandardItemModel *getPollServiceModel();
    virtual QStandardItemModel *getGraphRangeModel();

    // Fills the value history of every channel with generated values, for demonstrations;
    // does nothing unless the emulation switch was given. Runs at the start of the event
    // loop.
    virtual void generateEmulatedDataChannel();

    // Answers a client's "ChGetCacheValue" once the value cache has filled its request: to
    // that client only, and nothing for a request without one. The channel command makes
    // the same call itself when the cache reports the request.
    void onNewDataForRemoteClient(QSharedPointer<SreqCach> request);

signals:
    void extScrollListNeedUpdate();

public slots:
    // Every 15 s from the event loop: brings the alarm pop-up to the front.
    void onTimerUpdateWindow();
    // The ordered shutdown: journals the end, stops the timer, closes the session, stops
    // the value cache (writing what it holds) and the database connector, closes the logs.
    void beforeClose();
    void connectBeforeCloseWindow();
    void disconnectBeforeCloseWindow();
    // Emits extScrollListNeedUpdate() when the text is exactly "order".
    void onObjectParamChanged(const QString &text);
    void setDirectlyNameLostObject(int objID, const QString &name, bool delstatus);
    nameAndStatus getDirectlyNameLostObject(int objID);

private:
    // The id the object is to be registered under, or a value below 1 when none can be
    // given (the reason is logged).
    int assignNewId(IDBParamContainer *object);
    // Links every imported object to the children its record named, once all are there.
    void restoreImportedLinks(const QList<IDBParamContainer *> &imported);

    QVector<IDBParamContainer *> listObject;
    QVector<IDBParamContainer *> listDeletedObject;
    // Guarded: an entry whose object is destroyed reads as null.
    QList<QPointer<IDBParamContainer>> listTypeObject;
    bool debugMode = false;
    int clientOffline = 1;
    QString versionText;
    QStringList exportImportErrors;
    QMap<int, nameAndStatus> nameLostObjects;
    QTimer *timerUpdateWindow = nullptr;
    VeltoDeviceList *selectedChannels = nullptr;
    VeltoEvent *dbLostEvent = nullptr;
    VeltoEvent *dbRestoreEvent = nullptr;
    VeltoEvent *bugDetectedEvent = nullptr;
    bool closed = false;
    bool opcStarted = false;
    QSharedPointer<SharedMemOPC> opcExport;
    qint64 opcLastReadSec = 0;
    // The last device model built (guarded: a view that took it over may have deleted it).
    QPointer<QStandardItemModel> lastTreeModel;
};

// The one application object, as stored by setApplication; null before.
IVeltoApplication *getApplication();
void setApplication(IVeltoApplication *app);
