/*
 * Checks the plain texts composed about the running program: the uptime, the six status lines, the
 * graph information and the list of user rights. The composing functions are first given fixed
 * numbers and made-up users, so that whole strings can be compared. Then the variants that gather
 * their own data run against the type lists and the user list, which the tests fill with a few
 * objects. Those lists are shared by the whole process, so each test that fills them empties them
 * again, and the later counts rely on it.
 */
#include "app/iveltoapplication.h"
#include "app/statustexts.h"
#include "channels/channelkinds.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "testapplication.h"
#include "testdevice.h"
#include "users/user.h"

#include <QtTest>

namespace {

// A user whose rights and name are given directly, without any stored parameter.
class FixedUser : public User
{
public:
    // Bit n of the rights answers the method that passes n to has(): 1u << 11 grants
    // canViewSetupTab() and nothing else. The bits run from 0 to 14; bit 15 has no method.
    FixedUser(const QString &name, quint16 rights) : m_name(name), m_rights(rights) { }
    // Returns a reference, so the name has to live in a member; a string built here would be gone
    // before the caller reads it.
    const QString &getCaption() const override { return m_name; }
    bool canView() const override { return has(0); }
    bool canEditGraphs() const override { return has(1); }
    bool canEditReports() const override { return has(2); }
    bool canEditDevices() const override { return has(3); }
    bool canEditUsers() const override { return has(4); }
    bool canEditSchemes() const override { return has(5); }
    bool canEditSchedules() const override { return has(6); }
    bool canModifyDay() const override { return has(7); }
    bool canEditConnections() const override { return has(8); }
    bool canCloseProgram() const override { return has(9); }
    bool canEditSystem() const override { return has(10); }
    bool canViewSetupTab() const override { return has(11); }
    bool canClearFixedDiscrete() const override { return has(12); }
    bool canConfirmEvents() const override { return has(13); }
    bool canEditInformers() const override { return has(14); }

private:
    bool has(int bit) const { return (m_rights >> bit) & 1; }
    QString m_name;
    quint16 m_rights;
};

// The labels in the order of the printed lines, which is not quite that of the bits in FixedUser:
// entry 10 is the settings tab (bit 11) and entry 11 the system properties (bit 10).
const QStringList rightLabels = {
    QStringLiteral("Просмотр"),
    QStringLiteral("Редактирование графиков"),
    QStringLiteral("Создание отчетов"),
    QStringLiteral("Редактирование устройств"),
    QStringLiteral("Редактирование пользователей"),
    QStringLiteral("Редактирование схем"),
    QStringLiteral("Редактирование расписаний"),
    QStringLiteral("Смена текущего дня в модулях освещения"),
    QStringLiteral("Редактирование соединений"),
    QStringLiteral("Закрытие программы"),
    QStringLiteral("Просмотр вкладки настроек"),
    QStringLiteral("Редактирование свойств системы"),
    QStringLiteral("Сброс фиксации дискретных датчиков"),
    QStringLiteral("Квитирование событий/Редактирование комментариев"),
    QStringLiteral("Редактирование системы оповещения"),
};

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first, to get the rows for its namesake.
class TestStatusTexts : public QObject
{
    Q_OBJECT

private slots:
    void uptimeText_data();
    void uptimeText();

    void statusTextHasSixLinesInOrder_data();
    void statusTextHasSixLinesInOrder();
    void statusTextNamesTheStandInUserWhenNobodyIsLoggedIn();
    void statusTextCountsRegisteredConnectionsDevicesAndChannels();
    void statusTextCountsGraphsAndSeriesAndTheGraphInfoJoinsThem();

    void rightsTextListsFifteenRightsPerUserInFixedOrder();
    void rightsTextUsesTheGivenWords();
    void rightsTextWalksTheUserListInIdOrder();
};

void TestStatusTexts::uptimeText_data()
{
    // QFETCH finds a column by this name and type, so both must match the test below.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    // Zero is a bare "0" without a unit, unlike every other valid row.
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("negative") << -1 << "Некорретное значение";
    QTest::newRow("59") << 59 << "59сек.";
    // Units above the largest one needed are left out, while those below it stay even when zero.
    QTest::newRow("60") << 60 << "1мин. 0сек.";
    QTest::newRow("3600") << 3600 << "1час. 0мин. 0сек.";
    QTest::newRow("3601") << 3601 << "1час. 0мин. 1сек.";
    QTest::newRow("86401") << 86401 << "1дн. 0час. 0мин. 1сек.";
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit, so a wrong divisor or remainder shows.
    QTest::newRow("90061") << 90061 << "1дн. 1час. 1мин. 1сек.";
    QTest::newRow("2 days 3 h 4 min 5 s")
        << (2 * 86400 + 3 * 3600 + 4 * 60 + 5) << "2дн. 3час. 4мин. 5сек.";
}

void TestStatusTexts::uptimeText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    // The leading :: is needed: inside the class the plain name means the test slot, which takes
    // no arguments.
    QCOMPARE(::uptimeText(seconds), text);
}

