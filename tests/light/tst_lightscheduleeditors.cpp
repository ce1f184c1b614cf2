/*
 * Works the light schedule editor and the day schedule editor through their widgets and compares
 * the result with the schedule objects, the database rows and the recorded message boxes. A click
 * stores its change at once, but the editors refill their rows when the schedule announces the
 * change after a timer, so tests call flushChange() between a change and a look at the rows. Both
 * editors are single instances used by all the tests. init() therefore empties the tables and
 * grants the right, and cleanup() unbinds the editors before the schedules are deleted.
 */
#include "light/dayschedule.h"
#include "light/forms/lightscheduledaydialog.h"
#include "light/forms/lightscheduledayitemdialog.h"
#include "light/forms/lightscheduledialog.h"
#include "light/forms/lightscheduleitemdialog.h"
#include "light/lightschedule.h"
#include "modelfixture.h"
#include "recorders.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testapplication.h"
#include "users/user.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

#include <functional>

namespace {

// The guest with or without the schedule right becomes the current user, which announces a
// change of user.
void actWithScheduleRight(bool allowed)
{
    // The right is set before the login because the login announces the new user, and the editors
    // adjust themselves on that announcement.
    AnonimousUser::instance()->setEditScheduleRole(allowed);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// Delivers the change a schedule announces after its change timer now.
void flushChange(IDBParamContainer *object)
{
    // Calls the timer's handler directly instead of waiting for it. A null object or one without a
    // pending change is left alone.
    if (object && object->isChangePending())
        object->onChangeTimer();
}

// Searches the whole tree under the parent by object name and type. Editors and rows share names
// such as delButton, so a row's widget is looked up with the row as parent.
template<class T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// Sends a real mouse click, so a disabled button does not react. Tests that must reach a slot
// regardless of its button use invokeMethod instead.
void click(QObject *parent, const char *name)
{
    QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

} // namespace

// Each test function makes its own schedules through newDay() and newSchedule(), then binds them
// to an editor. The editors, the database and the current user carry over between functions, so a
// test that changes one of them depends on init() and cleanup() to restore the starting state.
class TestLightScheduleEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void getDialogReturnsTheOneEditorBoundToTheSchedule();
    void recordRowsAreReusedAndSurplusOnesHidden();
    void pointRowsAreReusedAndSurplusOnesHidden();
    void bindingStartsInViewModeUntilEditingIsAllowed();
    void recordsAreAddedChangedAndRemovedThroughTheRows();
    void pointsAreAddedChangedAndRemovedThroughTheRows();
    void savedRowGivesOffsetAndRoundedPower_data();
    void savedRowGivesOffsetAndRoundedPower();
    void newPointGetsOffsetAndRoundedPower_data();
    void newPointGetsOffsetAndRoundedPower();
    void typedTimesAreTaken();
    void secondPointAtATakenTimeIsRefusedWithAMessage();
    void cancelShowsTheLastFilledValues();
    void copyMakesANewDayScheduleAndShowsIt();
    void widgetsFollowTheRightAndAUserChange_data();
    void widgetsFollowTheRightAndAUserChange();
    void noChangeWithoutTheRight_data();
    void noChangeWithoutTheRight();
    void fileButtonsAskForAFileAndReportFailure_data();
    void fileButtonsAskForAFileAndReportFailure();
    void importWithoutAScheduleOnlyInforms();
    void deleteAsksAndUnbindsTheEditor_data();
    void deleteAsksAndUnbindsTheEditor();

private:
    IVeltoApplication *app() const { return getApplication(); }
    DaySchedule *newDay(const QString &caption, const QList<QPair<int, int>> &points = {});
    LightSchedule *newSchedule(const QString &caption, const QList<QPair<int, int>> &records = {});
    // Returns the first column of the first row, so the query has to select a single value. -1
    // means that no row came back, which keeps a failed query apart from a count of 0.
    int count(const QString &sql) const
    {
        const QList<QVariantMap> rows = db->adminQuery(sql);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    // The rows currently in use; the editor keeps surplus ones hidden in rows().
    QList<LightScheduleItemDialog *> shownRecordRows() const;
    QList<LightScheduleDayItemDialog *> shownPointRows() const;
    // Offset and power of every point of the day schedule, in offset order.
    static QList<QPair<int, int>> pointsOf(const DaySchedule *day);
    static QList<QPair<int, int>> recordsOf(const LightSchedule *schedule);

    ModelFixture fixture;
    // A reference to the fixture's pointer, so it sees the database that setUp() creates later. It
    // has to stay below the fixture, which is initialised first.
    std::unique_ptr<TestDatabase> &db = fixture.db;
    LightScheduleDialog *editor = nullptr;
    LightScheduleDayDialog *dayEditor = nullptr;
    // Exists from init() to cleanup(). It records message boxes and file questions and supplies
    // the answers a test has set.
    MessageBoxRecorder *boxes = nullptr;
    // The file the editor's next file choice answers; empty: the operator cancels.
    void answerFiles(const QString &path)
    {
        // One path answers both kinds of question, so import and export tests can share this
        // helper.
        boxes->openFiles = boxes->saveFiles = path.isEmpty() ? QStringList() : QStringList {path};
    }
};

void TestLightScheduleEditors::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("lightscheduleeditors"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    editor = LightScheduleDialog::instance();
    dayEditor = LightScheduleDayDialog::instance();
    editor->show();
    dayEditor->show();
    // Clicks and typed keys are sent to these windows, so the tests wait until both are really on
    // the screen.
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QVERIFY(QTest::qWaitForWindowExposed(dayEditor));
}

void TestLightScheduleEditors::init()
{
    // Object ids are handed out again after every test function: no rows may stay behind.
    for (const char *table : {"light_schedule_days", "light_schedule"})
        QVERIFY2(db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))),
                 qPrintable(db->lastAdminError()));
    // Tests start with the right; those about a missing right take it away themselves.
    actWithScheduleRight(true);
    boxes = new MessageBoxRecorder;
}

