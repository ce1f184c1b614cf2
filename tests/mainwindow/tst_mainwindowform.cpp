// The operator's window as the program builds it: its widgets and texts, the central page
// stack in which editors open, the side lists of its tabs with their filters, the add buttons,
// the settings tool box and the way in for another user through the tab bar's menu. Real
// objects on the test database, made through the application's factories.

#include "app/appstartup.h"
#include "app/setuppages.h"
#include "base/settingsfile.h"
#include "draghandle.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "graphs/forms/graphform.h"
#include "graphs/graphmodel.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/itemsscrollarea.h"
#include "mainwindow/mainwindow.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/gappsettings.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "recorders.h"
#include "scheme/schememodel.h"
#include "testapplication.h"
#include "users/user.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBox>
#include <QtTest>

#include <functional>

namespace {

// The widgets of a main window that the tests use, found by their object names.
struct Form
{
    // Looks up each widget once, in the order the fields are declared below. A name that is
    // missing gives a null pointer and no message, so formHoldsTheWidgetsAndTextsOfTheWindow() is
    // the place where a renamed widget shows up by its name, before other tests use the pointer.
    explicit Form(MainWindow *window)
        : leftTabWidget(find<QTabWidget>(window, "leftTabWidget")),
          logRangeDT(find<QComboBox>(window, "logRangeDT")),
          centralStackedWidget(find<QStackedWidget>(window, "centralStackedWidget")),
          logCentralPage(find<QWidget>(window, "logCentralPage")),
          menuBar(find<QMenuBar>(window, "menuBar")),
          cmbLogUserInclude(find<QComboBox>(window, "cmbLogUserInclude")),
          chkNeedDeletedObjects(find<QCheckBox>(window, "chkNeedDeletedObjects")),
          edtFiltreGraph(find<QLineEdit>(window, "edtFiltreGraph")),
          edtFiltreSchem(find<QLineEdit>(window, "edtFiltreSchem")),
          edtFiltreDevices(find<QLineEdit>(window, "edtFiltreDevices")),
          edtFiltreDevLog(find<QLineEdit>(window, "edtFiltreDevLog")),
          addGraphButton(find<QPushButton>(window, "addGraphButton")),
          addDeviceButton(find<QPushButton>(window, "addDeviceButton")),
          addSchemeButton(find<QPushButton>(window, "addSchemeButton")),
          graphList(find<ItemsScrollArea>(window, "graphList")),
          schemesList(find<ItemsScrollArea>(window, "schemesList")),
          deviceList(find<ItemsScrollArea>(window, "deviceList")),
          setupsBox(find<QToolBox>(window, "setupsBox")),
          setupsPage(find<QWidget>(window, "setupsPage"))
    { }
    // Searches the whole tree below the window, not just its direct children, and returns null
    // when the name is unknown or the widget is not a T. It is static so that tests can fetch
    // widgets that have no field here, such as "centralScroll" or the left pages.
    template<class T> static T *find(MainWindow *window, const char *name)
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // The pointers are borrowed: the widgets belong to the window, so a Form must not be used
    // after its window is gone. Building one costs only the lookups, so tests also make
    // temporaries for a single widget.
    QTabWidget *leftTabWidget;
    QComboBox *logRangeDT;
    QStackedWidget *centralStackedWidget;
    QWidget *logCentralPage;
    QMenuBar *menuBar;
    QComboBox *cmbLogUserInclude;
    QCheckBox *chkNeedDeletedObjects;
    QLineEdit *edtFiltreGraph;
    QLineEdit *edtFiltreSchem;
    QLineEdit *edtFiltreDevices;
    QLineEdit *edtFiltreDevLog;
    QPushButton *addGraphButton;
    QPushButton *addDeviceButton;
    QPushButton *addSchemeButton;
    ItemsScrollArea *graphList;
    ItemsScrollArea *schemesList;
    ItemsScrollArea *deviceList;
    QToolBox *setupsBox;
    QWidget *setupsPage;
};

// The smallest screen the window is made for, less a title bar and a panel.
const QSize smallScreen(1280, 800 - 40);

// Whether the widget is shown inside a scroll area below top, which lets it be larger.
bool insideScrollArea(const QWidget *widget, const QWidget *top)
{
    // The walk starts at the parent, so a scroll area does not excuse itself, only what lies
    // inside it. It ends before top, so a scroll area around top does not count either.
    for (const QWidget *up = widget->parentWidget(); up && up != top; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(up))
            return true;
    return false;
}

// The widgets that ask for more than the screen has, to name in a failure: what keeps the
// window from fitting.
QString tooLargeWidgets(QWidget *top, const QSize &screen)
{
    // Hidden widgets are left out, as they take no room in the layout. Visibility is asked
    // relative to top, so the answer does not depend on top itself being on the screen.
    QStringList found;
    for (QWidget *widget : top->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(top) || insideScrollArea(widget, top))
            continue;
        // Takes the larger of the set minimum and the layout's hint, for width and height apart. A
        // widget with no set minimum and a hint of 1300x200 gives 1300x200; 1300 is over the 1280
        // of smallScreen, so it is named although its height fits.
        const QSize least = widget->minimumSize().expandedTo(widget->minimumSizeHint());
        if (least.width() > screen.width() || least.height() > screen.height())
            found << QStringLiteral("%1 (%2) %3x%4")
                         .arg(widget->objectName(), widget->metaObject()->className())
                         .arg(least.width())
                         .arg(least.height());
    }
    return found.join(QStringLiteral("; "));
}

using OpenPage = std::function<bool(IVeltoApplication *, MainWindow *)>;

} // namespace

// Lets a std::function travel in a QVariant, which addColumn() and QFETCH need for the "open"
// column. The macro specialises a Qt template and so has to stand outside the unnamed namespace,
// after the alias and before the first use.
Q_DECLARE_METATYPE(OpenPage)

