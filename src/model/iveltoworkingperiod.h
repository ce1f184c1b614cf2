#pragma once

#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

// When something is in operation: never (kind 0), always (kind 1), or every day between two
// times of day (kind 2). A building block kept ready for channels and devices.
class IVeltoWorkingPeriod : public IDBParamContainer
{
    Q_OBJECT
public:
    enum Kind { KindOff = 0, KindAlways = 1, KindDailyRange = 2 };

    virtual int getType() const = 0;
    virtual void setType(int type) = 0;
    virtual int getFromMin() const = 0;
    virtual void setFromMin(int minutes) = 0;
    virtual int getToMin() const = 0;
    virtual void setToMin(int minutes) = 0;
    // Whether the period is in operation at the present local time of day (clockNow()).
    virtual bool isActiveNow() const = 0;

    void afterDelete() override;
};

// A working period on its three parameters, type name "WorkingPeriod". Caption and display
// order are left to a derived class. No validator: every int is taken, so minutes outside
// the day count as they are (a range 0..1440 is active all day).
class SimpleWorkingPeriod : public IVeltoWorkingPeriod
{
    Q_OBJECT
public:
    SimpleWorkingPeriod();

    static const QString &staticTypeName();
    const QString &getTypeName() const override;

    int getType() const override;
    void setType(int type) override;
    int getFromMin() const override;
    void setFromMin(int minutes) override;
    int getToMin() const override;
    void setToMin(int minutes) override;
    bool isActiveNow() const override;

protected:
    Params::WorkingPeriod_type type;
    Params::WorkingPeriod_fromMin fromMin;
    Params::WorkingPeriod_toMin toMin;
};

// The working period that is part of another object: its three parameters are stored as
// the holder's own (it is a nested container of the holder, under the holder's id), its
// caption is the holder's, and it has no place of its own in a list.
class OwnedWorkingPeriod : public SimpleWorkingPeriod
{
    Q_OBJECT
public:
    OwnedWorkingPeriod() = default;

    const QString &getCaption() const override;
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
};
