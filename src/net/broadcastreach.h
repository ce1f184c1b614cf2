#pragma once

#include <functional>

// Whether an answer to every logged-in client would be sent at all: an answer that is dear
// to build (an object's whole description) is built only then. False without a send sink;
// with one, what the installer of the sink says, or true when it said nothing.
bool broadcastReachesAnyone();

// Installed with the send sink, after it: setting a send sink forgets the last one.
void setBroadcastReach(std::function<bool()> reaches);