class TestMainWindowForm : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls these four by their names: initTestCase() and cleanupTestCase() once around
    // everything, init() and cleanup() around each test and, for a test with data, around each of
    // its rows. The other slots run in the order of declaration, which matters here because many
    // of them share the program's one window.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // A slot ending in _data fills the table for the test of the same name and is not a test
    // itself.
    void formHoldsTheWidgetsAndTextsOfTheWindow_data();
    void formHoldsTheWidgetsAndTextsOfTheWindow();
    void windowStartsOnTheGraphTabWithTheJournalPage();
    void placeSizeMaximisedStateAndSplittersAreKeptAcrossRestarts();
    void editorsOpenAsOnePagePerEditorInTheCentralStack();
    void deviceOpenedWithAChannelShowsTheChannelsEditorInside();
    void deviceMenuMakesADeviceOnlyWithTheRightAndOpensIt();
    void newGraphIsNamedJournaledAndShownOnlyWithTheRight();
    void filterPlaceholderGoesWithTheFirstKeyOrClick_data();
    void filterPlaceholderGoesWithTheFirstKeyOrClick();
    void filtersOfTheTabsReachTheirSideLists();
    void pressOnTheCurrentTabRebuildsItsList();
    void setupPagesFillTheToolBoxInCallOrderAndAreMadeAnew();
    void tabBarMenuOffersThePasswordChangeToAllButTheGuest();
    void rightPressOnTheTabBarOpensOneUserMenu();
    void loginFromTheMenuFollowsTheNewUsersRights();
    void guestIsToldTheWayIn();
    // Last: the pages it opens stay in the window's stack.
    void windowFitsASmallScreenWithEveryPage_data();
    void windowFitsASmallScreenWithEveryPage();

private:
    IVeltoApplication *app() const { return getApplication(); }
    MainWindow *window() const { return getMainWindow(); }
    // Makes a user with the given rights and the default password; null if the application could
    // not make the object.
    User *userWith(const QString &name, bool graphs, bool devices, bool setupTab);

    // One fixture serves the whole run. The database stays from test to test, while cleanup() has
    // the objects deleted after each of them.
    ModelFixture fixture;
};

// Goes from the bottom up: the database, its connector, the options, the journal, the two built-in
// users and at last the window's hooks. When a check fails here, QtTest runs none of the tests.
void TestMainWindowForm::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The fixture reports by text: an empty string is success, anything else is the reason, which
    // is passed on as the failure message.
    const QString failed = fixture.setUp(QStringLiteral("mainwindowform"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    logProcessor.start();
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    // Connects the program's window to the application. Tests that put in a login dialog of their
    // own call this again at the end, to get the usual one back.
    installMainWindowHooks(app(), window());
}

void TestMainWindowForm::init()
{
    // Each test starts as the guest, who may add nothing and has no settings tab. A test that
    // needs rights has to log somebody in itself, and a row of a data test has to do it again.
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

void TestMainWindowForm::cleanup()
{
    // The guest takes over before the objects are deleted, so that a user made by the test is no
    // longer the current one when he goes. Afterwards the guest and the administrator are
    // registered again, since the next init() logs in the one and several tests the other.
    AnonimousUser::instance()->login(QString());
    fixture.deleteObjects(app());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
}

void TestMainWindowForm::cleanupTestCase()
{
    fixture.tearDown();
}

User *TestMainWindowForm::userWith(const QString &name, bool graphs, bool devices, bool setupTab)
{
    // The factory makes objects by type name and returns a general type, hence the cast. It gives
    // null both when nothing was made and when the object is no User.
    auto *user = qobject_cast<User *>(app()->createObject(User::staticTypeName()));
    if (!user)
        return nullptr;
    user->setName(name);
    user->setEditGraphRole(graphs);
    user->setEditDeviceRole(devices);
    user->setEditCanViewSetupTab(setupTab);
    // Gives the user a password the tests know: they log him in with User::defaultPassword().
    user->resetPasswordToDefault();
    return user;
}

void TestMainWindowForm::formHoldsTheWidgetsAndTextsOfTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    // The name serves twice, as the tag of the row and as the object name to look for, so a
    // failure names the widget.
    const auto row = [](const char *name, const char *className, const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << text;
    };
    // For containers, lists, combo boxes and date fields the text is only a filler. The test
    // compares it for buttons, labels, group boxes and line edits.
    row("centralWidget", "QWidget", QString());
    row("splitter", "QSplitter", QString());
    row("leftPanel", "QFrame", QString());
    row("leftTabWidget", "QTabWidget", QString());
    row("graphList", "ItemsScrollArea", QString());
    // This is the real text of the field, not Qt's placeholder text, and the test reads it with
    // text(). The row therefore holds only while nobody has typed in the program's window; the
    // tests that type into filters use windows of their own.
    row("edtFiltreGraph", "QLineEdit", QStringLiteral("Фильтр.."));
    row("addGraphButton", "QPushButton", QStringLiteral("Добавить график"));
    row("schemesList", "ItemsScrollArea", QString());
    row("edtFiltreSchem", "QLineEdit", QStringLiteral("Фильтр.."));
    row("addSchemeButton", "QPushButton", QStringLiteral("Добавить схему"));
    row("deviceList", "ItemsScrollArea", QString());
    row("edtFiltreDevices", "QLineEdit", QStringLiteral("Фильтр.."));
    row("addDeviceButton", "QPushButton", QStringLiteral("Добавить устройство"));
    row("label", "QLabel", QStringLiteral("Выбрать события:"));
    row("groupBox", "QGroupBox", QStringLiteral("Тип события"));
    row("logAllTypesCheck", "QCheckBox", QStringLiteral("Все"));
    row("logErrorTypesCheck", "QCheckBox", QStringLiteral("Аварии"));
    row("logWarningTypesCheck", "QCheckBox", QStringLiteral("Предупреждения"));
    row("logInfoTypesCheck", "QCheckBox", QStringLiteral("Информация"));
    row("logUserTypesCheck", "QCheckBox", QStringLiteral("Действия"));
    row("groupBox_4", "QGroupBox", QStringLiteral("Журнал пользователей"));
    row("cmbLogUserInclude", "QComboBox", QString());
    row("groupBox_2", "QGroupBox", QStringLiteral("Объект"));
    row("logAllDevicesCheck", "QCheckBox", QStringLiteral("Все"));
    row("chkNeedDeletedObjects", "QCheckBox", QStringLiteral("Включить удаленные"));
    row("logObjectsList", "ComboMultiline", QString());
    row("edtFiltreDevLog", "QLineEdit", QStringLiteral("Фильтр.."));
    row("groupBox_3", "QGroupBox", QStringLiteral("Даты"));
    row("logRangeDT", "QComboBox", QString());
    row("label_2", "QLabel", QStringLiteral("С"));
    row("logFromDT", "QDateTimeEdit", QString());
    row("label_3", "QLabel", QStringLiteral("По"));
    row("logToDT", "QDateTimeEdit", QString());
    row("logSaveButton", "QPushButton", QStringLiteral("Сохранить в файл HTML/CSV"));
    row("logPrintButton", "QPushButton", QStringLiteral("Печать"));
    row("currentMessagesButton", "QPushButton", QStringLiteral("Текущие"));
    row("logSelectButton", "QPushButton", QStringLiteral("Выбрать"));
    row("btnLoadMore", "QPushButton", QStringLiteral("Подгрузить еще данные"));
    row("lblLogLoaded", "QLabel", QStringLiteral("текущ.:"));
    row("setupsBox", "QToolBox", QString());
    row("centralStackedWidget", "QStackedWidget", QString());
    row("logCentralPage", "QWidget", QString());
    row("logTable", "QTableView", QString());
    row("menuBar", "QMenuBar", QString());
}

void TestMainWindowForm::formHoldsTheWidgetsAndTextsOfTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    // Found as a plain QWidget first, so that a missing widget and one of the wrong class fail at
    // different checks.
    auto *widget = window()->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // Compares the exact class name. A qobject_cast would also accept a derived class, so a widget
    // replaced by a subclass would go unnoticed.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // The first cast that succeeds chooses the property to compare. QAbstractButton covers both
    // the push buttons and the check boxes. A widget that fits none of the four has been tested
    // for presence and class alone.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->text(), text);
}

