// The list pages of the settings on the offscreen platform against real users, connections,
// notification objects and schedules on the test database: each page shows its object list
// in a side list of the object's blocks, enables "Добавить" by its one right and follows a
// change of user without being rebuilt, adds its kind of object (or offers the kinds of its
// factory group) and shows the new object's editor in the central page stack. A page that
// goes leaves the blocks to their objects. The users page refuses a second "Новый
// пользователь" and runs the login dialog; the other-settings page shows the forms it is
// handed, each once. An object that asks for its editor (a light module) gets it there too.

#include "app/setuppages.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "informers/forms/informerclientssetups.h"
#include "informers/forms/informerfilterssetups.h"
#include "informers/forms/informerssetups.h"
#include "informers/iinformer.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "light/dayschedule.h"
#include "light/forms/lightcontroldevicedialog.h"
#include "light/forms/lightdayschedulesetups.h"
#include "light/forms/lightschedulesetups.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/itemsscrollarea.h"
#include "mainwindow/mainwindow.h"
#include "modalanswer.h"
#include "model/gappsettings.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "net/proxysettings.h"
#include "net/server/serversetupform.h"
#include "objectcaption.h"
#include "polling/ipollservice.h"
#include "recorders.h"
#include "reports/forms/reportsetupdialog.h"
#include "reports/reportmessagelogevent.h"
#include "scheme/schememodel.h"
#include "setup/connectionssetups.h"
#include "setup/facilityinformationsetupwidget.h"
#include "setup/othersetups.h"
#include "setup/proxysetupform.h"
#include "testapplication.h"
#include "users/forms/userenterform.h"
#include "users/forms/userssetups.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBox>
#include <QtTest>

#include <functional>

namespace {

using PageMaker = std::function<SetupListPage *()>;
using RoleSetter = void (User::*)(bool);

// Wraps the constructor of one page class in a callable of a common type, so that pages of
// different classes fit in one column of test data. Each call makes a new page without a parent,
// and the caller owns it; the tests put it in a unique_ptr.
template<class Page> PageMaker pageMaker()
{
    return [] {
        return new Page;
    };
}

// Maps the name of a right to the User setter that grants or takes it. actWithRight walks the
// whole table, so a right that is not listed, such as the one behind setEditSystemRole, keeps the
// value it had when that helper runs. Tests that need such a right set it themselves.
const QMap<QString, RoleSetter> &roleSetters()
{
    static const QMap<QString, RoleSetter> setters {
        {QStringLiteral("editUserRole"), &User::setEditUserRole},
        {QStringLiteral("editConnectionRole"), &User::setEditConnectionRole},
        {QStringLiteral("editInformerRole"), &User::setEditInformerRole},
        {QStringLiteral("editScheduleRole"), &User::setEditScheduleRole},
        {QStringLiteral("editDeviceRole"), &User::setEditDeviceRole},
        {QStringLiteral("editGraphRole"), &User::setEditGraphRole},
    };
    return setters;
}

// A missing menu gives an empty list instead of a crash, so the comparison in the test fails with
// a readable difference.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    if (menu)
        for (QAction *action : menu->actions())
            texts.append(action->text());
    return texts;
}

// The blocks a side list shows, in their order.
QList<QWidget *> shownBlocks(ItemsScrollArea *list)
{
    QList<QWidget *> blocks;
    // isVisibleTo asks only about the widgets between the block and the list's inner widget. A
    // block that is not hidden itself counts even while the page is not on the screen, and a block
    // hidden on purpose is left out.
    for (QWidget *block : list->placedBlocks())
        if (block->isVisibleTo(list->widget()))
            blocks.append(block);
    return blocks;
}

// Takes the first of the object's GUI items as its block in a side list. An object without items
// gives null, so callers verify the result or look for it in a list of blocks, where null is not
// found.
QWidget *blockOf(IDBParamContainer *object)
{
    const IDBParamContainer::GuiItems items = object->getGuiItems();
    return items.isEmpty() ? nullptr : items.first().data();
}

// Takes a snapshot of the list's members. Comparing two snapshots shows an object swapped for
// another as well as one added, which a comparison of counts would miss.
QSet<IDBParamContainer *> objectsOf(DBParamContainerList *list)
{
    QSet<IDBParamContainer *> objects;
    list->forEach([&objects](IDBParamContainer *object) { objects.insert(object); });
    return objects;
}

// A settings form of a test: counts how often it was reloaded.
class CountingForm : public QLabel
{
    Q_OBJECT
public:
    // Passed to OtherSetups as the reload method. The test reads the counter to tell a form that
    // was shown again and reloaded from one that was only raised: it expects 1, 2 and 3 after
    // three presses.
    void reload() { setNum(++reloads); }
    int reloads = 0;
};

} // namespace

// Qt Test stores the values of a data column as metatypes, so addColumn and QFETCH of a PageMaker
// need this declaration. The macro has to stand outside any namespace and before the first use of
// the type.
Q_DECLARE_METATYPE(PageMaker)

class TestSetupPages : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these four slots by name. The first and the last run once for the class, init
    // and cleanup run around every test function and every row of its data. A row therefore starts
    // with fresh users and a fresh message box recorder, but with the same database and main
    // window.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // A slot whose name ends in _data fills the table for the test of the same name, which then
    // runs once for each row.
    void pagesShowTheirListAndAddByTheirRight_data();
    void pagesShowTheirListAndAddByTheirRight();
    void blocksOutliveTheirPage_data();
    void blocksOutliveTheirPage();
    void aChangeOfUserTogglesAddWithoutRebuilding();
    void aSecondNewUserIsRefusedWithAWarning();
    void userChangeButtonRunsTheLoginDialog();
    void otherSetupsShowsEachFormOnceReloaded();
    void serverSetupIsOfferedOnlyOnAServingWorkstation_data();
    void serverSetupIsOfferedOnlyOnAServingWorkstation();
    void otherSetupsOffersItsFormsAndExportsForTheAdministratorOnly();
    void anObjectAskingForItsEditorGetsItInTheCentralStack();
    void toolBoxHoldsThePagesInOrder_data();
    void toolBoxHoldsThePagesInOrder();
    void lightMenuSwitchShowsTheSchedulePagesAtOnce();
    void journalExportFormIsKeptReloadedAndFollowsTheExporter();
    void editorsOpenWithTheRightRefuseTheSaveOfTheNextUser_data();
    void editorsOpenWithTheRightRefuseTheSaveOfTheNextUser();
    void graphWindowFollowsTheUserAtOnce();
    void configurationReportListsTheProgramsSchemes();
    void otherSettingsAreBuiltOnceWithTheirFormsAndAnewForAnotherUser();
    void proxyFormShowsAMarkForItsStoredPassword_data();
    void proxyFormShowsAMarkForItsStoredPassword();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // The page editor holds exactly the right; the viewer none.
    void actWithRight(const QString &role);
    void actAsViewer();
    // Null when the program makes no object of this kind. The tests verify the result before using
    // it.
    IDBParamContainer *newObject(const QString &typeKey, const QString &caption);
    // Fills the table of list pages that two tests share: the one of adding objects and the one of
    // blocks that stay alive.
    void addRows();

    ModelFixture fixture;
    // Both users are made anew in init and deleted through the fixture in cleanup. The pointers
    // are valid only between those two calls.
    User *editor = nullptr;
    User *viewer = nullptr;
    // Holds the message boxes raised during the test in boxes and the questions asked in asked.
    // The entries of folders are its answers to a question for a folder; with none left the
    // question counts as cancelled.
    MessageBoxRecorder *boxes = nullptr;
};

