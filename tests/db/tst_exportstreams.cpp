/*
 * Checks the JSON streams used for export and import, and the progress bar helpers that go with
 * them. An export stream collects its object in memory and writes it when the last copy is
 * destroyed, so tests end a stream's scope before they look at the file. An import stream reads
 * its file at creation and never writes. Write failures and the progress bar are kept outside the
 * streams in shared state, so the failure record is reset before each test.
 */
#include "db/exportimportstream.h"
#include "recorders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestExportStreams : public QObject
{
    Q_OBJECT

private:
    // A new folder for each test and data row, so the same file name can be used again without
    // finding an old file.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A file that cannot be opened gives the same empty array as an empty one, so where it matters
    // the tests check for existence separately.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }

private slots:
    void init()
    {
        const QString root = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
        QDir().mkpath(root);
        m_dir = std::make_unique<QTemporaryDir>(root + "/streams-XXXXXX");
        QVERIFY(m_dir->isValid());
        // The failure record outlives the streams, and without this reset a failed write in one
        // test would be counted in the next.
        resetExportWriteFailures();
    }
    void cleanup() { m_dir.reset(); }

    void exportStreamIsWrittenOnceWhenItsLastCopyGoes()
    {
        const QString file = path("Object_7.json");
        // Held by pointer so that the test decides when each copy goes and can look at the disk in
        // between.
        auto first = std::make_unique<ExportImportStream>(createFileExportStream(file));
        first->json().insert("id", 7);
        first->json().insert("type", "graph");
        auto second = std::make_unique<ExportImportStream>(*first);
        // Copies share one object: what is inserted through the second is visible through the
        // first, and the file later holds the keys of both.
        second->json().insert("deleted", false);
        QCOMPARE(first->constJson().value("deleted"), QJsonValue(false));

        first.reset();
        QVERIFY2(!QFile::exists(file), "a copy is still alive: nothing may be written yet");
        second.reset();
        QVERIFY(QFile::exists(file));
        // QJsonObject keeps its keys sorted, so "deleted" comes first although it was inserted
        // last.
        const QByteArray expected = "{\n    \"deleted\": false,\n    \"id\": 7,\n"
                                    "    \"type\": \"graph\"\n}\n";
        QCOMPARE(readAll(file), expected);
        QCOMPARE(exportWriteFailureCount(), 0);
    }

    void unfilledExportStreamWritesAnEmptyIndentedObject()
    {
        const QString file = path("empty.json");
        {
            // The inner block ends the stream's life, which triggers the write. Other tests use
            // such blocks for the same reason.
            ExportImportStream stream = createFileExportStream(file);
        }
        QCOMPARE(readAll(file), QByteArray("{\n}\n"));
    }

    void exportReplacesAnExistingFileInsteadOfAppending()
    {
        const QString file = path("AllObjects.json");
        // The old content is far longer than the new, so any bytes left behind by a write without
        // truncation would show up in the comparison.
        writeBytes(file, QByteArray(4096, 'x'));
        {
            ExportImportStream stream = createFileExportStream(file);
            stream.json().insert("graph", QJsonArray {3, 4});
        }
        QCOMPARE(readAll(file),
                 QByteArray("{\n    \"graph\": [\n        3,\n        4\n"
                            "    ]\n}\n"));
    }

    void exportFileIsReadableAndWritableByItsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existedWorldReadable");
        QTest::newRow("new file") << false;
        QTest::newRow("existing world-readable file") << true;
    }
    void exportFileIsReadableAndWritableByItsOwnerOnly()
    {
        QFETCH(bool, existedWorldReadable);
        const QString file = path("Object_1.json");
        // An existing file keeps its permissions when it is merely opened for writing, so this row
        // proves that the export tightens them itself.
        if (existedWorldReadable) {
            writeBytes(file, "{}");
            QVERIFY(QFile::setPermissions(file,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        {
            ExportImportStream stream = createFileExportStream(file);
            stream.json().insert("params", QJsonObject {{"user.password", "digest"}});
        }
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
        const QFileDevice::Permissions p = QFileInfo(file).permissions();
        QVERIFY(p & QFileDevice::ReadOwner);
        QVERIFY(p & QFileDevice::WriteOwner);
        QCOMPARE(p & others, QFileDevice::Permissions());
    }

    void failedExportWriteIsReportedByFlagAndLogLine()
    {
        QtMessageRecorder messages;
        // The parent folder does not exist, and the export must not create it.
        const QString file = path("missing-folder/Object_3.json");
        {
            ExportImportStream stream = createFileExportStream(file);
            stream.json().insert("id", 3);
            // The status is still Ok here because nothing has been written yet. The failure
            // happens in the destructor, when no caller can ask the stream any more, hence the
            // separate counter, path list and log line.
            QCOMPARE(stream.status(), FileExportImportPrivate::Ok);
        }
        QVERIFY(!QFile::exists(file));
        QCOMPARE(exportWriteFailureCount(), 1);
        QCOMPARE(exportWriteFailedPaths(), QStringList {file});
        QVERIFY(messages.contains("Export file not written: " + file, "Critical"));

        resetExportWriteFailures();
        QCOMPARE(exportWriteFailureCount(), 0);
    }

    void importStreamReadsTheFileOnceAtCreation()
    {
        const QString file = path("messages.json");
        writeBytes(file, R"({"1": "Авария датчика", "2": "Норма"})");
        ExportImportStream stream = createFileImportStream(file);
        // Replaced after the stream was created: it must go on showing the two old entries, not
        // the new one.
        writeBytes(file, R"({"3": "later"})");
        QCOMPARE(stream.status(), FileExportImportPrivate::Ok);
        QVERIFY(!stream.failed());
        QCOMPARE(stream.constJson().size(), 2);
        QCOMPARE(stream.constJson().value("1").toString(), QString("Авария датчика"));

        // Changing the object of an import stream never reaches the file.
        stream.json().insert("9", "x");
        {
            ExportImportStream gone = stream;
        }
        QCOMPARE(readAll(file), QByteArray(R"({"3": "later"})"));
    }

    void importFailureGivesAnEmptyObjectAndAVisibleStatus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("missing file") << "missing" << int(FileExportImportPrivate::FileMissing);
        QTest::newRow("a folder, not a file")
            << "folder" << int(FileExportImportPrivate::FileUnreadable);
        QTest::newRow("not JSON") << "garbage" << int(FileExportImportPrivate::InvalidJson);
        QTest::newRow("truncated JSON") << "truncated" << int(FileExportImportPrivate::InvalidJson);
        QTest::newRow("top level is an array")
            << "array" << int(FileExportImportPrivate::InvalidJson);
        QTest::newRow("empty file") << "empty" << int(FileExportImportPrivate::InvalidJson);
    }
    void importFailureGivesAnEmptyObjectAndAVisibleStatus()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        const QString file = path("in.json");
        // The "missing" row matches no branch, so no file is made. A folder of that name exists
        // but cannot be read as a file, which gives a different status.
        if (kind == "folder")
            QVERIFY(QDir().mkpath(file));
        else if (kind == "garbage")
            writeBytes(file, "\x01\x02 not json at all");
        else if (kind == "truncated")
            writeBytes(file, R"({"id": 5, "params": {"a": )");
        else if (kind == "array")
            writeBytes(file, "[1, 2, 3]");
        else if (kind == "empty")
            writeBytes(file, "");

        QtMessageRecorder messages;
        ExportImportStream stream = createFileImportStream(file);
        // Whatever the cause, the object is empty, so an import that failed can be told from a
        // valid empty one only by its status.
        QVERIFY(stream.constJson().isEmpty());
        QVERIFY(stream.failed());
        QCOMPARE(int(stream.status()), status);
        QVERIFY(!stream.errorText().isEmpty());
        QVERIFY(messages.contains("Import file not read: " + file, "Critical"));
    }

    void defaultStreamIsAnEmptyObjectOnNoFile()
    {
        ExportImportStream stream;
        stream.json().insert("a", 1);
        QCOMPARE(stream.constJson().value("a").toInt(), 1);
        QVERIFY(stream.filePath().isEmpty());
        QVERIFY(!stream.failed());
    }

    void progressCallsDoNothingWithoutABar()
    {
        QProgressBar bar;
        bar.setRange(0, 10);
        bar.setValue(2);
        setExportProgressBar(nullptr);
        exportProgressAddMaximum(5);
        // The bar exists but was never set, so its range and value must stay as they are.
        exportProgressAddValue(3);
        QCOMPARE(bar.maximum(), 10);
        QCOMPARE(bar.value(), 2);
        QCOMPARE(exportProgressBar(), nullptr);
    }

    void progressRaisesMaximumAndValueOfTheSetBar()
    {
        auto *bar = new QProgressBar;
        bar->setRange(0, 0);
        setExportProgressBar(bar);
        // Amounts add up: 4 and then 3 give a maximum of 7, and later 1 and 2 give a value of 3.
        // The maximum is raised first, because a QProgressBar ignores a value beyond its range.
        exportProgressAddMaximum(4);
        exportProgressAddMaximum(3);
        QCOMPARE(bar->maximum(), 7);
        exportProgressAddValue(1);
        QCOMPARE(bar->value(), 1);
        exportProgressAddValue(2);
        QCOMPARE(bar->value(), 3);

        // A bar destroyed while still set counts as none.
        delete bar;
        QCOMPARE(exportProgressBar(), nullptr);
        // These calls come after the bar was deleted and must not touch it.
        exportProgressAddMaximum(1);
        exportProgressAddValue(1);
        setExportProgressBar(nullptr);
    }
};

// In a build with Qt Widgets this macro creates a QApplication, which the QProgressBar tests need.
QTEST_MAIN(TestExportStreams)
#include "tst_exportstreams.moc"
