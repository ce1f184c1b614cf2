#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "recorders.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QtTest>

#include <memory>

namespace {

class TestObject : public IDBParamContainer
{
public:
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return 0; }
    const QString &getCaption() const override { return getTypeName(); }
};

class TestWidget : public TestObject
{
public:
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
    explicit TestAliasFactory(const QString &key) : m_key(key)
    {
        s_registeredBeforeMain = QCoreApplication::instance() == nullptr;
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("TestGroup"), QStringLiteral("Алиас ") + key);
    }
    IDBParamContainer *create() override { return new TestWidget; }
    const QString &getTypeName() const override { return m_key; }

private:
    QString m_key;
};

NewObjectFactory<TestWidget> s_widgetFactory;
SingletonObjectFactory<TestSingleton> s_singletonFactory;
TestAliasFactory s_aliasFactory(QStringLiteral("testWidget2"));
TestAliasFactory s_upperFactory(QStringLiteral("TestUpper"));
TestAliasFactory s_firstDuplicate(QStringLiteral("testDup"));
TestAliasFactory s_secondDuplicate(QStringLiteral("testDup"));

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
    void cleanup()
    {
        setObjectCreator(nullptr);
        setShowObjectEditor(nullptr);
    }

    void factoriesRegisterThemselvesDuringStaticInitialisation()
    {
        QVERIFY(s_registeredBeforeMain);
        ObjectFactoryRegistry *registry = objectFactoryRegistry();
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
        QVERIFY(keys.indexOf("TestUpper") < keys.indexOf("testDup"));
        QVERIFY(keys.indexOf("testSingle") < keys.indexOf("testWidget"));
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
    }

    void laterRegistrationUnderTheSameKeyReplacesTheFirst()
    {
        QCOMPARE(objectFactoryRegistry()->findFactory("testDup"), &s_secondDuplicate);
        QCOMPARE(objectFactoryRegistry()->factoryKeys().count("testDup"), 1);
    }

    void newObjectFactoryCreatesAFreshObjectEachTime()
    {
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
        QVERIFY(a->isSingleInstance());
    }

    void secondStoredRowOfASingletonCannotGiveItASecondId()
    {
        QtMessageRecorder messages;
        TestSingleton::instance()->setSingleInstance(false);
        TestSingleton::instance()->setId(0);
        // As the start-up load does for each stored row: create by type, then give the id.
        const QList<QPair<int, QString>> rows {{1, "testSingle"}, {5, "testSingle"}};
        QList<IDBParamContainer *> created;
        for (const auto &row : rows) {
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
        TestSingleton::instance()->setId(0);
        QCOMPARE(TestSingleton::instance()->getId(), 1);
    }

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
        QVERIFY(menu);
        QCOMPARE(menu->parent(), nullptr);
        QCOMPARE(menuTexts(menu.get()), captions);
        for (QAction *action : menu->actions())
            QCOMPARE(action->parent(), menu.get());
    }

    void modbusConnectionHasAFactoryKeyButNoMenuEntry()
    {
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
            return key == "device" ? &made : nullptr;
        });
        setShowObjectEditor([&](IDBParamContainer *o) { shown.append(o); });

        std::unique_ptr<QMenu> menu(objectFactoryRegistry()->createGroupMenu("Devices"));
        menu->actions().at(1)->trigger();
        QCOMPARE(asked, QStringList {"device"});
        QCOMPARE(shown, QList<IDBParamContainer *> {&made});

        // Nothing created: nothing shown.
        menu->actions().at(0)->trigger();
        QCOMPARE(asked, (QStringList {"device", "LightControlDevice"}));
        QCOMPARE(shown.size(), 1);
    }

    void menuEntryWithoutApplicationCreatesNothingAndSaysSo()
    {
        QtMessageRecorder messages;
        QList<IDBParamContainer *> shown;
        setShowObjectEditor([&](IDBParamContainer *o) { shown.append(o); });
        std::unique_ptr<QMenu> menu(objectFactoryRegistry()->createGroupMenu("Informers"));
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
        QCOMPARE(rows.size(), 42);
        int row = 0;
        for (const auto &r : rows) {
            ++row;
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
        QCOMPARE(objectTypeCaption(key), caption);
    }

    // The 42 factory keys of the system and the type name of what each creates. Each
    // factory registers itself beside its class; this checks every one that is linked in.
    void everyLinkedSystemFactoryCreatesItsType()
    {
        const QList<QPair<const char *, const char *>> keys {
            {"User", "User"},
            {"admin", "admin"},
            {"anonimous", "anonimous"},
            {"appSettings", "appSettings"},
            {"eventLevels", "eventLevels"},
            {"server", "server"},
            {"channel_temperature", "channel_temperature"},
            {"channel_humidity", "channel_humidity"},
            {"channel_pressure", "channel_pressure"},
            {"channel_concentr", "channel_concentr"},
            {"channel_virtual", "channel_virtual"},
            {"channel_other", "channel_other"},
            {"channel_discrete", "channel_discrete"},
            {"channel_discrete2", "channel_discrete"},
            {"LightPowerChannel", "LightPowerChannel"},
            {"DiscrDefIconLost", "DiscrDefIconLost"},
            {"DiscrDefIconOff", "DiscrDefIconOff"},
            {"DiscrDefIconOn", "DiscrDefIconOn"},
            {"DiscrDefIconFixOff", "DiscrDefIconFixOff"},
            {"DiscrDefIconFixOn", "DiscrDefIconFixOn"},
            {"device", "device"},
            {"deviceRf", "deviceRf"},
            {"poll_ip", "poll_ip"},
            {"poll_com", "poll_com"},
            {"poll_gsm", "poll_gsm"},
            {"poll_mb_ip", "poll_mb_ip"},
            {"LightControlDevice", "LightControlDevice"},
            {"DaySchedule", "DaySchedule"},
            {"LightSchedule", "LightSchedule"},
            {"SmsRuInformer", "SmsRuInformer"},
            {"MailInformer", "MailInformer"},
            {"TelegramInformer", "TelegramInformer"},
            {"InformerClient", "InformerClient"},
            {"InformerFilter", "InformerFilter"},
            {"graph", "graph"},
            {"series", "series"},
            {"axis", "axis"},
            {"scheme", "scheme"},
            {"scheme_item_caption", "scheme_item_caption"},
            {"scheme_item_icon", "scheme_item_icon"},
            {"scheme_item_analog", "scheme_item_analog"},
            {"VeltoFile", "VeltoFile"},
        };
        QCOMPARE(keys.size(), 42);
        QStringList known;
        for (const auto &k : keys) {
            known.append(QString::fromUtf8(k.first));
            IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(k.first);
            if (!factory)
                continue;
            QCOMPARE(factory->getTypeName(), QString::fromUtf8(k.first));
            IDBParamContainer *object = factory->create();
            QVERIFY2(object, k.first);
            QCOMPARE(object->getTypeName(), QString::fromUtf8(k.second));
        }
        // No factory of the program stands under a key outside the list.
        for (const QString &key : objectFactoryRegistry()->factoryKeys()) {
            if (!key.startsWith("test", Qt::CaseInsensitive))
                QVERIFY2(known.contains(key), qPrintable(key));
        }
    }
};

QTEST_MAIN(TestFactories)
#include "tst_factories.moc"
