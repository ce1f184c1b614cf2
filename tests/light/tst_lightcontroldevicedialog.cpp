/*
 * Exercises the light module editor through its real widgets against a test database, and checks
 * what reaches the device object, the stored options and the plots. One editor instance, obtained
 * once from the application, is shared by the tests; each test binds it to a fresh device, types
 * or clicks, then compares the device, its pending flags and the recorded message boxes. Devices
 * and schedules go into a list owned by the fixture and are deleted after each run, once the
 * editor has been unbound. The logged-in user is global state, so full rights are restored before
 * each run. Refreshes are driven by emitting the device's own signals, which stand in for a
 * module's report.
 */
#include "events/forms/eventdialog.h"
#include "events/logprocessor.h"
#include "light/dayschedule.h"
#include "light/forms/histogramitem.h"
#include "light/forms/lightcontroldevicedialog.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "modelfixture.h"
#include "modelschema.h"
#include "polling/forms/guimodbusdeviceitem.h"
#include "recorders.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <memory>
#include <time.h>

namespace {

// The rights a test user holds.
enum Right { EditDevices = 1, EditSchedules = 2, ModifyDay = 4 };

// One histogram interval on the day axis with its height. The comparison is exact, with no
// tolerance, which suits the whole-number days and heights that the tests expect.
struct Bar
{
    double from, to, height;
    bool operator==(const Bar &o) const
    {
        return from == o.from && to == o.to && height == o.height;
    }
};
using Bars = QVector<Bar>;

// Picks histograms by colour, since colour is what tells the schedule, today's mark and the
// selection apart on the same plot. The intervals of all matching histograms are joined in the
// plot's item order. No matching histogram and a matching but empty one both give an empty list.
Bars barsOf(QwtPlot *plot, const QColor &color)
{
    Bars bars;
    for (QwtPlotItem *item : plot->itemList()) {
        auto *histogram = dynamic_cast<HistogramItem *>(item);
        if (!histogram || histogram->color() != color)
            continue;
        const HistogramItem::IntervalData &data = histogram->data();
        for (int i = 0; i < data.size(); ++i)
            bars.append(
                {data.intervals[i].minValue(), data.intervals[i].maxValue(), data.values[i]});
    }
    return bars;
}

// Matches on pen colour and keeps the plot's item order, which the graph test relies on when it
// takes the first or last curve.
QList<QwtPlotCurve *> curvesOf(QwtPlot *plot, const QColor &color)
{
    QList<QwtPlotCurve *> curves;
    for (QwtPlotItem *item : plot->itemList()) {
        auto *curve = dynamic_cast<QwtPlotCurve *>(item);
        if (curve && curve->pen().color() == color)
            curves.append(curve);
    }
    return curves;
}

// Copies the points out, so that a whole curve can be compared with one expected list.
QVector<QPointF> samplesOf(const QwtPlotCurve *curve)
{
    QVector<QPointF> points;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points.append(curve->sample(int(i)));
    return points;
}

// The module's wall-clock time of a local date and time.
QString moduleSeconds(const QDateTime &local)
{
    // The value is returned as text because the device parameters are filled through
    // setFromString.
    return QString::number(LightControlDevice::toSecondsSince2000(local));
}

} // namespace

Q_DECLARE_METATYPE(Bar)

class TestLightControlDeviceDialog : public QObject
{
    Q_OBJECT

public:
    // Fixes the zone to one with summer time, so that the row crossing 31 March 2024 gives the
    // same result on any machine. Local times are converted from then on, so this has to come
    // before the first of them; tzset makes the C library read the new TZ.
    static void initMain()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

private slots:
    // Qt Test calls initTestCase and cleanupTestCase once, and init and cleanup around each test
    // function, again for each data row. A test with several rows therefore gets a freshly unbound
    // editor and new objects per row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void getDialogBindsTheOneEditorAndFillsIt();
    void saveWritesOnlyWhatTheOperatorChanged_data();
    void saveWritesOnlyWhatTheOperatorChanged();
    void editGuardHoldsInputUntilItTimesOut();
    void saveChangesARaisedEventsSetupAndKeepsItRaised();
    void rightsFollowTheUserAndAreCheckedAgain_data();
    void rightsFollowTheUserAndAreCheckedAgain();
    void setDayPutsDayOneAtTheRightMidnight_data();
    void setDayPutsDayOneAtTheRightMidnight();
    void uploadAsksAboutAMissingDayOne_data();
    void uploadAsksAboutAMissingDayOne();
    void graphShowsRecordsTodayAndTheClickedDay();
    void refusedUploadIsShownInTheEditorAndOnTheBlock();

private:
    IVeltoApplication *app() const { return getApplication(); }
    LightControlDevice *newDevice(int id);
    User *newUser(int rights);
    void actAs(int rights);
    // A light schedule with records at the given days, each running its own day schedule.
    LightSchedule *newSchedule(int id, const QString &caption, const QList<int> &startDays);
    // The module's clock at that local time, its schedule started at midnight `day` days
    // before, so that the shown day number is day + 1.
    void setClock(LightControlDevice *device, const QDateTime &clock, int day);
    // Finds a widget by its object name and type, so the names used in the tests must match those
    // in the form. A failed lookup gives null after a warning that says which name was wanted.
    template<class T> T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }

    // Must stay declared before the two references below: members are initialised in order of
    // declaration, and both are bound to parts of this one.
    ModelFixture fixture;
    std::unique_ptr<TestDatabase> &db = fixture.db;
    // Guarded pointers become null when their object is destroyed elsewhere, so an entry does not
    // dangle if a test's object goes early.
    QList<QPointer<QObject>> &owned = fixture.owned;
    // Keyed by the rights mask, so actAs can only be given a mask for which initTestCase made a
    // user: 0, 1, 4 or 7.
    QMap<int, User *> users;
    // Borrowed from the application and not deleted here. It outlives the devices it is bound to,
    // hence the unbinding in cleanup.
    LightControlDeviceDialog *dialog = nullptr;
    int nextUserId = 8900;
    // Gives each row of the save test an id of its own, so that options stored by an earlier row
    // cannot be mistaken for those of the current one.
    int nextDeviceId = 8201;
};

void TestLightControlDeviceDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("lightcontroldevicedialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // No rights, devices only, day only and all three, that is the masks 0, 1, 4 and 7. Users are
    // made once and kept for the whole run, because the login in actAs compares by pointer.
    for (int rights :
         {0, int(EditDevices), int(ModifyDay), EditDevices | EditSchedules | ModifyDay})
        users.insert(rights, newUser(rights));

    // The application installs the editor as the module's one editor.
    LightControlDevice probe;
    // The probe exists only to make the application hand out its editor. It is a local object
    // while the editor lives on, so the editor has to be unbound before this function ends.
    dialog = qobject_cast<LightControlDeviceDialog *>(probe.getDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->device(), &probe);
    QCOMPARE(LightControlDeviceDialog::instance(), dialog);
    QVERIFY(!dialog->parent());
    dialog->setDevice(nullptr);
    // A fixed size and a window that is really exposed give the plot canvas a geometry, which the
    // pixel arithmetic and mouse clicks of the graph test need.
    dialog->resize(800, 700);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestLightControlDeviceDialog::init()
{
    // A rights test may have left a weaker user logged in; without this the next test would find
    // its widgets locked.
    actAs(EditDevices | EditSchedules | ModifyDay);
}

void TestLightControlDeviceDialog::cleanup()
{
    // Unbinding comes first, so that the editor no longer refers to a device when the fixture
    // deletes it.
    dialog->setDevice(nullptr);
    fixture.deleteObjects(app());
}

void TestLightControlDeviceDialog::cleanupTestCase()
{
    // The current user is one of the objects deleted next, so the session has to end before they
    // go.
    User::logout();
    qDeleteAll(users);
    fixture.tearDown();
}

// Builds a user with the rights in the mask and the default password, which is the one actAs logs
// in with.
User *TestLightControlDeviceDialog::newUser(int rights)
{
    auto *user = new User;
    user->setId(nextUserId++);
    user->setName(QStringLiteral("operator%1").arg(rights));
    user->setEditDeviceRole(rights & EditDevices);
    user->setEditScheduleRole(rights & EditSchedules);
    user->setEditDayModifyRole(rights & ModifyDay);
    user->resetPasswordToDefault();
    // Sessions name their user by its stored object.
    if (!insertObjectRow(*db, user->getId(), "User"))
        qWarning() << db->lastAdminError();
    return user;
}

// Switches the session to the user with exactly these rights, and checks that the switch took
// effect. The editor may be bound at that moment; the rights test depends on this.
void TestLightControlDeviceDialog::actAs(int rights)
{
    QVERIFY(users.value(rights)->login(User::defaultPassword()));
    QCOMPARE(User::currentUser(), users.value(rights));
}

// Prepares a device in the order the steps depend on: its id, then its row in the objects table,
// then ids for its options, and only then is it registered and switched on. Failures are printed
// rather than checked with QVERIFY, which returns without a value and so cannot be used in a
// function that returns a pointer.
LightControlDevice *TestLightControlDeviceDialog::newDevice(int id)
{
    auto *device = new LightControlDevice;
    device->setId(id);
    owned.append(device);
    // Some ids come back: 8401 serves two tests, and 8501 and 8602 are used again for each data
    // row. The row is inserted only when the table does not have it yet.
    const bool stored
        = !db->adminQuery(QStringLiteral("SELECT id FROM objects WHERE id = %1").arg(id)).isEmpty();
    if (!stored && !insertObjectRow(*db, id, "LightControlDevice"))
        qWarning() << db->lastAdminError();
    QString failed;
    if (!giveOptionIds(*db, device->getParams(), &failed))
        qWarning() << "no option id for" << failed;
    app()->addObject(device);
    device->switchOn();
    return device;
}

// Derives all ids from the schedule's id so that they do not collide within a test. With id 8101
// and start days {1, 8} the day schedules are 8111 and 8112, the point ids run from 81010 to 81013
// and the record ids are 81010 and 81011.
LightSchedule *TestLightControlDeviceDialog::newSchedule(int id, const QString &caption,
                                                         const QList<int> &startDays)
{
    auto *schedule = new LightSchedule;
    schedule->setId(id);
    schedule->setCaption(caption);
    owned.append(schedule);
    app()->addObject(schedule);
    for (int i = 0; i < startDays.size(); ++i) {
        auto *day = new DaySchedule;
        day->setId(id + 10 + i);
        day->setCaption(QStringLiteral("%1, профиль %2").arg(caption).arg(i + 1));
        // Points in hundredths of a percent: 7:00 at 20.50 %, 12:00 at (30 + i) %.
        day->setPoint(id * 10 + 2 * i, 420, 2050);
        // The second point differs per profile, which lets a test tell them apart: the first
        // reaches 3000, or 30 %, and the second 3100, or 31 %.
        day->setPoint(id * 10 + 2 * i + 1, 720, 3000 + 100 * i);
        owned.append(day);
        app()->addObject(day);
        // The record refers to the day schedule by id, so the day is registered with the
        // application beforehand.
        schedule->setRecord(id * 10 + i, startDays[i], day->getId());
    }
    return schedule;
}

void TestLightControlDeviceDialog::setClock(LightControlDevice *device, const QDateTime &clock,
                                            int day)
{
    // Goes back by calendar days and takes local midnight, so a clock change in between does not
    // shift the start. A clock on 10 March with day 4 gives 6 March 00:00, which the editor shows
    // as day 5.
    const QDateTime start(clock.date().addDays(-day), QTime(0, 0), Qt::LocalTime);
    QVERIFY(device->findParamByName("lightDevice.currentDT")->setFromString(moduleSeconds(clock))
            > 0);
    QVERIFY(device->findParamByName("lightDevice.startTime")->setFromString(moduleSeconds(start))
            > 0);
}

void TestLightControlDeviceDialog::getDialogBindsTheOneEditorAndFillsIt()
{
    LightSchedule *schedule = newSchedule(8101, QStringLiteral("Весна"), {1, 8});
    LightControlDevice *device = newDevice(8001);
    // The device is filled before the editor is asked for, so the checks below show that binding
    // alone fills the widgets, without a change signal.
    device->setReadTime(7000);
    device->setMaxLightPower(12345);
    device->setReleOnLightPower(-1);
    device->setMaxDeltaDT(150);
    device->setAutoSyncDTPeriod(0);
    device->setScheduleId(schedule->getId());
    // Powers are held in hundredths of a percent: 9050 is shown as 90.5, just as the 12345 set
    // above is entered as 123.45.
    QVERIFY(device->findParamByName("lightDevice.currentMaxLightPowerSetup")->setFromString("9050")
            > 0);
    QVERIFY(device->findParamByName("lightDevice.currentDeltaDT")->setFromString("-7") > 0);
    setClock(device, QDateTime(QDate(2024, 3, 10), QTime(15, 20, 5)), 4);

    QCOMPARE(device->getDialog(), static_cast<IBaseDialog *>(dialog));
    QCOMPARE(dialog->device(), device);
    QCOMPARE(child<QSpinBox>("requestPeriodMilisec")->value(), 7000);
    QCOMPARE(child<QDoubleSpinBox>("maxLightPower")->value(), 123.45);
    // The stored "adopt" and "off" are shown as such, not clamped to an entry value.
    QCOMPARE(child<QDoubleSpinBox>("releOnLightPower")->text(),
             QStringLiteral("принять из устройства"));
    QCOMPARE(child<QSpinBox>("autoSyncDTPeriod")->text(), QStringLiteral("выкл"));
    QCOMPARE(child<QSpinBox>("maxDeltaDT")->value(), 150);
    QCOMPARE(child<DBParamContainerListCombo>("schedule")->getCurrentId(), schedule->getId());
    QCOMPARE(child<QLabel>("realMaxLightPower")->text(), QStringLiteral("90.5"));
    // isHidden reports the label's own explicit state. isVisible would also be false whenever the
    // label sits on a tab page that is not in front.
    QVERIFY(!child<QLabel>("realMaxLightPower")->isHidden());
    QCOMPARE(child<QLabel>("currentDT")->text(), QStringLiteral("15:20:05 10.03.2024"));
    QCOMPARE(child<QLabel>("currentDTDelta")->text(), QStringLiteral("(-7)"));
    QCOMPARE(child<QLabel>("startTime")->text(), QStringLiteral("00:00:00 06.03.2024"));
    // The clock is on 10 March and the start on 6 March; four days have passed and the first
    // counts as day 1, hence 5.
    QCOMPARE(child<QSpinBox>("dayIndex")->value(), 5);
    QVERIFY(child<QLabel>("isWritingStartTime")->isHidden());
    QVERIFY(child<QLabel>("wrongScheduleLabel")->isHidden());
    QCOMPARE(child<EventDialog>("bigTimeDelta")->getEventName(),
             QStringLiteral("Событие большой разницы времени"));
    // Filling the widgets from the device must not count as typing, or the edit guard would block
    // the next refresh.
    QVERIFY(!dialog->isEditing());

    // The module reports a wrong schedule: the label follows the next refresh.
    device->getWrongScheduleEvent()->setActive(true, QJsonObject());
    // The label is checked after a change signal, since that is what makes the editor read the
    // event's state again.
    emit device->changed();
    QVERIFY(!child<QLabel>("wrongScheduleLabel")->isHidden());
    QCOMPARE(dialog->scheduleGraph()->title().text(),
             QStringLiteral("Расписание: не соответствует"));

    // A deleted module unbinds the editor.
    emit device->deleted();
    // Only the signal is emitted; the object itself still exists until cleanup. The editor must
    // let go on the signal alone.
    QCOMPARE(dialog->device(), nullptr);
}

void TestLightControlDeviceDialog::saveWritesOnlyWhatTheOperatorChanged_data()
{
    // Stored lamp power, relay threshold and auto-sync period; what the operator types
    // (a widget, a value; no widget: only the name changes); what the module then holds
    // and whether the power write is requested.
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<double>("typed");
    QTest::addColumn<QList<int>>("saved");
    QTest::addColumn<int>("readTime");
    QTest::addColumn<bool>("powerWrite");
    const QList<int> adoptAndOff {-1, -1, 0};
    QTest::newRow("nothing changed") << QList<int> {5000, 2000, 60} << QString() << 0.0
                                     << QList<int> {5000, 2000, 60} << 5000 << false;
    // Here -1 means the value is adopted from the device and 0 means no automatic sync. Both lie
    // outside normal entry, so a save that read each widget back blindly could overwrite them.
    QTest::newRow("only the name: adopt and off survive")
        << adoptAndOff << QStringLiteral("name") << 0.0 << adoptAndOff << 5000 << false;
    QTest::newRow("lamp power rounded") << adoptAndOff << QStringLiteral("maxLightPower") << 123.45
                                        << QList<int> {12345, -1, 0} << 5000 << true;
    // In binary floating point 0.29 * 100 comes out slightly below 29. Truncation would store 28,
    // rounding stores 29.
    QTest::newRow("relay threshold rounded, not truncated")
        << QList<int> {5000, 2000, 60} << QStringLiteral("releOnLightPower") << 0.29
        << QList<int> {5000, 29, 60} << 5000 << true;
    // One step below zero is how adopt is entered: -0.01 * 100 gives the stored -1. It is still a
    // change from 5000, so the power write is requested.
    QTest::newRow("lamp power back to adopt")
        << QList<int> {5000, 2000, 60} << QStringLiteral("maxLightPower") << -0.01
        << QList<int> {-1, 2000, 60} << 5000 << true;
    // The sync period and the read period below are saved without requesting a power write; only
    // the two power values do that.
    QTest::newRow("auto-sync switched on") << adoptAndOff << QStringLiteral("autoSyncDTPeriod")
                                           << 15.0 << QList<int> {-1, -1, 15} << 5000 << false;
    QTest::newRow("read period only") << adoptAndOff << QStringLiteral("requestPeriodMilisec")
                                      << 9000.0 << adoptAndOff << 9000 << false;
}

void TestLightControlDeviceDialog::saveWritesOnlyWhatTheOperatorChanged()
{
    QFETCH(QList<int>, stored);
    QFETCH(QString, widget);
    QFETCH(double, typed);
    QFETCH(QList<int>, saved);
    QFETCH(int, readTime);
    QFETCH(bool, powerWrite);
    const int id = nextDeviceId++;
    LightControlDevice *device = newDevice(id);
    device->setName(QStringLiteral("Модуль"));
    device->setMaxLightPower(stored[0]);
    device->setReleOnLightPower(stored[1]);
    device->setAutoSyncDTPeriod(stored[2]);
    dialog->setDevice(device);
    // Neither the setters nor binding the editor may request a write, otherwise the flag checked
    // after the save would prove nothing.
    QCOMPARE(device->getPendingFlags(), 0u);

    if (widget == QLatin1String("name")) {
        child<QLineEdit>("nameEdit")->setText(QStringLiteral("Теплица 2"));
    } else if (widget.isEmpty()) {
    } else if (auto *box = dialog->findChild<QDoubleSpinBox *>(widget)) {
        // The lookup is by type as well as name, so it finds nothing for a whole-number box, and
        // the branch below then handles that one.
        box->setValue(typed);
    } else {
        auto *intBox = dialog->findChild<QSpinBox *>(widget);
        QVERIFY(intBox);
        if (intBox)
            intBox->setValue(int(typed));
    }
    // Typing a name does not start the edit guard, while changing a spin box does. The save must
    // still pick up the name.
    QCOMPARE(dialog->isEditing(), !widget.isEmpty() && widget != QLatin1String("name"));
    MessageBoxRecorder boxes;
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);

    QVERIFY(!dialog->isEditing());
    QVERIFY(boxes.boxes.isEmpty());
    const QList<int> held = {device->getMaxLightPower(), device->getReleOnLightPower(),
                             device->getAutoSyncDTPeriod()};
    QCOMPARE(held, saved);
    QCOMPARE(device->getReadTime(), readTime);
    // 120 is what a new device holds. No row touches this field, so it shows that saving leaves an
    // unedited value alone.
    QCOMPARE(device->getMaxDeltaDT(), 120);
    QCOMPARE(bool(device->getPendingFlags() & LightControlDevice::PendingPowerWrite), powerWrite);
    // A lamp power that was -1 and stays -1 has no stored option. Going from 5000 to -1 is
    // different: there the text "-1" must be stored, or the old 5000 would remain.
    QCOMPARE(db->storedOption(id, QStringLiteral("lightDevice.maxLightPower")),
             saved[0] == -1 && stored[0] == -1 ? QStringLiteral("<none>")
                                               : QString::number(saved[0]));
    if (widget == QLatin1String("name"))
        QCOMPARE(device->getCaption(), QStringLiteral("Теплица 2"));
}

