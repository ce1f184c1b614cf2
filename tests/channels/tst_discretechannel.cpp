#include "app/iveltoapplication.h"
#include "base/programdir.h"
#include "base/soundplayer.h"
#include "channels/discretechannel.h"
#include "dialogs/discretechanneldialog.h"
#include "events/forms/hintwindow.h"
#include "events/veltoevent.h"
#include "model/objectfactoryregistry.h"
#include "model/veltofile.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/idevice.h"
#include "scheme/schemeitemmodel.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Sounds of raised events go nowhere.
class SilentSound : public ISoundPlayer
{
public:
    // Only the name is remembered, so isPlaying() and currentFile() answer consistently until
    // stop() clears it. The second argument has no effect here.
    void play(const QString &fileName, bool) override { current = fileName; }
    void stop() override { current.clear(); }
    void playPreview(const QString &) override { }
    bool isPlaying() const override { return !current.isEmpty(); }
    QString currentFile() const override { return current; }
    QString current;
};

// Ordered lost, off, on, fixed off, fixed on, the same order as getStateIcons() and defaultTypes.
// A state code maps to index code + 1, so code 3 (active and fixed) is index 4, and index 0 is
// left for the lost picture.
const char *const defaultResources[]
    = {":/ico/icons/DiscreteLost.png", ":/ico/icons/DiscreteOff.png", ":/ico/icons/DiscreteOn.png",
       ":/ico/icons/DiscreteFixedOff.png", ":/ico/icons/DiscreteFixedOn.png"};
// Factory keys, index for index with defaultResources. Changing the order of one array without the
// other makes the icon checks compare the wrong pairs.
const char *const defaultTypes[] = {"DiscrDefIconLost", "DiscrDefIconOff", "DiscrDefIconOn",
                                    "DiscrDefIconFixOff", "DiscrDefIconFixOn"};

// An unreadable file and an empty one both give an empty array, so callers that need real content
// check for emptiness first.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Truncates an existing file, which the tests on stale and damaged copies rely on. A short write
// counts as failure, and the file is closed on return, so the path can be handed straight to
// VeltoFile::newFile().
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and uses one object for the whole
// run, so the members below carry state from test to test. A new slot that asks for a default icon
// must not be placed before the first one.
class TestDiscreteChannel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Stored files and icons against the database; the first one runs before any default
    // icon has been asked for.
    void defaultIconReusesAStoredFileOfTheSamePicture();
    void defaultIconsAreStoredOnceAndFoundAgainByHash();
    void samePictureUnderAnotherNameGivesTheSameStoredFile();
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs that one once
    // per row, calling init() before each run.
    void contentHashOfBytesAndFiles_data();
    void contentHashOfBytesAndFiles();
    void extensionAndLocalCopyPathFollowTheSourceName_data();
    void extensionAndLocalCopyPathFollowTheSourceName();
    void localCopyPathNeverLeavesTheCacheFolder();
    void missingSourceMakesNoStoredFile();
    void staleLocalCopyUnderTheSameNameIsReplaced();
    void requestLoadRewritesMissingLocalCopyFromTheDatabase();
    void requestLoadWithoutHashWaitsWithoutSignal();
    void waitingFileLoadsOnceItsParametersArrive();
    void ownIconSetOnlyWhenLostIconIsSet();
    void stateIconFollowsTheValue_data();
    void stateIconFollowsTheValue();
    void setStateIconsNeedsFiveFiles_data();
    void setStateIconsNeedsFiveFiles();
    void setStateIconsRefusesASetWithAHole();

    // The channel.
    void bothKeysMakeADiscreteChannelReportingTheFirst_data();
    void bothKeysMakeADiscreteChannelReportingTheFirst();
    void newChannelHasEightParamsAndThreeEventsWithoutDefault();
    void rawValueConversion_data();
    void rawValueConversion();
    void eventsFollowTheStateCode_data();
    void eventsFollowTheStateCode();
    void switchedOffDeviceRaisesNoEvent();
    void newChannelEventsRaiseNothingAndDisplayIsNormal();
    void displayStateFromTheDiscreteEventsOnly_data();
    void displayStateFromTheDiscreteEventsOnly();
    void displayStateOffAndLostComeFirst();
    void valueTexts_data();
    void valueTexts();
    void setRangeFromDeviceChangesNothing();
    void updateEventsRebuildsFromTheMessageTexts();
    void iconRegistryFollowsTheTypeList();
    void destroyedChannelLeavesTheIconRegistry();
    void getDialogIsOneWindowBoundToTheLastChannel();
    void schemeItemsEndWithAnIconItemBoundToTheChannel();

private:
    // Names here are relative to the temporary folder, which is also the program folder. The local
    // copies of stored files therefore end up in its files subfolder, apart from the source files
    // made here.
    QString tmpPath(const QString &name) const { return tmp + QLatin1Char('/') + name; }
    // A failed or empty query ends up as 0, because value() on a missing row or column gives a
    // default that converts to 0.
    int filesRows(int id) const
    {
        return db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM files WHERE id = ?"), {id})
            .value(0)
            .value("n")
            .toInt();
    }
    // Counts rows over the whole table, so a test compares the numbers before and after a step
    // instead of expecting a fixed total.
    int allFilesRows() const
    {
        return db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM files"))
            .value(0)
            .value("n")
            .toInt();
    }
    // Writes a source file and stores it in one step. A null result means that either the write or
    // the storing failed, so callers check it before use. Bytes that are already stored give back
    // the existing object, whatever the new name is.
    VeltoFile *storeBytes(const QString &name, const QByteArray &bytes)
    {
        if (!writeFile(tmpPath(name), bytes))
            return nullptr;
        return VeltoFile::newFile(tmpPath(name), VeltoFile::staticTypeName());
    }
    // Five own files of distinct content.
    QList<VeltoFile *> ownSet(const QString &tag)
    {
        // Content is the tag plus the index, for example "own0" to "own4". Files are matched by
        // content hash, so equal content would collapse into one object; a tag must be new for
        // each set that has to be distinct. Entries can be null, as QVERIFY cannot be used in a
        // function that returns a value.
        QList<VeltoFile *> files;
        for (int i = 0; i < 5; ++i)
            files.append(storeBytes(QStringLiteral("%1_%2.bin").arg(tag).arg(i),
                                    (tag + QString::number(i)).toUtf8()));
        return files;
    }

    // Declared first, so it is destroyed last, after the other members.
    TestDatabase db {QStringLiteral("discretechannel")};
    QString tmp;
    // Registered globally by plain pointer in initTestCase(), so it has to be unregistered before
    // this object goes away.
    SilentSound sound;
    // Created only in initTestCase(), once the database is open and the schema exists, and
    // destroyed in cleanupTestCase() rather than with the test object.
    std::unique_ptr<TestDevice> device;
    // Raised before each use, so the first channel gets 9001. It is not reset between rows, which
    // keeps the ids of successive channels apart.
    int nextChannelId = 9000;
};

