/*
 * Checks how a channel presents itself against a test database: state colours, gradient style
 * sheets, tool tip and info texts, names, labels, list items, scheme items and its dialog. A
 * typical test builds a channel through TestChannelOf, sets its parameters or forces its display
 * state, may put it on an AppDevice, and compares the text or the drawn look that comes back.
 * Objects find one another by id through the application's list, so a device, or a channel given
 * an id, registers itself on construction and leaves on destruction. initTestCase prepares the
 * database, the log connection and the current session that later checks rely on.
 */
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/channelkinds.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "dialogs/channeldialog.h"
#include "events/logprocessor.h"
#include "heldclock.h"
#include "mainwindow/channellabel.h"
#include "model/gappsettings.h"
#include "model/ibaseobjectfactory.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/forms/guimodbusdeviceitem.h"
#include "polling/idevice.h"
#include "recorders.h"
#include "scheme/schemeitemmodel.h"
#include "seenlook.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"
#include "users/session.h"

#include <QFont>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A device of a chosen type key and caption, registered with the application under its id.
// A device the application knows, so the channel finds it by its id.
class AppDevice : public TestDevice
{
public:
    AppDevice(int id, const QString &type, const QString &caption)
        : TestDevice(id, type, caption, false)
    {
        // TestDevice is complete at this point, so the id passed to it already stands when the
        // device enters the application's list.
        getApplication()->addObject(this);
    }
    // Runs before TestDevice is torn down, so getId() still answers. The tests declare the device
    // before the channel that uses it; C++ destroys locals in reverse order, so the channel goes
    // first and does not outlive its device.
    ~AppDevice() override { getApplication()->removeFromListObject(getId()); }
    // Writes the parameter's value field directly. labelLooks() relies on it to turn
    // showsBatteryLevel() of a channel on this device on or off.
    void showBatteryLevel(bool on) { showAkbLevel.value = on; }
};

// A channel of a kind whose display state a test may force, with a range setup of its own
// while the channel base does not make one.
template<class Kind> class TestChannelOf : public Kind
{
public:
    // With the default id 0 the channel stays out of the application's list and is reached only
    // through the test's own variable. A channel that another object must find by id, such as the
    // dew point channel 612, needs the id here; a later setId() does not register it.
    explicit TestChannelOf(int id = 0)
    {
        // The members come from the template parameter Kind, so they need "this->": without it the
        // compiler would not look for them in the dependent base.
        if (!this->rangeSetup) {
            ownRange = std::make_unique<IVeltoRangeSetup>();
            // The base gets a borrowed pointer; ownRange stays the owner, and the destructor has
            // to undo this link.
            this->rangeSetup = ownRange.get();
        }
        if (id > 0) {
            this->setId(id);
            getApplication()->addObject(this);
            registered = true;
        }
    }
    ~TestChannelOf() override
    {
        // Only what the constructor registered is taken out again. The flag matters because a test
        // may call setId() on an unregistered channel, and a positive id alone would then wrongly
        // suggest a list entry.
        if (registered) {
            getApplication()->removeFromListObject(this->getId());
            this->removeFromTypeList();
        }
        // ownRange is freed after this body ends but before the destructor of Kind runs. Clearing
        // the pointer keeps the base from holding an address that has already been released. A
        // range setup that the base made itself is left alone.
        if (ownRange)
            this->rangeSetup = nullptr;
    }
    // Overriding the virtual method is enough to steer the base code: getCurrentBkgColor(),
    // getStyleSheet() and the labels ask for the state through it. The call qualified with Kind
    // avoids calling this override again.
    int getDisplayState() override
    {
        return forcedState == unforced ? Kind::getDisplayState() : forcedState;
    }
    // Limits are given in hundredths. For example (2550, -1050, 2000, -505) appears in
    // getInfoText() as 25.5/-10.5 for the range and 20/-5.05 for the warning. The range pair comes
    // first, and the larger limit leads in both pairs.
    void setThresholds(int maxRange, int minRange, int maxWarning, int minWarning)
    {
        IVeltoRangeSetup *range = this->getRangeSetup();
        range->setType(1);
        range->setFlagFromDevice(false);
        range->setMaxRange(maxRange);
        range->setMinRange(minRange);
        range->setMaxWarning(maxWarning);
        range->setMinWarning(minWarning);
    }

    // Lies outside the states the tests force, 0 to 4 and 7, so that state 0 (off) can be forced
    // as well.
    static constexpr int unforced = -1000;
    int forcedState = unforced;
    // Stays null when the channel base has already made a range setup; the destructor uses that to
    // tell the two cases apart.
    std::unique_ptr<IVeltoRangeSetup> ownRange;
    // Remembers that the constructor added the channel to the application's list.
    bool registered = false;
};

using TestTemperature = TestChannelOf<TemperatureChannel>;

// Picks the channel class for a data row by its key. A key not named here, such as "channel_other"
// in toolTipLines_data(), falls through to the plain IChannel base, which is how the row without
// threshold lines is made.
std::unique_ptr<IChannel> makeChannel(const QString &kindKey)
{
    if (kindKey == QLatin1String("channel_temperature"))
        return std::make_unique<TestChannelOf<TemperatureChannel>>();
    if (kindKey == QLatin1String("channel_humidity"))
        return std::make_unique<TestChannelOf<HumidityChannel>>();
    if (kindKey == QLatin1String("channel_pressure"))
        return std::make_unique<TestChannelOf<PressureChannel>>();
    return std::make_unique<TestChannelOf<IChannel>>();
}

struct JournalEntry
{
    // The log handler fills this struct by position as {objectId, args, sessionId}, so the order
    // of the fields has to stay in step with it.
    int objectId;
    QJsonObject args;
    int sessionId;
};

// Builds the exact text expected of getStyleSheet(); the comparison is by character, so the blanks
// count too. The gradient runs from x 0 to x 1 at constant y, that is from left to right, and two
// equal stops give an even ground.
QString sheet(const QString &text, const QString &left, const QString &right)
{
    return QStringLiteral("* {color: ") + text
        + QStringLiteral("; background: qlineargradient( x1:0 y1:0, x2:1 y2:0, stop:0 ") + left
        + QStringLiteral(", stop:1 ") + right + QStringLiteral(");}");
}

// The look of a label without a ground of its own, on its parent's.
QColor ownlessGround()
{
    // Read from the palette at the time of the call, so the expectation follows whatever style and
    // palette the test run has instead of a fixed colour.
    return QApplication::palette().color(QPalette::Window);
}

