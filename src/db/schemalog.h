#pragma once

#include <QString>

#include <functional>

// What the schema routines of both server kinds share: their log lines (the "Init" log,
// plain or behind the prefix of the upgrade job) and the sensor-number conversion.

// A line of the routine as it stands.
void schemaLogLine(const QString &text);
// A line behind the prefix "DB. Change db version." (prefix and text without a blank).
void schemaLogStep(const QString &text);

// Sees every schema log line as written; tests follow the order of a run with it.
void setSchemaLogObserver(std::function<void(const QString &)> observer);

// A sensor number stored as decimal text, as upper-case hexadecimal of an even length;
// empty for a text that is no non-negative decimal number.
QString sensorNumberToHex(const QString &text);
