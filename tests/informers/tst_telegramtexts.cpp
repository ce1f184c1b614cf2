/*
 * Checks the Russian text answers that TelegramTexts builds for chat commands: character
 * filtering, command parsing, and the one-device, all-devices and alarm lists. Most tests build a
 * TestPlant with devices and channels in chosen states, call one text function and compare the
 * returned list of messages with the full expected text. Blanks, line ends and markup are
 * therefore part of the contract, and a layout change breaks many rows at once. Functions ending
 * in _data supply the rows that QtTest feeds to the function of the same name. The plants rely on
 * the database, options and send sink that initTestCase prepares once.
 */
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "informers/telegramtexts.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"
#include "testplant.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace TelegramTexts;

class TestTelegramTexts : public QObject
{
    Q_OBJECT
public:
    static void initMain() { useTestSettingsName(QStringLiteral("tst_telegramtexts")); }

private slots:
    void initTestCase();

    void filterTextKeepsTheAlphabetAndBlanksTheRest_data();
    void filterTextKeepsTheAlphabetAndBlanksTheRest();
    void commandsAreReadWholeWithLetterCaseIgnored_data();
    void commandsAreReadWholeWithLetterCaseIgnored();

    void oneDeviceAnswerIsByteExact();
    void channelLinesShowStateTagsHighlightAndRadioData_data();
    void channelLinesShowStateTagsHighlightAndRadioData();
    void deviceHeadersWrapByState_data();
    void deviceHeadersWrapByState();
    void deviceNumberOutsideTheListIsRefused_data();
    void deviceNumberOutsideTheListIsRefused();
    void allListsEveryDeviceWithItsNumberTogetherOrOnePerMessage();
    void alarmReportsAlarmAndLostOnlyAlarmOnlyReportsAlarm();
    void nothingToReportGivesItsOwnText();

private:
    // Held by pointer because the database is only made in initTestCase, after the server
    // requirement. It then lives as long as the test object, so the test functions share one
    // database.
    std::unique_ptr<TestDatabase> db;
};

void TestTelegramTexts::initTestCase()
{
    REQUIRE_TEST_SERVER();
    db.reset(new TestDatabase(QStringLiteral("telegramtexts")));
    // The order matters: the connector opens the database just created, the schema goes into it,
    // and the option ids are loaded after that. If a check fails here, QtTest runs none of the
    // test functions.
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY(db->openConnector());
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    // An empty sink swallows what the poll server would send, so plants can be built without a
    // client on the other end.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
}

void TestTelegramTexts::filterTextKeepsTheAlphabetAndBlanksTheRest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each refused character turns into one blank, so "t_1°C" keeps its five characters and
    // becomes "t 1 C".
    QTest::newRow("underscore and degree") << QStringLiteral("t_1°C") << QStringLiteral("t 1 C");
    // The double blank in the result is the original one plus the one that replaces the number
    // sign. Ё and ё are listed on purpose: they lie outside the contiguous А-я range in Unicode,
    // so a plain range test would lose them.
    QTest::newRow("allowed stays") << QStringLiteral("Цех №1 (Ёлка ёж): 45% Влажн-ость. Hi!")
                                   << QStringLiteral("Цех  1 (Ёлка ёж): 45% Влажн-ость. Hi!");
    // Round brackets survive while square ones do not, and slash, comma and plus are blanked too.
    // Neighbouring refused characters are not merged: "*_" between a and b gives two blanks.
    QTest::newRow("markup characters")
        << QStringLiteral("*a*_b_`c`[d](e)/f,g+h") << QStringLiteral(" a  b  c  d (e) f g h");
    // This is where the two blanks before C in the channel lines below come from: the unit's own
    // blank and the blanked degree sign.
    QTest::newRow("unit") << QStringLiteral(" °C") << QStringLiteral("  C");
    // A tab counts as refused like the foreign letters, so four characters give four blanks.
    QTest::newRow("letters beyond the Russian alphabet")
        << QStringLiteral("ЇҐ\tß") << QStringLiteral("    ");
}

void TestTelegramTexts::filterTextKeepsTheAlphabetAndBlanksTheRest()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString changed = text;
    filterText(changed);
    QCOMPARE(changed, expected);
    // filterText works in place and replaces one for one. The length check also catches a row
    // whose expected text was typed with a blank too many or too few.
    QCOMPARE(changed.size(), text.size());
}

