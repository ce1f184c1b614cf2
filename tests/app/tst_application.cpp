/*
 * Tests the application's object registry against a real database: adding, deleting and creating
 * objects, and their export to and import from a folder of JSON files. One database with the model
 * schema serves the whole run, and each test starts with empty registries and an empty objects
 * table. Commands meant for clients land in a recorded list instead of on the network. After an
 * action the tests compare what the registries, the type's own list, the stored rows and the
 * recorded answers say, since a change has to show in each of them. Two small object types with
 * global factories let creation and import build objects by type name.
 */
#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "db/objectstore.h"
#include "events/logprocessor.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// An object with its own type list, counting its clean-up calls.
class AppTestObject : public IDBParamContainer
{
public:
    // The local static lives until the program ends, so the references that getTypeName and
    // getCaption return stay valid, and the name is ready even if it is asked for during static
    // initialisation.
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("appTestObject");
        return name;
    }
    static DBParamContainerListType<AppTestObject> &list()
    {
        return DBParamContainerListType<AppTestObject>::instance();
    }
    // staticTypeName is not virtual, so a derived type has to override this as well, as
    // AppTestGroup does; otherwise it would report the name of its base.
    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return staticTypeName(); }
    // Counted rather than flagged, so that a second clean-up call for one deletion would show.
    void afterDelete() override { ++afterDeleteCalls; }
    void setOrder(int order) override { m_order = order; }
    int getOrder() const override { return m_order; }
    // Through this the application reaches the list of the object's type; the tests look there to
    // see whether an object was entered or taken out.
    DBParamContainerList *typeList() override { return &list(); }

    int afterDeleteCalls = 0;

private:
    int m_order = -1;
};

// Being global, it exists before the tests run; createObject and importObjects find the type by
// its name through such factories.
NewObjectFactory<AppTestObject> appTestObjectFactory;

// A parent type whose name sorts before its children's, so an import meets it first.
class AppTestGroup : public AppTestObject
{
public:
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("appTestGroup");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    // Without this override the group would inherit the list of AppTestObject and stand there
    // among objects of another type.
    DBParamContainerList *typeList() override { return nullptr; }
    // Takes whatever child is offered, so linkObject in the import test depends on the link
    // handling alone.
    bool acceptConnection(IDBParamContainer *) override { return true; }
};

NewObjectFactory<AppTestGroup> appTestGroupFactory;

// Compares addresses, not ids: another object under the same id does not count as held.
bool listHolds(IDBParamContainer *object)
{
    return AppTestObject::list().findIf([object](IDBParamContainer *o) { return o == object; })
        != nullptr;
}

// One command caught by the send sink of initTestCase. toAll is true when the command came without
// a client, which is how a broadcast reaches the sink.
struct SentAnswer
{
    QVariantMap map;
    bool toAll = false;
};

} // namespace

// QtTest runs initTestCase once, then init and cleanup around each test function and around each
// data row of a test that has a _data slot.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getObjectGivesNullOutsideTheRegistry();
    void addObjectGivesNewIdFromDatabaseCheck_data();
    void addObjectGivesNewIdFromDatabaseCheck();
    void addObjectRefusesWhenIdLookupFails();
    void addObjectKeepsFirstObjectUnderTakenId();
    void addObjectAnnouncesObjectToClients();
    void resizeSecondListOnlyGrowsAndReservesIds();
    void delObjectJournalsUnregistersFlagsRowAndBroadcasts();
    void removeFromSecondListDeletesOnlyObjectsItHolds();
    void createObjectRegistersFactoryObject();
    void createObjectWithUnknownKeyGivesNull();
    void exportImportRoundTripKeepsDeletedObjectsDeleted();
    void importReportsMissingObjectFileAndUnknownType();
    void exportFromEmptyRegistriesWritesEmptyIndex();
    void importStoresLinksToChildrenImportedLater();

private:
    IVeltoApplication *app() const { return getApplication(); }
    int rowCount(int id) const;
    int deletedFlagOfRow(int id) const;

    // Everything the debug log of that name holds so far.

    std::unique_ptr<TestDatabase> db;
    QList<SentAnswer> sent;
    QTemporaryDir programDir;
};

