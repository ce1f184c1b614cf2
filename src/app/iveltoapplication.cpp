#include "app/iveltoapplication.h"

#include "app/objectcommands.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/settingsfile.h"
#include "base/switches.h"
#include "base/threadweight.h"
#include "channels/channelcommands.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "events/eventcommands.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "graphs/forms/graphform.h"
#include "graphs/forms/guigraphitem.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "informers/forms/informerclientdialog.h"
#include "informers/forms/informerfilterdialog.h"
#include "informers/forms/smsinformerdialog.h"
#include "informers/forms/smtpserverdialog.h"
#include "informers/forms/telegraminformerdialog.h"
#include "informers/iinformer.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/mailsmtpserversetup.h"
#include "informers/smsinformer.h"
#include "informers/telegraminformer.h"
#include "light/dayschedule.h"
#include "light/forms/lightcontroldevicedialog.h"
#include "light/forms/lightscheduledaydialog.h"
#include "light/forms/lightscheduledialog.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "mainwindow/baseguiitemblock.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/itemsscrollarea.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "model/objectwindows.h"
#include "net/client/pollclient.h"
#include "polling/forms/guimodbusdeviceitem.h"
#include "polling/forms/veltodevicedialog.h"
#include "polling/forms/veltorfdevicedialog.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "polling/veltodevice.h"
#include "polling/veltodevicelist.h"
#include "polling/veltorfdevice.h"
#include "scheme/forms/schemeform.h"
#include "scheme/forms/schemegui.h"
#include "scheme/forms/schemeitemgui.h"
#include "scheme/forms/schemeitemrows.h"
#include "scheme/schemeitemkinds.h"
#include "scheme/schememodel.h"
#include "setup/connectionsetupwidget.h"
#include "users/editrights.h"
#include "users/forms/usersetupform.h"
#include "users/user.h"

#include <QDir>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// The program's channel selection, kept in the application's channel group: the channel
// editors and the drops of several sensors read the group's channel vector.
class GroupSelection : public ChannelSelection
{
public:
    QList<IChannel *> channels() const override
    {
        QList<IChannel *> held = group ? group->getChannels() : QList<IChannel *>();
        // A selected channel that was deleted has left the selection.
        held.removeAll(nullptr);
        return held;
    }
    int indexOf(IChannel *channel) const override
    {
        return group ? group->indexOfChannel(channel) : -1;
    }
    void append(IChannel *channel) override
    {
        if (group && channel && group->indexOfChannel(channel) < 0)
            group->setChannel(channel, group->getChannels().size());
    }
    void remove(IChannel *channel) override
    {
        if (group && channel)
            group->removeChannel(channel);
    }
    void clear() override
    {
        if (group)
            group->clearChannels();
    }

    QPointer<VeltoDeviceList> group;
};

GroupSelection &groupSelection()
{
    static GroupSelection selection;
    return selection;
}

IVeltoApplication *&applicationPointer()
{
    static IVeltoApplication *app = nullptr;
    return app;
}

// The device kinds that connections poll and whose channels are bound to them.
bool isPolledDeviceType(const QString &type)
{
    return type == IDevice::sensorDeviceTypeKey() || type == IDevice::rfDeviceTypeKey()
        || type == QLatin1String("LightControlDevice");
}

// The plain side-list block of an object class: the object's caption, following its changes.
template<class T> typename ObjectWindows<T>::GuiItemMaker plainBlock()
{
    return [](T *object) -> QSharedPointer<QWidget> {
        QSharedPointer<BaseGuiItemBlock> block(new BaseGuiItemBlock);
        block->setObject(object);
        return block;
    };
}
} // namespace

IVeltoApplication *getApplication()
{
    return applicationPointer();
}

void setApplication(IVeltoApplication *app)
{
    applicationPointer() = app;
}