void TestMainWindowForm::windowStartsOnTheGraphTabWithTheJournalPage()
{
    // Looks at the shared window in its starting state. That works because the only test declared
    // before this one reads the widgets and changes nothing; a test that switches tabs or opens
    // pages must not be moved in front of it.
    Form ui(window());
    // The guest's log-in of init() already named him in the title.
    QVERIFY2(window()->windowTitle().contains(QStringLiteral(": Вельтонимар ЗРВ - Гость.")),
             qPrintable(window()->windowTitle()));
    QCOMPARE(ui.leftTabWidget->count(), 5);
    QStringList tabs;
    for (int i = 0; i < ui.leftTabWidget->count(); ++i)
        tabs << ui.leftTabWidget->tabText(i);
    // The order counts, not only the names: other tests address the tabs by number, 0 for the
    // graphs and 4 for the settings.
    QCOMPARE(tabs, QStringList({"Графики", "Схемы", "Устройства", "Журнал", "Настройки"}));
    QCOMPARE(ui.leftTabWidget->tabPosition(), QTabWidget::West);
    QCOMPARE(ui.leftTabWidget->styleSheet(), QStringLiteral("QTabBar::tab { width: 35px;}"));
    QCOMPARE(ui.leftTabWidget->currentIndex(), 0);
    QStringList ranges;
    for (int i = 0; i < ui.logRangeDT->count(); ++i)
        ranges << ui.logRangeDT->itemText(i);
    QCOMPARE(ranges,
             QStringList({"Последний час", "Последние 3 часа", "Последние 8 часов",
                          "Последние 12 часов", "Последний день", "Последние 3 дня",
                          "Последняя неделя", "Последний месяц", "Другой период"}));
    // No range is chosen at the start, which is why the index is -1 and not that of the first
    // entry.
    QCOMPARE(ui.logRangeDT->currentIndex(), -1);
    QCOMPARE(ui.centralStackedWidget->currentWidget(), ui.logCentralPage);
    QVERIFY(ui.menuBar->actions().isEmpty());
    QCOMPARE(ui.cmbLogUserInclude->itemText(0), QStringLiteral("--------"));
    QVERIFY(!ui.chkNeedDeletedObjects->isChecked());
    // Red on grey marks a filter nobody has touched yet.
    // filterPlaceholderGoesWithTheFirstKeyOrClick() checks the change to the other style.
    for (QLineEdit *edit :
         {ui.edtFiltreGraph, ui.edtFiltreSchem, ui.edtFiltreDevices, ui.edtFiltreDevLog})
        QCOMPARE(edit->styleSheet(),
                 QStringLiteral("color: red; font: bold;background-color: lightgray;"));
    QCOMPARE(ui.edtFiltreSchem->toolTip(), QStringLiteral("Фильтр для ввода названия схем"));
    // The guest has no settings tab and may add nothing.
    QVERIFY(!ui.leftTabWidget->isTabEnabled(4));
    QVERIFY(!ui.addGraphButton->isEnabled());
    QVERIFY(!ui.addDeviceButton->isEnabled());
    QVERIFY(!ui.addSchemeButton->isEnabled());
}

