#include "model/applicationhooks.h"

#include "base/debuglog.h"

namespace {
struct Hooks
{
    ObjectLookupFunction lookup;
    ObjectCreateFunction create;
    ShowObjectEditorFunction show;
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

void setObjectCreator(ObjectCreateFunction create)
{
    hooks().create = std::move(create);
}

void setShowObjectEditor(ShowObjectEditorFunction show)
{
    hooks().show = std::move(show);
}

IDBParamContainer *lookupObject(int id)
{
    if (id < 1 || !hooks().lookup)
        return nullptr;
    return hooks().lookup(id);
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
