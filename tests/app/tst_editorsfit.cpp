// Every page of the main window's central stack on the small screen of an operator's laptop,
// 1280 x 800 maximised and at the window's start-up size: the journal, the graph and scheme
// windows, the editors of connections, devices of every kind with their channels, users,
// notification services, recipients and groups, light schedules, and the forms of "Другие
// настройки". Each page, every tab of it in turn, must show all its widgets within the room
// it has: nothing scrolls across, nothing stands beyond its parent, no text is cut without
// its whole in a tool tip, every spin box shows its special text whole. Real objects on the
// test database, opened as the window opens them.

#include "app/appstartup.h"
#include "app/setuppages.h"
#include "base/desktopui.h"
#include "base/settingsfile.h"
#include "channels/discretechannel.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "graphs/graphmodel.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "light/dayschedule.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "objectcaption.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "polling/veltorfdevice.h"
#include "scheme/schememodel.h"
#include "setup/othersetups.h"
#include "testapplication.h"
#include "users/user.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

using OpenPage = std::function<QWidget *(IVeltoApplication *, MainWindow *)>;

// The window maximised on a 1280 x 800 screen (less its title bar and a panel), and the
// window at the size it starts with, the form's.
const QSize maximised(1280, 760);
const QSize startUp(1032, 726);

// The scroll area whose viewport holds the widget, below top; null when none does. Inside
// one the widget may stand beyond the room: it is scrolled to.
const QAbstractScrollArea *scrolledBy(const QWidget *widget, const QWidget *top)
{
    for (const QWidget *up = widget->parentWidget(); up && up != top; up = up->parentWidget()) {
        const QWidget *holder = up->parentWidget();
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(holder))
            if (area->viewport() == up)
                return area;
    }
    return nullptr;
}

// Whether the widget belongs to the inside of a composite widget that draws it as it likes
// (the edit of a spin box or a combo box, the buttons of a tab bar).
bool partOfComposite(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(up) || qobject_cast<const QComboBox *>(up)
            || qobject_cast<const QTabBar *>(up))
            return true;
    return false;
}

