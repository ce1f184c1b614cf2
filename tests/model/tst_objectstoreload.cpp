/*
 * Runs the loading of option keys, objects, values and links against a test database and checks
 * both the stored rows and the objects built from them. Small container types with three
 * parameters are created by type name through their factories. A typical test empties the tables,
 * clears the registry, writes rows through live objects or plain SQL, calls loadObjects and
 * compares the result. One database and one registry serve the whole run. Keys stored by the first
 * test stay in optionsname, and later tests rely on them, so the declared order matters.
 */
#include "app/iveltoapplication.h"
#include "base/switches.h"
#include "db/objectstore.h"
#include "model/dbparamcontainerlist.h"
#include "model/dbparamwithname.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "recorders.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

VELTO_PARAM_CLASS(StoreName, QString, "storetest.name", "Имя объекта");
VELTO_PARAM_CLASS(StoreCount, int, "storetest.count", "Количество");
VELTO_PARAM_CLASS(StoreLow, double, "storetest.rangeLow", "Нижняя граница");

// Holds a parameter one level below StoreSensor, so the round trip also covers a value that
// belongs to a nested container.
class StoreRange : public TestContainer
{
public:
    // addParam receives the address of a member, so low has to live as long as its container; it
    // is already built when the constructor body runs.
    StoreRange() : TestContainer(QStringLiteral("storeRange")), low(1.5) { addParam(&low); }
    StoreLow low;
};

// The type name comes in through the constructor, so a derived class has the same three parameters
// but is stored under a name of its own.
class StoreSensor : public TestContainer
{
public:
    // The starting values equal the defaults registered in initTestCase. An object without a
    // stored count therefore shows 3, which the tests expect when nothing was loaded for it.
    explicit StoreSensor(const QString &type = staticTypeName())
        : TestContainer(type), name(QStringLiteral("Датчик")), count(3)
    {
        addParam(&name);
        addParam(&count);
        addSubContainer(&range);
    }
    static const QString &staticTypeName()
    {
        // A local static is built on the first call, so the name can be used even while objects at
        // namespace scope are still being constructed, whatever their order.
        static const QString name = QStringLiteral("storeSensor");
        return name;
    }
    StoreName name;
    StoreCount count;
    StoreRange range;
};

class StoreMember : public StoreSensor
{
public:
    // Inside this class the call finds StoreMember's own staticTypeName, which hides the inherited
    // one. Leaving the argument out would use the base's default and name the object storeSensor.
    StoreMember() : StoreSensor(staticTypeName()) { }
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("storeMember");
        return name;
    }
};

class StoreGroup : public StoreSensor
{
public:
    StoreGroup() : StoreSensor(staticTypeName()) { }
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("storeGroup");
        return name;
    }
    bool acceptConnection(IDBParamContainer *child) override
    {
        // A plain StoreSensor gives a null cast and is refused, and so is a null child.
        return dynamic_cast<StoreMember *>(child) != nullptr;
    }
};

// Constructed before main, so the three types can be created by name when the first test runs.
// None of these factories is for noSuchType, which the round trip relies on.
NewObjectFactory<StoreSensor> sensorFactory;
NewObjectFactory<StoreMember> memberFactory;
NewObjectFactory<StoreGroup> groupFactory;

IVeltoApplication *app()
{
    return getApplication();
}

} // namespace

class TstObjectStoreLoad : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: this test's own settings store.
    static void initMain();

