// The side panel of the main window beside its central pages: at its own width, the pages
// taking the rest, whatever the order in which the window is shown, resized, maximised and
// filled in; a width the person dragged stays, also across a restart and a kill. Real
// windows on the test database, driven as the start-up and the operator drive them.

#include "app/appstartup.h"
#include "base/desktopui.h"
#include "base/settingsfile.h"
#include "draghandle.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "testapplication.h"
#include "users/user.h"

#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// What happens to a new window before it is looked at.
using Steps = std::function<void(MainWindow *)>;

// The window maximised on a 1280 x 800 screen, less its title bar and a panel.
const QSize maximised(1280, 760);
// The size the window starts with.
const QSize startUp(1032, 726);

const QString splitterKey = QStringLiteral("StartAndClose/SplitterState_splitter");

// Lets the layouts settle, as the event loop of a shown window does.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QWidget *panelOf(MainWindow *window)
{
    return window->findChild<QWidget *>(QStringLiteral("leftPanel"));
}

QSplitter *splitterOf(MainWindow *window)
{
    return window->findChild<QSplitter *>(QStringLiteral("splitter"));
}

QWidget *centralOf(MainWindow *window)
{
    return window->findChild<QScrollArea *>(QStringLiteral("centralScroll"));
}

// A settings page that is wide while it is there: a list still being built, say.
QWidget *widePage()
{
    return new QLabel(QString(160, QLatin1Char('W')));
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestSidePanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void panelTakesItsOwnWidthWhateverTheOrderOfEvents_data();
    void panelTakesItsOwnWidthWhateverTheOrderOfEvents();
    void draggedWidthStaysAcrossResizesARestartAndAKill();
    void placedWidthIsNotKeptAsThePersons();

private:
    std::unique_ptr<MainWindow> makeWindow();

    ModelFixture fixture;
    // The panel of a window resized and shown with nothing else done to it.
    int plainWidth = 0;
};

void TestSidePanel::initTestCase()
{
    REQUIRE_TEST_SERVER();
    setUpRussianDesktop();
    const QString failed = fixture.setUp(QStringLiteral("sidepanel"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    Messages::loadMessages();
    logProcessor.start();
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    settingsStore()->remove(QStringLiteral("StartAndClose"));
    std::unique_ptr<MainWindow> plain = makeWindow();
    plain->resize(maximised);
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    settle();
    plainWidth = panelOf(plain.get())->width();
    // As wide as the journal's choices need, which are the panel's widest page.
    QVERIFY(plainWidth >= panelOf(plain.get())->minimumSizeHint().width());
    QVERIFY(plainWidth < maximised.width() / 2);
}

void TestSidePanel::init()
{
    settingsStore()->remove(QStringLiteral("StartAndClose"));
    // The settings tab is open to the administrator.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
}

void TestSidePanel::cleanup()
{
    AnonimousUser::instance()->login(QString());
    settingsStore()->remove(QStringLiteral("StartAndClose"));
}

void TestSidePanel::cleanupTestCase()
{
    fixture.tearDown();
}

std::unique_ptr<MainWindow> TestSidePanel::makeWindow()
{
    std::unique_ptr<MainWindow> window(new MainWindow);
    installMainWindowHooks(getApplication(), window.get());
    return window;
}

void TestSidePanel::panelTakesItsOwnWidthWhateverTheOrderOfEvents_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::newRow("shown at the start-up size, then maximised") << Steps([](MainWindow *window) {
        window->resize(startUp);
        window->show();
        settle();
        window->resize(maximised);
    });
    QTest::newRow("maximised before the first layout ran") << Steps([](MainWindow *window) {
        window->show();
        window->resize(maximised);
    });
    QTest::newRow("shown small first") << Steps([](MainWindow *window) {
        window->resize(400, 300);
        window->show();
        settle();
        window->resize(maximised);
    });
    QTest::newRow("shown wide first") << Steps([](MainWindow *window) {
        window->resize(2400, 1000);
        window->show();
        settle();
        window->resize(maximised);
    });
    QTest::newRow("hidden to the tray and shown again") << Steps([](MainWindow *window) {
        window->resize(startUp);
        window->show();
        settle();
        window->hide();
        settle();
        window->resize(maximised);
        window->show();
    });
    // The settings are built while the window is being laid out for the first time, with a
    // page that is wide while it is there; after a change of user they are built again
    // without it, and the operator goes to the graphs.
    QTest::newRow("a wide page while loading") << Steps([](MainWindow *window) {
        auto wide = std::make_shared<bool>(true);
        window->addSetupPage(QStringLiteral("Загрузка"), QIcon(), widePage,
                             [wide] { return *wide; });
        window->fillSetupPages();
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("leftTabWidget"));
        tabs->setCurrentIndex(4);
        window->resize(maximised);
        window->show();
        settle();
        *wide = false;
        window->fillSetupPages();
        tabs->setCurrentIndex(0);
    });
    QTest::newRow("a wide page built after it was shown") << Steps([](MainWindow *window) {
        window->resize(startUp);
        window->show();
        settle();
        window->addSetupPage(QStringLiteral("Загрузка"), QIcon(), widePage);
        window->fillSetupPages();
        window->showSetupPage(QStringLiteral("Загрузка"));
        settle();
        window->resize(maximised);
        window->findChild<QTabWidget *>(QStringLiteral("leftTabWidget"))->setCurrentIndex(0);
    });
}