// The steps depend on each other: the connector needs the created database, and the schema and the
// program folder must be in place before a file is stored. The folder is emptied first, so copies
// left by an earlier run cannot satisfy a check by accident.
void TestDiscreteChannel::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    tmp = QDir(qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath() + "/tst_discrete"))
              .absolutePath();
    QDir(tmp).removeRecursively();
    QVERIFY(QDir().mkpath(tmp));
    programDirPath() = tmp;
    // Registers the icon resources explicitly, which Qt requires when they are linked in from a
    // static library. Without them the ":/ico" paths would not open.
    Q_INIT_RESOURCE(icons);
    setSoundPlayer(&sound);
    // Poll server commands that reach the sink are dropped, so the tests need no poll server to
    // receive them.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
    device = std::make_unique<TestDevice>(8000);
}

// Messages and the device go first, while the quiet sink and sound player are still installed. The
// player pointer is cleared before the member it points to is destroyed.
void TestDiscreteChannel::cleanupTestCase()
{
    HintWindow::instance()->removeAllMessages();
    device.reset();
    IPollServerCommand::setSendSink({});
    setSoundPlayer(nullptr);
}

// Switches the shared device back on before each test and each data row, since some tests turn it
// off and could end early on a failed check.
void TestDiscreteChannel::init()
{
    device->setState(1);
}

void TestDiscreteChannel::defaultIconReusesAStoredFileOfTheSamePicture()
{
    // The user chose the picture of "active + fixed" before any default icon was needed.
    QVERIFY(QFile::copy(QString::fromLatin1(defaultResources[4]), tmpPath("chosen.png")));
    VeltoFile *chosen = VeltoFile::newFile(tmpPath("chosen.png"), VeltoFile::staticTypeName());
    QVERIFY(chosen);
    QVERIFY(chosen->getId() > 0);

    // The factory has to find the chosen file by its content hash and hand out that same object.
    // It stays an ordinary stored file: its type name does not change, and no object of the type
    // DiscrDefIconFixOn appears in the database.
    __DiscreteChannelDefaultIconFactory *factory
        = __DiscreteChannelDefaultIconFactory::ofState(DiscreteChannel::StateFixedOn);
    QVERIFY(factory);
    QCOMPARE(factory->getIconFile(), chosen);
    QCOMPARE(chosen->getTypeName(), VeltoFile::staticTypeName());
    QCOMPARE(filesRows(chosen->getId()), 1);
    const QList<QVariantMap> own = db.adminQuery(
        QStringLiteral("SELECT id FROM objects WHERE objectType = 'DiscrDefIconFixOn'"));
    QVERIFY(own.isEmpty());
}

// For each state, follows the picture from the resource to the hash, the local copy and the base64
// text in the files table. It then asks again through a second channel, which must get the same
// five pointers and add no row.
void TestDiscreteChannel::defaultIconsAreStoredOnceAndFoundAgainByHash()
{
    DiscreteChannel channel;
    const QList<VeltoFile *> icons = channel.getStateIcons();
    QCOMPARE(icons.size(), 5);
    for (int i = 0; i < 5; ++i) {
        VeltoFile *icon = icons.at(i);
        QVERIFY2(icon, defaultTypes[i]);
        QVERIFY(icon->getId() > 0);
        QVERIFY(icon->isLoaded());
        const QByteArray picture = readAll(QString::fromLatin1(defaultResources[i]));
        // readAll() returns an empty array for a resource that did not open, and the comparisons
        // after this would then mean nothing.
        QVERIFY(!picture.isEmpty());
        QCOMPARE(icon->hash.value, VeltoFile::getDataHash(picture));
        QCOMPARE(icon->extension.value, QStringLiteral("png"));
        QCOMPARE(readAll(icon->getCaption()), picture);
        const QList<QVariantMap> rows = db.adminQuery(
            QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {icon->getId()});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(QByteArray::fromBase64(rows.first().value("bytes").toByteArray()), picture);
        // The fifth icon is the file chosen in the first test. It kept the ordinary type name, so
        // the checks on the factory's own type hold only for indexes 0 to 3.
        if (i < 4) {
            // Made by its own factory: an ordinary stored file under the factory's key.
            QCOMPARE(icon->getTypeName(), QString::fromLatin1(defaultTypes[i]));
            const QList<QVariantMap> objects = db.adminQuery(
                QStringLiteral("SELECT objectType FROM objects WHERE id = ?"), {icon->getId()});
            QCOMPARE(objects.value(0).value("objectType").toString(),
                     QString::fromLatin1(defaultTypes[i]));
            // For a default icon create() returns the one existing object and not a new one, so
            // the caller must not delete the result.
            QCOMPARE(objectFactoryRegistry()->findFactory(defaultTypes[i])->create(), icon);
        }
        for (int j = 0; j < i; ++j)
            QVERIFY(icons.at(j) != icon);
    }
    const int rowsBefore = allFilesRows();
    DiscreteChannel other;
    QCOMPARE(other.getStateIcons(), icons);
    QCOMPARE(channel.getStateIcons(), icons);
    QCOMPARE(allFilesRows(), rowsBefore);
}

