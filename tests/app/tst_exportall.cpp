/*
 * Checks the export of a whole database to a folder of JSON files and the import from it, against
 * databases created for each test. A small stored type, ExportGroup, supplies objects with
 * parameters and links. The first test writes the files with exportAll and reads them back, while
 * the others write files by hand, so that missing, broken or deleted entries can be staged. The
 * tests share one process: its object registry, key ids and switches outlive a test, so each test
 * clears the objects and brings the key ids of its new database into line before it imports
 * objects.
 */
#include "app/exportall.h"
#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "informers/iinformer.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/smsinformer.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/dbparamwithname.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparamcontainer.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testapplication.h"
#include "testdb.h"
#include "testfiles.h"
#include "users/session.h"
#include "users/user.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The quoted key names the parameter outside the program too: the hand-written object files below
// use "exportGroup.name" and "exportGroup.limit" in their "params", so a changed key here must be
// changed there.
VELTO_PARAM_CLASS(ExportNameParam, QString, "exportGroup.name", "Имя");
VELTO_PARAM_CLASS(ExportLimitParam, int, "exportGroup.limit", "Предел");

// A stored type with parameters that takes linked children, like a group of recipients.
class ExportGroup : public IDBParamContainer
{
public:
    ExportGroup() : name(QString()), limit(0)
    {
        addParam(&name);
        addParam(&limit);
    }
    // The function-local static lets callers hold the returned reference for as long as the
    // program runs. The same text stands as "type" in the object files and as the key of the id
    // list in AllObjects.json.
    static const QString &staticTypeName()
    {
        static const QString type = QStringLiteral("exportGroup");
        return type;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    // Refers to the parameter's own value, so the caption follows each change of the name and the
    // reference lasts no longer than the object.
    const QString &getCaption() const override { return name.value; }
    void afterDelete() override { }
    void setOrder(int o) override { order = o; }
    int getOrder() const override { return order; }
    DBParamContainerList *typeList() override
    {
        return &DBParamContainerListType<ExportGroup>::instance();
    }
    // Any container may be linked, which is what lets one group become the child of another in the
    // round trip.
    bool acceptConnection(IDBParamContainer *) override { return true; }

    ExportNameParam name;
    ExportLimitParam limit;
    int order = -1;
};

// Built during static initialization, before a test runs. The import and the restart get only the
// type's text from a file or a row, and still have to end up with ExportGroup objects.
NewObjectFactory<ExportGroup> exportGroupFactory;

// A file that cannot be opened and one that does not parse both give an empty object, so in a test
// either shows up as a failed comparison with an empty value.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// All data of one database through the export folder into an empty one, and back from
// there at a restart.
class TestExportAll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTripIntoAnEmptyDatabaseKeepsEverything();
    void importReportsMissingFilesAndStillImportsTheRest();
    // Qt Test calls this slot first to fill the table, then runs the slot of the same name without
    // "_data" once for each row.
    void importRollsBackEachFailedFileAndGoesOnWithTheOthers_data();
    void importRollsBackEachFailedFileAndGoesOnWithTheOthers();
    void objectsMarkedDeletedStayDeletedAndUnlinked();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Asks the database it is handed, so the same queries can be put to the source and to the
    // target.
    QList<QVariantMap> rows(const TestDatabase &db, const QString &sql) const
    {
        return db.adminQuery(sql);
    }
};

void TestExportAll::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // A log folder of its own: the import's log lines are read back, and other tests that
    // end meanwhile archive their files in a shared folder.
    setDebugLogDbNameOverride(QStringLiteral("tst_exportall"));
    // The defaults equal the values the ExportGroup constructor gives: an empty name and a limit
    // of 0.
    ExportNameParam::registerDefault(QString());
    ExportLimitParam::registerDefault(0);
    logProcessor.start();
}