IVeltoApplication::IVeltoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The GUI thread: it polls, raises alarms and serves the live values.
    makeCallingThreadQuickToWake();
    // The object model finds and creates objects through the application.
    setObjectLookup([this](int id) { return getObject(id); });
    setAnyObjectLookup([this](int id) { return getAnyObject(id); });
    setObjectEnumerator([this](const ObjectVisitor &visit) { forEachObject(visit); });
    setObjectRegistryClearer([this] {
        QList<IDBParamContainer *> objects;
        QSet<IDBParamContainer *> seen;
        for (const auto *list : {&listObject, &listDeletedObject}) {
            for (IDBParamContainer *object : *list) {
                if (object && !seen.contains(object)) {
                    seen.insert(object);
                    objects.append(object);
                }
            }
        }
        clearObjects();
        return objects;
    });
    setObjectCreator([this](const QString &typeKey) { return createObject(typeKey); });
    setObjectRegistrar([this](IDBParamContainer *object) { addObject(object); });
    setObjectRemover([this](IDBParamContainer *object) { delObjectNoSession(object); });
    setObjectIdReserver([this](int id) { resizeSecondList(id); });
    setBugDetectedEventSource([this] { return bugDetectedEvent; });
    // Clients' changes of objects are checked against the users' rights table.
    setClientEditCheck([](Session *session, const QString &typeKey) {
        return sessionMayEditType(session, typeKey);
    });
    // A client's load holds the main window's side lists until its objects are in.
    PollClient::setListUpdateSuspendHook([](bool suspended) {
        if (suspended)
            ItemsScrollArea::suspendListUpdate();
        else
            ItemsScrollArea::resumeListUpdate();
    });
    // A connection's side-list block and editor page live in the window folders.
    IPollService::setGuiItemMaker(plainBlock<IPollService>());
    IPollService::setDialogProvider(
        []() -> IBaseDialog * { return ConnectionSetupWidget::instance(); });
    ConnectionSetupWidget::setReleaser([](IPollService *service) {
        if (IVeltoApplication *app = getApplication())
            app->releasePollService(service);
    });
    VeltoDevice::setGuiItemMaker([](VeltoDevice *device) -> QSharedPointer<QWidget> {
        QSharedPointer<GuiModbusDeviceItem> block(new GuiModbusDeviceItem);
        block->setDevice(device);
        return block;
    });
    VeltoDevice::setDialogProvider([]() -> IBaseDialog * { return VeltoDeviceDialog::instance(); });
    VeltoRfDevice::setGuiItemMaker([](VeltoRfDevice *device) -> QSharedPointer<QWidget> {
        QSharedPointer<GuiModbusDeviceItem> block(new GuiModbusDeviceItem);
        block->setDevice(device);
        return block;
    });
    VeltoRfDevice::setLostChannelFinder(
        [this](const QString &serial, bool second, const QString &type, int isVirtual) {
            return findLostChannelId(serial, second, type, isVirtual);
        });
    VeltoRfDevice::setDialogProvider(
        []() -> IBaseDialog * { return VeltoRfDeviceDialog::instance(); });
    // Each schedule class has a plain block and one editor, bound to the schedule that asks
    // for it.
    LightSchedule::Windows::setGuiItemMaker(plainBlock<LightSchedule>());
    DaySchedule::Windows::setGuiItemMaker(plainBlock<DaySchedule>());
    LightSchedule::setDialogProvider([](LightSchedule *schedule) -> IBaseDialog * {
        LightScheduleDialog *dialog = LightScheduleDialog::instance();
        dialog->setSchedule(schedule);
        return dialog;
    });
    DaySchedule::setDialogProvider([](DaySchedule *schedule) -> IBaseDialog * {
        LightScheduleDayDialog *dialog = LightScheduleDayDialog::instance();
        dialog->setSchedule(schedule, User::currentUser()->canEditSchedules());
        return dialog;
    });
    setObjectDeleteConfirmer([this](IDBParamContainer *object) { confirmDelete(object); });
    LightControlDevice::setGuiItemMaker([](LightControlDevice *device) -> QSharedPointer<QWidget> {
        QSharedPointer<GuiLightControlDeviceItem> block(new GuiLightControlDeviceItem);
        block->setDevice(device);
        return block;
    });
    LightControlDevice::setDialogProvider([](LightControlDevice *device) -> IBaseDialog * {
        LightControlDeviceDialog *dialog = LightControlDeviceDialog::instance();
        dialog->setDevice(device);
        return dialog;
    });
    IChannel::setLightToolTipLines(&LightControlDevice::channelToolTipLines);
    // Users have a plain block and share the one user editor, bound as it is shown.
    User::setGuiItemMaker(plainBlock<User>());
    User::setDialogProvider([]() -> IBaseDialog * { return UserSetupForm::instance(); });
    // Menu entries of the factory groups and the objects themselves open editors in the
    // main window's central page stack.
    setShowObjectEditor([](IDBParamContainer *object) { showObjectDialog(object); });
    // Notification groups, recipients and informers of every kind have a plain block.
    InformerFilter::Windows::setGuiItemMaker(plainBlock<InformerFilter>());
    IInformerClient::Windows::setGuiItemMaker(plainBlock<IInformerClient>());
    IInformer::Windows::setGuiItemMaker(plainBlock<IInformer>());
    SmsInformer::Windows::setDialogProvider(
        []() -> IBaseDialog * { return SmsInformerDialog::instance(); });
    MailSmtpServerSetup::Windows::setDialogProvider(
        []() -> IBaseDialog * { return SmtpServerDialog::instance(); });
    TelegramInformer::Windows::setDialogProvider(
        []() -> IBaseDialog * { return TelegramInformerDialog::instance(); });
    InformerFilter::Windows::setDialogProvider(
        []() -> IBaseDialog * { return InformerFilterDialog::instance(); });
    IInformerClient::Windows::setDialogProvider(
        []() -> IBaseDialog * { return InformerClientDialog::instance(); });
    // A graph's block shows its series' rows; both live in the graph forms.
    GraphModel::setGuiItemMaker([](GraphModel *graph) -> QSharedPointer<QWidget> {
        QSharedPointer<GuiGraphItem> block(new GuiGraphItem);
        block->setGraph(graph);
        return block;
    });
    SeriesModel::setGuiItemMaker([](SeriesModel *series) -> QSharedPointer<QWidget> {
        QSharedPointer<GuiSeriesItem> row(new GuiSeriesItem);
        row->setObject(series);
        return row;
    });
    // The one graph window serves every graph, as a page of the main window's central
    // stack; showObjectDialog binds it to the graph shown.
    GraphModel::setDialogProvider([]() -> IBaseDialog * { return GraphForm::instance(); });
    GraphModel::setBoundDialogProvider(
        [](GraphModel *) -> IBaseDialog * { return GraphForm::instance(); });
    // A scheme's block in the side list and its one window, as for graphs; each item kind
    // makes its widget on the canvas it is given.
    SchemeModel::Windows::setGuiItemMaker([](SchemeModel *scheme) -> QSharedPointer<QWidget> {
        return QSharedPointer<QWidget>(new SchemeIcon(scheme), &QObject::deleteLater);
    });
    SchemeModel::Windows::setDialogProvider(
        []() -> IBaseDialog * { return SchemeForm::instance(); });
    SchemeModel::Windows::setBoundDialogProvider(
        [](SchemeModel *) -> IBaseDialog * { return SchemeForm::instance(); });
    SchemeItemModel::setItemGuiMaker(
        SchemeItemAnalogSensorModel::staticTypeName(),
        [](SchemeItemModel *item, SchemeGui *canvas) -> SchemeItemGui * {
            return new SchemeItemGuiText(item, canvas, QStringLiteral("Value"));
        });
    SchemeItemModel::setItemGuiMaker(
        SchemeItemSensorCaptionModel::staticTypeName(),
        [](SchemeItemModel *item, SchemeGui *canvas) -> SchemeItemGui * {
            return new SchemeItemGuiText(item, canvas, QStringLiteral("Caption"));
        });
    SchemeItemModel::setItemGuiMaker(
        SchemeItemIconSensorModel::staticTypeName(),
        [](SchemeItemModel *item, SchemeGui *canvas) -> SchemeItemGui * {
            return new SchemeItemGuiImage(item, canvas);
        });
    // Value and caption items are edited by their font, icons by their size.
    for (const QString &kind : {SchemeItemAnalogSensorModel::staticTypeName(),
                                SchemeItemSensorCaptionModel::staticTypeName()})
        SchemeItemModel::setItemDialogMaker(
            kind, [](SchemeItemModel *item, SchemeGui *canvas) -> QWidget * {
                return new SchemeItemFontDialog(item, canvas);
            });
    SchemeItemModel::setItemDialogMaker(SchemeItemIconSensorModel::staticTypeName(),
                                        [](SchemeItemModel *item, SchemeGui *canvas) -> QWidget * {
                                            return new SchemeItemIconDialog(item, canvas);
                                        });

    timerUpdateWindow = new QTimer(this);
    selectedChannels = new VeltoDeviceList;
    groupSelection().group = selectedChannels;
    groupSelection().setSelectedTypeName(QString());
    setChannelSelection(&groupSelection());
    connect(timerUpdateWindow, &QTimer::timeout, this, &IVeltoApplication::onTimerUpdateWindow,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    dbLostEvent = new VeltoEvent(VeltoEvent::TypeError, QStringLiteral("База данных отключилась"),
                                 false, QStringLiteral("База данных подключилась"), true);
    dbLostEvent->setName(QStringLiteral("application.db.lost"));
    dbLostEvent->setOwner(nullptr);
    // Acknowledged by itself when the server is back, yet a person must see the outage while
    // it lasts: its row and sound stay in the pop-up until then.
    dbLostEvent->setShownWhileRaised(true);
    dbRestoreEvent
        = new VeltoEvent(VeltoEvent::TypeInfo, QStringLiteral("База данных подключилась"), false,
                         QStringLiteral("База данных отключилась"), true);
    dbRestoreEvent->setName(QStringLiteral("application.db.restore"));
    dbRestoreEvent->setOwner(nullptr);
    bugDetectedEvent = new VeltoEvent(
        VeltoEvent::TypeInfo,
        QStringLiteral("Обнаружено некорректное поведение программы, отправьте папку Logs "
                       "разработчикам!"),
        false, QString(), true);
    bugDetectedEvent->setName(QStringLiteral("application.bug.detected"));
    // Clients name these events with the object id 0.
    setApplicationEventFinder([this](const QString &name) -> VeltoEvent * {
        for (VeltoEvent *event : {dbLostEvent, dbRestoreEvent, bugDetectedEvent})
            if (event->getName() == name)
                return event;
        return nullptr;
    });
    setApplicationEventLister([this] {
        return QList<VeltoEvent *> {dbLostEvent, dbRestoreEvent, bugDetectedEvent};
    });
}