void TestLightScheduleEditors::cleanup()
{
    // The editors let go of their schedules before deleteObjects() removes them, so neither is
    // left bound to a deleted object.
    editor->setSchedule(nullptr);
    dayEditor->setSchedule(nullptr, false);
    delete boxes;
    boxes = nullptr;
    fixture.deleteObjects(app());
}

void TestLightScheduleEditors::cleanupTestCase()
{
    // The user is logged out while the fixture still stands.
    User::logout();
    fixture.tearDown();
}

// Points are pairs of minute of the day and power in hundredths of a percent: {390, 7550} is 06:30
// at 75.5 percent. The change is delivered before returning, so a change pending later comes from
// the test's own steps.
DaySchedule *TestLightScheduleEditors::newDay(const QString &caption,
                                              const QList<QPair<int, int>> &points)
{
    auto *day = qobject_cast<DaySchedule *>(app()->createObject(DaySchedule::staticTypeName()));
    // Without a positive id the object is handed back unfilled, and the warning shows why the
    // calling test goes wrong.
    if (!day || day->getId() < 1) {
        qWarning() << "no day schedule";
        return day;
    }
    day->setCaption(caption);
    for (const auto &point : points)
        day->addPoint(DaySchedule::timeOfOffset(point.first), point.second);
    flushChange(day);
    return day;
}

// Records are pairs of day number and day schedule id, where id 0 makes a record without a day
// schedule. As in newDay(), the pending change is delivered before returning.
LightSchedule *TestLightScheduleEditors::newSchedule(const QString &caption,
                                                     const QList<QPair<int, int>> &records)
{
    auto *schedule
        = qobject_cast<LightSchedule *>(app()->createObject(LightSchedule::staticTypeName()));
    if (!schedule || schedule->getId() < 1) {
        qWarning() << "no light schedule";
        return schedule;
    }
    schedule->setCaption(caption);
    for (const auto &record : records)
        schedule->addRecord(record.first, record.second);
    flushChange(schedule);
    return schedule;
}

QList<LightScheduleItemDialog *> TestLightScheduleEditors::shownRecordRows() const
{
    QList<LightScheduleItemDialog *> shown;
    for (LightScheduleItemDialog *row : editor->rows()) {
        // isHidden() tells whether the row itself was hidden, independent of whether its window or
        // scroll area is visible at the moment.
        if (!row->isHidden())
            shown.append(row);
    }
    return shown;
}

QList<LightScheduleDayItemDialog *> TestLightScheduleEditors::shownPointRows() const
{
    QList<LightScheduleDayItemDialog *> shown;
    for (LightScheduleDayItemDialog *row : dayEditor->rows()) {
        // As for the record rows, the row's own hidden state is what counts.
        if (!row->isHidden())
            shown.append(row);
    }
    return shown;
}

QList<QPair<int, int>> TestLightScheduleEditors::pointsOf(const DaySchedule *day)
{
    QList<QPair<int, int>> points;
    day->forEachPoint([&points](DaySchedule::SPoint p) { points.append({p.offset, p.power}); });
    return points;
}

// Pairs of day number and day schedule id in the order the schedule walks its records, in the same
// form newSchedule() takes them.
QList<QPair<int, int>> TestLightScheduleEditors::recordsOf(const LightSchedule *schedule)
{
    QList<QPair<int, int>> records;
    schedule->forEachRecord([&records](const LightSchedule::SRecord &r) {
        records.append({r.dayIndex, r.dayScheduleId()});
    });
    return records;
}

void TestLightScheduleEditors::getDialogReturnsTheOneEditorBoundToTheSchedule()
{
    DaySchedule *day = newDay("Лето", {{0, 100}});
    LightSchedule *schedule = newSchedule("Теплица", {{1, day->getId()}});
    // Asking the schedule for its dialog is what binds the editor; the test never calls
    // setSchedule(). The cast brings both pointers to one type for the comparison.
    QCOMPARE(schedule->getDialog(), static_cast<IBaseDialog *>(editor));
    QCOMPARE(editor->schedule(), schedule);
    // The editor is a window of its own and is not owned by another object.
    QVERIFY(!editor->parent());
    QCOMPARE(child<QLineEdit>(editor, "captionEdit")->text(), QStringLiteral("Теплица"));

    QCOMPARE(day->getDialog(), static_cast<IBaseDialog *>(dayEditor));
    QCOMPARE(dayEditor->schedule(), day);
    QVERIFY(!dayEditor->parent());
    QCOMPARE(child<QLineEdit>(dayEditor, "nameEdit")->text(), QStringLiteral("Лето"));
}

void TestLightScheduleEditors::recordRowsAreReusedAndSurplusOnesHidden()
{
    DaySchedule *day = newDay("День");
    LightSchedule *three = newSchedule("Три", {{1, day->getId()}, {5, day->getId()}, {9, 0}});
    LightSchedule *one = newSchedule("Один", {{3, day->getId()}});

    editor->setSchedule(three);
    // A copy of the row pointers. Comparing it with rows() after each rebinding shows that the
    // same widgets are still used in the same order.
    const QVector<LightScheduleItemDialog *> made = editor->rows();
    QCOMPARE(made.size(), 3);
    QCOMPARE(shownRecordRows().size(), 3);

    editor->setSchedule(one);
    QCOMPARE(editor->rows(), made);
    QCOMPARE(shownRecordRows().size(), 1);
    // The first row was filled with day 1 before and must now show day 3, so reused rows really
    // get new contents.
    QCOMPARE(child<QSpinBox>(made.first(), "dayIndexEdit")->value(), 3);

    editor->setSchedule(three);
    QCOMPARE(editor->rows(), made);
    QCOMPARE(shownRecordRows().size(), 3);
    // Day order; the record without a day schedule shows no selection.
    const QList<int> days = {1, 5, 9};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(child<QSpinBox>(made.at(i), "dayIndexEdit")->value(), days.at(i));
    QCOMPARE(child<DBParamContainerListCombo>(made.at(0), "dayCombo")->getCurrentId(),
             day->getId());
    QCOMPARE(child<DBParamContainerListCombo>(made.at(2), "dayCombo")->currentIndex(), -1);

    // With nothing bound the rows are hidden and the caption is cleared, so no value of the last
    // schedule stays on view.
    editor->setSchedule(nullptr);
    QVERIFY(shownRecordRows().isEmpty());
    QVERIFY(child<QLineEdit>(editor, "captionEdit")->text().isEmpty());
}