// One line of getInfoText(): eight blanks, the label, the value and a line feed. The last line
// ends in a line feed too.
QString infoLine(const QString &label, const QString &value)
{
    return QStringLiteral("        ") + label + value + QLatin1Char('\n');
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row; QFETCH takes a
// column by its name, and its type has to match the one in addColumn().
class TestChannelPresentation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void coloursPerStateFollowTheStateParameters_data();
    void coloursPerStateFollowTheStateParameters();
    void stateNamesAreIndexedByDisplayState();
    void colourSetByUserIsJournaledWithTheCurrentSession();
    void colourOfUnknownStateChangesNothing();
    void styleSheetStopsFollowTheAlarmDelay_data();
    void styleSheetStopsFollowTheAlarmDelay();
    void styleSheetStopsAreOpaqueButTextKeepsItsAlpha();

    void toolTipIsEmptyWithoutDevice();
    void toolTipLines_data();
    void toolTipLines();
    void lightLinesComeFromTheInstalledSeamOnly();
    void infoTextLines_data();
    void infoTextLines();
    void infoTextShowsTheNodeSerialWhenBoundToNode();

    void setNameKeepsSerialInDisplayForm_data();
    void setNameKeepsSerialInDisplayForm();
    void fullName_data();
    void fullName();

    void labelsAreMadeOnceAndTakeTheFontEachTime();
    void labelDeletedByItsParentIsMadeAgain();
    void captionLabelFollowsChangedInBlack();
    void valueLabelFollowsValueUpdatedInStateColours();
    void labelLooks_data();
    void labelLooks();
    void labelsAreRestyledOnlyWhenTheirLookChanges();
    void valueLabelSweepsTheAlarmColourInWhileADeviceAlarmIsPending_data();
    void valueLabelSweepsTheAlarmColourInWhileADeviceAlarmIsPending();
    void serialConflictLookIsClearedByAPressInTheBlock();
    void virtualValueLabelShowsTheConnectedChannel();

    void guiItemsHaveTheirSizePolicies();
    void guiItemsShowVirtualLabelOnlyWithConnectedChannelAndDewPoint();
    void virtualChannelHasNoGuiItems();

    void schemeItemsAreCreatedAndBoundInOrder();
    void oneSharedDialogBoundToTheAskingChannel();

private:
    TestDatabase db {QStringLiteral("channelpresentation")};
    // Filled by the log handler set up in initTestCase() and emptied by init(), so a size checked
    // in a test counts only the entries made in that test function or data row.
    QList<JournalEntry> journal;
    // The current session for the whole run. It is created with 41 as its last argument, and the
    // journal checks expect that number as the session of a change.
    Session *session = nullptr;
};

// The steps build on one another: the database must exist before the connector opens, and the
// schema must be there before options are loaded and rows inserted. The QVERIFY macros return at
// the first failure, and Qt Test then skips the test functions instead of running them on a half
// prepared database.
void TestChannelPresentation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    QVERIFY(loadOptionsID());
    // Rows for the ids the test gives its objects, so that their parameter history is kept.
    for (int id : {601, 602, 603, 604, 605, 611, 612, 621, 622, 901, 902, 903, 904})
        QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO objects(id, objectType) VALUES(?, ?)"),
                              {id, QStringLiteral("test")}),
                 qPrintable(db.lastAdminError()));
    // The sink takes outgoing commands and drops them, so a parameter change made by a test does
    // not leave the process.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
    // Passing this as the context object ends the connection together with the test object. The
    // handler keeps only the object id, the arguments and the session id, which are what the
    // journal checks read.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString, QJsonObject args, int sessionId, QString, void *) {
                journal.append({objectId, args, sessionId});
            });
    session = Session::create(nullptr, QStringLiteral("127.0.0.1"), clockNow(), QDateTime(), 41);
    Session::setCurrent(session);
}

// Qt Test calls this before a test function and again before the next row of its table, so rows do
// not see one another's journal entries.
void TestChannelPresentation::init()
{
    journal.clear();
}

void TestChannelPresentation::cleanupTestCase()
{
    IPollServerCommand::setSendSink({});
    // Also removes the function when the test that installed it ended early on a failed check.
    IChannel::setLightToolTipLines({});
}

// The colour word is not derived from the background: warning has the orange FF9D26 but the word
// "blue", and off and lost share "yellow". State 7 shows the two fallbacks, the alarm background
// and the word "none".
void TestChannelPresentation::coloursPerStateFollowTheStateParameters_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<quint32>("background");
    QTest::addColumn<QString>("colourWord");

    QTest::newRow("off") << 0 << 0xFFBBBBBBu << "yellow";
    QTest::newRow("normal") << 1 << 0xFFABDDABu << "green";
    QTest::newRow("warning") << 2 << 0xFFFF9D26u << "blue";
    QTest::newRow("alarm") << 3 << 0xFFFF7878u << "red";
    QTest::newRow("lost") << 4 << 0xFFDDDD9Fu << "yellow";
    QTest::newRow("unknown state reads the alarm colour") << 7 << 0xFFFF7878u << "none";
}

void TestChannelPresentation::coloursPerStateFollowTheStateParameters()
{
    QFETCH(int, state);
    QFETCH(quint32, background);
    QFETCH(QString, colourWord);

    // The range of checks goes from the lookup by an explicit state to the lookup by the current
    // state. The font colour is opaque black for all rows, the unknown state included.
    TestTemperature channel;
    QCOMPARE(channel.getBkgColor(state), background);
    QCOMPARE(channel.getFntColor(state), 0xFF000000u);
    channel.forcedState = state;
    QCOMPARE(channel.getCurrentBkgColor(), background);
    QCOMPARE(channel.getCurrentFntColor(), 0xFF000000u);
    QCOMPARE(channel.getStateColorName(), colourWord);
}

// The position in the list is the display state, 0 to 4. States 1, 2 and 3 share one text, so the
// text alone does not tell normal from warning or alarm.
void TestChannelPresentation::stateNamesAreIndexedByDisplayState()
{
    const QStringList expected
        = {QStringLiteral("Выключен"), QStringLiteral("Включен"), QStringLiteral("Включен"),
           QStringLiteral("Включен"), QStringLiteral("Потеря связи")};
    QCOMPARE(IChannel::getStateNames(), expected);
    // Built once and shared.
    QCOMPARE(&IChannel::getStateNames(), &IChannel::getStateNames());
}

// The setters take the colour first and the state second, write the parameter belonging to that
// state and log the change under the current session. State 2 lands in colorWarningBkg and state 4
// in colorDisconnectFnt.
void TestChannelPresentation::colourSetByUserIsJournaledWithTheCurrentSession()
{
    TestTemperature channel;
    channel.setId(901);
    channel.setBkgColor(0xFF102030u, 2);
    channel.setFntColor(0xFF405060u, 4);
    QCOMPARE(channel.colorWarningBkg.value, 0xFF102030u);
    QCOMPARE(channel.colorDisconnectFnt.value, 0xFF405060u);
    QCOMPARE(channel.getBkgColor(2), 0xFF102030u);
    QCOMPARE(channel.getFntColor(4), 0xFF405060u);
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal.at(0).objectId, 901);
    QCOMPARE(journal.at(0).sessionId, 41);
    QCOMPARE(journal.at(0).args.value("ParamName").toString(),
             channel.colorWarningBkg.getCaption());
    // The journal holds the colour as a decimal number, not as hex: 0xFF102030 is logged as
    // "4279246896".
    QCOMPARE(journal.at(0).args.value("NewValue").toString(), QString::number(0xFF102030u));
    QCOMPARE(journal.at(1).args.value("ParamName").toString(),
             channel.colorDisconnectFnt.getCaption());
}

// Reading and writing treat an unknown state differently. getBkgColor() falls back to the alarm
// colour, but a setter must not do so: with state 5 or -1 the alarm and off colours keep their
// defaults and nothing reaches the journal.
void TestChannelPresentation::colourOfUnknownStateChangesNothing()
{
    TestTemperature channel;
    channel.setBkgColor(0xFF010203u, 5);
    channel.setFntColor(0xFF010203u, -1);
    QCOMPARE(channel.colorAlarmBkg.value, 0xFFFF7878u);
    QCOMPARE(channel.colorAlarmFnt.value, 0xFF000000u);
    QCOMPARE(channel.colorOffFnt.value, 0xFF000000u);
    QCOMPARE(journal.size(), 0);
}