QString nameOf(const QWidget *widget)
{
    QString name = widget->objectName();
    if (name.isEmpty()) {
        if (auto *label = qobject_cast<const QLabel *>(widget))
            name = QLatin1Char('"') + label->text().left(40) + QLatin1Char('"');
        else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
            name = QLatin1Char('"') + button->text().left(40) + QLatin1Char('"');
    }
    return QStringLiteral("%1 (%2)").arg(name, QLatin1String(widget->metaObject()->className()));
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Whether a text too long for its widget is at least whole in its tool tip.
bool wholeInToolTip(const QWidget *widget, const QString &text)
{
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return !plain.isEmpty() && widget->toolTip().contains(plain.trimmed());
}

// The longest text the spin box shows: its special text, its least and largest values.
QString longestSpinText(const QAbstractSpinBox *spin)
{
    QStringList texts {spin->specialValueText(), spin->text()};
    if (auto *whole = qobject_cast<const QSpinBox *>(spin))
        for (int value : {whole->minimum(), whole->maximum()})
            texts << whole->prefix() + QString::number(value) + whole->suffix();
    if (auto *real = qobject_cast<const QDoubleSpinBox *>(spin))
        for (double value : {real->minimum(), real->maximum()})
            texts << real->prefix() + QString::number(value, 'f', real->decimals())
                    + real->suffix();
    QString longest;
    for (const QString &text : qAsConst(texts))
        if (spin->fontMetrics().horizontalAdvance(text)
            > spin->fontMetrics().horizontalAdvance(longest))
            longest = text;
    return longest;
}

// The width in which the spin box's edit draws its text (a line edit keeps 2 pixels free on
// each side).
int spinTextRoom(const QAbstractSpinBox *spin)
{
    const QLineEdit *edit = spin->findChild<QLineEdit *>();
    if (!edit)
        return spin->width();
    const QMargins margins = edit->textMargins() + edit->contentsMargins();
    return edit->width() - margins.left() - margins.right() - 4;
}

// What makes the container too wide for the room: the widest widgets in it (outside inner
// scroll areas), which with their margins ask for more.
QStringList widerThan(QWidget *container, int room)
{
    QList<QPair<int, QWidget *>> widths;
    for (QWidget *widget : container->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(container) && !scrolledBy(widget, container)
            && !partOfComposite(widget)
            && widget->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
            widths.append(
                {widget->minimumSizeHint().expandedTo(widget->minimumSize()).width(), widget});
    }
    std::stable_sort(widths.begin(), widths.end(),
                     [](const QPair<int, QWidget *> &a, const QPair<int, QWidget *> &b) {
                         return a.first > b.first;
                     });
    QStringList found;
    for (int i = 0; i < widths.size() && i < 6 && widths.at(i).first > room * 3 / 4; ++i)
        found << QStringLiteral("  %1 needs %2 of %3")
                     .arg(nameOf(widths.at(i).second))
                     .arg(widths.at(i).first)
                     .arg(room);
    return found;
}

// What of the page a person cannot see or read in the room the window gives it.
QStringList outOfSight(QWidget *page, QScrollArea *room, bool wholeHeight)
{
    QStringList found;
    if (room->horizontalScrollBar()->maximum() > 0) {
        found << QStringLiteral("the page scrolls across: it needs %1 of %2")
                     .arg(sizeText(page->minimumSizeHint().expandedTo(page->minimumSize())),
                          sizeText(room->viewport()->size()));
        found << widerThan(page, room->viewport()->width());
    }
    if (wholeHeight && room->verticalScrollBar()->maximum() > 0) {
        const int width = room->viewport()->width();
        const int height = page->hasHeightForWidth()
            ? page->heightForWidth(width)
            : page->minimumSizeHint().expandedTo(page->minimumSize()).height();
        found << QStringLiteral("the page scrolls down: it needs %1 of %2 at %3 across")
                     .arg(height)
                     .arg(room->viewport()->height())
                     .arg(width);
    }
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (widget->isWindow() || !widget->isVisibleTo(page) || scrolledBy(widget, page)
            || partOfComposite(widget))
            continue;
        const QWidget *parent = widget->parentWidget();
        if (!parent->rect().contains(widget->geometry()))
            found << QStringLiteral("%1 at %2,%3 %4 stands beyond %5 %6")
                         .arg(nameOf(widget))
                         .arg(widget->x())
                         .arg(widget->y())
                         .arg(sizeText(widget->size()), nameOf(parent), sizeText(parent->size()));
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
            if (area->horizontalScrollBar()->isVisibleTo(area)
                && area->horizontalScrollBar()->maximum() > 0) {
                found << QStringLiteral("%1 scrolls across: %2 wide in %3")
                             .arg(nameOf(widget))
                             .arg(area->horizontalScrollBar()->maximum()
                                  + area->viewport()->width())
                             .arg(area->viewport()->width());
                if (auto *inner = qobject_cast<QScrollArea *>(area); inner && inner->widget())
                    found << widerThan(inner->widget(), area->viewport()->width());
            }
        }
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (!label->wordWrap() && !label->text().isEmpty()
                && label->width() < label->sizeHint().width()
                && !wholeInToolTip(label, label->text()))
                found << QStringLiteral("%1 is cut: %2 of %3")
                             .arg(nameOf(label))
                             .arg(label->width())
                             .arg(label->sizeHint().width());
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
            const QString longest = longestSpinText(spin);
            if (spinTextRoom(spin) < spin->fontMetrics().horizontalAdvance(longest))
                found << QStringLiteral("%1 cuts \"%2\": %3 of %4")
                             .arg(nameOf(spin), longest)
                             .arg(spinTextRoom(spin))
                             .arg(spin->fontMetrics().horizontalAdvance(longest));
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (!button->text().isEmpty() && button->width() < button->minimumSizeHint().width()
                && !wholeInToolTip(button, button->text()))
                found << QStringLiteral("%1 is cut: %2 of %3")
                             .arg(nameOf(button))
                             .arg(button->width())
                             .arg(button->minimumSizeHint().width());
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            if (combo->width() < combo->minimumSizeHint().width())
                found << QStringLiteral("%1 is cut: %2 of %3")
                             .arg(nameOf(combo))
                             .arg(combo->width())
                             .arg(combo->minimumSizeHint().width());
        } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.textAlignment = box->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, box);
            const int whole = box->fontMetrics().size(Qt::TextShowMnemonic, box->title()).width();
            if (!box->title().isEmpty()
                && (caption.width() < whole || !box->rect().contains(caption)))
                found
                    << QStringLiteral("%1 cuts its caption \"%2\"").arg(nameOf(box), box->title());
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            const QMargins margins = edit->textMargins() + edit->contentsMargins();
            const int room = edit->width() - margins.left() - margins.right() - 8;
            if (edit->isReadOnly() && !edit->text().isEmpty()
                && edit->fontMetrics().horizontalAdvance(edit->text()) > room
                && !wholeInToolTip(edit, edit->text()))
                found << QStringLiteral("%1 is cut: \"%2\"").arg(nameOf(edit), edit->text());
        }
    }
    return found;
}