void TestMainWindowForm::placeSizeMaximisedStateAndSplittersAreKeptAcrossRestarts()
{
    QSettings *settings = settingsStore();
    // Nothing kept by an earlier run.
    settings->remove(QStringLiteral("StartAndClose/MainWindowGeometry"));
    settings->remove(QStringLiteral("StartAndClose/SplitterState_splitter"));
    // A close that only hides the window: the window is kept all the same.
    settings->setValue(QStringLiteral("StartAndClose/HideWhenClosed"), true);
    // Declared outside the blocks because they carry what the first window had over to the second.
    // Each block stands for one run of the program: its window is built, closed and destroyed
    // before the next one is made, so only the settings link them.
    QList<int> sizes;
    QRect placed;
    {
        MainWindow first;
        first.setGeometry(QRect(60, 70, 1100, 820));
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        // Read back after the window is exposed, because the window system may grant another size
        // than the one asked for. Only the corner is compared with the request; the size is taken
        // as it came and expected again from the second window.
        placed = first.geometry();
        QCOMPARE(placed.topLeft(), QPoint(60, 70));
        auto *splitter = first.findChild<QSplitter *>(QStringLiteral("splitter"));
        QVERIFY(splitter);
        // The person drags the side panel wider.
        const int before = splitter->sizes().value(0);
        // Index 0 is the side panel, so dragging by 80 must make it wider by exactly 80. The test
        // then keeps the sizes the splitter really has, and not computed ones.
        dragSplitterHandle(splitter, 80);
        sizes = splitter->sizes();
        QCOMPARE(sizes.value(0), before + 80);
        // A page of the central stack with a splitter of the same name, as the graph's
        // window has: its state is not the window's.
        auto *page = new QSplitter(Qt::Vertical);
        // The decoy is vertical while the window's splitter is horizontal. That difference is what
        // lets the second window show whose state was kept.
        page->setObjectName(QStringLiteral("splitter"));
        page->addWidget(new QWidget);
        page->addWidget(new QWidget);
        first.getCentralStackedWidget()->addWidget(page);
        first.close();
    }
    {
        MainWindow second;
        // Compared before show(), so the geometry has to be restored by the constructor already.
        QCOMPARE(second.geometry(), placed);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        auto *splitter = second.findChild<QSplitter *>(QStringLiteral("splitter"));
        // QSplitter::restoreState() brings back the orientation along with the sizes. Had the
        // state of the page's splitter been stored under this name, the window's own splitter
        // would now be vertical.
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        QCOMPARE(splitter->sizes(), sizes);
        QVERIFY(!second.isMaximized());
        second.showMaximized();
        // Maximising is a request to the window system that may be answered later, hence the
        // waiting check.
        QTRY_VERIFY(second.isMaximized());
        second.close();
    }
    {
        // Maximised when it closed, maximised when it is shown again, out of the tray too.
        MainWindow third;
        // The state is already set in the constructor, before anything is shown. It is a set of
        // flags, so the test asks for the one bit and does not compare the whole value.
        QVERIFY(third.windowState() & Qt::WindowMaximized);
        third.showMainWindow();
        QTRY_VERIFY(third.isMaximized());
        third.close();
    }
    // Takes the keys out again so that the windows built by later tests do not start maximised or
    // hide on closing.
    settings->remove(QStringLiteral("StartAndClose/HideWhenClosed"));
    settings->remove(QStringLiteral("StartAndClose/MainWindowGeometry"));
    settings->remove(QStringLiteral("StartAndClose/SplitterState_splitter"));
}

void TestMainWindowForm::windowFitsASmallScreenWithEveryPage_data()
{
    // Each row holds a piece of code, not a value: it brings one page into sight and returns false
    // if it could not. The code runs later, in the test, after the administrator has logged in.
    QTest::addColumn<OpenPage>("open");
    // The rows capture this helper by value, because they are called after this function has
    // returned and its locals are gone.
    const auto leftTab = [](MainWindow *window, const char *page) {
        Form ui(window);
        ui.leftTabWidget->setCurrentWidget(Form::find<QWidget>(window, page));
    };
    QTest::newRow("journal") << OpenPage([leftTab](IVeltoApplication *, MainWindow *window) {
        leftTab(window, "logLeftPage");
        window->showCentralWidget(Form(window).logCentralPage);
        return true;
    });
    QTest::newRow("graph") << OpenPage([leftTab](IVeltoApplication *app, MainWindow *window) {
        leftTab(window, "graphLeftPage");
        auto *temperature
            = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_temperature")));
        auto *graph = qobject_cast<GraphModel *>(app->createObject(GraphModel::staticTypeName()));
        if (!temperature || !graph)
            return false;
        // The graph gets a name and one series, so the page is measured with content and not
        // empty.
        graph->setGraphName(QStringLiteral("Склад"));
        graph->createSeries(temperature->getId());
        // A null editor means that no page was opened. It becomes false here and fails the test,
        // which would otherwise measure the page shown before.
        return showObjectDialog(graph) != nullptr;
    });
    QTest::newRow("scheme") << OpenPage([leftTab](IVeltoApplication *app, MainWindow *window) {
        leftTab(window, "schemeLeftPage");
        auto *scheme
            = qobject_cast<SchemeModel *>(app->createObject(SchemeModel::staticTypeName()));
        if (!scheme)
            return false;
        scheme->setSchemeName(QStringLiteral("Новая схема"));
        return showObjectDialog(scheme) != nullptr;
    });
    QTest::newRow("channel window") << OpenPage([leftTab](IVeltoApplication *app,
                                                          MainWindow *window) {
        leftTab(window, "deviceLeftPage");
        auto *device = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
        auto *channel
            = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_humidity")));
        if (!device || !channel)
            return false;
        device->setChannel(channel, 0);
        // The channel goes along as the context, so the device's page is measured with the
        // channel's editor inside it, as deviceOpenedWithAChannelShowsTheChannelsEditorInside()
        // describes.
        return showObjectDialog(device, channel) != nullptr;
    });
    // Back to the journal after the large pages: they leave its table as it was.
    QTest::newRow("journal again") << OpenPage([leftTab](IVeltoApplication *, MainWindow *window) {
        leftTab(window, "logLeftPage");
        window->showCentralWidget(Form(window).logCentralPage);
        return true;
    });
    // These strings must equal the captions under which installSetupPages() adds the pages, since
    // showSetupPage() finds a page by its caption and returns false for an unknown one. The lambda
    // may keep the bare pointer because string literals live as long as the program.
    for (const char *setup : {"Пользователи", "Соединения", "Оповещения", "Оповещение.Клиенты",
                              "Оповещение.Сервисы", "Другие настройки"})
        QTest::newRow(setup) << OpenPage([setup](IVeltoApplication *, MainWindow *window) {
            return window->showSetupPage(QString::fromUtf8(setup));
        });
}

