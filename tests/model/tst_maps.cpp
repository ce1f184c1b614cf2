/*
 * Checks how model objects turn into maps and export records and back again. The containers
 * defined here are filled, written out and read into a second object, and then values, ids and
 * links are compared. Option ids are loaded once in initTestCase() from a test database, so the
 * objects built later already have them. The registry backs the object lookup that turns ids in a
 * message into live children, and init() empties it before each test. The import tests also leave
 * object and history rows in that database, so they work under different object ids, 31 and 32.
 */
#include "db/exportimportstream.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlist.h"
#include "model/dbparamwithname.h"
#include "model/idbparamcontainer.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testcontainer.h"
#include "testdb.h"

#include <QJsonArray>
#include <QtTest>

namespace {

VELTO_PARAM_CLASS(MapName, QString, "maptest.name", "Имя объекта");
VELTO_PARAM_CLASS(MapCount, int, "maptest.count", "Количество");
VELTO_PARAM_CLASS(MapLow, double, "maptest.rangeLow", "Нижняя граница");

// Innermost container of the fixtures. Its start value 1.5 matches the default registered for
// MapLow in initTestCase(), so an untouched range counts as unchanged on import.
class Range : public TestContainer
{
public:
    Range() : TestContainer(QStringLiteral("testRange")), low(1.5) { addParam(&low); }
    MapLow low;
};

// The start values repeat the registered defaults (name, 3, and 1.5 in the range).
// importOfDefaultsWritesNoHistory() depends on that match, so change both places together.
class Sensor : public TestContainer
{
public:
    explicit Sensor(const QString &type = QStringLiteral("testSensor"))
        : TestContainer(type), name(QStringLiteral("Датчик")), count(3)
    {
        // The order of these calls is the order of the "params" list: name at index 0, count at 1,
        // and the nested lower bound at 2. Several tests read entries by these positions.
        addParam(&name);
        addParam(&count);
        addSubContainer(&range);
    }
    MapName name;
    MapCount count;
    Range range;
};

// Holds two ranges whose parameters have the same option id, which makes an entry for that id
// ambiguous and shows which range receives it.
class TwoRanges : public TestContainer
{
public:
    TwoRanges() : TestContainer(QStringLiteral("testTwoRanges")), name(QStringLiteral("Датчик"))
    {
        addParam(&name);
        addParam(&count);
        addSubContainer(&first);
        addSubContainer(&second);
    }
    MapName name;
    MapCount count {3};
    Range first;
    Range second;
};

class Member : public TestContainer
{
public:
    explicit Member(int newId) : TestContainer(QStringLiteral("testMember")) { setId(newId); }
};

// Has the same parameters as Sensor and differs in type name and in accepting children, so a
// refused map can only be due to the type.
class Group : public Sensor
{
public:
    Group() : Sensor(QStringLiteral("testGroup")) { }
    // Decides by the dynamic type, so a null child is refused as well: dynamic_cast of a null
    // pointer gives null.
    bool acceptConnection(IDBParamContainer *child) override
    {
        return dynamic_cast<Member *>(child) != nullptr;
    }
};

} // namespace

class TestMaps : public QObject
{
    Q_OBJECT
private:
    TestDatabase *db = nullptr;
    // Does not own its objects; the tests register objects that live on their own stack.
    QMap<int, IDBParamContainer *> registry;
    QString tmp;

