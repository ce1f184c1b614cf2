#pragma once

#include <functional>

class QProgressBar;

// The emulated-data generator is IVeltoApplication::generateEmulatedDataChannel; this is its
// one seam for tests: the hook sees both progress bars after every step of the channel bar
// (the bars are deleted when the run ends). An empty function removes the hook.
using EmulationProgressHook = std::function<void(QProgressBar *channels, QProgressBar *time)>;
void setEmulationProgressHook(EmulationProgressHook hook);
