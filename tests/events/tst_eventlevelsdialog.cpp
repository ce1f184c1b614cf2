#include "base/soundplayer.h"
#include "events/eventlevelsetup.h"
#include "events/forms/eventlevelsdialog.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testdb.h"
#include "testfiles.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Object id under which the options are stored. The inserted object row, EventLevelSetup and the
// query in optionRows() must all use the same one, or saved values would not be found.
const int levelsId = 41;

// Sees what would have played.
class SoundRecorder : public ISoundPlayer
{
public:
    struct Play
    {
        QString file;
        bool loop;
    };
    QList<Play> plays;
    void play(const QString &fileName, bool loop) override
    {
        plays.append({fileName, loop});
        // A one-shot sound is recorded but does not count as playing: play("a.wav", false) leaves
        // currentFile() empty and isPlaying() false.
        current = loop ? fileName : QString();
    }
    // Leaves the recorded lists alone, so init() has to clear those separately.
    void stop() override { current.clear(); }
    QStringList previews;
    // Kept apart from plays and without touching current, which lets a test tell a preview from a
    // sound that took the place of a looping alarm.
    void playPreview(const QString &fileName) override { previews.append(fileName); }
    bool isPlaying() const override { return !current.isEmpty(); }
    QString currentFile() const override { return current; }

private:
    // File of the looping sound, empty when nothing loops; isPlaying() is derived from it.
    QString current;
};

// Answers the file choice with a preset path and records what was asked.
class ChooserRecorder : public ISoundFileChooser
{
public:
    struct Ask
    {
        // Not owned and only compared by address; it points to a dialog that lives on the stack of
        // one test.
        QWidget *parent;
        QString caption;
        QString folder;
        QString filter;
    };
    QList<Ask> asks;
    // Returned for every choice until it is changed. Empty plays the part of a cancelled dialog
    // and is what init() sets.
    QString answer;
    QString chooseSoundFile(QWidget *parent, const QString &caption, const QString &folder,
                            const QString &filter) override
    {
        asks.append({parent, caption, folder, filter});
        return answer;
    }
};

// Object names of the lists in the same order as editedLevels(), because the tests use one row
// number for both. Row 5, for example, is the progRange level here and there; reordering one
// without the other would compare a list with the wrong level.
const char *const comboNames[] = {
    "lostConnectionGlobalEventTypeCombo",      "lostDeviceGlobalEventTypeCombo",
    "lostSensorGlobalEventTypeCombo",          "changeRangeGlobalEventTypeCombo",
    "deviceRangeGlobalEventTypeCombo",         "progRangeGlobalEventTypeCombo",
    "lightControlWriteCompleteEventTypeCombo", "lightControlWriteErrorEventTypeCombo",
    "lightControlWrongScheduleEventTypeCombo", "lightControlBigTimeDeltaEventTypeCombo",
};

} // namespace

// Qt Test runs the slots in the order declared and calls init() before each test function and each
// data row. The save test expects no stored rows for the edited levels, so a test that saves them
// must not be put before it.
class TstEventLevelsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pageHasTenListsOfFiveLevels();
    void listShowsTypeOfItsLevel_data();
    void listShowsTypeOfItsLevel();
    void saveWritesTypesWithFixedAcknowledgementAndReturn();
    void soundSwitchWritesAtOnceButNotWhileLoading();
    void playButtonsPlayTheFileOnceWhateverTheSwitch();
    void changeButtonTakesChosenFileIntoSoundFolder_data();
    void changeButtonTakesChosenFileIntoSoundFolder();
    void chosenNameNeverLeavesSoundFolder_data();
    void chosenNameNeverLeavesSoundFolder();
    void withoutRightInputsAreDisabledAndSlotsRefuse();
    void inputsFollowChangeOfCurrentUser();

