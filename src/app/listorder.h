#pragma once

#include "model/dbparamcontainerlist.h"

#include <QList>

// Snapshots of an object list as typed pointers, for the application's walks and models.
// A snapshot stays valid when the caller changes the list meanwhile.

// Every object of the map (a snapshot of a list) that is a T, in the map's order.
template<class T, class Map> QList<T *> typedObjects(const Map &snapshot)
{
    QList<T *> result;
    for (IDBParamContainer *object : snapshot) {
        if (T *typed = dynamic_cast<T *>(object))
            result.append(typed);
    }
    return result;
}

// Every object of the list that is a T, in ascending id.
template<class T> QList<T *> inIdOrder(const DBParamContainerList *list)
{
    return typedObjects<T>(list->idMap());
}

// Every object of the list that is a T, in display order.
template<class T> QList<T *> inDisplayOrder(const DBParamContainerList *list)
{
    return typedObjects<T>(list->orderMap());
}