void TestLightScheduleEditors::pointRowsAreReusedAndSurplusOnesHidden()
{
    // The points include both ends of the day, 0 and 1440, the second of which QTime cannot
    // express.
    DaySchedule *five
        = newDay("Пять", {{0, 0}, {360, 2500}, {720, 10000}, {1080, 2500}, {1440, 0}});
    DaySchedule *two = newDay("Два", {{60, 100}, {120, 200}});

    dayEditor->setSchedule(five, true);
    const QVector<LightScheduleDayItemDialog *> made = dayEditor->rows();
    QCOMPARE(made.size(), 5);
    QCOMPARE(shownPointRows().size(), 5);

    dayEditor->setSchedule(two, true);
    QCOMPARE(dayEditor->rows(), made);
    QCOMPARE(shownPointRows().size(), 2);
    // Offset 120 is 2 hours, and the stored power 200 is shown as 2.0 percent.
    QCOMPARE(child<QSpinBox>(made.at(1), "hourEdit")->value(), 2);
    QCOMPARE(child<QDoubleSpinBox>(made.at(1), "powerEdit")->value(), 2.0);

    dayEditor->setSchedule(five, true);
    QCOMPARE(dayEditor->rows(), made);
    QCOMPARE(shownPointRows().size(), 5);
    // The end of the day shows as 24:00.
    QCOMPARE(child<QSpinBox>(made.at(4), "hourEdit")->value(), 24);
    QCOMPARE(child<QSpinBox>(made.at(4), "minEdit")->value(), 0);

    // Unbinding also disables the whole day editor, even though the second argument still allows
    // editing.
    dayEditor->setSchedule(nullptr, true);
    QVERIFY(shownPointRows().isEmpty());
    QVERIFY(!dayEditor->isEnabled());
}

void TestLightScheduleEditors::bindingStartsInViewModeUntilEditingIsAllowed()
{
    LightSchedule *schedule = newSchedule("График");
    auto *caption = child<QLineEdit>(editor, "captionEdit");
    auto *rows = child<QScrollArea>(editor, "scrollArea");
    auto *addGroup = child<QGroupBox>(editor, "addDayGroup");
    auto *editButton = child<QPushButton>(editor, "editEnableButton");

    // Binding does not start editing, although the current user has the right. It shows in the
    // read-only caption, the disabled row area and the hidden group for adding days.
    editor->setSchedule(schedule);
    QVERIFY(caption->isReadOnly());
    QVERIFY(!rows->isEnabled());
    QVERIFY(addGroup->isHidden());
    QVERIFY(!editButton->isHidden());
    QVERIFY(editButton->isEnabled());

    // The button switches the same widgets over and then hides itself, so view mode and edit mode
    // can be told apart by its visibility.
    QTest::mouseClick(editButton, Qt::LeftButton);
    QVERIFY(!caption->isReadOnly());
    QVERIFY(rows->isEnabled());
    QVERIFY(!addGroup->isHidden());
    QVERIFY(editButton->isHidden());
    QVERIFY(child<QPushButton>(editor, "importButton")->isEnabled());
    QVERIFY(child<QPushButton>(editor, "exportButton")->isEnabled());

    // The next binding, even to the same schedule, is in view mode again.
    editor->setSchedule(schedule);
    QVERIFY(caption->isReadOnly());
    QVERIFY(!rows->isEnabled());
    QVERIFY(!editButton->isHidden());
}

void TestLightScheduleEditors::recordsAreAddedChangedAndRemovedThroughTheRows()
{
    DaySchedule *summer = newDay("Лето");
    DaySchedule *winter = newDay("Зима");
    LightSchedule *schedule = newSchedule("График");
    // arg() fills the lowest-numbered marker that is left, so the schedule id goes in here and the
    // later calls supply the day number and the day schedule id.
    const QString rowsOfSchedule
        = QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=%1 AND dayIndex=%2 "
                         "AND dayScheduleID=%3")
              .arg(schedule->getId());
    editor->setSchedule(schedule);
    click(editor, "editEnableButton");

    // No day schedule chosen: "+" adds nothing.
    child<DBParamContainerListCombo>(editor, "addNewDayCombo")->setCurrentId(0);
    click(editor, "pushButton");
    QCOMPARE(schedule->recordCount(), 0);

    // 15000 is far above a spin box's default maximum of 99. Both the add box and the row's box
    // need a wider range, otherwise the value would be clamped.
    child<QSpinBox>(editor, "addNewDayIndex")->setValue(15000);
    child<DBParamContainerListCombo>(editor, "addNewDayCombo")->setCurrentId(summer->getId());
    click(editor, "pushButton");
    // The row is in the database right after the click, while the editor shows it only once the
    // change has been delivered.
    QCOMPARE(count(rowsOfSchedule.arg(15000).arg(summer->getId())), 1);
    flushChange(schedule);
    QCOMPARE(shownRecordRows().size(), 1);
    LightScheduleItemDialog *row = shownRecordRows().first();
    // The row holds the day number of the add box.
    QCOMPARE(child<QSpinBox>(row, "dayIndexEdit")->value(), 15000);
    auto *save = child<QPushButton>(row, "saveButton");
    // A freshly filled row has nothing to save, so its button stays disabled until a value
    // differs.
    QVERIFY(!save->isEnabled());

    child<QSpinBox>(row, "dayIndexEdit")->setValue(40);
    child<DBParamContainerListCombo>(row, "dayCombo")->setCurrentId(winter->getId());
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    // Both queries together show that the record was moved: the new pair exists once and the old
    // one is gone.
    QCOMPARE(count(rowsOfSchedule.arg(40).arg(winter->getId())), 1);
    QCOMPARE(count(rowsOfSchedule.arg(15000).arg(summer->getId())), 0);
    flushChange(schedule);
    // The refill disables saving again.
    QVERIFY(!save->isEnabled());
    QCOMPARE(recordsOf(schedule), (QList<QPair<int, int>> {{40, winter->getId()}}));

    click(row, "delButton");
    // Removing a single record asks no question, unlike deleting a whole schedule.
    QCOMPARE(boxes->boxes.size(), 0);
    QCOMPARE(schedule->recordCount(), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule WHERE scheduleID=%1")
                       .arg(schedule->getId())),
             0);
    flushChange(schedule);
    QVERIFY(shownRecordRows().isEmpty());

    // The caption is the schedule's once editing ends.
    auto *caption = child<QLineEdit>(editor, "captionEdit");
    caption->setText("Новый график");
    // setText() does not emit editingFinished, so the signal is sent by hand to make the editor
    // take over the caption.
    QVERIFY(QMetaObject::invokeMethod(caption, "editingFinished"));
    QCOMPARE(schedule->getCaption(), QStringLiteral("Новый график"));
}