void TestLightControlDeviceDialog::editGuardHoldsInputUntilItTimesOut()
{
    LightControlDevice *device = newDevice(8301);
    dialog->setDevice(device);
    // The device still holds 5000, so the box and the device now disagree, and a refresh during
    // editing would show up as a lost 12000.
    child<QSpinBox>("requestPeriodMilisec")->setValue(12000);
    QVERIFY(dialog->isEditing());
    emit device->changed();
    QCOMPARE(child<QSpinBox>("requestPeriodMilisec")->value(), 12000);

    // The timeout slot is called directly, which spares the test the real wait. Ending the edit
    // saves nothing: the next refresh brings back 5000, and the device never received 12000.
    dialog->onTimerEditTimeout();
    QVERIFY(!dialog->isEditing());
    emit device->changed();
    QCOMPARE(child<QSpinBox>("requestPeriodMilisec")->value(), 5000);
    QCOMPARE(device->getReadTime(), 5000);
}

void TestLightControlDeviceDialog::saveChangesARaisedEventsSetupAndKeepsItRaised()
{
    LightControlDevice *device = newDevice(8401);
    VeltoEvent *wrongSchedule = device->getWrongScheduleEvent();
    // Counts the journal entries. The count has to stay at one through the save and the repeated
    // report, which shows that the event was not raised anew.
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    wrongSchedule->setActive(true, QJsonObject());
    QVERIFY(VeltoEvent::isRaisedState(wrongSchedule->getState()));
    QCOMPARE(journal.count(), 1);
    // The ids of the open record are kept to compare after the save; a replaced or reset event
    // would not carry the same ones.
    const QList<int> records = wrongSchedule->getRecordIds();
    dialog->setDevice(device);

    // The operator words the alarm anew and saves, while the module still reports it.
    auto *editor = child<EventDialog>("wrongScheduleEvent");
    QVERIFY(editor);
    auto *message = editor->findChild<QLineEdit *>(QStringLiteral("edtMessageAlarm"));
    QVERIFY(message);
    message->setText(QStringLiteral("График теплицы не тот"));
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);

    // The same event, still raised with its open record; only its setup changed.
    QCOMPARE(device->getWrongScheduleEvent(), wrongSchedule);
    QCOMPARE(wrongSchedule->getMessage(), QStringLiteral("График теплицы не тот"));
    QVERIFY(VeltoEvent::isRaisedState(wrongSchedule->getState()));
    QCOMPARE(wrongSchedule->getRecordIds(), records);
    QVERIFY(VeltoEvent::getActiveEvents().contains(wrongSchedule));
    // The stored text is compared with the event's own setup string, so the new wording has to be
    // in the database and not just in memory.
    QCOMPARE(db->storedOption(8401, QStringLiteral("lightDevice.wrongScheduleEvent")),
             wrongSchedule->toSetupString());

    // The next report of the condition raises nothing a second time; its end is the return
    // of that raise, waiting for its acknowledgement.
    wrongSchedule->setActive(true, QJsonObject());
    QCOMPARE(journal.count(), 1);
    wrongSchedule->setActive(false, QJsonObject());
    // The state is reached only if the event still knew it was raised; a save that had cleared the
    // state would leave nothing to return from.
    QCOMPARE(wrongSchedule->getState(), int(VeltoEvent::StateIsWaiting));
}

