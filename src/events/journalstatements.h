#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Conversions between journal records and the values stored in events_log, shared by the
// files behind WrapEventLogger.
namespace JournalValues {

// The highest record id events_log can hold.
constexpr int maxRecordId = 2147483647;

// Attempts at a fresh id when other workstations on the same database take the candidates
// first. Ids are handed out past the table's maximum, so under steady contention each
// attempt is lost only to a row written meanwhile.
constexpr int takenIdAttempts = 200;
// A short pause of random length after an id was found taken, so that workstations writing
// in step with each other fall out of step.
void pauseAfterTakenId();

// The member of a record's arguments that names the event whose raise the record is.
QString eventNameKey();

// Times are stored to the second.
QDateTime toSecond(const QDateTime &dt);
// The args column text of a JSON object: indented JSON, or empty for an empty object.
QString indentedJson(const QJsonObject &object);
// The JSON object of an args column text; empty for empty text.
QJsonObject argsObject(const QString &args);

} // namespace JournalValues