// Up to 50 % the right stop moves from the state colour to the alarm colour; from 50 % on the
// right stop stays at alarm and the left one follows. At 25 % the right stop is half way: red 171
// + 84/2 = 213, green 221 - 50 = 171, blue 171 - 25 = 146.
void TestChannelPresentation::styleSheetStopsFollowTheAlarmDelay_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");

    const QString normal = QStringLiteral("rgba(171,221,171,255)");
    const QString alarm = QStringLiteral("rgba(255,120,120,255)");
    const QString quarter = QStringLiteral("rgba(213,171,146,255)");
    QTest::newRow("alarm without delay") << 3 << 0 << alarm << alarm;
    QTest::newRow("normal without delay") << 1 << 0 << normal << normal;
    QTest::newRow("normal at 25 %") << 1 << 25 << normal << quarter;
    // At 49 % the right stop has gone 98 % of the way. The change is cut to whole numbers before
    // it is applied: green moves by 98.98, taken as 98, giving 123 rather than 122, and blue moves
    // by 49.98, taken as 49, giving 122.
    QTest::newRow("normal at 49 %") << 1 << 49 << normal << QStringLiteral("rgba(253,123,122,255)");
    QTest::newRow("normal at 50 %") << 1 << 50 << normal << alarm;
    // The left stop at 75 % equals the right stop at 25 %, as both are half way through their own
    // part of the sweep.
    QTest::newRow("normal at 75 %") << 1 << 75 << quarter << alarm;
    QTest::newRow("normal at 100 %") << 1 << 100 << alarm << alarm;
    // The sweep starts from the colour of the current state, not from the normal colour: 187 + 34
    // = 221 for red and 187 - 33 = 154 for green and blue.
    QTest::newRow("off at 25 %") << 0 << 25 << QStringLiteral("rgba(187,187,187,255)")
                                 << QStringLiteral("rgba(221,154,154,255)");
}

// The percentage is set directly here, without a running alarm delay; the test with the held clock
// covers how it comes from elapsed time.
void TestChannelPresentation::styleSheetStopsFollowTheAlarmDelay()
{
    QFETCH(int, state);
    QFETCH(int, percent);
    QFETCH(QString, left);
    QFETCH(QString, right);

    TestTemperature channel;
    channel.forcedState = state;
    channel.setAlarmTimerProcent(percent);
    QCOMPARE(channel.getAlarmTimerProcent(), percent);
    QCOMPARE(channel.getStyleSheet(), sheet(QStringLiteral("rgba(0,0,0,255)"), left, right));
}

// At 60 % the left stop has gone 20 % of the way to alarm: 171 + 16 = 187, 221 - 20 = 201, 171 -
// 10 = 161. The alpha values 0x40 and 0x10 of the two grounds are replaced by 255, while the 0x80
// of the text colour comes through as 128.
void TestChannelPresentation::styleSheetStopsAreOpaqueButTextKeepsItsAlpha()
{
    TestTemperature channel;
    channel.forcedState = 1;
    channel.colorNormalBkg.value = 0x40ABDDABu;
    channel.colorAlarmBkg.value = 0x10FF7878u;
    channel.colorNormalFnt.value = 0x80102030u;
    channel.setAlarmTimerProcent(60);
    QCOMPARE(channel.getStyleSheet(),
             sheet(QStringLiteral("rgba(16,32,48,128)"), QStringLiteral("rgba(187,201,161,255)"),
                   QStringLiteral("rgba(255,120,120,255)")));
}

void TestChannelPresentation::toolTipIsEmptyWithoutDevice()
{
    TestTemperature channel;
    // The parameter packs the device id above the low eight bits and the zero based place in the
    // device into them. No device 777 is registered, so the lookup finds nothing and the whole tip
    // stays empty, even though serial and comment are set.
    channel.deviceIDAndIndex.value = (777 << 8) | 1;
    channel.sensorIDStr.value = QStringLiteral("A1B2");
    channel.setComment(QStringLiteral("комментарий"));
    QCOMPARE(channel.getToolTip(), QString());
}

// The rows fix the order of the parts: device, channel, serial, node, alarm control, thresholds,
// radio lines, comment. The node line needs only a node serial. The RSSI and Power lines need a
// radio device, a node serial and a kind that has threshold lines, so the rows take these away one
// at a time.
void TestChannelPresentation::toolTipLines_data()
{
    QTest::addColumn<QString>("kindKey");
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<bool>("nodeSerial");
    QTest::addColumn<int>("battery");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("expected");

    const QString head = QStringLiteral("Прибор 1\nКанал 1\nSN: A1B2");
    // Shown for the wired and the radio device alike and for the base kind too, so it belongs to
    // the expected text of all rows.
    const QString control = QStringLiteral("\nКонтроль аварий в приборе: Включен");
    // The tip cuts hundredths to whole units towards zero: 2599 gives 25 and not 26, -1099 gives
    // -10, and -550 gives -5. The info text keeps the fraction instead.
    const QString limitsC
        = QStringLiteral("\nmax=25  °C\nmin=-10  °C\nWarning max=20  °C\nWarning min=-5  °C");
    QTest::newRow("temperature on a wired device")
        << "channel_temperature"
        << "device" << false << -32768 << QString() << head + control + limitsC;
    QTest::newRow("temperature with node and comment on a wired device")
        << "channel_temperature"
        << "device" << true << -32768 << QStringLiteral("у двери")
        << head + QStringLiteral("\nУзел: 1234.ABCD.") + control + limitsC
            + QStringLiteral("\nу двери");
    // The battery value is in hundredths as well, so 362 reads 3.62. The next row gives -32768,
    // for which the tip shows dashes in place of a number.
    QTest::newRow("radio sensor with battery") << "channel_temperature"
                                               << "deviceRf" << true << 362 << QString()
                                               << head + QStringLiteral("\nУзел: 1234.ABCD.")
            + control + limitsC + QStringLiteral("\nRSSI=-71\nPower=3.62");
    QTest::newRow("radio sensor without battery value")
        << "channel_temperature"
        << "deviceRf" << true << -32768 << QString()
        << head + QStringLiteral("\nУзел: 1234.ABCD.") + control + limitsC
            + QStringLiteral("\nRSSI=-71\nPower= ---");
    QTest::newRow("radio sensor without node serial shows no radio lines")
        << "channel_temperature"
        << "deviceRf" << false << 362 << QString() << head + control + limitsC;
    QTest::newRow("humidity") << "channel_humidity"
                              << "device" << false << -32768 << QString()
                              << head + control
            + QStringLiteral("\nmax=25  %\nmin=-10  %\nWarning max=20  %\nWarning min=-5  %");
    // The blank before the unit stays although the unit is empty, so these lines end in a blank.
    QTest::newRow("pressure without unit")
        << "channel_pressure"
        << "device" << false << -32768 << QString()
        << head + control + QStringLiteral("\nmax=25 \nmin=-10 \nWarning max=20 \nWarning min=-5 ");
    QTest::newRow("base kind has no threshold lines")
        << "channel_other"
        << "deviceRf" << true << 362 << QString()
        << head + QStringLiteral("\nУзел: 1234.ABCD.") + control;
}

void TestChannelPresentation::toolTipLines()
{
    QFETCH(QString, kindKey);
    QFETCH(QString, deviceType);
    QFETCH(bool, nodeSerial);
    QFETCH(int, battery);
    QFETCH(QString, comment);
    QFETCH(QString, expected);

    // Registered under 601 before the channel refers to it, because getToolTip() looks the device
    // up by id.
    AppDevice device(601, deviceType, QStringLiteral("Прибор 1"));
    std::unique_ptr<IChannel> object = makeChannel(kindKey);
    IChannel *channel = object.get();
    QVERIFY(channel);
    IVeltoRangeSetup *range = channel->getRangeSetup();
    QVERIFY(range);
    range->setType(1);
    range->setFlagFromDevice(false);
    // The two range limits are chosen just short of the next whole unit, so that rounding instead
    // of cutting would show up as 26 and -11.
    range->setMaxRange(2599);
    range->setMinRange(-1099);
    range->setMaxWarning(2000);
    range->setMinWarning(-550);
    channel->name.value = QStringLiteral("Канал 1");
    channel->sensorIDStr.value = QStringLiteral("A1B2");
    channel->InverseSensorID.value = false;
    // Device 601, place 0 in the device.
    channel->deviceIDAndIndex.setValue((601 << 8) | 0);
    // The two words are printed as four hex digits with a dot after each, as in 1234.ABCD.
    if (nodeSerial)
        channel->setNodeSerialNumber({0x1234, 0xABCD});
    channel->rfRssi.value = -71;
    channel->rfBatteryValue.value = battery;
    channel->ChannelComment.value = comment;
    const QString actual = channel->getToolTip();
    // Both texts go into the failure message in full, so that the line that differs can be found.
    QVERIFY2(actual == expected,
             qPrintable(actual + QStringLiteral("\n--- expected:\n") + expected));
}

