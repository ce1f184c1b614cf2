/*
 * Checks the application's lookups for objects that have left its registry: the name of an object,
 * its deleted flag, and the id of a stored channel found by serial, half, type and virtual flag.
 * One test database serves the whole run, while init() empties the object and parameter tables and
 * the name cache before each test. A test stores an object row, attaches parameters through
 * setValue() and compares what the application answers. The channel search reports failure as a
 * negative number: -7 for a type it refuses, -2 when no stored channel fits.
 */
#include "app/iveltoapplication.h"
#include "model/objectfactoryregistry.h"
#include "modelschema.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"

#include <QtTest>

#include <memory>

// Names of objects that left the registry and the search for a stored channel, against rows
// written straight into the tables the way the object store leaves them.
class TestLostObjects : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nameComesFromTheFirstParameterThatNamesIt_data();
    void nameComesFromTheFirstParameterThatNamesIt();
    void cacheKeepsNamesAndRereadsEmptyOnes();
    void deletedFlagFollowsTheObjectRow();
    void channelSearchRefusesOtherTypesWithoutStatements();
    void channelSearchChecksHalfVirtualFlagAndType();
    void channelSearchEndsAtMissingDeviceRow();

private:
    IVeltoApplication *app() const { return getApplication(); }
    int option(const char *key);
    void setValue(int objectId, const char *key, const QString &value);

    std::unique_ptr<TestDatabase> db;
    // Parameter ids by name, kept for the whole run. They stay valid between tests because init()
    // does not touch the optionsname table.
    QMap<QString, int> optionIds;
};

void TestLostObjects::initTestCase()
{
    REQUIRE_TEST_SERVER();
    db.reset(new TestDatabase(QStringLiteral("lostobjects")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
}

void TestLostObjects::init()
{
    // Rows that point to others go first: actualoptions refers to both options and objects, so in
    // this order no remaining row refers to a deleted one.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM actualoptions")));
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM options")));
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects")));
    // The names are cached in the application object, not in the database. Without this a name
    // read by one test could still answer in the next, after its rows are gone.
    app()->getNameLostObjectMap().clear();
}

// Finds the id of a parameter name, first in optionIds, then in the table, and inserts the name
// only when neither has it. A name that the schema already holds therefore keeps its one id.
int TestLostObjects::option(const char *key)
{
    const QString name = QString::fromLatin1(key);
    if (!optionIds.contains(name)) {
        const QList<QVariantMap> rows = db->adminQuery(
            QStringLiteral("SELECT id FROM optionsname WHERE shortName=?"), {name});
        optionIds.insert(name,
                         rows.isEmpty() ? insertOptionName(*db, key, key)
                                        : rows.first().value("id").toInt());
    }
    return optionIds.value(name);
}

// Adds a value as a new row and never updates an old one, so a second call for the same parameter
// leaves a history of two values. The tests rely on this when they store a later name or repeat a
// serial.
void TestLostObjects::setValue(int objectId, const char *key, const QString &value)
{
    QVERIFY2(db->adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                          "VALUES(NOW(), ?, ?, ?)"),
                           {objectId, option(key), value}),
             qPrintable(db->lastAdminError()));
}

void TestLostObjects::nameComesFromTheFirstParameterThatNamesIt_data()
{
    // A flat list of key, value, key, value; an empty list means an object without parameters.
    QTest::addColumn<QStringList>("keysAndValues");
    QTest::addColumn<QString>("name");
    // The prefix test ignores case: "user" finds the rule of "User".
    QTest::newRow("user name") << QStringList {"user.pass", "abc", "user.name", "Оператор"}
                               << QStringLiteral("Оператор");
    QTest::newRow("fixed name from any parameter")
        << QStringList {"eventLevels.alarmSound", "a.wav"} << QStringLiteral("eventLevels");
    QTest::newRow("application settings")
        << QStringList {"appsetup.formats", "x"} << QStringLiteral("Параметры");
    // device.serial is not a naming parameter, so only its prefix counts. The expected caption
    // belongs to "device", although the object row itself has the type "whatever".
    QTest::newRow("field differs: caption of the prefix's type")
        << QStringList {"device.serial", "12"} << objectTypeCaption("device");
    QTest::newRow("no parameters: caption of the empty type")
        << QStringList {} << objectTypeCaption("");
}

void TestLostObjects::nameComesFromTheFirstParameterThatNamesIt()
{
    QFETCH(QStringList, keysAndValues);
    QFETCH(QString, name);
    // The row's type is the same for all data rows, so a differing result can come only from the
    // parameters.
    QVERIFY(insertObjectRow(*db, 40, "whatever"));
    // Testing i + 1 keeps the pair inside the list; with an empty list the loop does not run at
    // all.
    for (int i = 0; i + 1 < keysAndValues.size(); i += 2)
        setValue(40, keysAndValues.at(i).toLatin1().constData(), keysAndValues.at(i + 1));
    QCOMPARE(app()->loadLostObjectName(40), name);
}

void TestLostObjects::cacheKeepsNamesAndRereadsEmptyOnes()
{
    // Id 0 has no object row and must give an empty name.
    QCOMPARE(app()->getNameLostObject(0).name, QString());
    QVERIFY(insertObjectRow(*db, 41, "User"));
    setValue(41, "user.name", QStringLiteral("Первый"));
    QCOMPARE(app()->getNameLostObject(41).name, QStringLiteral("Первый"));
    setValue(41, "user.name", QStringLiteral("Второй"));
    // The cached name answers until the map is told otherwise.
    QCOMPARE(app()->getNameLostObject(41).name, QStringLiteral("Первый"));
    QCOMPARE(app()->getDirectlyNameLostObject(41).name, QStringLiteral("Второй"));
    // Name and deleted flag are both taken from this call: no statement here marks row 41 as
    // deleted, yet isLostObjectDeleted() answers true afterwards.
    app()->setDirectlyNameLostObject(41, QStringLiteral("С сервера"), true);
    QCOMPARE(app()->getNameLostObject(41).name, QStringLiteral("С сервера"));
    QVERIFY(app()->isLostObjectDeleted(41));

    // An empty name is read again at the next request.
    app()->setDirectlyNameLostObject(41, QString(), false);
    QCOMPARE(app()->getNameLostObject(41).name, QStringLiteral("Второй"));
}