void TestLightScheduleEditors::pointsAreAddedChangedAndRemovedThroughTheRows()
{
    DaySchedule *day = newDay("День");
    // The day id is filled in here; the minute and the power are added by each check.
    const QString pointRows = QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE "
                                             "dayID=%1 AND offsetMin=%2 AND power=%3")
                                  .arg(day->getId());
    dayEditor->setSchedule(day, true);

    child<QTimeEdit>(dayEditor, "newTimeOffsetEdit")->setTime(QTime(6, 30));
    child<QDoubleSpinBox>(dayEditor, "newPowerEdit")->setValue(75.5);
    click(dayEditor, "addNewItemButton");
    // 6 * 60 + 30 = 390 minutes, and 75.5 percent is stored as 7550.
    QCOMPARE(count(pointRows.arg(390).arg(7550)), 1);
    flushChange(day);
    QCOMPARE(shownPointRows().size(), 1);
    LightScheduleDayItemDialog *row = shownPointRows().first();
    QCOMPARE(child<QSpinBox>(row, "hourEdit")->value(), 6);
    QCOMPARE(child<QSpinBox>(row, "minEdit")->value(), 30);
    // A point row starts out read-only and without its save button, until its own edit button is
    // pressed.
    QVERIFY(child<QSpinBox>(row, "hourEdit")->isReadOnly());
    QVERIFY(child<QPushButton>(row, "saveButton")->isHidden());

    click(row, "editEnabledButton");
    QVERIFY(!child<QSpinBox>(row, "hourEdit")->isReadOnly());
    child<QSpinBox>(row, "hourEdit")->setValue(7);
    child<QSpinBox>(row, "minEdit")->setValue(15);
    child<QDoubleSpinBox>(row, "powerEdit")->setValue(40);
    click(row, "saveButton");
    // 7 * 60 + 15 = 435 and 40 percent is 4000. The second query makes sure the point was moved
    // and not added next to the old one.
    QCOMPARE(count(pointRows.arg(435).arg(4000)), 1);
    QCOMPARE(count(pointRows.arg(390).arg(7550)), 0);
    flushChange(day);
    QVERIFY(child<QSpinBox>(row, "hourEdit")->isReadOnly());

    // The refill after saving ended editing in this row, so it is opened again before the point is
    // deleted.
    click(row, "editEnabledButton");
    click(row, "delButton");
    QCOMPARE(boxes->boxes.size(), 0);
    QCOMPARE(day->pointCount(), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=%1")
                       .arg(day->getId())),
             0);
    flushChange(day);
    QVERIFY(shownPointRows().isEmpty());

    auto *name = child<QLineEdit>(dayEditor, "nameEdit");
    name->setText("Другой день");
    // As with the other editor's caption, setText() alone does not emit this signal.
    QVERIFY(QMetaObject::invokeMethod(name, "editingFinished"));
    QCOMPARE(day->getCaption(), QStringLiteral("Другой день"));
}

void TestLightScheduleEditors::savedRowGivesOffsetAndRoundedPower_data()
{
    QTest::addColumn<int>("offset");
    // The hour entered; -1 leaves the row as it was filled.
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("shownHour");
    QTest::addColumn<int>("storedOffset");
    QTest::addColumn<int>("storedPower");
    // Saving an untouched last row must not shift it: 1440 is shown as 24:00 and stored as 1440
    // again.
    QTest::newRow("end of the day saved unchanged") << 1440 << -1 << 0 << 0.0 << 24 << 1440 << 5000;
    // 1500 minutes would be 25:00. The row shows 24 and saving brings the point back to 1440.
    QTest::newRow("past the end of the day") << 1500 << -1 << 0 << 0.0 << 24 << 1440 << 5000;
    // Hour 24 is the end of the day, so 24:30 is stored as 1440 and not as 1470.
    QTest::newRow("hour 24 whatever the minutes") << 600 << 24 << 30 << 50.0 << 10 << 1440 << 5000;
    // 0.29 * 100 is slightly less than 29 in double arithmetic and would be cut to 28; rounding
    // gives 29. The time is 23 * 60 + 59 = 1439.
    QTest::newRow("0.29 is rounded, not truncated") << 600 << 23 << 59 << 0.29 << 10 << 1439 << 29;
    QTest::newRow("0.57") << 600 << 0 << 0 << 0.57 << 10 << 0 << 57;
    QTest::newRow("full power") << 600 << 12 << 0 << 100.0 << 10 << 720 << 10000;
}

void TestLightScheduleEditors::savedRowGivesOffsetAndRoundedPower()
{
    // Fills a row from a stored offset, checks the hour shown, then saves it either untouched or
    // with new values and reads the point back from the day schedule.
    QFETCH(int, offset);
    QFETCH(int, hour);
    DaySchedule *day = newDay("День");
    // A stored row past the end of the day, as an older workstation may have left it.
    day->setPoint(9000000, offset, 5000);
    flushChange(day);
    dayEditor->setSchedule(day, true);
    LightScheduleDayItemDialog *row = shownPointRows().value(0);
    QVERIFY(row);
    // QTEST compares the value with the column of that name in the current data row.
    QTEST(child<QSpinBox>(row, "hourEdit")->value(), "shownHour");

    click(row, "editEnabledButton");
    // Hour 0 is a real entry, so only a negative value means that the row stays as filled.
    if (hour >= 0) {
        child<QSpinBox>(row, "hourEdit")->setValue(hour);
        QFETCH(int, minute);
        child<QSpinBox>(row, "minEdit")->setValue(minute);
        QFETCH(double, percent);
        child<QDoubleSpinBox>(row, "powerEdit")->setValue(percent);
    }
    click(row, "saveButton");
    QFETCH(int, storedOffset);
    QFETCH(int, storedPower);
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{storedOffset, storedPower}}));
}