// The extra lines of a light channel come from a function installed from outside. It is asked only
// when a light power channel sits on a LightControlDevice, and its answer is appended to the tip
// as it is, which is why the answer starts with its own line feed.
void TestChannelPresentation::lightLinesComeFromTheInstalledSeamOnly()
{
    AppDevice light(602, QStringLiteral("LightControlDevice"), QStringLiteral("Свет"));
    AppDevice wired(603, QStringLiteral("device"), QStringLiteral("Прибор"));
    TestChannelOf<LightPowerChannel> channel;
    channel.name.value = QStringLiteral("Лампы");
    channel.deviceIDAndIndex.setValue(602 << 8);
    const QString base = QStringLiteral("Свет\nЛампы\nSN: \nКонтроль аварий в приборе: Включен");
    // With no function installed the tip ends after the alarm control line, with no placeholder.
    QCOMPARE(channel.getToolTip(), base);

    // Records the devices the function is called with, so the test sees both that it was asked and
    // how often.
    QList<IDevice *> asked;
    IChannel::setLightToolTipLines([&asked](IChannel *, IDevice *device) {
        asked.append(device);
        return QStringLiteral("\nРасписание не задано!");
    });
    QCOMPARE(channel.getToolTip(), base + QStringLiteral("\nРасписание не задано!"));
    QCOMPARE(asked, QList<IDevice *>({&light}));

    // Another device type, or another kind on the light module, asks nothing.
    channel.deviceIDAndIndex.setValue(603 << 8);
    QCOMPARE(channel.getToolTip(),
             QStringLiteral("Прибор\nЛампы\nSN: \nКонтроль аварий в приборе: Включен"));
    // The right device but the wrong kind. The tip itself is not checked here; what counts is that
    // the size of the asked list stays at 1.
    TestTemperature temperature;
    temperature.deviceIDAndIndex.setValue((602 << 8) | 1);
    temperature.getToolTip();
    QCOMPARE(asked.size(), 1);
    // The installed function refers to the local list asked, so it has to be removed before that
    // list goes out of scope.
    IChannel::setLightToolTipLines({});
}

// An inverted serial is turned round by pairs of characters, not by single ones: A1B2C3 becomes
// C3B2A1. The date has to exist in the calendar: 31.02.2031 has the right form but gives the same
// text as an empty date.
void TestChannelPresentation::infoTextLines_data()
{
    QTest::addColumn<QString>("dateEnd");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<bool>("inverse");
    QTest::addColumn<QString>("serialText");

    QTest::newRow("with verification date") << "15.03.2031"
                                            << "15.03.2031" << false << "A1B2C3";
    QTest::newRow("inverted serial") << "15.03.2031"
                                     << "15.03.2031" << true << "C3B2A1";
    QTest::newRow("no date") << "" << QStringLiteral("Не задано") << false << "A1B2C3";
    QTest::newRow("not a date") << "31.02.2031" << QStringLiteral("Не задано") << false << "A1B2C3";
}

void TestChannelPresentation::infoTextLines()
{
    QFETCH(QString, dateEnd);
    QFETCH(QString, dateText);
    QFETCH(bool, inverse);
    QFETCH(QString, serialText);

    TestTemperature channel;
    channel.setId(902);
    channel.name.value = QStringLiteral("Печь");
    channel.sensorIDStr.value = QStringLiteral("A1B2C3");
    channel.InverseSensorID.value = inverse;
    // Place 4 is counted from zero, so the info text shows it as sensor number 5. No device 700 is
    // registered here: unlike the tool tip, the info text is complete without one.
    channel.deviceIDAndIndex.value = (700 << 8) | 4;
    channel.intervalMeasure.value = 60;
    channel.intervalRf.value = 300;
    channel.setThresholds(2550, -1050, 2000, -505);
    // Mode 2 and relay 3 are joined into one value, printed as the mode's word, two blanks and "N:
    // 3".
    channel.setReleActivity(2);
    channel.releIndex.value = 3;
    channel.dateEndValidate.value = dateEnd;
    channel.ChannelComment.value = QStringLiteral("у окна");

    const QString expected = infoLine(QStringLiteral("Имя канала: "), QStringLiteral("Печь"))
        + infoLine(QStringLiteral("Серийный номер: "), serialText + QStringLiteral(" (902)"))
        + infoLine(QStringLiteral("Тип датчика: "), QStringLiteral("channel_temperature"))
        + infoLine(QStringLiteral("Порядковый номер датчика в приборе: "), QStringLiteral("5"))
        + infoLine(QStringLiteral("Интервал измерений: "), QStringLiteral("60"))
        + infoLine(QStringLiteral("Выход в эфир: "), QStringLiteral("300"))
        + infoLine(QStringLiteral("Верхний/Нижний порог: "), QStringLiteral("25.5/-10.5"))
        + infoLine(QStringLiteral("Предупредительный Верхний/Нижний порог: "),
                   QStringLiteral("20/-5.05"))
        + infoLine(QStringLiteral("Реле управления (Режим/номер реле): "),
                   QStringLiteral("Нагрев  N: 3"))
        + infoLine(QStringLiteral("Дата следующей поверки: "), dateText)
        + infoLine(QStringLiteral("Комментарий: "), QStringLiteral("у окна"));
    const QString actual = channel.getInfoText();
    QVERIFY2(actual == expected,
             qPrintable(actual + QStringLiteral("\n--- expected:\n") + expected));
}

// When the application binds to node serials, the info text shows the string set by
// setSensorIdStrReal() in place of sensorIDStr. The choice is made at the time of the call:
// switching the option off brings A1B2C3 back without touching the channel.
void TestChannelPresentation::infoTextShowsTheNodeSerialWhenBoundToNode()
{
    TestTemperature channel;
    channel.setId(903);
    channel.sensorIDStr.value = QStringLiteral("A1B2C3");
    channel.InverseSensorID.value = false;
    channel.setSensorIdStrReal(QStringLiteral("0011AABB"));
    getApplication()->setBindToNodeSerial(true);
    const QString text = channel.getInfoText();
    // The option belongs to the whole application. It is switched back before the first check,
    // because a failed check returns at once and would leave it on for the tests that follow.
    getApplication()->setBindToNodeSerial(false);
    QVERIFY2(text.contains(
                 infoLine(QStringLiteral("Серийный номер: "), QStringLiteral("0011AABB (903)"))),
             qPrintable(text));
    QVERIFY(channel.getInfoText().contains(
        infoLine(QStringLiteral("Серийный номер: "), QStringLiteral("A1B2C3 (903)"))));
}

