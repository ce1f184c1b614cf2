#pragma once

#include <QString>

// The start-up side of the object store: option ids of the parameter keys, the trigger that
// keeps actualoptions current, and the load that turns the stored rows back into objects
// with their current values, with the optional channel clean-ups after it.

// Longest key and caption table optionsname stores (characters).
constexpr int maxOptionNameLength = 100;
constexpr int maxOptionCaptionLength = 200;
// Object ids per value query of the load.
constexpr int loadObjectsBatchSize = 10000;

// Stores the key (a present key stays as it is) and returns its option id, 0 when none. A
// key or caption longer than its column is refused (0 and a log line), never cut.
int registerOptionName(const QString &key, const QString &caption);
// Gives every registered key its option id, registering the keys that have no row yet.
bool loadOptionsID();
// Creates the options trigger when the schema lacks it.
bool restoreOptionsTrigger();
// Creates the objects of the stored rows (all of them for an id of 0 or less, else the row
// of that id) and applies their current values.
bool loadObjects(int id);

// The channel clean-ups that loadObjects runs at its end, chosen by "-clnd=" at start-up.
bool removeDuplicateChannelsAtLoad();
bool removeChannelsWithoutDeviceAtLoad();

// The channel clean-ups carry the names of the switch values that choose them
// (base/switches.h), so they live in a namespace of their own.
namespace ObjectStore {
// Deletes the later of channels that agree in type, name, channel index and device id;
// returns how many were deleted.
int removeDuplicateChannels();
// Deletes the channels whose device is no stored live object; returns how many.
int removeChannelsWithoutDevice();
} // namespace ObjectStore