// Matching goes by content alone: the new name would give the extension "picture", yet the
// existing object comes back with "png" and the files table does not grow.
void TestDiscreteChannel::samePictureUnderAnotherNameGivesTheSameStoredFile()
{
    VeltoFile *on
        = __DiscreteChannelDefaultIconFactory::ofState(DiscreteChannel::StateOn)->getIconFile();
    QVERIFY(on);
    QVERIFY(QFile::copy(QString::fromLatin1(defaultResources[2]), tmpPath("renamed.picture")));
    const int rowsBefore = allFilesRows();
    QCOMPARE(VeltoFile::newFile(tmpPath("renamed.picture"), VeltoFile::staticTypeName()), on);
    QCOMPARE(allFilesRows(), rowsBefore);
    // The name of the first choice stays.
    QCOMPARE(on->extension.value, QStringLiteral("png"));
}

// The text ends in an underscore and the byte count, "_3" for "abc" and "_0" for no bytes. The
// 20000-byte row has no expected text; it only checks that hashing a file gives the same result as
// hashing its bytes in memory.
void TestDiscreteChannel::contentHashOfBytesAndFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hash");
    QTest::newRow("three bytes") << QByteArray("abc")
                                 << QStringLiteral("kAFQmDzST7DWlj99KOF/cg==_3");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg==_0");
    QTest::newRow("more than one block") << QByteArray(20000, 'x') << QString();
}

void TestDiscreteChannel::contentHashOfBytesAndFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hash);
    const QString path = tmpPath(QStringLiteral("hash_%1.bin").arg(bytes.size()));
    QVERIFY(writeFile(path, bytes));
    if (!hash.isEmpty())
        QCOMPARE(VeltoFile::getDataHash(bytes), hash);
    QCOMPARE(VeltoFile::getFileHash(path), VeltoFile::getDataHash(bytes));
    // A file that cannot be opened gives an empty hash, which differs from the hash of an empty
    // file, so the two cases can be told apart.
    QVERIFY(VeltoFile::getFileHash(tmpPath("no such file")).isEmpty());
}

// The extension is all that follows the first dot, so "photo.tar.gz" gives "tar.gz" and not "gz".
// The empty file shows that having no bytes is valid content and still makes a stored file.
void TestDiscreteChannel::extensionAndLocalCopyPathFollowTheSourceName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::newRow("two suffixes") << "photo.tar.gz" << QByteArray("gz bytes") << "tar.gz";
    QTest::newRow("no dot") << "README" << QByteArray("readme bytes") << "";
    QTest::newRow("empty file") << "empty.txt" << QByteArray() << "txt";
}

void TestDiscreteChannel::extensionAndLocalCopyPathFollowTheSourceName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    VeltoFile *file = storeBytes(name, bytes);
    QVERIFY(file);
    QCOMPARE(file->extension.value, extension);
    QCOMPARE(file->hash.value, VeltoFile::getDataHash(bytes));
    // Without an extension the dot is left out as well: id 12 gives "files/12", not "files/12.".
    const QString relative = extension.isEmpty()
        ? QStringLiteral("files/%1").arg(file->getId())
        : QStringLiteral("files/%1.%2").arg(file->getId()).arg(extension);
    QCOMPARE(file->getCaption(), tmp + QLatin1Char('/') + relative);
    QVERIFY(QFileInfo(file->getCaption()).isFile());
    QCOMPARE(readAll(file->getCaption()), bytes);
    QVERIFY(file->isLoaded());
    const QList<QVariantMap> rows
        = db.adminQuery(QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {file->getId()});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QByteArray::fromBase64(rows.first().value("bytes").toByteArray()), bytes);
    QCOMPARE(VeltoFile::getFileList().getById(file->getId()), file);
}

// An extension containing path parts is dropped as a whole rather than trimmed, so the first path
// ends in "777777" and not in "777777.png". The bare ".." is treated the same way.
void TestDiscreteChannel::localCopyPathNeverLeavesTheCacheFolder()
{
    VeltoFile file;
    file.setId(777777);
    file.extension.loadFromString(QStringLiteral("png/../../../../etc/passwd"));
    QCOMPARE(file.getCaption(), tmp + QStringLiteral("/files/777777"));
    VeltoFile other;
    other.setId(777778);
    other.extension.loadFromString(QStringLiteral(".."));
    QCOMPARE(other.getCaption(), tmp + QStringLiteral("/files/777778"));
}

// A missing source gives null and must leave no half-made entry in the file list.
void TestDiscreteChannel::missingSourceMakesNoStoredFile()
{
    const int count = VeltoFile::getFileList().count();
    QVERIFY(!VeltoFile::newFile(tmpPath("missing.png"), VeltoFile::staticTypeName()));
    QCOMPARE(VeltoFile::getFileList().count(), count);
}

// An existing copy under the right name is not enough; its content has to match as well. The test
// predicts the id newFile() will hand out, one above the larger of the two list sizes: with 40 and
// 35 entries it is 41. Nothing may create an object between that calculation and storeBytes(), or
// the prepared file belongs to another id.
void TestDiscreteChannel::staleLocalCopyUnderTheSameNameIsReplaced()
{
    // The next id's local copy is already there with other content (another database).
    const int nextId
        = qMax(getApplication()->objectListSize(), getApplication()->deletedListSize()) + 1;
    QVERIFY(QDir(tmp).mkpath(QStringLiteral("files")));
    QVERIFY(writeFile(tmp + QStringLiteral("/files/%1.dat").arg(nextId), "old content"));
    VeltoFile *file = storeBytes(QStringLiteral("fresh.dat"), "new content");
    QVERIFY(file);
    QCOMPARE(file->getId(), nextId);
    QCOMPARE(readAll(file->getCaption()), QByteArray("new content"));
}