void TestLightScheduleEditors::newPointGetsOffsetAndRoundedPower_data()
{
    // The box for a new point works with QTime, which ends at 23:59, so the offsets expected here
    // run from 0 to 1439. The end of the day is covered by the row test above.
    QTest::addColumn<QTime>("time");
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("power");
    // The same rounding case as for a saved row, because adding a point is a separate path from
    // the widgets to the schedule.
    QTest::newRow("23:59, 0.29") << QTime(23, 59) << 0.29 << 1439 << 29;
    QTest::newRow("midnight, 50") << QTime(0, 0) << 50.0 << 0 << 5000;
    QTest::newRow("noon, 12.34") << QTime(12, 0) << 12.34 << 720 << 1234;
    QTest::newRow("noon, 99.99") << QTime(12, 0) << 99.99 << 720 << 9999;
}

void TestLightScheduleEditors::newPointGetsOffsetAndRoundedPower()
{
    QFETCH(QTime, time);
    QFETCH(double, percent);
    DaySchedule *day = newDay("День");
    dayEditor->setSchedule(day, true);
    child<QTimeEdit>(dayEditor, "newTimeOffsetEdit")->setTime(time);
    child<QDoubleSpinBox>(dayEditor, "newPowerEdit")->setValue(percent);
    click(dayEditor, "addNewItemButton");
    QFETCH(int, offset);
    QFETCH(int, power);
    // The point is checked in the object and then in the database, so a value rounded in one place
    // and not in the other would show.
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{offset, power}}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=%1 AND "
                                  "offsetMin=%2 AND power=%3")
                       .arg(day->getId())
                       .arg(offset)
                       .arg(power)),
             1);
}

// Digits typed into the time of a new point, and into a row's hour and minutes, count as they
// read, confirmed or not.
void TestLightScheduleEditors::typedTimesAreTaken()
{
    DaySchedule *day = newDay("День");
    dayEditor->setSchedule(day, true);
    auto *time = child<QTimeEdit>(dayEditor, "newTimeOffsetEdit");
    time->setTime(QTime(0, 0));
    time->setFocus();
    // The typed digits go to the selected section, so the hours have to be selected first.
    time->setSelectedSection(QDateTimeEdit::HourSection);
    // Two digits complete the hours and the entry moves on to the minutes: 07:45 is 7 * 60 + 45 =
    // 465. No Enter key follows, so the value must count without being confirmed.
    QTest::keyClicks(time, QStringLiteral("0745"));
    child<QDoubleSpinBox>(dayEditor, "newPowerEdit")->setValue(20);
    click(dayEditor, "addNewItemButton");
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{465, 2000}}));
    flushChange(day);
    LightScheduleDayItemDialog *row = shownPointRows().first();
    click(row, "editEnabledButton");
    auto *hour = child<QSpinBox>(row, "hourEdit");
    hour->setFocus();
    // With the old text selected, the typed digit replaces the 7 instead of being added to it.
    hour->selectAll();
    QTest::keyClicks(hour, QStringLiteral("9"));
    auto *minutes = child<QSpinBox>(row, "minEdit");
    minutes->selectAll();
    QTest::keyClicks(minutes, QStringLiteral("5"));
    click(row, "saveButton");
    // 9 * 60 + 5 = 545; the power stays at 2000 because it was not touched.
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{545, 2000}}));
}

// The module keeps one power per time of day: a second point at a time that is taken, new or
// moved there, is refused with a message and nothing is stored.
void TestLightScheduleEditors::secondPointAtATakenTimeIsRefusedWithAMessage()
{
    // The two points are at 06:30 and 10:00. The first attempt adds a new point at 06:30, the
    // second moves the 10:00 row there.
    DaySchedule *day = newDay("День", {{390, 7550}, {600, 1000}});
    dayEditor->setSchedule(day, true);
    child<QTimeEdit>(dayEditor, "newTimeOffsetEdit")->setTime(QTime(6, 30));
    child<QDoubleSpinBox>(dayEditor, "newPowerEdit")->setValue(10);
    click(dayEditor, "addNewItemButton");
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{390, 7550}, {600, 1000}}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=%1")
                       .arg(day->getId())),
             2);
    QCOMPARE(boxes->boxes.size(), 1);
    // The message has to name the time that is taken, so the operator can find the other point.
    QVERIFY2(boxes->boxes.first().text.contains(QStringLiteral("06:30")),
             qPrintable(boxes->boxes.first().text));
    flushChange(day);
    // The second row moved onto the first one's time.
    LightScheduleDayItemDialog *row = shownPointRows().at(1);
    click(row, "editEnabledButton");
    child<QSpinBox>(row, "hourEdit")->setValue(6);
    child<QSpinBox>(row, "minEdit")->setValue(30);
    click(row, "saveButton");
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{390, 7550}, {600, 1000}}));
    // One more message for the refused move. The row remains in editing, which is why the next
    // values can be entered without pressing the edit button again.
    QCOMPARE(boxes->boxes.size(), 2);
    // The same row kept at its own time with another power is no clash.
    child<QSpinBox>(row, "hourEdit")->setValue(10);
    child<QSpinBox>(row, "minEdit")->setValue(0);
    child<QDoubleSpinBox>(row, "powerEdit")->setValue(30);
    click(row, "saveButton");
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{390, 7550}, {600, 3000}}));
    // No third message: when a row is checked for a clash, its own stored time does not count.
    QCOMPARE(boxes->boxes.size(), 2);
}

