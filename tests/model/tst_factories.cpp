/*
 * Checks the registry that finds object factories by a text key, builds the "add" menus from them
 * and creates objects through them. The small stub types and static factories below register
 * themselves before main() runs, so the tests find them in the registry alongside the factories of
 * the program. One part of the tests covers lookup, replacement and ownership with the stubs;
 * another compares the program's factories with a fixed table of keys, in both directions. The
 * menu tests install a creator and an editor callback, trigger entries and look at what was asked
 * for and shown. Those callbacks are program-wide state, so they are cleared after each test.
 */
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "recorders.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QtTest>

#include <iterator>
#include <memory>

namespace {

// Gives the stubs do-nothing answers to the parts of the interface these tests don't exercise.
// getTypeName() is left to the subclasses, since it is the one thing that tells them apart.
class TestObject : public IDBParamContainer
{
public:
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return 0; }
    // Hands on the reference that getTypeName() returns, so a subclass must return a string that
    // outlives the call, not a temporary.
    const QString &getCaption() const override { return getTypeName(); }
};

class TestWidget : public TestObject
{
public:
    // The name can be had without an object. It is a function-local static, so it is built on
    // first use and is ready even when a static factory asks for it before main(); a string at
    // namespace scope in another source file might not be constructed yet by then.
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("testWidget");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
};

class TestSingleton : public TestObject
{
public:
    // The one object lives in a function-local static: it is created on the first call and
    // destroyed at program exit. No caller may delete it, so the tests hold it by plain pointer
    // and never in a unique_ptr.
    static TestSingleton *instance()
    {
        static TestSingleton single;
        return &single;
    }
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("testSingle");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
};

// Whether a registration ran before the application object existed (static init time).
bool s_registeredBeforeMain = false;

// A factory with a key of its own (like the second discrete-channel key).
class TestAliasFactory : public IBaseObjectFactory
{
public:
    // Registration has to happen in this constructor's body. There m_key is already set and the
    // virtual getTypeName() resolves to this class; a call from the base class constructor would
    // not reach the override below.
    explicit TestAliasFactory(const QString &key) : m_key(key)
    {
        // Qt's application object is made inside main(), so a null instance here proves that the
        // constructor ran during static initialisation. Each factory of this class writes the
        // flag, and the last one constructed decides its final value.
        s_registeredBeforeMain = QCoreApplication::instance() == nullptr;
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("TestGroup"), QStringLiteral("Алиас ") + key);
    }
    // The created type does not depend on the key: the factory for "testWidget2" makes an object
    // that calls itself "testWidget".
    IDBParamContainer *create() override { return new TestWidget; }
    const QString &getTypeName() const override { return m_key; }

private:
    // getTypeName() returns a reference to this member, so the reference is valid for as long as
    // the factory exists. Here that is the whole run, as the factories are static objects.
    QString m_key;
};

// Statics of one source file are constructed from top to bottom. The tests compare the addresses
// of these objects with what the registry returns, so they need names of their own.
NewObjectFactory<TestWidget> s_widgetFactory;
SingletonObjectFactory<TestSingleton> s_singletonFactory;
TestAliasFactory s_aliasFactory(QStringLiteral("testWidget2"));
TestAliasFactory s_upperFactory(QStringLiteral("TestUpper"));
// These two share a key on purpose, and their order matters: the second is constructed later and
// must be the one the registry returns.
TestAliasFactory s_firstDuplicate(QStringLiteral("testDup"));
TestAliasFactory s_secondDuplicate(QStringLiteral("testDup"));

// How a factory's create() answers: a new object each time, the program-wide single object
// of its type, or one object the factory makes on first use and keeps.
enum class Made { New, Singleton, Kept };

// Key and type are separate columns because they can differ: "channel_discrete2" creates an object
// that reports "channel_discrete". In the other rows they are the same text.
struct SystemKind
{
    const char *key;
    const char *type; // what the created object reports as its type name
    Made made;
};