void TestDiscreteChannel::requestLoadRewritesMissingLocalCopyFromTheDatabase()
{
    VeltoFile *stored = storeBytes(QStringLiteral("reload.bin"), "bytes to reload");
    QVERIFY(stored);
    // With the local copy gone, the database is the only place the bytes can come from.
    QVERIFY(QFile::remove(stored->getCaption()));

    // The same stored file as a later run knows it: parameters loaded, nothing requested.
    VeltoFile later;
    later.setId(stored->getId());
    later.extension.loadFromString(stored->extension.value);
    later.hash.loadFromString(stored->hash.value);
    QCOMPARE(later.getLoadState(), int(VeltoFile::NotRequested));
    QSignalSpy loaded(&later, &VeltoFile::fileLoaded);
    later.requestLoad();
    // With the hash known, the load finishes inside requestLoad(), so the signal is counted
    // without running the event loop.
    QCOMPARE(loaded.count(), 1);
    QVERIFY(later.isLoaded());
    QCOMPARE(readAll(later.getCaption()), QByteArray("bytes to reload"));
    QCOMPARE(later.getData(), QByteArray("bytes to reload"));

    // Loaded: asked again, it only tells again.
    QVERIFY(QFile::remove(later.getCaption()));
    later.requestLoad();
    QCOMPARE(loaded.count(), 2);
    // A loaded object does not look at the disk again: the second request emits the signal but
    // does not restore the copy that was removed. A fresh object is needed to repair a copy.
    QVERIFY(!QFile::exists(later.getCaption()));

    // A damaged copy is rewritten too.
    VeltoFile third;
    third.setId(stored->getId());
    third.extension.loadFromString(stored->extension.value);
    third.hash.loadFromString(stored->hash.value);
    QVERIFY(writeFile(third.getCaption(), "damaged"));
    third.requestLoad();
    QVERIFY(third.isLoaded());
    QCOMPARE(readAll(third.getCaption()), QByteArray("bytes to reload"));
}

// Without a hash there is nothing to load by, so the request is only remembered as Waiting.
// Repeating it neither changes the state nor emits the signal.
void TestDiscreteChannel::requestLoadWithoutHashWaitsWithoutSignal()
{
    VeltoFile file;
    file.setId(888888);
    QSignalSpy loaded(&file, &VeltoFile::fileLoaded);
    file.requestLoad();
    QCOMPARE(file.getLoadState(), int(VeltoFile::Waiting));
    file.requestLoad();
    QCOMPARE(file.getLoadState(), int(VeltoFile::Waiting));
    QCOMPARE(loaded.count(), 0);
}

// The request comes before the parameters. Setting extension and hash does not load at once, which
// the count of 0 shows; the load follows from the event loop, so the test waits for the signal for
// up to 10 seconds.
void TestDiscreteChannel::waitingFileLoadsOnceItsParametersArrive()
{
    VeltoFile *stored = storeBytes(QStringLiteral("arrives.txt"), "arriving bytes");
    QVERIFY(stored);
    QVERIFY(QFile::remove(stored->getCaption()));
    VeltoFile later;
    later.setId(stored->getId());
    QSignalSpy loaded(&later, &VeltoFile::fileLoaded);
    later.requestLoad();
    QCOMPARE(later.getLoadState(), int(VeltoFile::Waiting));
    later.extension.loadFromString(stored->extension.value);
    later.hash.loadFromString(stored->hash.value);
    QCOMPARE(loaded.count(), 0);
    QVERIFY(loaded.wait(10000));
    QVERIFY(later.isLoaded());
    QCOMPARE(later.getData(), QByteArray("arriving bytes"));
}

// The lost icon id works as the switch for the whole set. While it is -1 all five defaults are
// used, even if other ids are filled in; once it is set, each state uses its own id only.
void TestDiscreteChannel::ownIconSetOnlyWhenLostIconIsSet()
{
    const QList<VeltoFile *> own = ownSet(QStringLiteral("own"));
    for (VeltoFile *file : own)
        QVERIFY(file);
    DiscreteChannel channel;
    const QList<VeltoFile *> defaults = channel.getStateIcons();
    // Without the lost icon the other ids do not count.
    channel.iconOffID.setValue(own.at(1)->getId());
    channel.iconOnID.setValue(own.at(2)->getId());
    QCOMPARE(channel.getStateIcons(), defaults);

    // The result 2 means the set was stored and changed something.
    QCOMPARE(channel.setStateIcons(own), 2);
    QCOMPARE(channel.iconLostID.value, own.at(0)->getId());
    QCOMPARE(channel.iconOffID.value, own.at(1)->getId());
    QCOMPARE(channel.iconOnID.value, own.at(2)->getId());
    QCOMPARE(channel.iconFixedOffID.value, own.at(3)->getId());
    QCOMPARE(channel.iconFixedOnID.value, own.at(4)->getId());
    QCOMPARE(channel.getStateIcons(), own);

    // A state without a file of its own shows nothing, not the default.
    channel.iconOnID.setValue(-1);
    // An id of -1, an id that belongs to no object and the id of an object of another kind all
    // give null, and none of them falls back to the default picture.
    QVERIFY(!channel.getIconOfState(DiscreteChannel::StateOn));
    channel.iconOnID.setValue(987654);
    QVERIFY(!channel.getIconOfState(DiscreteChannel::StateOn));
    // An id of an object that is not a stored file.
    channel.iconOnID.setValue(device->getId());
    QVERIFY(!channel.getIconOfState(DiscreteChannel::StateOn));
    // The gap concerns only its own state; the other states keep their icons.
    QCOMPARE(channel.getIconOfState(DiscreteChannel::StateOff), own.at(1));
}

