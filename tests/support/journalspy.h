#pragma once

#include "events/logprocessor.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>

// The journal lines written while it lives, as (object id, text, arguments).
struct JournalSpy
{
    JournalSpy() : spy(&logProcessor, &LogProcessor::sigAddLog) { }
    // The arguments of the lines whose text contains textPart, in order.
    QList<QJsonObject> argsOf(const QString &textPart) const
    {
        QList<QJsonObject> found;
        for (const QList<QVariant> &line : spy) {
            if (line.at(1).toString().contains(textPart))
                found.append(line.at(2).toJsonObject());
        }
        return found;
    }
    // The texts of all lines, in order.
    QStringList texts() const
    {
        QStringList all;
        for (const QList<QVariant> &line : spy)
            all.append(line.at(1).toString());
        return all;
    }
    QSignalSpy spy;
};