void TestMainWindowForm::windowFitsASmallScreenWithEveryPage()
{
    QFETCH(OpenPage, open);
    MainWindow *shown = window();
    // The function runs once per row on the same window. The static flag keeps the setup pages
    // from being added again at every row.
    static bool setUp = false;
    if (!setUp) {
        installSetupPages(shown);
        setUp = true;
    }
    // Needed in every row, as init() has made the guest current again and the rows for the setup
    // pages need the settings tab.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    // Back to a size well below the screen, so that growth caused by an earlier row is not charged
    // to this one.
    shown->showNormal();
    shown->resize(1000, 700);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(open(app(), shown));
    // Lets the event loop run, so that layouts and posted events settle before anything is
    // measured.
    QTest::qWait(200);
    // The window as a whole must be able to shrink to the screen. If it needed 1000x780, the width
    // would pass but 780 is over 760, and the message would add the widgets outside scroll areas
    // that are too large themselves. That list can be empty when only their sum is too much.
    const QSize least = shown->minimumSize().expandedTo(shown->minimumSizeHint());
    QVERIFY2(least.width() <= smallScreen.width() && least.height() <= smallScreen.height(),
             qPrintable(QStringLiteral("the window needs %1x%2: %3")
                            .arg(least.width())
                            .arg(least.height())
                            .arg(tooLargeWidgets(shown, smallScreen))));
    // Showing the page did not make the window grow beyond the screen either.
    QVERIFY2(shown->width() <= smallScreen.width() && shown->height() <= smallScreen.height(),
             qPrintable(QStringLiteral("%1x%2").arg(shown->width()).arg(shown->height())));
    // The page in sight is never pressed below its own least size: what does not fit scrolls.
    QWidget *page = shown->getCentralStackedWidget()->currentWidget();
    QVERIFY(page);
    // The same measure as for the window, now for the page alone. Being smaller than this would
    // mean squeezed contents; the scroll area around the stack is there to prevent it.
    const QSize pageLeast = page->minimumSize().expandedTo(page->minimumSizeHint());
    QVERIFY2(page->width() >= pageLeast.width() && page->height() >= pageLeast.height(),
             qPrintable(QStringLiteral("%1 is %2x%3 of %4x%5")
                            .arg(page->metaObject()->className())
                            .arg(page->width())
                            .arg(page->height())
                            .arg(pageLeast.width())
                            .arg(pageLeast.height())));
    // A page that fits the room does not scroll, whatever larger page was shown before.
    auto *area = Form::find<QScrollArea>(shown, "centralScroll");
    QVERIFY(area);
    // The viewport is the visible part of the scroll area. A page needing 600x400 in a room of
    // 700x500 must be exactly 700x500: larger would mean scrolling for nothing. If it needs 900 in
    // width, only the height is compared, as each direction is decided by itself.
    const QSize room = area->viewport()->size();
    if (pageLeast.width() <= room.width())
        QCOMPARE(page->width(), room.width());
    if (pageLeast.height() <= room.height())
        QCOMPARE(page->height(), room.height());
}

void TestMainWindowForm::editorsOpenAsOnePagePerEditorInTheCentralStack()
{
    QStackedWidget *stack = window()->getCentralStackedWidget();
    window()->showCentralWidget(Form(window()).logCentralPage);
    // Later counts are relative to this one, because the shared window has pages of its own. They
    // also rely on no earlier test having opened a user's or a graph's editor here, as an opened
    // page stays in the stack.
    const int pages = stack->count();

    // An object without an editor leaves the stack as it is.
    QCOMPARE(showObjectDialog(app()->getAppSettings()), nullptr);
    QCOMPARE(stack->currentWidget(), Form(window()).logCentralPage);
    QVERIFY(stack->currentWidget()->isVisibleTo(stack));
    QCOMPARE(stack->count(), pages);

    // Two users: one page, bound to the second.
    User *bob = userWith(QStringLiteral("bob"), false, false, false);
    User *carol = userWith(QStringLiteral("carol"), false, false, false);
    QVERIFY(bob && carol);
    IBaseDialog *first = showObjectDialog(bob);
    QVERIFY(first);
    IBaseDialog *second = showObjectDialog(carol);
    // The same pointer for both users: the editor is reused and bound anew, so after the second
    // call the first user is no longer the one being edited. The calling code must not expect one
    // editor per object.
    QCOMPARE(second, first);
    QCOMPARE(stack->count(), pages + 1);
    // QCOMPARE wants both sides of one type, hence the cast to QWidget.
    QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(second));
    QCOMPARE(IBaseDialog::editObject(), carol);
    // The same object twice: still one page.
    showObjectDialog(carol);
    QCOMPARE(stack->count(), pages + 1);
    // The editor is a page of the window, never a window of its own.
    QVERIFY(!second->isWindow());
    QCOMPARE(second->window(), window());

    // A graph's window is a page too, bound by the showing.
    auto *graph = qobject_cast<GraphModel *>(app()->createObject(GraphModel::staticTypeName()));
    QVERIFY(graph);
    QCOMPARE(showObjectDialog(graph), static_cast<IBaseDialog *>(GraphForm::instance()));
    QCOMPARE(GraphForm::instance()->getGraphModel(), graph);
    QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(GraphForm::instance()));
    // One page for the users' editor and one for the graph's, however many objects they have
    // shown.
    QCOMPARE(stack->count(), pages + 2);

    // No object: no page stays in sight.
    QCOMPARE(showObjectDialog(nullptr), nullptr);
    // A stacked widget always has a current page while it is not empty, so "no page" means that
    // the current one is hidden. For this reason the test asks for visibility and not for a null
    // pointer, and checks afterwards that showCentralWidget() makes a page visible again.
    QVERIFY(!stack->currentWidget()->isVisibleTo(stack));
    window()->showCentralWidget(Form(window()).logCentralPage);
    QVERIFY(Form(window()).logCentralPage->isVisibleTo(stack));
}

