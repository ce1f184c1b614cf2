#pragma once

#include "model/iexportimport.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <functional>

class ChangeNotices;
class DBParamContainerList;
class IBaseDialog;
class IDBParam;
class QWidget;
class Session;
class VeltoEvent;

// The base of every stored object: an id (its row in table objects), a type name, a caption,
// a deleted flag, its parameters, its events by name, nested containers whose parameters
// count as its own, links to child and parent objects, and a change notice that turns any
// number of parameter changes into one changed() signal.
//
// Parameters, events and nested containers are members of the subclass: the object keeps
// pointers to them and never deletes them.
class IDBParamContainer : public QObject, public IExportImport
{
    Q_OBJECT
public:
    using EventCallback = std::function<void(VeltoEvent *)>;
    using GuiItems = QVector<QSharedPointer<QWidget>>;

    IDBParamContainer();
    ~IDBParamContainer() override;

    // The object's type name (objects.objectType), such as "User" or "poll_com".
    virtual const QString &getTypeName() const = 0;
    // The display caption, for most objects the value of the name parameter.
    virtual const QString &getCaption() const = 0;
    // The message map sent to client workstations, and the reader of one.
    virtual QVariantMap getJsonObject();
    virtual bool setJsonObject(const QVariantMap &map);
    // Files the object in its type list with order -1 (so under its id).
    virtual void addToTypeList();
    // Removes the object by id from its type list when its id is above 0.
    virtual void removeFromTypeList();
    // The subclass's clean-up after the application deleted the object.
    virtual void afterDelete() = 0;
    virtual void setOrder(int order) = 0;
    virtual int getOrder() const = 0;
    // The items that represent the object in the main window's side lists.
    virtual GuiItems getGuiItems();
    // The one editor form of the object's class, or null.
    virtual IBaseDialog *getDialog();
    // Rebuilds the event parameters from the program-wide event levels.
    virtual void updateEvents();
    void exportData(ExportImportStream &stream) override;
    // Reads the record; its links are kept (takeImportedLinks) until every object of the
    // import is registered, since a child may come later in the import than its parent.
    void importData(ExportImportStream &stream) override;
    // The links read by the last importData, as child id and order; emptied by the call.
    QList<QPair<int, int>> takeImportedLinks();
    virtual bool isActive() const;
    // The background of the object's row in the object lists (a QBrush), or no value for
    // the view's own; a channel colours its row by its kind.
    virtual QVariant getListBackground() const;
    // The one list of all objects of the object's type, or null for a type without one.
    virtual DBParamContainerList *typeList();
    // Whether this object takes that object as a linked child.
    virtual bool acceptConnection(IDBParamContainer *child);

    // Identity and deletion.
    int getId() const { return id; }
    // Sets the id of the object and of every nested container. A program-wide single object
    // that already has an id keeps it (see setSingleInstance).
    void setId(int newId);
    bool isDeleted() const { return deletedFlag; }
    void flagDeleted() { deletedFlag = true; }
    void flagRemoved() { deletedFlag = true; }
    void setDeleted(bool flag) { deletedFlag = flag; }
    void emitDeleted() { emit deleted(); }

    // Marks the object as the one program-wide object of its type (the factories of the
    // singletons and of the default icons do it). Such an object takes an id once: stored
    // rows of its type after the first cannot give it a second id.
    void setSingleInstance(bool single) { singleInstance = single; }
    bool isSingleInstance() const { return singleInstance; }
    // A client workstation replaces its objects by its server's: the program-wide object
    // then gives up its id (and its sub-objects theirs) to take the one the server gives.
    void forgetId();

    // Building an object (from the subclass constructors).
    IDBParam *addParam(IDBParam *param);
    IDBParamContainer *addSubContainer(IDBParamContainer *container);
    void addEvent(VeltoEvent *event, const QString &name);