// setName() compares the last word of the name with the serial and with the serial whose
// characters are swapped within pairs, where A1B2 becomes 1A2B. On a match the word is replaced by
// the serial in display form; any other last word is kept.
void TestChannelPresentation::setNameKeepsSerialInDisplayForm_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("inverse");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("journaled");

    QTest::newRow("ends in the serial")
        << "A1B2" << false << QStringLiteral("Печь A1B2") << QStringLiteral("Печь A1B2") << true;
    QTest::newRow("ends in the swapped pairs")
        << "A1B2" << false << QStringLiteral("Печь 1A2B") << QStringLiteral("Печь A1B2") << true;
    // Blanks at the ends go and runs of blanks inside shrink to one, in the same step that
    // replaces the last word.
    QTest::newRow("swapped pairs with blanks around")
        << "A1B2" << false << QStringLiteral("  Печь   №2   1A2B  ")
        << QStringLiteral("Печь №2 A1B2") << true;
    // The name is offered with the serial as stored, but InverseSensorID makes the display form
    // B2A1, and that form is what the name keeps.
    QTest::newRow("inverted display form")
        << "A1B2" << true << QStringLiteral("Печь A1B2") << QStringLiteral("Печь B2A1") << true;
    // A serial of odd length is filled up with a leading zero before its pairs are swapped: ABC
    // becomes 0ABC and then A0CB. The stored name gets the serial without that zero.
    QTest::newRow("odd serial swapped with a leading zero")
        << "ABC" << false << QStringLiteral("Цех A0CB") << QStringLiteral("Цех ABC") << true;
    QTest::newRow("another last word is kept") << "A1B2" << false << QStringLiteral("Печь другая")
                                               << QStringLiteral("Печь другая") << true;
    QTest::newRow("letter case counts")
        << "A1B2" << false << QStringLiteral("Печь a1b2") << QStringLiteral("Печь a1b2") << true;
    QTest::newRow("only the serial")
        << "A1B2" << false << QStringLiteral("1A2B") << QStringLiteral("A1B2") << true;
    // With no serial there is nothing to compare, and the name is set without a journal entry; the
    // other rows expect exactly one.
    QTest::newRow("without serial a plain set")
        << "" << false << QStringLiteral("Печь A1B2") << QStringLiteral("Печь A1B2") << false;
    QTest::newRow("blank name without serial stays blank")
        << "" << false << QString() << QString() << false;
}

void TestChannelPresentation::setNameKeepsSerialInDisplayForm()
{
    QFETCH(QString, serial);
    QFETCH(bool, inverse);
    QFETCH(QString, offered);
    QFETCH(QString, stored);
    QFETCH(bool, journaled);

    TestTemperature channel;
    channel.setId(904);
    channel.sensorIDStr.value = serial;
    channel.InverseSensorID.value = inverse;
    // The journal is empty here thanks to init(), so an entry found below stems from this call.
    channel.setName(offered);
    // At once, without turning the event loop.
    QCOMPARE(channel.getCaption(), stored);
    QCOMPARE(channel.name.value, stored);
    QCOMPARE(journal.size(), journaled ? 1 : 0);
    if (journaled) {
        QCOMPARE(journal.first().objectId, 904);
        QCOMPARE(journal.first().sessionId, 41);
        // The log carries the name as it was stored, after the last word was replaced, and not the
        // text that was offered.
        QCOMPARE(journal.first().args.value("NewValue").toString(), stored);
    }
}

// The dot belongs to the channel name and not to the device: a nameless channel gives "Прибор"
// without a dot, while a channel without a device gives ".Канал" with a leading one.
void TestChannelPresentation::fullName_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QString>("channelName");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("fullName");

    QTest::newRow("device and channel")
        << true << QStringLiteral("Канал") << "Прибор" << QStringLiteral("Прибор.Канал");
    QTest::newRow("channel without name") << true << QString() << "Прибор"
                                          << "Прибор";
    QTest::newRow("channel without device")
        << false << QStringLiteral("Канал") << "" << QStringLiteral(".Канал");
    QTest::newRow("neither") << false << QString() << ""
                             << "";
}

void TestChannelPresentation::fullName()
{
    QFETCH(bool, withDevice);
    QFETCH(QString, channelName);
    QFETCH(QString, deviceName);
    QFETCH(QString, fullName);

    AppDevice device(604, QStringLiteral("device"), QStringLiteral("Прибор"));
    TestTemperature channel;
    channel.name.value = channelName;
    // The device exists in all rows; only this link decides whether the channel finds it. Place 2
    // has no influence on the names.
    if (withDevice)
        channel.deviceIDAndIndex.setValue((604 << 8) | 2);
    QCOMPARE(channel.getDeviceName(), deviceName);
    QCOMPARE(channel.getFullName(), fullName);
}

// The create methods make a label on the first call and hand out the same one later, so they serve
// as getters too. Kinds 0, 1 and 2 are caption, value and virtual value.
void TestChannelPresentation::labelsAreMadeOnceAndTakeTheFontEachTime()
{
    TestTemperature channel;
    ChannelLabel *caption = channel.createCaptionLabel();
    QVERIFY(caption);
    QCOMPARE(caption->getKind(), 0);
    QCOMPARE(caption->getChannel(), &channel);
    // A new label has no parent widget; it gets one when a list or layout takes it in.
    QVERIFY(!caption->parent());
    QFont font;
    font.setPointSize(17);
    QCOMPARE(channel.createCaptionLabel(&font), caption);
    QCOMPARE(caption->font().pointSize(), 17);
    font.setPointSize(9);
    QCOMPARE(channel.createCaptionLabel(&font), caption);
    QCOMPARE(caption->font().pointSize(), 9);

    ChannelLabel *value = channel.createValueLabel(&font);
    ChannelLabel *virtualValue = channel.createVirtualValueLabel();
    QCOMPARE(value->getKind(), 1);
    QCOMPARE(virtualValue->getKind(), 2);
    QVERIFY(value != caption && virtualValue != value);
    QCOMPARE(channel.createValueLabel(), value);
    QCOMPARE(channel.createVirtualValueLabel(), virtualValue);
    // The call without a font just above left the size at 9, so a missing font means "keep the
    // present one" and not "back to the default".
    QCOMPARE(value->font().pointSize(), 9);
}

// A parent widget deletes its children, so a label can vanish without the channel taking part. The
// channel must notice this, make a new label with the current name, and put that one into a
// freshly built item list.
void TestChannelPresentation::labelDeletedByItsParentIsMadeAgain()
{
    TestTemperature channel;
    channel.name.value = QStringLiteral("Канал");
    // Fetched first so that the channel has already built its list with the label that is about to
    // be deleted; a list merely kept from here would hold a dead caption.
    const IDBParamContainer::GuiItems items = channel.getGuiItems();
    QCOMPARE(items.size(), 2);
    QPointer<ChannelLabel> first = channel.createCaptionLabel();
    {
        // The inner scope ends the life of the widget, which takes the caption with it. The
        // QPointer then reads null, which proves the deletion took place.
        QWidget list;
        first->setParent(&list);
    }
    QVERIFY(first.isNull());
    ChannelLabel *again = channel.createCaptionLabel();
    QVERIFY(again);
    QCOMPARE(again->text(), QStringLiteral("Канал"));
    const IDBParamContainer::GuiItems rebuilt = channel.getGuiItems();
    QCOMPARE(rebuilt.size(), 2);
    QCOMPARE(rebuilt.at(0).data(), static_cast<QWidget *>(again));
}

void TestChannelPresentation::captionLabelFollowsChangedInBlack()
{
    TestTemperature channel;
    channel.name.value = QStringLiteral("Первый");
    ChannelLabel *label = channel.createCaptionLabel();
    QCOMPARE(label->text(), QStringLiteral("Первый"));
    VERIFY_SEEN_LOOK(label, SeenLook::plain(Qt::black, ownlessGround()), 0);
    QCOMPARE(label->accessibleDescription(), QStringLiteral("Caption"));
    channel.name.setValue(QStringLiteral("Второй"));
    // QTRY_COMPARE turns the event loop while it waits, so the new name may reach the label after
    // setValue() has returned.
    QTRY_COMPARE(label->text(), QStringLiteral("Второй"));
}