// Prepares what all tests share. The fixture's database comes first because the connector and the
// ids of the options are read through it. setUp returns the reason of a failure as text, and an
// empty text means success.
void TestSetupPages::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("setuppages"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    Messages::loadMessages();
    logProcessor.start();
    getMainWindow()->show();
}

// Brings each test to the same start: empty light schedule tables, no recorded message boxes, and
// a viewer without rights as the current user.
void TestSetupPages::init()
{
    for (const char *table : {"light_schedule_days", "light_schedule"})
        QVERIFY2(fixture.db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))),
                 qPrintable(fixture.db->lastAdminError()));
    boxes = new MessageBoxRecorder;
    // The users are real objects of the program, made by the same createObject call as the other
    // kinds, so cleanup can delete them together with everything a test has made.
    editor = qobject_cast<User *>(app()->createObject(User::staticTypeName()));
    viewer = qobject_cast<User *>(app()->createObject(User::staticTypeName()));
    QVERIFY(editor && viewer);
    editor->setName(QStringLiteral("page editor"));
    viewer->setName(QStringLiteral("page viewer"));
    // actWithRight and actAsViewer log in with the default password, so both users must have it. A
    // test that changes a password has to log in with the new one itself.
    editor->resetPasswordToDefault();
    viewer->resetPasswordToDefault();
    // The tests rely on this start: the pages they build first see a user without the right, and
    // "Добавить" is off until a test grants it.
    actAsViewer();
}

// Undoes init and whatever the test made. The order matters: the logout comes before the users are
// deleted, and the objects are gone before their rows are removed from the connector table.
void TestSetupPages::cleanup()
{
    // The current user is often the editor or the viewer, which deleteObjects removes below, so
    // nobody may stay logged in as one of them.
    User::logout();
    delete boxes;
    boxes = nullptr;
    getMainWindow()->getCentralStackedWidget()->setCurrentIndex(-1);
    fixture.deleteObjects(app());
    // Both users were deleted with the other objects on the line above, so the pointers are
    // cleared until init sets them again.
    editor = viewer = nullptr;
    // The next test's objects take the same ids again.
    QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM objects_connector")));
}

void TestSetupPages::cleanupTestCase()
{
    fixture.tearDown();
}

// Gives the editor one right out of the table and takes the others, then logs him in, so that
// whatever follows the login sees the new rights. With "editGraphRole", for example,
// setEditGraphRole gets true and the other five setters get false. A name that is not in the table
// clears all six.
void TestSetupPages::actWithRight(const QString &role)
{
    for (auto it = roleSetters().cbegin(); it != roleSetters().cend(); ++it)
        (editor->*it.value())(it.key() == role);
    // A failed check leaves only this helper. The calling test goes on, already marked as failed,
    // so later failures in the same test may only follow from this one.
    QVERIFY(editor->login(User::defaultPassword()));
    QCOMPARE(User::currentUser(), editor);
}

// Used both as the start of a test and to take rights away in its middle. No test grants the
// viewer an editing right, so a login as him is enough to lose one.
void TestSetupPages::actAsViewer()
{
    QVERIFY(viewer->login(User::defaultPassword()));
    QCOMPARE(User::currentUser(), viewer);
}

// Makes an object through the program's factory, as the pages do, and names it by giveCaption,
// which spares the tests a separate naming call for each kind. An unknown key gives a warning in
// the log and null.
IDBParamContainer *TestSetupPages::newObject(const QString &typeKey, const QString &caption)
{
    IDBParamContainer *object = app()->createObject(typeKey);
    if (!object) {
        qWarning() << "no object of" << typeKey;
        return nullptr;
    }
    giveCaption(object, caption);
    return object;
}

// Each row streams its ten values in the order of the columns. Rows of pages with a type menu
// leave addType and addCaption unset; the other rows leave both menu lists empty. The test chooses
// its way of adding by menu.isEmpty().
void TestSetupPages::addRows()
{
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("role");
    // A kind the list shows, made before the page.
    QTest::addColumn<QString>("existingType");
    // What a press of "Добавить" adds: type and caption; or the type menu's entries with
    // their types.
    QTest::addColumn<QString>("addType");
    QTest::addColumn<QString>("addCaption");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QStringList>("menuTypes");

    QTest::newRow("users") << pageMaker<UsersSetups>() << "UsersSetups"
                           << "Выбор пользователя"
                           << "usersList"
                           << "editUserRole"
                           << "User"
                           << "User"
                           << "Новый пользователь" << QStringList() << QStringList();
    // menu and menuTypes belong together by position: "Com-порт" has to make a poll_com, "Gsm" a
    // poll_gsm and "Ethernet" a poll_ip. The order is checked too, so a new kind of connection
    // needs an entry in both lists at the same place.
    QTest::newRow("connections") << pageMaker<ConnectionsSetups>() << "ConnectionsSetups"
                                 << "Form"
                                 << "connectionsList"
                                 << "editConnectionRole"
                                 << "poll_ip" << QString() << QString()
                                 << QStringList {"Com-порт", "Gsm", "Ethernet"}
                                 << QStringList {"poll_com", "poll_gsm", "poll_ip"};
    QTest::newRow("notification groups")
        << pageMaker<InformerFiltersSetups>() << "InformerFiltersSetups"
        << "Form"
        << "filtersList"
        << "editInformerRole"
        << "InformerFilter"
        << "InformerFilter"
        << "Новый фильтр" << QStringList() << QStringList();
    QTest::newRow("recipients") << pageMaker<InformerClientsSetups>() << "InformerClientsSetups"
                                << "Form"
                                << "clientsList"
                                << "editInformerRole"
                                << "InformerClient"
                                << "InformerClient"
                                << "Новый клиент" << QStringList() << QStringList();
    // The object made before the page is of one kind of the group, an SmsRuInformer, while the
    // menu offers three. The list of the page holds all kinds of services together.
    QTest::newRow("notification services")
        << pageMaker<InformersSetups>() << "InformersSetups"
        << "Form"
        << "informersList"
        << "editInformerRole"
        << "SmsRuInformer" << QString() << QString()
        << QStringList {"E-mail", "Сервис оповещения СМС", "Сервис оповещения Телеграм"}
        << QStringList {"MailInformer", "SmsRuInformer", "TelegramInformer"};
    QTest::newRow("light schedules") << pageMaker<LightScheduleSetups>() << "LightScheduleSetups"
                                     << "Form"
                                     << "schedulesList"
                                     << "editScheduleRole"
                                     << "LightSchedule"
                                     << "LightSchedule"
                                     << "Новое расписание" << QStringList() << QStringList();
    // Differs from the row above in the page class, the object name and the kind of object. The
    // name of the list, the title and the right are the same, so they cannot tell the two schedule
    // pages apart.
    QTest::newRow("day schedules")
        << pageMaker<LightDayScheduleSetups>() << "LightDayScheduleSetups"
        << "Form"
        << "schedulesList"
        << "editScheduleRole"
        << "DaySchedule"
        << "DaySchedule"
        << "Новый день" << QStringList() << QStringList();
}

