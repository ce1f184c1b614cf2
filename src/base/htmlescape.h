#pragma once

#include <QString>

// The text appended to `out` as HTML text, as QString::toHtmlEscaped writes it, without a
// copy of a text that holds nothing to escape.
void appendHtmlEscaped(QString &out, const QString &text);