// Fills a source database with two linked groups, a deleted one, a session, a message and journal
// records, exports it, then imports the folder into an empty target. The result is checked twice:
// by queries right after the import, and through objects loaded afresh from the target.
void TestExportAll::roundTripIntoAnEmptyDatabaseKeepsEverything()
{
    TestDatabase source(QStringLiteral("exportall_src"));
    QVERIFY2(source.create(), qPrintable(source.lastAdminError()));
    QVERIFY2(createModelSchema(source), qPrintable(source.lastAdminError()));
    loadOptionsID();

    auto *first = new ExportGroup;
    app()->addObject(first);
    first->name.setValue(QStringLiteral("Первая группа"));
    // 7 differs from the default of 0, so a limit lost on the way would be noticed after the
    // restart.
    first->limit.setValue(7);
    auto *second = new ExportGroup;
    app()->addObject(second);
    second->name.setValue(QStringLiteral("Вторая"));
    auto *gone = new ExportGroup;
    app()->addObject(gone);
    gone->name.setValue(QStringLiteral("Удалённая"));
    // The deleted group keeps its row and its id, and both must survive the trip: the row has to
    // arrive in the target still flagged deleted.
    app()->delObject(gone, nullptr);
    // The parent comes first in the import; its child only after it.
    QVERIFY(first->linkObject(second, 2));
    // Checked and not assumed: with the ids the other way round the child would be there before
    // its parent's link is read, and the harder order would go untested.
    QVERIFY(first->getId() < second->getId());

    AnonimousUser::registerGuest();
    User *guest = AnonimousUser::instance();
    Session *session
        = Session::create(guest, QStringLiteral("10.0.0.5:4000"),
                          QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)), QDateTime(), -1);
    QVERIFY(session->isStored());
    // The single quotes would break an SQL statement put together without escaping, and the %{X}%
    // marker must arrive as written, not filled in.
    const int messageId = Messages::getMessageId(QStringLiteral("Текст с 'кавычками' %{X}%"));
    QVERIFY(messageId > 0);
    logProcessor.addLog(first->getId(), QStringLiteral("Запись журнала %{X}%"),
                        QJsonObject {{QStringLiteral("X"), 1}}, session, QStringLiteral("info"));
    QCoreApplication::processEvents();
    // The deletion above is journaled too.
    auto journalRows = [this](const TestDatabase &db) {
        // If the query gives no row, value(0) is an empty map and the count becomes 0, so the
        // comparison fails without an access beyond the list.
        return rows(db, QStringLiteral("SELECT COUNT(*) AS n FROM events_log"))
            .value(0)
            .value("n")
            .toInt();
    };
    // One record comes from addLog and one from the deletion. They may reach the table with a
    // delay, so the count is retried; an export begun earlier could leave a record out of
    // logs.json.
    QTRY_COMPARE(journalRows(source), 2);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Only the parent exists so far. The export has to create the folder itself, so the
    // permissions checked below are the ones it gave.
    const QString folder = base.filePath(QStringLiteral("AllData"));
    // These switches hold for the whole process and are set back at the end of the test for the
    // tests that follow.
    exportSessions = true;
    exportJournal = true;
    const ExportAllResult exported = exportAll(folder, nullptr);
    QVERIFY2(exported.ok(), qPrintable(exported.problems.join('\n')));
    for (const char *name : {"messages.json", "sessions.json", "logs.json", "AllObjects.json"}) {
        const QFileInfo info(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(info.exists(), name);
        // Digests and tokens are in there: owner only.
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }
    // Others may neither list the folder nor enter it. The mask leaves the rights of the owner and
    // the group out of the comparison.
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // The file keys each text by its message id written as a string, hence the number is turned
    // into text for the lookup.
    QCOMPARE(readJson(folder + QStringLiteral("/messages.json"))
                 .value(QString::number(messageId))
                 .toString(),
             QStringLiteral("Текст с 'кавычками' %{X}%"));

    // A new installation: an empty database, nothing in memory.
    const int firstId = first->getId();
    const int secondId = second->getId();
    const int goneId = gone->getId();
    const int sessionId = session->getId();
    app()->clearObjects();
    Session::forgetAll();
    // The import is given no database, only the folder; the queries after it expect its rows in
    // this one. The source stays alive beside it, since its key table is still to be copied.
    TestDatabase target(QStringLiteral("exportall_dst"));
    QVERIFY2(target.create(), qPrintable(target.lastAdminError()));
    QVERIFY2(createModelSchema(target), qPrintable(target.lastAdminError()));
    // This process knows the keys by the ids of the first database; a program started on
    // the new one would have registered them there, so the new database gets the same.
    QVERIFY(target.adminExec(QStringLiteral("DELETE FROM optionsname")));
    QVERIFY2(
        target.adminExec(QStringLiteral("INSERT INTO optionsname SELECT * FROM `%1`.optionsname")
                             .arg(source.name())),
        qPrintable(target.lastAdminError()));
    // Read again now that the key table has been replaced, and before the import stores parameter
    // values under those ids.
    loadOptionsID();
    importAllData = true;
    const ExportAllResult imported = importAll(folder);
    QVERIFY2(imported.ok(), qPrintable(imported.problems.join('\n')));

    QCOMPARE(rows(target,
                  QStringLiteral("SELECT messageText FROM messages WHERE id = %1").arg(messageId))
                 .value(0)
                 .value("messageText")
                 .toString(),
             QStringLiteral("Текст с 'кавычками' %{X}%"));
    // Looked up by the id the session had in the source: ids must come through unchanged, because
    // other records refer to them.
    const QList<QVariantMap> sessionRows = rows(
        target, QStringLiteral("SELECT userID, fromIP FROM sessions WHERE id = %1").arg(sessionId));
    QCOMPARE(sessionRows.size(), 1);
    QCOMPARE(sessionRows.first().value("fromIP").toString(), QStringLiteral("10.0.0.5:4000"));
    // Exactly two again, so the import must carry over both records and add none of its own.
    QCOMPARE(journalRows(target), 2);

    // The restart: everything comes back from the new database alone.
    app()->clearObjects();
    // The order matters: the key ids come before the objects whose values are stored under them,
    // and the links come last, because both ends of a link must be loaded by then.
    loadOptionsID();
    QVERIFY(restoreOptionsTrigger());
    QVERIFY(loadObjects(0));
    QVERIFY(IDBParamContainer::loadAllLinks());
    // The cast gives null for a missing object as well as for one of another type, so the check
    // below covers both.
    auto *firstAgain = dynamic_cast<ExportGroup *>(app()->getObject(firstId));
    auto *secondAgain = dynamic_cast<ExportGroup *>(app()->getObject(secondId));
    QVERIFY(firstAgain && secondAgain);
    QCOMPARE(firstAgain->name.value, QStringLiteral("Первая группа"));
    QCOMPARE(firstAgain->limit.value, 7);
    QCOMPARE(secondAgain->name.value, QStringLiteral("Вторая"));
    // 2 is the position given to linkObject before the export, so the order of a link is kept
    // along with the link itself.
    QCOMPARE(firstAgain->getConnections()->orderOf(secondAgain), 2);
    QCOMPARE(app()->getObject(goneId), nullptr);
    // The deleted group is absent from memory but not from the table. A missing row would read as
    // 0 and fail as well, so this also proves that the row was imported.
    QCOMPARE(rows(target, QStringLiteral("SELECT deleted FROM objects WHERE id = %1").arg(goneId))
                 .value(0)
                 .value("deleted")
                 .toInt(),
             1);
    importAllData = false;
    exportSessions = false;
    exportJournal = false;
}