void TestApplication::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(app());
    QVERIFY(programDir.isValid());
    // programDirPath gives a reference, so this assignment changes the directory for the whole
    // process; the temporary directory is a member and therefore outlasts all tests.
    programDirPath() = programDir.path();
    setDebugLogDbNameOverride(QStringLiteral("apptest"));
    db.reset(new TestDatabase(QStringLiteral("application")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    // Stays in place for the whole run and writes into the member list, which init empties before
    // each test.
    IPollServerCommand::setSendSink([this](const QVariantMap &map, SPollServerClient *client) {
        sent.append({map, client == nullptr});
    });
}

void TestApplication::init()
{
    // New ids are taken above the registries and the stored rows, so anything left by an earlier
    // test would shift the ids expected here. The links table is not emptied: the test that uses
    // it does that itself.
    app()->clearObjects();
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects")));
    // Cleared last, so that nothing sent during the clearing could count as an answer of the test.
    sent.clear();
}

void TestApplication::cleanup()
{
    // Runs after a failed test too, so registered objects do not outlive it. Objects that were
    // refused or never added are out of its reach, and the tests delete those themselves.
    app()->clearObjects();
}

// COUNT(*) yields a row even when nothing matches, so 0 means no such object, while -1 means the
// query itself failed.
int TestApplication::rowCount(int id) const
{
    const auto rows
        = db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM objects WHERE id=?"), {id});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

// Gives -1 when there is no row, so a comparison with 0 also proves that the row exists.
int TestApplication::deletedFlagOfRow(int id) const
{
    const auto rows
        = db->adminQuery(QStringLiteral("SELECT deleted FROM objects WHERE id=?"), {id});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("deleted")).toInt();
}

void TestApplication::getObjectGivesNullOutsideTheRegistry()
{
    auto *object = new AppTestObject;
    // With the object at 2 the ids below cover each edge: 0 and -1 lie under the range, 1 is an
    // empty place, and 3 is just past the end.
    object->setId(2);
    app()->addObject(object);
    QCOMPARE(app()->getObject(2), object);
    QCOMPARE(app()->getObject(0), nullptr);
    QCOMPARE(app()->getObject(-1), nullptr);
    QCOMPARE(app()->getObject(1), nullptr);
    QCOMPARE(app()->getObject(3), nullptr);
    // getAnyObject also looks among the deleted objects, so its bounds are checked separately.
    QCOMPARE(app()->getAnyObject(-1), nullptr);
    QCOMPARE(app()->getAnyObject(50), nullptr);
}

void TestApplication::addObjectGivesNewIdFromDatabaseCheck_data()
{
    // storedType is the type of a row put at id 10, and an empty string means no such row.
    // highestElsewhere is the id of a further row of another type, with 0 for none.
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<int>("storedDeleted");
    QTest::addColumn<int>("highestElsewhere");
    QTest::addColumn<int>("expectedId");

    // Registry of 5 places and deleted registry of 9: one above them is 10. The new id also
    // lies above every stored row, whatever its type or deleted flag: a row's values and
    // value history never pass to a new object.
    QTest::newRow("no row: one above the registries") << QString() << 0 << 0 << 10;
    // The registries would allow 10, but the row at 25 is higher, so the id is 25 + 1 = 26.
    QTest::newRow("rows above the registries: one above the highest row")
        << QString() << 0 << 25 << 26;
    // The row at 10 is the highest one stored and takes the first id above the registries, which
    // leaves 11.
    QTest::newRow("live row of the same type at 10: not taken")
        << QStringLiteral("appTestObject") << 0 << 0 << 11;
    QTest::newRow("deleted row of the same type at 10: not revived")
        << QStringLiteral("appTestObject") << 1 << 0 << 11;
    QTest::newRow("deleted row, letter case differs: not revived")
        << QStringLiteral("APPTESTOBJECT") << 1 << 0 << 11;
    // Two rows are stored here, at 10 and at 25. Stopping at the first free id would give 11; the
    // expected 26 shows that the largest stored id counts.
    QTest::newRow("row of another type: largest stored id plus one")
        << QStringLiteral("otherType") << 0 << 25 << 26;
}

void TestApplication::addObjectGivesNewIdFromDatabaseCheck()
{
    QFETCH(QString, storedType);
    QFETCH(int, storedDeleted);
    QFETCH(int, highestElsewhere);
    QFETCH(int, expectedId);

    auto *filler = new AppTestObject;
    // An id set beforehand is kept, and the registry grows to it: five places, four of them empty.
    filler->setId(5);
    app()->addObject(filler);
    app()->resizeSecondList(9);
    QCOMPARE(app()->objectListSize(), 5);
    QCOMPARE(app()->deletedListSize(), 9);
    if (highestElsewhere > 0)
        QVERIFY(insertObjectRow(*db, highestElsewhere, "elsewhere"));
    if (!storedType.isEmpty()) {
        QVERIFY(insertObjectRow(*db, 10, storedType.toUtf8().constData()));
        // The flag is set in a second step because insertObjectRow is given only an id and a type.
        QVERIFY(db->adminExec(QStringLiteral("UPDATE objects SET deleted=? WHERE id=10"),
                              {storedDeleted}));
    }

    // Its id is still 0, which leaves it to addObject to find one.
    auto *object = new AppTestObject;
    app()->addObject(object);

    QCOMPARE(object->getId(), expectedId);
    QCOMPARE(app()->getObject(expectedId), object);
    QCOMPARE(AppTestObject::list().getContainerById(expectedId), object);
    // A row under the new id has to be there at once; it is what keeps later objects off this id.
    QCOMPARE(rowCount(expectedId), 1);
    QCOMPARE(deletedFlagOfRow(expectedId), 0);
    if (!storedType.isEmpty()) {
        // The stored row at 10 stays as it was: its type, its flag, no object of this run.
        const auto rows
            = db->adminQuery(QStringLiteral("SELECT objectType, deleted FROM objects WHERE id=10"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("objectType")).toString(), storedType);
        QCOMPARE(rows.first().value(QStringLiteral("deleted")).toInt(), storedDeleted);
        QCOMPARE(app()->getObject(10), nullptr);
    }
}

void TestApplication::addObjectRefusesWhenIdLookupFails()
{
    auto *filler = new AppTestObject;
    // Fixes the registry at three places, so the size check below would notice a place added for
    // the refused object.
    filler->setId(3);
    app()->addObject(filler);
    // With the table renamed the id query fails while the connection itself still works.
    QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE objects TO objects_away")));
    auto *object = new AppTestObject;
    app()->addObject(object);
    // Renamed back before the checks: a failing check leaves the test function at once, and the
    // tests after it would then find no objects table.
    QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE objects_away TO objects")));

    // Nothing under an unchecked or negative id: the object stays unregistered.
    QCOMPARE(object->getId(), 0);
    QCOMPARE(app()->objectListSize(), 3);
    QCOMPARE(app()->getObject(3), filler);
    QVERIFY(!listHolds(object));
    // A refused object still belongs to the caller, and clearObjects does not know of it.
    delete object;
}

void TestApplication::addObjectKeepsFirstObjectUnderTakenId()
{
    auto *first = new AppTestObject;
    first->setId(7);
    app()->addObject(first);
    auto *second = std::make_unique<AppTestObject>().release();
    second->setId(7);
    // Made before the second addObject, because it has to be listening when the message is
    // written.
    QtMessageRecorder messages;
    app()->addObject(second);

    QCOMPARE(app()->getObject(7), first);
    QCOMPARE(AppTestObject::list().getContainerById(7), first);
    // The conflict is reported twice, in the debug log of that name and as a Qt message; both are
    // checked.
    QVERIFY(debugLogText(QStringLiteral("TypeDefault"))
                .contains(QStringLiteral("Error add object. Another object is here")));
    QVERIFY(messages.contains(QStringLiteral("Restore object - error get quote id= 7"),
                              QStringLiteral("Info")));
    // Adding the registered object again changes nothing and is no error.
    messages.clear();
    app()->addObject(first);
    QCOMPARE(app()->getObject(7), first);
    QCOMPARE(messages.count(QStringLiteral("Restore object - error get quote id= 7")), 0);
    // The second object was turned away, so the test frees it; the first is left to cleanup.
    delete second;
}

void TestApplication::addObjectAnnouncesObjectToClients()
{
    auto *object = new AppTestObject;
    object->setId(4);
    app()->addObject(object);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().toAll);
    QCOMPARE(sent.first().map.value(QStringLiteral("answer")).toString(),
             QStringLiteral("ObjectAdd"));
    // An added object is described in a nested map, unlike the deletion answer, which carries the
    // id at its top level.
    const QVariantMap result = sent.first().map.value(QStringLiteral("result")).toMap();
    QCOMPARE(result.value(QStringLiteral("id")).toInt(), 4);
    QCOMPARE(result.value(QStringLiteral("cName")).toString(), QStringLiteral("appTestObject"));
}

