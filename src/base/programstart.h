#pragma once

#include <QDateTime>

// The moment the program counts as started: the main window sets it when it is built. Until
// then it is the moment of the first question, so it is never null. Messages that waited at
// a service while the program was not running are older than it.
QDateTime programStartTime();
void setProgramStartTime(const QDateTime &moment);
