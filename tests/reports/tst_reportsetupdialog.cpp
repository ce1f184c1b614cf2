// The settings page of the journals' automatic export on the offscreen platform, over the
// application settings of the test database: its form as built, what it loads and stores
// by the user's right, the folder questions, the reset gesture, the export at once and the
// folder buttons.

#include "base/reportwriterpool.h"
#include "model/gappsettings.h"
#include "recorders.h"
#include "reportfixture.h"
#include "reports/forms/reportsetupdialog.h"
#include "reports/reportmessagelogevent.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// Works the page through its child widgets, mostly with clicks, and reads the outcome from
// GAppSettings, from the recorded message boxes and from the folders on disk. init() puts the
// settings into one known state before each test, and cleanup() logs out and ends the fixture.
// ReportSetupDialog::create() loads the stored settings, so a test stores what it needs before
// that call; a later change reaches the widgets through refresh(). The exports run on workers, so
// a test waits for ReportWriterPool::pending() to empty, or for the automatic export to end,
// before it looks at the files.
class TestReportSetupDialog : public QObject
{
    Q_OBJECT
public:
    static void initMain()
    {
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_reportsetupdialog"));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void formAsBuilt();
    void refreshLoadsOnlyWithTheRight_data();
    void refreshLoadsOnlyWithTheRight();
    void unsetTimesShowTheirTextsAndThePeriodIsYesterday();
    void saveStoresThePage();
    void saveChecksTheFolder_data();
    void saveChecksTheFolder();
    void ctrlRightPressClearsScheduleAndFolder();
    void createReportsExportsTheStoredJournalsOfAValidPeriod();
    void folderButtons();

private:
    // Searches the whole tree under the page by object name and class. A widget that was renamed
    // or changed its class gives null, so the names used below are a contract with the form.
    template<class W> W *child(QWidget *page, const char *name)
    {
        return page->findChild<W *>(QLatin1String(name));
    }
    QString path(const QString &name) const { return fixture.model.dir.filePath(name); }

    ReportFixture fixture;
    // Made by init() and deleted by cleanup(), so the boxes, questions and opened folders counted
    // in a test are its own.
    MessageBoxRecorder *boxes = nullptr;
    // Made by init() for each test but logged in just by the "system editor" row; elsewhere it is
    // an ordinary stored user.
    User *editor = nullptr;
};

void TestReportSetupDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("reportsetupdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestReportSetupDialog::init()
{
    // The fixture starts first, since the user and the settings below live in the application it
    // prepares. The tests count on the administrator being logged in from here on: the
    // "administrator" row does no login of its own.
    QVERIFY(fixture.begin());
    boxes = new MessageBoxRecorder;
    editor = qobject_cast<User *>(getApplication()->createObject(User::staticTypeName()));
    QVERIFY(editor);
    editor->setName(QStringLiteral("system editor"));
    editor->resetPasswordToDefault();
    editor->setEditSystemRole(true);
    GAppSettings *settings = GAppSettings::current();
    // The values differ from what the form shows when just built: both boxes are ticked there, and
    // here both are off. Zero times and empty paths mean "not set", which the tests of the
    // placeholder texts and of the folder button need.
    settings->setAppEnableExportReportEvents(false);
    settings->setAppEnableExportReportMessage(false);
    settings->setExportReportFormats({QStringLiteral("PDF")});
    settings->setAppExportReportEach(24);
    settings->setAppExportReportNextTime(0);
    settings->setAppExportReportLastTime(0);
    settings->setAppExportReportPath(QString());
    settings->setLastExportReportFile(QString());
}

void TestReportSetupDialog::cleanup()
{
    delete boxes;
    boxes = nullptr;
    // A test may leave the editor or nobody logged in. The current user is let go before the
    // fixture ends, so the next test does not start with a user of this one.
    User::logout();
    fixture.end(getApplication());
}

void TestReportSetupDialog::cleanupTestCase()
{
    fixture.tearDown();
}

void TestReportSetupDialog::formAsBuilt()
{
    // Built with the constructor and not with create(), so the stored settings are not loaded.
    // That is why the event box is ticked although init() stored false.
    ReportSetupDialog page;
    QCOMPARE(page.objectName(), QStringLiteral("ReportSetupDialog"));
    QCOMPARE(page.size(), QSize(617, 300));
    QCOMPARE(child<QGroupBox>(&page, "groupBox")->title(), QStringLiteral("Экспорт журналов"));
    QVERIFY(child<QCheckBox>(&page, "checkReportEvent")->isChecked());
    QVERIFY(child<QCheckBox>(&page, "checkReportMessageToClient")->isChecked());
    QVERIFY(child<QCheckBox>(&page, "chkReportSetupDialogPdf")->isChecked());
    QVERIFY(!child<QCheckBox>(&page, "chkReportSetupDialogCsv")->isChecked());
    QVERIFY(!child<QCheckBox>(&page, "chkReportSetupDialogHTML")->isChecked());
    auto *hours = child<QSpinBox>(&page, "spnReportMessageEach");
    QCOMPARE(hours->value(), 24);
    // The spin box clamps to its range, a value of 0 to 1 and 500 to 168, so an interval of zero
    // hours cannot be entered by hand and the longest is seven days.
    hours->setValue(0);
    QCOMPARE(hours->value(), 1);
    hours->setValue(500);
    QCOMPARE(hours->value(), 168);
    QCOMPARE(child<QPushButton>(&page, "btnReportMessageCurrent")->text(),
             QStringLiteral("Создать отчеты"));
    QCOMPARE(child<QPushButton>(&page, "btnOpenLastReportPath")->text(),
             QStringLiteral("Открыть папку"));
    QVERIFY(child<QLineEdit>(&page, "edtLastReportPath")->isReadOnly());
    // The widgets in the order they were made, which is the order of the Tab key.
    const QStringList order {"checkReportEvent",
                             "chkReportSetupDialogHTML",
                             "checkReportMessageToClient",
                             "spnReportMessageEach",
                             "clndrReportMessageFrom",
                             "clndrReportMessageNextTime",
                             "chkReportSetupDialogPdf",
                             "calendarReportMessageLastBack",
                             "lblNextDtReportMessage",
                             "btnReportMessageCurrentTime",
                             "btnSelectPathReportMessageExport",
                             "chkReportSetupDialogCsv",
                             "btnSaveReportSetupDialog",
                             "clndrReportMessageTo",
                             "lblLastReportMessageBack",
                             "btnReportMessageCurrent",
                             "edtPathToReport",
                             "lblReportMessagePath",
                             "lblEvenReport",
                             "lblLastReportPath",
                             "edtLastReportPath",
                             "btnOpenLastReportPath"};
    QStringList made;
    // children() lists objects in the order of their creation as long as none is raised or
    // lowered. Children that are not widgets, such as a layout, are passed over, so they do not
    // disturb the comparison.
    for (QObject *object : child<QGroupBox>(&page, "groupBox")->children())
        if (object->isWidgetType())
            made << object->objectName();
    QCOMPARE(made, order);
}

void TestReportSetupDialog::refreshLoadsOnlyWithTheRight_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("right");
    QTest::newRow("administrator") << "admin" << true;
    QTest::newRow("system editor") << "editor" << true;
    QTest::newRow("guest") << "guest" << false;
}

void TestReportSetupDialog::refreshLoadsOnlyWithTheRight()
{
    QFETCH(QString, who);
    QFETCH(bool, right);
    // The "admin" row takes neither branch and stays with the user that fixture.begin() left.
    if (who == QLatin1String("editor"))
        QVERIFY(editor->login(User::defaultPassword()));
    else if (who == QLatin1String("guest"))
        User::logout();
    QCOMPARE(ReportSetupDialog::mayEdit(), right);
    GAppSettings *settings = GAppSettings::current();
    // Each value differs from the form's own: the event box off against on, CSV and HTML against
    // PDF, 6 hours against 24. A widget therefore shows at once whether it was loaded. They are
    // stored before create(), which does the loading.
    settings->setAppEnableExportReportEvents(false);
    settings->setExportReportFormats({QStringLiteral("CSV"), QStringLiteral("HTML")});
    settings->setAppExportReportEach(6);
    // The data tag makes the folder a new one for each row, so the check at the end cannot find a
    // folder exported by an earlier row.
    settings->setAppExportReportPath(path(QStringLiteral("journals-") + QTest::currentDataTag()));
    settings->setAppEnableExportReportMessage(true);

    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    for (const char *name :
         {"checkReportEvent", "chkReportSetupDialogCsv", "spnReportMessageEach",
          "clndrReportMessageNextTime", "clndrReportMessageFrom", "edtPathToReport",
          "btnReportMessageCurrent", "btnReportMessageCurrentTime", "btnSaveReportSetupDialog"})
        QVERIFY2(child<QWidget>(page.get(), name)->isEnabled() == right, name);
    // Choosing and opening a folder stay possible without the right: they store nothing, and the
    // page is merely not allowed to save what was chosen.
    QVERIFY(child<QPushButton>(page.get(), "btnSelectPathReportMessageExport")->isEnabled());
    QVERIFY(child<QPushButton>(page.get(), "btnOpenLastReportPath")->isEnabled());
    // The stored value is off and the form's is on, so the box is ticked exactly when nothing was
    // loaded; hence the negation.
    QCOMPARE(child<QCheckBox>(page.get(), "checkReportEvent")->isChecked(), !right);
    QCOMPARE(child<QCheckBox>(page.get(), "chkReportSetupDialogPdf")->isChecked(), !right);
    QCOMPARE(child<QCheckBox>(page.get(), "chkReportSetupDialogHTML")->isChecked(), right);
    QCOMPARE(child<QSpinBox>(page.get(), "spnReportMessageEach")->value(), right ? 6 : 24);
    QCOMPARE(child<QLineEdit>(page.get(), "edtPathToReport")->text(),
             right ? path(QStringLiteral("journals-") + QTest::currentDataTag()) : QString());

    // Without the right a save stores nothing, and "Создать отчеты" exports nothing.
    QMetaObject::invokeMethod(page.get(), "on_btnSaveReportSetupDialog_clicked");
    // The slots are called by name because a click on a disabled button would not reach them. This
    // way the check of the right inside the slot is tested, and not just the disabled button.
    QMetaObject::invokeMethod(page.get(), "on_btnReportMessageCurrent_clicked");
    // The export returns before its files are written. Looking for the folder too early could miss
    // it in the rows with the right.
    QTRY_VERIFY_WITH_TIMEOUT(ReportWriterPool::pending().isEmpty(), 20000);
    // The page without the right shows the form's 24 hours: a save would have stored them.
    QCOMPARE(settings->getAppExportReportEach(), 6);
    QCOMPARE(QDir(path(QStringLiteral("journals-") + QTest::currentDataTag())).exists(), right);
}

void TestReportSetupDialog::unsetTimesShowTheirTextsAndThePeriodIsYesterday()
{
    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    auto *next = child<QDateTimeEdit>(page.get(), "clndrReportMessageNextTime");
    auto *last = child<QDateTimeEdit>(page.get(), "calendarReportMessageLastBack");
    QCOMPARE(next->text(), QStringLiteral("Не задано"));
    QCOMPARE(last->text(), QStringLiteral("Нет информации"));
    // The text is a placeholder over a real value: the widget still holds the epoch, which is what
    // a time that is not set is stored as. Code that reads the widget must expect 0 and not an
    // invalid date.
    QCOMPARE(next->dateTime().toSecsSinceEpoch(), 0);
    // Yesterday runs from midnight to midnight, here from 6 March 00:00 to 7 March 00:00.
    QCOMPARE(child<QDateTimeEdit>(page.get(), "clndrReportMessageFrom")->dateTime(),
             ReportFixture::at(2025, 3, 6, 0, 0));
    QCOMPARE(child<QDateTimeEdit>(page.get(), "clndrReportMessageTo")->dateTime(),
             ReportFixture::at(2025, 3, 7, 0, 0));

    // Set times show themselves; a period the operator chose stays through a refresh.
    GAppSettings *settings = GAppSettings::current();
    const QDateTime due = ReportFixture::at(2025, 3, 8, 8, 0);
    // The setting keeps whole seconds since the epoch as an unsigned number, so the time is cast
    // down from the 64-bit value.
    settings->setAppExportReportNextTime(uint(due.toSecsSinceEpoch()));
    auto *from = child<QDateTimeEdit>(page.get(), "clndrReportMessageFrom");
    from->setDateTime(ReportFixture::at(2025, 1, 1, 0, 0));
    // One call shows both sides: the next time is taken anew from the settings, while the start of
    // the period, 1 January, has no setting behind it and must not fall back to yesterday.
    page->refresh();
    QCOMPARE(next->dateTime(), due);
    QVERIFY(next->text() != QStringLiteral("Не задано"));
    QCOMPARE(from->dateTime(), ReportFixture::at(2025, 1, 1, 0, 0));
}

void TestReportSetupDialog::saveStoresThePage()
{
    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    child<QCheckBox>(page.get(), "checkReportEvent")->setChecked(true);
    child<QCheckBox>(page.get(), "checkReportMessageToClient")->setChecked(false);
    child<QCheckBox>(page.get(), "chkReportSetupDialogPdf")->setChecked(false);
    child<QCheckBox>(page.get(), "chkReportSetupDialogCsv")->setChecked(true);
    child<QSpinBox>(page.get(), "spnReportMessageEach")->setValue(12);
    // This button writes the present moment into the field for the next export. The comparison
    // with ReportFixture::start() below is exact to the second, so it needs the fixture's clock.
    QTest::mouseClick(child<QPushButton>(page.get(), "btnReportMessageCurrentTime"),
                      Qt::LeftButton);
    child<QLineEdit>(page.get(), "edtPathToReport")->setText(path("exports"));
    QTest::mouseClick(child<QPushButton>(page.get(), "btnSaveReportSetupDialog"), Qt::LeftButton);

    GAppSettings *settings = GAppSettings::current();
    QVERIFY(settings->getAppEnableExportReportEvents());
    QVERIFY(!settings->getAppEnableExportReportMessage());
    QCOMPARE(settings->getExportReportFormats(), QStringList {QStringLiteral("CSV")});
    QCOMPARE(settings->getAppExportReportEach(), 12);
    QCOMPARE(settings->getAppExportReportNextTime(),
             uint(ReportFixture::start().toSecsSinceEpoch()));
    QCOMPARE(settings->getAppExportReportLastTime(), 0u);
    QCOMPARE(settings->getAppExportReportPath(), path("exports"));
    // The folder "exports" does not exist yet, but its parent does, and that is enough for a save
    // without a question.
    QVERIFY(boxes->boxes.isEmpty());

    // Due now: the next check exports the period ending at this moment.
    settings->setAppExportReportEach(1);
    ReportMessageLogEvent::instance()->checkAutoExport();
    // The check just starts the export. The flag falls when the work is over, and the folder is
    // read after that.
    QTRY_VERIFY_WITH_TIMEOUT(!ReportMessageLogEvent::instance()->isAutoExportRunning(), 20000);
    // One journal in one format makes one file: the messages were switched off and CSV alone was
    // ticked above.
    QCOMPARE(QDir(path("exports")).entryList(QDir::Files).size(), 1);
}

void TestReportSetupDialog::saveChecksTheFolder_data()
{
    // The folder is given relative to a root made for the row. "stored" says whether the setting
    // takes the typed text, "made" whether the folder exists afterwards; the two are independent.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxKinds");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("made");
    // The folder itself is missing but its parent exists, so it is stored without a question and
    // is not made by the save.
    QTest::newRow("parent there") << "parent/new" << int(QMessageBox::No) << QStringList() << true
                                  << false;
    QTest::newRow("empty: program folder")
        << "" << int(QMessageBox::No) << QStringList() << true << false;
    // With the parent missing too the user is asked. "No" just declines the making: the path is
    // stored all the same.
    QTest::newRow("missing, not made")
        << "a/b/c" << int(QMessageBox::No) << QStringList {"warning"} << true << false;
    QTest::newRow("missing, made")
        << "a/b/c" << int(QMessageBox::Yes) << QStringList {"warning"} << true << true;
    // "file" is an ordinary file, so no folder can be made beneath it. After the question comes an
    // error box, and this is the one row where the old setting survives.
    QTest::newRow("cannot be made") << "file/b/c" << int(QMessageBox::Yes)
                                    << QStringList {"warning", "critical"} << false << false;
}

void TestReportSetupDialog::saveChecksTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(int, answer);
    QFETCH(QStringList, boxKinds);
    QFETCH(bool, stored);
    QFETCH(bool, made);
    // A root for each row keeps the folder made by one answer out of the sight of the next, as two
    // rows use the same "a/b/c".
    const QString root = path(QStringLiteral("save-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(root + "/parent"));
    QFile file(root + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty entry must stay empty. Joined to the root it would name a folder that exists, and
    // the test of the program folder would turn into another one.
    const QString text = folder.isEmpty() ? QString() : root + "/" + folder;
    GAppSettings *settings = GAppSettings::current();
    // A value that no row types, so a refused save can be told from a stored one.
    settings->setAppExportReportPath(QStringLiteral("/before"));

    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    child<QLineEdit>(page.get(), "edtPathToReport")->setText(text);
    boxes->answers = {QMessageBox::StandardButton(answer)};
    QTest::mouseClick(child<QPushButton>(page.get(), "btnSaveReportSetupDialog"), Qt::LeftButton);
    // The order of the boxes counts: the warning with the question comes first, the error after
    // it.
    QStringList kinds;
    for (const auto &box : qAsConst(boxes->boxes))
        kinds << box.kind;
    QCOMPARE(kinds, boxKinds);
    if (!boxKinds.isEmpty()) {
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("Проверка папки"));
        QCOMPARE(boxes->boxes.first().text, QStringLiteral("Такой папки не существует. Создать?"));
        QCOMPARE(boxes->boxes.first().defaultButton, QMessageBox::No);
    }
    if (boxKinds.size() > 1)
        QCOMPARE(boxes->boxes.at(1).text, QStringLiteral("Невозможно создать папку ") + text);
    QCOMPARE(settings->getAppExportReportPath(), stored ? text : QStringLiteral("/before"));
    QCOMPARE(QFileInfo(text).isDir(), made);
}

void TestReportSetupDialog::ctrlRightPressClearsScheduleAndFolder()
{
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportNextTime(uint(ReportFixture::start().toSecsSinceEpoch()));
    settings->setAppExportReportLastTime(uint(ReportFixture::start().toSecsSinceEpoch()) - 60);
    settings->setAppExportReportPath(path("kept"));
    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    auto *button = child<QPushButton>(page.get(), "btnReportMessageCurrent");
    // A right press alone, or with Shift too, changes nothing.
    QTest::mousePress(button, Qt::RightButton);
    // Shift is added to show that the modifiers are compared as a whole: Ctrl has to be held
    // alone, not merely among others.
    QTest::mousePress(button, Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(settings->getAppExportReportPath(), path("kept"));
    // A press without a release is enough, so the gesture acts as the button goes down. It clears
    // both times and the folder in the settings, not just in the widgets.
    QTest::mousePress(button, Qt::RightButton, Qt::ControlModifier);
    QCOMPARE(settings->getAppExportReportNextTime(), 0u);
    QCOMPARE(settings->getAppExportReportLastTime(), 0u);
    QCOMPARE(settings->getAppExportReportPath(), QString());
    // The test calls no refresh() here, so the gesture itself has to bring the page up to date.
    QCOMPARE(child<QDateTimeEdit>(page.get(), "clndrReportMessageNextTime")->text(),
             QStringLiteral("Не задано"));
    QCOMPARE(child<QDateTimeEdit>(page.get(), "clndrReportMessageFrom")->dateTime(),
             ReportFixture::at(2025, 3, 6, 0, 0));
}

void TestReportSetupDialog::createReportsExportsTheStoredJournalsOfAValidPeriod()
{
    GAppSettings *settings = GAppSettings::current();
    settings->setAppEnableExportReportEvents(true);
    settings->setAppEnableExportReportMessage(true);
    // Two journals in two formats give the four files expected at the end.
    settings->setExportReportFormats({QStringLiteral("CSV"), QStringLiteral("HTML")});
    settings->setAppExportReportPath(path("now"));
    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    // The unsaved boxes do not count.
    child<QCheckBox>(page.get(), "checkReportEvent")->setChecked(false);
    auto *from = child<QDateTimeEdit>(page.get(), "clndrReportMessageFrom");
    auto *to = child<QDateTimeEdit>(page.get(), "clndrReportMessageTo");
    // The start, 7 March, lies after the end, 6 March. The export must stop at the message, before
    // it makes the folder.
    from->setDateTime(ReportFixture::at(2025, 3, 7, 0, 0));
    to->setDateTime(ReportFixture::at(2025, 3, 6, 0, 0));
    QTest::mouseClick(child<QPushButton>(page.get(), "btnReportMessageCurrent"), Qt::LeftButton);
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().text, QStringLiteral("Начальная дата больше конечной"));
    QVERIFY(!QDir(path("now")).exists());

    // Now the period is six hours long, and it is spelled in the file names as
    // 20250307_0000-20250307_0600.
    to->setDateTime(ReportFixture::at(2025, 3, 7, 6, 0));
    QTest::mouseClick(child<QPushButton>(page.get(), "btnReportMessageCurrent"), Qt::LeftButton);
    // The journals are written on workers: the press returns at once.
    QTRY_VERIFY_WITH_TIMEOUT(ReportWriterPool::pending().isEmpty(), 20000);
    // entryList() sorts by name, so the order in which the workers finish does not matter. The
    // event journal is among the files although its box was unticked on the page.
    QCOMPARE(QDir(path("now")).entryList(QDir::Files),
             QStringList({"20250307_0000-20250307_0600_журнал_событий.csv",
                          "20250307_0000-20250307_0600_журнал_событий.html",
                          "20250307_0000-20250307_0600_журнал_сообщений.csv",
                          "20250307_0000-20250307_0600_журнал_сообщений.html"}));
    // The event export refreshed the page with where it went; the schedule is untouched.
    QCOMPARE(child<QLineEdit>(page.get(), "edtLastReportPath")->text(), path("now") + "/");
    // An export by hand must not move the automatic one: the next time stays unset.
    QCOMPARE(settings->getAppExportReportNextTime(), 0u);
}

void TestReportSetupDialog::folderButtons()
{
    std::unique_ptr<ReportSetupDialog> page(ReportSetupDialog::create());
    auto *open = child<QPushButton>(page.get(), "btnOpenLastReportPath");
    // init() left the last export's folder empty, so this click has nothing to open and must not
    // ask the system for an empty path.
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(boxes->openedFolders.isEmpty());
    GAppSettings::current()->setLastExportReportFile(path("last") + "/");
    // The setting changed behind the page's back, so it is loaded again before the click.
    page->refresh();
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(boxes->openedFolders, QStringList {path("last") + "/"});

    GAppSettings::current()->setAppExportReportPath(path("start"));
    // One answer is queued for the folder dialog. The first click uses it up, and the second finds
    // none, which the recorder treats as a cancelled dialog.
    boxes->folders = QStringList {path("chosen")};
    QTest::mouseClick(child<QPushButton>(page.get(), "btnSelectPathReportMessageExport"),
                      Qt::LeftButton);
    QCOMPARE(boxes->asked.size(), 1);
    QCOMPARE(boxes->asked.first().caption, QStringLiteral("Выбор папки для автоэкспорта отчетов"));
    // The dialog starts from the stored folder. The text field is still empty at this point,
    // because the setting was changed after the last refresh().
    QCOMPARE(boxes->asked.first().dir, path("start"));
    QCOMPARE(child<QLineEdit>(page.get(), "edtPathToReport")->text(), path("chosen"));
    // Cancelled: the text stays.
    QTest::mouseClick(child<QPushButton>(page.get(), "btnSelectPathReportMessageExport"),
                      Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(page.get(), "edtPathToReport")->text(), path("chosen"));
    // Choosing a folder fills in the text field alone; the setting changes when the page is saved.
    QCOMPARE(GAppSettings::current()->getAppExportReportPath(), path("start"));
}

VELTONIMAR_TEST_MAIN(TestReportSetupDialog)
#include "tst_reportsetupdialog.moc"
