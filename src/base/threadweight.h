#pragma once

// How the threads share the processor with the GUI thread, which polls, raises alarms and sends
// the live values to the clients. Each is called by the thread itself.
//
// The thread runs `steps` nice values below the one it started with (so the program started
// under nice keeps its workers below its GUI thread) and asks the scheduler for long turns: a thread of
// ordinary turns that wakes (the GUI thread with a value to send, a client's connection)
// then takes the core at once, instead of waiting behind the rest of the worker's turn (a few
// milliseconds of compressing a long answer). Where the scheduler knows no turn lengths the
// nice value alone stays.
void makeCallingThreadBackground(int steps);

// The GUI thread asks for short turns: waking with a live value to send or a poll to make, it
// takes a core from a thread of default turns (a database server beside the program, another
// program's work) at once rather than at the end of that thread's turn. Its share of the
// processor stays as it was; its nice value is kept.
void makeCallingThreadQuickToWake();