// The label reads text and state together when valueUpdated arrives, so value and forced state are
// both set before the signal is emitted.
void TestChannelPresentation::valueLabelFollowsValueUpdatedInStateColours()
{
    AppDevice device(605, QStringLiteral("device"), QStringLiteral("Прибор"));
    TestTemperature channel;
    channel.name.value = QStringLiteral("Канал");
    channel.deviceIDAndIndex.setValue(605 << 8);
    channel.forcedState = 1;
    ChannelLabel *label = channel.createValueLabel();
    QCOMPARE(label->accessibleDescription(), QStringLiteral("Data"));
    // No value has been set yet: dashes stand in for the number, and the unit is still shown.
    QCOMPARE(label->text(), QStringLiteral("--- °C"));
    VERIFY_SEEN_LOOK(label, SeenLook::plain(Qt::black, QColor(171, 221, 171)), 0);
    QVERIFY(label->toolTip().startsWith(QStringLiteral("Прибор\nКанал\nSN: ")));

    // Raw values are in hundredths, so 2345 is shown as 23.45, with two decimals.
    channel.setValueRaw(2345);
    channel.forcedState = 3;
    emit channel.valueUpdated();
    QCOMPARE(label->text(), QStringLiteral("23.45 °C"));
    VERIFY_SEEN_LOOK(label, SeenLook::plain(Qt::black, QColor(255, 120, 120)), 0);
}

void TestChannelPresentation::valueLabelSweepsTheAlarmColourInWhileADeviceAlarmIsPending_data()
{
    // The percentage is the elapsed part of the 10 s delay, cut to a whole number: 2500 ms is 25
    // and 9999 ms is 99. Only the full 10000 ms gives 100 and an even alarm colour.
    QTest::addColumn<bool>("animated");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("percent");
    QTest::addColumn<SeenLook>("look");

    const QColor black(Qt::black);
    const QColor normal(171, 221, 171);
    const QColor alarm(255, 120, 120);
    const QColor quarter(213, 171, 146);
    // A 10 s device alarm delay, looked at as it runs.
    QTest::newRow("just armed") << true << qint64(0) << 0 << SeenLook::swept(black, normal, normal);
    QTest::newRow("7.5 s left") << true << qint64(2500) << 25
                                << SeenLook::swept(black, normal, quarter);
    QTest::newRow("2.5 s left") << true << qint64(7500) << 75
                                << SeenLook::swept(black, quarter, alarm);
    // At 99 % the left stop has gone 98 % of the way to alarm, which gives the same colour as the
    // right stop at 49 % in the style sheet test.
    QTest::newRow("1 ms left") << true << qint64(9999) << 99
                               << SeenLook::swept(black, QColor(253, 123, 122), alarm);
    // An elapsed delay still counts as a sweep, only with both ends at the alarm colour.
    QTest::newRow("due") << true << qint64(10000) << 100 << SeenLook::swept(black, alarm, alarm);
    // The delay runs in this row as well, but with the setting off the percentage reads 0 and the
    // label stays plain.
    QTest::newRow("colouring switched off")
        << false << qint64(7500) << 0 << SeenLook::plain(black, normal);
}

void TestChannelPresentation::valueLabelSweepsTheAlarmColourInWhileADeviceAlarmIsPending()
{
    QFETCH(bool, animated);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, percent);
    QFETCH(SeenLook, look);

    GAppSettings *settings = GAppSettings::instance();
    // The setting is shared by the whole application, so its old value is kept and put back at the
    // end.
    const bool animatedBefore = settings->getAnimatedColorAlarmDelay();
    settings->setAnimatedColorAlarmDelay(animated);
    // Time stands still except for advanceMs(), so the percentage does not depend on how fast the
    // test runs. The clock is held before the delay is armed, so start and end are read from the
    // same clock.
    HeldClock clock(QDateTime::fromSecsSinceEpoch(1765000000));
    AppDevice device(631, QStringLiteral("device"), QStringLiteral("Прибор"));
    TestTemperature channel;
    channel.assignDevice(&device, 0);
    // Fixes the ground colour at normal, so that only the alarm delay changes the look, although
    // the value used below is over the limit.
    channel.forcedState = 1;
    // The range is 5.00 to 40.00. A value of 4100 lies above it and starts the delay of the
    // device's upper alarm; 2000 lies inside and cancels it.
    channel.setThresholds(4000, 500, 4500, 0);
    channel.setHWoutAlarmDelay(10);
    ChannelLabel *label = channel.createValueLabel();

    channel.processValueEvents(4100);
    QVERIFY(channel.deviceMaxEvent.value.isDelayRunning());
    clock.advanceMs(elapsedMs);
    // Moving the clock does not by itself repaint anything here, so the label is told to refresh.
    label->channelUpdated();
    QCOMPARE(channel.getAlarmTimerProcent(), percent);
    // The ends of the sweep are drawn a fraction of a pixel inside its stops.
    VERIFY_SEEN_LOOK(label, look, 2);

    // Back inside the thresholds the delay is cancelled and the label is plain again.
    channel.processValueEvents(2000);
    label->channelUpdated();
    QVERIFY(!channel.deviceMaxEvent.value.isDelayRunning());
    QCOMPARE(channel.getAlarmTimerProcent(), 0);
    VERIFY_SEEN_LOOK(label, SeenLook::plain(Qt::black, QColor(171, 221, 171)), 0);
    settings->setAnimatedColorAlarmDelay(animatedBefore);
}

// The rows also fix which look wins: a duplicate serial overrides the state colour and drops the
// battery icon, while a selection leaves the value label's state colour and only adds a frame. A
// caption has no state colour; it turns light grey when selected.
void TestChannelPresentation::labelLooks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<int>("battery");
    QTest::addColumn<bool>("showBattery");
    QTest::addColumn<QString>("text");
    QTest::addColumn<SeenLook>("look");

    const QString value = QStringLiteral("23.45 °C");
    const auto plain = [](const QColor &background) {
        return SeenLook::plain(Qt::black, background);
    };
    const SeenLook normal = plain(QColor(171, 221, 171));
    // The text keeps the colour of the block's text.
    const SeenLook conflict = SeenLook::plain(Qt::black, Qt::red, 2, Qt::blue);
    // The icon is placed in front of the value as rich text, so a label with an icon holds an
    // image tag and not just the number.
    const auto icon = [&value](const char *name) {
        return QStringLiteral("<img src=\":/ico/icons/") + QLatin1String(name)
            + QStringLiteral(".png\"> ") + value;
    };
    const int none = IChannel::noValue;

    QTest::newRow("caption") << 0 << 1 << false << false << none << false << QStringLiteral("Канал")
                             << SeenLook::plain(Qt::black, ownlessGround());
    QTest::newRow("caption, selected")
        << 0 << 1 << true << false << none << false << QStringLiteral("Канал")
        << SeenLook::plain(Qt::black, QColor(211, 211, 211), 1, Qt::blue);
    QTest::newRow("caption, duplicate serial")
        << 0 << 1 << false << true << none << false << QStringLiteral("Канал") << conflict;
    QTest::newRow("state 0 off") << 1 << 0 << false << false << none << false << value
                                 << plain(QColor(187, 187, 187));
    QTest::newRow("state 1 normal") << 1 << 1 << false << false << none << false << value << normal;
    QTest::newRow("state 2 warning")
        << 1 << 2 << false << false << none << false << value << plain(QColor(255, 157, 38));
    QTest::newRow("state 3 alarm")
        << 1 << 3 << false << false << none << false << value << plain(QColor(255, 120, 120));
    QTest::newRow("state 4 lost") << 1 << 4 << false << false << none << false << value
                                  << plain(QColor(221, 221, 159));
    QTest::newRow("selected") << 1 << 1 << true << false << none << false << value
                              << SeenLook::plain(Qt::black, QColor(171, 221, 171), 1, Qt::blue);
    QTest::newRow("duplicate serial, no icon")
        << 1 << 1 << false << true << 330 << true << value << conflict;
    // The charge runs from 270 as empty to 350 as full: (330 - 270) / 80 is 75 %, 300 gives 37.5 %
    // and 286 gives 20 %. The three icons stand for falling charge.
    QTest::newRow("battery 330: 75 %")
        << 1 << 1 << false << false << 330 << true << icon("batGood") << normal;
    QTest::newRow("battery 300: 37.5 %")
        << 1 << 1 << false << false << 300 << true << icon("batWarning") << normal;
    QTest::newRow("battery 286: 20 %")
        << 1 << 1 << false << false << 286 << true << icon("batAlarm") << normal;
    QTest::newRow("battery 270: 0 %")
        << 1 << 1 << false << false << 270 << true << icon("batAlarm") << normal;
    // The limits 0 and 500 do not count as battery values and give no icon, while 499 still does,
    // and so does 270 with its 0 %.
    QTest::newRow("battery 0") << 1 << 1 << false << false << 0 << true << value << normal;
    QTest::newRow("battery 500") << 1 << 1 << false << false << 500 << true << value << normal;
    QTest::newRow("battery 499") << 1 << 1 << false << false << 499 << true << icon("batGood")
                                 << normal;
    QTest::newRow("battery 330, levels not shown")
        << 1 << 1 << false << false << 330 << false << value << normal;
    // The channel is in state 1 here, yet the label is grey: without a connected channel there is
    // no state to take a colour from.
    QTest::newRow("virtual value, none connected")
        << 2 << 1 << false << false << none << false << QStringLiteral("---")
        << SeenLook::plain(Qt::black, QColor(192, 192, 192));
}

