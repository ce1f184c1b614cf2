// Start-up load of stored objects against the raw read of the same rows:
//  - loadObjects(0): object rows, factories, registration and the current values of every
//    parameter (actualoptions joined to options, in batches of object ids);
//  - the bare read of the rows the load needs, on the same pooled connection: the object rows
//    and every current value, each one plain SELECT read forward only, each row's columns
//    taken as numbers and text. Not the load's own statements: the floor that the server and
//    the driver set for those rows, whatever way the load asks for them.
// Each runs at the given number of objects and then at the larger number (unless given, the
// most the store holds: objects.id is a SMALLINT UNSIGNED, so 65 535). The figures are the
// medians of the rounds (the smaller number's rounds are short, so it runs three times as many:
// one round held up by the machine does not decide its median). Goals: at the smaller number the
// load within smallGoal times the raw read; from the smaller number to the larger one the load's
// time grows at most growthGoal times as much as the raw read's. Usage: bench_load [objects]
// [rounds] [larger objects]
//        (default 2000 objects of 30 parameters, 3 rounds, 65 535 objects)

#include "benchgoals.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "model/dbparamwithname.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>

namespace {

VELTO_PARAM_CLASS(BenchP00, int, "benchload.p00", "Параметр 0");
VELTO_PARAM_CLASS(BenchP01, int, "benchload.p01", "Параметр 1");
VELTO_PARAM_CLASS(BenchP02, int, "benchload.p02", "Параметр 2");
VELTO_PARAM_CLASS(BenchP03, int, "benchload.p03", "Параметр 3");
VELTO_PARAM_CLASS(BenchP04, int, "benchload.p04", "Параметр 4");
VELTO_PARAM_CLASS(BenchP05, int, "benchload.p05", "Параметр 5");
VELTO_PARAM_CLASS(BenchP06, int, "benchload.p06", "Параметр 6");
VELTO_PARAM_CLASS(BenchP07, int, "benchload.p07", "Параметр 7");
VELTO_PARAM_CLASS(BenchP08, int, "benchload.p08", "Параметр 8");
VELTO_PARAM_CLASS(BenchP09, int, "benchload.p09", "Параметр 9");
VELTO_PARAM_CLASS(BenchP10, int, "benchload.p10", "Параметр 10");
VELTO_PARAM_CLASS(BenchP11, int, "benchload.p11", "Параметр 11");
VELTO_PARAM_CLASS(BenchP12, int, "benchload.p12", "Параметр 12");
VELTO_PARAM_CLASS(BenchP13, int, "benchload.p13", "Параметр 13");
VELTO_PARAM_CLASS(BenchP14, int, "benchload.p14", "Параметр 14");
VELTO_PARAM_CLASS(BenchP15, int, "benchload.p15", "Параметр 15");
VELTO_PARAM_CLASS(BenchP16, int, "benchload.p16", "Параметр 16");
VELTO_PARAM_CLASS(BenchP17, int, "benchload.p17", "Параметр 17");
VELTO_PARAM_CLASS(BenchP18, int, "benchload.p18", "Параметр 18");
VELTO_PARAM_CLASS(BenchP19, int, "benchload.p19", "Параметр 19");
VELTO_PARAM_CLASS(BenchP20, int, "benchload.p20", "Параметр 20");
VELTO_PARAM_CLASS(BenchP21, int, "benchload.p21", "Параметр 21");
VELTO_PARAM_CLASS(BenchP22, int, "benchload.p22", "Параметр 22");
VELTO_PARAM_CLASS(BenchP23, int, "benchload.p23", "Параметр 23");
VELTO_PARAM_CLASS(BenchP24, int, "benchload.p24", "Параметр 24");
VELTO_PARAM_CLASS(BenchP25, int, "benchload.p25", "Параметр 25");
VELTO_PARAM_CLASS(BenchP26, int, "benchload.p26", "Параметр 26");
VELTO_PARAM_CLASS(BenchP27, int, "benchload.p27", "Параметр 27");
VELTO_PARAM_CLASS(BenchP28, int, "benchload.p28", "Параметр 28");
VELTO_PARAM_CLASS(BenchP29, int, "benchload.p29", "Параметр 29");

class BenchObject : public IDBParamContainer
{
public:
    BenchObject()
    {
        addParam(&p00);
        addParam(&p01);
        addParam(&p02);
        addParam(&p03);
        addParam(&p04);
        addParam(&p05);
        addParam(&p06);
        addParam(&p07);
        addParam(&p08);
        addParam(&p09);
        addParam(&p10);
        addParam(&p11);
        addParam(&p12);
        addParam(&p13);
        addParam(&p14);
        addParam(&p15);
        addParam(&p16);
        addParam(&p17);
        addParam(&p18);
        addParam(&p19);
        addParam(&p20);
        addParam(&p21);
        addParam(&p22);
        addParam(&p23);
        addParam(&p24);
        addParam(&p25);
        addParam(&p26);
        addParam(&p27);
        addParam(&p28);
        addParam(&p29);
    }
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("benchLoad");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return staticTypeName(); }
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return 0; }

    BenchP00 p00 {0};
    BenchP01 p01 {0};
    BenchP02 p02 {0};
    BenchP03 p03 {0};
    BenchP04 p04 {0};
    BenchP05 p05 {0};
    BenchP06 p06 {0};
    BenchP07 p07 {0};
    BenchP08 p08 {0};
    BenchP09 p09 {0};
    BenchP10 p10 {0};
    BenchP11 p11 {0};
    BenchP12 p12 {0};
    BenchP13 p13 {0};
    BenchP14 p14 {0};
    BenchP15 p15 {0};
    BenchP16 p16 {0};
    BenchP17 p17 {0};
    BenchP18 p18 {0};
    BenchP19 p19 {0};
    BenchP20 p20 {0};
    BenchP21 p21 {0};
    BenchP22 p22 {0};
    BenchP23 p23 {0};
    BenchP24 p24 {0};
    BenchP25 p25 {0};
    BenchP26 p26 {0};
    BenchP27 p27 {0};
    BenchP28 p28 {0};
    BenchP29 p29 {0};
};

