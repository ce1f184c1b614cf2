// The notification group editor on the offscreen platform against real groups, recipients,
// informers, devices and channels on the test database: it loads a group, writes the form in
// its order with the group's own journal lines only, links and unlinks recipients, edits the
// selected recipient's device and channel filter, sends the group's test message, follows the
// user's right to edit informers and deletes through the application's question. The journal
// holds a line of the editor only for what happened. The settings page of the groups adds a
// group and shows it in the editor.

#include "channels/channelkinds.h"
#include "dialogs/modeworkingdialog.h"
#include "informereditortesting.h"
#include "informers/forms/informerfilterdialog.h"
#include "informers/forms/informerfilterssetups.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/smsinformer.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/itemsscrollarea.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "setup/dbparamcontainerlistview.h"
#include "testapplication.h"
#include "testdevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
// The plant's devices, which the data rows name by id. The ids share digits on purpose of the
// filter checks: 1 is missing here, yet its entry ;D1 is the beginning of ;D15, so removing it by
// plain text would damage the entry of device 15.
const int deviceIds[] = {5, 12, 15, 21};
// Channels 40 and 41 exist throughout the run. Id 99 stays free, as one test uses it for a channel
// that is gone.
const int channelIds[] = {40, 41};
} // namespace

// Works the group editor as an operator would and compares the group, its recipients, the stored
// values and events_log afterwards. Devices and channels are made once for the run, while groups,
// recipients and the SMS informer are made anew for each test. Tests of the recipient filter first
// link a recipient to a group and then call pickRecipient(), because the filter controls act on
// the recipient picked in the list. Journal checks take a mark just before the click and read the
// rows after it. cleanup() unbinds the editor, deletes the objects and empties the link table.
class TestInformerFilterDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void theOneEditorLoadsTheGroup();
    void saveWritesTheFormInOrder_data();
    void saveWritesTheFormInOrder();
    void addingARecipientJournalsOnlyARealLink();
    void removingARecipientTakesTheAnswer_data();
    void removingARecipientTakesTheAnswer();
    void addingToTheFilterJournalsOnlyANewEntry_data();
    void addingToTheFilterJournalsOnlyANewEntry();
    void aChannelPastWhatTheFilterCanKeepIsRefusedAndNotJournaled();
    void removingFilterEntriesJournalsOnlyARemoval_data();
    void removingFilterEntriesJournalsOnlyARemoval();
    void aDeviceThatIsGoneIsOfferedForRemoval_data();
    void aDeviceThatIsGoneIsOfferedForRemoval();
    void testButtonSendsTheTestMessageToTheGroupsRecipients();
    void editingFollowsTheRightOfTheCurrentUser();
    void workingModeIsShownSavedAndStoredWithTheGroup();
    void deletionIsJournaledOnlyWhenItHappened_data();
    void deletionIsJournaledOnlyWhenItHappened();
    void settingsPageAddsANewGroupAndShowsIt();

private:
    IVeltoApplication *app() const { return getApplication(); }
    InformerFilter *newGroup(const QString &caption);
    IInformerClient *newRecipient(const QString &caption);
    // Shows the group and clicks the recipient's row, as the operator picks a recipient.
    void pickRecipient(InformerFilter *group, IInformerClient *client);
    QStringList filterEntries() const;
    template<class T> T *child(const char *name) const
    {
        // The warning names a widget that was not found, as the callers use the pointer without a
        // check of their own.
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }

    ModelFixture fixture;
    EditorTestUsers users;
    // The shared editor, not owned here. The last test's value is kept so that cleanup() can
    // unbind it.
    InformerFilterDialog *dialog = nullptr;
    // Made by init() for each test. newRecipient() reads its id, so it has to exist before any
    // recipient is made.
    SmsInformer *sms = nullptr;
    std::vector<std::unique_ptr<TestDevice>> devices;
    // Owned here and also entered in the type list, so each channel must leave that list before it
    // is destroyed.
    std::vector<std::unique_ptr<IChannel>> channels;
};

void TestInformerFilterDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("informerfilterdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    startJournal();
    // The editor takes id 9500 and the viewer 9501.
    QVERIFY(users.create(*fixture.db, 9500));
    // Devices and channels of the plant, with their objects rows for the journal's lines.
    for (int id : deviceIds) {
        // The caption contains the id, so the entry of device 5 in the filter list reads "Прибор:
        // Прибор №5; 5".
        devices.push_back(std::make_unique<TestDevice>(id, IDevice::sensorDeviceTypeKey(),
                                                       QStringLiteral("Прибор №%1").arg(id)));
        QVERIFY(insertObjectRow(*fixture.db, id, "TestDevice"));
    }
    for (int id : channelIds) {
        // The channel is set up by hand instead of through createObject(), so it is not among the
        // objects each cleanup() deletes, and it gets its id and name before it enters the type
        // list.
        std::unique_ptr<IChannel> channel(new TemperatureChannel);
        channel->setId(id);
        channel->name.value = QStringLiteral("Температура %1").arg(id);
        channel->addToTypeList();
        channels.push_back(std::move(channel));
        QVERIFY(insertObjectRow(*fixture.db, id, "TemperatureChannel"));
    }
}