// A known code uses index code + 1, so 2 gives index 3. The value -32768 stands for no value and
// shows the lost icon of the set in use. Codes outside 0 to 3 differ from it: they show the
// default lost icon even when the channel has a set of its own.
void TestDiscreteChannel::stateIconFollowsTheValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("ownIndex"); // icon of the own set, -1: the lost default
    QTest::newRow("no value") << -32768 << 0;
    QTest::newRow("not active") << 0 << 1;
    QTest::newRow("active") << 1 << 2;
    QTest::newRow("not active fixed") << 2 << 3;
    QTest::newRow("active fixed") << 3 << 4;
    QTest::newRow("unknown code") << 7 << -1;
    QTest::newRow("negative code") << -1 << -1;
}

void TestDiscreteChannel::stateIconFollowsTheValue()
{
    QFETCH(int, value);
    QFETCH(int, ownIndex);
    DiscreteChannel channel;
    channel.setValueRaw(value);
    const QList<VeltoFile *> defaults = channel.getStateIcons();
    const int defaultIndex = ownIndex < 0 ? 0 : ownIndex;
    QCOMPARE(channel.getStateIcon(), defaults.at(defaultIndex));

    // Adding 40000 keeps the tag free of a minus sign and different for each row: -1 becomes 39999
    // and -32768 becomes 7232.
    const QList<VeltoFile *> own = ownSet(QStringLiteral("value%1").arg(value + 40000));
    QCOMPARE(channel.setStateIcons(own), 2);
    QCOMPARE(channel.getStateIcon(), ownIndex < 0 ? defaults.at(0) : own.at(ownIndex));
}

// Fewer than five files are refused and their count is returned, so four files give 4 and store
// nothing. Five or more give 2 on a change, or 1 when the first five are already set.
void TestDiscreteChannel::setStateIconsNeedsFiveFiles_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("stored");
    QTest::newRow("none") << 0 << 0 << false;
    QTest::newRow("four") << 4 << 4 << false;
    QTest::newRow("five") << 5 << 2 << true;
    QTest::newRow("six, the sixth ignored") << 6 << 2 << true;
}

void TestDiscreteChannel::setStateIconsNeedsFiveFiles()
{
    QFETCH(int, count);
    QFETCH(int, result);
    QFETCH(bool, stored);
    // Two sets with different tags give ten distinct files, from which the first count entries are
    // taken. That makes the sixth file a real one that the channel has to ignore.
    QList<VeltoFile *> files = ownSet(QStringLiteral("set%1a").arg(count));
    files += ownSet(QStringLiteral("set%1b").arg(count));
    files = files.mid(0, count);
    DiscreteChannel channel;
    QCOMPARE(channel.setStateIcons(files), result);
    DBParamByType<int> *params[] = {&channel.iconLostID, &channel.iconOffID, &channel.iconOnID,
                                    &channel.iconFixedOffID, &channel.iconFixedOnID};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(params[i]->value, stored ? files.at(i)->getId() : -1);
    if (stored)
        QCOMPARE(channel.setStateIcons(files), 1); // the same set again changes nothing
}

// One null among five refuses the whole set with 0. The ids before the gap stay -1 too, so a set
// is never half stored.
void TestDiscreteChannel::setStateIconsRefusesASetWithAHole()
{
    QList<VeltoFile *> files = ownSet(QStringLiteral("hole"));
    files[3] = nullptr;
    DiscreteChannel channel;
    QCOMPARE(channel.setStateIcons(files), 0);
    QCOMPARE(channel.iconLostID.value, -1);
    QCOMPARE(channel.iconFixedOffID.value, -1);
}

// Both keys lead to the same class. Each factory reports its own key, but the channel reports
// "channel_discrete" either way, so the key it was made with cannot be read back from the object.
void TestDiscreteChannel::bothKeysMakeADiscreteChannelReportingTheFirst_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("first key") << "channel_discrete";
    QTest::newRow("second key") << "channel_discrete2";
}

void TestDiscreteChannel::bothKeysMakeADiscreteChannelReportingTheFirst()
{
    QFETCH(QString, key);
    IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(key);
    QVERIFY(factory);
    QCOMPARE(factory->getTypeName(), key);
    // Unlike the default icon factories, this one makes a new object that the caller owns.
    std::unique_ptr<IDBParamContainer> object(factory->create());
    auto *channel = dynamic_cast<DiscreteChannel *>(object.get());
    QVERIFY(channel);
    QCOMPARE(channel->getTypeName(), QStringLiteral("channel_discrete"));
    QCOMPARE(channel->getKindKey(), QStringLiteral("discrete"));
    QCOMPARE(channel->getKindCaption(), QStringLiteral("Дискретный"));
    QCOMPARE(channel->getTypeCode(), 2);
    QVERIFY(channel->getUnit().isEmpty());
    // Compares the list itself, not its contents: discrete channels are kept in the common channel
    // list.
    QVERIFY(channel->typeList() == IChannel::getChannelList());
}

// The eight parameters follow those of a plain IChannel, in exactly this order. The position is
// taken from a plain channel's count, so adding a parameter to IChannel does not break the test.
void TestDiscreteChannel::newChannelHasEightParamsAndThreeEventsWithoutDefault()
{
    IChannel plain;
    DiscreteChannel channel;
    const QList<IDBParam *> &params = channel.getParams();
    QCOMPARE(params.size(), plain.getParams().size() + 8);
    const QStringList keys = {"discreteChannel.iconLostID",    "discreteChannel.iconOffID",
                              "discreteChannel.iconOnID",      "discreteChannel.iconFixedOffID",
                              "discreteChannel.iconFixedOnID", "discreteChannel.activeEvent",
                              "discreteChannel.passiveEvent",  "discreteChannel.fixEvent"};
    for (int i = 0; i < 8; ++i) {
        IDBParam *param = params.at(plain.getParams().size() + i);
        QCOMPARE(param->getName(), keys.at(i));
        QVERIFY(param->storeInDb);
    }
    QCOMPARE(channel.iconLostID.value, -1);
    QCOMPARE(channel.activeEvent.value.toSetupString(),
             VeltoEvent(QStringLiteral("NM|Активен|D|Не активен")).toSetupString());
    QCOMPARE(channel.passiveEvent.value.getMessage(), QStringLiteral("Пасивен"));
    QCOMPARE(channel.fixEvent.value.getReturnMessage(), QStringLiteral("Снятие фиксации"));
    // Entries 5 to 7 are the event parameters. Their type is 0 and they have no default event, so
    // the channel itself is the only source of their settings.
    for (const QString &key : keys.mid(5)) {
        VeltoEvent *event = channel.getEvent(key);
        QVERIFY2(event, qPrintable(key));
        QCOMPARE(event->getType(), 0);
        QVERIFY(!event->getDefaultEvent());
        QCOMPARE(event->getOwner(), &channel);
    }
    // getEvent() returns the address of the event inside the parameter, not a copy, so changes
    // made through the pointer reach the channel.
    QCOMPARE(channel.getEvent("discreteChannel.activeEvent"), &channel.activeEvent.value);
}