void TestLightControlDeviceDialog::rightsFollowTheUserAndAreCheckedAgain_data()
{
    // The user when the editor is bound, the user who then logs in, and what the latter may do.
    QTest::addColumn<int>("boundBy");
    QTest::addColumn<int>("user");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("day");
    const int all = EditDevices | EditSchedules | ModifyDay;
    QTest::newRow("all rights") << all << all << true << true;
    QTest::newRow("all rights, then none") << all << 0 << false << false;
    QTest::newRow("all rights, then the day only") << all << int(ModifyDay) << false << true;
    // The opposite direction to the rows above: widgets locked when the editor was bound have to
    // open up after the login.
    QTest::newRow("none, then devices only") << 0 << int(EditDevices) << true << false;
}

void TestLightControlDeviceDialog::rightsFollowTheUserAndAreCheckedAgain()
{
    QFETCH(int, boundBy);
    QFETCH(int, user);
    QFETCH(bool, edit);
    QFETCH(bool, day);
    LightControlDevice *device = newDevice(8401);
    setClock(device, QDateTime(QDate(2024, 5, 2), QTime(9, 0)), 0);
    // The editor is bound under the first user and not bound again after the second login, so the
    // widget states below can be right only if the editor follows the login itself.
    actAs(boundBy);
    dialog->setDevice(device);
    actAs(user);

    // Spin boxes are made read-only while the combo box and buttons are disabled, so the two
    // groups are checked by different properties. The common base class covers both whole-number
    // and decimal boxes.
    for (const char *name : {"requestPeriodMilisec", "maxLightPower", "releOnLightPower",
                             "maxDeltaDT", "autoSyncDTPeriod"})
        QVERIFY2(child<QAbstractSpinBox>(name)->isReadOnly() == !edit, name);
    for (const char *name : {"schedule", "uploadSchedule", "synchDT", "saveButton"})
        QVERIFY2(child<QWidget>(name)->isEnabled() == edit, name);
    for (const char *name : {"startEvent", "wrongSetupEvent", "wrongScheduleEvent",
                             "writeCompleteEvent", "writeErrorEvent", "bigTimeDelta"}) {
        auto *editor = child<EventDialog>(name);
        QVERIFY2(editor->findChild<QComboBox *>("cmbType")->isEnabled() == edit,
                 qPrintable(editor->objectName()));
        QVERIFY2(editor->findChild<QLineEdit *>("edtMessageAlarm")->isReadOnly() == !edit,
                 qPrintable(editor->objectName()));
    }
    QCOMPARE(child<QLineEdit>("nameEdit")->isEnabled(), edit);
    QCOMPARE(child<QSpinBox>("dayIndex")->isReadOnly(), !day);
    QCOMPARE(child<QPushButton>("setDayButton")->isEnabled(), day);

    // The slots check the right again: they are reached past a disabled button as well.
    MessageBoxRecorder boxes;
    // Read-only blocks the operator's typing but not setValue, so there is a changed value for
    // save to refuse.
    child<QDoubleSpinBox>("maxLightPower")->setValue(50);
    dialog->save();
    // An allowed save stores 50 % as 5000. A refused one leaves the -1 of a new device.
    QCOMPARE(device->getMaxLightPower(), edit ? 5000 : -1);
    QCOMPARE(bool(device->getPendingFlags() & LightControlDevice::PendingPowerWrite), edit);
    dialog->on_synchDT_clicked();
    QCOMPARE(bool(device->getPendingFlags() & LightControlDevice::PendingTimeSync), edit);
    dialog->on_setDayButton_clicked();
    // Zero means that no start time is waiting to be written. The day right alone decides this,
    // independently of the right to edit devices.
    QCOMPARE(device->getWriteStartDTSeconds() != 0, day);

    QStringList refused;
    for (const MessageBoxRecorder::Box &box : boxes.boxes) {
        QCOMPARE(box.kind, QStringLiteral("warning"));
        refused.append(box.text);
    }
    // Warnings are expected in the order of the calls above: save, time sync, day. A user with the
    // day right only gets the first two, one with the device right only gets the last, and one
    // without rights gets all three.
    QStringList expected;
    if (!edit)
        expected << QStringLiteral("У пользователя «%1» нет права изменять эти настройки. "
                                   "Изменения не сохранены.")
                        .arg(User::currentUser()->getCaption())
                 << QStringLiteral("Недостаточно прав для синхронизации времени устройства");
    if (!day)
        expected << QStringLiteral("Недостаточно прав для изменения дня графика освещения");
    QCOMPARE(refused, expected);
}