void TestLightScheduleEditors::cancelShowsTheLastFilledValues()
{
    DaySchedule *day = newDay("День", {{480, 3000}});
    dayEditor->setSchedule(day, true);
    LightScheduleDayItemDialog *row = shownPointRows().value(0);
    QVERIFY(row);
    click(row, "editEnabledButton");
    // The stored point is 08:00 at 30 percent. Both values are changed and then dropped by the
    // cancel button.
    child<QSpinBox>(row, "hourEdit")->setValue(20);
    child<QDoubleSpinBox>(row, "powerEdit")->setValue(90);
    click(row, "cancelButton");
    QCOMPARE(child<QSpinBox>(row, "hourEdit")->value(), 8);
    QCOMPARE(child<QDoubleSpinBox>(row, "powerEdit")->value(), 30.0);
    QVERIFY(child<QSpinBox>(row, "hourEdit")->isReadOnly());
    QVERIFY(child<QPushButton>(row, "cancelButton")->isHidden());
    QVERIFY(!child<QPushButton>(row, "editEnabledButton")->isHidden());
    // Cancelling affects the row's widgets only; the point in the day schedule was never changed.
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{480, 3000}}));
}

void TestLightScheduleEditors::copyMakesANewDayScheduleAndShowsIt()
{
    // Contains both ends of the day and the small power 29, so a copy that shifted a time or lost
    // precision would be noticed.
    const QList<QPair<int, int>> points = {{0, 0}, {720, 10000}, {1440, 29}};
    DaySchedule *day = newDay("Оригинал", points);
    LightSchedule *schedule = newSchedule("График", {{1, day->getId()}});
    dayEditor->setSchedule(day, true);
    click(dayEditor, "copyButton");

    // After the click the editor is bound to the new object, which is how the test gets hold of
    // it.
    DaySchedule *copy = dayEditor->schedule();
    QVERIFY(copy);
    QVERIFY(copy != day);
    QVERIFY(copy->getId() > 0);
    // The copy is a registered object with an id of its own, so it can be found by that id like
    // any other day schedule.
    QCOMPARE(DaySchedule::getList().getById(copy->getId()), copy);
    QCOMPARE(copy->getCaption(), QStringLiteral("Новое расписание освещения"));
    QCOMPARE(child<QLineEdit>(dayEditor, "nameEdit")->text(),
             QStringLiteral("Новое расписание освещения"));
    QCOMPARE(pointsOf(copy), points);
    // The original must come out unchanged, which would fail if the copy had taken over its
    // points.
    QCOMPARE(pointsOf(day), points);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM light_schedule_days WHERE dayID=%1")
                       .arg(copy->getId())),
             3);
    QCOMPARE(shownPointRows().size(), 3);
    // The light schedule keeps the day schedule it used.
    QCOMPARE(recordsOf(schedule), (QList<QPair<int, int>> {{1, day->getId()}}));
}

void TestLightScheduleEditors::widgetsFollowTheRightAndAUserChange_data()
{
    QTest::addColumn<bool>("rightAtBinding");
    // -1: no change of user; else the right of the user who comes next.
    QTest::addColumn<int>("rightAfterChange");
    QTest::addColumn<bool>("enterEditMode");
    QTest::addColumn<bool>("mayEdit");
    QTest::newRow("with the right") << true << -1 << false << true;
    QTest::newRow("without the right") << false << -1 << false << false;
    // A right that is lost while editing has to close the editing at once, not at the next
    // binding.
    QTest::newRow("right lost in edit mode") << true << 0 << true << false;
    // The next user also has the right, but the editor still leaves edit mode: editing begins
    // again only when that user asks for it.
    QTest::newRow("right kept by the next user in edit mode") << true << 1 << true << true;
    QTest::newRow("right gained") << false << 1 << false << true;
}

void TestLightScheduleEditors::widgetsFollowTheRightAndAUserChange()
{
    QFETCH(bool, rightAtBinding);
    QFETCH(int, rightAfterChange);
    QFETCH(bool, mayEdit);
    DaySchedule *day = newDay("День", {{60, 100}, {120, 200}});
    LightSchedule *schedule = newSchedule("График", {{1, day->getId()}});

    // The right is in force before the schedules are bound, so the binding itself has to take it
    // into account.
    actWithScheduleRight(rightAtBinding);
    schedule->getDialog();
    day->getDialog();
    QFETCH(bool, enterEditMode);
    if (enterEditMode) {
        // Opens the light editor and each shown point row for editing, so that the change of user
        // finds widgets that must be put back.
        click(editor, "editEnableButton");
        for (LightScheduleDayItemDialog *row : shownPointRows())
            click(row, "editEnabledButton");
    }
    // -1 skips the change of user; 0 and 1 are the right of the user who follows.
    if (rightAfterChange >= 0)
        actWithScheduleRight(rightAfterChange == 1);

    // A change of user leaves the light schedule editor in view mode, with the new right.
    QVERIFY(child<QLineEdit>(editor, "captionEdit")->isReadOnly());
    QVERIFY(!child<QScrollArea>(editor, "scrollArea")->isEnabled());
    QVERIFY(child<QGroupBox>(editor, "addDayGroup")->isHidden());
    QVERIFY(!child<QPushButton>(editor, "editEnableButton")->isHidden());
    for (const char *name :
         {"editEnableButton", "pushButton", "delButton", "importButton", "exportButton"})
        QVERIFY2(child<QPushButton>(editor, name)->isEnabled() == mayEdit, name);
    LightScheduleItemDialog *recordRow = shownRecordRows().value(0);
    QVERIFY(recordRow);
    // The row is checked by hidden and read-only state and not by isEnabled(), because in view
    // mode the disabled scroll area makes its children report disabled whatever the right is.
    QCOMPARE(!child<QPushButton>(recordRow, "saveButton")->isHidden(), mayEdit);
    QCOMPARE(!child<QPushButton>(recordRow, "delButton")->isHidden(), mayEdit);
    QCOMPARE(child<QSpinBox>(recordRow, "dayIndexEdit")->isReadOnly(), !mayEdit);

    auto *name = child<QLineEdit>(dayEditor, "nameEdit");
    // A field can be locked by being disabled or by being read-only; the name is editable only if
    // neither applies.
    QCOMPARE(name->isEnabled() && !name->isReadOnly(), mayEdit);
    for (const char *button : {"delButton", "copyButton", "addNewItemButton"})
        QVERIFY2(child<QPushButton>(dayEditor, button)->isEnabled() == mayEdit, button);
    QCOMPARE(child<QDoubleSpinBox>(dayEditor, "newPowerEdit")->isEnabled(), mayEdit);
    QCOMPARE(shownPointRows().size(), 2);
    for (LightScheduleDayItemDialog *row : shownPointRows()) {
        QCOMPARE(!child<QPushButton>(row, "editEnabledButton")->isHidden(), mayEdit);
        // A user change shows the rows again, out of editing.
        if (rightAfterChange >= 0) {
            QVERIFY(child<QSpinBox>(row, "hourEdit")->isReadOnly());
            QVERIFY(child<QPushButton>(row, "saveButton")->isHidden());
        }
    }
}