void TestInformerFilterDialog::init()
{
    // Needed before each test, because the settings page test ends with the viewer logged in.
    QVERIFY(users.actAsEditor());
    sms = qobject_cast<SmsInformer *>(app()->createObject(SmsInformer::staticTypeName()));
    QVERIFY(sms);
}

void TestInformerFilterDialog::cleanup()
{
    // The editor is shared by the tests and must not stay bound to a group that the next step
    // deletes.
    if (dialog)
        dialog->setObject(nullptr);
    fixture.deleteObjects(app());
    // The next test's objects take the same ids again.
    QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM objects_connector")));
}

void TestInformerFilterDialog::cleanupTestCase()
{
    // The type list holds the channels without owning them, so they are taken out before clear()
    // destroys them.
    for (auto &channel : channels)
        channel->removeFromTypeList();
    channels.clear();
    devices.clear();
    users.release();
    fixture.tearDown();
}

// Leaves everything but the caption as a new group has it. Tests rely on those starting values:
// all four flags on and a delay of 0. Null when creation fails, which the tests check.
InformerFilter *TestInformerFilterDialog::newGroup(const QString &caption)
{
    auto *made
        = qobject_cast<InformerFilter *>(app()->createObject(InformerFilter::staticTypeName()));
    if (made)
        made->setCaption(caption);
    return made;
}

// Makes a recipient served by the SMS informer of the current test. It is not linked to a group,
// so a test adds it with addClient() or through the form.
IInformerClient *TestInformerFilterDialog::newRecipient(const QString &caption)
{
    auto *made
        = qobject_cast<IInformerClient *>(app()->createObject(IInformerClient::staticTypeName()));
    if (!made)
        return nullptr;
    made->setCaption(caption);
    made->setContactInfo(QStringLiteral("+79001234567"));
    // The batches wait: a test sees what a recipient took.
    made->setSendDelay(3600);
    made->setInformerID(sms->getId());
    return made;
}

// The recipient must already be linked to the group, or the list has no row for it. Filters have
// to be set before the call, since the click loads them into the form. A failed check in here
// marks the test as failed but returns only from this helper.
void TestInformerFilterDialog::pickRecipient(InformerFilter *group, IInformerClient *client)
{
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);
    auto *list = child<DBParamContainerListView>("clientsList");
    // This makes the row current so that its place can be found. The mouse click below is what
    // picks the recipient as the operator does.
    list->setCurrentId(client->getId());
    QCOMPARE(list->getCurrentId(), client->getId());
    // visualRect() gives viewport coordinates, so the click has to go to the viewport and not to
    // the list itself.
    const QRect row = list->visualRect(list->currentIndex());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
}

// Gives the texts of the picked recipient's filter in the order shown: devices first, then
// channels, each as kind, name and id, for example "Датчик: Температура 40; 40".
QStringList TestInformerFilterDialog::filterEntries() const
{
    QStringList texts;
    auto *list = child<QListWidget>("individualClientFiltre");
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

void TestInformerFilterDialog::theOneEditorLoadsTheGroup()
{
    InformerFilter *group = newGroup(QStringLiteral("Аварии котельной"));
    IInformerClient *linked = newRecipient(QStringLiteral("Дежурный"));
    IInformerClient *other = newRecipient(QStringLiteral("Мастер"));
    QVERIFY(group && linked && other);
    // Warnings and normal state are switched off while errors and infos stay on, so two check
    // boxes bound to each other's flags would be noticed.
    group->setSendWarningsFlag(false);
    group->setSendNormalStateFlag(false);
    group->setSendDelay(15);
    group->addClient(linked);

    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);
    QCOMPARE(InformerFilterDialog::instance(), dialog);
    // Shown as the current page of the main window's central stack.
    QCOMPARE(getMainWindow()->getCentralStackedWidget()->currentWidget(), dialog);
    QCOMPARE(dialog->object(), group);
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Аварии котельной"));
    QVERIFY(child<QCheckBox>("errors")->isChecked());
    QVERIFY(!child<QCheckBox>("warnings")->isChecked());
    QVERIFY(child<QCheckBox>("infos")->isChecked());
    QVERIFY(!child<QCheckBox>("sendNormalState")->isChecked());
    QCOMPARE(child<QSpinBox>("sendDelay")->value(), 15);
    QCOMPARE(child<QSpinBox>("sendDelay")->maximum(), 1440);
    // The group's recipients in its list, every recipient in the choice to add.
    auto *clients = child<DBParamContainerListView>("clientsList");
    // Two recipients exist and one is linked. The list shows the one, while the choice to add
    // counts both, so a linked recipient is still offered there.
    QCOMPARE(clients->model()->rowCount(), 1);
    QCOMPARE(clients->model()->index(0, 0).data().toString(), QStringLiteral("Дежурный"));
    QCOMPARE(child<DBParamContainerListCombo>("newClient")->count(), 2);

    // A change of the bound group reaches the form.
    group->setCaption(QStringLiteral("Аварии котельной №2"));
    // Retried, because the form may take the group's change over on a later pass of the event
    // loop.
    QTRY_COMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Аварии котельной №2"));

    // Bound to anything else, the editor is empty.
    dialog->setEditObjects(linked, nullptr);
    // The object passed is a recipient, not a group, so the editor lets the old group go and binds
    // nothing.
    QCOMPARE(dialog->object(), nullptr);
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QString());
    QVERIFY(!child<QCheckBox>("errors")->isChecked());
    QVERIFY(!child<QCheckBox>("infos")->isChecked());
    QCOMPARE(child<QSpinBox>("sendDelay")->value(), 0);
    QCOMPARE(clients->model()->rowCount(), 0);
}

