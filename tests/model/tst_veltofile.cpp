// Stored files against the test database in a program directory of the test's own: the row is
// replaced by new content, read back only when it holds file.hash, carried through the export
// and import, and never taken damaged.

#include "base/debuglog.h"
#include "base/programdir.h"
#include "db/exportimportstream.h"
#include "model/objectstoreload.h"
#include "model/veltofile.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// True only when write() took every byte. Truncate drops the earlier content, so the tests can
// also use this to overwrite a stored copy with damaged bytes. The file is closed on return, so
// the content can be read back at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives the same empty array as an empty one, so the tests
    // compare the result with content that is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The output of a shell pipeline fed with the input.
QByteArray pipe(const QString &command, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!process.waitForStarted())
        return QByteArray();
    process.write(input);
    // md5sum and base64 read to the end of their input: with the channel left open they would wait
    // for more, and waitForFinished() would run into its timeout.
    process.closeWriteChannel();
    process.waitForFinished();
    return process.readAllStandardOutput();
}

} // namespace

// The slots share one database and one directory. The same content stored twice gives the same
// VeltoFile object, so a test that wants a file of its own must store content no other test or
// data row uses.
class TestVeltoFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowDecodesToTheSourceAsTheShellSeesIt();
    void newContentReplacesTheRowThenTheHash();
    void fileWithoutAVerifiedRowIsNeverLoaded_data();
    void fileWithoutAVerifiedRowIsNeverLoaded();
    void newFileWorksThePathOutAndRepairsADamagedCopy();
    void exportCarriesTheRowAndImportRestoresIt();
    void importRefusesMissingOrDamagedData_data();
    void importRefusesMissingOrDamagedData();
    void base64IsCheckedStrictlyAndBounded_data();
    void base64IsCheckedStrictlyAndBounded();

private:
    QString tmpPath(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // The source is written into the directory itself, while the stored copy goes to its files
    // subdirectory under the object's id, so the two never overwrite each other. Null when the
    // source could not be written.
    VeltoFile *store(const QString &name, const QByteArray &bytes)
    {
        return writeFile(tmpPath(name), bytes)
            ? VeltoFile::newFile(tmpPath(name), VeltoFile::staticTypeName())
            : nullptr;
    }
    // Asks the table directly instead of through VeltoFile, so that a check of the row does not
    // rest on the code being tested. Without a row the result is a null string.
    QString rowText(int id) const
    {
        const QList<QVariantMap> rows
            = db->adminQuery(QStringLiteral("SELECT bytes FROM files WHERE id = ?"), {id});
        return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("bytes")).toString();
    }
    int rowCount(int id) const
    {
        return db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM files WHERE id = ?"), {id})
            .value(0)
            .value(QStringLiteral("n"))
            .toInt();
    }
    // The file as a later run knows it: its parameters loaded, nothing requested.
    static void likeALaterRun(VeltoFile &later, const VeltoFile &stored)
    {
        // The id and the extension make up the path that getCaption() gives, and the hash is what
        // a row has to match. The content itself is not passed on, so the new object still has to
        // load it.
        later.setId(stored.getId());
        later.extension.loadFromString(stored.extension.value);
        later.hash.loadFromString(stored.hash.value);
    }

    // Declared before db and so destroyed after it; the directory and the stored copies in it are
    // removed only then.
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> db;
};

