#pragma once

#include <functional>

// Runs the thread's events until done() holds or waitMs have passed; true when done() holds.
// Unlike a QEventLoop, it is not ended by the application quitting (QCoreApplication::quit
// ends every running event loop and lets no new one run until exec returns): the ordered end
// of the program waits here for what is still in flight.
bool waitWhileQuitting(const std::function<bool()> &done, int waitMs);