void TestChannelPresentation::labelLooks()
{
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(bool, selected);
    QFETCH(bool, conflict);
    QFETCH(int, battery);
    QFETCH(bool, showBattery);
    QFETCH(QString, text);
    QFETCH(SeenLook, look);

    AppDevice device(641, QStringLiteral("deviceRf"), QStringLiteral("Шлюз"));
    device.showBatteryLevel(showBattery);
    TestTemperature channel;
    channel.name.value = QStringLiteral("Канал");
    channel.assignDevice(&device, 0);
    channel.forcedState = state;
    channel.setValueRaw(2345);
    channel.rfBatteryValue.value = battery;
    // Set before the label is made, so the first look of the label must already show the conflict.
    channel.setSerialConflict(conflict);
    QCOMPARE(channel.showsBatteryLevel(), showBattery);
    ChannelLabel *label = kind == 0 ? channel.createCaptionLabel()
        : kind == 1                 ? channel.createValueLabel()
                                    : channel.createVirtualValueLabel();
    // channelSelected() is followed by channelUpdated(), so that the look is worked out again with
    // the selection in place.
    if (selected) {
        label->channelSelected();
        label->channelUpdated();
    }
    QCOMPARE(label->text(), text);
    VERIFY_SEEN_LOOK(label, look, 0);
    // Drawn through the application's style itself: a label with a style sheet of its own is
    // polished through the style sheet style when it is first shown, and a filter keystroke
    // of a side list shows hundreds of labels never seen before.
    QVERIFY(label->styleSheet().isEmpty());
    QCOMPARE(label->style(), QApplication::style());
}

// Restyling a widget is costly, so a label should change its style only for a different look and
// not for a new text. The test counts the style and palette events that reach the labels.
void TestChannelPresentation::labelsAreRestyledOnlyWhenTheirLookChanges()
{
    AppDevice device(642, QStringLiteral("device"), QStringLiteral("Прибор"));
    TestTemperature channel;
    channel.assignDevice(&device, 0);
    channel.forcedState = 1;
    ChannelLabel *value = channel.createValueLabel();
    ChannelLabel *caption = channel.createCaptionLabel();
    // Only a label on screen is restyled by a new look.
    QWidget shown;
    auto *layout = new QVBoxLayout(&shown);
    layout->addWidget(caption);
    layout->addWidget(value);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    int valueRestyles = 0;
    int captionRestyles = 0;
    // Needs no Q_OBJECT, since it only overrides the virtual eventFilter(). It returns false, so
    // the label still receives the event that was counted.
    struct StyleCounter : QObject
    {
        int *count;
        explicit StyleCounter(int *count) : count(count) { }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
                ++*count;
            return false;
        }
    } valueCounter(&valueRestyles), captionCounter(&captionRestyles);
    value->installEventFilter(&valueCounter);
    caption->installEventFilter(&captionCounter);

    // New values in the same state: texts change, the looks stay.
    for (int v : {2100, 2200, 2300}) {
        channel.setValueRaw(v);
        emit channel.valueUpdated();
        emit channel.changed();
    }
    QCOMPARE(value->text(), QStringLiteral("23.00 °C"));
    QCOMPARE(valueRestyles, 0);
    QCOMPARE(captionRestyles, 0);

    channel.forcedState = 3;
    emit channel.valueUpdated();
    VERIFY_SEEN_LOOK(value, SeenLook::plain(Qt::black, QColor(255, 120, 120)), 0);
    // Guards the zeros above: it shows that the filter does see a restyle when the look really
    // changes.
    QVERIFY(valueRestyles > 0);
    value->removeEventFilter(&valueCounter);
    caption->removeEventFilter(&captionCounter);
    // The layout made the labels children of shown, which is destroyed before the channel and
    // would delete them. Taking them out first leaves them with the channel.
    caption->setParent(nullptr);
    value->setParent(nullptr);
}