void TestLightControlDeviceDialog::setDayPutsDayOneAtTheRightMidnight_data()
{
    QTest::addColumn<QDateTime>("clock");
    QTest::addColumn<int>("dayIndex");
    QTest::addColumn<QDateTime>("start");
    const QDateTime clock(QDate(2024, 3, 10), QTime(15, 20, 5));
    QTest::newRow("day 1 is today") << clock << 1 << QDateTime(QDate(2024, 3, 10), QTime(0, 0));
    // Day 5 on 10 March means that four days have passed, so day 1 began on 6 March at midnight.
    QTest::newRow("day 5") << clock << 5 << QDateTime(QDate(2024, 3, 6), QTime(0, 0));
    // Across the change to summer time on 31 March the days are still wall-clock days.
    QTest::newRow("across summer time") << QDateTime(QDate(2024, 4, 2), QTime(0, 30)) << 4
                                        << QDateTime(QDate(2024, 3, 30), QTime(0, 0));
}

void TestLightControlDeviceDialog::setDayPutsDayOneAtTheRightMidnight()
{
    QFETCH(QDateTime, clock);
    QFETCH(int, dayIndex);
    QFETCH(QDateTime, start);
    LightControlDevice *device = newDevice(8501);
    // The start is set to today, so the editor shows day 1. In the first row setValue(1) therefore
    // changes nothing, and the button still has to write the start time.
    setClock(device, clock, 0);
    dialog->setDevice(device);
    child<QSpinBox>("dayIndex")->setValue(dayIndex);
    QTest::mouseClick(child<QPushButton>("setDayButton"), Qt::LeftButton);

    QVERIFY(!dialog->isEditing());
    // Day 4 on 2 April must give midnight on 30 March. Three times 24 elapsed hours back from
    // midnight on 2 April would end at 23:00 on 29 March, because 31 March has only 23 hours.
    QCOMPARE(device->getWriteStartDTSeconds(), LightControlDevice::toSecondsSince2000(start));
    // The label may appear a little after the click, so the check is repeated until it holds or
    // times out.
    QTRY_VERIFY(!child<QLabel>("isWritingStartTime")->isHidden());
}

