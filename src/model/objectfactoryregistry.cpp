/*
 * Maps type keys to factories and to menu captions, and turns a menu choice into a new object with
 * its editor. Factories enter themselves during static initialisation through the functions near
 * the end; the constructor has by then filled the groups from a fixed table. A menu takes its
 * entries from the group map alone, so an entry can be present without a factory. Display captions
 * of types come from a second fixed table that registration does not touch.
 */
#include "model/objectfactoryregistry.h"

#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"

#include <QAction>
#include <QMenu>

namespace {

// group and typeKey are the two map keys of m_groups and caption is the value; the literals are
// read as UTF-8.
struct GroupEntry
{
    const char *group;
    const char *typeKey;
    const char *caption;
};

// The entries of the add menus. The member factories enter the same captions when they
// register; the table keeps the menus whole whichever of them are linked in.
const GroupEntry groupTable[] = {
    {"Devices", "device", "Вельтонимар"},
    {"Devices", "deviceRf", "Вельтонимар RF, Вельтонимар-М"},
    {"Devices", "LightControlDevice", "Управление освещением"},
    {"Connections", "poll_ip", "Ethernet"},
    {"Connections", "poll_com", "Com-порт"},
    {"Connections", "poll_gsm", "Gsm"},
    {"Informers", "SmsRuInformer", "Сервис оповещения СМС"},
    {"Informers", "MailInformer", "E-mail"},
    {"Informers", "TelegramInformer", "Сервис оповещения Телеграм"},
};

struct CaptionRow
{
    const char *typeKey;
    const char *caption;
};

// Display captions of type keys, matched in row order with letter case ignored.
const CaptionRow captionTable[] = {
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

} // namespace

ObjectFactoryRegistry::ObjectFactoryRegistry()
{
    // A later registration with the same type key replaces the caption instead of adding a second
    // entry, so table and factories may both name a type.
    for (const GroupEntry &entry : groupTable) {
        addToGroup(QString::fromUtf8(entry.group), QString::fromUtf8(entry.caption),
                   QString::fromUtf8(entry.typeKey));
    }
}

void ObjectFactoryRegistry::registerFactory(IBaseObjectFactory *factory)
{
    // A null factory is ignored. The registry keeps the bare pointer and never deletes it, so the
    // factory has to outlive its use here.
    if (factory)
        m_factories.insert(factory->getTypeName(), factory);
}

void ObjectFactoryRegistry::addToGroup(const QString &group, const QString &caption,
                                       const QString &typeKey)
{
    m_groups[group].insert(typeKey, caption);
}

IBaseObjectFactory *ObjectFactoryRegistry::findFactory(const QString &typeKey) const
{
    return m_factories.value(typeKey, nullptr);
}

bool ObjectFactoryRegistry::hasFactory(const QString &typeKey) const
{
    return m_factories.contains(typeKey);
}

IDBParamContainer *ObjectFactoryRegistry::createByType(const QString &typeKey) const
{
    IBaseObjectFactory *factory = findFactory(typeKey);
    return factory ? factory->create() : nullptr;
}

QMap<QString, QString> ObjectFactoryRegistry::groupEntries(const QString &group) const
{
    // value() returns an empty map for an unknown group and, unlike operator[], does not create
    // it.
    return m_groups.value(group);
}

QStringList ObjectFactoryRegistry::groupNames() const
{
    return m_groups.keys();
}

QStringList ObjectFactoryRegistry::factoryKeys() const
{
    return m_factories.keys();
}

QMenu *ObjectFactoryRegistry::createGroupMenu(const QString &group,
                                              std::function<bool()> allowed) const
{
    auto *menu = new QMenu();
    const QMap<QString, QString> entries = groupEntries(group);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // A child of the menu: deleting the menu deletes the actions and, with them, their
        // connections.
        auto *action = new QAction(it.value(), menu);
        menu->addAction(action);
        const QString typeKey = it.key();
        // The lambda holds its own copies of the key and the guard, as the menu outlives this
        // call.
        QObject::connect(
            action, &QAction::triggered, action,
            [typeKey, allowed]() {
                // A trigger reaches a disabled action too: the guard decides at the choice.
                if (allowed && !allowed())
                    return;
                if (IDBParamContainer *object = createObjectForUser(typeKey))
                    showObjectEditor(object);
            },
            Qt::DirectConnection);
    }
    if (allowed) {
        QObject::connect(
            menu, &QMenu::aboutToShow, menu,
            [menu, allowed]() {
                // Asked once for each opening and applied to the whole menu.
                const bool enabled = allowed();
                for (QAction *action : menu->actions())
                    action->setEnabled(enabled);
            },
            Qt::DirectConnection);
    }
    return menu;
}

ObjectFactoryRegistry *objectFactoryRegistry()
{
    // Constructed at the first call, so a factory registering during static initialisation finds
    // the registry ready whatever the order of the source files.
    static ObjectFactoryRegistry registry;
    return &registry;
}

void registerObjectFactory(IBaseObjectFactory *factory)
{
    objectFactoryRegistry()->registerFactory(factory);
}

void IBaseObjectFactory::registerInGroup(const QString &group, const QString &caption)
{
    // The same getTypeName() key as in registerFactory, which ties a menu entry to its factory.
    objectFactoryRegistry()->addToGroup(group, caption, getTypeName());
}

IDBParamContainer *singleInstanceObject(IDBParamContainer *object)
{
    // Null passes through, so the result of a failed creation can be handed in directly.
    if (object)
        object->setSingleInstance(true);
    return object;
}

QString objectTypeCaption(const QString &typeKey)
{
    for (const CaptionRow &row : captionTable) {
        // The key SmsRuInformer of the group table finds the row smsRuInformer here because letter
        // case is ignored; an exact comparison would give an empty caption.
        if (typeKey.compare(QLatin1String(row.typeKey), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(row.caption);
    }
    return QString();
}
