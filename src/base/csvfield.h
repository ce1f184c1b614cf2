#pragma once

#include <QString>
#include <QStringView>

// One field of the program's CSV files (separator ";", RFC 4180 quoting):
// - a field starting with "=", "+", "-", "@", TAB or CR gets a leading apostrophe, so that a
//   spreadsheet shows it as text instead of running it as a formula (the placeholder "- " of
//   an empty value stays as it is);
// - a field holding ";", '"', CR or LF is put in double quotes, its quotes doubled.
QString csvField(const QString &text);
// The same field appended to `out`: for writers of many fields, without a copy per field.
void appendCsvField(QString &out, QStringView text);
