#pragma once

// Whether the switch "-clnd=" chose a channel clean-up of the start-up load: mode 1 the
// duplicate channels, mode 2 the channels without a device. A header of its own, because
// the switch values and the clean-up operations share their names.
bool channelCleanupChosen(int mode);
