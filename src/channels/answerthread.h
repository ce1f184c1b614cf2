#pragma once

#include <functional>

// The thread that reads and makes the frames of the long answers to the clients (a year of
// history compressed is some hundreds of milliseconds of work), at a lower weight than the
// program's other threads: the GUI thread, which polls, raises alarms and serves the live values,
// and the cache thread, which stores them, come first. The weight is lower, not the idle class, so
// the answers still get their share of a loaded machine. Jobs run one at a time, in the order
// given. Started and stopped with the cache thread.
namespace AnswerThread {

void start();
// Ends the thread after the job it runs; the jobs still queued are dropped.
void stop();
// Queues the job (from any thread); false, and nothing runs, while the thread does not run.
// The job reaches GUI objects only through queued calls.
bool run(std::function<void()> job);

} // namespace AnswerThread
