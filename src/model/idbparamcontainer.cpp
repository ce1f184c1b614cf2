#include "model/idbparamcontainer.h"

#include "app/debuglog.h"
#include "events/veltoevent.h"
#include "model/dbparamcontainerlist.h"
#include "model/idbparam.h"

namespace {
bool s_changeNotifySuspended = false;
}

IDBParamContainer::IDBParamContainer() : QObject(nullptr)
{
    changeTimer.setSingleShot(false);
    connect(&changeTimer, &QTimer::timeout, this, &IDBParamContainer::onChangeTimer,
            Qt::UniqueConnection);
}

IDBParamContainer::~IDBParamContainer()
{
    changeTimer.stop();
    delete connections;
    delete parents;
}

// The message map and the export record are built by their own source; these defaults
// carry no data so that a type without them neither claims nor reads anything.
QVariantMap IDBParamContainer::getJsonObject()
{
    return QVariantMap();
}

bool IDBParamContainer::setJsonObject(const QVariantMap &)
{
    return false;
}

void IDBParamContainer::exportData(ExportImportStream &) { }

void IDBParamContainer::importData(ExportImportStream &) { }

void IDBParamContainer::addToTypeList()
{
    if (DBParamContainerList *list = typeList())
        list->addContainer(this, -1);
}

void IDBParamContainer::removeFromTypeList()
{
    DBParamContainerList *list = typeList();
    // Only this object leaves: another object filed under the same id stays.
    if (list && id > 0 && list->getContainerById(id) == this)
        list->removeById(id);
}

IDBParamContainer::GuiItems IDBParamContainer::getGuiItems()
{
    return GuiItems();
}

IBaseDialog *IDBParamContainer::getDialog()
{
    return nullptr;
}

void IDBParamContainer::updateEvents() { }

bool IDBParamContainer::isActive() const
{
    return true;
}

DBParamContainerList *IDBParamContainer::typeList()
{
    return nullptr;
}

bool IDBParamContainer::acceptConnection(IDBParamContainer *)
{
    return false;
}

void IDBParamContainer::setId(int newId)
{
    if (singleInstance && id > 0 && newId != id) {
        const QString text = QStringLiteral("Single object %1 keeps id %2, second id %3 refused")
                                 .arg(getTypeName())
                                 .arg(id)
                                 .arg(newId);
        writeDebugLogByType(text, 0, 0);
        qCDebug(logCategoryWarning()) << text;
        return;
    }
    id = newId;
    for (IDBParamContainer *container : qAsConst(subContainers))
        container->setId(newId);
}

IDBParam *IDBParamContainer::addParam(IDBParam *param)
{
    if (!param)
        return nullptr;
    params.append(param);
    param->owner = this;
    return param;
}

IDBParamContainer *IDBParamContainer::addSubContainer(IDBParamContainer *container)
{
    if (!container)
        return nullptr;
    // A container that holds itself, directly or through its holders, would make every
    // search and setId recurse without end.
    for (const IDBParamContainer *holder = this; holder; holder = holder->parentContainer) {
        if (holder == container) {
            const QString text = QStringLiteral("Nested container refused for %1: it holds "
                                                "this object")
                                     .arg(getTypeName());
            writeDebugLogByType(text, 0, 0);
            qCDebug(logCategoryWarning()) << text;
            return nullptr;
        }
    }
    subContainers.append(container);
    container->parentContainer = this;
    return container;
}

void IDBParamContainer::addEvent(VeltoEvent *event, const QString &name)
{
    if (!event)
        return;
    events.insert(name, event);
    event->setOwner(this);
    event->setName(name);
}

VeltoEvent *IDBParamContainer::getEvent(const QString &name) const
{
    return events.value(name, nullptr);
}

void IDBParamContainer::forEachEvent(const EventCallback &fn) const
{
    if (!fn)
        return;
    for (VeltoEvent *event : events)
        fn(event);
    for (const IDBParamContainer *container : subContainers)
        container->forEachEvent(fn);
}

IDBParam *IDBParamContainer::findParam(const QString &key, IDBParamContainer **holder) const
{
    for (IDBParam *param : params) {
        if (param->getName() == key) {
            if (holder)
                *holder = const_cast<IDBParamContainer *>(this);
            return param;
        }
    }
    for (const IDBParamContainer *container : subContainers) {
        if (IDBParam *param = container->findParam(key, holder))
            return param;
    }
    return nullptr;
}

IDBParam *IDBParamContainer::findParamByName(const QString &key) const
{
    return findParam(key, nullptr);
}

IDBParam *IDBParamContainer::findParamById(int optionId) const
{
    if (optionId < 1)
        return nullptr;
    for (IDBParam *param : params) {
        if (param->optionId() == optionId)
            return param;
    }
    for (const IDBParamContainer *container : subContainers) {
        if (IDBParam *param = container->findParamById(optionId))
            return param;
    }
    return nullptr;
}

bool IDBParamContainer::setParamFromStringByName(const QString &key, const QString &text)
{
    IDBParam *param = findParam(key, nullptr);
    if (!param)
        return false;
    param->setFromString(text);
    return true;
}

bool IDBParamContainer::loadParamValueByName(const QString &key, const QString &text)
{
    IDBParamContainer *holder = nullptr;
    IDBParam *param = findParam(key, &holder);
    if (!param)
        return false;
    param->loadFromString(text);
    holder->scheduleChanged();
    return true;
}

bool IDBParamContainer::setParamValueByName(const QString &key, const QString &text,
                                            Session *session)
{
    IDBParam *param = findParam(key, nullptr);
    if (!param)
        return false;
    const QString oldText = param->toString();
    if (param->setFromString(text) != 0)
        param->logChange(oldText, text, session, false);
    return true;
}

int IDBParamContainer::setParamValueById(int optionId, const QString &text, bool quiet)
{
    if (optionId >= 1) {
        for (IDBParam *param : qAsConst(params)) {
            if (param->optionId() == optionId)
                return param->loadFromString(text);
        }
        for (IDBParamContainer *container : qAsConst(subContainers)) {
            const int result = container->setParamValueById(optionId, text, true);
            if (result != 0)
                return result;
        }
    }
    if (!quiet) {
        const QString text = QStringLiteral("Setup param value for %1. Havn't param with id= %2")
                                 .arg(getTypeName())
                                 .arg(optionId);
        writeDebugLogByType(text, 0, 0);
        qCDebug(logCategoryInfo()) << text;
    }
    return 0;
}

void IDBParamContainer::scheduleChanged()
{
    if (s_changeNotifySuspended)
        return;
    changeTimer.start(changeIntervalMs);
}

void IDBParamContainer::onChangeTimer()
{
    changeTimer.stop();
    emit changed();
}

void IDBParamContainer::suspendChangeNotify()
{
    s_changeNotifySuspended = true;
}

void IDBParamContainer::resumeChangeNotify()
{
    s_changeNotifySuspended = false;
}

bool IDBParamContainer::isChangeNotifySuspended()
{
    return s_changeNotifySuspended;
}