void TestLostObjects::deletedFlagFollowsTheObjectRow()
{
    QVERIFY(insertObjectRow(*db, 42, "device"));
    QVERIFY(!app()->loadLostObjectDeleted(42));
    QVERIFY(db->adminExec(QStringLiteral("UPDATE objects SET deleted=1 WHERE id=42")));
    QVERIFY(app()->loadLostObjectDeleted(42));
    // An id without a row counts as not deleted, so false does not prove that the object exists.
    QVERIFY(!app()->loadLostObjectDeleted(43));
    QVERIFY(!app()->loadLostObjectDeleted(-1));
}

void TestLostObjects::channelSearchRefusesOtherTypesWithoutStatements()
{
    // The type must begin with the prefix in exactly this case: "Channel_temperature" and
    // "channeL_x" are refused like "device", and so is "chan", which is too short. The name
    // lookup, in contrast, ignores the case of its prefix.
    for (const char *type : {"device", "chan", "Channel_temperature", "channeL_x"})
        QCOMPARE(
            app()->findLostChannelId(QStringLiteral("A1"), false, QString::fromLatin1(type), 0),
            -7);
    // Nothing stored: nothing found.
    QCOMPARE(app()->findLostChannelId(QStringLiteral("A1"), false,
                                      QStringLiteral("channel_temperature"), 0),
             -2);
}

void TestLostObjects::channelSearchChecksHalfVirtualFlagAndType()
{
    // Three stored channels of one sensor: the second half, a virtual one, the first half.
    const QString serial = QStringLiteral("00AB12");
    // An odd deviceIDAndIndex marks the second half of a sensor, an even one the first: 7 is found
    // with second = true, 6 with second = false. Channels 50 and 52 have no iIsVirtual value and
    // count as not virtual.
    QVERIFY(insertObjectRow(*db, 50, "channel_humidity"));
    setValue(50, "channel.sensorIDStr", serial);
    setValue(50, "channel.deviceIDAndIndex", QStringLiteral("7"));
    QVERIFY(insertObjectRow(*db, 51, "channel_temperature"));
    setValue(51, "channel.sensorIDStr", serial);
    setValue(51, "channel.deviceIDAndIndex", QStringLiteral("6"));
    setValue(51, "channel.iIsVirtual", QStringLiteral("1"));
    QVERIFY(insertObjectRow(*db, 52, "channel_temperature"));
    setValue(52, "channel.sensorIDStr", serial);
    setValue(52, "channel.deviceIDAndIndex", QStringLiteral("6"));
    // A later value of the serial does not make the older row a second candidate.
    setValue(52, "channel.sensorIDStr", serial);

    struct Case
    {
        bool second;
        const char *type;
        int isVirtual;
        int expected;
    };
    // Each miss differs from a stored channel in one property only. The sole second half, 50, is a
    // humidity channel, so asking for a second-half temperature gives -2; both first halves are
    // temperature channels, so asking for humidity there gives -2 as well.
    const Case cases[] = {
        {true, "channel_humidity", 0, 50},     {true, "channel_temperature", 0, -2},
        {false, "channel_temperature", 1, 51}, {false, "channel_temperature", 0, 52},
        {false, "channel_humidity", 0, -2},
    };
    for (const Case &c : cases)
        QCOMPARE(
            app()->findLostChannelId(serial, c.second, QString::fromLatin1(c.type), c.isVirtual),
            c.expected);
    // Recording starts after the loop, so the message can come only from the search for the
    // unknown serial.
    QtMessageRecorder messages;
    QCOMPARE(app()->findLostChannelId(QStringLiteral("FFFF"), false,
                                      QStringLiteral("channel_temperature"), 0),
             -2);
    QVERIFY(messages.contains(QStringLiteral("DB not found sensors SN1=  \"FFFF\""),
                              QStringLiteral("Info")));
}

void TestLostObjects::channelSearchEndsAtMissingDeviceRow()
{
    const QString serial = QStringLiteral("0C0C");
    QVERIFY(insertObjectRow(*db, 60, "channel_temperature"));
    setValue(60, "channel.sensorIDStr", serial);
    setValue(60, "channel.iIsVirtual", QStringLiteral("0"));
    // Channel 61 fits the search in full: even index, right type, not virtual. The result is still
    // -2, because the search ends at channel 60, which has the serial but no deviceIDAndIndex,
    // instead of passing on to the next candidate.
    QVERIFY(insertObjectRow(*db, 61, "channel_temperature"));
    setValue(61, "channel.sensorIDStr", serial);
    setValue(61, "channel.deviceIDAndIndex", QStringLiteral("2"));
    QtMessageRecorder messages;
    QCOMPARE(app()->findLostChannelId(serial, false, QStringLiteral("channel_temperature"), 0), -2);
    QVERIFY(
        messages.contains(QStringLiteral("DB not found sensors SN2= "), QStringLiteral("Info")));
}

VELTONIMAR_TEST_MAIN(TestLostObjects)

#include "tst_lostobjects.moc"