void TestApplication::resizeSecondListOnlyGrowsAndReservesIds()
{
    app()->resizeSecondList(6);
    QCOMPARE(app()->deletedListSize(), 6);
    app()->resizeSecondList(2);
    QCOMPARE(app()->deletedListSize(), 6);
    QCOMPARE(app()->getAnyObject(6), nullptr);
    auto *object = new AppTestObject;
    // Neither registry holds an object, yet the six reserved places count: the first id is 6 + 1 =
    // 7.
    app()->addObject(object);
    QCOMPARE(object->getId(), 7);
}

void TestApplication::delObjectJournalsUnregistersFlagsRowAndBroadcasts()
{
    auto *object = new AppTestObject;
    // Added without an id, so that addObject stores the row whose flag the deletion has to change.
    app()->addObject(object);
    const int id = object->getId();
    QVERIFY(id > 0);
    QCOMPARE(deletedFlagOfRow(id), 0);
    // Drops the answer about the adding, so that the single one counted below is the deletion's.
    sent.clear();
    // Both spies have to exist before delObject. No event loop runs between the call and the
    // counts, so the signals must be emitted within the call itself.
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    QSignalSpy deletedSpy(object, &IDBParamContainer::deleted);

    app()->delObject(object, nullptr);

    QCOMPARE(journal.count(), 1);
    QCOMPARE(journal.first().at(0).toInt(), id);
    QCOMPARE(journal.first().at(1).toString(), QStringLiteral("Удаление объекта"));
    QVERIFY(journal.first().at(2).value<QJsonObject>().isEmpty());
    QVERIFY(journal.first().at(4).toString().isEmpty());
    QCOMPARE(app()->getObject(id), nullptr);
    // Deletion does not destroy the object: it moves to the second list, where getAnyObject still
    // finds it, so pointers to it remain valid.
    QCOMPARE(app()->getAnyObject(id), object);
    QVERIFY(!listHolds(object));
    QCOMPARE(object->afterDeleteCalls, 1);
    QCOMPARE(deletedSpy.count(), 1);
    QCOMPARE(deletedFlagOfRow(id), 1);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().toAll);
    QCOMPARE(sent.first().map.value(QStringLiteral("answer")).toString(),
             QStringLiteral("ObjectDel"));
    QCOMPARE(sent.first().map.value(QStringLiteral("id")).toInt(), id);

    // A client's notice of the deletion only takes a live object out of the registry.
    auto *other = new AppTestObject;
    other->setId(id + 1);
    app()->addObject(other);
    // Plays the receiving side: the command is looked up by name and given the map a client would
    // get.
    IPollServerCommand::findCommand(QStringLiteral("ObjectDel"))
        ->parseAnswer({{QStringLiteral("id"), id + 1}});
    QCOMPARE(app()->getObject(id + 1), nullptr);
    QCOMPARE(app()->getAnyObject(id + 1), other);

    // Nothing happens for a null object.
    journal.clear();
    // The journal spy was emptied just before, so any record counted here would come from the null
    // call.
    app()->delObject(nullptr, nullptr);
    QCOMPARE(journal.count(), 0);
}

