#pragma once

#include <QString>
#include <QtGlobal>

// The Qt message log: with the debug switch every Qt message of every thread is appended
// to one text file per run, in the debug log root, named after the start time.

// Longest message text a line carries; a longer one is cut to this length, ending with
// qtMessageLogCutMarker.
constexpr int qtMessageLogLineLimit = 253;
extern const char qtMessageLogCutMarker[]; // " [...]"

// Names the file after clockNow(), creates the log root when missing (on failure the
// file lies in the program directory), makes it the log file (releasing an earlier one)
// and installs appMessageHandler. Returns the file's path. Not opened until the first
// message.
QString openQtMessageLog();

// Puts back the message handler that was installed before openQtMessageLog and releases
// the log file; later messages are not written to it.
void closeQtMessageLog();

// The path of the current log file, empty when none is set.
QString qtMessageLogFilePath();

// The message handler: one line per message, "yyyy-MM-dd hh:mm:ss.zzz " + tag + category
// + ": " + text. Safe from any thread.
void appMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The tag of a message type: "DBG ", "WRN ", "CRT ", "FTL ", "INF ", else "DEF ".
QString qtMessageTypeTag(QtMsgType type);