    const QList<IDBParam *> &getParams() const { return params; }
    const QList<IDBParamContainer *> &getSubContainers() const { return subContainers; }
    IDBParamContainer *getParentContainer() const { return parentContainer; }

    // Events.
    VeltoEvent *getEvent(const QString &name) const;
    const QMap<QString, VeltoEvent *> &getEvents() const { return events; }
    // Own events in name order, then those of each nested container in list order.
    void forEachEvent(const EventCallback &fn) const;

    // Parameters. Every search looks at the object's own parameters first, then into the
    // nested containers in list order, depth first, and stops at the first match.
    IDBParam *findParamByName(const QString &key) const;
    // Option ids are row ids (1 and up); an unassigned id (-1) finds nothing.
    IDBParam *findParamById(int optionId) const;
    bool setParamFromStringByName(const QString &key, const QString &text);
    bool loadParamValueByName(const QString &key, const QString &text);
    bool setParamValueByName(const QString &key, const QString &text, Session *session);
    int setParamValueById(int optionId, const QString &text, bool quiet = false);

    // Message maps, option-id records and export records.
    static QVariantMap paramToMap(IDBParam *param);
    // Appends one parameter map per parameter: own ones, then the nested containers'.
    QVariantList &getParamsList(QVariantList &list) const;
    void paramsToJson(QJsonObject &json) const;
    QVariantMap getParamsIdInfo() const;

    // Links to child objects. The in-memory operations change the two lists only; linkObject
    // and unlinkObject also store the link and announce it to client workstations.
    DBParamContainerList *getConnections();
    DBParamContainerList *getParents();
    bool hasConnection(IDBParamContainer *object) const;
    bool addConnection(IDBParamContainer *child, int order);
    bool removeConnection(IDBParamContainer *child);
    void addParent(IDBParamContainer *parent);
    void removeParent(IDBParamContainer *parent);
    // True when the link is in memory and in table objects_connector afterwards (a pair
    // already linked counts, and nothing is written or sent again). A statement that fails
    // undoes the in-memory change and sends nothing.
    bool linkObject(IDBParamContainer *child, int order);
    bool unlinkObject(IDBParamContainer *child);
    // The start-up load of all stored links; false when the statement failed.
    static bool loadAllLinks();

    // Change notification.
    void scheduleChanged();
    // One of the object's own parameters took a new value through its change path (a set
    // by the program or by a person); loading a value, stored or sent by the serving
    // workstation, does not come here. Runs at once, before the coalesced changed(); the
    // base does nothing.
    virtual void paramChanged(IDBParam *param) { Q_UNUSED(param) }
    bool isChangePending() const { return changeNotices != nullptr; }
    static void suspendChangeNotify();
    static void resumeChangeNotify();
    static bool isChangeNotifySuspended();

    // The coalescing interval of changed().
    static constexpr int changeIntervalMs = 1000;

signals:
    void changed();
    // The application deleted the object (it stays in memory, out of use).
    void deleted();
    void lastTimeChanged();

public slots:
    void onChangeTimer();

protected:
    // Drops a pending changed() without sending it.
    void dropPendingChange();

    int id = 0;
    QList<IDBParam *> params;
    QMap<QString, VeltoEvent *> events;
    QList<IDBParamContainer *> subContainers;
    // The deleted flag (the signal has the plain name).
    bool deletedFlag = false;
    IDBParamContainer *parentContainer = nullptr;
    // Links between objects: created on first use, owned here.
    DBParamContainerList *connections = nullptr;
    DBParamContainerList *parents = nullptr;
    bool singleInstance = false;

private:
    friend class ChangeNotices;
    // The pending changed() of this thread's objects that holds this one's, or null. One
    // timer of the thread serves them all: thousands of objects changed at once would
    // otherwise each start, and stop, a timer of their own.
    ChangeNotices *changeNotices = nullptr;
    QList<QPair<int, int>> importedLinks;
    IDBParam *findParam(const QString &key, IDBParamContainer **holder) const;
};