void TestTelegramTexts::commandsAreReadWholeWithLetterCaseIgnored_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("full");
    QTest::newRow("help") << "/Help" << int(Command::Help) << 0 << false;
    QTest::newRow("question") << "/?" << int(Command::Help) << 0 << false;
    QTest::newRow("all lower") << "/all" << int(Command::All) << 0 << false;
    QTest::newRow("allall") << "/ALLALL" << int(Command::AllAll) << 0 << false;
    QTest::newRow("alarm upper") << "/ALARM" << int(Command::Alarm) << 0 << false;
    QTest::newRow("alarm only") << "/alarmonly" << int(Command::AlarmOnly) << 0 << false;
    // The whole text must match: one trailing blank or a bot suffix is enough to make it no
    // command at all.
    QTest::newRow("trailing blank") << "/All " << int(Command::None) << 0 << false;
    QTest::newRow("bot suffix") << "/All@velto_bot" << int(Command::None) << 0 << false;
    QTest::newRow("no command") << "hello" << int(Command::None) << 0 << false;
    QTest::newRow("device") << "/D1" << int(Command::Device) << 1 << false;
    QTest::newRow("device full") << "/d3all" << int(Command::Device) << 3 << true;
    QTest::newRow("device full mixed") << "/D12All" << int(Command::Device) << 12 << true;
    // Zero parses as a proper device number. The parser does not know how many devices there are,
    // so the range is judged later by oneDevice.
    QTest::newRow("device zero") << "/D0" << int(Command::Device) << 0 << false;
    QTest::newRow("device letters") << "/Dx" << int(Command::DeviceWithoutNumber) << 0 << false;
    QTest::newRow("device bare") << "/D" << int(Command::DeviceWithoutNumber) << 0 << false;
    // The "All" ending is recognised even when the number is absent, so full is true although the
    // kind says that no number was given.
    QTest::newRow("device all only") << "/DAll" << int(Command::DeviceWithoutNumber) << 0 << true;
}

void TestTelegramTexts::commandsAreReadWholeWithLetterCaseIgnored()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, number);
    QFETCH(bool, full);
    const Command command = parseCommand(text);
    QCOMPARE(int(command.kind), kind);
    // The number is compared for the Device kind only; the 0 in the other rows just fills the
    // column and promises nothing about the field.
    if (kind == Command::Device)
        QCOMPARE(command.number, number);
    QCOMPARE(command.full, full);
}

void TestTelegramTexts::oneDeviceAnswerIsByteExact()
{
    TestPlant plant;
    TestDevice *store = plant.addDevice(7001, QStringLiteral("Склад"));
    // Values are given in hundredths: 2350 is shown as 23.5.
    plant.addChannel(store, 0, makePlantChannel(QStringLiteral("T"), 2350, 1));
    const QStringList answer = oneDevice(1, false);
    QCOMPARE(answer.size(), 1);
    // The Cyrillic text is spelled as UTF-8 bytes, so this comparison does not depend on how the
    // compiler reads the source file. The other tests compare QStrings and would not notice an
    // encoding slip.
    const QByteArray expected = "***[V] \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb1\xd0\xbe\xd1\x80: "
                                "\xd0\xa1\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4:***\n"
                                "    T:    23.5  C\n";
    QCOMPARE(answer.at(0).toUtf8(), expected);
}

void TestTelegramTexts::channelLinesShowStateTagsHighlightAndRadioData_data()
{
    QTest::addColumn<int>("displayState");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("rssi");
    QTest::addColumn<int>("battery");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("expected");
    // Marks a radio figure the channel does not have; the full form then leaves that part out.
    const int none = IChannel::noValue;
    // The short form ignores the radio data even when it is present, and pads the value with four
    // blanks after the colon where the full form uses one. Trailing zeros go: 2300 gives 23, not
    // 23.00.
    QTest::newRow("normal short") << 1 << 2300 << -71 << 298 << false << "    T:    23  C\n";
    QTest::newRow("normal full with radio")
        << 1 << 2350 << -71 << 298 << true << "    T: 23.5  C RSSI=-71 BAT=2.98V\n";
    // An RSSI of 0 is left out just like noValue in the next row. The two parts are independent,
    // so a battery figure can appear without an RSSI.
    QTest::newRow("full without radio") << 1 << 2350 << 0 << none << true << "    T: 23.5  C\n";
    QTest::newRow("full rssi none")
        << 1 << 2350 << none << 310 << true << "    T: 23.5  C BAT=3.1V\n";
    // Warning and alarm lines are wrapped in backticks, with the closing one before the line end.
    // The tag takes the place of part of the indent: three blanks precede it, against four on an
    // untagged line.
    QTest::newRow("warning highlighted")
        << 2 << -550 << none << none << false << "`   [W] T:    -5.5  C`\n";
    QTest::newRow("alarm highlighted")
        << 3 << 4000 << none << none << false << "`   [A] T:    40  C`\n";
    QTest::newRow("switched off") << 0 << 100 << none << none << false << "   [O] T:    1  C\n";
    // The stored value 100 must not appear: a lost channel shows dashes, while a switched-off one,
    // in the row above, still shows its last value. Neither is highlighted.
    QTest::newRow("lost without value")
        << 4 << 100 << none << none << false << "   [-] T:    ---  C\n";
}