// Every object kind of the system by its factory key.
const SystemKind systemKinds[] = {
    {"User", "User", Made::New},
    {"admin", "admin", Made::Singleton},
    {"anonimous", "anonimous", Made::Singleton},
    {"appSettings", "appSettings", Made::Singleton},
    {"eventLevels", "eventLevels", Made::Singleton},
    {"server", "server", Made::Singleton},
    {"channel_temperature", "channel_temperature", Made::New},
    {"channel_humidity", "channel_humidity", Made::New},
    {"channel_pressure", "channel_pressure", Made::New},
    {"channel_concentr", "channel_concentr", Made::New},
    {"channel_virtual", "channel_virtual", Made::New},
    {"channel_other", "channel_other", Made::New},
    {"channel_discrete", "channel_discrete", Made::New},
    {"channel_discrete2", "channel_discrete", Made::New},
    {"LightPowerChannel", "LightPowerChannel", Made::New},
    {"DiscrDefIconLost", "DiscrDefIconLost", Made::Kept},
    {"DiscrDefIconOff", "DiscrDefIconOff", Made::Kept},
    {"DiscrDefIconOn", "DiscrDefIconOn", Made::Kept},
    {"DiscrDefIconFixOff", "DiscrDefIconFixOff", Made::Kept},
    {"DiscrDefIconFixOn", "DiscrDefIconFixOn", Made::Kept},
    {"device", "device", Made::New},
    {"deviceRf", "deviceRf", Made::New},
    {"poll_ip", "poll_ip", Made::New},
    {"poll_com", "poll_com", Made::New},
    {"poll_gsm", "poll_gsm", Made::New},
    {"poll_mb_ip", "poll_mb_ip", Made::New},
    {"LightControlDevice", "LightControlDevice", Made::New},
    {"DaySchedule", "DaySchedule", Made::New},
    {"LightSchedule", "LightSchedule", Made::New},
    {"SmsRuInformer", "SmsRuInformer", Made::New},
    {"MailInformer", "MailInformer", Made::New},
    {"TelegramInformer", "TelegramInformer", Made::New},
    {"InformerClient", "InformerClient", Made::New},
    {"InformerFilter", "InformerFilter", Made::New},
    {"graph", "graph", Made::New},
    {"series", "series", Made::New},
    {"axis", "axis", Made::New},
    {"scheme", "scheme", Made::New},
    {"scheme_item_caption", "scheme_item_caption", Made::New},
    {"scheme_item_icon", "scheme_item_icon", Made::New},
    {"scheme_item_analog", "scheme_item_analog", Made::New},
    {"VeltoFile", "VeltoFile", Made::New},
};
// Stops the build when a row is added or dropped without this number being changed too, so the set
// of keys can't change by accident.
static_assert(std::size(systemKinds) == 42, "42 factory keys from 38 factory classes");

// Compares with the key column, not the type column, and letter case counts: "User" is found,
// "user" is not.
bool isSystemKey(const QString &key)
{
    for (const SystemKind &kind : systemKinds) {
        if (key == QLatin1String(kind.key))
            return true;
    }
    return false;
}

// The kinds whose factory comes with a subsystem that is not built yet. A kind leaves this
// list in the change that gives it its factory.
QStringList kindsWaitingForTheirSubsystem()
{
    // While the list is empty, every row of systemKinds must have a factory. A key added here must
    // be spelled exactly as in that table and stand once, which
    // everyWaitingKindIsASystemKeyListedOnce checks.
    return {};
}

// Keeps the order of the menu's actions, so a comparison with a list checks the order of the
// entries as well as their texts.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

} // namespace