private:
    void loginAs(User &user);
    int optionRows(const IDBParam &param, QString *lastValue = nullptr);
    QList<DBParamByType<VeltoEvent> *> editedLevels();
    QComboBox *combo(EventLevelsDialog &dialog, int row);

    TestDatabase db {QStringLiteral("eventlevelsdialog")};
    // Folder taken from VELTONIMAR_TEST_TMP. It is emptied and made the working folder, so
    // "./Sounds" ends up inside it.
    QString tmp;
    QString savedDir;
    // Registered by address with the program for the whole run, so cleanupTestCase() withdraws it
    // before this object is destroyed.
    SoundRecorder sounds;
    ChooserRecorder chooser;
    // One entry per log signal: the text, a space and the ParamName argument. Tests count the
    // entries or look at the end of one to see which parameter was logged.
    QStringList journal;
    User systemEditor;
    User viewer;
};

// A failed check in here makes Qt Test skip the test functions, so they can rely on the
// connection, the option ids and the working folder being ready.
void TstEventLevelsDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    QVERIFY(insertObjectRow(db, levelsId, "eventLevels"));

    EventLevelSetup *levels = EventLevelSetup::instance();
    for (IDBParam *param : levels->getParams()) {
        // Stores the parameter's name and caption and gets the id that its saved values are filed
        // under.
        const int id = insertOptionName(db, param->getName().toUtf8().constData(),
                                        param->getCaption().toUtf8().constData());
        QVERIFY(id > 0);
        IDBParam::setOptionId(param->getName(), id);
        // The id was set by name through a static function; reading it back from the instance
        // proves that it reached this very parameter.
        QCOMPARE(param->optionId(), id);
    }
    levels->setId(levelsId);

    // The sound folder is relative to the working folder.
    tmp = QString::fromLocal8Bit(qgetenv("VELTONIMAR_TEST_TMP"));
    // Must come before the removal below: an empty path makes QDir mean the current folder, whose
    // contents would then be deleted.
    QVERIFY(!tmp.isEmpty());
    QDir(tmp).removeRecursively();
    QVERIFY(QDir().mkpath(tmp));
    // Read before the working folder changes, so that cleanupTestCase() can go back to it.
    savedDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp));

    setSoundPlayer(&sounds);
    setSoundFileChooser(&chooser);
    // Swallows each command handed to it, so nothing a test saves is sent on.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
    // Passing this as the context object ends the connection together with the object whose
    // journal the lambda fills.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int, QString text, QJsonObject args, int, QString, void *) {
                journal.append(text + QLatin1Char(' ')
                               + args.value(QStringLiteral("ParamName")).toString());
            });

    // The editor gets the system role and the viewer only the device role;
    // withoutRightInputsAreDisabledAndSlotsRefuse() checks that the second does not bring the
    // first with it.
    systemEditor.setEditSystemRole(true);
    // loginAs() uses User::defaultPassword(), so both accounts must carry that password.
    systemEditor.resetPasswordToDefault();
    viewer.setEditDeviceRole(true);
    viewer.resetPasswordToDefault();
}

void TstEventLevelsDialog::cleanupTestCase()
{
    User::logout();
    setSoundPlayer(nullptr);
    setSoundFileChooser(nullptr);
    IPollServerCommand::setSendSink({});
    QDir::setCurrent(savedDir);
}

void TstEventLevelsDialog::init()
{
    EventLevelSetup *levels = EventLevelSetup::instance();
    levels->errorSound.initValue(QStringLiteral("errorSound.wav"));
    levels->warningSound.initValue(QStringLiteral("warningSound.wav"));
    levels->errorSoundEnabled.initValue(true);
    levels->warningSoundEnabled.initValue(true);
    sounds.plays.clear();
    sounds.previews.clear();
    // Ends the loop that playButtonsPlayTheFileOnceWhateverTheSwitch() leaves running.
    sounds.stop();
    chooser.asks.clear();
    chooser.answer.clear();
    // Needed each time, as a test may end with the viewer logged in.
    loginAs(systemEditor);
    // Cleared last, so that anything logged by the login does not count in the test.
    journal.clear();
}

