#pragma once

#include <QStringList>

// The program's ordered end for the reports being written: one bounded wait for all of them
// (ReportWriterPool::waitAtExit), then a journal line for each one not written whole, under
// its graph or the user logged in. Returns the names journaled. GUI thread.
QStringList finishReportsAtExit(int timeoutMs);