// Gives the import a folder holding nothing but messages.json. Each absent file has to be named in
// the problems, and the one message must be stored all the same.
void TestExportAll::importReportsMissingFilesAndStillImportsTheRest()
{
    TestDatabase target(QStringLiteral("exportall_missing"));
    QVERIFY2(target.create(), qPrintable(target.lastAdminError()));
    QVERIFY2(createModelSchema(target), qPrintable(target.lastAdminError()));
    app()->clearObjects();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        // The enclosing block closes the file, which puts its content on disk before the import
        // reads it.
        QFile messages(folder.filePath(QStringLiteral("messages.json")));
        QVERIFY(messages.open(QIODevice::WriteOnly));
        messages.write("{\"40\": \"Только сообщения\"}");
    }
    importAllData = true;
    const ExportAllResult imported = importAll(folder.path());
    // Set back before the first check, because a failing check leaves the test at once.
    importAllData = false;
    // The index, the sessions and the journal are missing: three problems, no success.
    QVERIFY(!imported.ok());
    const QString problems = imported.problems.join('\n');
    QVERIFY2(problems.contains(QStringLiteral("AllObjects.json")), qPrintable(problems));
    QVERIFY2(problems.contains(QStringLiteral("sessions.json")), qPrintable(problems));
    QVERIFY2(problems.contains(QStringLiteral("logs.json")), qPrintable(problems));
    QCOMPARE(rows(target, QStringLiteral("SELECT messageText FROM messages WHERE id = 40"))
                 .value(0)
                 .value("messageText")
                 .toString(),
             QStringLiteral("Только сообщения"));
}