// Bit 1 means active, bit 4 fixed and bit 2 a latching button. The code is 1 for active plus 2 for
// fixed, and the latch is kept apart in fixedButton: raw 7 gives code 3 and latch 2, raw 5 gives
// code 3 and latch 0. Other bits are ignored, so 0x109 gives 1. The value -32768 passes through
// unchanged and leaves the latch as it was.
void TestDiscreteChannel::rawValueConversion_data()
{
    QTest::addColumn<int>("fixedBefore");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("fixedAfter");
    QTest::newRow("7: active fixed latching") << 0 << 7 << 3 << 2;
    QTest::newRow("1: active") << 2 << 1 << 1 << 0;
    QTest::newRow("2: latching, not active") << 0 << 2 << 0 << 2;
    QTest::newRow("4: fixed") << 0 << 4 << 2 << 0;
    QTest::newRow("5: active fixed") << 2 << 5 << 3 << 0;
    QTest::newRow("0: not active") << 0 << 0 << 0 << 0;
    QTest::newRow("other bits ignored") << 0 << (0x100 | 0x8 | 1) << 1 << 0;
    QTest::newRow("no value keeps the latch") << 2 << -32768 << -32768 << 2;
}

void TestDiscreteChannel::rawValueConversion()
{
    QFETCH(int, fixedBefore);
    QFETCH(int, raw);
    QFETCH(int, code);
    QFETCH(int, fixedAfter);
    DiscreteChannel channel;
    // Written straight to the value, so that a pending change seen later can only come from
    // convertValue().
    channel.fixedButton.value = fixedBefore;
    QCOMPARE(channel.convertValue(raw), code);
    QCOMPARE(channel.fixedButton.value, fixedAfter);
    QCOMPARE(channel.isFixedButton(), fixedAfter != 0);
    // A change of the latch goes through the change path.
    QCOMPARE(channel.isChangePending(), fixedAfter != fixedBefore);
}

// Codes 0 and 2 raise the passive event, 1 and 3 the active one, and 2 and 3 also the fixed one.
// Without a value none is raised, not even the passive event.
void TestDiscreteChannel::eventsFollowTheStateCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("0") << 0 << true << false << false;
    QTest::newRow("1") << 1 << false << true << false;
    QTest::newRow("2") << 2 << true << false << true;
    QTest::newRow("3") << 3 << false << true << true;
    QTest::newRow("no value") << -32768 << false << false << false;
}

void TestDiscreteChannel::eventsFollowTheStateCode()
{
    QFETCH(int, code);
    QFETCH(bool, passive);
    QFETCH(bool, active);
    QFETCH(bool, fixed);
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    channel.assignDevice(device.get(), 0);
    for (VeltoEvent *event :
         {&channel.activeEvent.value, &channel.passiveEvent.value, &channel.fixEvent.value}) {
        event->setType(VeltoEvent::TypeLog);
        event->setManualAck(false);
    }
    // From the opposite state, so that every event has to move.
    channel.processValueEvents(code == 3 ? 0 : 3);
    channel.processValueEvents(code);
    QCOMPARE(VeltoEvent::isRaisedState(channel.passiveEvent.value.getState()), passive);
    QCOMPARE(VeltoEvent::isRaisedState(channel.activeEvent.value.getState()), active);
    QCOMPARE(VeltoEvent::isRaisedState(channel.fixEvent.value.getState()), fixed);
    // Losing the value lowers whatever is still raised.
    channel.processValueEvents(-32768);
    for (VeltoEvent *event :
         {&channel.activeEvent.value, &channel.passiveEvent.value, &channel.fixEvent.value})
        QVERIFY(!VeltoEvent::isRaisedState(event->getState()));
    // The shared device outlives this local channel, so the channel is detached before it is
    // destroyed.
    channel.assignDevice(nullptr, 0);
}

// The events get a real type first, because those of a new channel would stay silent anyway. The
// last step, with the device on again and code 3, shows that it was the device state that held
// them back.
void TestDiscreteChannel::switchedOffDeviceRaisesNoEvent()
{
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    channel.assignDevice(device.get(), 0);
    for (VeltoEvent *event :
         {&channel.activeEvent.value, &channel.passiveEvent.value, &channel.fixEvent.value})
        event->setType(VeltoEvent::TypeLog);
    device->setState(0);
    for (int code : {0, 1, 2, 3}) {
        channel.processValueEvents(code);
        for (VeltoEvent *event :
             {&channel.activeEvent.value, &channel.passiveEvent.value, &channel.fixEvent.value})
            QVERIFY(!VeltoEvent::isRaisedState(event->getState()));
    }
    device->setState(1);
    channel.processValueEvents(3);
    QVERIFY(VeltoEvent::isRaisedState(channel.activeEvent.value.getState()));
    channel.assignDevice(nullptr, 0);
}