void TestApplication::removeFromSecondListDeletesOnlyObjectsItHolds()
{
    // A QPointer turns null when its object is destroyed, which lets the test see whether the call
    // deleted it.
    QPointer<AppTestObject> outside(new AppTestObject);
    outside->setId(3);
    app()->removeFromSecondList(outside);
    QVERIFY(!outside.isNull());

    QPointer<AppTestObject> held(new AppTestObject);
    held->setId(2);
    // Files the object under its own id, which makes the list grow to two places.
    app()->putInSecondList(held);
    QCOMPARE(app()->getAnyObject(2), held.data());
    app()->removeFromSecondList(held);
    QVERIFY(held.isNull());
    QCOMPARE(app()->getAnyObject(2), nullptr);

    // Ids below 1 are never filed.
    auto *noId = new AppTestObject;
    app()->putInSecondList(noId);
    // Still two from the object removed above: removing clears a place but does not shorten the
    // list, and an object with id 0 adds none.
    QCOMPARE(app()->deletedListSize(), 2);
    delete noId;
    delete outside.data();
}

void TestApplication::createObjectRegistersFactoryObject()
{
    IDBParamContainer *object = app()->createObject(QStringLiteral("appTestObject"));
    QVERIFY(object);
    // Checks the class that was built, as the type name alone could be reported by another one.
    QVERIFY(dynamic_cast<AppTestObject *>(object));
    QVERIFY(object->getId() > 0);
    QCOMPARE(app()->getObject(object->getId()), object);
    QCOMPARE(rowCount(object->getId()), 1);
}

