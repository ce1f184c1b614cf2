/*
 * Keeps one process-wide table of callbacks through which the model reaches the application, and
 * builds the adding of objects on top of it. The setters replace a slot; the forwarding functions
 * test it first, since calling an empty std::function throws. createObjectForUser chooses the path
 * by clientMode: either the create hook makes the object here, or makeDraft supplies a draft that
 * is filled and passed to askServerToAdd, which sends what differs from a second, untouched draft.
 */
#include "model/applicationhooks.h"

#include "base/debuglog.h"
#include "base/scrambler.h"
#include "base/switches.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "net/ipollservercommand.h"

#include <QJsonObject>
#include <QVariantList>

#include <memory>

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
    // Built on the first call, so a setter may run even during the static initialisation of
    // another source file.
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
    // The create slot alone stands for the whole set: with only the other hooks installed the
    // answer is still false.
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
    // Ids start at 1, so 0 or -1 gives null without reaching the hook.
    if (id < 1 || !hooks().lookup)
        return nullptr;
    return hooks().lookup(id);
}

IDBParamContainer *lookupAnyObject(int id)
{
    // An installed hook gets the id as it is, even below 1; the range check applies only on the
    // fallback through lookupObject.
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

namespace {
// The values of the draft that differ from those of a new object of its type, as "ObjectAdd"
// carries them; a secret travels scrambled.
QVariantList valuesOfDraft(IDBParamContainer *draft, IDBParamContainer *plain)
{
    QJsonObject given;
    QJsonObject defaults;
    draft->paramsToJson(given);
    plain->paramsToJson(defaults);
    QVariantList values;
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        // With given {a: "5", b: "1"} and defaults {a: "0", b: "1"} only a is sent. A key the
        // plain object lacks reads as undefined, which equals no stored value, so it is sent too.
        if (defaults.value(it.key()) == it.value())
            continue;
        const bool secret = IDBParam::isSecretKey(it.key());
        QVariantMap entry;
        entry.insert(QStringLiteral("param"), it.key());
        entry.insert(QStringLiteral("value"),
                     secret ? scrambleText(it.value().toString()) : it.value().toString());
        if (secret)
            entry.insert(QStringLiteral("scrambled"), 1);
        values.append(entry);
    }
    return values;
}
} // namespace

IDBParamContainer *makeDraft(const QString &typeKey)
{
    IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(typeKey);
    // Whether the type is program-wide can be asked only of the object itself, so the factory runs
    // first. Returning null for such an object matters because callers put the result in a
    // unique_ptr, which would delete the shared instance.
    IDBParamContainer *made = factory ? factory->create() : nullptr;
    // A program-wide object is handed out by its factory, never made anew: no draft of it.
    if (made && made->isSingleInstance())
        return nullptr;
    return made;
}

bool askServerToAdd(IDBParamContainer *draft, const QList<QPair<QString, QString>> &values,
                    const QVariantMap &more)
{
    IPollServerCommand *command = IPollServerCommand::findCommand(QStringLiteral("ObjectAdd"));
    if (!draft || !command)
        return false;
    const QString typeKey = draft->getTypeName();
    // The baseline for the comparison, freed on return. The draft itself is only read here.
    std::unique_ptr<IDBParamContainer> plain(makeDraft(typeKey));
    if (!plain)
        return false;
    // Starts from the further keys, so a "type" or "params" among them is replaced by the inserts
    // below.
    QVariantMap map = more;
    map.insert(QStringLiteral("type"), typeKey);
    QVariantList params = valuesOfDraft(draft, plain.get());
    // These go in without comparison or scrambling. A key that also differs in the draft appears
    // twice, the draft's entry first.
    for (const auto &value : values) {
        QVariantMap entry;
        entry.insert(QStringLiteral("param"), value.first);
        entry.insert(QStringLiteral("value"), value.second);
        params.append(entry);
    }
    map.insert(QStringLiteral("params"), params);
    const QString caption = draft->getCaption().isEmpty() ? typeKey : draft->getCaption();
    return command->askServer(map, QStringLiteral("добавление объекта «%1»").arg(caption));
}

IDBParamContainer *createObjectForUser(const QString &typeKey,
                                       const std::function<void(IDBParamContainer *)> &fill,
                                       bool *askedOfServer)
{
    // Cleared before any branch, so local creation and a failed draft both report false.
    if (askedOfServer)
        *askedOfServer = false;
    if (!clientMode) {
        IDBParamContainer *object = createApplicationObject(typeKey);
        // Here fill works on the object the application has already created, not on a draft.
        if (object && fill)
            fill(object);
        return object;
    }
    // The draft dies when this function returns, so a pointer that fill kept must not be used
    // afterwards. SetupListPage::addObject relies on the null result to tell.
    std::unique_ptr<IDBParamContainer> draft(makeDraft(typeKey));
    if (!draft)
        return nullptr;
    if (fill)
        fill(draft.get());
    // Runs after fill, because the values are read from the draft during this call.
    const bool asked = askServerToAdd(draft.get());
    if (askedOfServer)
        *askedOfServer = asked;
    return nullptr;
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
    // The session is tested first, so the installed check never receives a null one.
    return session && hooks().clientEdit && hooks().clientEdit(session, typeKey);
}