void TestExportAll::importRollsBackEachFailedFileAndGoesOnWithTheOthers_data()
{
    QTest::addColumn<QByteArray>("broken");
    // A complete, valid object file. Its first bytes make up the row that is cut short.
    const QByteArray whole = R"({"id": 2, "type": "exportGroup", "params": )"
                             R"({"exportGroup.limit": 5, "exportGroup.name": "Вторая"}})";
    QTest::newRow("not JSON") << QByteArray("Object 2: limit 5, name Вторая");
    // In UTF-8 the last 12 bytes are the closing quote and two braces (3), the letters "орая" (8)
    // and the second byte of "т" (1). The text thus ends in the middle of a character, with the
    // string and both objects left open.
    QTest::newRow("cut short") << whole.left(whole.size() - 12);
    // The limit is written first (keys in code-point order), then the server refuses the
    // name: the limit must go again.
    QTest::newRow("a value the server refuses")
        << QByteArray(R"({"id": 2, "type": "exportGroup", "params": )"
                      R"({"exportGroup.limit": 5, "exportGroup.name": "отказ"}})");
}

// Three groups are listed, and the file of the middle one is broken in the way the row says. The
// import must store 1, leave no trace of 2 and still go on to 3.
void TestExportAll::importRollsBackEachFailedFileAndGoesOnWithTheOthers()
{
    QFETCH(QByteArray, broken);
    TestDatabase target(QStringLiteral("exportall_rollback"));
    QVERIFY2(target.create(), qPrintable(target.lastAdminError()));
    QVERIFY2(createModelSchema(target), qPrintable(target.lastAdminError()));
    // The server itself refuses one particular value of a parameter, so the failure comes in the
    // midst of writing an object whose file is perfectly readable. The other two rows do not
    // contain that value.
    QVERIFY2(target.adminExec(
                 QStringLiteral("CREATE TRIGGER refuseValue BEFORE INSERT ON options FOR EACH ROW "
                                "IF NEW.newValue = 'отказ' THEN SIGNAL SQLSTATE '45000' "
                                "SET MESSAGE_TEXT = 'refused'; END IF")),
             qPrintable(target.lastAdminError()));
    // A key keeps the id it got first in this process, maybe from another test's database:
    // this one gets the same.
    loadOptionsID();
    // Serves only to reach the two parameters and their key ids; it is not added to the
    // application.
    ExportGroup probe;
    const QList<IDBParam *> params = {&probe.name, &probe.limit};
    for (IDBParam *param : params) {
        const int id = param->optionId();
        QVERIFY(id > 0);
        // Both conditions are needed. Say the key has id 3 in this process, while the new table
        // holds it under 5 and another key under 3: either row could clash with the one inserted
        // next.
        QVERIFY(target.adminExec(
            QStringLiteral("DELETE FROM optionsname WHERE id = %1 OR shortName = ?").arg(id),
            {param->getName()}));
        QVERIFY2(target.adminExec(QStringLiteral("INSERT INTO optionsname(id, shortName, caption) "
                                                 "VALUES(%1, ?, ?)")
                                      .arg(id),
                                  {param->getName(), param->getCaption()}),
                 qPrintable(target.lastAdminError()));
    }
    // Objects left by an earlier test could carry the ids 1 to 3 and be mistaken for imported
    // ones.
    app()->clearObjects();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The catalogue file is one unit as well: its second member is no text.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("messages.json")),
                      R"({"41": "Сообщение", "42": 5})"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("AllObjects.json")),
                      R"({"exportGroup": [1, 2, 3]})"));
    for (int id : {1, 3}) {
        // One arg() call fills all three %1 markers, so for id 3 the limit is 3 and the name
        // "Группа 3". Values that differ by object would reveal a mix-up between files.
        const QByteArray good = QStringLiteral(R"({"id": %1, "type": "exportGroup", "params": )"
                                               R"({"exportGroup.limit": %1, )"
                                               R"("exportGroup.name": "Группа %1"}})")
                                    .arg(id)
                                    .toUtf8();
        QVERIFY(writeFile(folder.filePath(QStringLiteral("Object_%1.json").arg(id)), good));
    }
    QVERIFY(writeFile(folder.filePath(QStringLiteral("Object_2.json")), broken));

    // Run without importAllData, unlike the two tests before: the absent sessions.json and
    // logs.json are then not counted as problems, which the exact count of two below depends on.
    const ExportAllResult imported = importAll(folder.path());

    // Both good files whole, nothing of the broken one, and the report names it.
    const QList<QVariantMap> objects
        = rows(target, QStringLiteral("SELECT id FROM objects ORDER BY id"));
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects.at(0).value("id").toInt(), 1);
    QCOMPARE(objects.at(1).value("id").toInt(), 3);
    // Parameter values are kept in a table of their own, so a missing object row alone would not
    // prove that the limit written before the refused name has gone too.
    QCOMPARE(rows(target, QStringLiteral("SELECT COUNT(*) AS n FROM options WHERE objectID = 2"))
                 .value(0)
                 .value("n")
                 .toInt(),
             0);
    for (int id : {1, 3}) {
        auto *group = dynamic_cast<ExportGroup *>(app()->getObject(id));
        QVERIFY(group);
        QCOMPARE(group->name.value, QStringLiteral("Группа %1").arg(id));
        // Two rows each, the limit and the name: a good file is stored whole, even right after a
        // failed one.
        QCOMPARE(
            rows(target,
                 QStringLiteral("SELECT COUNT(*) AS n FROM options WHERE objectID = %1").arg(id))
                .value(0)
                .value("n")
                .toInt(),
            2);
    }
    // The failed object must not linger in memory either, where it would have no row behind it.
    QCOMPARE(app()->getAnyObject(2), nullptr);
    // Text 41 is valid by itself, yet it shares its file with the bad entry 42, so it must not be
    // stored.
    QVERIFY(rows(target, QStringLiteral("SELECT id FROM messages WHERE id = 41")).isEmpty());
    QVERIFY(!imported.ok());
    // Exactly two, in the order of the import: the messages first, then the objects. The good
    // files add nothing to the report.
    QCOMPARE(imported.problems.size(), 2);
    QVERIFY2(imported.problems.at(0).contains(QStringLiteral("messages.json")),
             qPrintable(imported.problems.join('\n')));
    QVERIFY2(imported.problems.at(1).contains(QStringLiteral("Object_2.json")),
             qPrintable(imported.problems.join('\n')));
    app()->clearObjects();
}

