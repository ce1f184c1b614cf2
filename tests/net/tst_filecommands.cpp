// "GetFile" and "UploadFile" between the serving workstation of this process and wire peers on
// loopback, each peer a client logged in as a user of its own; and the client side, whose
// database lacks a file's row, asking its server for the bytes.

#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/programdir.h"
#include "base/scrambler.h"
#include "base/switches.h"
#include "flagscope.h"
#include "model/objectstoreload.h"
#include "model/veltofile.h"
#include "model/veltofilecommands.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "net/server/pollserver.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Answers {"n"} to the asking client: once it arrives, everything sent to that client before
// is in.
class MarkerCommand : public IPollServerCommand
{
public:
    // The name passed here is the one settle() puts into its request and looks for in the answer,
    // so the two have to stay the same.
    MarkerCommand() : IPollServerCommand(QStringLiteral("TestFileMarker")) { }
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override
    {
        // Returns n unchanged, which lets settle() tell the answer to its own request from one to
        // an earlier request.
        sendAnswer({{QStringLiteral("n"), map.value(QStringLiteral("n"))}}, client);
    }
    // The wire peers read answers as plain maps, so nothing has to be done with one here.
    void parseAnswer(const QVariantMap &) override { }
};
MarkerCommand markerCommand;

// The name is inserted last, so it replaces any "request" key already present in the extra fields.
QVariantMap request(const QString &name, const QVariantMap &more)
{
    QVariantMap map = more;
    map.insert(QStringLiteral("request"), name);
    return map;
}

// Keeps the order of arrival. A message without an "answer" key reads as an empty name and is
// dropped.
QList<QVariantMap> named(const QList<QVariantMap> &messages, const QString &answer)
{
    QList<QVariantMap> found;
    for (const QVariantMap &map : messages) {
        if (map.value(QStringLiteral("answer")).toString() == answer)
            found << map;
    }
    return found;
}

// False when the file cannot be opened or takes fewer bytes than given. The file is closed on
// return, so the caller can hand the path on at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

} // namespace

// One server in this process and three logged-in peers serve all the tests, with one database
// behind them. Each test makes a file of its own, so none depends on the content another left.
// What a peer received is read through settle(), which also empties its queue for the next test.
class TestFileCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void bothCommandsAreRegistered();
    void getFileIsAnsweredOnlyAfterACompletedLogin();
    void getFileOfAMissingCopyLoadsItFromTheDatabaseFirst();
    void waitingGetFileIsAnsweredOnceForEachRequest();
    void uploadNeedsTheSchemeOrDeviceRightValidDataAndStaysBelowTheLimit_data();
    void uploadNeedsTheSchemeOrDeviceRightValidDataAndStaysBelowTheLimit();
    void uploadBeforeLoginChangesNothing();
    void clientWithoutTheRowAsksItsServerOnceAndStoresTheAnswer();
    void clientTakesNoAnswerItDidNotAskFor();

private:
    QList<QVariantMap> settle(WirePeer &peer);
    // Writes a source file into the temporary directory and makes the stored file from it. Null
    // when the source cannot be written, so callers check the result before using it.
    VeltoFile *store(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.path() + QStringLiteral("/src_") + name;
        return writeFile(path, bytes) ? VeltoFile::newFile(path, VeltoFile::staticTypeName())
                                      : nullptr;
    }
    // Reads the row past the program's own objects, as the base64 text the table holds. Without a
    // row value(0) gives an empty map and the result is an empty string.
    QString rowText(int id) const
    {
        return db->adminQuery(QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {id})
            .value(0)
            .value(QStringLiteral("bytes"))
            .toString();
    }
    // Meaningful only once the server listens, so initTestCase() calls it after
    // serveHereOnLoopback().
    quint16 port() const { return quint16(PollServer::instance()->listeningPort()); }

    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> db;
    WirePeer schemer;
    WirePeer viewer;
    // Holds the device right alone: channel icons are stored files too.
    WirePeer deviceEditor;
    // Grows over the whole run and is shared by the peers, so no two markers carry the same
    // number.
    int marker = 0;
};