// Each row gives the whole form. Unchanged fields repeat what newGroup() leaves in a group, so the
// last column lists just the parameters whose change is journaled.
void TestInformerFilterDialog::saveWritesTheFormInOrder_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QList<bool>>("flags"); // errors, warnings, infos, normal state
    QTest::addColumn<int>("delay");
    // The parameters journaled, by key, in the order of the save.
    QTest::addColumn<QStringList>("journaled");

    const QString caption = QStringLiteral("Группа оповещения");
    // The flags of a new group, in the order errors, warnings, infos, normal state.
    const QList<bool> stored {true, true, true, true};
    QTest::newRow("nothing changed") << caption << stored << 0 << QStringList();
    // The delay goes from 0 to 30 and is saved, yet the expected list is empty: a change of the
    // delay leaves no journal line. The same holds for the normal-state flag in the next row.
    QTest::newRow("only the delay") << caption << stored << 30 << QStringList();
    QTest::newRow("only the normal-state flag")
        << caption << QList<bool> {true, true, true, false} << 0 << QStringList();
    // Six fields change and four lines are expected, since the delay and the normal-state flag are
    // not journaled. The delay of 1440 is the most the spin box takes.
    QTest::newRow("everything") << QStringLiteral("Склад")
                                << QList<bool> {false, false, false, false} << 1440
                                << QStringList {"informerFilter.caption",
                                                "informerFilter.sendErrorsFlag",
                                                "informerFilter.sendWarningsFlag",
                                                "informerFilter.sendInfoFlag"};
    // Just the second flag differs, so exactly the warnings parameter is journaled.
    QTest::newRow("one type flag") << caption << QList<bool> {true, false, true, true} << 0
                                   << QStringList {"informerFilter.sendWarningsFlag"};
}

// Fills the form, saves it with the button, then checks that each value arrived, including those
// that leave no journal line.
void TestInformerFilterDialog::saveWritesTheFormInOrder()
{
    QFETCH(QString, caption);
    QFETCH(QList<bool>, flags);
    QFETCH(int, delay);
    QFETCH(QStringList, journaled);

    // The same text as the caption of the unchanged rows. If the two differed, those rows would
    // journal a caption change.
    InformerFilter *group = newGroup(QStringLiteral("Группа оповещения"));
    QVERIFY(group);
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);
    child<QLineEdit>("captionEdit")->setText(caption);
    child<QCheckBox>("errors")->setChecked(flags[0]);
    child<QCheckBox>("warnings")->setChecked(flags[1]);
    child<QCheckBox>("infos")->setChecked(flags[2]);
    child<QCheckBox>("sendNormalState")->setChecked(flags[3]);
    child<QSpinBox>("sendDelay")->setValue(delay);

    // The group's creation and its first caption lie before the mark and do not count as part of
    // the save.
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);

    QCOMPARE(group->getCaption(), caption);
    QCOMPARE(QList<bool>({group->getSendErrorsFlag(), group->getSendWarningsFlag(),
                          group->getSendInfoFlag(), group->getSendNormalStateFlag()}),
             flags);
    QCOMPARE(group->getSendDelay(), delay);
    QStringList expected;
    // The keys become captions here because journalTexts() shows a parameter change by its
    // caption. The comparison covers the order of the lines too.
    for (const QString &key : journaled)
        expected.append(QStringLiteral("param: ") + group->findParamByName(key)->getCaption());
    const QList<JournalRow> rows = journalSince(*fixture.db, mark);
    QCOMPARE(journalTexts(rows), expected);
    for (const JournalRow &row : rows)
        QCOMPARE(row.objectId, group->getId());
}

// Clicks the add button three times: with a new recipient, with one already linked, and with none
// chosen. Only the first may change the links and the journal.
void TestInformerFilterDialog::addingARecipientJournalsOnlyARealLink()
{
    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);
    child<DBParamContainerListCombo>("newClient")->setCurrentId(client->getId());

    int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("addClientButton"), Qt::LeftButton);
    QVERIFY(group->hasConnection(client));
    // The link is also looked up in the database, with the group as the parent, to show that it
    // was stored and not just kept in memory.
    QCOMPARE(fixture.db
                 ->adminQuery(QStringLiteral("SELECT childID FROM objects_connector WHERE "
                                             "parentID = ?"),
                              {group->getId()})
                 .size(),
             1);
    QList<JournalRow> rows = journalSince(*fixture.db, mark);
    // One real link gives two lines in this order: the one naming the recipient, then the one
    // about the notification filter.
    QCOMPARE(journalTexts(rows),
             QStringList({QStringLiteral("Добавление клиента Дежурный в список получателей."),
                          QStringLiteral("Добавление пользователя в фильтр оповещений")}));
    // The last line is filed under the recipient. For a removal the last line is filed under the
    // group instead.
    QCOMPARE(rows.last().objectId, client->getId());
    QTRY_COMPARE(child<DBParamContainerListView>("clientsList")->model()->rowCount(), 1);

    // Already linked: nothing changes and nothing is journaled.
    mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("addClientButton"), Qt::LeftButton);
    QCOMPARE(group->getConnections()->count(), 1);
    QCOMPARE(journalTexts(journalSince(*fixture.db, mark)), QStringList());

    // No recipient chosen: nothing happens.
    child<DBParamContainerListCombo>("newClient")->setCurrentId(0);
    // Id 0 means that no recipient is chosen in the combo.
    QTest::mouseClick(child<QPushButton>("addClientButton"), Qt::LeftButton);
    QCOMPARE(group->getConnections()->count(), 1);
    // The mark was not renewed, so this covers the second and the third click together.
    QCOMPARE(journalTexts(journalSince(*fixture.db, mark)), QStringList());
}

