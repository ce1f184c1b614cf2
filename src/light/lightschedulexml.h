#pragma once

#include <QString>

class LightSchedule;

// A light schedule as an XML file: its caption and, per record in day order, the day number
// with a full copy of the day schedule's caption and points. The file carries no ids, so it
// moves a schedule between databases.
namespace LightScheduleXml {

// Writes the file through a temporary file that replaces path only once it is complete, so
// a failed export leaves an existing file as it was. False with the reason in *error.
bool exportToFile(const LightSchedule &schedule, const QString &path, QString *error = nullptr);

// Reads and checks the whole file first; only then creates a new day schedule for every day
// (through the application) and appends its record to the schedule. A file that cannot be
// read or is malformed changes nothing: false with the reason (line and column for XML
// errors) in *error.
bool importFromFile(LightSchedule &schedule, const QString &path, QString *error = nullptr);

} // namespace LightScheduleXml