// The order matters: the directory and the secrets come first, then the database with its schema,
// then the users, then the listening server, and the logins last, since each step uses what the
// earlier ones set up.
void TestFileCommands::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    // The function returns a reference, so this assignment moves the program's directory for the
    // whole process into the temporary one.
    programDirPath() = dir.path();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Fi9Lq2Ws7Ex1Юr5Dc2Tv8K");
    values.scramblerSeed = 0x2B31;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("141421");
    // Server and peers live in one process, so setting the values once covers both ends of a
    // login.
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("filecommands")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    QVERIFY(addServedUser(QStringLiteral("Схемщик"), QStringLiteral("schemes1"),
                          [](User *user) { user->setEditSchemeRole(true); }));
    QVERIFY(addServedUser(QStringLiteral("Наладчик"), QStringLiteral("devices1"),
                          [](User *user) { user->setEditDeviceRole(true); }));
    // Every right but the schemes' and the devices'.
    QVERIFY(addServedUser(QStringLiteral("Наблюдатель"), QStringLiteral("viewer1"), [](User *user) {
        user->setEditConnectionRole(true);
        user->setEditUserRole(true);
        user->setEditScheduleRole(true);
        user->setEditInformerRole(true);
        user->setEditGraphRole(true);
        user->setEditSystemRole(true);
    }));

    QVERIFY(serveHereOnLoopback());
    QVERIFY(schemer.connectTo(port()) && viewer.connectTo(port())
            && deviceEditor.connectTo(port()));
    // The three sessions stay open until cleanupTestCase(); the tests rely on them and do not log
    // these peers in again.
    QCOMPARE(schemer.login(QStringLiteral("Схемщик"), QStringLiteral("schemes1")).value("result"),
             QVariant("complete"));
    QCOMPARE(viewer.login(QStringLiteral("Наблюдатель"), QStringLiteral("viewer1")).value("result"),
             QVariant("complete"));
    QCOMPARE(
        deviceEditor.login(QStringLiteral("Наладчик"), QStringLiteral("devices1")).value("result"),
        QVariant("complete"));
}

// Takes things down in the reverse direction: peers, server, pending deletions, user, logs, and
// the database last, so that nothing still being destroyed finds it gone.
void TestFileCommands::cleanupTestCase()
{
    schemer.socket.abort();
    viewer.socket.abort();
    deviceEditor.socket.abort();
    PollServer::instance()->shutdown();
    // Objects handed to deleteLater() are destroyed here and not whenever an event loop next runs,
    // which could be after the database is released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    User::logout();
    closeDebugLogs();
    db.reset();
}

// Sends a numbered marker and collects messages up to its answer, so the result is what the server
// had sent this peer before. It also proves that requests the peer sent earlier have been handled,
// which lets callers check for the absence of an answer without waiting for a time to pass.
QList<QVariantMap> TestFileCommands::settle(WirePeer &peer)
{
    const int n = ++marker;
    peer.send(request(QStringLiteral("TestFileMarker"), {{QStringLiteral("n"), n}}));
    // Both name and number must match; a late answer to an earlier marker would otherwise end the
    // reading too soon.
    const QList<QVariantMap> got = peer.takeUntil([n](const QVariantMap &map) {
        return map.value("answer").toString() == QLatin1String("TestFileMarker")
            && map.value("n").toInt() == n;
    });
    if (got.isEmpty())
        qWarning("no marker answer");
    // Drops the marker's own answer, which is the last element: of three messages received, mid(0,
    // 2) returns the first two. With nothing received the result is empty as well.
    return got.mid(0, got.size() - 1);
}

void TestFileCommands::bothCommandsAreRegistered()
{
    // Compares addresses: the lookup by name has to give the very instance that the other tests
    // call directly.
    QCOMPARE(IPollServerCommand::findCommand(QStringLiteral("GetFile")),
             &VeltoFileGetFileServerCommand::instance());
    QCOMPARE(IPollServerCommand::findCommand(QStringLiteral("UploadFile")),
             &VeltoFileUploadFileServerCommand::instance());
}

