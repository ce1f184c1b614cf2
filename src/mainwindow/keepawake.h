#pragma once

#include <functional>

// Keeps the machine from going to sleep or idling while the workstation runs: one block of
// "idle:sleep" taken from the system's login manager (logind, on the system bus), whose
// descriptor is held for the run. Without the bus, or when the manager refuses, nothing is
// held and the program runs on; the request is not repeated.
class KeepAwake
{
public:
    KeepAwake();
    ~KeepAwake();

    // Asks once; later calls do nothing. True while the block is held.
    bool ensure();
    bool isHeld() const { return descriptor >= 0; }
    bool wasAsked() const { return asked; }

    // Replaces the request (tests): returns the descriptor held, -1 for none. Empty restores
    // the login manager.
    using Request = std::function<int()>;
    static void setRequest(Request request);

private:
    int descriptor = -1;
    bool asked = false;
};