void TestApplication::createObjectWithUnknownKeyGivesNull()
{
    const int sizeBefore = app()->objectListSize();
    QCOMPARE(app()->createObject(QStringLiteral("noSuchType")), nullptr);
    QVERIFY(debugLogText(QStringLiteral("error"))
                .contains(QStringLiteral("Missed6 object factory noSuchType")));
    QCOMPARE(app()->objectListSize(), sizeBefore);
    // The failure comes before anything is announced, so clients hear nothing of an object that
    // does not exist.
    QCOMPARE(sent.size(), 0);
}

// Gives an empty object both for a file that cannot be opened and for text that is no JSON object.
// A caller expecting emptiness has to check separately that the file exists.
static QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

void TestApplication::exportImportRoundTripKeepsDeletedObjectsDeleted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto *one = new AppTestObject;
    one->setId(1);
    app()->addObject(one);
    auto *two = new AppTestObject;
    two->setId(2);
    app()->addObject(two);
    auto *three = new AppTestObject;
    three->setId(3);
    app()->addObject(three);
    QVERIFY(insertObjectRow(*db, 3, "appTestObject"));
    app()->delObject(three, nullptr);

    QVERIFY(app()->exportObjects(QDir(dir.path())));
    QVERIFY(app()->lastExportImportErrors().isEmpty());

    const QJsonObject index = readJson(dir.filePath(QStringLiteral("AllObjects.json")));
    QCOMPARE(index.keys(), QStringList {QStringLiteral("appTestObject")});
    // The sign carries the deleted state: 1 and 2 are live, and -3 is object 3 deleted. The file
    // names use the plain id, as the checks below show.
    QCOMPARE(index.value(QStringLiteral("appTestObject")).toArray(), (QJsonArray {1, 2, -3}));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Object_1.json"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Object_2.json"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Object_3.json"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Object_-3.json"))));

    // Into a fresh program: empty registries and an empty objects table.
    app()->clearObjects();
    // With the rows gone, the flags read after the import can only come from the import itself.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects")));
    QVERIFY(app()->importObjects(QDir(dir.path())));
    QVERIFY(app()->lastExportImportErrors().isEmpty());

    IDBParamContainer *newOne = app()->getObject(1);
    IDBParamContainer *newTwo = app()->getObject(2);
    QVERIFY(newOne && newOne != one);
    QVERIFY(newTwo && newTwo != two);
    QVERIFY(!newOne->isDeleted());
    QCOMPARE(app()->getObject(3), nullptr);
    // The deleted object comes back into the second list alone: getObject does not see it,
    // getAnyObject does.
    IDBParamContainer *newThree = app()->getAnyObject(3);
    QVERIFY(newThree && newThree != three);
    QVERIFY(newThree->isDeleted());
    QCOMPARE(newThree->getId(), 3);
    QVERIFY(!listHolds(newThree));
    QCOMPARE(deletedFlagOfRow(1), 0);
    QCOMPARE(deletedFlagOfRow(2), 0);
    // The deleted object's row does not bring it back at the next start.
    QCOMPARE(deletedFlagOfRow(3), 1);
}

void TestApplication::importReportsMissingObjectFileAndUnknownType()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // The inner blocks close each file before importObjects reads it, so the written text is
        // on the disk by then.
        QFile index(dir.filePath(QStringLiteral("AllObjects.json")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // Type names come in code-point order whatever the file's order.
        index.write(R"({"zzUnknown": [9], "appTestObject": [4, 5]})");
    }
    {
        QFile object(dir.filePath(QStringLiteral("Object_4.json")));
        QVERIFY(object.open(QIODevice::WriteOnly));
        object.write(R"({"id": 4, "type": "appTestObject", "params": {}})");
    }
    QtMessageRecorder messages;
    // The result is false although objects 4 and 5 were brought in: a partly failed import is
    // reported, not undone.
    QVERIFY(!app()->importObjects(QDir(dir.path())));

    const QStringList errors = app()->lastExportImportErrors();
    QCOMPARE(errors.size(), 2);
    // The order of the errors is fixed: appTestObject sorts before zzUnknown, so the missing file
    // of object 5 comes first.
    QVERIFY2(errors.at(0).contains(QStringLiteral("Object_5.json")), qPrintable(errors.join('\n')));
    QVERIFY2(errors.at(1).contains(QStringLiteral("zzUnknown")), qPrintable(errors.join('\n')));
    QVERIFY(messages.contains(QStringLiteral("Import NoFactory obj=  \"zzUnknown\""),
                              QStringLiteral("Critical")));
    // The object without a file stays registered, with empty data.
    QVERIFY(app()->getObject(4));
    QVERIFY(app()->getObject(5));
    QCOMPARE(app()->getAnyObject(9), nullptr);

    // Without the index nothing is imported, and that is no success either.
    app()->clearObjects();
    QTemporaryDir empty;
    QVERIFY(!app()->importObjects(QDir(empty.path())));
    QCOMPARE(app()->objectListSize(), 0);
}