void TestFileCommands::getFileIsAnsweredOnlyAfterACompletedLogin()
{
    VeltoFile *file = store(QStringLiteral("served.png"), "served picture");
    QVERIFY(file && file->isLoaded());
    WirePeer stranger;
    QVERIFY(stranger.connectTo(port()));
    // The answer to "ChangeUser" ends the reading here, in the place of a marker: an answer to the
    // "GetFile" sent ahead of it would come before it.
    const auto isLoginAnswer = [](const QVariantMap &map) {
        return map.value(QStringLiteral("answer")) == QLatin1String("ChangeUser");
    };
    stranger.send(request(QStringLiteral("GetFile"), {{"id", file->getId()}}));
    // A wrong password completes no login either.
    stranger.send(request(QStringLiteral("ChangeUser"),
                          {{"user", QStringLiteral("Схемщик")},
                           {"pass", QStringLiteral("wrong")},
                           {"version", QStringLiteral("15")}}));
    QList<QVariantMap> before = stranger.takeUntil(isLoginAnswer);
    QVERIFY(!before.isEmpty());
    QVERIFY(before.last().value("result") != QVariant("complete"));
    // Sent after the failed login and ahead of the good one on the same connection, so it is
    // handled while there is still no session.
    stranger.send(request(QStringLiteral("GetFile"), {{"id", file->getId()}}));
    stranger.send(request(QStringLiteral("ChangeUser"),
                          {{"user", QStringLiteral("Схемщик")},
                           {"pass", scrambleText(QStringLiteral("schemes1"))},
                           {"version", QStringLiteral("15")}}));
    before += stranger.takeUntil(isLoginAnswer);
    QCOMPARE(before.last().value("result"), QVariant("complete"));
    // The list holds everything received during both attempts, so this covers both early requests.
    // They are not kept for later either: after the login exactly one answer comes, to the request
    // below.
    QVERIFY(named(before, QStringLiteral("GetFile")).isEmpty());

    stranger.send(request(QStringLiteral("GetFile"), {{"id", file->getId()}}));
    const QList<QVariantMap> got = named(settle(stranger), QStringLiteral("GetFile"));
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("id").toInt(), file->getId());
    QCOMPARE(QByteArray::fromBase64(got.first().value("data").toByteArray()),
             QByteArray("served picture"));
}

void TestFileCommands::getFileOfAMissingCopyLoadsItFromTheDatabaseFirst()
{
    VeltoFile *stored = store(QStringLiteral("missing.png"), "picture whose copy went");
    QVERIFY(stored);
    // getCaption() serves as the path of the local copy. With the copy removed and the row left in
    // place, the bytes can only come from the database.
    QVERIFY(QFile::remove(stored->getCaption()));
    schemer.send(request(QStringLiteral("GetFile"), {{"id", stored->getId()}}));
    const QList<QVariantMap> got = named(settle(schemer), QStringLiteral("GetFile"));
    QCOMPARE(got.size(), 1);
    QCOMPARE(QByteArray::fromBase64(got.first().value("data").toByteArray()),
             QByteArray("picture whose copy went"));
    // Loading for the answer has also put the local copy back.
    QVERIFY(QFile::exists(stored->getCaption()));
}

void TestFileCommands::waitingGetFileIsAnsweredOnceForEachRequest()
{
    // A file whose content is not known yet: the requests wait for it.
    auto *file
        = qobject_cast<VeltoFile *>(getApplication()->createObject(VeltoFile::staticTypeName()));
    QVERIFY(file && file->getId() > 0);
    file->extension.setValue(QStringLiteral("png"));
    // The first peer is listed twice, so two requests wait for it and one for the other, which
    // gives the counts 2 and 1 below. Settling inside the loop makes sure each request has reached
    // the server before the content arrives.
    for (WirePeer *peer : {&schemer, &viewer, &schemer}) {
        peer->send(request(QStringLiteral("GetFile"), {{"id", file->getId()}}));
        QVERIFY(named(settle(*peer), QStringLiteral("GetFile")).isEmpty());
    }

    // Setting the content is what releases the waiting answers.
    QVERIFY(file->setData("content at last"));
    // Told again that it is loaded: nobody is answered twice.
    file->requestLoad();
    const QList<QVariantMap> toSchemer = named(settle(schemer), QStringLiteral("GetFile"));
    const QList<QVariantMap> toViewer = named(settle(viewer), QStringLiteral("GetFile"));
    QCOMPARE(toSchemer.size(), 2);
    QCOMPARE(toViewer.size(), 1);
    for (const QVariantMap &answer : toSchemer + toViewer)
        QCOMPARE(QByteArray::fromBase64(answer.value("data").toByteArray()),
                 QByteArray("content at last"));
}