void TestLightScheduleEditors::noChangeWithoutTheRight_data()
{
    QTest::addColumn<QString>("editorName");
    QTest::addColumn<QString>("slot");
    // Whether the slot belongs to the first shown row instead of the editor.
    QTest::addColumn<bool>("ofRow");
    QTest::addColumn<bool>("lostByUserChange");
    // Twelve slots, six for each editor, are tried once bound without the right and once with the
    // right lost in edit mode, which gives 24 data rows. A new slot that changes a schedule needs
    // its own line here.
    const struct
    {
        const char *editor;
        const char *slot;
        bool ofRow;
    } actions[] = {
        {"light", "on_pushButton_clicked", false},
        {"light", "on_captionEdit_editingFinished", false},
        {"light", "on_importButton_clicked", false},
        {"light", "on_delButton_clicked", false},
        {"light", "on_saveButton_clicked", true},
        {"light", "on_delButton_clicked", true},
        {"day", "on_addNewItemButton_clicked", false},
        {"day", "on_nameEdit_editingFinished", false},
        {"day", "on_copyButton_clicked", false},
        {"day", "on_delButton_clicked", false},
        {"day", "on_saveButton_clicked", true},
        {"day", "on_delButton_clicked", true},
    };
    for (const auto &action : actions) {
        for (bool lost : {false, true}) {
            const QString name = QStringLiteral("%1 %2%3, %4")
                                     .arg(action.editor, action.ofRow ? "row " : "", action.slot,
                                          lost ? "right lost in edit mode" : "bound without right");
            QTest::newRow(qPrintable(name)) << action.editor << action.slot << action.ofRow << lost;
        }
    }
}

void TestLightScheduleEditors::noChangeWithoutTheRight()
{
    QFETCH(QString, editorName);
    QFETCH(QString, slot);
    QFETCH(bool, ofRow);
    QFETCH(bool, lostByUserChange);
    DaySchedule *day = newDay("День", {{60, 100}});
    DaySchedule *other = newDay("Другой");
    LightSchedule *schedule = newSchedule("График", {{1, day->getId()}});
    // The file answer and the Yes below would let a slot carry on if it asked, so an unwanted
    // action cannot be hidden by a cancelled question.
    answerFiles(QStringLiteral("/nonexistent/schedule.xml"));
    boxes->answer = QMessageBox::Yes;

    // In the rows where the right is lost later it has to be there first, otherwise edit mode
    // could not be entered.
    actWithScheduleRight(lostByUserChange);
    editor->setSchedule(schedule);
    dayEditor->setSchedule(day, lostByUserChange);
    if (lostByUserChange) {
        click(editor, "editEnableButton");
        click(shownPointRows().value(0), "editEnabledButton");
        actWithScheduleRight(false);
    }
    // What the widgets would hand over, were the slots to act.
    child<QLineEdit>(editor, "captionEdit")->setText("Чужой");
    child<DBParamContainerListCombo>(editor, "addNewDayCombo")->setCurrentId(other->getId());
    child<QLineEdit>(dayEditor, "nameEdit")->setText("Чужой");
    QWidget *lightRow = shownRecordRows().value(0);
    QWidget *dayRow = shownPointRows().value(0);
    QVERIFY(lightRow && dayRow);
    child<QSpinBox>(lightRow, "dayIndexEdit")->setValue(77);
    child<QSpinBox>(dayRow, "hourEdit")->setValue(20);
    // Counted just before the call, so a schedule created or deleted by the slot shows up in the
    // comparison.
    const int objectRows = count("SELECT COUNT(*) FROM objects WHERE deleted = 0");

    QObject *target = editorName == "light" ? static_cast<QObject *>(editor) : dayEditor;
    if (ofRow)
        target = editorName == "light" ? lightRow : dayRow;
    // Calls the slot by name, past any hidden or disabled button, so the slot itself must check
    // the right. The result is verified because a misspelled name would otherwise change nothing
    // and look like a success.
    QVERIFY(QMetaObject::invokeMethod(target, qPrintable(slot)));

    QCOMPARE(schedule->getCaption(), QStringLiteral("График"));
    QCOMPARE(recordsOf(schedule), (QList<QPair<int, int>> {{1, day->getId()}}));
    QCOMPARE(day->getCaption(), QStringLiteral("День"));
    QCOMPARE(pointsOf(day), (QList<QPair<int, int>> {{60, 100}}));
    QCOMPARE(app()->getObject(schedule->getId()), static_cast<IDBParamContainer *>(schedule));
    QCOMPARE(app()->getObject(day->getId()), static_cast<IDBParamContainer *>(day));
    QCOMPARE(count("SELECT COUNT(*) FROM objects WHERE deleted = 0"), objectRows);
    // The whole table can be counted because init() emptied it; the one row is the record made
    // above.
    QCOMPARE(count("SELECT COUNT(*) FROM light_schedule"), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM light_schedule_days"), 1);
    QCOMPARE(boxes->boxes.size(), 0);
    // The refusal comes before any question, so neither a message box nor a file dialog may have
    // appeared.
    QVERIFY(boxes->asked.isEmpty());
}

void TestLightScheduleEditors::fileButtonsAskForAFileAndReportFailure_data()
{
    // An empty answer means that the operator cancels, and an empty box title that no message is
    // expected.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("boxTitle");
    // No file can be written into or read from a folder that does not exist.
    const QString missing = QStringLiteral("/nonexistent-folder/schedule.xml");
    QTest::newRow("export fails") << "exportButton" << missing << "save"
                                  << "Сохранить как..."
                                  << "Экспорт";
    QTest::newRow("export cancelled") << "exportButton"
                                      << ""
                                      << "save"
                                      << "Сохранить как..."
                                      << "";
    QTest::newRow("import fails") << "importButton" << missing << "open"
                                  << "Импортировать файл"
                                  << "Импорт";
    QTest::newRow("import cancelled") << "importButton"
                                      << ""
                                      << "open"
                                      << "Импортировать файл"
                                      << "";
}

void TestLightScheduleEditors::fileButtonsAskForAFileAndReportFailure()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(QString, boxTitle);
    DaySchedule *day = newDay("День", {{60, 100}});
    LightSchedule *schedule = newSchedule("График", {{1, day->getId()}});
    answerFiles(answer);
    editor->setSchedule(schedule);
    click(editor, "editEnableButton");
    // The import and export buttons are used in edit mode, so the click goes the way an operator's
    // would.
    click(editor, qPrintable(button));

    QCOMPARE(boxes->asked.size(), 1);
    QTEST(boxes->asked.first().kind, "kind");
    QTEST(boxes->asked.first().caption, "caption");
    QCOMPARE(boxes->asked.first().filter, QStringLiteral("XML (*.xml)"));
    // The question belongs to the editor window, so it appears on top of it.
    QCOMPARE(boxes->asked.first().parent, static_cast<QWidget *>(editor));
    if (boxTitle.isEmpty()) {
        QCOMPARE(boxes->boxes.size(), 0);
    } else {
        QCOMPARE(boxes->boxes.size(), 1);
        // A failure is reported as a warning with some text; the wording is left open because it
        // may depend on the system.
        QCOMPARE(boxes->boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes->boxes.first().title, boxTitle);
        QVERIFY(!boxes->boxes.first().text.isEmpty());
    }
    // A failed or cancelled file changes nothing.
    QCOMPARE(schedule->getCaption(), QStringLiteral("График"));
    QCOMPARE(recordsOf(schedule), (QList<QPair<int, int>> {{1, day->getId()}}));
}

