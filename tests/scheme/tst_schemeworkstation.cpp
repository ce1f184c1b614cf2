// A serving workstation and two client workstations, each the real program on its own
// database and in a program folder of its own: the clients take the scheme's picture from
// the server by "GetFile" (their databases lack the row) and draw the scheme; an "UploadFile"
// of a user with the scheme right changes the server's file, and its new content reaches
// both clients. An upload without that right, before a login or at the size limit changes
// nothing; GetFile requests for a file whose content is not there yet are answered once each
// when it comes. Where a virtual display can be had, the first client shows its window there
// and its list of schemes is pictured before and after the upload.

#include "base/deploymentsecrets.h"
#include "model/veltofile.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "testdb.h"
#include "users/user.h"
#include "virtualdisplay.h"
#include "wirepeer.h"
#include "workstationprocess.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

constexpr int pictureId = 800;
constexpr int schemeId = 801;
constexpr int waitingId = 805;

QByteArray png(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QMap<int, QJsonObject> readDump(const QString &path)
{
    QMap<int, QJsonObject> byId;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return byId;
    for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array())
        byId.insert(entry.toObject().value(QStringLiteral("id")).toInt(), entry.toObject());
    return byId;
}

QString fileRow(const TestDatabase &db, int id)
{
    return db
        .adminQuery(QStringLiteral("SELECT bytes FROM `%1`.files WHERE id = ?").arg(db.name()),
                    {id})
        .value(0)
        .value(QStringLiteral("bytes"))
        .toString();
}

bool isFileAnswer(const QVariantMap &map, int id)
{
    return map.value(QStringLiteral("answer")).toString() == QLatin1String("GetFile")
        && map.value(QStringLiteral("id")).toInt() == id;
}

QByteArray dataOf(const QVariantMap &answer)
{
    return QByteArray::fromBase64(answer.value(QStringLiteral("data")).toByteArray());
}

// Asks for the file and takes the answers up to its own: what the server did with the
// peer's requests before it is done by then.
QList<QVariantMap> askFile(WirePeer &peer, int id)
{
    peer.request(QStringLiteral("GetFile"), {{QStringLiteral("id"), id}});
    return peer.takeUntil([id](const QVariantMap &map) { return isFileAnswer(map, id); });
}

} // namespace

class TestSchemeWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientsTakeThePictureByGetFileAndFollowAnUploadWithTheRight();

private:
    // A picture of the screen after a press on the schemes' tab of the window.
    void pictureTheSchemes(const QString &window, const QString &name);

    QTemporaryDir dir;
    QString deploymentPath;
    VirtualDisplay display;
    bool onDisplay = false;
    QString pictures;
};

void TestSchemeWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    // The installation all three workstations belong to; this process scrambles with it too.
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
    onDisplay = true;
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
        onDisplay
            = onDisplay && !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
    onDisplay = onDisplay && display.start();
    if (!onDisplay)
        qWarning("no virtual display: the first client runs offscreen, without pictures");
    pictures = qEnvironmentVariable("VELTONIMAR_SCREENSHOTS",
                                    qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QVERIFY(QDir().mkpath(pictures));
}

void TestSchemeWorkstation::pictureTheSchemes(const QString &window, const QString &name)
{
    if (window.isEmpty())
        return;
    // The schemes' tab, second of the left tab bar, in the window's own coordinates.
    display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                     QStringLiteral("31"), QStringLiteral("133")});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(1500);
    QVERIFY(display.screenshot(pictures + QLatin1Char('/') + name));
}

