#pragma once

#include <QString>

class IDBParam;

// Keys whose values come only from their object's own code. Imports, message maps, stored
// rows, clients' mirrors and changes named by key leave such parameters alone: setting one
// starts work on field equipment, which only the object's rights-checked operations may ask.
void refuseOutsideValues(const QString &key);
bool takesOutsideValues(const IDBParam *param);