class TestFactories : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one. The
    // callbacks capture local variables of the tests by reference, so they must not stay installed
    // once the test has returned. The test of a menu without an application also relies on no
    // creator being left over.
    void cleanup()
    {
        setObjectCreator(nullptr);
        setShowObjectEditor(nullptr);
    }

    void factoriesRegisterThemselvesDuringStaticInitialisation()
    {
        QVERIFY(s_registeredBeforeMain);
        ObjectFactoryRegistry *registry = objectFactoryRegistry();
        // Repeated calls must give the same registry; otherwise a factory registered at static
        // initialisation would be missing from the one asked later.
        QCOMPARE(registry, objectFactoryRegistry());
        QCOMPARE(registry->findFactory("testWidget"), &s_widgetFactory);
        QCOMPARE(registry->findFactory("testSingle"), &s_singletonFactory);
        QCOMPARE(registry->findFactory("testWidget2"), &s_aliasFactory);
        QVERIFY(registry->hasFactory("testWidget"));
    }

    void findFactoryMatchesTheExactKeyAndInsertsNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("other letter case") << "TestWidget";
        QTest::newRow("unknown key") << "noSuchType";
        QTest::newRow("empty key") << "";
    }
    void findFactoryMatchesTheExactKeyAndInsertsNothing()
    {
        QFETCH(QString, key);
        ObjectFactoryRegistry *registry = objectFactoryRegistry();
        // The keys are noted before the lookups and compared afterwards, because a lookup can
        // change a map: operator[] on a non-const QMap inserts an entry for a key it doesn't find.
        const QStringList before = registry->factoryKeys();
        QCOMPARE(registry->findFactory(key), nullptr);
        QCOMPARE(registry->createByType(key), nullptr);
        QVERIFY(!registry->hasFactory(key));
        QCOMPARE(registry->factoryKeys(), before);
    }

    void keysSortByCodeUnitsWithCapitalsFirst()
    {
        const QStringList keys = objectFactoryRegistry()->factoryKeys();
        QVERIFY(keys.indexOf("TestUpper") >= 0);
        // QString's operator< compares UTF-16 code units, so "T" (0x54) comes before "t" (0x74)
        // and "TestUpper" stands ahead of "testDup". A locale-aware sort could order them
        // differently.
        QVERIFY(keys.indexOf("TestUpper") < keys.indexOf("testDup"));
        QVERIFY(keys.indexOf("testSingle") < keys.indexOf("testWidget"));
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
    }

    void laterRegistrationUnderTheSameKeyReplacesTheFirst()
    {
        QCOMPARE(objectFactoryRegistry()->findFactory("testDup"), &s_secondDuplicate);
        // The key must also be listed once: the second registration takes the place of the first
        // and does not stand beside it.
        QCOMPARE(objectFactoryRegistry()->factoryKeys().count("testDup"), 1);
    }

    void newObjectFactoryCreatesAFreshObjectEachTime()
    {
        // createByType() hands a new object to the caller, so the test owns it through unique_ptr.
        // It starts with id 0 and no parent, hence nothing else would delete it.
        std::unique_ptr<IDBParamContainer> a(objectFactoryRegistry()->createByType("testWidget"));
        std::unique_ptr<IDBParamContainer> b(objectFactoryRegistry()->createByType("testWidget"));
        QVERIFY(a && b);
        QVERIFY(a.get() != b.get());
        QCOMPARE(a->getTypeName(), QString("testWidget"));
        QCOMPARE(a->getId(), 0);
        QCOMPARE(a->parent(), nullptr);
        QVERIFY(!a->isSingleInstance());
        // A key of the factory's own may create an object that reports another type.
        std::unique_ptr<IDBParamContainer> alias(
            objectFactoryRegistry()->createByType("testWidget2"));
        QCOMPARE(alias->getTypeName(), QString("testWidget"));
    }

    void singletonFactoryReturnsTheIdenticalObject()
    {
        IDBParamContainer *a = objectFactoryRegistry()->createByType("testSingle");
        IDBParamContainer *b = objectFactoryRegistry()->createByType("testSingle");
        QCOMPARE(a, static_cast<IDBParamContainer *>(TestSingleton::instance()));
        QCOMPARE(a, b);
        // TestSingleton doesn't set this flag itself, and a plain new object has it off, so it
        // comes from creation through the singleton factory.
        QVERIFY(a->isSingleInstance());
    }

    void secondStoredRowOfASingletonCannotGiveItASecondId()
    {
        QtMessageRecorder messages;
        // The object is shared with the other tests, so its state is reset first. The flag has to
        // go before the id: while it is on, an object that has an id refuses setId(0), as the end
        // of this test shows.
        TestSingleton::instance()->setSingleInstance(false);
        TestSingleton::instance()->setId(0);
        // As the start-up load does for each stored row: create by type, then give the id.
        const QList<QPair<int, QString>> rows {{1, "testSingle"}, {5, "testSingle"}};
        QList<IDBParamContainer *> created;
        for (const auto &row : rows) {
            // Creating by type turns the single-instance flag on again. In the first round the id
            // goes from 0 to 1; in the second the same object comes back and refuses 5, so one
            // object stands in the list twice with id 1.
            IDBParamContainer *object = objectFactoryRegistry()->createByType(row.second);
            object->setId(row.first);
            created.append(object);
        }
        QCOMPARE(created.at(0), created.at(1));
        QCOMPARE(TestSingleton::instance()->getId(), 1);
        QCOMPARE(messages.count("Single object testSingle keeps id 1, second id 5 refused"), 1);
        QVERIFY(messages.contains("Single object testSingle keeps id 1", "Warning"));

        // Giving it the id it has is no second id.
        messages.clear();
        TestSingleton::instance()->setId(1);
        QCOMPARE(messages.entries().size(), 0);
        // Zero counts as a different id too and cannot take the existing one away: the object
        // stays at 1.
        TestSingleton::instance()->setId(0);
        QCOMPARE(TestSingleton::instance()->getId(), 1);
    }

    // Captions and keys are parallel lists, both in key order and not in caption order. Capitals
    // sort first, so "LightControlDevice" comes before "device" and its caption leads the Devices
    // menu.
    void addMenusListTheirGroupsInKeyOrder_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("Devices") << "Devices"
                                 << QStringList {"Управление освещением", "Вельтонимар",
                                                 "Вельтонимар RF, Вельтонимар-М"}
                                 << QStringList {"LightControlDevice", "device", "deviceRf"};
        QTest::newRow("Connections") << "Connections" << QStringList {"Com-порт", "Gsm", "Ethernet"}
                                     << QStringList {"poll_com", "poll_gsm", "poll_ip"};
        QTest::newRow("Informers")
            << "Informers"
            << QStringList {"E-mail", "Сервис оповещения СМС", "Сервис оповещения Телеграм"}
            << QStringList {"MailInformer", "SmsRuInformer", "TelegramInformer"};
        // Four factories register in this group but three entries are expected, as the two with
        // the key "testDup" share one.
        QTest::newRow("a factory's own group")
            << "TestGroup" << QStringList {"Алиас TestUpper", "Алиас testDup", "Алиас testWidget2"}
            << QStringList {"TestUpper", "testDup", "testWidget2"};
        QTest::newRow("unknown group") << "Other" << QStringList {} << QStringList {};
        QTest::newRow("group names are case-sensitive")
            << "devices" << QStringList {} << QStringList {};
    }
    void addMenusListTheirGroupsInKeyOrder()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, keys);
        const QMap<QString, QString> entries = objectFactoryRegistry()->groupEntries(group);
        QCOMPARE(entries.keys(), keys);
        QCOMPARE(entries.values(), captions);
        std::unique_ptr<QMenu> menu(objectFactoryRegistry()->createGroupMenu(group));
        // An unknown group still gives a menu, one without entries, so a caller needs no null
        // check for that case.
        QVERIFY(menu);
        // The menu has no parent and belongs to the caller. Its actions are children of the menu
        // and are deleted with it.
        QCOMPARE(menu->parent(), nullptr);
        QCOMPARE(menuTexts(menu.get()), captions);
        for (QAction *action : menu->actions())
            QCOMPARE(action->parent(), menu.get());
    }

    void modbusConnectionHasAFactoryKeyButNoMenuEntry()
    {
        // "poll_mb_ip" is in systemKinds and can be created by key, yet it is not offered to the
        // person in the Connections menu.
        QVERIFY(!objectFactoryRegistry()->groupEntries("Connections").contains("poll_mb_ip"));
        QCOMPARE(objectTypeCaption("poll_mb_ip"), QString("Новое соединение Ethernet"));
    }

    void choosingAMenuEntryCreatesThroughTheApplicationAndShowsTheEditor()
    {
        QStringList asked;
        TestWidget made;
        QList<IDBParamContainer *> shown;
        setObjectCreator([&](const QString &key) -> IDBParamContainer * {
            asked.append(key);
            // Answers for one key only, so the same creator serves both the case where an object
            // is made and the case where nothing is.
            return key == "device" ? &made : nullptr;
        });
        setShowObjectEditor([&](IDBParamContainer *o) { shown.append(o); });

        std::unique_ptr<QMenu> menu(objectFactoryRegistry()->createGroupMenu("Devices"));
        // Entries stand in key order: index 0 is "LightControlDevice" and index 1 is "device".
        menu->actions().at(1)->trigger();
        QCOMPARE(asked, QStringList {"device"});
        QCOMPARE(shown, QList<IDBParamContainer *> {&made});

        // Nothing created: nothing shown.
        menu->actions().at(0)->trigger();
        // The inner parentheses are needed because QCOMPARE is a macro: without them the comma
        // between the braces would split the list into two macro arguments.
        QCOMPARE(asked, (QStringList {"device", "LightControlDevice"}));
        QCOMPARE(shown.size(), 1);
    }

    void aGuardedMenuCreatesOnlyWhileItsGuardAllows()
    {
        QStringList asked;
        TestWidget made;
        QList<IDBParamContainer *> shown;
        setObjectCreator([&](const QString &key) -> IDBParamContainer * {
            asked.append(key);
            return &made;
        });
        setShowObjectEditor([&](IDBParamContainer *o) { shown.append(o); });
        bool allowed = true;
        // The guard captures the variable by reference, so changing it later changes the answer of
        // a menu that is already built.
        std::unique_ptr<QMenu> menu(objectFactoryRegistry()->createGroupMenu(
            "Connections", [&allowed] { return allowed; }));
        QCOMPARE(menuTexts(menu.get()), (QStringList {"Com-порт", "Gsm", "Ethernet"}));

        // Opened without the guard's yes, every entry is off, and a trigger (which reaches a
        // disabled action too) creates nothing.
        allowed = false;
        // Opening the menu is what brings the enabled state of the entries up to date with the
        // guard.
        menu->popup(QPoint());
        for (QAction *action : menu->actions())
            QVERIFY(!action->isEnabled());
        menu->hide();
        menu->actions().at(1)->trigger();
        QVERIFY(asked.isEmpty());
        QVERIFY(shown.isEmpty());

        // The guard is asked at the choice itself, not when the menu opened.
        allowed = true;
        // The entries are still switched off from the last opening, yet the choice goes through,
        // because the guard now says yes. Index 1 is "poll_gsm", after "poll_com".
        menu->actions().at(1)->trigger();
        QCOMPARE(asked, QStringList {"poll_gsm"});
        QCOMPARE(shown, QList<IDBParamContainer *> {&made});
        menu->popup(QPoint());
        for (QAction *action : menu->actions())
            QVERIFY(action->isEnabled());
        menu->hide();
    }

    void menuEntryWithoutApplicationCreatesNothingAndSaysSo()
    {
        QtMessageRecorder messages;
        QList<IDBParamContainer *> shown;
        setShowObjectEditor([&](IDBParamContainer *o) { shown.append(o); });
        std::unique_ptr<QMenu> menu(objectFactoryRegistry()->createGroupMenu("Informers"));
        // No creator is installed, so the choice must end in a warning that names the key, and the
        // editor must not be called with a null object.
        menu->actions().at(0)->trigger();
        QVERIFY(shown.isEmpty());
        QVERIFY(messages.contains("No application to create object MailInformer", "Warning"));
    }

    void objectLookupFindsNothingWithoutApplication()
    {
        QCOMPARE(lookupObject(1), nullptr);
        TestWidget object;
        object.setId(3);
        setObjectLookup(
            [&object](int id) -> IDBParamContainer * { return id == 3 ? &object : nullptr; });
        QCOMPARE(lookupObject(3), static_cast<IDBParamContainer *>(&object));
        QCOMPARE(lookupObject(4), nullptr);
        QCOMPARE(lookupObject(0), nullptr);
        QCOMPARE(lookupObject(-3), nullptr);
        // cleanup() resets the creator and the editor but not the lookup, so it is taken out here,
        // before the object its lambda refers to goes out of scope.
        setObjectLookup(nullptr);
        QCOMPARE(lookupObject(3), nullptr);
    }

    void objectTypeCaptionTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        const QList<QPair<const char *, const char *>> rows {
            {"server", "server"},
            {"mailInformer", "Информатор"},
            {"channel_temperature", "Канал температуры"},
            {"channel_humidity", "Канал влажности"},
            {"channel_pressure", "Канал давления"},
            {"channel_concentr", "Канал концентрации"},
            {"channel_virtual", "Канал виртуальный"},
            {"channel_other", "Канал прочий"},
            {"channel_discrete", "Канал дискретный"},
            {"poll_com", "COM соединение"},
            {"poll_ip", "Ethernet соединение"},
            {"poll_gsm", "GSM соединение"},
            {"poll_mb_ip", "Новое соединение Ethernet"},
            {"poll", "Ethernet соединение"},
            {"device", "Новое устройство"},
            {"deviceList", "Новое устройство"},
            {"eventLevels", "Событие канала.."},
            {"appSettings", "Настройки"},
            {"veltoFile", "Файл настроек"},
            {"deviceRf", "Новое устройство"},
            {"axis", "Ось графика"},
            {"graph", "Новый график"},
            {"series", "График канала"},
            {"informerFilter", "Фильтр оповещения"},
            {"smsRuInformer", "СМС Оповещение"},
            {"TelegramInformer", "Телеграмм оповещение"},
            {"LightPowerChannel", "Канал управления освещением"},
            {"LightControlDevice", "Устройство управления освещением"},
            {"RangeSetup", "Настройки порогов"},
            {"DaySchedule", "Дневной график рсвещения"},
            {"LightSchedule", "Расписание освещения"},
            {"scheme_item_analog", "Элемент схемы"},
            {"scheme_item_icon", "Элемент схемы"},
            {"schemeItem", "Элемент схемы"},
            {"scheme_item_caption", "Элемент схемы"},
            {"scheme", "Новая схема"},
            {"anonimous", "Пользователь"},
            {"admin", "Администратор"},
            {"wrongUser", "Неопознанный пользователь"},
            {"User", "Пользователь"},
            {"WorkingPeriod", "Рабочий период"},
            {"InformerClient", "Новый клиент"},
        };
        // This 42 is not the 42 of systemKinds. The caption table has keys without a factory, such
        // as "poll", "deviceList" and "RangeSetup", and has no row for "channel_discrete2" or the
        // DiscrDefIcon keys.
        QCOMPARE(rows.size(), 42);
        int row = 0;
        for (const auto &r : rows) {
            ++row;
            // The running number keeps the row names distinct and shows the position in the list
            // when a row fails.
            QTest::addRow("row %d %s", row, r.first)
                << QString::fromUtf8(r.first) << QString::fromUtf8(r.second);
        }
        // Letter case is ignored, so these factory keys find their rows.
        QTest::newRow("MailInformer") << "MailInformer"
                                      << "Информатор";
        QTest::newRow("VeltoFile") << "VeltoFile"
                                   << "Файл настроек";
        QTest::newRow("InformerFilter") << "InformerFilter"
                                        << "Фильтр оповещения";
        QTest::newRow("SmsRuInformer") << "SmsRuInformer"
                                       << "СМС Оповещение";
        QTest::newRow("SERVER") << "SERVER"
                                << "server";
        QTest::newRow("user") << "user"
                              << "Пользователь";
        // Keys without a row.
        for (const char *key :
             {"channel_discrete2", "DiscrDefIconLost", "DiscrDefIconOff", "DiscrDefIconOn",
              "DiscrDefIconFixOff", "DiscrDefIconFixOn", "unknownType", "", "server ", "channel"})
            QTest::addRow("no row: '%s'", key) << QString::fromUtf8(key) << QString();
    }
    void objectTypeCaptionTable()
    {
        QFETCH(QString, key);
        QFETCH(QString, caption);
        // A key without a row gives an empty caption. QString treats null and empty as equal here,
        // so the test doesn't tell the two apart. The match is on the whole key: "server " with
        // its trailing space and the bare "channel" find nothing.
        QCOMPARE(objectTypeCaption(key), caption);
    }

    // The 42 factory keys of the system, the type name of what each creates and whether
    // create() makes a new object each time or hands out the same one. Each factory
    // registers itself beside its class; a key whose subsystem is not built yet stands in
    // kindsWaitingForTheirSubsystem instead, and leaves it as soon as its factory exists.
    void everySystemKeyHasItsFactoryUnlessItsSubsystemIsWaiting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type");
        // The enum travels as an int, which Qt's meta-type system knows already; a column of type
        // Made would first have to be declared to it.
        QTest::addColumn<int>("made");
        for (const SystemKind &kind : systemKinds)
            QTest::newRow(kind.key)
                << QString::fromUtf8(kind.key) << QString::fromUtf8(kind.type) << int(kind.made);
    }
    void everySystemKeyHasItsFactoryUnlessItsSubsystemIsWaiting()
    {
        QFETCH(QString, key);
        QFETCH(QString, type);
        QFETCH(int, made);
        IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(key);
        // A waiting key must have no factory at all. This makes the test fail as soon as the
        // factory appears, so the list can't go stale.
        if (kindsWaitingForTheirSubsystem().contains(key)) {
            QVERIFY2(
                !factory,
                qPrintable(key + " has a factory now: take it off kindsWaitingForTheirSubsystem"));
            return;
        }
        QVERIFY2(factory, qPrintable(key + " has no factory and is not listed as waiting for one"));
        // The factory must report the key it is registered under, even where the objects it
        // creates report another type.
        QCOMPARE(factory->getTypeName(), key);
        IDBParamContainer *first = factory->create();
        IDBParamContainer *second = factory->create();
        // New objects belong to the caller; the others to their accessor or factory.
        std::unique_ptr<IDBParamContainer> ownFirst(made == int(Made::New) ? first : nullptr);
        // If a factory marked New returned the same object twice, two owners would delete it
        // twice; the second owner therefore stays empty in that case. Both owners are set up
        // before the checks because a failed check returns from the function at once, and the
        // objects are then still freed.
        std::unique_ptr<IDBParamContainer> ownSecond(
            made == int(Made::New) && second != first ? second : nullptr);
        QVERIFY(first && second);
        QCOMPARE(first->getTypeName(), type);
        if (made == int(Made::New)) {
            QVERIFY(first != second);
            QVERIFY(!first->isSingleInstance());
            QCOMPARE(first->getId(), 0);
            QCOMPARE(first->parent(), nullptr);
        } else {
            // Singleton and Kept kinds both have to return the same object again. Only the
            // Singleton ones must also carry the single-instance flag; for Kept it is left
            // unchecked.
            QCOMPARE(first, second);
        }
        if (made == int(Made::Singleton))
            QVERIFY(first->isSingleInstance());
    }

    void everyWaitingKindIsASystemKeyListedOnce()
    {
        const QStringList waiting = kindsWaitingForTheirSubsystem();
        for (const QString &key : waiting) {
            QVERIFY2(isSystemKey(key), qPrintable(key + " is not a system key"));
            // A key listed twice would still count as waiting after one of its entries had been
            // removed.
            QCOMPARE(waiting.count(key), 1);
        }
    }

    // The opposite direction to the table test: that one looks for a factory for each listed key,
    // this one for a listed key for each factory. A new factory without a row in systemKinds fails
    // here.
    void noFactoryOfTheProgramStandsUnderAnotherKey()
    {
        for (const QString &key : objectFactoryRegistry()->factoryKeys()) {
            // Leaves out the stubs of this test. Case is ignored so that "TestUpper" is skipped
            // along with the "test..." keys.
            if (!key.startsWith("test", Qt::CaseInsensitive))
                QVERIFY2(isSystemKey(key), qPrintable(key));
        }
    }
};

// Makes the application object and then runs the private slots in the order of their declaration.
// The static factories above are constructed before this main() starts.
QTEST_MAIN(TestFactories)
#include "tst_factories.moc"