// With the initial type 0 an event stays in StateOff whatever the code is, so the display state
// remains 1, normal.
void TestDiscreteChannel::newChannelEventsRaiseNothingAndDisplayIsNormal()
{
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    channel.assignDevice(device.get(), 0);
    for (int code : {0, 1, 2, 3}) {
        channel.processValueEvents(code);
        for (VeltoEvent *event :
             {&channel.activeEvent.value, &channel.passiveEvent.value, &channel.fixEvent.value})
            QCOMPARE(event->getState(), int(VeltoEvent::StateOff));
    }
    QCOMPARE(channel.getDisplayState(), 1);
    QCOMPARE(channel.curState.value, 1);
    channel.assignDevice(nullptr, 0);
}

// Only raised events count, and the most serious one decides: type 5 gives 3, type 4 gives 2, and
// types 3 and 2 leave it at 1. In the first row code 3 raises the active event with type 4 and the
// fixed event with type 5, so the result is 3. In the fourth row code 1 raises only the active
// event with type 3, so the two events of type 5 do not matter.
void TestDiscreteChannel::displayStateFromTheDiscreteEventsOnly_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("activeType");
    QTest::addColumn<int>("fixType");
    QTest::addColumn<int>("passiveType");
    QTest::addColumn<int>("expected");
    QTest::newRow("warning and alarm raised: alarm") << 3 << 4 << 5 << 5 << 3;
    QTest::newRow("warning and info raised: warning") << 3 << 4 << 3 << 5 << 2;
    QTest::newRow("only info and log raised: normal") << 3 << 3 << 2 << 5 << 1;
    QTest::newRow("alarm type not raised: normal") << 1 << 3 << 5 << 5 << 1;
    QTest::newRow("passive alarm raised") << 0 << 5 << 5 << 5 << 3;
}

void TestDiscreteChannel::displayStateFromTheDiscreteEventsOnly()
{
    QFETCH(int, code);
    QFETCH(int, activeType);
    QFETCH(int, fixType);
    QFETCH(int, passiveType);
    QFETCH(int, expected);
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    channel.assignDevice(device.get(), 0);
    channel.activeEvent.value.setType(activeType);
    channel.fixEvent.value.setType(fixType);
    channel.passiveEvent.value.setType(passiveType);
    channel.processValueEvents(code);
    QCOMPARE(channel.getDisplayState(), expected);
    QCOMPARE(channel.curState.value, expected);
    // The channel's own threshold and lost events do not count.
    channel.deviceMinEvent.value.setType(5);
    channel.deviceMinEvent.value.setState(VeltoEvent::StateActive);
    channel.lostEvent.value.setType(5);
    channel.lostEvent.value.setState(VeltoEvent::StateActive);
    QCOMPARE(channel.getDisplayState(), expected);
    channel.deviceMinEvent.value.setState(VeltoEvent::StateOff);
    channel.lostEvent.value.setState(VeltoEvent::StateOff);
    // Lowers the events and clears the shared hint window, so no message refers to this channel
    // after it is gone.
    channel.processValueEvents(-32768);
    HintWindow::instance()->removeAllMessages();
    channel.assignDevice(nullptr, 0);
}

// Adds one condition after another to show which wins: a raised alarm gives 3, a lost value
// replaces it with 4, and switching the channel off gives 0 over both.
void TestDiscreteChannel::displayStateOffAndLostComeFirst()
{
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    channel.assignDevice(device.get(), 0);
    channel.activeEvent.value.setType(5);
    channel.processValueEvents(1);
    QCOMPARE(channel.getDisplayState(), 3);
    // Passing false as the second argument marks the value as lost, even though a code of 1 is
    // supplied.
    channel.setValue(1, false, 0);
    QVERIFY(channel.isLost());
    QCOMPARE(channel.getDisplayState(), 4);
    channel.setState(0);
    QCOMPARE(channel.getDisplayState(), 0);
    QCOMPARE(channel.curState.value, 0);
    channel.setState(1);
    channel.getDisplayState();
    channel.processValueEvents(-32768);
    HintWindow::instance()->removeAllMessages();
    channel.assignDevice(nullptr, 0);
}

// Only the codes 0 to 3 have a text; the rest show dashes, as does a missing value. The number is
// taken as it is, without scaling, so 2350 is an unknown code.
void TestDiscreteChannel::valueTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("no value") << -32768 << "---";
    QTest::newRow("0") << 0 << QStringLiteral("н/а");
    QTest::newRow("1") << 1 << QStringLiteral("а");
    QTest::newRow("2") << 2 << QStringLiteral("ф");
    QTest::newRow("3") << 3 << QStringLiteral("ф+а");
    QTest::newRow("4") << 4 << "---";
    QTest::newRow("-1") << -1 << "---";
    QTest::newRow("hundredths") << 2350 << "---";
}

void TestDiscreteChannel::valueTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    DiscreteChannel channel;
    channel.setValueRaw(value);
    // The argument makes no difference to the text, as a state has no decimals to format.
    QCOMPARE(channel.getValueText(2), text);
    QCOMPARE(channel.getValueText(0), text);
}

// A discrete channel has no use for a measuring range, so the call must leave the parameter list
// equal and must not mark the channel as changed.
void TestDiscreteChannel::setRangeFromDeviceChangesNothing()
{
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    QVariantList before;
    channel.getParamsList(before);
    channel.setRangeFromDevice(-1000, 5000);
    QVariantList after;
    channel.getParamsList(after);
    QCOMPARE(after, before);
    QVERIFY(!channel.isChangePending());
}