// A press on one label of the device's block clears the conflict for the channel and selects it,
// so both of its labels change, not only the one that was hit.
void TestChannelPresentation::serialConflictLookIsClearedByAPressInTheBlock()
{
    MessageBoxRecorder boxes;
    AppDevice device(643, QStringLiteral("deviceRf"), QStringLiteral("Шлюз"));
    TestTemperature channel(644);
    channel.name.value = QStringLiteral("Канал");
    // The device has to hold the channel before the block is bound to it, since the block shows
    // the device's channels.
    device.setChannel(&channel, 0);
    channel.setSerialConflict(true);
    ChannelLabel *caption = channel.createCaptionLabel();
    ChannelLabel *value = channel.createValueLabel();
    const SeenLook conflict = SeenLook::plain(Qt::black, Qt::red, 2, Qt::blue);
    VERIFY_SEEN_LOOK(caption, conflict, 0);
    QCOMPARE(caption->toolTip(),
             QStringLiteral("Обнаружены дублирующиеся серийные номера датчиков!"));
    VERIFY_SEEN_LOOK(value, conflict, 0);

    // The device's block in a side list; the press reaches the block through the label.
    QWidget list;
    auto *layout = new QVBoxLayout(&list);
    auto *block = new GuiModbusDeviceItem(&list);
    block->setDevice(&device);
    layout->addWidget(block);
    // The block takes the side list's width.
    list.resize(300, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Binding the block moved the existing labels into it instead of making new ones; without this
    // the click below would not reach the block.
    QCOMPARE(caption->parentWidget(), block->childArea());
    QTest::mouseClick(caption, Qt::LeftButton);
    QVERIFY(!channel.hasSerialConflict());
    QVERIFY(caption->channelIsSelected());
    QVERIFY(value->channelIsSelected());
    VERIFY_SEEN_LOOK(caption, SeenLook::plain(Qt::black, QColor(211, 211, 211), 1, Qt::blue), 0);
    QCOMPARE(caption->toolTip(), QString());
    QCOMPARE(channelSelection()->channels(), QList<IChannel *> {&channel});
    // Unselecting works on one label only: the caption loses its frame while the value label keeps
    // its own.
    caption->channelUnSelected();
    caption->channelUpdated();
    QCOMPARE(SeenLook::of(caption).frame, 0);
    QCOMPARE(SeenLook::of(caption).text, QColor(Qt::black));
    value->channelUpdated();
    QCOMPARE(SeenLook::of(value).frame, 1);
    QCOMPARE(SeenLook::of(value).frameColour, QColor(Qt::blue));
    // The selection is shared by the whole application and still holds this local channel, so it
    // is emptied before the channel goes.
    channelSelection()->clear();
    // The side list goes; the labels stay with the channel.
    delete block;
    // Deleting the block did not delete the label, although it was a child inside it; the block
    // has let go of the labels first.
    QVERIFY(!caption->parent());
    device.removeChannel(&channel);
}

// The label belongs to one channel but shows another: text and colour both come from the channel
// whose id is in idVirtualChannelConnected.
void TestChannelPresentation::virtualValueLabelShowsTheConnectedChannel()
{
    TestTemperature channel(611);
    // Registered under 612, because the connected channel is looked up by id in the application's
    // list.
    TestChannelOf<VirtualChannel> dewPoint(612);
    dewPoint.forcedState = 2;
    dewPoint.setValueRaw(-512);
    ChannelLabel *label = channel.createVirtualValueLabel();
    QCOMPARE(label->text(), QStringLiteral("---"));
    VERIFY_SEEN_LOOK(label, SeenLook::plain(Qt::black, QColor(192, 192, 192)), 0);

    // Writing the field directly tells nobody, so valueUpdated is emitted by hand to make the
    // label look again. The raw value -512 reads -5.12, and the ground is the warning colour of
    // the connected channel's state 2.
    channel.idVirtualChannelConnected.value = 612;
    emit channel.valueUpdated();
    QCOMPARE(label->text(), QStringLiteral("-5.12 °C"));
    VERIFY_SEEN_LOOK(label, SeenLook::plain(Qt::black, QColor(255, 157, 38)), 0);
}

// An Ignored width lets the caption take the spare room by its stretch of 3 whatever the length of
// the name, so a long name does not widen the row. Minimum keeps the value at least as wide as its
// text asks for.
void TestChannelPresentation::guiItemsHaveTheirSizePolicies()
{
    TestTemperature channel;
    const IDBParamContainer::GuiItems items = channel.getGuiItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).data(), static_cast<QWidget *>(channel.createCaptionLabel()));
    QCOMPARE(items.at(1).data(), static_cast<QWidget *>(channel.createValueLabel()));
    const QSizePolicy caption = items.at(0)->sizePolicy();
    QCOMPARE(caption.horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(caption.verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(caption.horizontalStretch(), 3);
    const QSizePolicy value = items.at(1)->sizePolicy();
    QCOMPARE(value.horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(value.verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(value.horizontalStretch(), 1);
    // The same list again.
    QCOMPARE(channel.getGuiItems(), items);
}

// The third item needs both the dew point setting and a connected channel id. The three blocks try
// the id alone, the setting alone and then both, with a new channel for each.
void TestChannelPresentation::guiItemsShowVirtualLabelOnlyWithConnectedChannelAndDewPoint()
{
    GAppSettings *settings = getApplication()->getAppSettings();
    QVERIFY(settings);
    settings->setDewPointIsEnable(0);
    {
        TestTemperature channel;
        channel.idVirtualChannelConnected.value = 55;
        QCOMPARE(channel.getGuiItems().size(), 2);
    }
    settings->setDewPointIsEnable(1);
    {
        TestTemperature channel;
        QCOMPARE(channel.getGuiItems().size(), 2);
    }
    {
        TestTemperature channel;
        // No channel with id 55 is registered in this test, so the id being set is what brings in
        // the label, not the connected object itself.
        channel.idVirtualChannelConnected.value = 55;
        const IDBParamContainer::GuiItems items = channel.getGuiItems();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(2).data(), static_cast<QWidget *>(channel.createVirtualValueLabel()));
        QCOMPARE(items.at(2)->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(items.at(2)->sizePolicy().horizontalStretch(), 1);
    }
    // The setting is shared by the whole application, so the dew point is switched off again for
    // the tests that follow.
    settings->setDewPointIsEnable(0);
}

// The virtual flag is read on each call and not only when the list is first built, so the answer
// changes both ways on the same channel.
void TestChannelPresentation::virtualChannelHasNoGuiItems()
{
    TestTemperature channel;
    QCOMPARE(channel.getGuiItems().size(), 2);
    channel.iIsVirtual.value = true;
    QVERIFY(channel.getGuiItems().isEmpty());
    channel.iIsVirtual.value = false;
    // Emptied by the virtual call, built again.
    QCOMPARE(channel.getGuiItems().size(), 2);
}

// The caption item comes first and the analog item second. Both get an id of their own, are
// registered with the application, and hold the channel's id as a number and, in the
// schItem.channelID parameter, as text.
void TestChannelPresentation::schemeItemsAreCreatedAndBoundInOrder()
{
    TestTemperature channel(622);
    const QList<SchemeItemModel *> items = channel.createSchemeItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->getTypeName(), QStringLiteral("scheme_item_caption"));
    QCOMPARE(items.at(1)->getTypeName(), QStringLiteral("scheme_item_analog"));
    for (SchemeItemModel *item : items) {
        QVERIFY(item->getId() > 0);
        QCOMPARE(getApplication()->getObject(item->getId()), item);
        QCOMPARE(item->getChannelId(), 622);
        QCOMPARE(item->findParamByName(QStringLiteral("schItem.channelID"))->toString(),
                 QStringLiteral("622"));
    }
    // Unbinding is expressed as channel id 0.
    items.at(0)->setChannel(nullptr);
    QCOMPARE(items.at(0)->getChannelId(), 0);
    for (SchemeItemModel *item : items) {
        // The test has to dispose of the items itself. They leave the application's list and the
        // type list while they still exist, and are deleted last, so neither list keeps a dead
        // pointer.
        getApplication()->removeFromListObject(item->getId());
        item->removeFromTypeList();
        delete item;
    }
}

// All channels here share one dialog window; getDialog() binds it to the channel that asks and
// returns the same object. Code that keeps the pointer must therefore expect its channel to change
// with the next call.
void TestChannelPresentation::oneSharedDialogBoundToTheAskingChannel()
{
    // Held by pointer so that the test can delete this channel while the dialog is still bound to
    // it.
    auto first = std::make_unique<TestTemperature>();
    TestTemperature second;
    auto *dialog = qobject_cast<ChannelDialog *>(first->getDialog());
    QVERIFY(dialog);
    QVERIFY(!dialog->parent());
    QCOMPARE(dialog->getChannel(), first.get());
    QCOMPARE(second.getDialog(), static_cast<IBaseDialog *>(dialog));
    QCOMPARE(dialog->getChannel(), &second);
    // Binds the dialog back to the first channel; otherwise deleting that channel would not touch
    // the binding, and the last check would prove nothing.
    first->getDialog();
    first.reset();
    // A deleted channel leaves the window unbound, not dangling.
    QCOMPARE(dialog->getChannel(), nullptr);
}

// The moc output is included after this because the class with Q_OBJECT is defined in a source
// file, not in a header.
VELTONIMAR_TEST_MAIN(TestChannelPresentation)

#include "tst_channelpresentation.moc"