// A failed check returns from this helper only: the test is marked as failed, but the caller runs
// on.
void TstEventLevelsDialog::loginAs(User &user)
{
    QVERIFY(user.login(User::defaultPassword()));
    QCOMPARE(User::currentUser(), &user);
}

// Counts the rows stored for one parameter and hands back the newest value. Saves add rows instead
// of changing one, so a count that grows from 2 to 3 means a single write.
int TstEventLevelsDialog::optionRows(const IDBParam &param, QString *lastValue)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT newValue FROM options WHERE objectID = ? AND optionID = ? "
                       "ORDER BY id"),
        {levelsId, const_cast<IDBParam &>(param).optionId()});
    // With no rows the caller gets an empty string, not the value left from an earlier call.
    if (lastValue)
        *lastValue = rows.isEmpty() ? QString() : rows.last().value("newValue").toString();
    return rows.size();
}

// Holds the levels that have a list on the page, in the order of comboNames. lowPowerRangeEvent
// and dateEndValidateEvent are left out because the page must not touch them, which the save test
// checks.
QList<DBParamByType<VeltoEvent> *> TstEventLevelsDialog::editedLevels()
{
    EventLevelSetup *l = EventLevelSetup::instance();
    return {&l->lostConnectionEvent,
            &l->lostDeviceEvent,
            &l->lostSensorEvent,
            &l->changeRangeEvent,
            &l->deviceRangeEvent,
            &l->progRangeEvent,
            &l->lightControlWriteCompleteEvent,
            &l->lightControlWriteErrorEvent,
            &l->lightControlWrongScheduleEvent,
            &l->lightControlBigTimeDeltaEvent};
}

// row must be 0 to 9. The result is null if the dialog has no list of that name;
// pageHasTenListsOfFiveLevels() checks each name first.
QComboBox *TstEventLevelsDialog::combo(EventLevelsDialog &dialog, int row)
{
    return dialog.findChild<QComboBox *>(QString::fromLatin1(comboNames[row]));
}

void TstEventLevelsDialog::pageHasTenListsOfFiveLevels()
{
    EventLevelsDialog dialog;
    const QStringList levels
        = {QStringLiteral("Отключено"), QStringLiteral("Журнал"), QStringLiteral("Информация"),
           QStringLiteral("Предупреждение"), QStringLiteral("Авария")};
    // Counting catches an extra list, while the lookup by name in the loop catches a missing or
    // renamed one.
    QCOMPARE(dialog.findChildren<QComboBox *>().size(), 10);
    for (int row = 0; row < 10; ++row) {
        QComboBox *list = combo(dialog, row);
        QVERIFY2(list, comboNames[row]);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items, levels);
    }
}

// Columns are the stored type, the list entry it must show and the type read back from the list.
// From 2 to 5 the entry is the type less one, so type 4 shows as entry 3 and reads back as 4.
// Types 0, 1 and the unknown 9 share entry 0 and read back as 0.
void TstEventLevelsDialog::listShowsTypeOfItsLevel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("written");

    QTest::newRow("not active") << 0 << 0 << 0;
    QTest::newRow("following a default") << 1 << 0 << 0;
    QTest::newRow("journal") << 2 << 1 << 2;
    QTest::newRow("information") << 3 << 2 << 3;
    QTest::newRow("warning") << 4 << 3 << 4;
    QTest::newRow("alarm") << 5 << 4 << 5;
    QTest::newRow("unknown") << 9 << 0 << 0;
}

