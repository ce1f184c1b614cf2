#pragma once

#include <QString>

class IDBParamContainer;
class IBaseObjectFactory;

// Enters a factory in the one registry; called from the body of each factory's own
// constructor, while the program's static objects are initialised.
void registerObjectFactory(IBaseObjectFactory *factory);

// Creates the object of one type key: a new object, or for the program-wide types the one
// object of that type. Every factory is a static object that lives as long as the program.
class IBaseObjectFactory
{
public:
    virtual IDBParamContainer *create() = 0;
    virtual const QString &getTypeName() const = 0;

    // Maps this factory's key to the caption in the named group (created when missing).
    void registerInGroup(const QString &group, const QString &caption);

protected:
    IBaseObjectFactory() = default;
    // Factories are never deleted through the base.
    ~IBaseObjectFactory() = default;
};

// The factory of a type whose objects are new instances. T reports its key through a
// static `staticTypeName()` that its getTypeName() also returns, so both read one text.
//     static NewObjectFactory<User> userFactory;
template<class T> class NewObjectFactory : public IBaseObjectFactory
{
public:
    NewObjectFactory() { registerObjectFactory(this); }
    IDBParamContainer *create() override { return new T(); }
    const QString &getTypeName() const override { return T::staticTypeName(); }
};

// Marks the program-wide object of a type before a factory hands it out: it takes an id
// once, so a second stored row of its type cannot give the one object a second id.
IDBParamContainer *singleInstanceObject(IDBParamContainer *object);

// The factory of a program-wide object: every create() returns T::instance(), the same
// object each time, marked as the single instance of its type.
template<class T> class SingletonObjectFactory : public IBaseObjectFactory
{
public:
    SingletonObjectFactory() { registerObjectFactory(this); }
    IDBParamContainer *create() override { return singleInstanceObject(T::instance()); }
    const QString &getTypeName() const override { return T::staticTypeName(); }
};