void TestFileCommands::uploadNeedsTheSchemeOrDeviceRightValidDataAndStaysBelowTheLimit_data()
{
    QTest::addColumn<QString>("by");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<bool>("taken");
    // The limit itself is already too much: maxFileBytes - 1 bytes are taken and maxFileBytes are
    // refused. The sizes are those of the raw bytes; base64 turns every 3 of them into 4
    // characters on the wire.
    const QByteArray below(int(VeltoFile::maxFileBytes - 1), 'b');
    const QByteArray atLimit(int(VeltoFile::maxFileBytes), 'l');
    QTest::newRow("scheme right") << "schemer" << QVariant(QByteArray("new").toBase64()) << true;
    QTest::newRow("device right") << "devices" << QVariant(QByteArray("icon").toBase64()) << true;
    QTest::newRow("one byte below the limit") << "schemer" << QVariant(below.toBase64()) << true;
    QTest::newRow("at the limit") << "schemer" << QVariant(atLimit.toBase64()) << false;
    // This peer holds six other rights, so the refusal shows that none of them stands in for the
    // scheme or device right.
    QTest::newRow("every other right")
        << "viewer" << QVariant(QByteArray("new").toBase64()) << false;
    // QByteArray::fromBase64() skips characters outside the alphabet by default, so a plain decode
    // would yield some bytes here; the row requires a refusal instead.
    QTest::newRow("not base64") << "schemer" << QVariant(QByteArray("*not base64*")) << false;
    // An invalid variant makes the test leave the "data" key out of the request altogether.
    QTest::newRow("no data") << "schemer" << QVariant() << false;
}

void TestFileCommands::uploadNeedsTheSchemeOrDeviceRightValidDataAndStaysBelowTheLimit()
{
    QFETCH(QString, by);
    QFETCH(QVariant, data);
    QFETCH(bool, taken);
    const QByteArray before = "before upload " + QByteArray(QTest::currentDataTag());
    // Spaces of the row's name become underscores, so "at the limit" is stored as
    // upload_at_the_limit.png and each row has its own file.
    VeltoFile *file = store(QStringLiteral("upload_%1.png")
                                .arg(QString::fromLatin1(QTest::currentDataTag())
                                         .replace(QLatin1Char(' '), QLatin1Char('_'))),
                            before);
    QVERIFY(file);
    WirePeer &sender = by == QLatin1String("viewer")
        ? viewer
        : (by == QLatin1String("devices") ? deviceEditor : schemer);
    // Has to be a peer other than the sender, since it is the one watched for the change.
    WirePeer &other = by == QLatin1String("viewer") ? schemer : viewer;
    // Empties the queue, so that changes announced while the file was being stored are not taken
    // for the result of the upload.
    settle(other);

    QVariantMap asked {{"id", file->getId()}};
    if (data.isValid())
        asked.insert(QStringLiteral("data"), data);
    sender.send(request(QStringLiteral("UploadFile"), asked));
    // No answer goes back to the sender.
    QVERIFY(named(settle(sender), QStringLiteral("UploadFile")).isEmpty());

    // A refused upload must leave the old content, so the same three checks of hash, bytes and row
    // serve both outcomes.
    const QByteArray after = taken ? QByteArray::fromBase64(data.toByteArray()) : before;
    QCOMPARE(file->hash.value, VeltoFile::getDataHash(after));
    QCOMPARE(file->getData(), after);
    QCOMPARE(rowText(file->getId()), QString::fromLatin1(after.toBase64()));
    // The new hash reaches the other client as a parameter change.
    bool hashReached = false;
    // The sender was settled above, so the upload is finished and its change, if there is one,
    // precedes this marker. For a refused row the expected hash is the old one, and even a change
    // repeating that would fail the comparison below.
    for (const QVariantMap &change : named(settle(other), QStringLiteral("PropertyChange"))) {
        if (change.value("objID").toInt() == file->getId()
            && change.value("param").toString() == QLatin1String("file.hash"))
            hashReached = change.value("value").toString() == VeltoFile::getDataHash(after);
    }
    QCOMPARE(hashReached, taken);
}

