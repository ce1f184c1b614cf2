/*
 * Checks the one shared EventLevelSetup: its default events, its sound files and switches, and its
 * storage in the database. All tests act on the same instance in the order they are declared, so
 * values set by one are seen by the next, and some tests put a value back for those that follow.
 * Sound files are resolved against the working folder, which is moved to a temporary one for the
 * run. Changes made through the setters are observed through the log signal.
 */
#include "app/iveltoapplication.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/ibaseobjectfactory.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// True only if every byte was accepted; the file is closed when the local object goes out of
// scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, so comparing it with non-empty expected bytes
// fails as it should.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestEventLevels : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: this test's own settings store.
    static void initMain();

private:
    // Holds the Sounds folder and is the working folder during the run; elsewhere supplies source
    // files from outside it.
    QTemporaryDir *work = nullptr;
    QTemporaryDir *elsewhere = nullptr;
    QString previousDir;
    EventLevelSetup *levels() { return EventLevelSetup::instance(); }

private slots:
    void initTestCase()
    {
        const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP");
        // QDir refuses an empty path, so the run stops here if the variable is not set.
        QVERIFY(QDir().mkpath(base));
        work = new QTemporaryDir(base + QStringLiteral("/work-XXXXXX"));
        elsewhere = new QTemporaryDir(base + QStringLiteral("/other-XXXXXX"));
        QVERIFY(work->isValid() && elsewhere->isValid());
        previousDir = QDir::currentPath();
        // "./Sounds" is relative to the working folder.
        QVERIFY(QDir::setCurrent(work->path()));
        QVERIFY(QDir().mkpath(QStringLiteral("Sounds")));
    }

    void cleanupTestCase()
    {
        // The working folder is left before it is deleted, since some systems do not remove a
        // folder that is in use.
        QDir::setCurrent(previousDir);
        delete work;
        delete elsewhere;
    }

    // Has to run before any test that changes the instance. Looking up each event by its name must
    // give the same object back, which also proves that the twelve names differ.
    void levelEventsStartFromTheirDefaults()
    {
        const QList<VeltoEvent *> events = levels()->levelEvents();
        QCOMPARE(events.size(), 12);
        for (VeltoEvent *event : events) {
            QCOMPARE(event->getState(), 0);
            QVERIFY(event->getType() == 5 || event->getType() == 4 || event->getType() == 3);
            QVERIFY(event->isManualAck());
            QCOMPARE(event->getReturnMessage(), QString("Восстановление "));
            QVERIFY(event->isDeactivateEnabled());
            QCOMPARE(event->getOwner(), static_cast<IDBParamContainer *>(levels()));
            QCOMPARE(levels()->getEvent(event->getName()), event);
        }
        QCOMPARE(levels()->lostDeviceEvent.value.getMessage(), QString("Потеря устройства"));
        QCOMPARE(levels()->lightControlWriteCompleteEvent.value.getType(), 3);
        QCOMPARE(levels()->getParams().size(), 20);
        QCOMPARE(levels()->getParams().first()->getName(),
                 QString("eventLevels.lostConnectionType"));
    }

    // Two calls must return the same object, so loading through the factory fills the shared
    // instance and does not make a second one.
    void factoryHandsOutTheOneInstance()
    {
        IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory("eventLevels");
        QVERIFY(factory);
        QCOMPARE(factory->create(), static_cast<IDBParamContainer *>(levels()));
        QCOMPARE(factory->create(), static_cast<IDBParamContainer *>(levels()));
        QCOMPARE(levels()->getTypeName(), QString("eventLevels"));
        QCOMPARE(levels()->getCaption(), QString("Настройки событий"));
        QCOMPARE(levels()->getOrder(), -1);
    }

    // Expects the starting names, so it has to stay ahead of the tests that choose other files.
    void soundPathsJoinTheSoundFolder()
    {
        QCOMPARE(levels()->getErrorSoundPath(), QString("./Sounds/errorSound.wav"));
        QCOMPARE(levels()->getWarningSoundPath(), QString("./Sounds/warningSound.wav"));
    }

    // Only a bare file name is accepted. Two dots inside a name are fine, as in a..b.wav, but a
    // name that is only dots, holds a slash or backslash, or has a drive prefix is refused.
    void soundNamesStayInsideTheSoundFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "alarm.wav" << true;
        QTest::newRow("cyrillic") << "сирена.wav" << true;
        QTest::newRow("dots in name") << "a..b.wav" << true;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("climbs out") << "../x.wav" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("subfolder") << "sub/x.wav" << false;
        QTest::newRow("backslash") << "..\\x.wav" << false;
        QTest::newRow("drive") << "C:x.wav" << false;
    }

    void soundNamesStayInsideTheSoundFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(EventLevelSetup::isSafeSoundFileName(name), safe);
        // A stored value goes through the same check when it is loaded.
        const QString before = levels()->errorSound.value;
        // loadFromString returns 1 for an accepted name; a refused one must leave the previous
        // value in place.
        QCOMPARE(levels()->errorSound.loadFromString(name) == 1, safe);
        if (!safe)
            QCOMPARE(levels()->errorSound.value, before);
        // Puts the starting name back, because the next test expects it as OldValue in its log
        // entry.
        levels()->errorSound.loadFromString("errorSound.wav");
    }

    // One call does three things: it copies the file into Sounds, stores the bare name without its
    // folder, and logs the old and the new name once.
    void choosingAFileCopiesItAndStoresTheName()
    {
        const QString source = elsewhere->filePath("new.wav");
        QVERIFY(writeFile(source, "RIFFnew"));
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        QVERIFY(levels()->setErrorSoundFile(source));
        QCOMPARE(readFile("Sounds/new.wav"), QByteArray("RIFFnew"));
        QCOMPARE(levels()->getErrorSoundFileName(), QString("new.wav"));
        QCOMPARE(levels()->getErrorSoundPath(), QString("./Sounds/new.wav"));
        QCOMPARE(logSpy.count(), 1);
        const QJsonObject args = logSpy.first().at(2).toJsonObject();
        QCOMPARE(args.value("OldValue").toString(), QString("errorSound.wav"));
        QCOMPARE(args.value("NewValue").toString(), QString("new.wav"));
    }

    // A file already in Sounds wins over the chosen one: its bytes stay RIFFold, yet the call
    // succeeds and the name is stored.
    void choosingAFileOfAKnownNameKeepsTheFileThere()
    {
        QVERIFY(writeFile("Sounds/kept.wav", "RIFFold"));
        const QString source = elsewhere->filePath("kept.wav");
        QVERIFY(writeFile(source, "RIFFother"));
        QVERIFY(levels()->setWarningSoundFile(source));
        QCOMPARE(readFile("Sounds/kept.wav"), QByteArray("RIFFold"));
        QCOMPARE(levels()->getWarningSoundFileName(), QString("kept.wav"));
    }

    // Relies on the name left by the test before. The full path leads to the file already set, so
    // the call succeeds without a log entry.
    void choosingTheSetFileChangesNothing()
    {
        const QString current = levels()->getWarningSoundFileName();
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        QVERIFY(levels()->setWarningSoundFile(QDir::current().filePath("Sounds/" + current)));
        QCOMPARE(levels()->getWarningSoundFileName(), current);
        QCOMPARE(logSpy.count(), 0);
    }

    void choosingAPathThatIsNoFileNameIsRefused()
    {
        const QString before = levels()->getErrorSoundFileName();
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        // The last part of this path is "..", which is no file name. Both refusals return false
        // before anything is stored or logged.
        QVERIFY(!levels()->setErrorSoundFile(elsewhere->path() + "/.."));
        QVERIFY(!levels()->setErrorSoundFile(QString()));
        QCOMPARE(levels()->getErrorSoundFileName(), before);
        QCOMPARE(logSpy.count(), 0);
    }

    void soundSwitchesJournalOnlyChanges()
    {
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        // The switch is already on, so this call changes nothing and must not be logged.
        levels()->setErrorSoundEnabled(true);
        QCOMPARE(logSpy.count(), 0);
        levels()->setErrorSoundEnabled(false);
        QVERIFY(!levels()->isErrorSoundEnabled());
        QCOMPARE(logSpy.count(), 1);
        QCOMPARE(logSpy.first().at(1).toString(),
                 QString("Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"));
        // Switches the sound on again, so that the shared instance leaves the test as it entered
        // it.
        levels()->setErrorSoundEnabled(true);
        QVERIFY(levels()->isErrorSoundEnabled());
    }

    void startupCheckStoresTheLevelsOnceAndLoadingFillsThem()
    {
        REQUIRE_TEST_SERVER();
        TestDatabase db(QStringLiteral("eventlevels"));
        QVERIFY(db.create());
        QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
        QVERIFY(loadOptionsID());

        // Id 0 means not stored yet. testEventLevels returns true when it has written the object,
        // which then has a positive id and exactly one row.
        QCOMPARE(levels()->getId(), 0);
        QVERIFY(EventLevelSetup::testEventLevels());
        const int id = levels()->getId();
        QVERIFY(id > 0);
        const QList<QVariantMap> rows = db.adminQuery(
            QStringLiteral("SELECT id FROM objects WHERE objectType = ?"), {"eventLevels"});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("id").toInt(), id);
        // Stored already: a second check does nothing.
        QVERIFY(!EventLevelSetup::testEventLevels());

        // A stored change comes back into the one instance when the objects are loaded.
        levels()->setWarningSoundEnabled(false);
        // Sets only the value in memory back to on, while the stored one stays off. After loading,
        // off can therefore only have come from the database.
        levels()->warningSoundEnabled.loadFromString("1");
        QVERIFY(levels()->isWarningSoundEnabled());
        // Empties the application's object list but not the shared instance, which loadObjects
        // then fills and registers again under the same id.
        getApplication()->clearObjects();
        QVERIFY(loadObjects(0));
        QCOMPARE(levels()->getId(), id);
        QVERIFY(!levels()->isWarningSoundEnabled());
        QCOMPARE(getApplication()->getObject(id), static_cast<IDBParamContainer *>(levels()));
        QVERIFY(!EventLevelSetup::testEventLevels());
        getApplication()->clearObjects();
    }
};

// Static, because it runs before any test object has been created.
void TestEventLevels::initMain()
{
    useTestSettingsName(QStringLiteral("tst_eventlevels"));
}

VELTONIMAR_TEST_MAIN(TestEventLevels)

#include "tst_eventlevels.moc"
