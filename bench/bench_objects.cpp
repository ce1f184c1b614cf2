// Rates of the object model without a database:
//  - objects created through the factory registry, given an id and filled with their stored
//    values by option id (as the start-up load does), then filed in their type list;
//  - the same objects filled by key through setParamFromStringByName (as an import does:
//    the change path with broadcast and change timer, but without the history write, which
//    bench_dbwrite measures against a real server: the objects are given id 0 first);
//  - moveDown across a type list of that size (renumbering every time).
// Usage: bench_objects [objects]   (default 20000)

#include "base/clock.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "model/paramkeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

// A device-like object with a dozen catalogue parameters of four value types.
class BenchDevice : public IDBParamContainer
{
public:
    BenchDevice()
    {
        for (IDBParam *p : std::initializer_list<IDBParam *> {
                 &name, &lostEventType, &lostMessage, &showAkbLevel, &setupsChanged, &state,
                 &lostTime, &pollServiceId, &address, &lostRequestPeriod, &repeatCount, &readTime,
                 &lostEvent})
            addParam(p);
    }
    static const QString &staticTypeName()
    {
        static const QString text = QStringLiteral("benchDevice");
        return text;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return name.value; }
    void afterDelete() override { }
    void setOrder(int o) override { order = o; }
    int getOrder() const override { return order; }
    DBParamContainerList *typeList() override
    {
        return &DBParamContainerListType<BenchDevice>::instance();
    }

    Params::device_name name;
    Params::device_lostEventType lostEventType;
    Params::device_lostMessage lostMessage;
    Params::device_showAkbLevel showAkbLevel;
    Params::device_DevSetupsChanged setupsChanged;
    Params::device_state state;
    Params::device_lostTime lostTime;
    Params::device_pollServiceID pollServiceId;
    Params::device_address address;
    Params::device_lostRequestPeriod lostRequestPeriod;
    Params::device_repeatePackCount repeatCount;
    Params::device_readTime readTime;
    Params::device_lostEvent lostEvent;
    int order = 0;
};

NewObjectFactory<BenchDevice> benchDeviceFactory;

double perSecond(int n, qint64 ns)
{
    return ns > 0 ? n * 1e9 / double(ns) : 0;
}

void report(const char *what, int n, qint64 ns)
{
    out << QString::asprintf("%-52s %8d %12.0f /s\n", what, n, perSecond(n, ns));
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 20000;

    // Option ids as the start-up load gives them.
    BenchDevice prototype;
    QList<QPair<int, QString>> values;
    int nextId = 1;
    for (IDBParam *p : prototype.getParams()) {
        if (p->optionId() < 0)
            IDBParam::setOptionId(p->getName(), nextId++);
        values.append({p->optionId(), p->toString()});
    }
    values[0].second = QStringLiteral("Печь сушильная");
    values[5].second = QStringLiteral("2");
    values[8].second = QStringLiteral("17");

    auto &list = DBParamContainerListType<BenchDevice>::instance();
    std::vector<std::unique_ptr<IDBParamContainer>> objects;
    objects.reserve(count);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        IDBParamContainer *object = objectFactoryRegistry()->createByType("benchDevice");
        object->setId(i + 1);
        for (const auto &v : values)
            object->setParamValueById(v.first, v.second);
        object->addToTypeList();
        objects.emplace_back(object);
    }
    report("create + setId + fill by option id + file", count, timer.nsecsElapsed());

    // Id 0: no history row is written (type lists keep them under their filed ids).
    for (auto &object : objects)
        object->setId(0);
    timer.restart();
    for (int i = 0; i < count; ++i) {
        IDBParamContainer *object = objects[i].get();
        object->setParamFromStringByName("device.name", QString::number(i));
        object->setParamFromStringByName("device.address", QString::number(i % 250));
        object->setParamFromStringByName("device.readTime", QStringLiteral("750"));
    }
    report("3 x setParamFromStringByName (change path)", count, timer.nsecsElapsed());

    const int moves = qMin(count, 200);
    timer.restart();
    for (int i = 0; i < moves; ++i)
        list.moveDown(i + 1);
    report(qPrintable(QStringLiteral("moveDown in a list of %1").arg(count)), moves,
           timer.nsecsElapsed());

    timer.restart();
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += list.getById(i + 1) ? 1 : 0;
    report("getById", count, timer.nsecsElapsed());

    timer.restart();
    objects.clear(); // each object leaves its list as it goes
    report("destroy (leaving the type list)", count, timer.nsecsElapsed());
    return found == count && list.count() == 0 ? 0 : 1;
}