void TestTelegramTexts::channelLinesShowStateTagsHighlightAndRadioData()
{
    QFETCH(int, displayState);
    QFETCH(int, value);
    QFETCH(int, rssi);
    QFETCH(int, battery);
    QFETCH(bool, full);
    QFETCH(QString, expected);
    TestPlant plant;
    TestDevice *device = plant.addDevice(7101, QStringLiteral("Цех"));
    plant.addChannel(device, 0,
                     makePlantChannel(QStringLiteral("T"), value, displayState, rssi, battery));
    // value(0) yields an empty string when the list is empty, so a missing answer fails the
    // comparison instead of stopping the program on a bad index.
    const QString answer = oneDevice(1, full).value(0);
    QCOMPARE(answer, QStringLiteral("***[V] Прибор: Цех:***\n") + expected);
}

void TestTelegramTexts::deviceHeadersWrapByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("expected");
    QTest::newRow("on") << 1 << "***[V] Прибор: Камера 2 (1):***\n";
    QTest::newRow("off") << 0 << "***[O] Прибор: Камера 2 (1):***\n";
    // A lost device is wrapped in single backticks instead of the three asterisks used for the
    // other states.
    QTest::newRow("lost") << 2 << "`[-] Прибор: Камера 2 (1):`\n";
    // A state without a tag of its own still gets a header; the blank that follows the tag stays,
    // hence the gap after the asterisks.
    QTest::newRow("unknown") << 9 << "*** Прибор: Камера 2 (1):***\n";
}

void TestTelegramTexts::deviceHeadersWrapByState()
{
    QFETCH(int, state);
    QFETCH(QString, expected);
    TestPlant plant;
    // The underscore in the name must come out as a blank, since it would otherwise act as markup
    // in the message.
    plant.addDevice(7201, QStringLiteral("Камера_2"), state);
    QCOMPARE(allDevices(false, false), QStringList {expected});
}

void TestTelegramTexts::deviceNumberOutsideTheListIsRefused_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    const QString wrong = QStringLiteral("Неврный номер прибора.\nВведите число от /D1 до /D");
    // With no devices there is no range to offer, so the number is not judged and a different text
    // is returned.
    QTest::newRow("no devices") << 0 << 1 << "В системе приборы еще не зарегистрированы";
    QTest::newRow("zero") << 7 << 0 << wrong + "7";
    // Numbers run from 1 to the device count, both included. With seven devices 8 is the first
    // refused one, and the count closes the hint as "/D7".
    QTest::newRow("one past") << 7 << 8 << wrong + "7";
    QTest::newRow("negative") << 3 << -1 << wrong + "3";
}

void TestTelegramTexts::deviceNumberOutsideTheListIsRefused()
{
    QFETCH(int, devices);
    QFETCH(int, number);
    QFETCH(QString, expected);
    TestPlant plant;
    // With zero devices the loop adds nothing and the plant stays empty, which is the "no devices"
    // case.
    for (int i = 0; i < devices; ++i)
        plant.addDevice(7301 + i, QStringLiteral("П%1").arg(i));
    QCOMPARE(oneDevice(number, false), QStringList {expected});
}

