#include "base/threadweight.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// The first version of the kernel's struct sched_attr.
struct SchedulingAttributes
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for the ordinary policy: the length of a turn, in ns
    std::uint64_t deadline;
    std::uint64_t period;
};
static_assert(sizeof(SchedulingAttributes) == 48, "the first version of sched_attr");

// Longer than the turns the scheduler gives by default (some milliseconds), so that a waking
// thread of default turns preempts the worker; well within the longest it allows (100 ms).
constexpr std::uint64_t backgroundTurnNs = 20 * 1000 * 1000;
// Shorter than the default turns of any machine (0.75 ms and up), and longer than the shortest
// the scheduler allows (0.1 ms).
constexpr std::uint64_t quickTurnNs = 500 * 1000;

// A thread's nice value and turn length; false where the kernel takes none.
bool setTurns(pid_t thread, int nice, std::uint64_t turnNs)
{
#ifdef SYS_sched_setattr
    SchedulingAttributes attributes {};
    attributes.size = sizeof(attributes);
    attributes.policy = 0; // SCHED_OTHER
    attributes.nice = nice;
    attributes.runtime = turnNs;
    return syscall(SYS_sched_setattr, thread, &attributes, 0u) == 0;
#else
    Q_UNUSED(thread)
    Q_UNUSED(nice)
    Q_UNUSED(turnNs)
    return false;
#endif
}
#endif

} // namespace

void makeCallingThreadBackground(int steps)
{
#ifdef Q_OS_LINUX
    const pid_t thread = pid_t(syscall(SYS_gettid));
    errno = 0;
    const int started = getpriority(PRIO_PROCESS, id_t(thread));
    const int nice = qMin(19, (errno == 0 ? started : 0) + steps);
    setpriority(PRIO_PROCESS, id_t(thread), nice);
    // A kernel without turn lengths of its own refuses or ignores them; the nice value set
    // above stands either way.
    setTurns(thread, nice, backgroundTurnNs);
#else
    Q_UNUSED(steps)
#endif
}

void makeCallingThreadQuickToWake()
{
#ifdef Q_OS_LINUX
    const pid_t thread = pid_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thread));
    if (errno == 0)
        setTurns(thread, nice, quickTurnNs);
#endif
}
