/*
 * Keeps a period of operation in three parameters and works out from the local minute of the day
 * whether it is in force; a period nested in another object shows that holder's caption.
 */
#include "model/iveltoworkingperiod.h"

#include "base/clock.h"

void IVeltoWorkingPeriod::afterDelete() { }

SimpleWorkingPeriod::SimpleWorkingPeriod()
{
    addParam(&type);
    addParam(&fromMin);
    addParam(&toMin);
}

const QString &SimpleWorkingPeriod::staticTypeName()
{
    static const QString name = QStringLiteral("WorkingPeriod");
    return name;
}

const QString &SimpleWorkingPeriod::getTypeName() const
{
    return staticTypeName();
}

int SimpleWorkingPeriod::getType() const
{
    return type.value;
}

void SimpleWorkingPeriod::setType(int value)
{
    type.setValue(value);
}

int SimpleWorkingPeriod::getFromMin() const
{
    return fromMin.value;
}

void SimpleWorkingPeriod::setFromMin(int minutes)
{
    fromMin.setValue(minutes);
}

int SimpleWorkingPeriod::getToMin() const
{
    return toMin.value;
}

void SimpleWorkingPeriod::setToMin(int minutes)
{
    toMin.setValue(minutes);
}

bool SimpleWorkingPeriod::isActiveNow() const
{
    if (type.value == KindAlways)
        return true;
    if (type.value != KindDailyRange)
        return false;
    const QTime time = clockNow().time();
    const int now = time.hour() * 60 + time.minute();
    const int from = fromMin.value;
    const int to = toMin.value;
    // The end minute is excluded, so equal bounds are never active. With from 1320 and to 360 the
    // range wraps past midnight: minutes 1380 and 300 are inside, 600 is not.
    if (to >= from)
        return from <= now && now < to;
    return now >= from || now < to;
}

const QString &OwnedWorkingPeriod::getCaption() const
{
    static const QString none;
    const IDBParamContainer *holder = getParentContainer();
    return holder ? holder->getCaption() : none;
}
