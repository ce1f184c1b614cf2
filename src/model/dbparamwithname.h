#pragma once

#include "model/dbparambytype.h"
#include "model/staticstringtemplate.h"

// The catalogue default of a key; specialised for every catalogue key (paramkeys.cpp).
template<typename Param> typename Param::ValueType paramDefault();

// A parameter whose key and caption are fixed when the program is built. Key and Caption
// are the `string` arrays of StaticStringTemplate instances. Secret marks keys whose values
// (passwords, salts, tokens, API ids) never appear in the journal or a log in clear.
//
// Everything that belongs to the key exists once per class: the key and caption texts,
// the option id and the prototype that the registry keeps.
template<typename T, const char *Key, const char *Caption, bool Secret = false>
class DBParamWithName : public DBParamByType<T>
{
public:
    using ValueType = T;
    static constexpr bool secret = Secret;

    // Constructed with the key's catalogue default.
    DBParamWithName() : DBParamByType<T>(paramDefault<DBParamWithName>()) { }
    explicit DBParamWithName(const T &initial) : DBParamByType<T>(initial) { }

    const QString &getName() const override { return keyText(); }
    const QString &getCaption() const override { return captionText(); }
    int &optionId() override { return s_optionId; }
    int onChanged() override { return this->commitChange(); }
    bool isSecret() const override { return Secret; }

    static const QString &keyText()
    {
        static const QString text = QString::fromUtf8(Key);
        return text;
    }
    static const QString &captionText()
    {
        static const QString text = QString::fromUtf8(Caption);
        return text;
    }
    static int &staticOptionId() { return s_optionId; }

    // Builds the key's prototype on the first call (with a copy of the value; later calls
    // keep the first default) and registers key, caption and prototype.
    static void registerDefault(const T &value)
    {
        static DBParamWithName prototype(value);
        IDBParam::registerParam(Key, Caption, &prototype);
    }

private:
    static int s_optionId;
};

template<typename T, const char *Key, const char *Caption, bool Secret>
int DBParamWithName<T, Key, Caption, Secret>::s_optionId = -1;

// One static object per key in the source that declares the key: its construction
// during static initialisation registers the key with its default.
template<typename Param> struct DBParamRegistration
{
    DBParamRegistration() { Param::registerDefault(paramDefault<Param>()); }
};

// Declares the parameter class `Name` of a key:
//     VELTO_PARAM_CLASS(DeviceReadTime, int, "device.readTime", "Время между запросами, мсек");
#define VELTO_PARAM_CLASS(Name, Type, key, caption)                                                \
    VELTO_STATIC_STRING(Name##_Key, key);                                                          \
    VELTO_STATIC_STRING(Name##_Caption, caption);                                                  \
    using Name = DBParamWithName<Type, Name##_Key::string, Name##_Caption::string>
#define VELTO_SECRET_PARAM_CLASS(Name, Type, key, caption)                                         \
    VELTO_STATIC_STRING(Name##_Key, key);                                                          \
    VELTO_STATIC_STRING(Name##_Caption, caption);                                                  \
    using Name = DBParamWithName<Type, Name##_Key::string, Name##_Caption::string, true>