void TestSetupPages::pagesShowTheirListAndAddByTheirRight_data()
{
    addRows();
}

// Goes through a list page in three steps: its looks and its blocks, attempts to add without the
// right or with a wrong one, then adding with the right. The objects made are found by comparing
// the list with a snapshot, because neither a press nor a menu action returns the object.
void TestSetupPages::pagesShowTheirListAndAddByTheirRight()
{
    QFETCH(PageMaker, make);
    QFETCH(QString, pageName);
    QFETCH(QString, title);
    QFETCH(QString, listName);
    QFETCH(QString, role);
    QFETCH(QString, existingType);
    QFETCH(QString, addType);
    QFETCH(QString, addCaption);
    QFETCH(QStringList, menu);
    QFETCH(QStringList, menuTypes);

    // Made before the page, so the page has to pick it up when it is built. The viewer is logged
    // in here: the right is asked for by the page, and createObject makes the object without it.
    IDBParamContainer *existing = newObject(existingType, QStringLiteral("Имеющийся"));
    QVERIFY(existing);
    DBParamContainerList *objects = existing->typeList();
    QVERIFY(objects);

    // The unique_ptr deletes the page at the end of the row, also when a failed check leaves the
    // function early.
    std::unique_ptr<SetupListPage> page(make());
    page->show();
    QCOMPARE(page->objectName(), pageName);
    QCOMPARE(page->windowTitle(), title);
    auto *list = page->findChild<ItemsScrollArea *>(listName);
    QVERIFY(list);
    QCOMPARE(page->objectList(), list);
    // The side list has to be bound to the very list the objects register in, not to a copy.
    // Otherwise objects made later would not show up in it.
    QCOMPARE(list->containerList(), objects);
    auto *add = page->findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(add);
    QCOMPARE(add->text(), QStringLiteral("Добавить"));
    // Every object of the list shows its own block there.
    QCOMPARE(shownBlocks(list).size(), objects->count());
    QVERIFY(blockOf(existing));
    QVERIFY(shownBlocks(list).contains(blockOf(existing)));

    // The viewer has no right: the button is off, and nothing is added all the same.
    QVERIFY(!add->isEnabled());
    // Serves twice: to show that nothing was added without the right, and later as the base from
    // which takeNew tells new objects from old ones.
    const QSet<IDBParamContainer *> before = objectsOf(objects);
    if (menu.isEmpty()) {
        // Calls the slot directly. A disabled button swallows a mouse click, so a click would only
        // prove that the button is off, while this also proves that the slot itself checks the
        // right.
        QVERIFY(QMetaObject::invokeMethod(page.get(), "on_addButton_clicked"));
    } else {
        // The entries are reached through the button's own menu, which has to be the one the page
        // hands out as typeMenu. They are triggered without opening it, as a disabled button would
        // not open it.
        QCOMPARE(add->menu(), page->typeMenu());
        QCOMPARE(menuTexts(add->menu()), menu);
        for (QAction *action : add->menu()->actions())
            action->trigger();
    }
    QCOMPARE(objectsOf(objects), before);

    // Another right does not help either.
    actWithRight(role == QLatin1String("editUserRole") ? QStringLiteral("editInformerRole")
                                                       : QStringLiteral("editUserRole"));
    // The wrong right is editInformerRole for the users page and editUserRole for the others, so
    // it is never the right the page asks for.
    QVERIFY(!add->isEnabled());

    actWithRight(role);
    QVERIFY(add->isEnabled());
    QStackedWidget *stack = getMainWindow()->getCentralStackedWidget();
    QStringList madeTypes;
    QList<IDBParamContainer *> made;
    // Returns an object that is neither in the snapshot nor already in made, or null if there is
    // none. Each find has to be appended to made before the next call, or the same object would be
    // found again. One new object is expected per call; of several, the last one visited would be
    // returned.
    auto takeNew = [&]() -> IDBParamContainer * {
        IDBParamContainer *found = nullptr;
        objects->forEach([&](IDBParamContainer *object) {
            if (!before.contains(object) && !made.contains(object))
                found = object;
        });
        return found;
    };
    if (menu.isEmpty()) {
        // With the right in place the real click is used, so the connection between the button and
        // its slot is tested as well.
        QTest::mouseClick(add, Qt::LeftButton);
        IDBParamContainer *object = takeNew();
        QVERIFY(object);
        made.append(object);
        madeTypes.append(object->getTypeName());
        QCOMPARE(object->getCaption(), addCaption);
        QCOMPARE(addType, object->getTypeName());
    } else {
        // The menu is disabled only while the right is missing: opened now, it offers all.
        add->menu()->popup(QPoint());
        for (QAction *action : add->menu()->actions())
            QVERIFY(action->isEnabled());
        // Opening was needed only for the check of the entries. The menu is closed again, and the
        // entries are triggered by code.
        add->menu()->hide();
        // Triggers the entries in menu order and notes the type each one made, so madeTypes can be
        // compared with menuTypes place by place. For the connections the result has to be
        // poll_com, poll_gsm, poll_ip.
        for (QAction *action : add->menu()->actions()) {
            action->trigger();
            IDBParamContainer *object = takeNew();
            QVERIFY2(object, qPrintable(action->text()));
            made.append(object);
            madeTypes.append(object->getTypeName());
            // The object shown is the one just made.
            QCOMPARE(IBaseDialog::editObject(), object);
        }
        QCOMPARE(madeTypes, menuTypes);
    }
    // The last object made is shown in its editor, the current page of the central stack.
    IDBParamContainer *last = made.last();
    QCOMPARE(IBaseDialog::editObject(), last);
    QVERIFY(stack->currentWidget());
    // QCOMPARE wants both sides to be of one type, hence the cast of the dialog to QWidget.
    QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(last->getDialog()));
    // The new objects' blocks join the list.
    QTRY_COMPARE(shownBlocks(list).size(), objects->count());
    // Equal counts alone could hide a wrong block, so the block of each new object is looked up.
    // An object without a block fails here too, since null is not in the list.
    for (IDBParamContainer *object : made)
        QVERIFY(shownBlocks(list).contains(blockOf(object)));
}

void TestSetupPages::blocksOutliveTheirPage_data()
{
    addRows();
}

