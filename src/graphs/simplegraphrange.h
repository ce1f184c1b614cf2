#pragma once

#include "channels/iveltographrange.h"

#include <QString>
#include <QVector>

// A graph range: a named list of consecutive intervals [start, end) from 0 up, each with
// four integers (the thresholds of a range graph: minRange, maxRange, minWarning,
// maxWarning), and the look-up of the interval holding a value. Nothing of it is stored; no
// factory makes one.
class SimpleGraphRange : public IVeltoGraphRange
{
    Q_OBJECT
public:
    SimpleGraphRange() = default;

    const QString &getTypeName() const override;
    const QString &getCaption() const override { return caption; }
    void afterDelete() override { }
    // A graph range has no display order: setting one does nothing, and it reads -1.
    void setOrder(int) override { }
    int getOrder() const override { return -1; }

    virtual void setCaption(const QString &text) { caption = text; }
    // The end of the last interval, 0 without intervals.
    virtual int upperBound() const;
    virtual int intervalCount() const { return intervals.size(); }
    // The interval at the index, or null for an index out of range.
    virtual const GraphRangeSegment *intervalAt(int index) const;
    // The first interval with start <= value < end; null for a negative value or when none
    // holds it (an interval appended with an end below its start holds nothing).
    virtual const GraphRangeSegment *findInterval(int value) const;

    // Appends [upperBound(), end) with the four attributes.
    void appendInterval(int end, int attribute1, int attribute2, int attribute3, int attribute4);

    const GraphRangeSegment *findSegment(int minute) const override { return findInterval(minute); }

private:
    QString caption;
    QVector<GraphRangeSegment> intervals;
};