IVeltoApplication::~IVeltoApplication()
{
    // The hooks must not reach an application that is gone.
    setObjectLookup(ObjectLookupFunction());
    setAnyObjectLookup(ObjectLookupFunction());
    setObjectEnumerator(ObjectEnumerateFunction());
    setObjectRegistryClearer({});
    setObjectCreator(ObjectCreateFunction());
    setObjectRegistrar(ObjectActionFunction());
    setObjectRemover(ObjectActionFunction());
    setObjectIdReserver({});
    setBugDetectedEventSource(ApplicationEventFunction());
    setClientEditCheck({});
    PollClient::setListUpdateSuspendHook({});
    IPollService::setGuiItemMaker({});
    IPollService::setDialogProvider({});
    VeltoDevice::setGuiItemMaker({});
    VeltoDevice::setDialogProvider({});
    VeltoRfDevice::setGuiItemMaker({});
    VeltoRfDevice::setLostChannelFinder({});
    VeltoRfDevice::setDialogProvider({});
    LightSchedule::Windows::setGuiItemMaker({});
    DaySchedule::Windows::setGuiItemMaker({});
    LightSchedule::setDialogProvider({});
    DaySchedule::setDialogProvider({});
    User::setGuiItemMaker({});
    User::setDialogProvider({});
    setShowObjectEditor({});
    setObjectDeleteConfirmer({});
    LightControlDevice::setGuiItemMaker({});
    LightControlDevice::setDialogProvider({});
    IChannel::setLightToolTipLines({});
    InformerFilter::Windows::setGuiItemMaker({});
    IInformerClient::Windows::setGuiItemMaker({});
    IInformer::Windows::setGuiItemMaker({});
    SmsInformer::Windows::setDialogProvider({});
    MailSmtpServerSetup::Windows::setDialogProvider({});
    TelegramInformer::Windows::setDialogProvider({});
    InformerFilter::Windows::setDialogProvider({});
    IInformerClient::Windows::setDialogProvider({});
    GraphModel::setGuiItemMaker({});
    SeriesModel::setGuiItemMaker({});
    GraphModel::setDialogProvider({});
    GraphModel::setBoundDialogProvider({});
    SchemeModel::Windows::setGuiItemMaker({});
    SchemeModel::Windows::setDialogProvider({});
    SchemeModel::Windows::setBoundDialogProvider({});
    for (const QString &kind : {SchemeItemAnalogSensorModel::staticTypeName(),
                                SchemeItemSensorCaptionModel::staticTypeName(),
                                SchemeItemIconSensorModel::staticTypeName()}) {
        SchemeItemModel::setItemGuiMaker(kind, {});
        SchemeItemModel::setItemDialogMaker(kind, {});
    }
    if (channelSelection() == &groupSelection())
        setChannelSelection(nullptr);
    setApplicationEventFinder(ApplicationEventFinder());
    setApplicationEventLister(ApplicationEventLister());
    if (getApplication() == this)
        setApplication(nullptr);
}