void TestSidePanel::panelTakesItsOwnWidthWhateverTheOrderOfEvents()
{
    QFETCH(Steps, steps);
    std::unique_ptr<MainWindow> window = makeWindow();
    steps(window.get());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    settle();
    QCOMPARE(window->size(), maximised);
    QCOMPARE(panelOf(window.get())->width(), plainWidth);
    // The central pages have all the rest.
    QSplitter *splitter = splitterOf(window.get());
    QCOMPARE(centralOf(window.get())->width(),
             splitter->contentsRect().width() - plainWidth - splitter->handleWidth());
}

void TestSidePanel::draggedWidthStaysAcrossResizesARestartAndAKill()
{
    const int dragged = plainWidth + 90;
    {
        std::unique_ptr<MainWindow> window = makeWindow();
        window->resize(startUp);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        dragSplitterHandle(splitterOf(window.get()), 90);
        QCOMPARE(panelOf(window.get())->width(), dragged);
        window->resize(maximised);
        settle();
        window->addSetupPage(QStringLiteral("Загрузка"), QIcon(), widePage);
        window->fillSetupPages();
        settle();
        QCOMPARE(panelOf(window.get())->width(), dragged);
        // In the settings file by the time the person lets go of the mouse, without a close:
        // a program killed then keeps it too.
        QTRY_VERIFY(!settingsStore()->value(splitterKey).toByteArray().isEmpty());
        // The window goes without being closed, as a killed program's does.
    }
    std::unique_ptr<MainWindow> again = makeWindow();
    again->resize(maximised);
    again->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.get()));
    settle();
    QCOMPARE(panelOf(again.get())->width(), dragged);
    again->closeForStop();
    QVERIFY(!settingsStore()->value(splitterKey).toByteArray().isEmpty());
}

void TestSidePanel::placedWidthIsNotKeptAsThePersons()
{
    {
        // The window closes with its panel at a width the program placed.
        std::unique_ptr<MainWindow> window = makeWindow();
        window->resize(maximised);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
        window->closeForStop();
    }
    QVERIFY(settingsStore()->value(splitterKey).isNull());
    // The next start places the panel anew from what it needs then.
    std::unique_ptr<MainWindow> next = makeWindow();
    next->resize(maximised);
    next->show();
    QVERIFY(QTest::qWaitForWindowExposed(next.get()));
    settle();
    QCOMPARE(panelOf(next.get())->width(), plainWidth);
}

VELTONIMAR_TEST_MAIN(TestSidePanel)
#include "tst_sidepanel.moc"