// A block belongs to its object and is only lent to the side list. If the page were deleted with
// the block still as a child, Qt would destroy the block as well and the object would lose it.
// This test deletes a page and then uses the same block in a new one.
void TestSetupPages::blocksOutliveTheirPage()
{
    QFETCH(PageMaker, make);
    QFETCH(QString, existingType);
    IDBParamContainer *existing = newObject(existingType, QStringLiteral("Имеющийся"));
    QVERIFY(existing);

    std::unique_ptr<SetupListPage> page(make());
    page->show();
    // The QPointer turns null by itself if the block is destroyed, so the check after the page's
    // end does not touch freed memory.
    QPointer<QWidget> block = blockOf(existing);
    QVERIFY(block);
    QVERIFY(shownBlocks(page->objectList()).contains(block.data()));
    const int shown = shownBlocks(page->objectList()).size();
    page.reset();
    // Carries out the deletions that were put off with deleteLater. Without this a block that was
    // only marked for deletion would still look alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The page took none of the blocks with it: each is its object's again.
    QVERIFY(block);
    QCOMPARE(block->parent(), nullptr);
    // A widget without a parent is a window of its own, so a block left visible would appear on
    // the screen by itself.
    QVERIFY(block->isHidden());

    // The page made anew shows the same blocks.
    page.reset(make());
    page->show();
    // The second page has to show as many blocks as the first did. A block lost with the old page
    // would lower the number.
    QCOMPARE(shownBlocks(page->objectList()).size(), shown);
    QVERIFY(shownBlocks(page->objectList()).contains(block.data()));
    QCOMPARE(blockOf(existing), block.data());
}

void TestSetupPages::aChangeOfUserTogglesAddWithoutRebuilding()
{
    ConnectionsSetups page;
    page.show();
    auto *add = page.findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(add);
    // Keeps the pointers of the page's widgets. The comparison at the end fails if the page
    // replaced, added or removed a widget while the users changed.
    const QList<QWidget *> children = page.findChildren<QWidget *>();
    QVERIFY(!add->isEnabled());
    actWithRight(QStringLiteral("editConnectionRole"));
    // Checked right after the login, without a wait or a turn of the event loop, so the page has
    // to follow the change within the login call.
    QVERIFY(add->isEnabled());
    actAsViewer();
    QVERIFY(!add->isEnabled());
    // A second round shows that the page still follows after it has lost the right once.
    actWithRight(QStringLiteral("editConnectionRole"));
    QVERIFY(add->isEnabled());
    // The same page and widgets throughout: only the button followed.
    QCOMPARE(page.findChildren<QWidget *>(), children);
    QCOMPARE(add->menu(), page.typeMenu());
}