void TestInformerFilterDialog::removingARecipientTakesTheAnswer_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

// The recipient is linked directly and then picked by a click, because the delete button asks
// about the recipient picked in the list. With No, the link and the journal have to stay as they
// were.
void TestInformerFilterDialog::removingARecipientTakesTheAnswer()
{
    QFETCH(int, answer);
    QFETCH(bool, removed);
    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    group->addClient(client);
    pickRecipient(group, client);

    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("delClientButton"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление пользователя из списка"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Вы действительно хотите удалить пользователя Дежурный"));
    // The default is No, so confirming without reading removes nobody.
    QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    QCOMPARE(group->hasConnection(client), !removed);
    const QList<JournalRow> rows = journalSince(*fixture.db, mark);
    QCOMPARE(journalTexts(rows),
             removed
                 ? QStringList({QStringLiteral("Удаление клиента Дежурный из списка получателей."),
                                QStringLiteral("Удаление клиента из фильтра оповещений Дежурный")})
                 : QStringList());
    // The editor's line names the group.
    if (removed)
        QCOMPARE(rows.last().objectId, group->getId());
}

// A stored filter is a run of entries, each a semicolon, the letter D for a device or C for a
// channel, and the id. New entries go to the end without sorting, and one that is already there
// leaves the text as it is.
void TestInformerFilterDialog::addingToTheFilterJournalsOnlyANewEntry_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("journaled");

    QTest::newRow("a new device after another")
        << true << ";D5" << 12 << ";D5;D12"
        << QStringList {"Прибор: Прибор №5; 5", "Прибор: Прибор №12; 12"} << true;
    QTest::newRow("a device already there")
        << true << ";D5;D12" << 5 << ";D5;D12"
        << QStringList {"Прибор: Прибор №5; 5", "Прибор: Прибор №12; 12"} << false;
    // Channel 40 is added to ;C41 and gives ;C41;C40. The smaller id stays last, both in the
    // stored text and in the list.
    QTest::newRow("a new channel")
        << false << ";C41" << 40 << ";C41;C40"
        << QStringList {"Датчик: Температура 41; 41", "Датчик: Температура 40; 40"} << true;
    QTest::newRow("a channel already there")
        << false << ";C40" << 40 << ";C40" << QStringList {"Датчик: Температура 40; 40"} << false;
}

// One test body serves devices and channels. The device flag selects the filter, the choice, the
// button and the journal line, and the other filter stays empty.
void TestInformerFilterDialog::addingToTheFilterJournalsOnlyANewEntry()
{
    QFETCH(bool, device);
    QFETCH(QString, filter);
    QFETCH(int, chosen);
    QFETCH(QString, stored);
    QFETCH(QStringList, entries);
    QFETCH(bool, journaled);

    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    group->addClient(client);
    if (device)
        client->setDeviceListFiltre(filter);
    else
        client->setChannelListFiltre(filter);
    // Called after the filter is set, since the click loads the recipient's filter and fills the
    // choices.
    pickRecipient(group, client);

    // The click filled the device choice as caption, "; " and id.
    auto *deviceChoice = child<QComboBox>("cmbIFiltreDevice");
    // All the plant's devices are offered, including those already in the filter, which is how a
    // duplicate can be chosen at all.
    QCOMPARE(deviceChoice->count(), int(std::size(deviceIds)));
    QCOMPARE(deviceChoice->findText(QStringLiteral("Прибор №12; 12")) >= 0, true);
    // Devices are chosen by text and channels by id, as the two choices are different widgets.
    // arg() replaces both %1 marks at once, so 12 gives "Прибор №12; 12".
    if (device)
        deviceChoice->setCurrentIndex(
            deviceChoice->findText(QStringLiteral("Прибор №%1; %1").arg(chosen)));
    else
        child<DBParamContainerListCombo>("cmbIFiltreChannel")->setCurrentId(chosen);

    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>(device ? "btnIFiltreAddDevice" : "btnIFiltreAddChannel"),
                      Qt::LeftButton);

    QCOMPARE(device ? client->getDeviceListFiltre() : client->getChannelListFiltre(), stored);
    QCOMPARE(filterEntries(), entries);
    const QList<JournalRow> rows = journalSince(*fixture.db, mark);
    // The line of the changed parameter is sorted out here, which leaves the editor's own line. A
    // real addition therefore has two rows, counted below, but a single text in this list.
    QStringList texts;
    for (const JournalRow &row : rows) {
        if (!row.text.startsWith(QStringLiteral("Изменение параметра")))
            texts.append(row.text);
    }
    const QString line = device ? QStringLiteral("Добавление прибора в фильтр оповещений")
                                : QStringLiteral("Добавление канала в фильтр оповещений");
    QCOMPARE(texts, journaled ? QStringList {line} : QStringList());
    // The recipient's own line of the changed filter, and nothing when nothing changed.
    QCOMPARE(rows.size(), journaled ? 2 : 0);
    // The editor's line is filed under the device or channel that was added, not under the
    // recipient. This is why initTestCase() gives each of them an objects row.
    for (const JournalRow &row : rows) {
        if (row.text == line)
            QCOMPARE(row.objectId, chosen);
    }
}