NewObjectFactory<BenchObject> benchFactory;

QTextStream out(stdout);

constexpr double smallGoal = 1.3;
constexpr double growthGoal = 1.1;
// The object ids of the store are 16-bit: no more objects can be stored.
constexpr int largestCount = 65535;

void report(const char *what, int rows, qint64 ns, double baselineMs = 0)
{
    const double ms = ns / 1e6;
    out << QString::asprintf("%-44s %7d rows %9.1f ms", what, rows, ms);
    if (baselineMs > 0)
        out << QString::asprintf("   x%.2f", ms / baselineMs);
    out << "\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int objects
        = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), largestCount) : 2000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    const int larger = argc > 3
        ? qBound(objects, QString::fromLocal8Bit(argv[3]).toInt(), largestCount)
        : qMax(objects, largestCount);
    BenchGoals goals(out);

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchload"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    BenchP00::registerDefault(0);
    BenchP01::registerDefault(0);
    BenchP02::registerDefault(0);
    BenchP03::registerDefault(0);
    BenchP04::registerDefault(0);
    BenchP05::registerDefault(0);
    BenchP06::registerDefault(0);
    BenchP07::registerDefault(0);
    BenchP08::registerDefault(0);
    BenchP09::registerDefault(0);
    BenchP10::registerDefault(0);
    BenchP11::registerDefault(0);
    BenchP12::registerDefault(0);
    BenchP13::registerDefault(0);
    BenchP14::registerDefault(0);
    BenchP15::registerDefault(0);
    BenchP16::registerDefault(0);
    BenchP17::registerDefault(0);
    BenchP18::registerDefault(0);
    BenchP19::registerDefault(0);
    BenchP20::registerDefault(0);
    BenchP21::registerDefault(0);
    BenchP22::registerDefault(0);
    BenchP23::registerDefault(0);
    BenchP24::registerDefault(0);
    BenchP25::registerDefault(0);
    BenchP26::registerDefault(0);
    BenchP27::registerDefault(0);
    BenchP28::registerDefault(0);
    BenchP29::registerDefault(0);
    if (!loadOptionsID()) {
        out << "option ids not registered\n";
        return 1;
    }
    BenchObject probe;
    QVector<int> optionIds;
    for (IDBParam *param : probe.getParams())
        optionIds.append(param->optionId());

    // Rows in bulk: objects, then one history row per parameter (the trigger fills
    // actualoptions), plus an older row per parameter that the load must not read.
    auto seed = [&](int firstId, int lastId) {
        for (int first = firstId; first <= lastId; first += 1000) {
            QStringList rows;
            for (int id = first; id < first + 1000 && id <= lastId; ++id)
                rows << QStringLiteral("(%1, 'benchLoad')").arg(id);
            if (!db.adminExec(QStringLiteral("INSERT INTO objects(id, objectType) VALUES ")
                              + rows.join(QLatin1Char(',')))) {
                out << "objects not stored: " << db.lastAdminError() << "\n";
                return false;
            }
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (int first = firstId; first <= lastId; first += 100) {
                QStringList rows;
                for (int id = first; id < first + 100 && id <= lastId; ++id)
                    for (int k = 0; k < optionIds.size(); ++k)
                        rows << QStringLiteral("(NOW(), %1, %2, '%3')")
                                    .arg(id)
                                    .arg(optionIds.at(k))
                                    .arg(pass * 100000 + id * 31 + k);
                if (!db.adminExec(
                        QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                       "VALUES ")
                        + rows.join(QLatin1Char(',')))) {
                    out << "values not stored: " << db.lastAdminError() << "\n";
                    return false;
                }
            }
        }
        return true;
    };

    QList<IDBParamContainer *> garbage;
    // The rows the load needs, as plainly as they can be asked for.
    const QString objectsSql = QStringLiteral("SELECT id, objectType, deleted FROM objects;");
    const QString valuesSql = QStringLiteral(
        "SELECT act.objectID, act.optionID, opt.newValue FROM actualoptions AS act INNER JOIN "
        "options AS opt ON opt.id=act.curID;");
    // The medians of the rounds of both, loadObjects against the raw read of the same rows;
    // false when the load was not whole. The objects of the round before are deleted outside
    // the timing, so that every load finds the heap as the last one left it, at either size,
    // instead of above all the objects of the rounds before.
    auto measure = [&](int count, double &rawMs, double &loadMs, int rounds) {
        const int valueRows = count * optionIds.size();
        std::vector<qint64> raws;
        std::vector<qint64> loads;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer t;
            t.start();
            {
                ManagedConnection mc(QStringLiteral("default"));
                QSqlQuery objectRows(mc.connection->database());
                objectRows.setForwardOnly(true);
                if (!objectRows.exec(objectsSql)) {
                    out << "raw select of the objects failed\n";
                    return false;
                }
                int objectsRead = 0;
                qint64 sum = 0;
                while (objectRows.next()) {
                    sum += objectRows.value(0).toInt() + objectRows.value(1).toString().size()
                        + objectRows.value(2).toInt();
                    ++objectsRead;
                }
                QSqlQuery q(mc.connection->database());
                q.setForwardOnly(true);
                if (!q.exec(valuesSql)) {
                    out << "raw select of the values failed\n";
                    return false;
                }
                int read = 0;
                while (q.next()) {
                    sum += q.value(0).toInt() + q.value(1).toInt() + q.value(2).toString().size();
                    ++read;
                }
                if (objectsRead != count || read != valueRows || sum <= 0) {
                    out << "raw select read " << objectsRead << " objects and " << read
                        << " values, expected " << count << " and " << valueRows << "\n";
                    return false;
                }
            }
            raws.push_back(t.nsecsElapsed());

            app.forEachObject([&garbage](IDBParamContainer *o) { garbage.append(o); });
            app.clearObjects();
            qDeleteAll(garbage);
            garbage.clear();
            t.start();
            const bool loaded = loadObjects(0);
            loads.push_back(t.nsecsElapsed());
            auto *last = dynamic_cast<BenchObject *>(app.getObject(count));
            if (!loaded || !last || last->p29.value != 100000 + count * 31 + 29) {
                out << "load incomplete\n";
                return false;
            }
        }
        rawMs = benchMedian(raws) / 1e6;
        loadMs = benchMedian(loads) / 1e6;
        report("raw read of the current values", valueRows, qint64(rawMs * 1e6));
        report("loadObjects(0): objects and their values", valueRows, qint64(loadMs * 1e6), rawMs);
        return true;
    };

    out << "medians of " << 3 * rounds << " rounds at the smaller number, " << rounds
        << " at the larger\n";
    double raw = 0;
    double load = 0;
    if (!seed(1, objects) || !measure(objects, raw, load, 3 * rounds))
        return 1;
    const double ratio = load / raw;
    out << QString::asprintf("%d objects: x%.2f of the raw read\n", objects, ratio);
    goals.expect(ratio <= smallGoal,
                 QStringLiteral("%1 objects: the load within x%2 of the raw read")
                     .arg(objects)
                     .arg(smallGoal, 0, 'f', 2));
    // The larger number: the load's cost grows as the raw read's when the ratio holds.
    if (larger > objects) {
        double largerRaw = 0;
        double largerLoad = 0;
        out.flush();
        if (!seed(objects + 1, larger) || !measure(larger, largerRaw, largerLoad, rounds))
            return 1;
        const double rawGrowth = largerRaw / raw;
        const double loadGrowth = largerLoad / load;
        out << QString::asprintf("%d objects: x%.2f of the raw read; from %d to %d objects the "
                                 "load grew x%.1f, the raw read x%.1f: x%.2f of its growth\n",
                                 larger, largerLoad / largerRaw, objects, larger, loadGrowth,
                                 rawGrowth, loadGrowth / rawGrowth);
        goals.expect(loadGrowth / rawGrowth <= growthGoal,
                     QStringLiteral("from %1 to %2 objects the load grows within x%3 of the raw "
                                    "read's growth")
                         .arg(objects)
                         .arg(larger)
                         .arg(growthGoal, 0, 'f', 2));
    }
    app.forEachObject([&garbage](IDBParamContainer *o) { garbage.append(o); });
    app.clearObjects();
    qDeleteAll(garbage);
    return goals.exitCode();
}