void TestSchemeWorkstation::clientsTakeThePictureByGetFileAndFollowAnUploadWithTheRight()
{
    TestDatabase serverDb(QStringLiteral("schemews_server"));
    TestDatabase firstDb(QStringLiteral("schemews_client1"));
    TestDatabase secondDb(QStringLiteral("schemews_client2"));
    QVERIFY(serverDb.isValid() && firstDb.isValid() && secondDb.isValid());
    // Each run in a program folder of its own beside the build's program, so that no run
    // finds the copy of a stored file that another one wrote.
    const QString program = QStringLiteral(VELTONIMAR_PROGRAM);
    QTemporaryDir folders(QFileInfo(program).absolutePath() + QStringLiteral("/schemews-XXXXXX"));
    QVERIFY(folders.isValid());
    QStringList programs;
    for (const char *name : {"server", "client1", "client2"}) {
        const QString folder = folders.filePath(QLatin1String(name));
        QVERIFY(QDir().mkpath(folder));
        programs << programInFolder(program, folder);
        QVERIFY(!programs.last().isEmpty());
    }
    Station serverStation(serverDb, programs.at(0), QStringLiteral("SchemeWsServer"));
    Station firstStation(firstDb, programs.at(1), QStringLiteral("SchemeWsClient1"));
    Station secondStation(secondDb, programs.at(2), QStringLiteral("SchemeWsClient2"));
    for (const Station *station : {&serverStation, &firstStation, &secondStation}) {
        QVERIFY(station->isValid());
        QVERIFY(station->shareDeployment(deploymentPath));
    }
    QVERIFY(makeStationDatabase(serverDb, serverStation));
    QVERIFY(makeStationDatabase(firstDb, firstStation));
    QVERIFY(makeStationDatabase(secondDb, secondStation));

    // The server's scheme: its picture (a stored file with its row), two items, and a stored
    // file whose content has not come yet. A scheme editor and a viewer log in from outside.
    const QByteArray picture = png(100, 60, QColor(40, 160, 90));
    const QString pictureHash = VeltoFile::getDataHash(picture);
    const QString salt = QStringLiteral("5c4e3e");
    QVERIFY2(storeObjects(
                 serverDb,
                 {{pictureId,
                   VeltoFile::staticTypeName(),
                   {{"file.extension", "png"}, {"file.hash", pictureHash}}},
                  {schemeId,
                   QStringLiteral("scheme"),
                   {{"scheme.schemeName", "Цех"}, {"scheme.imageID", QString::number(pictureId)}}},
                  {schemeId + 1,
                   QStringLiteral("scheme_item_caption"),
                   {{"schItem.schemeID", QString::number(schemeId)},
                    {"schItem.coordX", "0.25"},
                    {"schItem.coordY", "0.25"}}},
                  {schemeId + 2,
                   QStringLiteral("scheme_item_analog"),
                   {{"schItem.schemeID", QString::number(schemeId)},
                    {"schItem.coordX", "0.5"},
                    {"schItem.coordY", "0.5"}}},
                  {waitingId, VeltoFile::staticTypeName(), {{"file.extension", "png"}}},
                  {810,
                   QStringLiteral("User"),
                   {{"user.name", "Схемщик"},
                    {"user.salt", salt},
                    {"user.pass", User::hashPassword(QStringLiteral("schemes1"), salt)},
                    {"user.editSchemeRole", "accept"}}},
                  {811,
                   QStringLiteral("User"),
                   {{"user.name", "Наблюдатель"},
                    {"user.salt", salt},
                    {"user.pass", User::hashPassword(QStringLiteral("viewer1"), salt)},
                    // Stored files take the scheme or the device right: this user has neither.
                    {"user.editGraphRole", "accept"},
                    {"user.editSystemRole", "accept"}}}}),
             qPrintable(serverDb.lastAdminError()));
    QVERIFY2(
        serverDb.adminExec(
            QStringLiteral("INSERT INTO `%1`.files (id, bytes) VALUES (?, ?)").arg(serverDb.name()),
            {pictureId, QString::fromLatin1(picture.toBase64())}),
        qPrintable(serverDb.lastAdminError()));
    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY(port != 0);
    QVERIFY2(serveOnLoopback(serverDb, port), qPrintable(serverDb.lastAdminError()));
    for (const Station *station : {&firstStation, &secondStation})
        connectClientTo(*station, port);

    const QString serverDump = dir.filePath(QStringLiteral("schemews_server.json"));
    const QStringList clientDumps {dir.filePath(QStringLiteral("schemews_client1.json")),
                                   dir.filePath(QStringLiteral("schemews_client2.json"))};
    qputenv("VELTONIMAR_TEST_DUMP_EVERY_MS", "500");
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", serverDump.toUtf8());
    std::unique_ptr<QProcess> server(serverStation.start({}));
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return loopbackListens(port); }, 60000),
             server->readAll().right(3000).constData());
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 2; ++i) {
        qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", clientDumps.at(i).toUtf8());
        if (i == 0 && onDisplay)
            clients.emplace_back(
                display.startProgram(programs.at(1), firstStation, deploymentPath, {"-client"}));
        else
            clients.emplace_back((i == 0 ? firstStation : secondStation).start({"-client"}));
        QVERIFY(clients.back()->waitForStarted());
    }
    qunsetenv("VELTONIMAR_TEST_DUMP_REGISTRY");
    qunsetenv("VELTONIMAR_TEST_DUMP_EVERY_MS");

    // What a client draws of the scheme and holds of its picture.
    const auto drawn = [](const QMap<int, QJsonObject> &dump) {
        const QJsonObject scheme = dump.value(schemeId);
        const QJsonObject file = dump.value(pictureId);
        return QStringLiteral("%1 %2 items, file %3 %4 copy %5")
            .arg(scheme.value(QStringLiteral("image")).toString())
            .arg(scheme.value(QStringLiteral("items")).toInt())
            .arg(file.value(QStringLiteral("loadState")).toInt())
            .arg(file.value(QStringLiteral("params"))
                     .toObject()
                     .value(QStringLiteral("file.hash"))
                     .toString())
            .arg(file.value(QStringLiteral("copyHash")).toString());
    };
    const auto onBoth = [&](const QString &expected) {
        return waitUntil(
            [&] {
                return drawn(readDump(clientDumps.at(0))) == expected
                    && drawn(readDump(clientDumps.at(1))) == expected;
            },
            60000);
    };
    const auto seen = [&] {
        return (drawn(readDump(clientDumps.at(0))) + QStringLiteral(" | ")
                + drawn(readDump(clientDumps.at(1))))
            .toUtf8();
    };

    // The clients' databases have no row of the picture: they ask the server for it, keep it
    // in their own databases and folders, and draw the scheme on it.
    const QString first = QStringLiteral("100x60 2 items, file 2 %1 copy %1").arg(pictureHash);
    QVERIFY2(onBoth(first), seen().constData());
    for (const TestDatabase *db : {&firstDb, &secondDb})
        QCOMPARE(fileRow(*db, pictureId), QString::fromLatin1(picture.toBase64()));
    for (int i = 1; i < 3; ++i)
        QCOMPARE(VeltoFile::getFileHash(QFileInfo(programs.at(i)).absolutePath()
                                        + QStringLiteral("/files/800.png")),
                 pictureHash);
    const QString window = onDisplay
        ? display.waitForWindow(clients.front()->processId(), QStringLiteral("Вельтонимар ЗРВ"),
                                60000)
        : QString();
    QVERIFY(!onDisplay || !window.isEmpty());
    pictureTheSchemes(window, QStringLiteral("scheme-client-first.png"));

    WirePeer schemer;
    WirePeer viewer;
    WirePeer stranger;
    QVERIFY(schemer.connectTo(port) && viewer.connectTo(port) && stranger.connectTo(port));
    QCOMPARE(schemer.login(QStringLiteral("Схемщик"), QStringLiteral("schemes1")).value("result"),
             QVariant("complete"));
    QCOMPARE(viewer.login(QStringLiteral("Наблюдатель"), QStringLiteral("viewer1")).value("result"),
             QVariant("complete"));

    // Refused: before a login, without the scheme right, at the size limit. Each peer's next
    // GetFile still brings the picture as it was.
    const QByteArray other = png(200, 120, QColor(200, 60, 40));
    const QVariantMap upload {{QStringLiteral("id"), pictureId},
                              {QStringLiteral("data"), other.toBase64()}};
    stranger.request(QStringLiteral("UploadFile"), upload);
    QCOMPARE(stranger.login(QStringLiteral("Схемщик"), QStringLiteral("schemes1")).value("result"),
             QVariant("complete"));
    viewer.request(QStringLiteral("UploadFile"), upload);
    QByteArray atLimit = picture;
    atLimit.append(QByteArray(int(VeltoFile::maxFileBytes) - picture.size(), '\0'));
    schemer.request(
        QStringLiteral("UploadFile"),
        {{QStringLiteral("id"), pictureId}, {QStringLiteral("data"), atLimit.toBase64()}});
    for (WirePeer *peer : {&stranger, &viewer, &schemer}) {
        const QList<QVariantMap> got = askFile(*peer, pictureId);
        QVERIFY(!got.isEmpty());
        QCOMPARE(dataOf(got.last()), picture);
    }
    QCOMPARE(fileRow(serverDb, pictureId), QString::fromLatin1(picture.toBase64()));

    // Requests for a file whose content has not come wait, and are answered once each when it
    // does: twice to the editor, once to the viewer.
    schemer.request(QStringLiteral("GetFile"), {{QStringLiteral("id"), waitingId}});
    schemer.request(QStringLiteral("GetFile"), {{QStringLiteral("id"), waitingId}});
    viewer.request(QStringLiteral("GetFile"), {{QStringLiteral("id"), waitingId}});
    const auto waitingAnswers = [](const QList<QVariantMap> &got) {
        QList<QVariantMap> found;
        for (const QVariantMap &map : got) {
            if (isFileAnswer(map, waitingId))
                found << map;
        }
        return found;
    };
    QVERIFY(waitingAnswers(askFile(viewer, pictureId)).isEmpty());
    QList<QVariantMap> toSchemer = askFile(schemer, pictureId);
    QVERIFY(waitingAnswers(toSchemer).isEmpty());
    const QByteArray late = png(30, 30, QColor(10, 20, 200));
    schemer.request(QStringLiteral("UploadFile"),
                    {{QStringLiteral("id"), waitingId}, {QStringLiteral("data"), late.toBase64()}});
    toSchemer = waitingAnswers(askFile(schemer, pictureId));
    // Anything still on its way would come before the answer to a later request.
    toSchemer += waitingAnswers(askFile(schemer, pictureId));
    const QList<QVariantMap> toViewer = waitingAnswers(askFile(viewer, pictureId));
    QCOMPARE(toSchemer.size(), 2);
    QCOMPARE(toViewer.size(), 1);
    for (const QVariantMap &answer : toSchemer + toViewer)
        QCOMPARE(dataOf(answer), late);
    QCOMPARE(fileRow(serverDb, waitingId), QString::fromLatin1(late.toBase64()));

    // The editor's upload: the server's row and file change, and both clients take the new
    // content and draw the scheme on it.
    schemer.request(QStringLiteral("UploadFile"), upload);
    const QString otherHash = VeltoFile::getDataHash(other);
    QVERIFY(waitUntil(
        [&] { return fileRow(serverDb, pictureId) == QString::fromLatin1(other.toBase64()); },
        30000));
    QVERIFY(waitUntil(
        [&] {
            return readDump(serverDump)
                       .value(pictureId)
                       .value(QStringLiteral("params"))
                       .toObject()
                       .value(QStringLiteral("file.hash"))
                       .toString()
                == otherHash;
        },
        30000));
    const QString second = QStringLiteral("200x120 2 items, file 2 %1 copy %1").arg(otherHash);
    QVERIFY2(onBoth(second), seen().constData());
    for (const TestDatabase *db : {&firstDb, &secondDb})
        QCOMPARE(fileRow(*db, pictureId), QString::fromLatin1(other.toBase64()));
    pictureTheSchemes(window, QStringLiteral("scheme-client-uploaded.png"));

    for (auto &client : clients) {
        const int stopped = stopProcess(client.get());
        QVERIFY2(stopped == 0, client->readAll().right(3000).constData());
    }
    QCOMPARE(stopProcess(server.get()), 0);
}

QTEST_GUILESS_MAIN(TestSchemeWorkstation)
#include "tst_schemeworkstation.moc"