DBConnector *IVeltoApplication::getDbConnector()
{
    return DBConnector::instance();
}

QSettings *IVeltoApplication::getSettings()
{
    return settingsStore();
}

IDBParamContainer *IVeltoApplication::getObject(int id)
{
    if (id < 1 || id > listObject.size())
        return nullptr;
    return listObject.at(id - 1);
}

IDBParamContainer *IVeltoApplication::getAnyObject(int id)
{
    if (IDBParamContainer *object = getObject(id))
        return object;
    if (id >= 1 && id <= listDeletedObject.size())
        return listDeletedObject.at(id - 1);
    return nullptr;
}

int IVeltoApplication::assignNewId(IDBParamContainer *object)
{
    const QString &type = object->getTypeName();
    // An id is never given twice: a deleted row keeps its values and, for a channel, its
    // value history, and the start-up load does not reserve deleted ids. So the new id lies
    // above every row the database holds, deleted ones and other workstations' included,
    // and above both registries.
    const int next = getNextObjectIdFromDB();
    if (next < 1) {
        writeDebugLogByType(
            QStringLiteral("Error add object. No free object id in the database (%1)").arg(next), 0,
            0);
        qCDebug(logCategoryWarning()) << "Error add object. No free object id" << next;
        return 0;
    }
    const int id = qMax(qMax(listObject.size(), listDeletedObject.size()) + 1, next);
    const int status = checkObjectRecordInDB(id, type);
    if (status != ObjectRecordMissing) {
        // Another workstation took it meanwhile, or the lookup failed: no id can be trusted.
        writeDebugLogByType(
            QStringLiteral("Error add object. Object id %1 is not free (%2)").arg(id).arg(status),
            0, 0);
        return 0;
    }
    if (!saveObjectTypeToDB(id, type)) {
        writeDebugLogByType(QStringLiteral("Error add object. Object row %1 not stored").arg(id), 0,
                            0);
        return 0;
    }
    object->setId(id);
    // A program-wide single object keeps the id it already has.
    return object->getId();
}