void TstEventLevelsDialog::listShowsTypeOfItsLevel()
{
    QFETCH(int, type);
    QFETCH(int, index);
    QFETCH(int, written);

    EventLevelSetup *levels = EventLevelSetup::instance();
    const int before = levels->progRangeEvent.value.getType();
    levels->progRangeEvent.value.setType(type);
    EventLevelsDialog dialog;
    dialog.refresh();
    // Put back after refresh() has filled the list but before the checks: a failing check returns
    // at once and would otherwise leave the changed type in the shared setup for later tests.
    levels->progRangeEvent.value.setType(before);
    QComboBox *list = combo(dialog, 5);
    QCOMPARE(list->currentIndex(), index);
    QCOMPARE(EventLevelsDialog::typeFromCombo(list), written);
}

void TstEventLevelsDialog::saveWritesTypesWithFixedAcknowledgementAndReturn()
{
    EventLevelSetup *levels = EventLevelSetup::instance();
    // Levels as read from their defaults, with two changed by hand.
    levels->lostDeviceEvent.value.setType(VeltoEvent::TypeDefault);
    // The save has to overrule both changes: type 1 turns into 0 and manual acknowledgement comes
    // back on.
    levels->lostSensorEvent.value.setManualAck(false);
    // Proves that there is a return message to lose; otherwise finding it empty after the save
    // would say nothing.
    QCOMPARE(levels->changeRangeEvent.value.getReturnMessage(), QStringLiteral("Восстановление "));
    const QString lowPower = levels->lowPowerRangeEvent.value.toSetupString();
    const QString dateEnd = levels->dateEndValidateEvent.value.toSetupString();
    QList<QString> messages;
    QList<int> typesBefore;
    for (auto *param : editedLevels()) {
        messages << param->value.getMessage();
        typesBefore << param->value.getType();
        // Holds only as long as no earlier test has saved these levels.
        QCOMPARE(optionRows(*param), 0);
    }

    EventLevelsDialog dialog;
    dialog.refresh();
    dialog.show();
    combo(dialog, 0)->setCurrentIndex(1); // lost connection: "Журнал"
    combo(dialog, 9)->setCurrentIndex(2); // big time difference: "Информация"
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("saveButton")),
                      Qt::LeftButton);

    // Starts from the types before the save, so the rows not listed below are expected to keep
    // theirs. List entries 1 and 2 stand for types 2 and 3, as in the data of
    // listShowsTypeOfItsLevel().
    QList<int> expectedTypes = typesBefore;
    expectedTypes[0] = VeltoEvent::TypeLog;
    expectedTypes[1] = VeltoEvent::TypeNone; // type 1 was shown as "Отключено"
    expectedTypes[9] = VeltoEvent::TypeInfo;
    const QList<DBParamByType<VeltoEvent> *> edited = editedLevels();
    for (int row = 0; row < edited.size(); ++row) {
        const VeltoEvent &level = edited.at(row)->value;
        QCOMPARE(level.getType(), expectedTypes.at(row));
        QCOMPARE(level.getMessage(), messages.at(row));
        QVERIFY(level.isManualAck());
        QCOMPARE(level.getReturnMessage(), QString());
        QVERIFY(level.isDeactivateEnabled());
        QString stored;
        // Every level gets a row, including those whose list was not touched.
        QCOMPARE(optionRows(*edited.at(row), &stored), 1);
        QCOMPARE(stored, level.toSetupString());
    }
    // Written out in full because the comparison with toSetupString() above would still pass if
    // the format changed on both sides.
    QCOMPARE(levels->lostConnectionEvent.value.toSetupString(),
             QStringLiteral("LM|Потеря соединения|E|"));

    // The levels without a row stay as they were.
    QCOMPARE(levels->lowPowerRangeEvent.value.toSetupString(), lowPower);
    QCOMPARE(levels->dateEndValidateEvent.value.toSetupString(), dateEnd);
    QCOMPARE(optionRows(levels->lowPowerRangeEvent), 0);
    QCOMPARE(optionRows(levels->dateEndValidateEvent), 0);

    // Saving again without a change writes nothing.
    dialog.on_saveButton_clicked();
    for (auto *param : edited)
        QCOMPARE(optionRows(*param), 1);
}