void TestFileCommands::uploadBeforeLoginChangesNothing()
{
    VeltoFile *file = store(QStringLiteral("guarded.png"), "guarded");
    QVERIFY(file);
    WirePeer stranger;
    QVERIFY(stranger.connectTo(port()));
    stranger.send(request(QStringLiteral("UploadFile"),
                          {{"id", file->getId()}, {"data", QByteArray("new").toBase64()}}));
    // The login goes over the same connection after the upload, so its answer shows the upload was
    // dealt with before there was a session.
    QCOMPARE(stranger.login(QStringLiteral("Схемщик"), QStringLiteral("schemes1")).value("result"),
             QVariant("complete"));
    settle(stranger);
    QCOMPARE(file->getData(), QByteArray("guarded"));
    // Called for no known client: no session, nothing changes.
    VeltoFileUploadFileServerCommand::instance().parseRequest(
        {{"id", file->getId()}, {"data", QByteArray("new").toBase64()}}, nullptr);
    QCOMPARE(file->getData(), QByteArray("guarded"));
    QCOMPARE(rowText(file->getId()), QString::fromLatin1(QByteArray("guarded").toBase64()));
}

void TestFileCommands::clientWithoutTheRowAsksItsServerOnceAndStoresTheAnswer()
{
    const QByteArray picture = "picture of the server";
    // As a client knows a file: made from the server's object list, its parameters mirrored,
    // no row in its own database and no copy.
    auto *file
        = qobject_cast<VeltoFile *>(getApplication()->createObject(VeltoFile::staticTypeName()));
    QVERIFY(file && file->getId() > 0);
    // Sets the parameters by name, the way mirrored values arrive, without giving the file any
    // content.
    file->loadParamValueByName(QStringLiteral("file.extension"), QStringLiteral("png"));
    file->loadParamValueByName(QStringLiteral("file.hash"), VeltoFile::getDataHash(picture));

    // Lives to the end of the function, because the answers parsed below must be taken in client
    // mode too.
    FlagScope client(clientMode, true);
    QList<QVariantMap> sent;
    // The sink holds a reference to the local list, so it is removed again before the list goes
    // out of scope.
    IPollServerCommand::setRequestSink([&sent](const QVariantMap &map) { sent.append(map); });
    QSignalSpy loaded(file, &VeltoFile::fileLoaded);
    // Three ways to want the file, one request: while the first is outstanding the others send
    // nothing.
    file->requestLoad();
    file->requestLoad();
    file->testHashAndLoad();
    IPollServerCommand::setRequestSink({});
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("request").toString(), QStringLiteral("GetFile"));
    QCOMPARE(sent.first().value("id").toInt(), file->getId());
    QCOMPARE(loaded.count(), 0);
    QVERIFY(file->isRequestedFromServer());

    // A damaged answer is not taken.
    VeltoFileGetFileServerCommand::instance().parseAnswer(
        {{"answer", "GetFile"}, {"id", file->getId()}, {"data", QByteArray("#broken#")}});
    QVERIFY(!file->isLoaded());
    QCOMPARE(rowText(file->getId()), QString());

    // Asks anew after the damaged answer, as an answer is taken only while a request is
    // outstanding. The sink is gone by now, so this request is not added to the list.
    file->requestLoad();
    QVERIFY(file->isRequestedFromServer());
    VeltoFileGetFileServerCommand::instance().parseAnswer(
        {{"answer", "GetFile"}, {"id", file->getId()}, {"data", picture.toBase64()}});
    QVERIFY(file->isLoaded());
    QVERIFY(!file->isRequestedFromServer());
    // Counted since the start of the test, so the damaged answer has not announced a load.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(file->getData(), picture);
    // Kept in the client's own database for the next run.
    QCOMPARE(rowText(file->getId()), QString::fromLatin1(picture.toBase64()));
}

void TestFileCommands::clientTakesNoAnswerItDidNotAskFor()
{
    VeltoFile *file = store(QStringLiteral("unasked.png"), "unasked before");
    QVERIFY(file && !file->isRequestedFromServer());
    // Switched on only after the file is stored, so that storing it runs as on the server. The
    // answer that follows is well formed and names a known file, but no request is outstanding for
    // it.
    FlagScope client(clientMode, true);
    VeltoFileGetFileServerCommand::instance().parseAnswer(
        {{"answer", "GetFile"}, {"id", file->getId()}, {"data", QByteArray("forced").toBase64()}});
    QCOMPARE(file->getData(), QByteArray("unasked before"));
    QCOMPARE(rowText(file->getId()), QString::fromLatin1(QByteArray("unasked before").toBase64()));
}

// The class is declared in this source file, so its generated moc code has to be included after
// it.
VELTONIMAR_TEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
