#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>

class IDBParamContainer;
class Session;
class VeltoEvent;

// What the domain asks of the application object, which sits above it: find a registered
// object by id, create, register and unregister objects through the application (which
// gives them ids and tells the client workstations), show an object's editor in the main
// window, ask before deleting an object, and reach the application's own events. This is the one
// way the domain finds objects. The application installs these when it is built; until then lookups
// find nothing, creation makes nothing and registration does nothing.

using ObjectLookupFunction = std::function<IDBParamContainer *(int id)>;
using ObjectCreateFunction = std::function<IDBParamContainer *(const QString &typeKey)>;
using ShowObjectEditorFunction = std::function<void(IDBParamContainer *object)>;
using ObjectActionFunction = std::function<void(IDBParamContainer *object)>;
using ApplicationEventFunction = std::function<VeltoEvent *()>;
using ObjectVisitor = std::function<void(IDBParamContainer *object)>;
using ObjectEnumerateFunction = std::function<void(const ObjectVisitor &visit)>;
using ObjectRegistryClearFunction = std::function<QList<IDBParamContainer *>()>;
// Whether the user of a client's login session may change an object of the type key.
using ClientEditCheckFunction = std::function<bool(Session *session, const QString &typeKey)>;

// An empty function restores the default.
void setObjectLookup(ObjectLookupFunction lookup);
void setAnyObjectLookup(ObjectLookupFunction lookup);
void setObjectCreator(ObjectCreateFunction create);
void setObjectRegistrar(ObjectActionFunction add);
void setObjectRemover(ObjectActionFunction removeWithoutSession);
void setObjectIdReserver(std::function<void(int id)> reserve);
void setShowObjectEditor(ShowObjectEditorFunction show);
void setObjectDeleteConfirmer(ObjectActionFunction confirmDelete);
void setBugDetectedEventSource(ApplicationEventFunction source);
void setObjectEnumerator(ObjectEnumerateFunction enumerate);
void setObjectRegistryClearer(ObjectRegistryClearFunction clear);
// The rights table of the users, installed by the application.
void setClientEditCheck(ClientEditCheckFunction check);

// Whether an application installed its hooks.
bool hasApplicationHooks();

// The registered object of that id, or null (none below 1, none without an application).
IDBParamContainer *lookupObject(int id);
// lookupObject, else the deleted object of that id kept by the application, else null.
IDBParamContainer *lookupAnyObject(int id);
// Visits every registered object in ascending id order; nothing without an application.
void forEachApplicationObject(const ObjectVisitor &visit);
// Empties the application's registries (live and deleted objects), taking every object out
// of its type list, and returns the objects that were there; deletes none. Nothing without
// an application.
QList<IDBParamContainer *> clearApplicationObjects();
// Registers the object with the application (see IVeltoApplication::addObject).
void registerApplicationObject(IDBParamContainer *object);
// Unregisters the object without a session (see IVeltoApplication::delObjectNoSession).
void removeApplicationObject(IDBParamContainer *object);
// Keeps the id of a stored row whose object could not be made from being handed out again
// (see IVeltoApplication::resizeSecondList).
void reserveApplicationObjectId(int id);
// The application's event for faulty behaviour, null without an application.
VeltoEvent *applicationBugDetectedEvent();
// The new (or program-wide) object of the key, registered with the application, or null.
IDBParamContainer *createApplicationObject(const QString &typeKey);
// A new object a person adds (a page's add button, a type menu): made through the
// application and filled. On a client workstation the serving workstation makes it: the
// values fill gives a draft (never registered, never stored) travel with "ObjectAdd", the draft
// goes, and the object arrives with the server's broadcast; null then, with *askedOfServer
// telling whether the request went out.
IDBParamContainer *createObjectForUser(const QString &typeKey,
                                       const std::function<void(IDBParamContainer *)> &fill = {},
                                       bool *askedOfServer = nullptr);
// A client workstation's draft (made by its type's factory, never registered or stored) asked
// of the serving workstation as a new object: "ObjectAdd" with the draft's values that differ
// from a new object's, then the values given (key, text) and the further keys of the request.
// The draft stays the caller's. False when the request could not go out (the person is told).
bool askServerToAdd(IDBParamContainer *draft, const QList<QPair<QString, QString>> &values = {},
                    const QVariantMap &more = {});
// A draft of the type for askServerToAdd, owned by the caller; null for an unknown or
// program-wide type.
IDBParamContainer *makeDraft(const QString &typeKey);
// Shows the object's editor; a null object shows nothing.
void showObjectEditor(IDBParamContainer *object);
// Asks the user whether to delete the object and deletes it when the user agrees (see
// IVeltoApplication::confirmDelete); without an application nothing is asked or deleted.
void confirmDeleteApplicationObject(IDBParamContainer *object);
// Whether a client's request may change an object of the type for its login session. The
// rights live with the users; until the application installs them every request is refused,
// as is a request without a session.
bool clientMayEditType(Session *session, const QString &typeKey);