void TstEventLevelsDialog::soundSwitchWritesAtOnceButNotWhileLoading()
{
    EventLevelSetup *levels = EventLevelSetup::instance();
    // Counts are taken first, since rows stored by other tests stay in the table.
    const int errorRows = optionRows(levels->errorSoundEnabled);
    const int warningRows = optionRows(levels->warningSoundEnabled);

    EventLevelsDialog dialog;
    auto *errorCheck = dialog.findChild<QCheckBox *>(QStringLiteral("errorSoundEnabledCheck"));
    auto *warningCheck = dialog.findChild<QCheckBox *>(QStringLiteral("warningSoundEnabledCheck"));
    QPushButton *stopSound = HintWindow::instance()->stopSoundButton();
    // A marker that any update of the icon would overwrite, so finding it unchanged after
    // refresh() shows that loading did not reach the button.
    stopSound->setProperty("soundIcon", QStringLiteral("untouched"));
    // A new dialog has the box off while init() set the parameter on, so refresh() really toggles
    // it. Without this difference the checks for silence after loading would prove nothing.
    QVERIFY(!errorCheck->isChecked());
    dialog.refresh(); // turns both boxes on while loading
    QVERIFY(errorCheck->isChecked() && warningCheck->isChecked());
    QVERIFY(journal.isEmpty());
    QCOMPARE(optionRows(levels->errorSoundEnabled), errorRows);
    QCOMPARE(stopSound->property("soundIcon").toString(), QStringLiteral("untouched"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(errorCheck, Qt::LeftButton);
    QVERIFY(!levels->isErrorSoundEnabled());
    QString stored;
    QCOMPARE(optionRows(levels->errorSoundEnabled, &stored), errorRows + 1);
    QCOMPARE(stored, QStringLiteral("0"));
    QCOMPARE(journal.size(), 1);
    QVERIFY(journal.first().endsWith(QStringLiteral("Звук аварии разрешен")));
    // The icon tells which sound is still on: warning only gives audio_warn_lock, neither gives
    // audio_lock and alarm only gives audio_err_lock, as the three clicks show in turn.
    QCOMPARE(stopSound->property("soundIcon").toString(),
             QStringLiteral(":/img/audio_warn_lock.gif"));

    QTest::mouseClick(warningCheck, Qt::LeftButton);
    QVERIFY(!levels->isWarningSoundEnabled());
    QCOMPARE(optionRows(levels->warningSoundEnabled, &stored), warningRows + 1);
    QCOMPARE(stored, QStringLiteral("0"));
    QCOMPARE(stopSound->property("soundIcon").toString(), QStringLiteral(":/img/audio_lock.gif"));

    QTest::mouseClick(errorCheck, Qt::LeftButton);
    QVERIFY(levels->isErrorSoundEnabled());
    QCOMPARE(stopSound->property("soundIcon").toString(),
             QStringLiteral(":/img/audio_err_lock.gif"));
    // One entry for each of the three clicks.
    QCOMPARE(journal.size(), 3);
}

void TstEventLevelsDialog::playButtonsPlayTheFileOnceWhateverTheSwitch()
{
    EventLevelSetup *levels = EventLevelSetup::instance();
    // Both switches are off to show that they govern the sounds of events, not listening to a file
    // from this page.
    levels->errorSoundEnabled.initValue(false);
    levels->warningSoundEnabled.initValue(false);
    EventLevelsDialog dialog;
    dialog.refresh();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // An alarm that loops now keeps looping while the operator listens.
    sounds.play(QStringLiteral("./Sounds/errorSound.wav"), true);
    // Forgets the record of the call above but not the loop itself, so an empty list at the end
    // means that neither button went through play().
    sounds.plays.clear();
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("playErrorSoundButton")),
                      Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("playWarningSoundButton")),
                      Qt::LeftButton);
    QCOMPARE(sounds.previews,
             (QStringList {QStringLiteral("./Sounds/errorSound.wav"),
                           QStringLiteral("./Sounds/warningSound.wav")}));
    QVERIFY(sounds.plays.isEmpty());
    QVERIFY(sounds.isPlaying());
    QVERIFY(journal.isEmpty());
}