// updateEvents() turns the older type and message texts into settings of the live events, for
// example "warning" into TypeWarning and "none" into TypeNone. The texts are written straight to
// the values, so the pending change checked at the end comes from updateEvents() itself.
void TestDiscreteChannel::updateEventsRebuildsFromTheMessageTexts()
{
    DiscreteChannel channel;
    channel.discreteActiveMessageType.value = QStringLiteral("warning");
    channel.discreteActiveMessage.value = QStringLiteral("Дверь открыта");
    channel.discretePassiveMessageType.value = QStringLiteral("none");
    channel.discreteFixedMessageType.value = QStringLiteral("error");
    channel.discreteFixedMessage.value = QStringLiteral("Кнопка зафиксирована");
    channel.lostEventType.value = QStringLiteral("warning");
    VeltoEvent *activeBefore = channel.getEvent("discreteChannel.activeEvent");
    VeltoEvent *lostDefault = channel.lostEvent.value.getDefaultEvent();
    channel.updateEvents();

    QCOMPARE(channel.activeEvent.value.getType(), int(VeltoEvent::TypeWarning));
    QCOMPARE(channel.activeEvent.value.getMessage(), QStringLiteral("Дверь открыта"));
    // The rebuilt active event loses the return text a new channel has, and its deactivation is
    // off. The lost event differs: it takes findMessage as its return text.
    QVERIFY(channel.activeEvent.value.getReturnMessage().isEmpty());
    QVERIFY(!channel.activeEvent.value.isDeactivateEnabled());
    QCOMPARE(channel.passiveEvent.value.getType(), int(VeltoEvent::TypeNone));
    QCOMPARE(channel.passiveEvent.value.getMessage(), channel.discretePassiveMessage.value);
    QCOMPARE(channel.fixEvent.value.getType(), int(VeltoEvent::TypeError));
    QCOMPARE(channel.fixEvent.value.getMessage(), QStringLiteral("Кнопка зафиксирована"));
    QCOMPARE(channel.lostEvent.value.getType(), int(VeltoEvent::TypeWarning));
    QCOMPARE(channel.lostEvent.value.getMessage(), channel.lostMessage.value);
    QCOMPARE(channel.lostEvent.value.getReturnMessage(), channel.findMessage.value);
    // The live events stay the same objects with their owner and default.
    QCOMPARE(channel.getEvent("discreteChannel.activeEvent"), activeBefore);
    QCOMPARE(activeBefore->getOwner(), &channel);
    QCOMPARE(channel.lostEvent.value.getDefaultEvent(), lostDefault);
    QVERIFY(channel.isChangePending());
}

// The icon registry maps a channel id to one entry, and adding to or removing from the type list
// updates it along with the channel list.
void TestDiscreteChannel::iconRegistryFollowsTheTypeList()
{
    const int id = ++nextChannelId;
    DiscreteChannel first;
    first.setId(id);
    first.addToTypeList();
    // The cast gives both sides the same pointer type, since the registry stores the IChannelIcon
    // part of the channel.
    QCOMPARE(IChannelIcon::iconChannels().value(id), static_cast<IChannelIcon *>(&first));
    QCOMPARE(IChannel::getChannelList()->getById(id), &first);
    {
        // An entry for the same id is replaced.
        DiscreteChannel second;
        second.setId(id);
        second.addToTypeList();
        QCOMPARE(IChannelIcon::iconChannels().value(id), static_cast<IChannelIcon *>(&second));
        second.removeFromTypeList();
        QVERIFY(!IChannelIcon::iconChannels().contains(id));
    }
    // The second channel replaced the entry and then removed it. The earlier entry does not come
    // back by itself, so the first channel has to be added again.
    first.addToTypeList();
    QCOMPARE(IChannelIcon::iconChannels().value(id), static_cast<IChannelIcon *>(&first));
    first.removeFromTypeList();
    QVERIFY(!IChannelIcon::iconChannels().contains(id));
    QVERIFY(!IChannel::getChannelList()->getById(id));
}

// The inner scope destroys the channel without removeFromTypeList(), so the destructor has to take
// it out; otherwise the registry would keep a dangling pointer.
void TestDiscreteChannel::destroyedChannelLeavesTheIconRegistry()
{
    const int id = ++nextChannelId;
    {
        DiscreteChannel channel;
        channel.setId(id);
        channel.addToTypeList();
        QVERIFY(IChannelIcon::iconChannels().contains(id));
    }
    QVERIFY(!IChannelIcon::iconChannels().contains(id));
}

// All discrete channels share one dialog, and each getDialog() call binds it to the calling
// channel. The second channel sits in a unique_ptr so that it can be destroyed while the dialog
// still points to it; the dialog must then report null.
void TestDiscreteChannel::getDialogIsOneWindowBoundToTheLastChannel()
{
    DiscreteChannel first;
    auto second = std::make_unique<DiscreteChannel>();
    IBaseDialog *one = first.getDialog();
    QVERIFY(one);
    // Without a parent the dialog is not deleted along with some other object, so it can outlive
    // the channel it is bound to.
    QVERIFY(!one->parent());
    IBaseDialog *two = second->getDialog();
    QCOMPARE(two, one);
    auto *dialog = qobject_cast<DiscreteChannelDialog *>(two);
    QVERIFY(dialog);
    QCOMPARE(dialog->getChannel(), second.get());
    second.reset();
    QVERIFY(!dialog->getChannel());
    QCOMPARE(first.getDialog(), one);
    QCOMPARE(dialog->getChannel(), &first);
}

// The channel must have its id before the items are made, as the icon item refers to it by id. The
// item also has an id of its own, under which the application finds it.
void TestDiscreteChannel::schemeItemsEndWithAnIconItemBoundToTheChannel()
{
    DiscreteChannel channel;
    channel.setId(++nextChannelId);
    channel.addToTypeList();
    const QList<SchemeItemModel *> items = channel.createSchemeItems();
    QVERIFY(!items.isEmpty());
    SchemeItemModel *last = items.last();
    QCOMPARE(last->getTypeName(), QStringLiteral("scheme_item_icon"));
    QCOMPARE(last->getChannelId(), channel.getId());
    QVERIFY(last->getId() > 0);
    QCOMPARE(getApplication()->getObject(last->getId()), last);
    channel.removeFromTypeList();
}

// The test class is defined in a .cpp, so the moc code is included after it, where the full class
// definition is already visible.
VELTONIMAR_TEST_MAIN(TestDiscreteChannel)

#include "tst_discretechannel.moc"