void TestStatusTexts::statusTextHasSixLinesInOrder_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("memoryLine");
    // 3 MiB + 1048575 bytes is 4194303, one byte short of 4 MiB, and must still read 3.
    QTest::newRow("rounded down") << (qint64(3) << 20) + 1048575 << "Свободно памяти: 3";
    QTest::newRow("below one MiB") << qint64(1048575) << "Свободно памяти: 0";
    // A negative amount stands for unknown and is shown as 0, not as -1.
    QTest::newRow("unknown") << qint64(-1) << "Свободно памяти: 0";
    // 20480 MiB does not fit into 32 bits; the cast has to come before the shift.
    QTest::newRow("large") << (qint64(20480) << 20) << "Свободно памяти: 20480";
}

void TestStatusTexts::statusTextHasSixLinesInOrder()
{
    QFETCH(qint64, freeBytes);
    QFETCH(QString, memoryLine);
    // All the numbers, the 5 users included, differ from one another, so two swapped fields cannot
    // go unnoticed.
    DeviceStatusCounts counts;
    counts.connections = 2;
    counts.graphs = 3;
    counts.series = 7;
    counts.devices = 4;
    counts.channels = 12;
    counts.remoteClients = 1;
    const QString text = composeStatusText(freeBytes, QStringLiteral("Оператор"), 5, counts);
    QCOMPARE(text,
             memoryLine + QStringLiteral("\n")
                 + QStringLiteral("Пользователь: Оператор; Всего пользователей в системе: 5\n"
                                  "Количество соединений: 2\n"
                                  "Количество графиков/линий: 3/7\n"
                                  "Количество приборов/датчиков: 4/12\n"
                                  "Количество подключенных удаленных клиентов: 1\n"));
}

void TestStatusTexts::statusTextNamesTheStandInUserWhenNobodyIsLoggedIn()
{
    const QStringList lines = statusText().split(QLatin1Char('\n'));
    // Each of the six lines ends with a line break, so the split gives a seventh, empty item.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.last(), QString());
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Свободно памяти: ")));
    // 17 is the length of the caption with its colon and space. An unknown amount would give 0 and
    // fail here.
    QVERIFY(lines.at(0).mid(17).toLongLong() > 0);
    QCOMPARE(lines.at(1),
             QStringLiteral("Пользователь: ") + User::currentUser()->getCaption()
                 + QStringLiteral("; Всего пользователей в системе: ")
                 + QString::number(User::getUserList().count()));
    QVERIFY(!User::currentUser()->canView());
    QCOMPARE(lines.at(5), QStringLiteral("Количество подключенных удаленных клиентов: 0"));
}

void TestStatusTexts::statusTextCountsRegisteredConnectionsDevicesAndChannels()
{
    IPollService connection;
    connection.setId(40);
    connection.addToTypeList();
    TestDevice device(41, IDevice::sensorDeviceTypeKey(), QString(), false);
    TemperatureChannel first;
    first.setId(42);
    HumidityChannel second;
    second.setId(43);
    device.addToTypeList();
    first.addToTypeList();
    second.addToTypeList();
    const QStringList lines = statusText().split(QLatin1Char('\n'));
    QCOMPARE(lines.at(2), QStringLiteral("Количество соединений: 1"));
    QCOMPARE(lines.at(4), QStringLiteral("Количество приборов/датчиков: 1/2"));
    // One channel and the device go, the other channel stays: 1/2 becomes 0/1, so channels are
    // counted by themselves and not through a registered device.
    second.removeFromTypeList();
    device.removeFromTypeList();
    QCOMPARE(statusText().split(QLatin1Char('\n')).at(4),
             QStringLiteral("Количество приборов/датчиков: 0/1"));
    first.removeFromTypeList();
    connection.removeFromTypeList();
}

