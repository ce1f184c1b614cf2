/*
 * Holds one process-wide set of refused parameter keys, built on first use; a null parameter is
 * refused too.
 */
#include "model/outsidevalues.h"

#include "model/idbparam.h"

#include <QSet>

namespace {

QSet<QString> &refusedKeys()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace

void refuseOutsideValues(const QString &key)
{
    refusedKeys().insert(key);
}

bool takesOutsideValues(const IDBParam *param)
{
    return param && !refusedKeys().contains(param->getName());
}