// Fills the channel filter exactly to its limit and then adds one more through the form. The
// addition has to be refused as a whole, with nothing cut off and nothing journaled.
void TestInformerFilterDialog::aChannelPastWhatTheFilterCanKeepIsRefusedAndNotJournaled()
{
    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    group->addClient(client);
    // 142 channels of five-digit ids and one more fill the 1000 stored characters: the next
    // one outgrows them.
    QString full;
    // Each entry such as ;C20001 takes 7 characters, so 142 of them make 994. The six characters
    // of ;C1234 bring the text to 1000. Adding ;C40 would need 1004.
    for (int id = 20001; id <= 20142; ++id)
        full += QStringLiteral(";C%1").arg(id);
    full += QStringLiteral(";C1234");
    QCOMPARE(full.size(), 1000);
    client->setChannelListFiltre(full);
    // A text of exactly 1000 characters is still accepted. Without this check the refusal below
    // could come from a filter that had not been stored at all.
    QCOMPARE(client->getChannelListFiltre(), full);
    pickRecipient(group, client);
    // Channel 40 exists and is not in the filter, so its length is what stands in the way.
    child<DBParamContainerListCombo>("cmbIFiltreChannel")->setCurrentId(40);

    MessageBoxRecorder boxes;
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("btnIFiltreAddChannel"), Qt::LeftButton);

    // Told where he added it; the filter, the stored value and the journal stay as they were.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Значение не сохранено"));
    QCOMPARE(client->getChannelListFiltre(), full);
    // Read from the database, to show that the refused text did not reach the stored value either.
    QCOMPARE(fixture.db->storedOption(client->getId(),
                                      QStringLiteral("informerClient.channelListFiltre")),
             full);
    // Not even the line of a parameter change may appear, so the rows are counted without sorting
    // any out.
    QCOMPARE(journalSince(*fixture.db, mark).size(), 0);
}

// The selected column holds the texts of the list entries to mark before the click. The last three
// columns give the two filters and the list as they must be afterwards.
void TestInformerFilterDialog::removingFilterEntriesJournalsOnlyARemoval_data()
{
    QTest::addColumn<QString>("devicesFilter");
    QTest::addColumn<QString>("channelsFilter");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("devicesLeft");
    QTest::addColumn<QString>("channelsLeft");
    QTest::addColumn<QStringList>("entriesLeft");

    const QString t40 = QStringLiteral("Датчик: Температура 40; 40");
    const QString t41 = QStringLiteral("Датчик: Температура 41; 41");
    const QString d5 = QStringLiteral("Прибор: Прибор №5; 5");
    const QString d12 = QStringLiteral("Прибор: Прибор №12; 12");
    QTest::newRow("a channel, yes")
        << ""
        << ";C40;C41" << QStringList {t40} << int(QMessageBox::Yes) << ""
        << ";C41" << QStringList {t41};
    QTest::newRow("a channel, no") << ""
                                   << ";C40;C41" << QStringList {t40} << int(QMessageBox::No) << ""
                                   << ";C40;C41" << QStringList {t40, t41};
    // Entries of both kinds are removed with one click: D12 leaves the device filter, C41 the
    // channel filter, and ;D5 remains.
    QTest::newRow("a device and a channel")
        << ";D5;D12"
        << ";C41" << QStringList {d12, t41} << int(QMessageBox::Yes) << ";D5"
        << "" << QStringList {d5};
    // The answer is Yes, but without a selection no question comes up, so it is not used and
    // nothing is removed.
    QTest::newRow("nothing selected") << ";D5"
                                      << ";C41" << QStringList() << int(QMessageBox::Yes) << ";D5"
                                      << ";C41" << QStringList {d5, t41};
}