void TstEventLevelsDialog::changeButtonTakesChosenFileIntoSoundFolder_data()
{
    QTest::addColumn<bool>("error");
    QTest::newRow("alarm sound") << true;
    QTest::newRow("warning sound") << false;
}

void TstEventLevelsDialog::changeButtonTakesChosenFileIntoSoundFolder()
{
    QFETCH(bool, error);

    EventLevelSetup *levels = EventLevelSetup::instance();
    const QString name = error ? QStringLiteral("сирена.wav") : QStringLiteral("гудок.wav");
    const QString source = tmp + QStringLiteral("/elsewhere/") + name;
    // The content includes the file name, so reading it back from the sound folder proves that
    // this file was copied.
    QVERIFY(writeFile(source, "RIFF" + name.toUtf8()));
    chooser.answer = source;

    EventLevelsDialog dialog;
    dialog.refresh();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A pending list choice is dropped by the refresh that follows the file choice.
    const int shown = combo(dialog, 2)->currentIndex();
    // Picks some other entry, wrapping at the end: from 4 it goes to 0. The list must show the old
    // entry again after the file choice.
    combo(dialog, 2)->setCurrentIndex((shown + 1) % 5);

    const QString button = error ? QStringLiteral("changeErrorSoundButton")
                                 : QStringLiteral("changeWarningSoundButton");
    QTest::mouseClick(dialog.findChild<QPushButton *>(button), Qt::LeftButton);

    QCOMPARE(chooser.asks.size(), 1);
    QCOMPARE(chooser.asks.first().parent, &dialog);
    QCOMPARE(chooser.asks.first().caption, QStringLiteral("Выбрать звук"));
    QCOMPARE(chooser.asks.first().folder, QStringLiteral("./Sounds"));
    QCOMPARE(chooser.asks.first().filter, QStringLiteral("Звуки (*.wav)"));

    QCOMPARE(readFile(tmp + QStringLiteral("/Sounds/") + name), "RIFF" + name.toUtf8());
    QCOMPARE(error ? levels->getErrorSoundFileName() : levels->getWarningSoundFileName(), name);
    const QString label
        = error ? QStringLiteral("errorSoundNameLabel") : QStringLiteral("warningSoundNameLabel");
    QCOMPARE(dialog.findChild<QLabel *>(label)->text(), QStringLiteral("./Sounds/") + name);
    QCOMPARE(combo(dialog, 2)->currentIndex(), shown);
    QString stored;
    optionRows(error ? static_cast<IDBParam &>(levels->errorSound) : levels->warningSound, &stored);
    QCOMPARE(stored, name);
    QCOMPARE(journal.size(), 1);
}

void TstEventLevelsDialog::chosenNameNeverLeavesSoundFolder_data()
{
    // After the last slash these answers leave "..", nothing or ".", none of which can name a file
    // in the sound folder; the first row is a dialog closed without a choice.
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancelled") << QString();
    QTest::newRow("parent folder") << QStringLiteral("/tmp/somewhere/..");
    QTest::newRow("folder with slash") << QStringLiteral("/tmp/somewhere/");
    QTest::newRow("current folder") << QStringLiteral(".");
}

void TstEventLevelsDialog::chosenNameNeverLeavesSoundFolder()
{
    QFETCH(QString, answer);

    EventLevelSetup *levels = EventLevelSetup::instance();
    chooser.answer = answer;
    const int rows = optionRows(levels->errorSound);
    EventLevelsDialog dialog;
    dialog.refresh();
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("errorSoundNameLabel"));
    // A text the page would not show by itself, so the proper path afterwards proves that the page
    // was refreshed although no file was taken.
    label->setText(QStringLiteral("stale"));

    dialog.on_changeErrorSoundButton_clicked();
    QCOMPARE(chooser.asks.size(), 1);
    QCOMPARE(levels->getErrorSoundFileName(), QStringLiteral("errorSound.wav"));
    QCOMPARE(optionRows(levels->errorSound), rows);
    QVERIFY(journal.isEmpty());
    QCOMPARE(label->text(), QStringLiteral("./Sounds/errorSound.wav")); // refreshed anyway
}