void IVeltoApplication::addObject(IDBParamContainer *object)
{
    if (!object)
        return;
    int id = object->getId();
    if (id < 1) {
        id = assignNewId(object);
        if (id < 1)
            return;
    }
    if (id > listObject.size())
        listObject.resize(id);
    IDBParamContainer *present = listObject.at(id - 1);
    if (present == object)
        return; // already registered under this id
    if (present) {
        writeDebugLogByType(QStringLiteral("Error add object. Another object is here"), 0, 0);
        qCDebug(logCategoryInfo()) << "Restore object - error get quote id=" << id;
        return;
    }
    // One object per id: a deleted copy of the id (a channel deleted and loaded again in
    // this run) leaves the registry of deleted objects, or an export would write both and
    // the old one over the new. It is not freed: journals, graphs and raised events of the
    // run may still point at it.
    if (id <= listDeletedObject.size() && listDeletedObject.at(id - 1) != object)
        listDeletedObject[id - 1] = nullptr;
    listObject[id - 1] = object;
    object->addToTypeList();
    AddObjectPollCommand::sendObjectInfo(object);
}

void IVeltoApplication::resizeSecondList(int n)
{
    if (listDeletedObject.size() < n)
        listDeletedObject.resize(n);
}

void IVeltoApplication::delObject(IDBParamContainer *object, Session *session)
{
    if (!object)
        return;
    const int id = object->getId();
    // A client's objects are the serving workstation's: deleted there, they leave this copy
    // with its broadcast.
    if (clientMode) {
        if (id >= 1)
            ObjectDelPollCommand::requestDelete(id, object->getCaption());
        return;
    }
    auto *device = dynamic_cast<IDevice *>(object);
    if (device && isPolledDeviceType(object->getTypeName())) {
        // No connection polls a deleted device, and no channel keeps feeding from it.
        forEachPollService([device](IPollService *service) { service->removeDevice(device); });
        device->forEachChannel(
            [](IChannel *channel) { channel->setDevice(nullptr, channel->getChannelIndex()); });
        if (auto *modbus = qobject_cast<ModbusDevice *>(device))
            modbus->setFlag(false);
    }
    logProcessor.addLog(id, QStringLiteral("Удаление объекта"), QJsonObject(), session, QString());
    removeFromListObject(id);
    flagObjectDeletedInDB(id);
    ObjectDelPollCommand::sendObjectDeleted(id);
}