void TestMainWindowForm::deviceOpenedWithAChannelShowsTheChannelsEditorInside()
{
    auto *device = qobject_cast<IDevice *>(app()->createObject(VeltoDevice::staticTypeName()));
    auto *channel
        = qobject_cast<IChannel *>(app()->createObject(QStringLiteral("channel_humidity")));
    QVERIFY(device && channel);
    device->setChannel(channel, 0);
    IBaseDialog *editor = showObjectDialog(device, channel);
    QVERIFY(editor);
    // The second argument of showObjectDialog() is kept as the edit context, apart from the edited
    // object, which is the device.
    QCOMPARE(IBaseDialog::editContext(), channel);
    // The channel's own editor is shown inside the device's.
    IBaseDialog *channelEditor = channel->getDialog();
    QVERIFY(channelEditor);
    // Being inside is not enough: the next check also fails if the channel's editor, or a widget
    // between it and the device's editor, is hidden.
    QVERIFY(editor->isAncestorOf(channelEditor));
    QVERIFY(channelEditor->isVisibleTo(editor));
}

void TestMainWindowForm::deviceMenuMakesADeviceOnlyWithTheRightAndOpensIt()
{
    QMenu *menu = Form(window()).addDeviceButton->menu();
    QVERIFY(menu);
    QVERIFY(!menu->actions().isEmpty());
    // The entry is taken once and used before and after the log-in, so the test depends on the
    // menu keeping its actions when the user changes. What kind of device it makes is left open.
    QAction *first = menu->actions().first();
    const int before = app()->getDeviceList()->count();
    // The guest's choice makes nothing, even with the menu open.
    first->trigger();
    // Counts are compared with the value read before, so the test does not depend on the list
    // being empty at the start.
    QCOMPARE(app()->getDeviceList()->count(), before);

    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    QVERIFY(Form(window()).addDeviceButton->isEnabled());
    first->trigger();
    QCOMPARE(app()->getDeviceList()->count(), before + 1);
    // The new device must be the edited object and its editor the page in sight, not merely be in
    // the list.
    QVERIFY(IBaseDialog::editObject());
    QCOMPARE(window()->getCentralStackedWidget()->currentWidget(),
             static_cast<QWidget *>(IBaseDialog::editObject()->getDialog()));
}

void TestMainWindowForm::newGraphIsNamedJournaledAndShownOnlyWithTheRight()
{
    QPushButton *add = Form(window()).addGraphButton;
    const int before = app()->getGraphList()->count();
    // The guest: the slot itself checks the right, whatever the button shows.
    QMetaObject::invokeMethod(window(), "on_addGraphButton_clicked");
    QCOMPARE(app()->getGraphList()->count(), before);

    // Only the right to edit graphs is given, which shows that this one is enough and the
    // administrator is not needed.
    User *editor = userWith(QStringLiteral("graphs"), true, false, false);
    QVERIFY(editor->login(User::defaultPassword()));
    QVERIFY(add->isEnabled());
    // The spy starts after the log-in, so the entries it collects come from the click on.
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(app()->getGraphList()->count(), before + 1);
    GraphModel *graph = GraphForm::instance()->getGraphModel();
    QVERIFY(graph);
    QCOMPARE(graph->getCaption(), QStringLiteral("Новый график"));
    QCOMPARE(window()->getCentralStackedWidget()->currentWidget(),
             static_cast<QWidget *>(GraphForm::instance()));
    QStringList texts;
    // Argument 1 of the signal is the text of the entry. qAsConst() keeps the loop from detaching
    // the spy's list. The check below asks whether the text is among the entries, so other entries
    // may come along.
    for (const QList<QVariant> &entry : qAsConst(journal))
        texts << entry.at(1).toString();
    QVERIFY2(texts.contains(QStringLiteral("Создание графика: Новый график")),
             qPrintable(texts.join(QLatin1Char('|'))));

    // Without the right the button goes grey as the user changes.
    QVERIFY(AnonimousUser::instance()->login(QString()));
    QVERIFY(!add->isEnabled());
}

void TestMainWindowForm::filterPlaceholderGoesWithTheFirstKeyOrClick_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("byKey");
    // Four fields, each with a key and a click, make eight rows. The tag is put together in a
    // temporary QByteArray, which lives until the row has been made.
    for (const char *name :
         {"edtFiltreGraph", "edtFiltreSchem", "edtFiltreDevices", "edtFiltreDevLog"}) {
        QTest::newRow(QByteArray(name).append(" key").constData())
            << QString::fromLatin1(name) << true;
        QTest::newRow(QByteArray(name).append(" click").constData())
            << QString::fromLatin1(name) << false;
    }
}

void TestMainWindowForm::filterPlaceholderGoesWithTheFirstKeyOrClick()
{
    QFETCH(QString, edit);
    QFETCH(bool, byKey);
    // A window of the test's own: the program's keeps the state of earlier rows.
    MainWindow own;
    auto *field = own.findChild<QLineEdit *>(edit);
    QVERIFY(field);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    // The event goes straight to the field, without its tab being brought to the front first.
    if (byKey)
        QTest::keyClick(field, Qt::Key_A);
    else
        QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(field->styleSheet(),
             QStringLiteral("color: black; font: bold italic; background-color: white;"));
    // The first key must both clear the placeholder and be typed: the result is "a", neither empty
    // nor the placeholder with an "a" behind it. A click only clears.
    QCOMPARE(field->text(), byKey ? QStringLiteral("a") : QString());
    // Later presses change nothing more.
    QTest::keyClick(field, Qt::Key_B);
    QTest::mouseClick(field, Qt::LeftButton);
    // Shows that the clearing happens once. After a key, "a" gets its "b"; after a click, the
    // empty field does. If each press cleared the field, the first case would end with "b" too, or
    // with nothing.
    QCOMPARE(field->text(), byKey ? QStringLiteral("ab") : QStringLiteral("b"));
}

