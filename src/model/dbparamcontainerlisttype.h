#pragma once

#include "model/dbparamcontainerlist.h"
#include "model/idbparamcontainer.h"

#include <functional>

// An object list whose class carries the object type T, with typed walks and finders.
// The one list of all objects of a type is instance(); objects that hold lists of their
// own (the channels of a device, the series of a graph) use the same class as members.
// Like every object list it never owns its objects.
template<class T> class DBParamContainerListType : public DBParamContainerList
{
public:
    using TypedCallback = std::function<void(T *)>;
    using TypedPredicate = std::function<bool(T *)>;

    DBParamContainerListType() = default;
    ~DBParamContainerListType() override = default;

    // The program-wide list of the type: built empty on first use, destroyed at exit
    // without destroying its objects.
    static DBParamContainerListType &instance()
    {
        static DBParamContainerListType list;
        return list;
    }

    // Every object that is a T, in display order, on a snapshot: the callback may change
    // the list.
    void forEachType(const TypedCallback &callback) const
    {
        if (!callback)
            return;
        const QMultiMap<int, IDBParamContainer *> snapshot = orderMap();
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            if (T *object = dynamic_cast<T *>(it.value()))
                callback(object);
        }
    }

    // The first object in display order that is a T and satisfies the predicate.
    T *findIfType(const TypedPredicate &predicate) const
    {
        if (!predicate)
            return nullptr;
        const QMultiMap<int, IDBParamContainer *> snapshot = orderMap();
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            T *object = dynamic_cast<T *>(it.value());
            if (object && predicate(object))
                return object;
        }
        return nullptr;
    }

    T *getById(int id) const { return dynamic_cast<T *>(getContainerById(id)); }
};