void TstEventLevelsDialog::withoutRightInputsAreDisabledAndSlotsRefuse()
{
    loginAs(viewer);
    QVERIFY(!User::currentUser()->canEditSystem());
    journal.clear();
    EventLevelSetup *levels = EventLevelSetup::instance();
    const QString before = levels->lostDeviceEvent.value.toSetupString();
    const int levelRows = optionRows(levels->lostDeviceEvent);
    const int switchRows = optionRows(levels->errorSoundEnabled);

    EventLevelsDialog dialog;
    dialog.refresh();
    for (int row = 0; row < 10; ++row)
        QVERIFY2(!combo(dialog, row)->isEnabled(), comboNames[row]);
    // Inputs have to be disabled, but labels stay enabled so that a viewer can still read them.
    for (QWidget *w : dialog.findChildren<QWidget *>()) {
        if (qobject_cast<QCheckBox *>(w) || qobject_cast<QPushButton *>(w))
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        if (qobject_cast<QLabel *>(w))
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }
    // Guards the loop above, which would also pass if it found no buttons or boxes at all.
    QCOMPARE(dialog.findChildren<QPushButton *>().size(), 5);
    QCOMPARE(dialog.findChildren<QCheckBox *>().size(), 2);

    // Slots reached in spite of the disabled inputs change nothing.
    combo(dialog, 1)->setCurrentIndex(1);
    dialog.on_saveButton_clicked();
    QCOMPARE(levels->lostDeviceEvent.value.toSetupString(), before);
    QCOMPARE(optionRows(levels->lostDeviceEvent), levelRows);

    auto *errorCheck = dialog.findChild<QCheckBox *>(QStringLiteral("errorSoundEnabledCheck"));
    // setChecked() emits its signal even on a disabled box, so the slot does run. It must leave
    // the parameter on and set the check mark again, or the page would show something other than
    // the setting.
    errorCheck->setChecked(false);
    QVERIFY(levels->isErrorSoundEnabled());
    QVERIFY(errorCheck->isChecked());
    QCOMPARE(optionRows(levels->errorSoundEnabled), switchRows);

    // An answer is ready, so an empty list of asks shows that the slots stop before asking, not
    // because nothing was chosen.
    chooser.answer = tmp + QStringLiteral("/elsewhere/сирена.wav");
    dialog.on_changeErrorSoundButton_clicked();
    dialog.on_changeWarningSoundButton_clicked();
    QVERIFY(chooser.asks.isEmpty());
    QCOMPARE(levels->getErrorSoundFileName(), QStringLiteral("errorSound.wav"));
    QVERIFY(journal.isEmpty());
}

void TstEventLevelsDialog::inputsFollowChangeOfCurrentUser()
{
    loginAs(viewer);
    EventLevelsDialog dialog;
    dialog.refresh();
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("saveButton"));
    QVERIFY(!save->isEnabled());
    QVERIFY(!combo(dialog, 0)->isEnabled());

    // refresh() is not called again: the open page has to react to the login by itself, in both
    // directions.
    loginAs(systemEditor);
    QVERIFY(save->isEnabled());
    QVERIFY(combo(dialog, 0)->isEnabled());
    QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("warningSoundEnabledCheck"))->isEnabled());

    loginAs(viewer);
    QVERIFY(!save->isEnabled());
    QVERIFY(!combo(dialog, 9)->isEnabled());
}

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TstEventLevelsDialog)
#include "tst_eventlevelsdialog.moc"