void TestMainWindowForm::filtersOfTheTabsReachTheirSideLists()
{
    MainWindow own;
    QSignalSpy asked(&own, &MainWindow::ScrollListNeedUpdate);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    Form ui(&own);
    // Sends the letters one by one, so the filter passes through "a" and "ab", and the first
    // letter also removes the placeholder. The list must end with the whole text and without a
    // trace of "Фильтр..".
    QTest::keyClicks(ui.edtFiltreGraph, QStringLiteral("abc"));
    QCOMPARE(ui.graphList->filterText(), QStringLiteral("abc"));
    QTest::keyClicks(ui.edtFiltreDevices, QStringLiteral("x"));
    QCOMPARE(ui.deviceList->filterText(), QStringLiteral("x"));
    QTest::keyClicks(ui.edtFiltreSchem, QStringLiteral("s"));
    QCOMPARE(ui.schemesList->filterText(), QStringLiteral("s"));
    // The signal carries the kind of list and the text. It is the kind that leads the text to its
    // list, as the call with an unknown one shows next.
    QCOMPARE(asked.last(), (QList<QVariant> {QStringLiteral("scheme"), QStringLiteral("s")}));
    // Another kind reaches no list.
    own.schemeListUpdate(QStringLiteral("journal"), QStringLiteral("zzz"));
    QCOMPARE(ui.graphList->filterText(), QStringLiteral("abc"));
    QCOMPARE(ui.deviceList->filterText(), QStringLiteral("x"));
    QCOMPARE(ui.schemesList->filterText(), QStringLiteral("s"));
}

void TestMainWindowForm::pressOnTheCurrentTabRebuildsItsList()
{
    Form ui(window());
    auto *graph = qobject_cast<GraphModel *>(app()->createObject(GraphModel::staticTypeName()));
    QVERIFY(graph);
    // The list follows the new graph through the event loop, so the test waits for its block. Only
    // then is the number of passes read; otherwise the pass for the new graph could be taken for
    // the one asked for by the press.
    QTRY_VERIFY(ui.graphList->holdsBlockOf(graph));
    const int passes = ui.graphList->passCount();
    // Calls the slot by name, as the signal of the tab bar would. QTabWidget sends tabBarClicked
    // for the tab that is already current as well, where currentChanged stays silent.
    QMetaObject::invokeMethod(window(), "on_leftTabWidget_tabBarClicked", Q_ARG(int, 0));
    // Asks for more passes and not for exactly one more, since other changes may cause a pass too.
    QTRY_VERIFY(ui.graphList->passCount() > passes);
}

void TestMainWindowForm::setupPagesFillTheToolBoxInCallOrderAndAreMadeAnew()
{
    MainWindow own;
    QToolBox *box = Form(&own).setupsBox;
    // The form's placeholder page is gone.
    QCOMPARE(box->count(), 0);
    QStringList made;
    // Returns a factory, not a page. Nothing is built when a page is added; each run of a factory
    // writes its name into "made", so the list shows which pages were built, how often and in what
    // order. The name is captured by value because the factory outlives the call.
    auto page = [&made](const QString &name) {
        return [&made, name]() -> QWidget * {
            made << name;
            auto *widget = new QWidget;
            widget->setObjectName(name);
            return widget;
        };
    };
    // Read through the condition given to the second page, so changing it later takes effect the
    // next time the pages are made.
    bool light = false;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    own.addSetupPage(QStringLiteral("Пользователи"), QIcon(red), page(QStringLiteral("users")));
    own.addSetupPage(QStringLiteral("График освещения"), QIcon(), page(QStringLiteral("light")),
                     [&light] { return light; });
    own.addSetupPage(QStringLiteral("Другие настройки"), QIcon(), page(QStringLiteral("other")));
    // Pages added one after another are built together, once.
    QTRY_COMPARE(box->count(), 2);
    // Three pages were added, but the condition of "light" is false, so its factory is not even
    // called. Each of the other two appears once; building after every call would have left
    // "users" in the list several times.
    QCOMPARE(made, QStringList({"users", "other"}));
    QStringList captions;
    for (int i = 0; i < box->count(); ++i)
        captions << box->itemText(i);
    QCOMPARE(captions, QStringList({"Пользователи", "Другие настройки"}));
    QVERIFY(!box->itemIcon(0).isNull());
    QVERIFY(own.menuBar()->actions().isEmpty());

    // A press on the settings tab makes every page anew; the old ones go.
    QPointer<QWidget> old = box->widget(0);
    light = true;
    made.clear();
    QMetaObject::invokeMethod(&own, "on_leftTabWidget_tabBarClicked", Q_ARG(int, 4));
    // Checked without waiting: a press on the tab rebuilds the pages before the slot returns. With
    // the condition now true, "light" comes between the others, where it was added, and not at the
    // end.
    QCOMPARE(made, QStringList({"users", "light", "other"}));
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(1), QStringLiteral("График освещения"));
    // The old page may outlive the rebuilding for a moment, so its end is waited for.
    QTRY_VERIFY(!old);
    QMetaObject::invokeMethod(&own, "on_leftTabWidget_tabBarClicked", Q_ARG(int, 4));
    // The list was not cleared since the press before, so two rebuilds of three pages make six.
    QCOMPARE(made.size(), 6);

    QVERIFY(own.showSetupPage(QStringLiteral("Другие настройки")));
    QCOMPARE(own.currentSetupPage()->objectName(), QStringLiteral("other"));
    // Showing a setup page also brings the settings tab to the front, so a caller need not switch
    // tabs first.
    QCOMPARE(Form(&own).leftTabWidget->currentWidget(), Form(&own).setupsPage);
    QVERIFY(!own.showSetupPage(QStringLiteral("Нет такой")));
}