void TestVeltoFile::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    // programDirPath() returns a reference, and assigning to it moves the whole program into the
    // temporary directory. It has to happen before the first file is stored, or the copies would
    // land elsewhere.
    programDirPath() = dir.path();
    db.reset(new TestDatabase(QStringLiteral("veltofile")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
}

void TestVeltoFile::cleanupTestCase()
{
    closeDebugLogs();
    db.reset();
}

void TestVeltoFile::rowDecodesToTheSourceAsTheShellSeesIt()
{
    QByteArray picture;
    // The values run from 0 to 250, so zero bytes and bytes above 127 are among them. The 70000
    // bytes become 93336 characters of Base64, more than the 65535 bytes a plain MySQL TEXT column
    // holds.
    for (int i = 0; i < 70000; ++i)
        picture.append(char((i * 7919) % 251));
    VeltoFile *file = store(QStringLiteral("photo.tar.gz"), picture);
    QVERIFY(file);
    // With two dots in the name everything after the first one counts: "tar.gz", not "gz".
    QCOMPARE(file->extension.value, QStringLiteral("tar.gz"));
    QCOMPARE(file->getCaption(),
             dir.path() + QStringLiteral("/files/%1.tar.gz").arg(file->getId()));
    // The row is decoded by the shell's base64 and not by Qt, so an error shared by Qt's encoder
    // and decoder could not hide here.
    const QByteArray fromRow
        = pipe(QStringLiteral("base64 -d | md5sum"), rowText(file->getId()).toLatin1());
    const QByteArray fromSource = pipe(QStringLiteral("md5sum"), picture);
    // Were sh or md5sum not to run, both outputs would be empty and compare equal.
    QVERIFY(!fromSource.isEmpty());
    QCOMPARE(fromRow, fromSource);
    QCOMPARE(readAll(file->getCaption()), picture);
}

void TestVeltoFile::newContentReplacesTheRowThenTheHash()
{
    VeltoFile *file = store(QStringLiteral("first.png"), "first content");
    QVERIFY(file && file->isLoaded());
    // Set up after the first content was loaded, so the single signal expected below belongs to
    // setData() alone.
    QSignalSpy loaded(file, &VeltoFile::fileLoaded);

    QVERIFY(file->setData("second, longer content"));
    QCOMPARE(rowCount(file->getId()), 1);
    QCOMPARE(rowText(file->getId()),
             QString::fromLatin1(QByteArray("second, longer content").toBase64()));
    // The hash is taken over the content, not over its Base64 text.
    QCOMPARE(file->hash.value, VeltoFile::getDataHash("second, longer content"));
    QCOMPARE(readAll(file->getCaption()), QByteArray("second, longer content"));
    QCOMPARE(loaded.count(), 1);
    // The committed hash is what the store keeps for the next run.
    const QList<QVariantMap> kept = db->adminQuery(
        QStringLiteral("SELECT o.newValue FROM options o JOIN optionsname n ON n.id = o.optionID "
                       "WHERE o.objectID = ? AND n.shortName = 'file.hash' ORDER BY o.id DESC "
                       "LIMIT 1"),
        {file->getId()});
    // The table can hold several values of one option for one object, and the query takes the one
    // with the highest id. With no row at all the text here is empty and the comparison fails.
    QCOMPARE(kept.value(0).value(QStringLiteral("newValue")).toString(), file->hash.value);
}

void TestVeltoFile::fileWithoutAVerifiedRowIsNeverLoaded_data()
{
    QTest::addColumn<QString>("row");
    // A null string stands for "insert no row"; the test tells it from a text by isNull().
    QTest::newRow("no row") << QString();
    // This row is well-formed Base64 and decodes without complaint; only the comparison with the
    // file's hash can turn it away.
    QTest::newRow("bytes of another content")
        << QString::fromLatin1(QByteArray("other").toBase64());
    QTest::newRow("not base64") << QStringLiteral("#not base64#");
}

void TestVeltoFile::fileWithoutAVerifiedRowIsNeverLoaded()
{
    QFETCH(QString, row);
    // The tag makes the content differ between data rows. With equal content the second row would
    // get the object of the first one back.
    const QByteArray content = "content " + QByteArray(QTest::currentDataTag());
    VeltoFile *stored
        = store(QStringLiteral("%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'), content);
    QVERIFY(stored);
    // With the copy gone, the content can only come from the database row.
    QVERIFY(QFile::remove(stored->getCaption()));
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM files WHERE id = ?"), {stored->getId()}));
    if (!row.isNull())
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO files (id, bytes) VALUES (?, ?)"),
                              {stored->getId(), row}));

    // A second object is needed because the stored one has been through newFile() with the content
    // at hand.
    VeltoFile later;
    likeALaterRun(later, *stored);
    QSignalSpy loaded(&later, &VeltoFile::fileLoaded);
    later.requestLoad();
    // The count is read without a turn of the event loop. The successful request below shows its
    // signal just as directly, so loading is finished when requestLoad() returns and the zero is
    // final.
    QCOMPARE(loaded.count(), 0);
    QVERIFY(!later.isLoaded());
    // The refused content must not reach the disk either, where it could be taken for the stored
    // copy.
    QVERIFY(!QFile::exists(later.getCaption()));

    // The right row arrives: the next request loads it.
    QVERIFY(db->adminExec(QStringLiteral("REPLACE INTO files (id, bytes) VALUES (?, ?)"),
                          {stored->getId(), QString::fromLatin1(content.toBase64())}));
    // The same object asks again: a refused load leaves nothing behind that would block a later
    // one.
    later.requestLoad();
    QCOMPARE(loaded.count(), 1);
    QVERIFY(later.isLoaded());
    QCOMPARE(readAll(later.getCaption()), content);
}

void TestVeltoFile::newFileWorksThePathOutAndRepairsADamagedCopy()
{
    VeltoFile *stored = store(QStringLiteral("repair.png"), "picture to repair");
    QVERIFY(stored);
    QVERIFY(writeFile(stored->getCaption(), "damaged"));
    // Chosen again under another name: the same object, its copy made whole again.
    QCOMPARE(VeltoFile::newFile(tmpPath("repair.png"), VeltoFile::staticTypeName()), stored);
    QCOMPARE(readAll(stored->getCaption()), QByteArray("picture to repair"));
    QVERIFY(writeFile(tmpPath("again.jpeg"), "picture to repair"));
    // The object is found by its content, so neither the new name nor the other extension makes a
    // second one.
    QCOMPARE(VeltoFile::newFile(tmpPath("again.jpeg"), VeltoFile::staticTypeName()), stored);
    QCOMPARE(rowCount(stored->getId()), 1);
}

void TestVeltoFile::exportCarriesTheRowAndImportRestoresIt()
{
    VeltoFile *stored = store(QStringLiteral("export.bmp"), "exported picture");
    QVERIFY(stored);
    // The copy is no source for the export: only the stored row is.
    QVERIFY(writeFile(stored->getCaption(), "damaged copy"));
    ExportImportStream out;
    stored->exportData(out);
    QCOMPARE(out.constJson().value(QStringLiteral("data")).toString(),
             QString::fromLatin1(QByteArray("exported picture").toBase64()));

    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM files WHERE id = ?"), {stored->getId()}));
    // Row and copy are both gone now, so whatever the checks below find was restored from the
    // exported JSON.
    QVERIFY(QFile::remove(stored->getCaption()));
    ExportImportStream in;
    // json() gives the writable object of the stream and constJson() the one to read.
    in.json() = out.constJson();
    stored->importData(in);
    QCOMPARE(rowText(stored->getId()),
             QString::fromLatin1(QByteArray("exported picture").toBase64()));
    QCOMPARE(readAll(stored->getCaption()), QByteArray("exported picture"));
    QVERIFY(stored->isLoaded());

    // Without a row nothing is claimed.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM files WHERE id = ?"), {stored->getId()}));
    // A fresh stream, since the first one already holds a "data" key.
    ExportImportStream empty;
    stored->exportData(empty);
    QVERIFY(!empty.constJson().contains(QStringLiteral("data")));
}

void TestVeltoFile::importRefusesMissingOrDamagedData_data()
{
    QTest::addColumn<QJsonValue>("data");
    // Undefined cannot be told to insert(), so the test removes the key for this row and replaces
    // its value for the others.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("a number") << QJsonValue(12);
    QTest::newRow("not base64") << QJsonValue(QStringLiteral("!!not base64!!"));
    // The text before the last letter is well-formed Base64; the letter itself has no place in
    // Latin-1.
    QTest::newRow("not Latin-1") << QJsonValue(QStringLiteral("0JrQsNGA0YLQuNC90LrQsA==Ж"));
}

void TestVeltoFile::importRefusesMissingOrDamagedData()
{
    QFETCH(QJsonValue, data);
    const QByteArray content = "kept " + QByteArray(QTest::currentDataTag());
    VeltoFile *stored = store(QStringLiteral("kept_%1.png")
                                  .arg(QString::fromLatin1(QTest::currentDataTag())
                                           .replace(QLatin1Char(' '), QLatin1Char('_'))),
                              content);
    QVERIFY(stored);
    const QString hashBefore = stored->hash.value;
    ExportImportStream in;
    // A complete export is made first and only its "data" is spoiled, so the refusal cannot come
    // from another field.
    stored->exportData(in);
    if (data.isUndefined())
        in.json().remove(QStringLiteral("data"));
    else
        in.json().insert(QStringLiteral("data"), data);
    stored->importData(in);
    // Hash, row and copy are checked together: a change to just one of them would leave a file
    // that no longer matches its own hash.
    QCOMPARE(stored->hash.value, hashBefore);
    QCOMPARE(rowText(stored->getId()), QString::fromLatin1(content.toBase64()));
    QCOMPARE(readAll(stored->getCaption()), content);
}

void TestVeltoFile::base64IsCheckedStrictlyAndBounded_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("abc") << QByteArray("YWJj") << true << QByteArray("abc");
    // Empty text is valid and means empty content, which differs from a refusal by the return
    // value alone.
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("bad character") << QByteArray("YW*j") << false << QByteArray();
    // QByteArray::fromBase64() skips foreign characters by default, and this text would give
    // "abc"; here a line break is refused like any other character outside the alphabet.
    QTest::newRow("line break") << QByteArray("YW\nJj") << false << QByteArray();
    // Every character is in the alphabet, and the length is one more than maxBase64Bytes allows.
    QTest::newRow("above the column")
        << QByteArray(int(VeltoFile::maxBase64Bytes + 1), 'A') << false << QByteArray();
}

void TestVeltoFile::base64IsCheckedStrictlyAndBounded()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, bytes);
    // Filled beforehand to show that a refusal leaves the caller's buffer as it was, while an
    // accepted empty text does empty it.
    QByteArray out("untouched");
    QCOMPARE(VeltoFile::decodeBase64(text, out), accepted);
    QCOMPARE(out, accepted ? bytes : QByteArray("untouched"));
}

VELTONIMAR_TEST_MAIN(TestVeltoFile)
#include "tst_veltofile.moc"
