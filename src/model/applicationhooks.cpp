#include "model/applicationhooks.h"

#include "base/debuglog.h"

namespace {
struct Hooks
{
    ObjectLookupFunction lookup;
    ObjectLookupFunction lookupAny;
    ObjectCreateFunction create;
    ObjectActionFunction add;
    ObjectActionFunction remove;
    std::function<void(int)> reserve;
    ShowObjectEditorFunction show;
    ObjectActionFunction confirmDelete;
    ApplicationEventFunction bugDetected;
    ObjectEnumerateFunction enumerate;
    ObjectRegistryClearFunction clear;
    ClientEditCheckFunction clientEdit;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}
} // namespace

void setObjectLookup(ObjectLookupFunction lookup)
{
    hooks().lookup = std::move(lookup);
}

void setAnyObjectLookup(ObjectLookupFunction lookup)
{
    hooks().lookupAny = std::move(lookup);
}

void setObjectEnumerator(ObjectEnumerateFunction enumerate)
{
    hooks().enumerate = std::move(enumerate);
}

void forEachApplicationObject(const ObjectVisitor &visit)
{
    if (visit && hooks().enumerate)
        hooks().enumerate(visit);
}

void setObjectRegistryClearer(ObjectRegistryClearFunction clear)
{
    hooks().clear = std::move(clear);
}

QList<IDBParamContainer *> clearApplicationObjects()
{
    return hooks().clear ? hooks().clear() : QList<IDBParamContainer *>();
}

void setObjectCreator(ObjectCreateFunction create)
{
    hooks().create = std::move(create);
}

void setObjectRegistrar(ObjectActionFunction add)
{
    hooks().add = std::move(add);
}

void setObjectRemover(ObjectActionFunction removeWithoutSession)
{
    hooks().remove = std::move(removeWithoutSession);
}

void setObjectIdReserver(std::function<void(int id)> reserve)
{
    hooks().reserve = std::move(reserve);
}

void setBugDetectedEventSource(ApplicationEventFunction source)
{
    hooks().bugDetected = std::move(source);
}

bool hasApplicationHooks()
{
    return bool(hooks().create);
}

void setShowObjectEditor(ShowObjectEditorFunction show)
{
    hooks().show = std::move(show);
}

void setObjectDeleteConfirmer(ObjectActionFunction confirmDelete)
{
    hooks().confirmDelete = std::move(confirmDelete);
}

IDBParamContainer *lookupObject(int id)
{
    if (id < 1 || !hooks().lookup)
        return nullptr;
    return hooks().lookup(id);
}

IDBParamContainer *lookupAnyObject(int id)
{
    if (hooks().lookupAny)
        return hooks().lookupAny(id);
    return lookupObject(id);
}

void registerApplicationObject(IDBParamContainer *object)
{
    if (hooks().add)
        hooks().add(object);
}

void removeApplicationObject(IDBParamContainer *object)
{
    if (hooks().remove)
        hooks().remove(object);
}

void reserveApplicationObjectId(int id)
{
    if (hooks().reserve)
        hooks().reserve(id);
}

VeltoEvent *applicationBugDetectedEvent()
{
    return hooks().bugDetected ? hooks().bugDetected() : nullptr;
}

IDBParamContainer *createApplicationObject(const QString &typeKey)
{
    if (!hooks().create) {
        // Without the application nothing could own or register the object.
        const QString text = QStringLiteral("No application to create object ") + typeKey;
        writeDebugLogAndQt(text, DebugLogs::error(), logCategoryWarning());
        return nullptr;
    }
    return hooks().create(typeKey);
}

void showObjectEditor(IDBParamContainer *object)
{
    if (object && hooks().show)
        hooks().show(object);
}

void confirmDeleteApplicationObject(IDBParamContainer *object)
{
    if (object && hooks().confirmDelete)
        hooks().confirmDelete(object);
}

void setClientEditCheck(ClientEditCheckFunction check)
{
    hooks().clientEdit = std::move(check);
}

bool clientMayEditType(Session *session, const QString &typeKey)
{
    return session && hooks().clientEdit && hooks().clientEdit(session, typeKey);
}
