#pragma once

#include "events/veltoevent.h"
#include "model/idbparam.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <type_traits>

// Parse and compare rules of the eight value types of parameters.
namespace ParamValue {
bool parse(const QString &text, bool &out);
bool parse(const QString &text, int &out);
bool parse(const QString &text, unsigned int &out);
bool parse(const QString &text, long long &out);
bool parse(const QString &text, double &out);
bool parse(const QString &text, QString &out);
bool parse(const QString &text, QDateTime &out);
bool parse(const QString &text, VeltoEvent &out);

template<typename T> QString toText(const T &value)
{
    if constexpr (std::is_same_v<T, bool>)
        return IDBParam::boolToText(value);
    else if constexpr (std::is_same_v<T, int>)
        return IDBParam::intToText(value);
    else if constexpr (std::is_same_v<T, unsigned int>)
        return IDBParam::uintToText(value);
    else if constexpr (std::is_same_v<T, long long>)
        return IDBParam::longLongToText(value);
    else if constexpr (std::is_same_v<T, double>)
        return IDBParam::doubleToText(value);
    else if constexpr (std::is_same_v<T, QString>)
        return IDBParam::stringToText(value);
    else if constexpr (std::is_same_v<T, QDateTime>)
        return IDBParam::dateTimeToText(value);
    else {
        static_assert(std::is_same_v<T, VeltoEvent>, "not a parameter value type");
        return IDBParam::eventToText(value);
    }
}

// Plain equality; a NaN never equals anything, so storing a NaN always counts as a change.
template<typename T> bool equal(const T &a, const T &b)
{
    return a == b;
}
} // namespace ParamValue

// A parameter holding a value of one type, with an optional validator that every
// candidate value passes before it is stored. Writers return 0 refused, 1 accepted
// without change, 2 changed.
template<typename T> class DBParamByType : public IDBParam
{
public:
    using ValueType = T;
    using Validator = std::function<bool(const T &)>;

    DBParamByType() : value() { }
    explicit DBParamByType(const T &initial) : value(initial) { }

    T value;
    Validator validator;

    // Stores without comparing or notifying; then lets the validator see the value
    // (its answer is ignored) so that its reaction also runs for defaults.
    void initValue(const T &v)
    {
        value = v;
        if (validator)
            validator(value);
    }

    int setValue(const T &v)
    {
        if (ParamValue::equal(value, v))
            return 1;
        if (refusedWithoutServer())
            return 0;
        if (unstorable(v, false))
            return 0;
        if (validator && !validator(v))
            return 0;
        value = v;
        onChanged();
        return 2;
    }

    // As setValue, and journals the change with the old and new value texts.
    int setValueByUser(const T &v, Session *session = nullptr, bool hideValues = false)
    {
        if (ParamValue::equal(value, v))
            return 1;
        if (refusedWithoutServer())
            return 0;
        if (unstorable(v, true))
            return 0;
        if (validator && !validator(v))
            return 0;
        const QString oldText = ParamValue::toText(value);
        value = v;
        onChanged();
        logChange(oldText, ParamValue::toText(value), session, hideValues);
        return 2;
    }

    // Stores the parsed value (also when it equals the old one); runs the change path
    // only when it changed. 0 or 1.
    int setFromString(const QString &text) override
    {
        T parsed;
        if (!ParamValue::parse(text, parsed))
            return 0;
        if (unstorable(parsed, false))
            return 0;
        if (validator && !validator(parsed))
            return 0;
        if ((value != parsed) && refusedWithoutServer())
            return 0;
        const T old(value);
        value = parsed;
        if (!(old != value))
            return 1;
        return onChanged();
    }

    // Parses, validates and stores; never compares, notifies or journals.
    int loadFromString(const QString &text) override
    {
        T parsed;
        if (!ParamValue::parse(text, parsed))
            return 0;
        if (validator && !validator(parsed))
            return 0;
        value = parsed;
        return 1;
    }

    QString toString() const override { return ParamValue::toText(value); }

    virtual int onChanged() = 0;

protected:
    ~DBParamByType() = default;

private:
    // Only texts and event setups can outgrow what the history keeps.
    bool unstorable(const T &candidate, bool byUser)
    {
        if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, VeltoEvent>)
            return storeInDb && refusesStoredText(ParamValue::toText(candidate), byUser);
        else
            return false;
    }
};
