#pragma once

// Definitions of one-statement accessors, one macro line per accessor (in the manner of
// LabPlot's generated readers). The declarations stay in the class, where they belong to its
// interface; only the bodies that do nothing but read or write one thing are generated.
// Accessors with more to them (clamps, side effects, journal entries) are written by hand.

// Type Class::Method() const { return Param.value; }
#define VELTO_PARAM_READER(Class, Type, Method, Param)                                             \
    Type Class::Method() const                                                                     \
    {                                                                                              \
        return Param.value;                                                                        \
    }

// int Class::Method(ArgType v) { return Param.setValue(v); }: the parameter's own result
// (0 refused, 1 unchanged, 2 changed), no journal entry.
#define VELTO_PARAM_WRITER(Class, Method, ArgType, Param)                                          \
    int Class::Method(ArgType newValue)                                                            \
    {                                                                                              \
        return Param.setValue(newValue);                                                           \
    }

// void Class::Method(ArgType v) { Param.setValue(v); }
#define VELTO_PARAM_VOID_WRITER(Class, Method, ArgType, Param)                                     \
    void Class::Method(ArgType newValue)                                                           \
    {                                                                                              \
        Param.setValue(newValue);                                                                  \
    }

// Type Class::Method() const { return Expr; } for a plain member, a reading of members or a
// constant.
#define VELTO_READER(Class, Type, Method, Expr)                                                    \
    Type Class::Method() const                                                                     \
    {                                                                                              \
        return Expr;                                                                               \
    }

// void Class::Method(ArgType v) { Field = v; } for a plain member.
#define VELTO_FIELD_WRITER(Class, Method, ArgType, Field)                                          \
    void Class::Method(ArgType newValue)                                                           \
    {                                                                                              \
        Field = newValue;                                                                          \
    }

// The reader, setter and clearer of a flag parameter:
//     bool Class::getName() const; void Class::setName(); void Class::clearName();
// Setting and clearing go through Class::setFlag, which leaves an equal value alone.
#define VELTO_FLAG_ACCESSORS(Class, Name, Param)                                                   \
    bool Class::get##Name() const                                                                  \
    {                                                                                              \
        return Param.value;                                                                        \
    }                                                                                              \
    void Class::set##Name()                                                                        \
    {                                                                                              \
        setFlag(Param, true);                                                                      \
    }                                                                                              \
    void Class::clear##Name()                                                                      \
    {                                                                                              \
        setFlag(Param, false);                                                                     \
    }