// Both filters are set before the recipient is picked, so that the list shows them together. The
// test then marks entries by their text and presses the remove button.
void TestInformerFilterDialog::removingFilterEntriesJournalsOnlyARemoval()
{
    QFETCH(QString, devicesFilter);
    QFETCH(QString, channelsFilter);
    QFETCH(QStringList, selected);
    QFETCH(int, answer);
    QFETCH(QString, devicesLeft);
    QFETCH(QString, channelsLeft);
    QFETCH(QStringList, entriesLeft);

    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    group->addClient(client);
    client->setDeviceListFiltre(devicesFilter);
    client->setChannelListFiltre(channelsFilter);
    pickRecipient(group, client);
    auto *list = child<QListWidget>("individualClientFiltre");
    // Starts with nothing marked, so the selection consists of the data row's entries alone.
    list->clearSelection();
    for (const QString &text : selected) {
        const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
        // A text missing from the list, or found twice, would make the test select something other
        // than intended.
        QCOMPARE(found.size(), 1);
        found.first()->setSelected(true);
    }

    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("btnIFiltreRemove"), Qt::LeftButton);

    // Asked only about a selection, naming each entry on a line of its own.
    QCOMPARE(boxes.boxes.size(), selected.isEmpty() ? 0 : 1);
    if (!selected.isEmpty()) {
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление элементов фильтра"));
        // For a device and a channel the question ends with two lines, one per entry, and a line
        // break follows the last one too.
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("Вы уверены, что хотите удалить элементы\n")
                     + selected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    QCOMPARE(client->getDeviceListFiltre(), devicesLeft);
    QCOMPARE(client->getChannelListFiltre(), channelsLeft);
    // Derived from the data: the editor's line is due when at least one filter text differs. After
    // No, or without a selection, both texts stay equal and no line is expected.
    const bool removedAny = devicesLeft != devicesFilter || channelsLeft != channelsFilter;
    QStringList editorLines;
    // Changed filters may add parameter lines of the recipient, which are left out here. However
    // many entries or filters were affected, the editor adds a single line of its own.
    for (const JournalRow &row : journalSince(*fixture.db, mark)) {
        if (!row.text.startsWith(QStringLiteral("Изменение параметра")))
            editorLines.append(row.text);
    }
    QCOMPARE(editorLines,
             removedAny ? QStringList {"Удаление элементов из фильтра оповещений"} : QStringList());
    // The list shows what is left.
    QCOMPARE(filterEntries(), entriesLeft);
}

void TestInformerFilterDialog::aDeviceThatIsGoneIsOfferedForRemoval_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("firstEntry");
    // After Yes the filter has lost ;D1, while the list filled by that same click still shows the
    // entry, without a name. After No the entry stays in both and is marked as a deleted device.
    QTest::newRow("yes") << int(QMessageBox::Yes) << ";D15;D21"
                         << "Прибор: ; 1";
    QTest::newRow("no") << int(QMessageBox::No) << ";D1;D15;D21"
                        << "Прибор: Устройство удалено; 1";
}

// Picking a recipient whose filter names a missing device brings up a question at once. Device 1
// does not exist, while 15 and 21 do and must survive the removal of ;D1.
void TestInformerFilterDialog::aDeviceThatIsGoneIsOfferedForRemoval()
{
    QFETCH(int, answer);
    QFETCH(QString, stored);
    QFETCH(QString, firstEntry);

    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    group->addClient(client);
    client->setDeviceListFiltre(QStringLiteral(";D1;D15;D21"));
    // A channel that is gone shows its id alone.
    client->setChannelListFiltre(QStringLiteral(";C99"));

    // The recorder has to be in place before the recipient is picked, because the question appears
    // during that click.
    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    pickRecipient(group, client);
    // Two entries are gone, device 1 and channel 99, but there is one question: a missing channel
    // is listed without asking.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Фильтры пользователя"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Прибор, заданный у пользователя больше не существует, удалить его у "
                            "пользователя?"));
    QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    QCOMPARE(client->getDeviceListFiltre(), stored);
    QCOMPARE(
        filterEntries(),
        QStringList({firstEntry, QStringLiteral("Прибор: Прибор №15; 15"),
                     QStringLiteral("Прибор: Прибор №21; 21"), QStringLiteral("Датчик: ; 99")}));

    // Kept, it is offered again at the next refresh; removed, it is not.
    dialog->refreshClientFilter();
    // The recorder goes on counting from the first question. After No the device is still in the
    // filter and is asked about again, making two. After Yes the count stays at one.
    QCOMPARE(boxes.boxes.size(), answer == QMessageBox::No ? 2 : 1);
}

// Two recipients are linked and one is not. Everything that could hold an ordinary message back is
// set against it, and the test message must still reach both linked recipients.
void TestInformerFilterDialog::testButtonSendsTheTestMessageToTheGroupsRecipients()
{
    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *linked = newRecipient(QStringLiteral("Дежурный"));
    IInformerClient *filtered = newRecipient(QStringLiteral("Мастер"));
    IInformerClient *outside = newRecipient(QStringLiteral("Гость"));
    QVERIFY(group && linked && filtered && outside);
    group->addClient(linked);
    group->addClient(filtered);
    // Filters, type flags and the group's delay do not hold the test message back.
    filtered->setDeviceListFiltre(QStringLiteral(";D5"));
    group->setSendErrorsFlag(false);
    group->setSendWarningsFlag(false);
    group->setSendInfoFlag(false);
    group->setSendDelay(60);
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);

    // Made before the click, since it must already be listening when the message is written.
    QtMessageRecorder messages;
    QTest::mouseClick(child<QPushButton>("testEmailButton"), Qt::LeftButton);
    QVERIFY(messages.contains(QStringLiteral("Send Test Message")));
    // newRecipient() gave a delay of 3600, so the message still waits in the recipient's queue and
    // can be counted.
    QCOMPARE(linked->queuedCount(), 1);
    QCOMPARE(filtered->queuedCount(), 1);
    QCOMPARE(outside->queuedCount(), 0);
    // The group has a delay of 60, yet it holds nothing back itself: the message went straight on
    // to the recipients.
    QCOMPARE(group->parkedCount(), 0);
}

