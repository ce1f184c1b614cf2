#pragma once

#include "model/ibaseobjectfactory.h"

#include <QMap>
#include <QString>

#include <functional>

class QMenu;

// The one registry of object factories by type key, and the groups of type keys with the
// captions that become the add menus ("Devices", "Connections", "Informers"). Both maps
// order their keys by UTF-16 code units, so capitals sort before small letters.
// Filled during static initialisation, only read afterwards; no lock.
class ObjectFactoryRegistry
{
public:
    ObjectFactoryRegistry();

    // Maps the factory's key to it; an entry under that key is replaced.
    void registerFactory(IBaseObjectFactory *factory);
    // Maps the type key to the caption in the group, with or without a factory.
    void addToGroup(const QString &group, const QString &caption, const QString &typeKey);

    // The factory entered under exactly that key (letter case included), or null.
    IBaseObjectFactory *findFactory(const QString &typeKey) const;
    bool hasFactory(const QString &typeKey) const;
    // What the factory creates, or null when no factory has the key. The object is not
    // given to the application; the caller does that after giving it its id.
    IDBParamContainer *createByType(const QString &typeKey) const;

    QMap<QString, QString> groupEntries(const QString &group) const;
    QStringList groupNames() const;
    QStringList factoryKeys() const;
    // A new menu without a parent, owned by the caller: one action per group entry, in key
    // order; choosing one creates the object through the application and shows its editor.
    // With `allowed`, a choice creates nothing unless it holds at that moment (the user may
    // have changed while the menu was open), and the entries are disabled each time the menu
    // opens while it does not hold.
    QMenu *createGroupMenu(const QString &group, std::function<bool()> allowed = {}) const;

private:
    QMap<QString, IBaseObjectFactory *> m_factories;
    QMap<QString, QMap<QString, QString>> m_groups;
};

ObjectFactoryRegistry *objectFactoryRegistry();

// The display caption of a type key from the fixed table (letter case ignored), or empty.
QString objectTypeCaption(const QString &typeKey);
