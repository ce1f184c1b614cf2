#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class IDBParamContainer;
class Session;
class VeltoEvent;
class QDateTime;

// One named, persisted field of a stored object. The key, its caption and its option id
// belong to the key (see DBParamWithName); the value and its validator to DBParamByType.
//
// Parameters are members of their object and end with it; nothing deletes a parameter
// through this base, so the destructor is protected and not virtual.
class IDBParam
{
public:
    IDBParam() = default;
    IDBParam(const IDBParam &) = delete;
    IDBParam &operator=(const IDBParam &) = delete;

    // The object that holds the parameter; set by IDBParamContainer::addParam.
    IDBParamContainer *owner = nullptr;
    // Whether an accepted change writes a value-history row.
    bool storeInDb = true;

    virtual const QString &getName() const = 0;
    virtual const QString &getCaption() const = 0;
    virtual QString toString() const = 0;
    // The one option id of the key, shared by every parameter of that key.
    virtual int &optionId() = 0;
    // Sets the value from text without any notification; 0 refused, 1 stored.
    virtual int loadFromString(const QString &text) = 0;
    // Sets the value from text and runs the change path when it changed; 0 or 1.
    virtual int setFromString(const QString &text) = 0;
    // Secret keys (passwords, salts, tokens, API ids) never show their values in the
    // journal or a log line, and their history rows are bound as secrets.
    virtual bool isSecret() const { return false; }

    // The change path of an accepted change: history row, "PropertyChange" broadcast,
    // the owner's coalesced changed(). Always 1.
    int commitChange();
    // On a client workstation, a change of a serving workstation's object that cannot be
    // asked of the server now (no link): the person is told and the value stays as it is.
    // The writers ask before they take a value.
    bool refusedWithoutServer() const;
    // Whether a text the history could not keep whole (longer than it stores) is refused
    // for this parameter: never for one that is not stored. A refusal is logged and counted
    // as a value not stored; offered by a user, it is also shown to him.
    bool refusesStoredText(const QString &text, bool byUser);
    // Journals a user's change of this parameter. A null session means the current one;
    // the values are written as "***" when hideValues is set or the key is secret.
    void logChange(const QString &oldText, const QString &newText, Session *session,
                   bool hideValues);

    // Value-to-text rules shared by all typed parameters.
    static QString boolToText(bool value);
    static QString uintToText(unsigned int value);
    static QString intToText(int value);
    static QString longLongToText(long long value);
    static QString doubleToText(double value);
    static QString stringToText(const QString &value);
    static QString dateTimeToText(const QDateTime &value);
    static QString eventToText(const VeltoEvent &value);
    // The text form of dateTimeToText, e.g. 03-14-2021 09:05:00.
    static QString dateTimeTextFormat();

    // The registry of keys, filled during static initialisation.
    struct Registration
    {
        QString key;
        QString caption;
        IDBParam *prototype = nullptr;
    };
    // Appends a pending entry unless one with equal key and caption is pending already.
    // A key without caption is registered with the key as its caption.
    static void registerParam(const char *key, const char *caption, IDBParam *prototype);
    // "key\ncaption" of the first pending entry, or empty text.
    static QString getFirstUnregisteredParam();
    // Gives the first pending entry of the key its id; a key that is not pending keeps
    // what it has and only a debug line is written.
    static void setOptionId(const QString &key, int id);
    static QString getCaptionByOptionId(int id);
    // Takes over an option-id record {"params": [{"pName", "id"}, ...]}; always true.
    static bool loadOptionIds(const QVariantMap &map);
    // Every registration made, pending or not, in registration order.
    static QList<Registration> registrations();
    // The entries still waiting for an option id.
    static QList<Registration> pendingRegistrations();
    // Whether a registered key carries the secret mark.
    static bool isSecretKey(const QString &key);

protected:
    ~IDBParam() = default;
};