void TestStatusTexts::statusTextCountsGraphsAndSeriesAndTheGraphInfoJoinsThem()
{
    auto *app = static_cast<IVeltoApplication *>(qApp);
    // Holds only if no earlier test left a graph or a series registered.
    QCOMPARE(statusText().split(QLatin1Char('\n')).at(3),
             QStringLiteral("Количество графиков/линий: 0/0"));
    // Without graphs the text is empty, with no lone line break.
    QCOMPARE(app->getGraphInfo(), QString());
    GraphModel first;
    first.setId(50);
    GraphModel second;
    second.setId(51);
    SeriesModel series;
    series.setId(52);
    first.addToTypeList();
    second.addToTypeList();
    series.addToTypeList();
    // The series is attached to neither graph here and still counts, as the number comes from the
    // list of series.
    QCOMPARE(statusText().split(QLatin1Char('\n')).at(3),
             QStringLiteral("Количество графиков/линий: 2/1"));
    // Each graph's own text and a line break, in the list's order.
    QCOMPARE(app->getGraphInfo(),
             first.getInfo() + QLatin1Char('\n') + second.getInfo() + QLatin1Char('\n'));
    series.removeFromTypeList();
    second.removeFromTypeList();
    first.removeFromTypeList();
}

void TestStatusTexts::rightsTextListsFifteenRightsPerUserInFixedOrder()
{
    // Only the settings-tab right (line 11) for the first, only the system right (line 12)
    // for the second: the two lines keep their order although User declares them the other
    // way round.
    FixedUser first(QStringLiteral("Первый"), 1u << 11);
    FixedUser second(QStringLiteral("Второй"), 1u << 10);
    const QString text = userRightsTextFor({&first, &second});
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A user takes 17 lines: the name, fifteen rights and an empty one. Two users make 34, and the
    // last line break adds one empty item. The second block therefore starts at 17, its rights at
    // 18, and the empty lines are 16 and 33.
    QCOMPARE(lines.size(), 2 * 17 + 1);
    QCOMPARE(lines.last(), QString());
    QCOMPARE(lines.at(0), QStringLiteral("Первый"));
    QCOMPARE(lines.at(17), QStringLiteral("Второй"));
    QCOMPARE(lines.at(16), QString());
    QCOMPARE(lines.at(33), QString());
    for (int i = 0; i < 15; ++i) {
        const QString deny = QStringLiteral("     ") + rightLabels.at(i) + QStringLiteral(" - ");
        QCOMPARE(lines.at(1 + i),
                 deny + (i == 10 ? QStringLiteral("Разрешено") : QStringLiteral("Запрещено")));
        QCOMPARE(lines.at(18 + i),
                 deny + (i == 11 ? QStringLiteral("Разрешено") : QStringLiteral("Запрещено")));
    }
}

void TestStatusTexts::rightsTextUsesTheGivenWords()
{
    // 0x7FFF sets bits 0 to 14, every right FixedUser knows.
    FixedUser all(QStringLiteral("Все"), 0x7FFF);
    const QString text = userRightsTextFor(
        {&all}, [](bool on) { return on ? QStringLiteral("да") : QStringLiteral("нет"); });
    // The dash and the line break in the pattern make it count whole answers, not letters inside a
    // label.
    QCOMPARE(text.count(QStringLiteral(" - да\n")), 15);
    QVERIFY(!text.contains(QStringLiteral("нет")));
    QVERIFY(!text.contains(QStringLiteral("Разрешено")));
}

void TestStatusTexts::rightsTextWalksTheUserListInIdOrder()
{
    FixedUser late(QStringLiteral("Поздний"), 0);
    FixedUser early(QStringLiteral("Ранний"), 1);
    // The user added first gets the higher id, so the order of adding and the order of ids
    // disagree and only sorting by id passes.
    late.setId(20);
    early.setId(10);
    User::getUserList().addContainer(&late, 1);
    User::getUserList().addContainer(&early, 2);
    const QString text = userRightsText();
    // Both users are taken out before the checks: a failed QCOMPARE leaves the function at once,
    // and the list would keep pointers to objects of this stack frame.
    User::getUserList().removeContainer(&late);
    User::getUserList().removeContainer(&early);
    // Equal only if the list held no other user when the text was made.
    QCOMPARE(text, userRightsTextFor({&early, &late}));
    QVERIFY(text.startsWith(QStringLiteral("Ранний\n     Просмотр - Разрешено\n")));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
VELTONIMAR_TEST_MAIN(TestStatusTexts)

#include "tst_statustexts.moc"