// Lets the layouts of the page settle, as the event loop of a shown window does.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace

Q_DECLARE_METATYPE(OpenPage)

class TestEditorsFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void everyPageShowsAllItsWidgetsOnASmallScreen_data();
    void everyPageShowsAllItsWidgetsOnASmallScreen();

private:
    ModelFixture fixture;
};

void TestEditorsFit::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The window as the program sets it up: Russian dates and the program's style.
    setUpRussianDesktop();
    const QString failed = fixture.setUp(QStringLiteral("editorsfit"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    Messages::loadMessages();
    logProcessor.start();
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    // The window as a newcomer first sees it: no place, size or splitter kept by a run before.
    settingsStore()->remove(QStringLiteral("StartAndClose"));
    MainWindow *window = getMainWindow();
    installMainWindowHooks(getApplication(), window);
    installSetupPages(window);
}

void TestEditorsFit::init()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
}

void TestEditorsFit::cleanup()
{
    getMainWindow()->getCentralStackedWidget()->setCurrentIndex(0);
    AnonimousUser::instance()->login(QString());
    fixture.deleteObjects(getApplication());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
}

void TestEditorsFit::cleanupTestCase()
{
    AnonimousUser::instance()->login(QString());
    fixture.tearDown();
}

void TestEditorsFit::everyPageShowsAllItsWidgetsOnASmallScreen_data()
{
    QTest::addColumn<OpenPage>("open");
    QTest::addColumn<QSize>("size");

    QMap<QString, OpenPage> pages;
    pages.insert(QStringLiteral("journal"), [](IVeltoApplication *, MainWindow *window) {
        QWidget *page = window->findChild<QWidget *>(QStringLiteral("logCentralPage"));
        window->showCentralWidget(page);
        return page;
    });
    pages.insert(QStringLiteral("graph"), [](IVeltoApplication *app, MainWindow *) {
        auto *temperature
            = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_temperature")));
        auto *graph = qobject_cast<GraphModel *>(app->createObject(GraphModel::staticTypeName()));
        if (!temperature || !graph)
            return static_cast<QWidget *>(nullptr);
        temperature->setName(QStringLiteral("Температура склада B2A1"));
        graph->setGraphName(QStringLiteral("Склад готовой продукции, северный корпус"));
        graph->createSeries(temperature->getId());
        return static_cast<QWidget *>(showObjectDialog(graph));
    });
    pages.insert(QStringLiteral("scheme"), [](IVeltoApplication *app, MainWindow *) {
        auto *scheme
            = qobject_cast<SchemeModel *>(app->createObject(SchemeModel::staticTypeName()));
        if (!scheme)
            return static_cast<QWidget *>(nullptr);
        scheme->setSchemeName(QStringLiteral("Склад готовой продукции, северный корпус"));
        return static_cast<QWidget *>(showObjectDialog(scheme));
    });
    // A device with a channel of the kind, opened from the channel's block.
    const auto deviceWith = [](const QString &deviceType, const QString &channelType) {
        return [deviceType, channelType](IVeltoApplication *app, MainWindow *) {
            auto *device = qobject_cast<IDevice *>(app->createObject(deviceType));
            if (!device)
                return static_cast<QWidget *>(nullptr);
            device->setName(QStringLiteral("Склад готовой продукции 1"));
            IChannel *channel = nullptr;
            if (!channelType.isEmpty()) {
                channel = qobject_cast<IChannel *>(app->createObject(channelType));
                if (!channel)
                    return static_cast<QWidget *>(nullptr);
                channel->setName(QStringLiteral("Температура склада B2A1"));
                device->setChannel(channel, 0);
            }
            return static_cast<QWidget *>(showObjectDialog(device, channel));
        };
    };
    pages.insert(QStringLiteral("instrument"), deviceWith(VeltoDevice::staticTypeName(), {}));
    pages.insert(QStringLiteral("instrument with humidity"),
                 deviceWith(VeltoDevice::staticTypeName(), QStringLiteral("channel_humidity")));
    pages.insert(QStringLiteral("instrument with a discrete input"),
                 deviceWith(VeltoDevice::staticTypeName(), DiscreteChannel::staticTypeName()));
    pages.insert(QStringLiteral("wireless gateway"),
                 deviceWith(VeltoRfDevice::staticTypeName(), {}));
    pages.insert(
        QStringLiteral("wireless gateway with temperature"),
        deviceWith(VeltoRfDevice::staticTypeName(), QStringLiteral("channel_temperature")));
    pages.insert(QStringLiteral("light module"),
                 deviceWith(LightControlDevice::staticTypeName(), {}));
    // An object of the type with a long caption, opened in its editor.
    const auto objectOf = [](const QString &type) {
        return [type](IVeltoApplication *app, MainWindow *) {
            IDBParamContainer *object = app->createObject(type);
            if (!object)
                return static_cast<QWidget *>(nullptr);
            giveCaption(object, QStringLiteral("Дежурная смена северного корпуса"));
            return static_cast<QWidget *>(showObjectDialog(object));
        };
    };
    for (const char *type :
         {"poll_com", "poll_ip", "poll_gsm", "poll_mb_ip", "User", "MailInformer", "SmsRuInformer",
          "TelegramInformer", "InformerClient", "InformerFilter", "LightSchedule", "DaySchedule"})
        pages.insert(QString::fromLatin1(type), objectOf(QString::fromLatin1(type)));
    for (const char *button : {"dbButton", "systemSetupButton", "eventsLevelButton",
                               "btnDewPointEnable", "serverSetupButton", "proxyMailButton",
                               "proxySmsRuButton", "buttonReportSetup", "ButtonDbUtil"})
        pages.insert(QString::fromLatin1(button), [button](IVeltoApplication *, MainWindow *) {
            return OtherSetups::showForm(QString::fromLatin1(button));
        });

    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        QTest::newRow(qPrintable(it.key() + QStringLiteral(" maximised")))
            << it.value() << maximised;
        // At the size the window starts with, the connection editor shows its buttons.
        if (it.key().startsWith(QLatin1String("poll_")))
            QTest::newRow(qPrintable(it.key() + QStringLiteral(" start-up size")))
                << it.value() << startUp;
    }
}