void TestLightScheduleEditors::importWithoutAScheduleOnlyInforms()
{
    LightSchedule *schedule = newSchedule("График");
    answerFiles(QStringLiteral("/nonexistent-folder/schedule.xml"));
    editor->setSchedule(schedule);
    click(editor, "editEnableButton");
    // Deleting the bound schedule elsewhere unbinds the editor; the buttons keep their state.
    fixture.owned.append(schedule);
    // The schedule is deleted through the application and not through the editor's own button, so
    // the editor has to learn of it by itself.
    app()->delObject(schedule, nullptr);
    QVERIFY(!editor->schedule());
    QVERIFY(child<QPushButton>(editor, "importButton")->isEnabled());

    click(editor, "importButton");
    QCOMPARE(boxes->boxes.size(), 1);
    // With no schedule to import into, the button explains this and does not go on to the file
    // question, which the check of the asked list at the end confirms.
    QCOMPARE(boxes->boxes.first().kind, QStringLiteral("information"));
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Информация"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Для импорта необходимо сперва создать график"));
    // The export has nothing to write and asks for no file.
    click(editor, "exportButton");
    QVERIFY(boxes->asked.isEmpty());
    // Still the one box from the import, so the export stayed silent.
    QCOMPARE(boxes->boxes.size(), 1);
}

void TestLightScheduleEditors::deleteAsksAndUnbindsTheEditor_data()
{
    QTest::addColumn<bool>("lightEditor");
    QTest::addColumn<bool>("agree");
    QTest::newRow("light schedule, yes") << true << true;
    QTest::newRow("light schedule, no") << true << false;
    QTest::newRow("day schedule, yes") << false << true;
    QTest::newRow("day schedule, no") << false << false;
}

void TestLightScheduleEditors::deleteAsksAndUnbindsTheEditor()
{
    QFETCH(bool, lightEditor);
    QFETCH(bool, agree);
    DaySchedule *day = newDay("День", {{60, 100}});
    LightSchedule *schedule = newSchedule("График", {{1, day->getId()}});
    boxes->answer = agree ? QMessageBox::Yes : QMessageBox::No;
    // Both kinds of schedule are handled through their common base, so one test body serves both
    // editors.
    IDBParamContainer *object = lightEditor ? static_cast<IDBParamContainer *>(schedule) : day;
    QWidget *shownEditor = lightEditor ? static_cast<QWidget *>(editor) : dayEditor;
    // A deleted object leaves the application's list but stays in memory.
    fixture.owned.append(object);
    // Binds the editor that belongs to the object, without the test having to choose between the
    // two.
    object->getDialog();
    click(shownEditor, "delButton");

    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().kind, QStringLiteral("question"));
    // The question has to name the schedule that is about to be deleted.
    QVERIFY(boxes->boxes.first().text.contains(object->getCaption()));
    QCOMPARE(app()->getObject(object->getId()) == nullptr, agree);
    // Deleting marks the row and leaves it in the table, so the query reads the flag itself: 1
    // after Yes and 0 after No. If the row were missing, count() would give -1.
    QCOMPARE(count(QStringLiteral("SELECT deleted FROM objects WHERE id=%1").arg(object->getId())),
             agree ? 1 : 0);
    if (lightEditor) {
        // After No the editor keeps its schedule, rows and caption; after Yes all three are gone,
        // so nothing can be edited in a deleted schedule.
        QCOMPARE(editor->schedule() == nullptr, agree);
        QCOMPARE(shownRecordRows().isEmpty(), agree);
        QCOMPARE(child<QLineEdit>(editor, "captionEdit")->text().isEmpty(), agree);
    } else {
        QCOMPARE(dayEditor->schedule() == nullptr, agree);
        QCOMPARE(shownPointRows().isEmpty(), agree);
        QCOMPARE(dayEditor->isEnabled(), !agree);
    }
}

VELTONIMAR_TEST_MAIN(TestLightScheduleEditors)
#include "tst_lightscheduleeditors.moc"
