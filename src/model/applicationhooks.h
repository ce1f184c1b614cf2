#pragma once

#include <QString>

#include <functional>

class IDBParamContainer;

// What the object model asks of the application object: find a registered object by id,
// create an object through the application (which gives it an id and registers it), and
// show an object's editor in the main window. The application installs these when it is
// built; until then lookups find nothing and creation makes nothing.

using ObjectLookupFunction = std::function<IDBParamContainer *(int id)>;
using ObjectCreateFunction = std::function<IDBParamContainer *(const QString &typeKey)>;
using ShowObjectEditorFunction = std::function<void(IDBParamContainer *object)>;

// An empty function restores the default.
void setObjectLookup(ObjectLookupFunction lookup);
void setObjectCreator(ObjectCreateFunction create);
void setShowObjectEditor(ShowObjectEditorFunction show);

// The registered object of that id, or null (none below 1, none without an application).
IDBParamContainer *lookupObject(int id);
// The new (or program-wide) object of the key, registered with the application, or null.
IDBParamContainer *createApplicationObject(const QString &typeKey);
// Shows the object's editor; a null object shows nothing.
void showObjectEditor(IDBParamContainer *object);