void TestInformerFilterDialog::editingFollowsTheRightOfTheCurrentUser()
{
    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    IInformerClient *client = newRecipient(QStringLiteral("Дежурный"));
    QVERIFY(group && client);
    group->addClient(client);
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);
    QList<QWidget *> switched;
    // These controls are enabled and disabled as a whole. A control added to the form is covered
    // by this test once its object name is added here.
    for (const char *name : {"clientsList",
                             "errors",
                             "warnings",
                             "infos",
                             "sendNormalState",
                             "delButton",
                             "saveButton",
                             "testEmailButton",
                             "individualClientFiltre",
                             "cmbIFiltreChannel",
                             "cmbIFiltreDevice",
                             "btnIFiltreAddChannel",
                             "btnIFiltreAddDevice",
                             "btnIFiltreRemove",
                             "newClient",
                             "addClientButton",
                             "delClientButton",
                             "modeWorkingCombo",
                             "modeWorkingRangeFromEdit",
                             "modeWorkingRangeToEdit"})
        switched.append(child<QWidget>(name));
    // True only if every control matches, so a partly locked form fails for either expected value.
    // The warning names the first control that differs.
    const auto editable = [&](bool expected) {
        // qAsConst keeps the loop from detaching, and so copying, the shared Qt list.
        for (QWidget *widget : qAsConst(switched)) {
            if (widget->isEnabled() != expected) {
                qWarning() << widget->objectName() << "enabled" << widget->isEnabled();
                return false;
            }
        }
        // The caption and the delay are made read-only instead of disabled, so the viewer can
        // still read and select them.
        return child<QLineEdit>("captionEdit")->isReadOnly() != expected
            && child<QSpinBox>("sendDelay")->isReadOnly() != expected;
    };
    QVERIFY(editable(true));

    QVERIFY(users.actAsViewer());
    // The group stays open during the change of user, so the form has to follow the login by
    // itself.
    QVERIFY(editable(false));
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Смена"));
    // Disabled buttons do nothing.
    MessageBoxRecorder boxes;
    // If a question appeared in spite of the disabled buttons, this answer would delete the group
    // and the check of the registry would fail.
    boxes.answer = QMessageBox::Yes;
    QtMessageRecorder messages;
    for (const char *button : {"delButton", "testEmailButton", "delClientButton"})
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!messages.contains(QStringLiteral("Send Test Message")));
    QCOMPARE(InformerFilter::getList()->getById(group->getId()), group);

    QVERIFY(users.actAsEditor());
    QVERIFY(editable(true));
    dialog->setObject(nullptr);
    // The user with the right is logged in again, so it is the missing group alone that locks the
    // form.
    QVERIFY(editable(false));
}

void TestInformerFilterDialog::deletionIsJournaledOnlyWhenItHappened_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

// The recorder answers the question of the delete button. The answer decides over the registry and
// the journal, but the form is emptied in both cases.
void TestInformerFilterDialog::deletionIsJournaledOnlyWhenItHappened()
{
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    InformerFilter *group = newGroup(QStringLiteral("Смена"));
    QVERIFY(group);
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QVERIFY(dialog);

    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("delButton"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление"));
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Вы уверены, что хотите удалить \nСмена"));
    QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    // The group's id is still read after Yes, because a deleted object leaves the registry but
    // stays in memory.
    QCOMPARE(InformerFilter::getList()->getById(group->getId()) == nullptr, deleted);
    const QList<JournalRow> rows = journalSince(*fixture.db, mark);
    // A deleted group leaves two lines, the application's first and then the editor's with the
    // caption. After No neither may appear, so the editor's line depends on the outcome and not on
    // the click.
    QCOMPARE(journalTexts(rows),
             deleted ? QStringList({QStringLiteral("Удаление объекта"),
                                    QStringLiteral("Удаление фильтра оповещений Смена")})
                     : QStringList());
    // Both lines carry the id of the group, although it is no longer in the registry.
    for (const JournalRow &row : rows)
        QCOMPARE(row.objectId, group->getId());
    // Whatever the answer, the editor is left empty and disabled.
    QCOMPARE(dialog->object(), nullptr);
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QString());
    QVERIFY(!child<QPushButton>("saveButton")->isEnabled());
}