void TestEditorsFit::everyPageShowsAllItsWidgetsOnASmallScreen()
{
    QFETCH(OpenPage, open);
    QFETCH(QSize, size);
    MainWindow *window = getMainWindow();
    window->showNormal();
    window->resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget *page = open(getApplication(), window);
    QVERIFY(page);
    QCOMPARE(window->getCentralStackedWidget()->currentWidget(), page);
    auto *room = window->findChild<QScrollArea *>(QStringLiteral("centralScroll"));
    QVERIFY(room);
    settle();
    QCOMPARE(window->size(), size);
    // Maximised, all of the page is in sight; at the start-up size it may scroll down, never
    // across.
    const bool wholeHeight = size == maximised;
    // The page as it opens, then each tab of its tab widgets in turn; with
    // VELTONIMAR_SCREENSHOTS set the window is pictured there as it opens.
    const QString pictures = qEnvironmentVariable("VELTONIMAR_SCREENSHOTS");
    if (!pictures.isEmpty())
        window->grab().save(QStringLiteral("%1/fit-%2.png")
                                .arg(pictures,
                                     QString::fromLatin1(QTest::currentDataTag())
                                         .replace(QLatin1Char(' '), QLatin1Char('-'))));
    QStringList found = outOfSight(page, room, wholeHeight);
    for (QTabWidget *tabs : page->findChildren<QTabWidget *>()) {
        if (!tabs->isVisibleTo(page))
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown || !tabs->isTabEnabled(i))
                continue;
            tabs->setCurrentIndex(i);
            settle();
            if (!pictures.isEmpty())
                window->grab().save(QStringLiteral("%1/fit-%2-%3-%4.png")
                                        .arg(pictures,
                                             QString::fromLatin1(QTest::currentDataTag())
                                                 .replace(QLatin1Char(' '), QLatin1Char('-')),
                                             tabs->objectName())
                                        .arg(i));
            for (const QString &problem : outOfSight(page, room, wholeHeight))
                found << QStringLiteral("tab \"%1\": %2").arg(tabs->tabText(i), problem);
        }
        tabs->setCurrentIndex(shown);
        settle();
    }
    found.removeDuplicates();
    QVERIFY2(found.isEmpty(),
             qPrintable(QStringLiteral("%1 at %2:\n  ")
                            .arg(QLatin1String(page->metaObject()->className()), sizeText(size))
                        + found.join(QStringLiteral("\n  "))));
}

VELTONIMAR_TEST_MAIN(TestEditorsFit)
#include "tst_editorsfit.moc"
