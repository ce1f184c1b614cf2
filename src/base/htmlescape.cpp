/*
 * Copies the text in unbroken runs and puts an entity in place of each of the four characters it
 * looks for.
 */
#include "base/htmlescape.h"

void appendHtmlEscaped(QString &out, const QString &text)
{
    int from = 0;
    for (int at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        QLatin1String entity("");
        if (c == QLatin1Char('<'))
            entity = QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            entity = QLatin1String("&gt;");
        else if (c == QLatin1Char('&'))
            entity = QLatin1String("&amp;");
        else if (c == QLatin1Char('"'))
            entity = QLatin1String("&quot;");
        else
            continue;
        // For "a<b" this appends "a" and the entity, moves the start to 2, and "b" follows after
        // the loop.
        out.append(text.constData() + from, at - from);
        out += entity;
        from = at + 1;
    }
    out.append(text.constData() + from, text.size() - from);
}