// The page is made after the first group, so it has to pick up a group that exists already as well
// as the one added by its button.
void TestInformerFilterDialog::settingsPageAddsANewGroupAndShowsIt()
{
    InformerFilter *existing = newGroup(QStringLiteral("Смена"));
    QVERIFY(existing);
    InformerFiltersSetups page;
    page.show();
    auto *list = page.findChild<ItemsScrollArea *>(QStringLiteral("filtersList"));
    auto *add = page.findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(list && add);
    QCOMPARE(add->text(), QStringLiteral("Добавить"));
    // One block, the group's own.
    QCOMPARE(list->placedBlocks().size(), 1);
    // The page places the group's own block, the same object getGuiItems() gives, and does not
    // make a second one.
    QCOMPARE(list->placedBlocks().first(), existing->getGuiItems().first().data());

    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(InformerFilter::getList()->count(), 2);
    InformerFilter *made = nullptr;
    // The new group is found by exclusion: the count above is 2, so the one that is not the
    // existing group must be the one just made.
    InformerFilter::getList()->forEachType([&made, existing](InformerFilter *group) {
        if (group != existing)
            made = group;
    });
    QVERIFY(made);
    QCOMPARE(made->getCaption(), QStringLiteral("Новый фильтр"));
    // The list may place the new block on a later pass of the event loop, so this is retried.
    QTRY_COMPARE(list->placedBlocks().size(), 2);
    QVERIFY(list->placedBlocks().contains(made->getGuiItems().first().data()));
    // The new group is shown in its editor.
    dialog = InformerFilterDialog::instance();
    // Adding opens the editor without a further click. The shared pointer is set above, so
    // cleanup() will unbind this group as well.
    QCOMPARE(dialog->object(), made);
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Новый фильтр"));

    // A press on the other group's block shows that group.
    QWidget *block = existing->getGuiItems().first().data();
    QTest::mouseClick(block, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(dialog->object(), existing);

    // Without the right to edit informers nobody adds a group.
    QVERIFY(users.actAsViewer());
    // The page follows the change of user while it is open. The viewer stays logged in here, and
    // init() of the next test logs the editor in again.
    QVERIFY(!add->isEnabled());
}

// Two groups with different working periods show that the mode part of the form follows the bound
// group, and that a save writes to that group alone.
void TestInformerFilterDialog::workingModeIsShownSavedAndStoredWithTheGroup()
{
    InformerFilter *group = newGroup(QStringLiteral("Ночная смена"));
    InformerFilter *other = newGroup(QStringLiteral("Дневная смена"));
    QVERIFY(group && other);
    // Type 2 is the range, the third entry of the combo. The limits are minutes from midnight: 570
    // is 9:30 and 1080 is 18:00, as the time edits must show below.
    other->workingPeriod.setType(2);
    other->workingPeriod.setFromMin(570);
    other->workingPeriod.setToMin(1080);

    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(other));
    QVERIFY(dialog);
    auto *mode = child<ModeWorkingDialog>("modeWorking");
    QVERIFY(mode);
    // Addresses are compared: the mode widget works on the group's own period, not on a copy.
    // After the other group is shown it must point to that one.
    QCOMPARE(mode->workingPeriod(), &other->workingPeriod);
    QCOMPARE(child<QComboBox>("modeWorkingCombo")->currentText(), QStringLiteral("Диапазон"));
    QCOMPARE(child<QTimeEdit>("modeWorkingRangeFromEdit")->text(), QStringLiteral("9:30"));
    QCOMPARE(child<QTimeEdit>("modeWorkingRangeToEdit")->text(), QStringLiteral("18:00"));

    // A new group works always; the operator gives it the night.
    dialog = qobject_cast<InformerFilterDialog *>(showObjectDialog(group));
    QCOMPARE(mode->workingPeriod(), &group->workingPeriod);
    QCOMPARE(child<QComboBox>("modeWorkingCombo")->currentText(), QStringLiteral("Всегда"));
    // The index in the combo equals the type, so index 2 is saved as type 2.
    child<QComboBox>("modeWorkingCombo")->setCurrentIndex(2);
    // The start, 22:00, is later than the end, 6:15, so the range runs over midnight. It is kept
    // as entered: 22 × 60 = 1320 and 6 × 60 + 15 = 375, without swapping the two.
    child<QTimeEdit>("modeWorkingRangeFromEdit")->setTime(QTime(22, 0));
    child<QTimeEdit>("modeWorkingRangeToEdit")->setTime(QTime(6, 15));
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    QCOMPARE(group->workingPeriod.getType(), 2);
    QCOMPARE(group->workingPeriod.getFromMin(), 1320);
    QCOMPARE(group->workingPeriod.getToMin(), 375);
    // Stored as the group's own values, under its id; the other group keeps its own.
    const auto stored = [this](int id, const char *key) {
        return fixture.db->storedOption(id, QString::fromLatin1(key));
    };
    // The values are stored as text, so the numbers are compared as strings.
    QCOMPARE(stored(group->getId(), "WorkingPeriod.type"), QStringLiteral("2"));
    QCOMPARE(stored(group->getId(), "WorkingPeriod.fromMin"), QStringLiteral("1320"));
    QCOMPARE(stored(group->getId(), "WorkingPeriod.toMin"), QStringLiteral("375"));
    // Both groups use the same keys and differ by object id. The 570 shows that saving the night
    // shift did not overwrite the day shift's row.
    QCOMPARE(stored(other->getId(), "WorkingPeriod.fromMin"), QStringLiteral("570"));
    QCOMPARE(other->workingPeriod.getType(), 2);
    QCOMPARE(other->workingPeriod.getFromMin(), 570);
}

// The moc output included below belongs to the Q_OBJECT class defined in this source file, so its
// name has to change together with the file's.
VELTONIMAR_TEST_MAIN(TestInformerFilterDialog)
#include "tst_informerfilterdialog.moc"