void TestLightControlDeviceDialog::uploadAsksAboutAMissingDayOne_data()
{
    QTest::addColumn<QList<int>>("startDays");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("uploaded");
    // The prepared answer is No, so the upload in this row can only come from not asking at all.
    QTest::newRow("has day 1") << QList<int> {1, 8} << int(QMessageBox::No) << false << true;
    QTest::newRow("no day 1, yes") << QList<int> {3, 8} << int(QMessageBox::Yes) << true << true;
    QTest::newRow("no day 1, no") << QList<int> {3, 8} << int(QMessageBox::No) << true << false;
    // Escape is neither Yes nor No and stands for closing the box. Only an explicit Yes may
    // upload.
    QTest::newRow("empty schedule, closed")
        << QList<int>() << int(QMessageBox::Escape) << true << false;
}

void TestLightControlDeviceDialog::uploadAsksAboutAMissingDayOne()
{
    QFETCH(QList<int>, startDays);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, uploaded);
    LightSchedule *schedule = newSchedule(8601, QStringLiteral("Лето"), startDays);
    LightControlDevice *device = newDevice(8602);
    dialog->setDevice(device);
    // The schedule is chosen in the editor only and the device does not have it yet. This is what
    // lets the end of the test tell whether the upload saved it.
    child<DBParamContainerListCombo>("schedule")->setCurrentId(schedule->getId());
    QVERIFY(dialog->isEditing());

    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    QTest::mouseClick(child<QPushButton>("uploadSchedule"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), asked ? 1 : 0);
    if (asked) {
        const MessageBoxRecorder::Box &box = boxes.boxes.first();
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QCOMPARE(box.title, QStringLiteral("Запись расписания в устройство"));
        QCOMPARE(box.text,
                 QStringLiteral("Расписание 'Лето' не содержит день с номером 1\nи может "
                                "работать некорректно.\nЗаписать?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so pressing Enter without reading does not upload a doubtful
        // schedule.
        QCOMPARE(box.defaultButton, QMessageBox::No);
    }
    QCOMPARE(bool(device->getPendingFlags() & LightControlDevice::PendingScheduleUpload), uploaded);
    // The upload saves the chosen schedule first; a declined one saves nothing.
    QCOMPARE(device->getSchedule(), uploaded ? schedule : nullptr);
    // After a refusal the choice is still an unsaved edit in the form, so the operator can correct
    // it.
    QCOMPARE(dialog->isEditing(), !uploaded);
}

void TestLightControlDeviceDialog::graphShowsRecordsTodayAndTheClickedDay()
{
    LightSchedule *schedule = newSchedule(8701, QStringLiteral("Осень"), {1, 8, 15});
    LightControlDevice *device = newDevice(8702);
    device->setScheduleId(schedule->getId());
    // Day 7 puts the start on 13 October, so the clock on 20 October falls on day 8, exactly where
    // the second record begins.
    setClock(device, QDateTime(QDate(2024, 10, 20), QTime(13, 45, 30)), 7);
    // The graph's tab is brought to the front and given a moment to lay out, because the canvas
    // width decides which pixel belongs to which day.
    child<QTabWidget>("tabSheduleGraph")->setCurrentIndex(5);
    QTest::qWait(20);
    dialog->setDevice(device);
    QCOMPARE(child<QSpinBox>("dayIndex")->value(), 8);

    QwtPlot *graph = dialog->scheduleGraph();
    QCOMPARE(graph->title().text(), QStringLiteral("Расписание: Осень"));
    // Each bar runs from its record's day to the next one, with heights rising by 10. A flat bar
    // covers the time before day 1, and the last bar, with no successor, is drawn 100 days long,
    // from 15 to 115.
    QCOMPARE(barsOf(graph, Qt::darkCyan),
             (Bars {{0, 1, 0}, {1, 8, 10}, {8, 15, 20}, {15, 115, 30}}));
    // Today's mark is one day wide, from 8 to 9, and its 22 rises above the 20 of the bar it
    // stands on.
    QCOMPARE(barsOf(graph, Qt::darkRed), (Bars {{8, 9, 22}}));
    QCOMPARE(barsOf(graph, Qt::darkGreen), Bars());
    QVERIFY(!graph->axisEnabled(QwtPlot::yLeft));

    // A click on day 8 of the canvas: day 8 lies on two bars, the later one is selected and
    // the day graph gets both profiles, titled with the later one.
    QwtPlotCanvas *canvas = qobject_cast<QwtPlotCanvas *>(graph->canvas());
    QVERIFY(canvas);
    const QwtScaleMap map = graph->canvasMap(QwtPlot::xBottom);
    // Aims slightly inside day 8 and rounds up, so that rounding to a whole pixel cannot fall back
    // to day 7. The next check confirms this for the actual canvas width.
    const int x = int(std::ceil(map.transform(8.2)));
    QVERIFY(map.invTransform(x) >= 8 && map.invTransform(x) < 9);
    // A press alone is sent, without a release, so the selection has to react to the press.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(x, canvas->height() / 2));
    QCOMPARE(dialog->getSelectedDay(), 8);
    QCOMPARE(barsOf(graph, Qt::darkGreen), (Bars {{8, 15, 20}}));
    QwtPlot *day = dialog->dayGraph();
    QCOMPARE(day->title().text(), QStringLiteral("Осень, профиль 2"));
    const QList<QwtPlotCurve *> profiles = curvesOf(day, Qt::green);
    // Day 8 is the end of the bar 1 to 8 and the start of the bar 8 to 15, so both profiles are
    // drawn.
    QCOMPARE(profiles.size(), 2);
    // Times are seconds of the day, 7:00 being 420 * 60. The stored 2050 appears as 20, so the
    // fraction of a percent is dropped, and 3100 appears as 31.
    QCOMPARE(samplesOf(profiles.last()),
             (QVector<QPointF> {QPointF(420 * 60, 20), QPointF(720 * 60, 31)}));
    const QList<QwtPlotCurve *> clockLines = curvesOf(day, Qt::red);
    QCOMPARE(clockLines.size(), 2);
    // The clock reads 13:45:30, but the line stands at the full minute, 49500 seconds; the 30
    // seconds are left out.
    const double clock = (13 * 60 + 45) * 60;
    QCOMPARE(samplesOf(clockLines.first()),
             (QVector<QPointF> {QPointF(clock, 100), QPointF(clock, 0)}));

    // The selection survives a refresh from the module.
    emit device->changed();
    QCOMPARE(barsOf(graph, Qt::darkGreen), (Bars {{8, 15, 20}}));

    // The bars are drawn: the plot painted into an image shows the colours of all three.
    QImage image(graph->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    graph->render(&image);
    QMap<QRgb, int> pixels;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            ++pixels[image.pixel(column, row)];
    for (const QColor &color : {QColor(Qt::darkCyan), QColor(Qt::darkRed), QColor(Qt::darkGreen)})
        QVERIFY2(pixels.value(color.rgb()) > 0, qPrintable(color.name()));

    // A click right of the last bar selects nothing and forgets the day.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier,
                      QPoint(canvas->width() - 2, canvas->height() / 2));
    // The map dates from before the first click and is reused here. The check makes sure that the
    // clicked pixel really lies beyond the last bar, which ends at 115.
    QVERIFY(map.invTransform(canvas->width() - 2) > 116);
    QCOMPARE(dialog->getSelectedDay(), 0);
    QCOMPARE(barsOf(graph, Qt::darkGreen), Bars());
}

// A module that refused its schedule says so in its editor and on its side-list block, which
// is no longer the green of a module that is all right.
void TestLightControlDeviceDialog::refusedUploadIsShownInTheEditorAndOnTheBlock()
{
    LightControlDevice *device = newDevice(7741);
    QCOMPARE(device->getDialog(), static_cast<IBaseDialog *>(dialog));
    // The block is a local object, so it is gone before cleanup deletes the device it is bound to.
    GuiLightControlDeviceItem block;
    block.setDevice(device);
    // The style of a module in order is kept as the reference for both later comparisons: it must
    // differ while the error lasts and match exactly afterwards.
    const QString green = block.captionLabel()->styleSheet();
    QVERIFY(green.contains(QStringLiteral("lightgreen")));
    QVERIFY(block.captionLabel()->toolTip().isEmpty());
    QVERIFY(child<QLabel>("wrongScheduleLabel")->isHidden());

    device->getWriteErrorEvent()->setActive(true, QJsonObject());
    // One signal from the device has to update both the editor and the block, which are bound to
    // it separately.
    emit device->changed();
    QVERIFY(!child<QLabel>("wrongScheduleLabel")->isHidden());
    QVERIFY(child<QLabel>("wrongScheduleLabel")->text().contains(QStringLiteral("не записан")));
    QVERIFY(block.captionLabel()->styleSheet() != green);
    QVERIFY(!block.captionLabel()->styleSheet().contains(QStringLiteral("lightgreen")));
    QVERIFY(block.captionLabel()->toolTip().contains(QStringLiteral("не записан")));

    // Written at last: green again, and nothing said.
    device->getWriteErrorEvent()->setActive(false, QJsonObject());
    // The end of the condition alone leaves an event waiting for acknowledgement, so it is
    // acknowledged as well before the display is expected to turn green.
    device->getWriteErrorEvent()->acknowledge(nullptr, true);
    emit device->changed();
    QVERIFY(child<QLabel>("wrongScheduleLabel")->isHidden());
    QCOMPARE(block.captionLabel()->styleSheet(), green);
    QVERIFY(block.captionLabel()->toolTip().isEmpty());
}

// The test class is declared in a source file, not a header, so its moc output has to be included
// below for the slots to be known to Qt.
VELTONIMAR_TEST_MAIN(TestLightControlDeviceDialog)

#include "tst_lightcontroldevicedialog.moc"
