/*
 * Checks VeltoDeviceList as a holder of channels by position, with one vector for ordinary and one
 * for virtual channels that must behave alike. The first two cases fill a local group and look at
 * removal, lookup and clearing; the last one examines the group that the application object hands
 * out as its selected channels. The group works with plain pointers here, so the channels have to
 * outlive it.
 */
#include "app/iveltoapplication.h"
#include "channels/ichannel.h"
#include "polling/idevice.h"
#include "polling/veltodevicelist.h"
#include "testapplication.h"

#include <QtTest>

#include <memory>

class TestVeltoDeviceList : public QObject
{
    Q_OBJECT
private slots:
    void removalClosesTheGap_data();
    void removalClosesTheGap();
    void clearEmptiesBothVectors();
    void theApplicationKeepsOneUnlistedGroup();
};

void TestVeltoDeviceList::removalClosesTheGap_data()
{
    QTest::addColumn<QList<int>>("held"); // channels by number, in vector order
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("left");
    QTest::newRow("middle") << QList<int> {0, 1, 2} << 1 << QList<int> {0, 2};
    QTest::newRow("first") << QList<int> {0, 1, 2} << 0 << QList<int> {1, 2};
    QTest::newRow("not held") << QList<int> {0, 2} << 1 << QList<int> {0, 2};
    // One removal takes out the first occurrence alone: {1, 0, 1} without 1 leaves {0, 1}.
    QTest::newRow("held twice") << QList<int> {1, 0, 1} << 1 << QList<int> {0, 1};
}

void TestVeltoDeviceList::removalClosesTheGap()
{
    QFETCH(QList<int>, held);
    QFETCH(int, removed);
    QFETCH(QList<int>, left);
    // Declared before the group and so destroyed after it, which keeps the pointers in the group
    // valid to the end.
    IChannel channels[3];
    for (int i = 0; i < 3; ++i)
        channels[i].setId(700 + i);
    VeltoDeviceList group;
    // Positions are filled upwards from 0, so each call extends the vector by one.
    for (int position = 0; position < held.size(); ++position)
        group.setChannel(&channels[held.at(position)], position);
    // The second round repeats the same checks on the virtual channels, which are filled only
    // then, with the ordinary vector already reduced.
    for (bool computed : {false, true}) {
        if (computed) {
            for (int position = 0; position < held.size(); ++position)
                group.setVirtualChannel(&channels[held.at(position)], position);
            group.removeVirtualChannel(&channels[removed]);
        } else {
            group.removeChannel(&channels[removed]);
        }
        const QList<IChannel *> vector
            = computed ? group.getVirtualChannels() : group.getChannels();
        QList<IChannel *> expected;
        for (int n : left)
            expected.append(&channels[n]);
        QCOMPARE(vector, expected);
        // After the removal the index just past the last channel must read as null, which shows
        // that no stale entry is left behind.
        QCOMPARE(computed ? group.getVirtualChannel(left.size()) : group.getChannel(left.size()),
                 nullptr);
        for (int position = 0; position < left.size(); ++position) {
            IChannel *channel = &channels[left.at(position)];
            const int index
                = computed ? group.indexOfVirtualChannel(channel) : group.indexOfChannel(channel);
            // The expected index is the first position of the channel, which is what a lookup
            // gives for a channel held twice.
            QCOMPARE(index, left.indexOf(left.at(position)));
        }
    }
    // Nothing for no channel.
    group.removeChannel(nullptr);
    QCOMPARE(group.getChannels().size(), left.size());
}

void TestVeltoDeviceList::clearEmptiesBothVectors()
{
    IChannel a;
    IChannel b;
    a.setId(710);
    b.setId(711);
    VeltoDeviceList group;
    group.setChannel(&a, 0);
    group.setVirtualChannel(&b, 0);
    group.clearChannels();
    QVERIFY(group.getChannels().isEmpty());
    QVERIFY(group.getVirtualChannels().isEmpty());
    // -1 stands for not held, and a null channel gets the same answer.
    QCOMPARE(group.indexOfChannel(&a), -1);
    QCOMPARE(group.indexOfVirtualChannel(&b), -1);
    QCOMPARE(group.indexOfChannel(nullptr), -1);
}

void TestVeltoDeviceList::theApplicationKeepsOneUnlistedGroup()
{
    auto *application = static_cast<IVeltoApplication *>(qApp);
    VeltoDeviceList *group = application->getSelectedChannels();
    QVERIFY(group);
    // Asking twice must give the same object, since the selection is shared through this pointer.
    QCOMPARE(group, application->getSelectedChannels());
    QCOMPARE(group->getTypeName(), QStringLiteral("deviceList"));
    QCOMPARE(group->getId(), 0);
    QCOMPARE(group->getPollService(), nullptr);
    // The group is a device by type but must stay out of the device list, so walking over the list
    // does not meet it.
    QVERIFY(!IDevice::getDeviceList()->idMap().values().contains(group));
}

VELTONIMAR_TEST_MAIN(TestVeltoDeviceList)

#include "tst_veltodevicelist.moc"