void TestMainWindowForm::tabBarMenuOffersThePasswordChangeToAllButTheGuest()
{
    const auto entries = [this] {
        // The menu is made without a parent, so the caller owns it and the unique_ptr deletes it
        // on return. The texts are copied out before that; separators are skipped, as they have
        // none to compare.
        std::unique_ptr<QMenu> menu(window()->makeUserMenu(nullptr));
        QStringList texts;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        return texts;
    };
    QCOMPARE(entries(), QStringList({"Смена пользователя"}));
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    QCOMPARE(entries(), QStringList({"Смена пользователя", "Сменить пароль"}));
}

void TestMainWindowForm::rightPressOnTheTabBarOpensOneUserMenu()
{
    MainWindow own;
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    QTabBar *bar = Form(&own).leftTabWidget->tabBar();
    QVERIFY(bar);
    // Each user menu that comes up is counted and closed, as a person would press Escape.
    int menus = 0;
    // The timer closes the menu from the event loop. This works also if the menu runs a loop of
    // its own and holds up the mouse press until it is closed, which is why the timer must be
    // started before the press.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, [&menus] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Checks the object name so that another popup is neither counted nor closed.
        if (menu && menu->objectName() == QLatin1String("userMenu")) {
            ++menus;
            menu->close();
        }
    });
    closer.start();
    // The press goes the way a real one goes: to the tab bar, which passes it on.
    QTest::mousePress(bar, Qt::RightButton, Qt::NoModifier, bar->tabRect(1).center());
    QTest::mouseRelease(bar, Qt::RightButton, Qt::NoModifier, bar->tabRect(1).center());
    // Leaves time for about five more looks of the timer, enough to catch a second menu coming up
    // after the first was closed. Two menus would fail the test just as none would.
    QTest::qWait(100);
    closer.stop();
    QCOMPARE(menus, 1);
}

void TestMainWindowForm::loginFromTheMenuFollowsTheNewUsersRights()
{
    // Has the rights for devices and the settings tab but not for graphs, so the checks below see
    // two things enabled and one still disabled.
    User *devices = userWith(QStringLiteral("devices"), false, true, true);
    QVERIFY(devices);
    Form ui(window());
    // The test's login dialog logs the user in, as the real one does on Enter.
    int shown = 0;
    // The factory keeps a reference to the local counter, so it may stay in the window only as
    // long as this test runs.
    window()->setLoginDialogFactory([&shown, devices](QWidget *parent) -> QDialog * {
        ++shown;
        auto *dialog = new QDialog(parent);
        // The log-in waits until the event loop runs, so the window has received the dialog by
        // then. With the dialog as the context object, the call is dropped if the dialog is
        // destroyed first. The log-in comes before accept(), so the new user is current when the
        // dialog closes.
        QTimer::singleShot(0, dialog, [dialog, devices] {
            devices->login(User::defaultPassword());
            dialog->accept();
        });
        return dialog;
    });
    std::unique_ptr<QMenu> menu(window()->makeUserMenu(nullptr));
    // The first entry is "Смена пользователя", as
    // tabBarMenuOffersThePasswordChangeToAllButTheGuest() fixes. The menu stays alive in its
    // pointer while the action runs.
    menu->actions().first()->trigger();
    QTRY_COMPARE(shown, 1);
    QTRY_COMPARE(User::currentUser(), devices);
    QVERIFY(ui.leftTabWidget->isTabEnabled(4));
    QVERIFY(ui.addDeviceButton->isEnabled());
    QVERIFY(!ui.addGraphButton->isEnabled());
    QCOMPARE(window()->userCaption(), QStringLiteral("devices"));
    // Back to the program's own dialog.
    installMainWindowHooks(app(), window());
}

void TestMainWindowForm::guestIsToldTheWayIn()
{
    Form ui(window());
    auto *hint = window()->findChild<QLabel *>(QStringLiteral("loginHint"));
    QVERIFY(hint);
    auto *status = window()->findChild<QLabel *>(QStringLiteral("versionLabel"));
    QVERIFY(status);
    // While the guest is current, the way in is told in three places: the label in the window, the
    // tooltip of the disabled tab and that of the status label. All three are checked again after
    // the log-in.
    QVERIFY(!ui.leftTabWidget->isTabEnabled(4));
    QVERIFY(hint->isVisibleTo(window()));
    QVERIFY(ui.leftTabWidget->tabToolTip(4).contains(QStringLiteral("«Смена пользователя»")));
    QVERIFY(status->toolTip().contains(QStringLiteral("«Смена пользователя»")));
    QVERIFY(status->toolTip().contains(QStringLiteral("«Администратор»")));
    // The link opens the login form.
    int shown = 0;
    window()->setLoginDialogFactory([&shown](QWidget *parent) -> QDialog * {
        ++shown;
        auto *dialog = new QDialog(parent);
        QTimer::singleShot(0, dialog, [dialog] {
            AdminUser::instance()->login(QStringLiteral("Пароль1"));
            dialog->accept();
        });
        return dialog;
    });
    // Sends the signal a click on the link would send, without having to find the place of the
    // link within the label.
    emit hint->linkActivated(QStringLiteral("login"));
    QTRY_COMPARE(shown, 1);
    // The cast brings both sides to User, as QCOMPARE does not compare pointers of different
    // types.
    QTRY_COMPARE(User::currentUser(), static_cast<User *>(AdminUser::instance()));
    QVERIFY(ui.leftTabWidget->isTabEnabled(4));
    // The hints must go by themselves with the change of user: the label is hidden, the tab's
    // tooltip emptied, while the status label's may keep other text and only loses the advice.
    QVERIFY(!hint->isVisibleTo(window()));
    QVERIFY(ui.leftTabWidget->tabToolTip(4).isEmpty());
    QVERIFY(!status->toolTip().contains(QStringLiteral("«Смена пользователя»")));
    installMainWindowHooks(app(), window());
}

VELTONIMAR_TEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
