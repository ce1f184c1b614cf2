/*
 * Turns the live object registry into a JSON array and writes it to a file, once on request or
 * again at each tick of a timer. Both ways go through writeRegistryDumpIfAsked, which has
 * registryDump walk the objects and then replaces the target file as a whole. The environment
 * variables are the switch: without a path nothing is written and no timer is made. The path is
 * read afresh for each write, so no state is kept between dumps.
 */
#include "app/registrydump.h"

#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "model/dbparamcontainerlist.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "model/veltofile.h"
#include "scheme/schememodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace {

// A parameter counts as secret by its own flag or by its name alone, so one that lacks the flag is
// still masked when its key is a known secret one.
QString dumpedValue(const IDBParam *param)
{
    const QString value = param->toString();
    if (!param->isSecret() && !IDBParam::isSecretKey(param->getName()))
        return value;
    if (value.isEmpty() || value == QLatin1String("***"))
        return value;
    return QStringLiteral("(held)");
}

// Parameters of all nesting levels land in one flat object. Inserting an existing key replaces its
// value, so where names repeat, the container visited last wins.
void addParams(const IDBParamContainer *object, QJsonObject &params)
{
    for (const IDBParam *param : object->getParams())
        params.insert(param->getName(), dumpedValue(param));
    for (const IDBParamContainer *nested : object->getSubContainers())
        addParams(nested, params);
}

} // namespace

QJsonDocument registryDump(IVeltoApplication *application)
{
    QJsonArray list;
    if (!application)
        return QJsonDocument(list);
    // The registry is kept by id, so the walk comes in id order.
    application->forEachObject([&list](IDBParamContainer *object) {
        QJsonObject entry;
        entry.insert(QStringLiteral("id"), object->getId());
        entry.insert(QStringLiteral("type"), object->getTypeName());
        entry.insert(QStringLiteral("caption"), object->getCaption());
        entry.insert(QStringLiteral("deleted"), object->isDeleted());
        QJsonObject params;
        addParams(object, params);
        entry.insert(QStringLiteral("params"), params);
        QList<int> children;
        if (DBParamContainerList *links = object->getConnections())
            links->forEachIndexed(
                [&children](IDBParamContainer *child, int) { children.append(child->getId()); });
        // Sorted so that two runs that linked the same children in a different order give the same
        // dump.
        std::sort(children.begin(), children.end());
        QJsonArray linkIds;
        for (int id : qAsConst(children))
            linkIds.append(id);
        entry.insert(QStringLiteral("links"), linkIds);
        // Run-time state the mirroring carries besides the parameters.
        QJsonObject events;
        // An event slot without an object is left out rather than written with a made-up state.
        for (auto it = object->getEvents().cbegin(); it != object->getEvents().cend(); ++it) {
            if (it.value())
                events.insert(it.key(), it.value()->getState());
        }
        entry.insert(QStringLiteral("events"), events);
        if (auto *channel = dynamic_cast<IChannel *>(object))
            entry.insert(QStringLiteral("value"), channel->getValue());
        // A stored file's local copy: its load state and the hash of what the copy holds.
        if (auto *file = qobject_cast<VeltoFile *>(object)) {
            entry.insert(QStringLiteral("loadState"), file->getLoadState());
            entry.insert(QStringLiteral("copyHash"),
                         file->hasCachePath() ? VeltoFile::getFileHash(file->getCaption())
                                              : QString());
        }
        // What a scheme draws: the size of its picture as loaded, and its items.
        if (auto *scheme = qobject_cast<SchemeModel *>(object)) {
            entry.insert(QStringLiteral("image"),
                         QStringLiteral("%1x%2")
                             .arg(scheme->getImage().width())
                             .arg(scheme->getImage().height()));
            entry.insert(QStringLiteral("items"), scheme->itemCount());
        }
        list.append(entry);
    });
    return QJsonDocument(list);
}

QString registryDumpPath()
{
    return qEnvironmentVariable("VELTONIMAR_TEST_DUMP_REGISTRY");
}

bool writeRegistryDumpIfAsked(IVeltoApplication *application)
{
    const QString path = registryDumpPath();
    if (path.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and renames it on commit, so a check that reads during
    // a rewrite finds the former dump or the new one, not half of one. If the write fails, commit
    // is not reached and the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(registryDump(application).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        writeDebugLog(QStringLiteral("The registry dump could not be written to ") + path,
                      DebugLogs::error());
        return false;
    }
    return true;
}

void startRegistryDumpTimerIfAsked(IVeltoApplication *application)
{
    if (!application || registryDumpPath().isEmpty())
        return;
    bool ok = false;
    const int interval = qEnvironmentVariableIntValue("VELTONIMAR_TEST_DUMP_EVERY_MS", &ok);
    if (!ok || interval <= 0)
        return;
    // The application is the timer's parent and the context of the connection, so the ticks end
    // with it and the captured pointer is not used afterwards.
    auto *timer = new QTimer(application);
    // A request for 20 ms runs at 100 ms, one for 250 ms stays as it is.
    timer->setInterval(qMax(100, interval));
    QObject::connect(timer, &QTimer::timeout, application,
                     [application] { writeRegistryDumpIfAsked(application); });
    timer->start();
}