void TestSetupPages::aSecondNewUserIsRefusedWithAWarning()
{
    actWithRight(QStringLiteral("editUserRole"));
    UsersSetups page;
    page.show();
    auto *add = page.findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(add && add->isEnabled());
    // The editor, the viewer and any other users are already in the list, so later counts are
    // taken relative to this one: users + 1 after the first press, the same after the refused one,
    // users + 2 after the rename and the third press.
    const int users = User::getUserList().count();

    QTest::mouseClick(add, Qt::LeftButton);
    User *first = User::getUserByName(QStringLiteral("Новый пользователь"));
    QVERIFY(first);
    QCOMPARE(User::getUserList().count(), users + 1);
    QVERIFY(boxes->boxes.isEmpty());
    // The new user logs in with the installation's default password.
    QVERIFY(first->checkPassword(User::defaultPassword()));
    QCOMPARE(IBaseDialog::editObject(), first);

    // The second press meets the name already in use. The count stays, one warning names the user,
    // and the editor goes on showing the first new user.
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(User::getUserList().count(), users + 1);
    QCOMPARE(boxes->boxes.size(), 1);
    const MessageBoxRecorder::Box box = boxes->boxes.first();
    QCOMPARE(box.kind, QStringLiteral("warning"));
    QCOMPARE(box.title, QStringLiteral("Создание нового пользователя"));
    QCOMPARE(box.text, QStringLiteral("Пользователь \"Новый пользователь\" уже существует"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(IBaseDialog::editObject(), first);

    // Once the first has another name, the next one is added.
    QCOMPARE(first->setName(QStringLiteral("Кладовщик")), 2);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(User::getUserList().count(), users + 2);
    // Looked up by the same name as before. It finds another object now, because the first user no
    // longer has this name.
    User *second = User::getUserByName(QStringLiteral("Новый пользователь"));
    QVERIFY(second && second != first);
    // Still the one warning from the refused press; the last press added its user without a
    // message.
    QCOMPARE(boxes->boxes.size(), 1);
}

// Runs the login dialog from the button's click to the change of user. The viewer from init is
// logged in at first, so the page starts with "Добавить" off, and the editor gets the right the
// page asks for before he logs in through the dialog.
void TestSetupPages::userChangeButtonRunsTheLoginDialog()
{
    UsersSetups page;
    page.show();
    auto *change = page.findChild<QPushButton *>(QStringLiteral("userChangeButton"));
    auto *add = page.findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(change && add);
    QCOMPARE(change->text(), QStringLiteral("Сменить пользователя"));
    QCOMPARE(change->toolTip(),
             QStringLiteral("<html><head/><body><p>Смена пользователя доступна по правому клику на "
                            "вкладках</p><p>устройств, графиков и из системного трея.</p></body>"
                            "</html>"));
    // Whoever is logged in may change the user.
    QVERIFY(change->isEnabled());
    QVERIFY(!add->isEnabled());
    editor->setEditUserRole(true);
    // A password of his own: on the default one the login first asks for a new password.
    const QString own = QStringLiteral("Svoi1Parol");
    QVERIFY(editor->changeKnownPassword(User::defaultPassword(), own));

    // Watches the dialog without owning it. The last check finds it null only if the dialog was
    // really deleted, not just hidden.
    QPointer<QDialog> shown;
    // The click does not return until the modal dialog is closed, so the answer cannot simply
    // follow it. The first function opens the dialog, the second works in it while it runs. The
    // result tells whether a dialog came up and whether it was left open.
    const ModalAnswer answered = answerNextModal(
        [change] { QTest::mouseClick(change, Qt::LeftButton); },
        [&shown, &page, &own](QDialog *dialog) {
            // Remembered before the checks, since a failed check leaves this function early. In
            // that case the dialog is not answered, and the test sees it through leftOpen.
            shown = dialog;
            QVERIFY(qobject_cast<UserEnterForm *>(dialog));
            QCOMPARE(dialog->parentWidget(), &page);
            auto *users = dialog->findChild<QComboBox *>(QStringLiteral("userCombo"));
            auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            auto *enter = dialog->findChild<QPushButton *>(QStringLiteral("pushButton"));
            QVERIFY(users && password && enter);
            // The row is found by the user's name, so the test does not depend on the order of the
            // users in the box.
            const int row = users->findText(QStringLiteral("page editor"));
            QVERIFY(row >= 0);
            users->setCurrentIndex(row);
            password->setText(own);
            QTest::mouseClick(enter, Qt::LeftButton);
        });
    QVERIFY(answered.found);
    QVERIFY(!answered.leftOpen);
    // The dialog has changed the user of the whole program, not only a state of its own.
    QCOMPARE(User::currentUser(), editor);
    // The page follows the new user; the dialog is gone.
    QVERIFY(add->isEnabled());
    QVERIFY(!shown);
}

void TestSetupPages::otherSetupsShowsEachFormOnceReloaded()
{
    const QString button = QStringLiteral("serverSetupButton");
    // The makers belong to the class and not to a page, so one that an earlier test installed
    // would still be there. An empty maker takes it away, and the button starts without a form.
    OtherSetups::setFormMaker(button, {});
    // A stack apart from the main window's, so the check that nothing was added starts from a
    // count of 0.
    QStackedWidget stack;
    {
        OtherSetups page;
        page.show();
        QCOMPARE(page.objectName(), QStringLiteral("OtherSetups"));
        auto *server = page.findChild<QPushButton *>(button);
        QVERIFY(server);
        QCOMPARE(server->text(), QStringLiteral("Настройки сервера"));
        // No form, no button; a press would show nothing.
        QVERIFY(server->isHidden());
        QCOMPARE(OtherSetups::showForm(button, &stack), nullptr);
        QCOMPARE(stack.count(), 0);
    }

    // Registers the form's class together with its reload method. The form itself is made on the
    // first press. The page is built after this line because its button is offered only when a
    // form is known.
    OtherSetups::setForm<CountingForm>(button, &CountingForm::reload);
    OtherSetups page;
    page.show();
    auto *server = page.findChild<QPushButton *>(button);
    QVERIFY(server->isVisible());
    QStackedWidget *central = getMainWindow()->getCentralStackedWidget();
    // The base for the count: one page more after the first press, and the same number after the
    // second and the third, so the form is kept and not made again.
    const int pages = central->count();
    QTest::mouseClick(server, Qt::LeftButton);
    auto *form = qobject_cast<CountingForm *>(central->currentWidget());
    QVERIFY(form);
    QCOMPARE(form->reloads, 1);
    QCOMPARE(central->count(), pages + 1);
    // Another page shows: a second press brings the same form back, reloaded.
    central->setCurrentIndex(-1);
    QTest::mouseClick(server, Qt::LeftButton);
    QCOMPARE(central->currentWidget(), form);
    QCOMPARE(form->reloads, 2);
    QCOMPARE(central->count(), pages + 1);
    // A page made anew shows the same form too.
    OtherSetups again;
    again.show();
    QTest::mouseClick(again.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(central->currentWidget(), form);
    QCOMPARE(form->reloads, 3);

    // The maker goes first, so no page offers a form that is about to be deleted. removeWidget
    // takes the form out of the stack without deleting it, and the delete does the rest.
    OtherSetups::setFormMaker(button, {});
    central->removeWidget(form);
    delete form;
}

void TestSetupPages::serverSetupIsOfferedOnlyOnAServingWorkstation_data()
{
    QTest::addColumn<bool>("client");
    QTest::newRow("serving workstation") << false;
    QTest::newRow("client workstation") << true;
}

void TestSetupPages::serverSetupIsOfferedOnlyOnAServingWorkstation()
{
    QFETCH(bool, client);
    // clientMode is global and decides which forms installSetupPages registers. It is put back
    // right after that call, before the first check that could leave the function, so the other
    // tests see the old value.
    const bool wasClient = clientMode;
    clientMode = client;
    MainWindow window;
    installSetupPages(&window);
    clientMode = wasClient;

    // Checked at the maker and at the button: on a client workstation no maker is known and the
    // button stays hidden, on a serving one both are there.
    QCOMPARE(OtherSetups::hasFormMaker(QStringLiteral("serverSetupButton")), !client);
    OtherSetups page;
    page.show();
    auto *server = page.findChild<QPushButton *>(QStringLiteral("serverSetupButton"));
    QCOMPARE(server->isVisible(), !client);
    if (client)
        return;
    QTest::mouseClick(server, Qt::LeftButton);
    // The page is built on its own, and the pages were installed for a local window, yet the form
    // opens in the central stack of the program's main window.
    QStackedWidget *central = getMainWindow()->getCentralStackedWidget();
    QVERIFY(qobject_cast<ServerSetupForm *>(central->currentWidget()));
}

void TestSetupPages::otherSetupsOffersItsFormsAndExportsForTheAdministratorOnly()
{
    MainWindow window;
    installSetupPages(&window);
    OtherSetups page;
    page.show();
    // Finds a button by its object name at each use. The name is also the message of a failed
    // check in the loop below.
    const auto button = [&page](const char *name) {
        return page.findChild<QPushButton *>(QLatin1String(name));
    };
    for (const char *name :
         {"dbButton", "eventsLevelButton", "ButtonDbUtil", "proxyMailButton", "proxySmsRuButton",
          "buttonReportSetup", "pushButton", "connectionsManagerButton"})
        QVERIFY2(button(name)->isVisible(), name);
    // The client's proxy is never offered here.
    QVERIFY(button("proxyClientButton")->isHidden());

    // A second press shows the same form, reloaded from its group.
    QStackedWidget *central = getMainWindow()->getCentralStackedWidget();
    QTest::mouseClick(button("proxyMailButton"), Qt::LeftButton);
    QWidget *proxy = central->currentWidget();
    QVERIFY(qobject_cast<ProxySetupForm *>(proxy));
    // Counted after the first press, which may have added the form. The second press must not add
    // another page.
    const int pages = central->count();
    central->setCurrentIndex(-1);
    QTest::mouseClick(button("proxyMailButton"), Qt::LeftButton);
    QCOMPARE(central->currentWidget(), proxy);
    QCOMPARE(central->count(), pages);

    // The export is the administrator's: a user with every other right gets the refusal and
    // no folder is written.
    const QString folder = programDirPath() + QStringLiteral("/AllData");
    // Removes a folder an earlier run may have left, so that the check of its absence speaks of
    // this press alone.
    QDir(folder).removeRecursively();
    // This right is not in roleSetters, so actWithRight leaves it on. The refused user holds the
    // right to the system settings and the right to the users, and is still not the administrator.
    editor->setEditSystemRole(true);
    actWithRight(QStringLiteral("editUserRole"));
    boxes->boxes.clear();
    QTest::mouseClick(button("pushButton"), Qt::LeftButton);
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Экспорт настроек"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Только администратор может производить экспорт настроек!"));
    QVERIFY(!QDir(folder).exists());

    AdminUser::ensureAdmin(QStringLiteral("00000"));
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    // The administrator is asked for the folder, starting at "AllData"; a cancel writes
    // nothing and says nothing.
    boxes->boxes.clear();
    // Both lists are emptied before the press: asked, so that one entry means one question, and
    // folders, so that the question gets no folder and counts as cancelled.
    boxes->asked.clear();
    boxes->folders.clear();
    QTest::mouseClick(button("pushButton"), Qt::LeftButton);
    QCOMPARE(boxes->asked.size(), 1);
    QCOMPARE(boxes->asked.first().kind, QStringLiteral("folder"));
    QCOMPARE(boxes->asked.first().dir, folder);
    QVERIFY(boxes->boxes.isEmpty());
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/AllObjects.json")));

    // Differs from the suggested folder on purpose. The file has to appear in the chosen one and
    // not in "AllData", which shows that the answer is used and not the suggestion.
    const QString chosen = programDirPath() + QStringLiteral("/chosen");
    QVERIFY(QDir().mkpath(chosen));
    // One answer for the next question; the recorder hands it to the export in place of the user's
    // choice.
    boxes->folders = QStringList {chosen};
    QTest::mouseClick(button("pushButton"), Qt::LeftButton);
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().text, QStringLiteral("Экспорт настроек завершен"));
    QVERIFY(QFileInfo::exists(chosen + QStringLiteral("/AllObjects.json")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/AllObjects.json")));
}

// Here the request comes from the object itself and not from a list page. The editor is one shared
// instance, so the test checks that it is the current page and also that it has been given this
// module.
void TestSetupPages::anObjectAskingForItsEditorGetsItInTheCentralStack()
{
    auto *module = qobject_cast<LightControlDevice *>(
        app()->createObject(QStringLiteral("LightControlDevice")));
    QVERIFY(module);
    QStackedWidget *central = getMainWindow()->getCentralStackedWidget();
    central->setCurrentIndex(-1);
    module->showDialog(0);
    QCOMPARE(central->currentWidget(), LightControlDeviceDialog::instance());
    QCOMPARE(IBaseDialog::editObject(), module);
    QCOMPARE(LightControlDeviceDialog::instance()->device(), module);
}

// Captions and pages belong together by position. With the light menu on, place 5 holds "График
// освещения" and LightScheduleSetups; with it off, both schedule pages are missing and place 5
// holds "Другие настройки" and OtherSetups.
void TestSetupPages::toolBoxHoldsThePagesInOrder_data()
{
    QTest::addColumn<bool>("lightMenu");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("light menu enabled")
        << true << QStringList {"Пользователи",       "Соединения",         "Оповещения",
                                "Оповещение.Клиенты", "Оповещение.Сервисы", "График освещения",
                                "Освещение суток",    "Другие настройки"}
        << QStringList {"UsersSetups",
                        "ConnectionsSetups",
                        "InformerFiltersSetups",
                        "InformerClientsSetups",
                        "InformersSetups",
                        "LightScheduleSetups",
                        "LightDayScheduleSetups",
                        "OtherSetups"};
    QTest::newRow("light menu disabled")
        << false << QStringList {"Пользователи",       "Соединения",         "Оповещения",
                                 "Оповещение.Клиенты", "Оповещение.Сервисы", "Другие настройки"}
        << QStringList {"UsersSetups",           "ConnectionsSetups", "InformerFiltersSetups",
                        "InformerClientsSetups", "InformersSetups",   "OtherSetups"};
}

void TestSetupPages::toolBoxHoldsThePagesInOrder()
{
    QFETCH(bool, lightMenu);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, pages);
    GAppSettings *settings = GAppSettings::instance();
    const bool wasEnabled = settings->getAppEnableLightMenu();
    // Set before the pages are installed, since the tool box is filled according to this setting.
    settings->setAppEnableLightMenu(lightMenu);
    MainWindow window;
    installSetupPages(&window);
    auto *box = window.findChild<QToolBox *>(QStringLiteral("setupsBox"));
    QVERIFY(box);
    QStringList shownCaptions;
    QStringList shownPages;
    for (int i = 0; i < box->count(); ++i) {
        shownCaptions.append(box->itemText(i));
        shownPages.append(box->widget(i)->objectName());
        // Every page has its own drawn icon.
        QVERIFY2(!box->itemIcon(i).pixmap(16, 16).isNull(), qPrintable(box->itemText(i)));
    }
    // The setting is shared by the whole program, so it is put back before the two comparisons,
    // which leave the function when they fail.
    settings->setAppEnableLightMenu(wasEnabled);
    QCOMPARE(shownCaptions, captions);
    QCOMPARE(shownPages, pages);
}

// Ticked on the system page, the switch brings the two schedule pages into the tool box at
// once, beside the page in use, which stays; unticked, they go again.
void TestSetupPages::lightMenuSwitchShowsTheSchedulePagesAtOnce()
{
    GAppSettings *settings = GAppSettings::instance();
    const bool wasEnabled = settings->getAppEnableLightMenu();
    settings->setAppEnableLightMenu(false);
    editor->setEditSystemRole(true);
    // Logs in directly instead of through actWithRight: the right to the system settings is not in
    // the table, and the other rights do not matter to the switch.
    QVERIFY(editor->login(User::defaultPassword()));
    MainWindow window;
    installSetupPages(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *box = window.findChild<QToolBox *>(QStringLiteral("setupsBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->count() > 0);
    QVERIFY(window.showSetupPage(QStringLiteral("Другие настройки")));
    // Watches the page in use. If the tool box were rebuilt instead of extended, the old page
    // would be deleted and this pointer would turn null.
    QPointer<QWidget> inUse = box->currentWidget();
    // Reads the tool box anew at each call, since the test compares its pages before and after
    // each click of the switch.
    const auto captions = [box] {
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        return shown;
    };
    QVERIFY(!captions().contains(QStringLiteral("График освещения")));
    // Built apart from the window, so the switch cannot reach the tool box through a common
    // parent. The change has to travel by way of the program's shared state.
    FacilityInformationSetupWidget page;
    auto *lightMenu = page.findChild<QCheckBox *>(QStringLiteral("chkLightMenuEnable"));
    QVERIFY(lightMenu && lightMenu->isEnabled());
    // The captions are read straight after the click, without a wait, which is what "at once"
    // means for this switch.
    lightMenu->click();
    QVERIFY(settings->getAppEnableLightMenu());
    QCOMPARE(captions(),
             (QStringList {"Пользователи", "Соединения", "Оповещения", "Оповещение.Клиенты",
                           "Оповещение.Сервисы", "График освещения", "Освещение суток",
                           "Другие настройки"}));
    // The place matters as well as the presence: the first schedule page goes in at 5, after the
    // five pages for users, connections and notifications, and before the other settings.
    QVERIFY(box->widget(5) && box->widget(5)->objectName() == QLatin1String("LightScheduleSetups"));
    QCOMPARE(box->currentWidget(), inUse.data());
    QVERIFY(inUse);
    lightMenu->click();
    QVERIFY(!settings->getAppEnableLightMenu());
    QVERIFY(!captions().contains(QStringLiteral("График освещения")));
    QVERIFY(!captions().contains(QStringLiteral("Освещение суток")));
    QCOMPARE(box->currentWidget(), inUse.data());
    settings->setAppEnableLightMenu(wasEnabled);
    // The pages were last installed for a local window that is gone when this test returns. This
    // installs them for the main window, which stays for the tests that follow.
    installSetupPages(getMainWindow());
}

// Follows one form through three events: its first showing, a signal of the exporter and a second
// showing. The value 7 arrives by the signal and 12 by the reload, so each way is seen on its own.
void TestSetupPages::journalExportFormIsKeptReloadedAndFollowsTheExporter()
{
    editor->setEditSystemRole(true);
    QVERIFY(editor->login(User::defaultPassword()));
    MainWindow window;
    installSetupPages(&window);
    QStackedWidget stack;
    const QString button = QStringLiteral("buttonReportSetup");
    QVERIFY(OtherSetups::hasFormMaker(button));
    QPointer<QWidget> first = OtherSetups::showForm(button, &stack);
    auto *form = qobject_cast<ReportSetupDialog *>(first);
    QVERIFY(form);
    QCOMPARE(stack.currentWidget(), first.data());

    // The form shown follows the exporter's news.
    GAppSettings *settings = GAppSettings::current();
    settings->setAppExportReportEach(7);
    auto *hours = form->findChild<QSpinBox *>(QStringLiteral("spnReportMessageEach"));
    // The field must not show 7 yet. Otherwise the check after the signal would pass even if the
    // form ignored the signal.
    QVERIFY(hours && hours->value() != 7);
    // Sent by the test in place of a real export; the form reads the setting again when it hears
    // it.
    emit ReportMessageLogEvent::instance()->reportIsUpdates();
    QCOMPARE(hours->value(), 7);

    // A second press shows the same form, reloaded from the settings.
    settings->setAppExportReportEach(12);
    QCOMPARE(OtherSetups::showForm(button, &stack), first.data());
    QCOMPARE(hours->value(), 12);
    settings->setAppExportReportEach(24);
}

// The editors name their line edit differently, so each row carries the object name with the kind
// and the right. A new editor with a name field can be covered by one more row.
void TestSetupPages::editorsOpenWithTheRightRefuseTheSaveOfTheNextUser_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("role");
    // The line edit of the object's name in its editor.
    QTest::addColumn<QString>("nameEdit");
    QTest::newRow("notification group") << "InformerFilter"
                                        << "editInformerRole"
                                        << "captionEdit";
    QTest::newRow("recipient") << "InformerClient"
                               << "editInformerRole"
                               << "captionEdit";
    QTest::newRow("sms service") << "SmsRuInformer"
                                 << "editInformerRole"
                                 << "caption";
    QTest::newRow("telegram service") << "TelegramInformer"
                                      << "editInformerRole"
                                      << "edtNameTelegram";
    QTest::newRow("mail service") << "MailInformer"
                                  << "editInformerRole"
                                  << "nameEdit";
    QTest::newRow("connection") << "poll_ip"
                                << "editConnectionRole"
                                << "connectionNameEdit";
    QTest::newRow("light module") << "LightControlDevice"
                                  << "editDeviceRole"
                                  << "nameEdit";
}

// An editor may stay open while the user changes, so the right has to be asked for at the save and
// not only when the editor opens. The test tries the save under two users without the right and
// then under the one who has it.
void TestSetupPages::editorsOpenWithTheRightRefuseTheSaveOfTheNextUser()
{
    QFETCH(QString, type);
    QFETCH(QString, role);
    QFETCH(QString, nameEdit);
    actWithRight(role);
    IDBParamContainer *object = newObject(type, QStringLiteral("Прежнее имя"));
    QVERIFY(object);
    // The caption as the object reports it, to be compared after each refused save.
    const QString before = object->getCaption();
    IBaseDialog *dialog = showObjectDialog(object);
    QVERIFY(dialog);
    QCOMPARE(getMainWindow()->getCentralStackedWidget()->currentWidget(), dialog);
    auto *name = dialog->findChild<QLineEdit *>(nameEdit);
    QVERIFY(name);
    QVERIFY(name->isEnabled() && !name->isReadOnly());
    // The editor stays open while a user without the right logs in: a viewer, or the guest
    // the idle time falls back to.
    for (User *next : {viewer, static_cast<User *>(AnonimousUser::instance())}) {
        // Each pass starts with the right in place, because the pass before ended with another
        // user logged in. The new name is typed under the editor, and only then does the next user
        // take over.
        actWithRight(role);
        name->setText(QStringLiteral("Чужое имя"));
        QVERIFY(next->login(next == viewer ? User::defaultPassword() : QString()));
        QCOMPARE(User::currentUser(), next);
        boxes->boxes.clear();
        // Called directly and not through a button, so the refusal has to come from save itself,
        // whatever the state of the editor's buttons.
        dialog->save();
        QCOMPARE(object->getCaption(), before);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("Недостаточно прав"));
        // The warning has to name the user who was refused, so its text differs between the viewer
        // and the guest.
        QVERIFY(boxes->boxes.first().text.contains(next->getCaption()));
    }
    // With the right back the same save writes.
    actWithRight(role);
    boxes->boxes.clear();
    // Typed after the right is back, so that the test does not depend on what the changes of user
    // left in the field.
    name->setText(QStringLiteral("Новое имя"));
    dialog->save();
    QCOMPARE(object->getCaption(), QStringLiteral("Новое имя"));
    QVERIFY(boxes->boxes.isEmpty());
}

// The window stays open throughout, and the checks follow each login without a wait. A user
// without the right finds the name readable but locked and the delete button off; both return with
// the right.
void TestSetupPages::graphWindowFollowsTheUserAtOnce()
{
    actWithRight(QStringLiteral("editGraphRole"));
    IDBParamContainer *graph = newObject(QStringLiteral("graph"), QString());
    QVERIFY(graph);
    IBaseDialog *dialog = showObjectDialog(graph);
    QVERIFY(dialog);
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("graphNameEdit"));
    auto *remove = dialog->findChild<QWidget *>(QStringLiteral("delGraphButton"));
    QVERIFY(name && remove);
    QVERIFY(!name->isReadOnly());
    QVERIFY(remove->isEnabled());
    actAsViewer();
    QVERIFY(name->isReadOnly());
    QVERIFY(!remove->isEnabled());
    // The dialog's own answer has to agree with its widgets, not only the widgets with each other.
    QVERIFY(!dialog->currentUserMayEdit());
    // And back, without the graph being pressed again.
    actWithRight(QStringLiteral("editGraphRole"));
    QVERIFY(!name->isReadOnly());
    QVERIFY(remove->isEnabled());
}

void TestSetupPages::configurationReportListsTheProgramsSchemes()
{
    MainWindow window;
    installSetupPages(&window);
    // Made after the pages were installed, so the report has to read the schemes when the button
    // is pressed.
    auto *scheme = qobject_cast<SchemeModel *>(app()->createObject(QStringLiteral("scheme")));
    QVERIFY(scheme);
    scheme->setSchemeName(QStringLiteral("Схема цеха"));
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The answer to the question for a folder that the press will ask. The temporary folder is
    // removed at the end of the test together with the report.
    boxes->folders << folder.path();
    OtherSetups page;
    page.show();
    auto *button = page.findChild<QPushButton *>(QStringLiteral("btnSaveConfigApp"));
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // The file is written on a report worker: the press returns before it is there.
    const QString file = folder.filePath(QStringLiteral("appReport.txt"));
    // Waits with the event loop running. A new QFileInfo is made for each look because the class
    // may keep the size it read first, and a file that is not there yet counts as size 0.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 20000);
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(read.readAll());
    const QString schemes = QStringLiteral("--- Схемы ---\n");
    const int at = text.indexOf(schemes);
    QVERIFY2(at > 0, qPrintable(text));
    // The scheme has to stand directly below the heading, in the form "Схема: name (id)" and with
    // its own line end. On failure the first 200 characters from the heading on are printed.
    QVERIFY2(text.mid(at + schemes.size())
                 .startsWith(QStringLiteral("Схема: Схема цеха (%1)\n").arg(scheme->getId())),
             qPrintable(text.mid(at, 200)));
    QVERIFY(boxes->boxes.isEmpty());
}

// The pages are rebuilt for another user, but not under the user's hands. The test goes through
// the cases in turn: the settings tab not shown, the tab shown, and a modal dialog running. In the
// last two the old page stays until the tab is reached again.
void TestSetupPages::otherSettingsAreBuiltOnceWithTheirFormsAndAnewForAnotherUser()
{
    MainWindow window;
    installSetupPages(&window);
    auto *box = window.findChild<QToolBox *>(QStringLiteral("setupsBox"));
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("leftTabWidget"));
    QVERIFY(box && tabs);
    // Looks the page up by its caption at each call, since the widget behind the caption is
    // replaced during the test. Null means the tool box has no such page.
    const auto otherPage = [box]() -> QWidget * {
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i) == QStringLiteral("Другие настройки"))
                return box->widget(i);
        }
        return nullptr;
    };
    // Start-up builds the tool box once, after the forms are known: one page of each kind
    // was made, and every form's button is offered from the first showing on.
    QCOMPARE(box->findChildren<QWidget *>(QStringLiteral("UsersSetups")).size(), 1);
    QPointer<QWidget> first = otherPage();
    QVERIFY(first);
    for (const char *name :
         {"dbButton", "eventsLevelButton", "buttonReportSetup", "ButtonDbUtil", "btnDewPointEnable",
          "systemSetupButton", "proxyMailButton", "proxySmsRuButton", "serverSetupButton",
          "pushButton", "connectionsManagerButton"}) {
        // The window is never shown here, so isVisible would be false for every button. isHidden
        // tells only whether a button was hidden on purpose.
        auto *button = first->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY2(button && !button->isHidden(), name);
    }
    // Gives a rebuild that was put off to the event loop the chance to run. The page must still be
    // the same one afterwards.
    QCoreApplication::processEvents();
    QCOMPARE(otherPage(), first.data());

    // A change of user makes the pages anew, without a press on the settings tab.
    actWithRight(QStringLiteral("editSystemRole"));
    // The old page goes away through the event loop and not within the login, so the test waits
    // until its pointer turns null.
    QTRY_VERIFY(!first);
    QPointer<QWidget> second = otherPage();
    QVERIFY(second);
    QVERIFY(!second->findChild<QPushButton *>(QStringLiteral("dbButton"))->isHidden());

    // While the settings tab is shown its pages stay; reached again, it shows new ones.
    viewer->setEditCanViewSetupTab(true);
    tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("setupsPage")));
    actAsViewer();
    QCoreApplication::processEvents();
    viewer->setEditCanViewSetupTab(false);
    // The user has changed and the events have run, yet the page is the same, because the settings
    // tab is the current one.
    QCOMPARE(otherPage(), second.data());
    // Leaving the tab and coming back is what sets off the rebuild that was held back.
    tabs->setCurrentIndex(0);
    tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("setupsPage")));
    QVERIFY(otherPage() && otherPage() != second.data());

    // Nor while a modal dialog runs, which a page may have opened.
    tabs->setCurrentIndex(0);
    // Taken with another tab in front, so the settings tab cannot be the reason why the page
    // survives the next login; only the modal dialog is left.
    QPointer<QWidget> third = otherPage();
    QDialog modal;
    const ModalAnswer answered = answerNextModal([&modal] { modal.exec(); },
                                                 [this, &otherPage, &third](QDialog *dialog) {
                                                     // The change of user happens inside the dialog's own
                                                     // event loop. processEvents then gives a rebuild
                                                     // every chance to run, and the page must still be
                                                     // the third one.
                                                     actWithRight(QStringLiteral("editSystemRole"));
                                                     QCoreApplication::processEvents();
                                                     QCOMPARE(otherPage(), third.data());
                                                     dialog->accept();
                                                 });
    QVERIFY(answered.found && !answered.leftOpen);
    // The page has to outlive the dialog it may have opened. Only reaching the settings tab below
    // replaces it.
    QVERIFY(third);
    tabs->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("setupsPage")));
    QVERIFY(otherPage() != third.data());
}