void TestApplication::exportFromEmptyRegistriesWritesEmptyIndex()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(app()->exportObjects(QDir(dir.path())));
    // The listing proves that the index was written; the emptiness check after it would also pass
    // for a file that is missing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             QStringList {QStringLiteral("AllObjects.json")});
    QVERIFY(readJson(dir.filePath(QStringLiteral("AllObjects.json"))).isEmpty());

    // A folder that cannot be written is reported, never passed as success.
    auto *object = new AppTestObject;
    object->setId(1);
    app()->addObject(object);
    QVERIFY(!app()->exportObjects(QDir(dir.filePath(QStringLiteral("no/such/folder")))));
    // One object makes an export of two files, the index and Object_1.json, which matches the two
    // errors.
    QCOMPARE(app()->lastExportImportErrors().size(), 2);
}

void TestApplication::importStoresLinksToChildrenImportedLater()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto *child = new AppTestObject;
    child->setId(1);
    app()->addObject(child);
    auto *other = new AppTestObject;
    other->setId(2);
    app()->addObject(other);
    // appTestGroup sorts before appTestObject, so the import reaches the group while its children
    // 1 and 2 do not exist yet, although their ids are lower.
    auto *group = new AppTestGroup;
    group->setId(3);
    app()->addObject(group);
    // The orders 4 and 9 are neither adjacent nor counted from zero, so an import that renumbered
    // the children would be noticed.
    QVERIFY(group->linkObject(child, 4));
    QVERIFY(group->linkObject(other, 9));
    QVERIFY(app()->exportObjects(QDir(dir.path())));

    app()->clearObjects();
    // init leaves this table alone. Without the clearing, the rows of the links made above could
    // pass for rows written by the import.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects_connector")));
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects")));
    QVERIFY(app()->importObjects(QDir(dir.path())));
    QVERIFY2(app()->lastExportImportErrors().isEmpty(),
             qPrintable(app()->lastExportImportErrors().join('\n')));

    // In memory and in the links table, which is what the next start reads.
    IDBParamContainer *newGroup = app()->getObject(3);
    QVERIFY(newGroup && newGroup != group);
    QCOMPARE(newGroup->getConnections()->orderOf(app()->getObject(1)), 4);
    QCOMPARE(newGroup->getConnections()->orderOf(app()->getObject(2)), 9);
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT childID, idx FROM objects_connector WHERE parentID=3 "
                       "ORDER BY childID"));
    QCOMPARE(rows.size(), 2);
    // Sorted by child, the first row is child 1 with order 4 and the second is child 2 with order
    // 9.
    QCOMPARE(rows.at(0).value("idx").toInt(), 4);
    QCOMPARE(rows.at(1).value("idx").toInt(), 9);

    // A record that names a child the import does not hold is reported, not passed over.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects_connector")));
    app()->clearObjects();
    {
        QFile index(dir.filePath(QStringLiteral("AllObjects.json")));
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Object 2 is left out of the index while its file stays in the folder and the record of
        // group 3 still names it: the index decides what is imported.
        index.write(R"({"appTestGroup": [3], "appTestObject": [1]})");
    }
    QVERIFY(!app()->importObjects(QDir(dir.path())));
    QVERIFY2(app()->lastExportImportErrors().join('\n').contains(QStringLiteral("link 3 -> 2")),
             qPrintable(app()->lastExportImportErrors().join('\n')));
    // The missing child costs only its own link: 3 -> 1 is still stored, which makes the one row.
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT 1 FROM objects_connector")).size(), 1);
}

VELTONIMAR_TEST_MAIN(TestApplication)

#include "tst_application.moc"