// A folder whose object files say "deleted" while the index lists them as live: an SMS
// informer, a device, a recipient linked from a live group and a group linking a live
// recipient. Each is stored flagged deleted, never runs, takes part in no link, and the
// import's log names it; a restart keeps it so.
void TestExportAll::objectsMarkedDeletedStayDeletedAndUnlinked()
{
    TestDatabase target(QStringLiteral("exportall_deleted"));
    QVERIFY2(target.create(), qPrintable(target.lastAdminError()));
    QVERIFY2(createModelSchema(target), qPrintable(target.lastAdminError()));
    loadOptionsID();
    // The keys keep the ids this process gave them first; the new database gets the same.
    {
        // The four probes only tell the ids, names and captions of their types' keys. They are
        // gone at the end of this block, before anything is imported.
        SmsInformer sms;
        VeltoDevice device;
        InformerFilter group;
        IInformerClient recipient;
        QVariantList params;
        for (IDBParamContainer *probe :
             std::initializer_list<IDBParamContainer *> {&sms, &device, &group, &recipient})
            probe->getParamsList(params);
        for (const QVariant &value : qAsConst(params)) {
            const QVariantMap param = value.toMap();
            const int id = param.value("id").toInt();
            QVERIFY(id > 0);
            QVERIFY(target.adminExec(
                QStringLiteral("DELETE FROM optionsname WHERE id = %1 OR shortName = ?").arg(id),
                {param.value("name")}));
            QVERIFY2(target.adminExec(QStringLiteral("INSERT INTO optionsname(id, shortName, "
                                                     "caption) VALUES(%1, ?, ?)")
                                          .arg(id),
                                      {param.value("name"), param.value("caption")}),
                     qPrintable(target.lastAdminError()));
        }
    }
    app()->clearObjects();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath(QStringLiteral("messages.json")), "{}"));
    // The index names six objects of four types and says nothing of deletion; that is stated only
    // in the object files.
    QVERIFY(writeFile(folder.filePath(QStringLiteral("AllObjects.json")),
                      QStringLiteral(R"({"%1": [11], "%2": [12], "%3": [13, 16], "%4": [14, 17]})")
                          .arg(SmsInformer::staticTypeName(), VeltoDevice::staticTypeName(),
                               InformerFilter::staticTypeName(), IInformerClient::staticTypeName())
                          .toUtf8()));
    const QByteArray record = R"({"id": %1, "deleted": %2, "type": "%3", "params": {%4})"
                              R"(%5})";
    // Writes one object file. The id fills %1, then a single arg() call fills %2 to %5 together,
    // so a marker inside an inserted value is not replaced again. The links bring their own
    // leading comma: object 13 ends in "params": {…}, "connections": {"14": 0}}, while an object
    // without links simply closes after its parameters.
    const auto object = [&](int id, bool deleted, const QString &type, const QString &params,
                            const QString &links = QString()) {
        return writeFile(
            folder.filePath(QStringLiteral("Object_%1.json").arg(id)),
            QString::fromUtf8(record)
                .arg(id)
                .arg(deleted ? QStringLiteral("true") : QStringLiteral("false"), type, params,
                     links.isEmpty() ? QString()
                                     : QStringLiteral(R"(, "connections": {%1})").arg(links))
                .toUtf8());
    };
    QVERIFY(
        object(11, true, SmsInformer::staticTypeName(), R"("informer.caption": "Старый шлюз")"));
    QVERIFY(object(12, true, VeltoDevice::staticTypeName(),
                   R"("device.name": "Снятый прибор", "device.state": "1")"));
    // The live group is the parent here and its child 14 is deleted; group 16 below is the
    // reverse, a deleted parent with the live child 17. Neither link may be made.
    QVERIFY(object(13, false, InformerFilter::staticTypeName(),
                   R"("informerFilter.caption": "Смена")", R"("14": 0)"));
    // This recipient is tied to a deleted object in a second way: a parameter names informer 11 by
    // its id.
    QVERIFY(object(14, true, IInformerClient::staticTypeName(),
                   R"("informerClient.caption": "Уволен", "informerClient.informerID": "11")"));
    QVERIFY(object(16, true, InformerFilter::staticTypeName(),
                   R"("informerFilter.caption": "Старая смена")", R"("17": 0)"));
    QVERIFY(object(17, false, IInformerClient::staticTypeName(),
                   R"("informerClient.caption": "Дежурный")"));

    // The log already holds lines of earlier tests, so its length is noted here and only what the
    // import appends is searched afterwards.
    const QString logBefore = debugLogText(QStringLiteral("DB"));
    const ExportAllResult imported = importAll(folder.path());
    // An object marked deleted is no problem of the import: the result stays ok, and the notice
    // goes to the log alone.
    QVERIFY2(imported.ok(), qPrintable(imported.problems.join('\n')));

    const QList<int> deletedIds {11, 12, 14, 16};
    // Runs twice, after the import and after the restart, since both ways of filling the registry
    // must give the same picture.
    const auto checkRegistry = [&]() {
        for (int id : deletedIds) {
            QVERIFY2(!app()->getObject(id), qPrintable(QString::number(id)));
            // The list of informers is asked separately, because an object missing from the
            // registry could still be found there and be used for sending.
            QCOMPARE(IInformer::getList()->getContainerById(id), nullptr);
        }
        QVERIFY(app()->getObject(13));
        QVERIFY(app()->getObject(17));
        QCOMPARE(app()->getObject(13)->getConnections()->getContainerById(14), nullptr);
        QVERIFY(!app()->getObject(13)->hasConnection(app()->getAnyObject(14)));
    };
    checkRegistry();
    // A failed check inside the lambda leaves only the lambda, so the test has to ask for the
    // failure itself to stop here.
    if (QTest::currentTestFailed())
        return;
    for (const QVariantMap &row :
         rows(target, QStringLiteral("SELECT id, deleted FROM objects ORDER BY id")))
        QCOMPARE(row.value("deleted").toInt(),
                 deletedIds.contains(row.value("id").toInt()) ? 1 : 0);
    // The loop above would pass on an empty table; the count makes sure that all six objects were
    // stored, the deleted ones included.
    QCOMPARE(rows(target, QStringLiteral("SELECT COUNT(*) AS n FROM objects")).value(0).value("n"),
             QVariant(6));
    // Each of the two links has one deleted end, so no row may be written. A stored link could
    // come back when loadAllLinks runs at the restart.
    QCOMPARE(rows(target, QStringLiteral("SELECT COUNT(*) AS n FROM objects_connector"))
                 .value(0)
                 .value("n")
                 .toInt(),
             0);
    const QString log = debugLogText(QStringLiteral("DB")).mid(logBefore.size());
    for (int id : deletedIds)
        QVERIFY2(log.contains(QStringLiteral("Import: object %1 ").arg(id)
                              + QStringLiteral("is marked deleted")),
                 qPrintable(log));

    // The restart: the new database alone keeps them deleted.
    app()->clearObjects();
    loadOptionsID();
    QVERIFY(restoreOptionsTrigger());
    QVERIFY(loadObjects(0));
    QVERIFY(IDBParamContainer::loadAllLinks());
    checkRegistry();
    // Leaves no objects of this database in memory once the database itself goes out of scope.
    app()->clearObjects();
}

VELTONIMAR_TEST_MAIN(TestExportAll)

#include "tst_exportall.moc"