private:
    TestDatabase *db = nullptr;
    // Containers taken out of the registry but not yet deleted. Keeping them alive until
    // cleanupTestCase means a newly loaded object cannot get the address of an old one, so
    // comparing pointers really shows whether an object was rebuilt.
    QList<IDBParamContainer *> garbage;

    // Forget every object, as a restart would.
    void clearRegistry()
    {
        app()->forEachObject([this](IDBParamContainer *o) { garbage.append(o); });
        app()->clearObjects();
    }
    // Appends one history row without going through a live container. The SELECT resolves the key,
    // so it must already be in optionsname: an unknown key selects no row and nothing is inserted.
    // The question marks take the value first and the key second, in the order of the list.
    bool storeValue(int objectId, const char *key, const QString &value)
    {
        return db->adminExec(
            QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) SELECT NOW(), "
                           "%1, id, ? FROM optionsname WHERE shortName = ?")
                .arg(objectId),
            {value, QString::fromUtf8(key)});
    }
    void resetTables()
    {
        // Tables that refer to objects are emptied before objects itself. optionsname is left
        // alone, so the option ids the parameter classes already hold stay valid from one test to
        // the next.
        for (const char *table : {"objects_connector", "actualoptions", "options", "objects"})
            QVERIFY(db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVER();
        db = new TestDatabase(QStringLiteral("objectstoreload"));
        QVERIFY(db->create());
        QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
        StoreName::registerDefault(QStringLiteral("Датчик"));
        StoreCount::registerDefault(3);
        StoreLow::registerDefault(1.5);
    }
    void cleanupTestCase()
    {
        clearRegistry();
        qDeleteAll(garbage);
        delete db;
    }
    // Qt Test calls this before each test, so a -clnd switch read in one test cannot start a
    // clean-up in the next one's load.
    void init() { resetSwitchValues(); }

    void loadOptionsIdRegistersEveryKeyOnce()
    {
        QVERIFY(loadOptionsID());
        StoreSensor probe;
        const QList<QVariantMap> rows = db->adminQuery(
            QStringLiteral("SELECT id FROM optionsname WHERE shortName='storetest.count'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(probe.count.optionId(), rows.first().value("id").toInt());
        QVERIFY(IDBParam::pendingRegistrations().isEmpty());
        // A second run finds every key in the table and registers nothing.
        const int before
            = db->adminQuery("SELECT COUNT(*) AS n FROM optionsname").value(0).value("n").toInt();
        QVERIFY(loadOptionsID());
        QCOMPARE(
            db->adminQuery("SELECT COUNT(*) AS n FROM optionsname").value(0).value("n").toInt(),
            before);
    }

    void registerOptionNameReturnsTheRowOfTheKey()
    {
        const int id
            = registerOptionName(QStringLiteral("storetest.extra"), QStringLiteral("Доп."));
        QVERIFY(id > 0);
        const QList<QVariantMap> rows = db->adminQuery(QStringLiteral(
            "SELECT id, caption FROM optionsname WHERE shortName='storetest.extra'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("id").toInt(), id);
        // A present key keeps its row and caption.
        QCOMPARE(registerOptionName(QStringLiteral("storetest.extra"), QStringLiteral("Другое")),
                 id);
        QCOMPARE(db->adminQuery(QStringLiteral("SELECT caption FROM optionsname WHERE "
                                               "shortName='storetest.extra'"))
                     .value(0)
                     .value("caption")
                     .toString(),
                 QStringLiteral("Доп."));
    }

    void registerOptionNameOfAPresentKeyAfterAnotherInsertKeepsItsOwnId()
    {
        // The connection's last insert id belongs to the other key: a present key must not
        // take it over, or its values would be written and loaded under that key.
        const int first
            = registerOptionName(QStringLiteral("storetest.first"), QStringLiteral("1"));
        const int second
            = registerOptionName(QStringLiteral("storetest.second"), QStringLiteral("2"));
        QVERIFY(first > 0);
        QVERIFY(second > 0);
        QVERIFY(first != second);
        QCOMPARE(registerOptionName(QStringLiteral("storetest.first"), QStringLiteral("1")), first);
        QCOMPARE(registerOptionName(QStringLiteral("storetest.second"), QStringLiteral("2")),
                 second);
    }

    void keysRegisteredFromTwoConnectionsAtOnceEachKeepTheirOwnRow()
    {
        // Two workstations starting on one database register the same new keys at once; each
        // side must end with the row of the key it asked for, whichever side inserted it.
        const int count = 150;
        auto key = [](int i) {
            return QStringLiteral("storetest.race.%1").arg(i);
        };
        QVector<int> up(count, 0);
        QVector<int> down(count, 0);
        // The threads walk the same 150 keys from opposite ends, one from key 0 and the other from
        // key 149. At equal pace they meet near key 75, where both may ask for one key at the same
        // moment; elsewhere one side inserts and the other finds the row.
        std::unique_ptr<QThread> a(QThread::create([&] {
            for (int i = 0; i < count; ++i)
                up[i] = registerOptionName(key(i), QStringLiteral("к"));
        }));
        std::unique_ptr<QThread> b(QThread::create([&] {
            for (int i = count - 1; i >= 0; --i)
                down[i] = registerOptionName(key(i), QStringLiteral("к"));
        }));
        a->start();
        b->start();
        // wait gives up after 120 000 ms and returns false, so a registration that never ends
        // becomes a failure.
        QVERIFY(a->wait(120000));
        QVERIFY(b->wait(120000));
        QHash<QString, int> stored;
        const QList<QVariantMap> rows = db->adminQuery(QStringLiteral(
            "SELECT id, shortName FROM optionsname WHERE shortName LIKE 'storetest.race.%'"));
        for (const QVariantMap &row : rows)
            stored.insert(row.value("shortName").toString(), row.value("id").toInt());
        // Checked before the loop because stored.value gives 0 for a missing key, the same number
        // registerOptionName returns on refusal; two zeros would otherwise look like a match.
        QCOMPARE(stored.size(), count);
        for (int i = 0; i < count; ++i) {
            QVERIFY2(up[i] == stored.value(key(i)) && down[i] == stored.value(key(i)),
                     qPrintable(QStringLiteral("%1: %2 and %3, stored %4")
                                    .arg(key(i))
                                    .arg(up[i])
                                    .arg(down[i])
                                    .arg(stored.value(key(i)))));
        }
    }

    void registerOptionNameRefusesTooLongKeyOrCaption()
    {
        // The prefix has 10 characters, so 91 more make 101, one over the column's 100. The
        // caption of 201 characters is likewise one over its 200.
        const QString longKey = QStringLiteral("storetest.") + QString(91, QLatin1Char('k'));
        QCOMPARE(registerOptionName(longKey, QStringLiteral("x")), 0);
        QCOMPARE(registerOptionName(QStringLiteral("storetest.cap"), QString(201, QChar(0x0436))),
                 0);
        // The pattern would also find the long key if it had been cut to fit the column, so an
        // empty result shows that it was refused and not shortened.
        QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM optionsname WHERE shortName LIKE "
                                               "'storetest.k%' OR shortName='storetest.cap'"))
                     .size(),
                 0);
        // Exactly the column width is stored whole.
        const QString fullKey = QStringLiteral("storetest.") + QString(90, QLatin1Char('w'));
        QVERIFY(registerOptionName(fullKey, QString(200, QChar(0x0436))) > 0);
        // CHAR_LENGTH counts characters, not bytes: the 200 Cyrillic letters take 400 bytes in
        // UTF-8, yet the answer has to be 200.
        QCOMPARE(db->adminQuery(QStringLiteral("SELECT CHAR_LENGTH(caption) AS n FROM optionsname "
                                               "WHERE shortName=?"),
                                {fullKey})
                     .value(0)
                     .value("n")
                     .toInt(),
                 200);
    }

    void restoreOptionsTriggerRecreatesMissingTrigger()
    {
        QVERIFY(db->adminExec(QStringLiteral("DROP TRIGGER IF EXISTS InsertOptionsTrigger")));
        QVERIFY(restoreOptionsTrigger());
        QCOMPARE(
            db->adminQuery(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS "
                                          "WHERE EVENT_OBJECT_SCHEMA=DATABASE() AND "
                                          "EVENT_OBJECT_TABLE='options'"))
                .size(),
            1);
        // With the trigger already in place a repeated call must still succeed.
        QVERIFY(restoreOptionsTrigger());
    }

    void roundTripRestoresObjectsValuesAndLinks()
    {
        resetTables();
        QVERIFY(loadOptionsID());
        auto *sensor = static_cast<StoreSensor *>(app()->createObject("storeSensor"));
        auto *group = static_cast<StoreGroup *>(app()->createObject("storeGroup"));
        auto *m1 = static_cast<StoreMember *>(app()->createObject("storeMember"));
        auto *m2 = static_cast<StoreMember *>(app()->createObject("storeMember"));
        // Gets a stored value and is deleted before the registry is cleared, to show that neither
        // its row nor its value brings the object back.
        auto *gone = static_cast<StoreSensor *>(app()->createObject("storeSensor"));
        for (IDBParamContainer *o : QList<IDBParamContainer *> {sensor, group, m1, m2, gone})
            QVERIFY(o && o->getId() > 0);
        sensor->name.setValue(QStringLiteral("Цех «Север»"));
        sensor->count.setValue(42);
        sensor->range.low.setValue(-7.5);
        group->name.setValue(QStringLiteral("Дежурные"));
        m1->count.setValue(1);
        gone->count.setValue(99);
        QVERIFY(group->linkObject(m1, 4));
        // The explicit order 4 above must come back as 4. A link made with -1 comes back with the
        // child's own object id as its order.
        QVERIFY(group->linkObject(m2, -1));
        app()->delObjectNoSession(gone);
        const int sensorId = sensor->getId(), groupId = group->getId(), m1Id = m1->getId(),
                  m2Id = m2->getId(), goneId = gone->getId();
        const QVariantMap sensorMap = sensor->getJsonObject();
        QVERIFY(insertObjectRow(*db, 50, "noSuchType"));

        clearRegistry();
        // The order of these calls matters: keys need their ids before stored values can be
        // matched to parameters, and both ends of a link must be in the registry before
        // loadAllLinks connects them.
        QVERIFY(loadOptionsID());
        QVERIFY(restoreOptionsTrigger());
        QVERIFY(loadObjects(0));
        QVERIFY(IDBParamContainer::loadAllLinks());

        auto *sensor2 = dynamic_cast<StoreSensor *>(app()->getObject(sensorId));
        auto *group2 = dynamic_cast<StoreGroup *>(app()->getObject(groupId));
        auto *m1b = dynamic_cast<StoreMember *>(app()->getObject(m1Id));
        auto *m2b = dynamic_cast<StoreMember *>(app()->getObject(m2Id));
        QVERIFY(sensor2 && group2 && m1b && m2b);
        QVERIFY(sensor2 != sensor);
        QCOMPARE(sensor2->getJsonObject(), sensorMap);
        QCOMPARE(sensor2->range.low.value, -7.5);
        QCOMPARE(group2->name.value, QStringLiteral("Дежурные"));
        QCOMPARE(m1b->count.value, 1);
        // No count was set for m2, so the rebuilt object keeps the constructor's 3, whereas the
        // stored 1 replaced it in m1.
        QCOMPARE(m2b->count.value, 3);
        QCOMPARE(group2->getConnections()->orderOf(m1b), 4);
        QCOMPARE(group2->getConnections()->orderOf(m2b), m2Id);
        QCOMPARE(m1b->getParents()->getContainerById(groupId), group2);
        // The deleted row stays out; the unknown type keeps its id from reuse.
        QVERIFY(!app()->getObject(goneId));
        // Either the id is unknown or it still leads to the old instance. A different object under
        // it would mean that the deleted row had been loaded.
        QVERIFY(!app()->getAnyObject(goneId) || app()->getAnyObject(goneId) == gone);
        QVERIFY(!app()->getObject(50));
        QVERIFY(app()->deletedListSize() >= 50);
        IDBParamContainer *fresh = app()->createObject("storeSensor");
        QVERIFY(fresh);
        QVERIFY(fresh->getId() > 50);
    }

    void emptyBatchDoesNotStopLaterBatches()
    {
        resetTables();
        clearRegistry();
        QVERIFY(insertObjectRow(*db, 5, "storeSensor"));
        // Ids 5 and 25000 fall into the first and the third range of 10 000 ids. A load that took
        // the empty middle range for the end of the data would leave 25000 with its default 3
        // instead of 17.
        QVERIFY(insertObjectRow(*db, 25000, "storeSensor"));
        QVERIFY(storeValue(5, "storetest.count", QStringLiteral("11")));
        QVERIFY(storeValue(25000, "storetest.count", QStringLiteral("17")));
        // (10000, 20000] holds no value.
        QVERIFY(loadObjects(0));
        auto *a = dynamic_cast<StoreSensor *>(app()->getObject(5));
        auto *b = dynamic_cast<StoreSensor *>(app()->getObject(25000));
        QVERIFY(a && b);
        QCOMPARE(a->count.value, 11);
        QCOMPARE(b->count.value, 17);
    }

    void emptyTableLoadsNothingAndSucceeds()
    {
        resetTables();
        clearRegistry();
        QVERIFY(loadObjects(0));
        QCOMPARE(app()->objectListSize() > 0 && app()->getObject(1), false);
    }

    void loadOfOneIdReadsOnlyThatId()
    {
        resetTables();
        clearRegistry();
        QVERIFY(insertObjectRow(*db, 5, "storeSensor"));
        QVERIFY(insertObjectRow(*db, 6, "storeSensor"));
        QVERIFY(loadObjects(0));
        auto *a = dynamic_cast<StoreSensor *>(app()->getObject(5));
        auto *b = dynamic_cast<StoreSensor *>(app()->getObject(6));
        QVERIFY(a && b);
        // The new values are written after the full load, so both objects are out of date. Loading
        // id 5 alone must bring 21 to the first and leave the second at 3.
        QVERIFY(storeValue(5, "storetest.count", QStringLiteral("21")));
        QVERIFY(storeValue(6, "storetest.count", QStringLiteral("22")));
        QVERIFY(loadObjects(5));
        QCOMPARE(a->count.value, 21);
        QCOMPARE(b->count.value, 3);
    }

    void currentValuesStatementOfEachServer_data()
    {
        QTest::addColumn<bool>("msSql");
        QTest::addColumn<QString>("statement");
        // Both statements select the same rows and differ in the join hint: STRAIGHT_JOIN makes
        // MySQL read actualoptions first, INNER LOOP JOIN asks SQL Server for a nested loop. The
        // lower bound is exclusive and the upper one inclusive, so neighbouring batches such as
        // (0, 10000] and (10000, 20000] share no object.
        QTest::newRow("MySQL") << false
                               << QStringLiteral(
                                      "SELECT STRAIGHT_JOIN obj.objectID, obj.optionID, "
                                      "obj.newValue FROM actualoptions AS act_opt INNER JOIN "
                                      "options AS obj ON act_opt.curID=obj.id WHERE "
                                      "act_opt.objectID>10000 AND act_opt.objectID<=20000 ORDER "
                                      "BY act_opt.curID;");
        QTest::newRow("SQL Server")
            << true
            << QStringLiteral("SELECT obj.objectID, obj.optionID, obj.newValue FROM actualoptions "
                              "AS act_opt INNER LOOP JOIN options AS obj ON act_opt.curID=obj.id "
                              "WHERE act_opt.objectID>10000 AND act_opt.objectID<=20000 ORDER BY "
                              "act_opt.curID;");
    }
    void currentValuesStatementOfEachServer()
    {
        QFETCH(bool, msSql);
        QFETCH(QString, statement);
        QCOMPARE(currentValuesStatement(msSql, 10000, 20000), statement);
    }

    // A batch of the load reads its own objects' current rows through the key of actualoptions
    // and each one's history row by primary key: not every stored change once per batch.
    void loadBatchReadsItsRowsThroughTheCurrentValueKey()
    {
        resetTables();
        clearRegistry();
        QVERIFY(loadOptionsID());
        const QList<QVariantMap> option = db->adminQuery(
            QStringLiteral("SELECT id FROM optionsname WHERE shortName='storetest.count'"));
        QCOMPARE(option.size(), 1);
        const int optionId = option.first().value("id").toInt();
        // 3 000 objects with three stored changes each, and a few around the batch bounds.
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO objects(id, objectType) SELECT seq, "
                                             "'storeSensor' FROM seq_1_to_3000")));
        // Ids 9999 and 10000 belong to the first batch, 10001 to the second and 20001 to the
        // third, so a bound that is off by one would leave one of them without its value.
        for (int id : {9999, 10000, 10001, 20001})
            QVERIFY(insertObjectRow(*db, id, "storeSensor"));
        // Each pass adds one change to every object: id 1000 gets 10001, then 10002, then 10003.
        // The last pass is the newest, hence the id * 10 + 3 expected after the load.
        for (int pass = 1; pass <= 3; ++pass) {
            QVERIFY2(db->adminExec(
                         QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                        "SELECT NOW(), id, %1, id * 10 + %2 FROM objects ORDER "
                                        "BY id")
                             .arg(optionId)
                             .arg(pass)),
                     qPrintable(db->lastAdminError()));
        }
        // The optimizer chooses its plan by table statistics, which are refreshed here after the
        // bulk insert.
        QVERIFY(db->adminExec(QStringLiteral("ANALYZE TABLE options, actualoptions")));

        const QList<QVariantMap> plan = db->adminQuery(QStringLiteral("EXPLAIN ")
                                                       + currentValuesStatement(false, 1000, 1100));
        QCOMPARE(plan.size(), 2);
        for (const QVariantMap &step : plan) {
            const QString table = step.value("table").toString();
            const QString type = step.value("type").toString();
            const QString key = step.value("key").toString();
            if (table == QLatin1String("act_opt")) {
                // "range" means that only the index section with the requested ids is read;
                // "eq_ref" in the other branch means one primary key lookup for each row found
                // there.
                QVERIFY2(type == QLatin1String("range") && key == QLatin1String("ABP_bID_pID"),
                         qPrintable(type + QLatin1Char(' ') + key));
            } else {
                QCOMPARE(table, QStringLiteral("obj"));
                QCOMPARE(type, QStringLiteral("eq_ref"));
                QCOMPARE(key, QStringLiteral("PRIMARY"));
            }
        }

        // Every object, on either side of a batch bound, takes its newest change.
        QVERIFY(loadObjects(0));
        for (int id : {1, 1000, 1100, 3000, 9999, 10000, 10001, 20001}) {
            auto *sensor = dynamic_cast<StoreSensor *>(app()->getObject(id));
            QVERIFY2(sensor, qPrintable(QString::number(id)));
            QCOMPARE(sensor->count.value, id * 10 + 3);
        }
        // A fourth change for object 10000 only. After loading that id alone it shows 5, while
        // 10001 keeps 10001 * 10 + 3 = 100013.
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, "
                                             "newValue) VALUES(NOW(), 10000, %1, '5')")
                                  .arg(optionId)));
        QVERIFY(loadObjects(10000));
        QCOMPARE(dynamic_cast<StoreSensor *>(app()->getObject(10000))->count.value, 5);
        QCOMPARE(dynamic_cast<StoreSensor *>(app()->getObject(10001))->count.value, 100013);
        resetTables();
    }

    void failedValueQueryFailsLoadButCleanupsStillRun()
    {
        resetTables();
        clearRegistry();
        QVERIFY(insertObjectRow(*db, 5, "storeSensor"));
        MessageBoxRecorder boxes;
        readSwitches({QStringLiteral("veltonimar"), QStringLiteral("-clnd=1")});
        // Renaming the table makes the value query fail while the objects table can still be read.
        QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE actualoptions TO ao_away")));
        const bool loaded = loadObjects(0);
        // The table gets its name back before the result is checked: a failed QVERIFY leaves the
        // function at once, and later tests need the table.
        QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE ao_away TO actualoptions")));
        QVERIFY(!loaded);
        QVERIFY(app()->getObject(5));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление дублирующихся каналов"));
    }

    void duplicateChannelRowsLeaveTheFirstAndTellTheOperator()
    {
        resetTables();
        clearRegistry();
        QVERIFY(registerOptionName("channel.name", "Название") > 0);
        QVERIFY(registerOptionName("channel.deviceIDAndIndex", "Прибор и номер") > 0);
        QVERIFY(insertObjectRow(*db, 70, "storeSensor"));
        // Channels 60 and 61 agree in name and device value, 62 has the same name on another
        // device, and 63 has another name on the same device. Only 61 is therefore a duplicate,
        // and 60, the first of the pair, stays.
        for (int id : {60, 61, 62, 63}) {
            QVERIFY(insertObjectRow(*db, id, "channel_temperature"));
            QVERIFY(storeValue(id, "channel.name", id == 63 ? "Другой" : "Т1"));
            // The device id sits above the low eight bits and the number within them: (70 << 8) |
            // 1 is 17921 and (99 << 8) | 1 is 25345. Object 70 was inserted above, while no object
            // 99 exists.
            QVERIFY(storeValue(id, "channel.deviceIDAndIndex",
                               QString::number(id == 62 ? (99 << 8) | 1 : (70 << 8) | 1)));
        }
        MessageBoxRecorder boxes;
        QtMessageRecorder messages;
        readSwitches({QStringLiteral("veltonimar"), QStringLiteral("-clnd=1")});
        loadObjects(0);
        QVERIFY(messages.contains(QStringLiteral("found and delete dublecurrent = 1"),
                                  QStringLiteral("Warning")));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("Всего найдено и удалено: 1. Изменения вступят в силу после "
                                "перезагрузки программы."));
        auto deleted = [this](int id) {
            return db->adminQuery(QStringLiteral("SELECT deleted FROM objects WHERE id=%1").arg(id))
                .value(0)
                .value("deleted")
                .toInt();
        };
        QCOMPARE(deleted(60), 0);
        QCOMPARE(deleted(61), 1);
        QCOMPARE(deleted(62), 0);

        // Without a live device: 62 (device 99); a second run finds nothing more.
        boxes.boxes.clear();
        readSwitches({QStringLiteral("veltonimar"), QStringLiteral("-clnd=2")});
        loadObjects(0);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title,
                 QStringLiteral("Удаление каналов не привязанных к приборам"));
        QCOMPARE(deleted(62), 1);
        QCOMPARE(deleted(60), 0);
        QCOMPARE(deleted(63), 0);
        // Called directly, both functions return the number removed; 0 shows that rows already
        // marked as deleted are not counted again.
        QCOMPARE(ObjectStore::removeChannelsWithoutDevice(), 0);
        QCOMPARE(ObjectStore::removeDuplicateChannels(), 0);
        // A clean-up that finds nothing still tells the operator, without the restart note.
        boxes.boxes.clear();
        // The switches still hold -clnd=2, so this load repeats that clean-up with nothing left to
        // remove.
        loadObjects(0);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("Всего найдено и удалено: 0."));
    }
};

// A plain static function and not a slot, so Qt Test does not run it as a test.
void TstObjectStoreLoad::initMain()
{
    useTestSettingsName(QStringLiteral("tst_objectstoreload"));
}

VELTONIMAR_TEST_MAIN(TstObjectStoreLoad)

#include "tst_objectstoreload.moc"