    // Counts the history rows of one object. If the query returns no row at all, the chained
    // value() calls fall back to empty values and the result is 0.
    int historyRows(int objectId)
    {
        return db
            ->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM options WHERE objectID=?"),
                         {objectId})
            .value(0)
            .value("n")
            .toInt();
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVER();
        db = new TestDatabase(QStringLiteral("maps"));
        QVERIFY(db->create());
        QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
        MapName::registerDefault(QStringLiteral("Датчик"));
        MapCount::registerDefault(3);
        MapLow::registerDefault(1.5);
        QVERIFY(loadOptionsID());
        // A fresh object shows that loading reached the parameter classes, both for an own
        // parameter and for one in a nested container.
        Sensor probe;
        QVERIFY(probe.name.optionId() > 0);
        QVERIFY(probe.range.low.optionId() > 0);
        // An id that is not registered answers null. value() is used because operator[] would
        // insert an entry for each unknown id.
        setObjectLookup([this](int id) { return registry.value(id, nullptr); });
        tmp = qEnvironmentVariable("VELTONIMAR_TEST_TMP");
        QVERIFY(QDir().mkpath(tmp));
    }
    void cleanupTestCase()
    {
        // The lookup captured this test object, so it is taken out before the test object goes
        // away.
        setObjectLookup({});
        delete db;
    }
    void init() { registry.clear(); }

    void messageMapListsOwnThenNestedParameters()
    {
        Sensor sensor;
        sensor.setId(21);
        sensor.name.setValue(QStringLiteral("Цех 2"));
        const QVariantMap map = sensor.getJsonObject();
        QCOMPARE(map.value("id").toInt(), 21);
        QCOMPARE(map.value("cName").toString(), QStringLiteral("testSensor"));
        QCOMPARE(map.value("deleted").toBool(), false);
        QCOMPARE(map.value("connections").toList().size(), 0);
        const QVariantList params = map.value("params").toList();
        QCOMPARE(params.size(), 3);
        QCOMPARE(params.at(0).toMap().value("name").toString(), QStringLiteral("maptest.name"));
        QCOMPARE(params.at(0).toMap().value("value").toString(), QStringLiteral("Цех 2"));
        QCOMPARE(params.at(0).toMap().value("id").toInt(), sensor.name.optionId());
        QCOMPARE(params.at(0).toMap().value("caption").toString(), QStringLiteral("Имя объекта"));
        QCOMPARE(params.at(2).toMap().value("name").toString(), QStringLiteral("maptest.rangeLow"));
    }

    // The last comparison of the two whole maps also covers entries that are not checked one by
    // one. The value -4.25 has an exact binary form, so it can be compared without a tolerance.
    void setJsonObjectRebuildsObjectWithNestedContainer()
    {
        Sensor source;
        source.setId(21);
        source.name.setValue(QStringLiteral("Склад"));
        source.count.setValue(8);
        source.range.low.setValue(-4.25);
        Sensor copy;
        QVERIFY(copy.setJsonObject(source.getJsonObject()));
        QCOMPARE(copy.getId(), 21);
        QCOMPARE(copy.range.getId(), 21);
        QCOMPARE(copy.name.value, QStringLiteral("Склад"));
        QCOMPARE(copy.count.value, 8);
        QCOMPARE(copy.range.low.value, -4.25);
        QCOMPARE(copy.getJsonObject(), source.getJsonObject());
    }

    void setJsonObjectFillsTheFirstParameterOfAnOptionIdAndSkipsWhatItCannotPlace()
    {
        TwoRanges target;
        const int lowId = target.first.low.optionId();
        QVERIFY(lowId > 0);
        QCOMPARE(target.second.low.optionId(), lowId);
        // insertMulti() keeps both entries under "value", and value() returns the one inserted
        // last, so the count becomes 6 and not 4.
        QVariantMap twice {{"id", target.count.optionId()}};
        twice.insertMulti("value", "4");
        twice.insertMulti("value", "6");
        // Besides the two entries for the shared id, the list holds an unknown id, an element that
        // is no map, an entry without an id and one without a value. None of them makes the call
        // fail.
        const QVariantMap map {
            {"cName", "testTwoRanges"},
            {"id", 5},
            {"params",
             QVariantList {QVariantMap {{"id", lowId}, {"value", "2.5"}},
                           QVariantMap {{"id", lowId}, {"value", "7.5"}},
                           QVariantMap {{"id", 999999}, {"value", "8"}},
                           QVariant(QStringLiteral("не запись")),
                           QVariantMap {{"value", "Без номера"}},
                           QVariantMap {{"id", target.name.optionId()}, {"caption", "x"}}, twice}}};
        QVERIFY(target.setJsonObject(map));
        QCOMPARE(target.getId(), 5);
        // Both entries of the shared id reach the first range, the later one last.
        QCOMPARE(target.first.low.value, 7.5);
        QCOMPARE(target.second.low.value, 1.5);
        // An entry without a value reads as an empty text.
        QVERIFY(target.name.value.isEmpty());
        // Of a key given twice, the value the map gives for it.
        QCOMPARE(twice.value("value").toString(), QStringLiteral("6"));
        QCOMPARE(target.count.value, 6);
    }

    // The type name is compared before anything is taken over: the id stays 0 and the count stays
    // 3, although Group has parameters for all entries of the map.
    void setJsonObjectOfOtherTypeChangesNothing()
    {
        Sensor source;
        source.setId(21);
        source.count.setValue(9);
        Group other;
        QVERIFY(!other.setJsonObject(source.getJsonObject()));
        QCOMPARE(other.getId(), 0);
        QCOMPARE(other.count.value, 3);
    }

    void setJsonObjectLinksKnownChildrenInMemory()
    {
        Member a(12);
        registry.insert(12, &a);
        // The map comes from a Group so that its type name fits. Of the two ids only 12 is
        // registered; 77 finds no object and is passed over, which leaves one connection.
        QVariantMap map = Group().getJsonObject();
        map.insert("connections", QVariantList {12, 77});
        Group group;
        QVERIFY(group.setJsonObject(map));
        QVERIFY(group.hasConnection(&a));
        QCOMPARE(group.getConnections()->count(), 1);
    }

    void optionIdRecordTakesOverIdsAndEmptyRecordChangesNothing()
    {
        Sensor sensor;
        const QVariantMap record = sensor.getParamsIdInfo();
        QCOMPARE(record.value("cName").toString(), QStringLiteral("testSensor"));
        const QVariantList params = record.value("params").toList();
        QCOMPARE(params.size(), 3);
        QCOMPARE(params.at(1).toMap().value("pName").toString(), QStringLiteral("maptest.count"));
        QCOMPARE(params.at(1).toMap().value("id").toInt(), sensor.count.optionId());
        const int before = sensor.count.optionId();
        // An empty list is a valid answer and returns true, but it must not reset the ids already
        // held.
        QVERIFY(IDBParam::loadOptionIds({{"params", QVariantList()}}));
        QCOMPARE(sensor.count.optionId(), before);
    }

    // An object that never had a link exports no "connections" key, while one whose last link was
    // removed exports an empty object. The message map makes no such difference and gives an empty
    // list.
    void exportRecordHasConnectionsOnlyAfterFirstLink()
    {
        Group group;
        group.setId(30);
        ExportImportStream never;
        group.exportData(never);
        QVERIFY(!never.constJson().contains("connections"));
        QCOMPARE(never.constJson().value("type").toString(), QStringLiteral("testGroup"));
        QCOMPARE(never.constJson().value("params").toObject().value("maptest.count").toString(),
                 QStringLiteral("3"));
        Member a(12);
        QVERIFY(group.addConnection(&a, 3));
        QVERIFY(group.removeConnection(&a));
        ExportImportStream emptied;
        group.exportData(emptied);
        QVERIFY(emptied.constJson().contains("connections"));
        QVERIFY(emptied.constJson().value("connections").toObject().isEmpty());
        QCOMPARE(group.getJsonObject().value("connections").toList().size(), 0);
    }

    // Only name and range differ from their defaults while count stays at 3, hence two history
    // rows at the end.
    void exportImportRoundTripKeepsValuesAndLinkOrders()
    {
        Member a(12);
        Member b(7);
        Group group;
        group.setId(31);
        group.name.setValue(QStringLiteral("Группа"));
        group.range.low.setValue(2.75);
        group.flagDeleted();
        QVERIFY(group.addConnection(&a, 3));
        // The order -1 is not stored as such: the export shows 7 for this link, the same number as
        // the child's id.
        QVERIFY(group.addConnection(&b, -1));
        const QString path = tmp + QStringLiteral("/Object_31.json");
        {
            // The block ends the life of the output stream before the same path is opened for
            // reading below.
            ExportImportStream out = createFileExportStream(path);
            group.exportData(out);
            const QJsonObject children = out.constJson().value("connections").toObject();
            QCOMPARE(children.value("12").toInt(), 3);
            QCOMPARE(children.value("7").toInt(), 7);
        }
        Group copy;
        copy.setId(31);
        ExportImportStream in = createFileImportStream(path);
        QVERIFY(!in.failed());
        copy.importData(in);
        QVERIFY(copy.isDeleted());
        QCOMPARE(copy.name.value, QStringLiteral("Группа"));
        QCOMPARE(copy.range.low.value, 2.75);
        // The links wait for the import to have every object registered.
        QCOMPARE(copy.takeImportedLinks(), (QList<QPair<int, int>> {{12, 3}, {7, 7}}));
        // Taking the links also empties the list, so a second call cannot link the children twice.
        QVERIFY(copy.takeImportedLinks().isEmpty());
        const QList<QVariantMap> row
            = db->adminQuery(QStringLiteral("SELECT objectType FROM objects WHERE id=31"));
        QCOMPARE(row.size(), 1);
        QCOMPARE(row.first().value("objectType").toString(), QStringLiteral("testGroup"));
        // Two changed values: two history rows.
        QCOMPARE(historyRows(31), 2);
    }

    void importOfDefaultsWritesNoHistory()
    {
        Sensor source;
        source.setId(32);
        ExportImportStream record;
        source.exportData(record);
        Sensor copy;
        copy.setId(32);
        copy.importData(record);
        QCOMPARE(historyRows(32), 0);
        QVERIFY(!copy.isDeleted());
    }
};

// The class is declared in a source file, so the moc output has to be included here. The guiless
// main is enough because no widget or window is used.
QTEST_GUILESS_MAIN(TestMaps)
#include "tst_maps.moc"