// The mark in the rows has eight characters and the stored password seven, so the field does not
// give away the length. "<erase>" is not typed as text: the test turns it into one press of
// Backspace.
void TestSetupPages::proxyFormShowsAMarkForItsStoredPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("stored, left alone") << "Тайна 7"
                                        << "********"
                                        << ""
                                        << "Тайна 7";
    QTest::newRow("stored, a new one typed") << "Тайна 7"
                                             << "********"
                                             << "new9"
                                             << "new9";
    QTest::newRow("stored, erased") << "Тайна 7"
                                    << "********"
                                    << "<erase>"
                                    << "";
    QTest::newRow("none stored, one typed") << ""
                                            << ""
                                            << "abc1"
                                            << "abc1";
}

// Stores settings with a password, opens the form on them, types or erases, saves, and reads the
// settings back. The form must tell its own mark from a typed password: the mark left alone keeps
// the stored one and is never saved as a password itself.
void TestSetupPages::proxyFormShowsAMarkForItsStoredPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    const QString group = QStringLiteral("MailProxy");
    ProxySettings before;
    before.type = ProxySettings::Socks5;
    before.host = QStringLiteral("proxy.local");
    before.port = 1080;
    before.password = stored;
    // The form reads its values from the stored group, so they have to be saved before the form is
    // given the group.
    before.save(group);

    ProxySetupForm form;
    form.setSettingsGroup(group, true);
    form.setEditable(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *pass = form.findChild<QLineEdit *>(QStringLiteral("pass"));
    QVERIFY(pass);
    // The password itself never comes back into the field.
    QCOMPARE(pass->text(), shown);
    pass->setFocus();
    // Puts the cursor behind the mark without selecting it. The keys would then only add to the
    // mark, and Backspace would leave seven of its eight characters, so the form itself has to
    // drop the whole mark at the first change.
    pass->end(false);
    if (typed == QLatin1String("<erase>"))
        QTest::keyClick(pass, Qt::Key_Backspace);
    else
        QTest::keyClicks(pass, typed);
    form.on_saveButton_clicked();
    // Read back from the store and not from the form, so the check covers what was really saved.
    const ProxySettings after = ProxySettings::load(group);
    QCOMPARE(after.password, saved);
    // Saving with a changed password must not disturb the other settings of the group.
    QCOMPARE(after.host, before.host);
    // After the save the field is empty if the password was erased, shows the mark as before if
    // nothing was typed, and otherwise still holds what was typed.
    QCOMPARE(pass->text(),
             typed == QLatin1String("<erase>") ? QString() : (typed.isEmpty() ? shown : typed));
}

VELTONIMAR_TEST_MAIN(TestSetupPages)
#include "tst_setuppages.moc"
