#pragma once

#include <QJsonDocument>
#include <QString>

class IVeltoApplication;

// The registry as JSON for the checks of client/server runs: one entry per registered
// object in id order, with its id, type, caption, deleted flag, every parameter (own ones,
// then those of nested containers) by name, the ids of its linked children, the state of
// each of its events by name; for a channel its current raw value, for a stored file its load
// state and the hash of its local copy, for a scheme its picture's size and item count. Secret
// values never appear: a secret is written as "***" when the object holds exactly that mask
// (as a client does), as "(held)" when it holds a value of its own, and empty when empty.
QJsonDocument registryDump(IVeltoApplication *application);

// The file named by VELTONIMAR_TEST_DUMP_REGISTRY, or empty when that is not set.
QString registryDumpPath();

// Writes registryDump into registryDumpPath, when one is named. False when none is named or
// the file cannot be written (which is logged).
bool writeRegistryDumpIfAsked(IVeltoApplication *application);

// With VELTONIMAR_TEST_DUMP_EVERY_MS as well, rewrites the dump at that interval (at least
// 100 ms) for as long as the program runs, so that a check can follow a run from outside.
void startRegistryDumpTimerIfAsked(IVeltoApplication *application);
