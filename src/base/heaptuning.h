#pragma once

// Keeps the large blocks a long-running workstation allocates again and again (a year's
// answer to a client, a report's rows, an export) in the heap instead of mapping and unmapping
// them every time: each unmap stalls every thread of the process, the GUI thread among them,
// and each new map is faulted in and zeroed anew. The memory held free is bounded. Called once,
// first thing, by the program (and by the benches that measure it).
void keepLargeBlocksInTheHeap();
