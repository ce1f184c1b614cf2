#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Conversions between journal records and the values stored in events_log, shared by the
// files behind WrapEventLogger.
namespace JournalValues {

// The highest record id events_log can hold.
constexpr int maxRecordId = 2147483647;

// Times are stored to the second.
QDateTime toSecond(const QDateTime &dt);
// The args column text of a JSON object: indented JSON, or empty for an empty object.
QString indentedJson(const QJsonObject &object);
// The JSON object of an args column text; empty for empty text.
QJsonObject argsObject(const QString &args);

} // namespace JournalValues