void TestTelegramTexts::allListsEveryDeviceWithItsNumberTogetherOrOnePerMessage()
{
    TestPlant plant;
    TestDevice *a = plant.addDevice(7401, QStringLiteral("Склад"));
    TestDevice *b = plant.addDevice(7402, QStringLiteral("Цех*1"), 2);
    TestDevice *c = plant.addDevice(7403, QStringLiteral("Офис"));
    plant.addChannel(a, 0, makePlantChannel(QStringLiteral("T"), 2350, 1, -60, 301));
    // Index 1 is left free on purpose: a gap between channel indexes must leave no blank line in
    // the answer.
    plant.addChannel(a, 2, makePlantChannel<HumidityChannel>(QStringLiteral("H_1"), 4510, 3));
    plant.addChannel(b, 0, makePlantChannel(QStringLiteral("T"), 0, 4));
    // The third device has no channels, yet it must be listed with its header alone, or the
    // numbers after it would shift.
    Q_UNUSED(c);
    const QString blockA = QStringLiteral("***[V] Прибор: Склад (1):***\n"
                                          "    T:    23.5  C\n"
                                          "`   [A] H 1:    45.1 %`\n");
    const QString blockB = QStringLiteral("`[-] Прибор: Цех 1 (2):`\n"
                                          "   [-] T:    ---  C\n");
    const QString blockC = QStringLiteral("***[V] Прибор: Офис (3):***\n");
    // The second argument selects the split: false joins the device blocks into one message, true
    // returns one message per device in the same order.
    QCOMPARE(allDevices(false, false), QStringList {blockA + blockB + blockC});
    QCOMPARE(allDevices(false, true), (QStringList {blockA, blockB, blockC}));

    // Only the beginning is compared, as the full form differs from the short one in the value
    // padding and the radio data of the first channel line.
    const QStringList full = allDevices(true, false);
    QCOMPARE(full.size(), 1);
    QVERIFY2(full.at(0).startsWith(QStringLiteral("***[V] Прибор: Склад (1):***\n"
                                                  "    T: 23.5  C RSSI=-60 BAT=3.01V\n")),
             qPrintable(full.at(0)));
    // The number /All shows is the number /D takes.
    QCOMPARE(oneDevice(2, false),
             QStringList {QStringLiteral("`[-] Прибор: Цех 1:`\n"
                                         "   [-] T:    ---  C\n")});
}

void TestTelegramTexts::alarmReportsAlarmAndLostOnlyAlarmOnlyReportsAlarm()
{
    TestPlant plant;
    TestDevice *a = plant.addDevice(7501, QStringLiteral("Склад"));
    TestDevice *b = plant.addDevice(7502, QStringLiteral("Цех"));
    TestDevice *c = plant.addDevice(7503, QStringLiteral("Офис"));
    plant.addChannel(a, 0, makePlantChannel(QStringLiteral("T"), 2350, 1));
    plant.addChannel(a, 1, makePlantChannel(QStringLiteral("T2"), 4000, 3));
    // A warning is not reported in either mode, so T3 is missing from the expected text, and so is
    // the normal channel T.
    plant.addChannel(a, 2, makePlantChannel(QStringLiteral("T3"), 2000, 2));
    plant.addChannel(b, 0, makePlantChannel(QStringLiteral("T"), 0, 4));
    // The only channel here is at warning, so the whole device disappears, header included.
    plant.addChannel(c, 0, makePlantChannel(QStringLiteral("T"), 2000, 2));
    const QString alarmA = QStringLiteral("***[V] Прибор: Склад:***\n"
                                          "`   [A] T2:    40  C`\n");
    // The device itself is switched on and shows [V]; it is reported because of its lost channel,
    // not because of its own state. Alarm answers carry no number after the name.
    const QString lostB = QStringLiteral("***[V] Прибор: Цех:***\n"
                                         "   [-] T:    ---  C\n");
    QCOMPARE(alarms(false, false, false), QStringList {alarmA + lostB});
    QCOMPARE(alarms(false, false, true), (QStringList {alarmA, lostB}));
    // With alarms only, the second device has nothing left to show, so even the split form in the
    // last check returns a single message.
    QCOMPARE(alarms(false, true, false), QStringList {alarmA});
    QCOMPARE(alarms(false, true, true), QStringList {alarmA});
}

void TestTelegramTexts::nothingToReportGivesItsOwnText()
{
    {
        // The inner scope destroys the empty plant before the next one is built, so two plants
        // never exist side by side.
        TestPlant empty;
        // The service refuses an empty message: an empty plant says so.
        QCOMPARE(allDevices(false, false), QStringList {noDevicesText()});
        QCOMPARE(allDevices(true, true), QStringList {noDevicesText()});
        // The alarm answer does not look at whether there are devices at all: an empty plant gets
        // the same text as one without alarms.
        QCOMPARE(alarms(false, false, false), QStringList {noAlarmsText()});
    }
    TestPlant plant;
    TestDevice *a = plant.addDevice(7601, QStringLiteral("Склад"));
    plant.addChannel(a, 0, makePlantChannel(QStringLiteral("T"), 2350, 1));
    plant.addChannel(a, 1, makePlantChannel(QStringLiteral("T2"), 2350, 2));
    // The split flag must not turn "nothing to report" into an empty list; the one message comes
    // back either way.
    for (bool individual : {false, true}) {
        QCOMPARE(alarms(false, false, individual), QStringList {noAlarmsText()});
        QCOMPARE(alarms(false, true, individual), QStringList {noAlarmsText()});
    }
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after the
// definition.
VELTONIMAR_TEST_MAIN(TestTelegramTexts)
#include "tst_telegramtexts.moc"