void IVeltoApplication::delObjectNoSession(IDBParamContainer *object)
{
    delObject(object, nullptr);
}

void IVeltoApplication::confirmDelete(IDBParamContainer *object)
{
    if (!object)
        return;
    const QMessageBox::StandardButton answer = messageBoxes()->question(
        nullptr, QStringLiteral("Удаление"),
        QStringLiteral("Вы уверены, что хотите удалить \n") + object->getCaption(),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        delObject(object, nullptr);
}

void IVeltoApplication::releasePollService(IPollService *service)
{
    if (!service)
        return;
    service->detachAllDevices();
    // The registry of deleted objects must not hand out the connection once it is freed.
    connect(service, &QObject::destroyed, this, [this](QObject *gone) {
        for (auto *list : {&listObject, &listDeletedObject}) {
            for (IDBParamContainer *&entry : *list) {
                if (static_cast<QObject *>(entry) == gone)
                    entry = nullptr;
            }
        }
    });
    service->deleteLater();
    delObject(service, nullptr);
}

void IVeltoApplication::appendTypeObject(IDBParamContainer *object)
{
    listTypeObject.append(object);
}

IDBParamContainer *IVeltoApplication::findTypeObject(const QString &typeName)
{
    for (const QPointer<IDBParamContainer> &object : qAsConst(listTypeObject)) {
        if (object && object->getTypeName() == typeName)
            return object.data();
    }
    return nullptr;
}

IDBParamContainer *IVeltoApplication::getTypeObject(int index)
{
    if (index < 0 || index >= listTypeObject.size())
        return nullptr;
    return listTypeObject.at(index).data();
}

void IVeltoApplication::removeFromListObject(int id)
{
    const QVector<IDBParamContainer *> snapshot = listObject;
    IDBParamContainer *found = nullptr;
    for (IDBParamContainer *object : snapshot) {
        if (object && object->getId() == id) {
            found = object;
            break;
        }
    }
    if (!found) {
        writeDebugLogByType(
            QStringLiteral("Error delete object. Object is not found in listObject"), 0, 0);
        return;
    }
    const int index = listObject.indexOf(found);
    if (index < 0)
        return;
    listObject[index] = nullptr;
    found->removeFromTypeList();
    putInSecondList(found);
    found->afterDelete();
    found->emitDeleted();
}

void IVeltoApplication::putInSecondList(IDBParamContainer *object)
{
    if (!object || object->getId() < 1)
        return;
    const int id = object->getId();
    if (listDeletedObject.size() < id)
        listDeletedObject.resize(id);
    listDeletedObject[id - 1] = object;
}

void IVeltoApplication::removeFromSecondList(IDBParamContainer *object)
{
    if (!object || !listDeletedObject.contains(object))
        return;
    std::replace(listDeletedObject.begin(), listDeletedObject.end(), object,
                 static_cast<IDBParamContainer *>(nullptr));
    // Freed here: no registry may keep the pointer.
    if (listObject.contains(object)) {
        object->removeFromTypeList();
        std::replace(listObject.begin(), listObject.end(), object,
                     static_cast<IDBParamContainer *>(nullptr));
    }
    delete object;
}

void IVeltoApplication::modifyObject(const QString &text)
{
    ModifyObjectPollCommand::sendModify(text);
}

void IVeltoApplication::onObjectParamChanged(const QString &text)
{
    if (text == QLatin1String("order"))
        emit extScrollListNeedUpdate();
}

IDBParamContainer *IVeltoApplication::createObject(const QString &typeKey)
{
    // A client draws no ids and stores no rows of its own: its new objects are made by the
    // serving workstation (createObjectForUser asks for them) and arrive with its broadcast.
    // A program-wide object is still handed out.
    if (clientMode) {
        IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(typeKey);
        IDBParamContainer *shared = factory ? factory->create() : nullptr;
        if (shared && shared->isSingleInstance())
            return shared;
        delete shared;
        writeDebugLog(QStringLiteral("No object of type %1 made on a client").arg(typeKey),
                      DebugLogs::error(), 0);
        return nullptr;
    }
    IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(typeKey);
    if (!factory) {
        writeDebugLog(QStringLiteral("Missed6 object factory ") + typeKey, DebugLogs::error(), 0);
        return nullptr;
    }
    IDBParamContainer *object = factory->create();
    if (!object) {
        writeDebugLog(QStringLiteral("Factory created no object ") + typeKey, DebugLogs::error(),
                      0);
        return nullptr;
    }
    addObject(object);
    return object;
}

void IVeltoApplication::forEachObject(const std::function<void(IDBParamContainer *)> &fn)
{
    if (!fn)
        return;
    const QVector<IDBParamContainer *> snapshot = listObject;
    for (IDBParamContainer *object : snapshot) {
        if (object)
            fn(object);
    }
}

void IVeltoApplication::clearObjects()
{
    for (IDBParamContainer *object : qAsConst(listObject)) {
        if (object)
            object->removeFromTypeList();
    }
    for (IDBParamContainer *object : qAsConst(listDeletedObject)) {
        if (object)
            object->removeFromTypeList();
    }
    listObject.clear();
    listDeletedObject.clear();
}

QString IVeltoApplication::allowedText(bool allowed)
{
    return allowed ? QStringLiteral("Разрешено") : QStringLiteral("Запрещено");
}

void IVeltoApplication::onNewDataForRemoteClient(QSharedPointer<SreqCach> request)
{
    ChannelCacheDTLoadPollCommand::answerRemoteClient(request);
}
