// The series editor of the graph window against series and channels registered with the
// application on the test database: what it shows for a series with and without a channel,
// what each widget writes (and that showing writes nothing), colours through the colour
// dialog seam, deletion through the confirmation box, and the serial copied to the clipboard.

#include "base/helpers.h"
#include "channels/ichannel.h"
#include "db/lightschedulestore.h"
#include "graphs/forms/editseriesesdialog.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "journalspy.h"
#include "modalanswer.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Journal text by which the tests count stored parameter changes.
const QString parameterChange = QStringLiteral("Изменение параметра");
const QString cleanedTip = QStringLiteral("Обнаруженные спецсимволы заменены на подчеркивание.");
const QString noChannel = QStringLiteral("---");

// Answers the colour choice of the program's box seam: records the colour it was opened on
// and the widget it was opened over, and gives `answer`, or no colour when the operator
// "cancels". `during` runs while it is open.
struct ColorDialogRecorder : MessageBoxRecorder
{
    // The opening colour and parent are noted before `during` runs, and the answer is read after
    // it. A test can thus change or delete objects while the panel's click handler is still
    // waiting for the colour.
    QColor getColor(const QColor &initial, QWidget *parent, const QString &,
                    QColorDialog::ColorDialogOptions) override
    {
        opened.append(initial);
        parents.append(parent);
        if (during)
            during();
        // An invalid colour is also what QColorDialog::getColor() returns when it is cancelled.
        return accept ? answer : QColor();
    }
    QList<QColor> opened;
    QList<QWidget *> parents;
    bool accept = true;
    QColor answer;
    std::function<void()> during;
};

// Counts from the creation of the spy, so each test creates it after preparing the series and
// reads running totals.
int journaledChanges(const JournalSpy &journal)
{
    return journal.argsOf(parameterChange).size();
}
} // namespace

// Each test starts with the administrator logged in and a fresh, visible panel, and ends with its
// objects deleted, so no test relies on the series of another.
class TestEditSeriesesDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void unboundPanelIsDisabledAndShowsNoChannel();
    void bindingShowsTheSeriesAndWritesNothing_data();
    void bindingShowsTheSeriesAndWritesNothing();
    void seriesWithoutChannelKeepsItsSettings();
    void panelOpensOnlyToAUserWhoMayEditGraphs();
    void penStylesAreSixPicturesOfTheirLine();
    void panelFollowsTheBoundSeriesOnly();
    void nameIsCleanedAndStoredOnce_data();
    void nameIsCleanedAndStoredOnce();
    void colourButtonsStoreTheChosenColour_data();
    void colourButtonsStoreTheChosenColour();
    void seriesDeletedWhileChoosingAColourIsLeftAlone();
    void realColourDialogGivesTheChoiceOrTheStart();
    void thresholdChecksAndPenStyleStoreAtOnce_data();
    void thresholdChecksAndPenStyleStoreAtOnce();
    void deleteAsksAndLeavesThePanelUnbound_data();
    void deleteAsksAndLeavesThePanelUnbound();
    void doubleClickCopiesOnlyARealSerial_data();
    void doubleClickCopiesOnlyARealSerial();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Finds a widget by its object name. An unknown name ends the run with that name in the
    // message, so callers use the result without a null check.
    template<class T> T *child(const char *name) const
    {
        T *found = panel->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // A graph with one series of a fresh temperature channel whose sensor reports "A1B2C3".
    SeriesModel *makeSeries();
    // A series whose channel id names no channel (the channel was deleted).
    SeriesModel *orphanSeries() { return SeriesModel::create(987654, 0); }

    ModelFixture fixture;
    std::unique_ptr<EditSeriesesDialog> panel;
    // Set by makeSeries() along with the channel, and null again after cleanup(). A test that uses
    // only orphanSeries() has neither.
    GraphModel *graph = nullptr;
    IChannel *channel = nullptr;
};

void TestEditSeriesesDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() returns the reason of a failure, and an empty text on success.
    const QString failed = fixture.setUp(QStringLiteral("editseriesesdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    // The account has to exist before init(), which logs in with the same password ahead of each
    // test.
    AdminUser::ensureAdmin(QStringLiteral("00000"));
}

void TestEditSeriesesDialog::init()
{
    // Editing series takes the right to edit graphs.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    panel.reset(new EditSeriesesDialog);
    panel->show();
    // Mouse clicks, key presses and tooltips need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
}

void TestEditSeriesesDialog::cleanup()
{
    User::logout();
    // The panel goes before the model objects, so it does not react to their deletion. The two
    // pointers are cleared because the objects behind them are deleted next.
    panel.reset();
    graph = nullptr;
    channel = nullptr;
    fixture.deleteObjects(app());
}

void TestEditSeriesesDialog::cleanupTestCase()
{
    fixture.tearDown();
}

// Returns null when the graph or the channel could not be created, which callers check with
// QVERIFY. A second call in one test would replace both members.
SeriesModel *TestEditSeriesesDialog::makeSeries()
{
    graph = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    channel = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    if (!graph || !channel)
        return nullptr;
    graph->setGraphName(QStringLiteral("Склад"));
    // Named before the series is created: the tests expect the series to be called "График Т1",
    // after this channel.
    channel->setName(QStringLiteral("Т1"));
    // With inversion off, the serial is expected in the panel exactly as it is set on the next
    // line.
    channel->setInverseSensorID(false);
    channel->setSensorIdStrReal(QStringLiteral("A1B2C3"));
    // Covers only the creation of the series; it ends with this function, so a recorder of the
    // calling test starts empty.
    MessageBoxRecorder boxes;
    return graph->createSeries(channel->getId());
}

void TestEditSeriesesDialog::unboundPanelIsDisabledAndShowsNoChannel()
{
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    // Turned on so that there is something to clear: without it an unchecked minProgCheck would
    // prove nothing, and the last check could not tell a kept setting from an overwritten one.
    series->setShowMinProgRange(true);
    panel->setSeries(series);
    QVERIFY(panel->isEnabled());

    panel->setSeries(nullptr);
    QVERIFY(!panel->isEnabled());
    QCOMPARE(panel->getSeries(), nullptr);
    QCOMPARE(child<QLineEdit>("seriesNameEdit")->text(), QString());
    QCOMPARE(child<QLabel>("seriesChannelLabel")->text(), noChannel);
    QCOMPARE(child<QLabel>("seriesChannelID")->text(), noChannel);
    for (const char *name : {"minRangeCheck", "maxRangeCheck", "minProgCheck", "maxProgCheck"}) {
        QVERIFY2(!child<QCheckBox>(name)->isChecked(), name);
        QVERIFY2(!child<QCheckBox>(name)->isEnabled(), name);
    }
    for (const char *name : {"seriesColorLabel", "minRangeColorLabel", "maxProgColorLabel"})
        QCOMPARE(child<QLabel>(name)->styleSheet(), QString());
    QCOMPARE(child<QComboBox>("cmbPenTypeLine")->currentIndex(), 0);
    QVERIFY(!child<QComboBox>("cmbPenTypeLine")->isEnabled());
    // Unbinding writes nothing to the series it leaves.
    QVERIFY(series->getShowMinProgRange());
}

void TestEditSeriesesDialog::bindingShowsTheSeriesAndWritesNothing_data()
{
    QTest::addColumn<int>("typeLine");
    // Bit mask of the threshold lines: 1 device lower, 2 device upper, 4 program lower, 8 program
    // upper. 0x9 is 1 + 8, so the first and the last are shown.
    QTest::addColumn<int>("shownRanges");
    QTest::newRow("dots, no threshold lines") << 3 << 0x0;
    QTest::newRow("no line, device lower and program upper") << 0 << 0x9;
    QTest::newRow("dash-dot-dot, all four") << 5 << 0xF;
}

void TestEditSeriesesDialog::bindingShowsTheSeriesAndWritesNothing()
{
    QFETCH(int, typeLine);
    QFETCH(int, shownRanges);
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    series->setTypeLine(typeLine);
    series->setShowMinDeviceRange(shownRanges & 0x1);
    series->setShowMaxDeviceRange(shownRanges & 0x2);
    series->setShowMinProgRange(shownRanges & 0x4);
    series->setShowMaxProgRange(shownRanges & 0x8);
    // Colour numbers keep red in the lowest byte: 0x0000FF is expected below as rgb(255,0,0), and
    // 0xFF0000 as rgb(0,0,255).
    series->setColorMinDeviceRange(0x0000FF);
    series->setColorMaxProgRange(0xFF0000);

    // Created after the setters above, so that only what the binding itself writes would be
    // counted.
    JournalSpy journal;
    panel->setSeries(series);
    QCOMPARE(journaledChanges(journal), 0);
    QCOMPARE(series->getTypeLine(), typeLine);

    QVERIFY(panel->isEnabled());
    QCOMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("График Т1"));
    QCOMPARE(child<QLabel>("seriesChannelLabel")->text(), channel->getFullName());
    QVERIFY(child<QLabel>("seriesChannelLabel")->isEnabled());
    QCOMPARE(child<QLabel>("seriesChannelID")->text(), QStringLiteral("A1B2C3"));
    QCOMPARE(child<QComboBox>("cmbPenTypeLine")->currentIndex(), typeLine);
    QVERIFY(child<QComboBox>("cmbPenTypeLine")->isEnabled());
    const char *checks[] = {"minRangeCheck", "maxRangeCheck", "minProgCheck", "maxProgCheck"};
    // The names stand in the order of the mask's bits. With 0x9, kind 0 tests 1 and kind 3 tests
    // 8, both set, while kinds 1 and 2 test 2 and 4 and must be unchecked.
    for (int kind = 0; kind < 4; ++kind) {
        QCOMPARE(child<QCheckBox>(checks[kind])->isChecked(), bool(shownRanges & (1 << kind)));
        QVERIFY(child<QCheckBox>(checks[kind])->isEnabled());
    }
    // The line's own colour was not set here: a new series is expected to be red. The device upper
    // colour, also left alone, is expected to be black.
    QCOMPARE(child<QLabel>("seriesColorLabel")->styleSheet(),
             QStringLiteral("QLabel {background-color : rgb(255,0,0);}"));
    QCOMPARE(child<QLabel>("minRangeColorLabel")->styleSheet(),
             QStringLiteral("QLabel {background-color : rgb(255,0,0);}"));
    QCOMPARE(child<QLabel>("maxProgColorLabel")->styleSheet(),
             QStringLiteral("QLabel {background-color : rgb(0,0,255);}"));
    QCOMPARE(child<QLabel>("maxRangeColorLabel")->styleSheet(),
             QStringLiteral("QLabel {background-color : rgb(0,0,0);}"));
    QVERIFY(child<QToolButton>("maxRangeColorButton")->isEnabled());

    // The series' own changed() redraws the panel, and that writes nothing either.
    emit series->changed();
    QCOMPARE(journaledChanges(journal), 0);
}

void TestEditSeriesesDialog::seriesWithoutChannelKeepsItsSettings()
{
    // The panel shows a series of a channel with threshold lines and a pen style of its own.
    SeriesModel *shown = makeSeries();
    QVERIFY(shown);
    // These settings put the widgets into a state that the next binding has to clear.
    shown->setTypeLine(2);
    shown->setShowMaxDeviceRange(true);
    shown->setShowMinProgRange(true);
    panel->setSeries(shown);
    QVERIFY(child<QCheckBox>("maxRangeCheck")->isChecked());
    QCOMPARE(child<QComboBox>("cmbPenTypeLine")->currentIndex(), 2);

    SeriesModel *orphan = orphanSeries();
    QVERIFY(orphan);
    orphan->setName(QStringLiteral("Осиротевшая"));
    // Binding the orphan moves the pen combo from 2 to 0 and unchecks two boxes. If those widget
    // changes were taken for the operator's, they would overwrite the 4 and the two flags set
    // here.
    orphan->setTypeLine(4);
    orphan->setShowMaxDeviceRange(true);
    orphan->setShowMinProgRange(true);

    JournalSpy journal;
    panel->setSeries(orphan);
    emit orphan->changed();

    QVERIFY(panel->isEnabled());
    // Without a channel the series can still be renamed and deleted; only what depends on the
    // channel is closed.
    QVERIFY(child<QLineEdit>("seriesNameEdit")->isEnabled());
    QVERIFY(child<QPushButton>("delButton")->isEnabled());
    QCOMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("Осиротевшая"));
    QCOMPARE(child<QLabel>("seriesChannelLabel")->text(), noChannel);
    QVERIFY(!child<QLabel>("seriesChannelLabel")->isEnabled());
    QCOMPARE(child<QLabel>("seriesChannelID")->text(), noChannel);
    QVERIFY(!child<QCheckBox>("maxRangeCheck")->isChecked());
    QVERIFY(!child<QCheckBox>("maxRangeCheck")->isEnabled());
    QVERIFY(!child<QToolButton>("seriesColorButton")->isEnabled());
    QVERIFY(!child<QLabel>("minProgColorLabel")->isEnabled());
    QCOMPARE(child<QComboBox>("cmbPenTypeLine")->currentIndex(), 0);
    QVERIFY(!child<QComboBox>("cmbPenTypeLine")->isEnabled());

    // The cleared widgets do not reach the series: its settings wait for its channel.
    QCOMPARE(journaledChanges(journal), 0);
    QCOMPARE(orphan->getTypeLine(), 4);
    QVERIFY(orphan->getShowMaxDeviceRange());
    QVERIFY(orphan->getShowMinProgRange());

    // Nor when the channel of the series shown goes.
    panel->setSeries(shown);
    QVERIFY(child<QCheckBox>("minProgCheck")->isChecked());
    // The series stays bound while its channel is deleted, so the panel has to notice the loss by
    // itself at a redraw.
    app()->delObject(channel, nullptr);
    QVERIFY(!IChannel::getChannelList()->getById(shown->getChannelID()));
    // Forces that redraw now, so the checks below do not depend on when the deletion is announced.
    emit shown->changed();
    QCOMPARE(child<QLabel>("seriesChannelID")->text(), noChannel);
    QVERIFY(!child<QCheckBox>("minProgCheck")->isChecked());
    QCOMPARE(journaledChanges(journal), 0);
    QCOMPARE(shown->getTypeLine(), 2);
    QVERIFY(shown->getShowMaxDeviceRange());
    QVERIFY(shown->getShowMinProgRange());
}

void TestEditSeriesesDialog::panelOpensOnlyToAUserWhoMayEditGraphs()
{
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    // Logged out only after the series is made, so that its creation still runs under the
    // administrator.
    User::logout();
    panel->setSeries(series);
    QVERIFY(!panel->isEnabled());
    QCOMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("График Т1"));

    // A change of the series from elsewhere does not open the panel either.
    series->setName(QStringLiteral("Переименована"));
    // The redraw may come later than setName(), so the text is awaited. Only then is the disabled
    // state checked, which proves that the redraw itself did not enable the panel.
    QTRY_COMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("Переименована"));
    QVERIFY(!panel->isEnabled());

    // A user with the right logs in: the panel follows.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    // Checked without waiting and without a new setSeries(): the panel has to react to the login
    // itself.
    QVERIFY(panel->isEnabled());
}

void TestEditSeriesesDialog::penStylesAreSixPicturesOfTheirLine()
{
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    panel->setSeries(series);
    // Bound a second time on purpose: if each binding added the pictures again, the combo would
    // hold 12 entries instead of 6.
    panel->setSeries(series);
    QComboBox *combo = child<QComboBox>("cmbPenTypeLine");
    QCOMPARE(combo->count(), 6);
    QCOMPARE(combo->maximumHeight(), 20);
    for (int style = 0; style < combo->count(); ++style) {
        QCOMPARE(combo->itemText(style), QString());
        const QIcon icon = combo->itemIcon(style);
        // A single size is expected, so the pixmap below is the drawn picture and not a scaled
        // one.
        QCOMPARE(icon.availableSizes(), QList<QSize> {QSize(100, 5)});
        const QImage picture = icon.pixmap(QSize(100, 5)).toImage();
        // Counts the dark pixels along row 2, the middle of the five rows, where the line is
        // drawn.
        int black = 0;
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, 2)) < 128)
                ++black;
        }
        // The top row stays white for each style, so the line does not fill the whole height of
        // the picture.
        QCOMPARE(qGray(picture.pixel(50, 0)), 255);
        // No line: all white; solid: the whole width; the patterned ones in between.
        if (style == 0)
            QCOMPARE(black, 0);
        else if (style == 1)
            QCOMPARE(black, 100);
        else
            QVERIFY2(black > 10 && black < 95, qPrintable(QString::number(black)));
    }
}

void TestEditSeriesesDialog::panelFollowsTheBoundSeriesOnly()
{
    SeriesModel *first = makeSeries();
    QVERIFY(first);
    auto *second = qobject_cast<SeriesModel *>(app()->createObject(QStringLiteral("series")));
    QVERIFY(second);
    second->setName(QStringLiteral("Вторая"));

    // A redraw after a rename is proven for the first series before switching, so the silence
    // checked at the end means a dropped connection and not a missing signal.
    panel->setSeries(first);
    first->setName(QStringLiteral("Первая, новая"));
    QTRY_COMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("Первая, новая"));

    panel->setSeries(second);
    QCOMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("Вторая"));
    first->setName(QStringLiteral("Забытая"));
    // Emitted by hand because the redraw after setName() may come later. A connection left over
    // from the first series would put its name into the field before the next check.
    emit first->changed();
    QCOMPARE(child<QLineEdit>("seriesNameEdit")->text(), QStringLiteral("Вторая"));
}

void TestEditSeriesesDialog::nameIsCleanedAndStoredOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("tipShown");
    // Expected number of journal entries, which is 0 when the typed name equals the stored one.
    QTest::addColumn<int>("changes");
    QTest::newRow("allowed characters")
        << QStringLiteral("Линия (1)") << QStringLiteral("Линия (1)") << false << 1;
    // Each special character becomes one underscore, so "#" and ";" give two, while the spaces and
    // brackets of the row above are allowed.
    QTest::newRow("special characters")
        << QStringLiteral("Линия#1;") << QStringLiteral("Линия_1_") << true << 1;
    QTest::newRow("unchanged") << QStringLiteral("График Т1") << QStringLiteral("График Т1")
                               << false << 0;
}

void TestEditSeriesesDialog::nameIsCleanedAndStoredOnce()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, tipShown);
    QFETCH(int, changes);
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    panel->setSeries(series);
    // The tip hides after a short delay of its own.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    JournalSpy journal;
    QLineEdit *edit = child<QLineEdit>("seriesNameEdit");
    // setText() alone does not finish the editing; the Return key does, and that is when the name
    // is stored.
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(series->getCaption(), stored);
    // The field has to show the cleaned name too, or the next Return would find the special
    // characters again.
    QCOMPARE(edit->text(), stored);
    QCOMPARE(journaledChanges(journal), changes);
    QCOMPARE(QToolTip::isVisible(), tipShown);
    if (tipShown)
        QCOMPARE(QToolTip::text(), cleanedTip);

    // Leaving the field again: the name is clean now, nothing more is told or written.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!QToolTip::isVisible());
    QCOMPARE(journaledChanges(journal), changes);
}

void TestEditSeriesesDialog::colourButtonsStoreTheChosenColour_data()
{
    QTest::addColumn<QString>("button");
    // -1 the line's own colour, 0..3 the threshold lines.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accept");
    QTest::newRow("line colour, cancelled") << QStringLiteral("seriesColorButton") << -1 << false;
    QTest::newRow("line colour") << QStringLiteral("seriesColorButton") << -1 << true;
    QTest::newRow("device lower") << QStringLiteral("minRangeColorButton") << 0 << true;
    QTest::newRow("device upper") << QStringLiteral("maxRangeColorButton") << 1 << true;
    QTest::newRow("program lower") << QStringLiteral("minProgColorButton") << 2 << true;
    QTest::newRow("program upper") << QStringLiteral("maxProgColorButton") << 3 << true;
    QTest::newRow("program upper, cancelled") << QStringLiteral("maxProgColorButton") << 3 << false;
}

void TestEditSeriesesDialog::colourButtonsStoreTheChosenColour()
{
    QFETCH(QString, button);
    QFETCH(int, kind);
    QFETCH(bool, accept);
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    // Every threshold line in a colour of its own, so that a wrong setter shows.
    for (int k = 0; k < 4; ++k) {
        // Gives 0x101010, 0x202020, 0x303030 and 0x404040.
        const int color = 0x101010 * (k + 1);
        if (k == 0)
            series->setColorMinDeviceRange(color);
        else if (k == 1)
            series->setColorMaxDeviceRange(color);
        else if (k == 2)
            series->setColorMinProgRange(color);
        else
            series->setColorMaxProgRange(color);
    }
    // Entry 0 is the line's colour and entries 1 to 4 are the threshold lines. It reads the series
    // anew at each call, so it serves for the state before and after the click.
    const auto storedColors = [series] {
        QList<int> colors {series->getColorInt()};
        for (int k = 0; k < 4; ++k)
            colors.append(series->getRangeColorInt(k));
        return colors;
    };
    const QList<int> before = storedColors();
    QCOMPARE(before.at(0), 255);
    panel->setSeries(series);

    ColorDialogRecorder dialogs;
    dialogs.accept = accept;
    // Three different bytes, so a swapped byte order shows: with red lowest the stored number has
    // to be 0x563412.
    dialogs.answer = QColor(0x12, 0x34, 0x56);
    JournalSpy journal;
    QTest::mouseClick(panel->findChild<QToolButton *>(button), Qt::LeftButton);

    QCOMPARE(dialogs.opened.size(), 1);
    QColor start;
    // The dialog must open on the stored colour of the clicked line. For kind 3 that is entry 4,
    // which is 0x404040.
    setColorFromInt(start, before.at(kind + 1));
    QCOMPARE(dialogs.opened.first(), start);
    QCOMPARE(dialogs.parents.first(), static_cast<QWidget *>(panel.get()));
    QList<int> expected = before;
    if (accept)
        expected[kind + 1] = 0x563412;
    // The whole list is compared, so a colour written to a neighbouring line fails as well. After
    // a cancel nothing may differ.
    QCOMPARE(storedColors(), expected);
    QCOMPARE(journaledChanges(journal), accept ? 1 : 0);

    // The label beside the button follows at the series' next changed().
    const char *labels[] = {"seriesColorLabel", "minRangeColorLabel", "maxRangeColorLabel",
                            "minProgColorLabel", "maxProgColorLabel"};
    const QString style = QStringLiteral("QLabel {background-color : %1;}")
                              .arg(rgbStringFromInt(expected.at(kind + 1)));
    QTRY_COMPARE(child<QLabel>(labels[kind + 1])->styleSheet(), style);
}

void TestEditSeriesesDialog::seriesDeletedWhileChoosingAColourIsLeftAlone()
{
    QVERIFY(makeSeries());
    // A series of the channel that the registry does not hold, so that it can go for good
    // while the dialog is open (as when a client workstation takes over its server's objects).
    QPointer<SeriesModel> loose = new SeriesModel;
    // Without an existing channel the colour buttons are disabled, and click() on a disabled
    // button does nothing, so the dialog would not open.
    QVERIFY(loose->setParamFromStringByName(QStringLiteral("series.seriesChannelID"),
                                            QString::number(channel->getId())));
    panel->setSeries(loose);
    QVERIFY(child<QToolButton>("minProgColorButton")->isEnabled());

    ColorDialogRecorder dialogs;
    dialogs.answer = QColor(Qt::blue);
    // Deletes the series while the button's handler is still running. The recorder then returns
    // blue all the same, so the handler gets a valid colour with no series left to store it in.
    dialogs.during = [&loose] {
        delete loose.data();
    };
    JournalSpy journal;
    child<QToolButton>("minProgColorButton")->click();
    QCOMPARE(dialogs.opened.size(), 1);
    QVERIFY(!loose);
    QCOMPARE(journaledChanges(journal), 0);
    // The panel has to let go of the deleted series by itself; nobody calls setSeries(nullptr)
    // here.
    QCOMPARE(panel->getSeries(), nullptr);
    QVERIFY(!panel->isEnabled());
    QCOMPARE(child<QLabel>("seriesChannelID")->text(), noChannel);
}

void TestEditSeriesesDialog::realColourDialogGivesTheChoiceOrTheStart()
{
    // Nothing installed: the program's own colour dialog, opened over the panel on the
    // series' colour.
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    series->setColor(QColor(Qt::red));
    panel->setSeries(series);
    auto *button = child<QToolButton>("seriesColorButton");
    // The click does not return while the modal dialog is open, so the dialog is answered from the
    // callback.
    ModalAnswer state
        = answerNextModal([&] { button->click(); },
                          [this](QDialog *dialog) {
                              auto *colors = qobject_cast<QColorDialog *>(dialog);
                              // A failed QVERIFY here leaves only the callback. The test goes on
                              // to the check of `state` below.
                              QVERIFY(colors);
                              QCOMPARE(colors->currentColor(), QColor(Qt::red));
                              QCOMPARE(colors->parentWidget(), static_cast<QWidget *>(panel.get()));
                              colors->setCurrentColor(QColor(Qt::green));
                              colors->accept();
                          });
    QVERIFY(state.found && !state.leftOpen);
    // Green reads the same in either byte order, so this shows only that the choice was stored.
    QCOMPARE(series->getColorInt(), 0x00ff00);

    // Cancelled: the series keeps its colour.
    state = answerNextModal([&] { button->click(); },
                            [](QDialog *dialog) {
                                // Another colour is picked before rejecting, so a panel that took
                                // the dialog's current colour despite the cancel would store blue
                                // and fail below.
                                qobject_cast<QColorDialog *>(dialog)->setCurrentColor(
                                    QColor(Qt::blue));
                                dialog->reject();
                            });
    QVERIFY(state.found && !state.leftOpen);
    QCOMPARE(series->getColorInt(), 0x00ff00);
}

void TestEditSeriesesDialog::thresholdChecksAndPenStyleStoreAtOnce_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<int>("kind");
    QTest::newRow("device lower") << QStringLiteral("minRangeCheck") << 0;
    QTest::newRow("device upper") << QStringLiteral("maxRangeCheck") << 1;
    QTest::newRow("program lower") << QStringLiteral("minProgCheck") << 2;
    QTest::newRow("program upper") << QStringLiteral("maxProgCheck") << 3;
}

void TestEditSeriesesDialog::thresholdChecksAndPenStyleStoreAtOnce()
{
    QFETCH(QString, check);
    QFETCH(int, kind);
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    panel->setSeries(series);
    JournalSpy journal;

    auto *box = panel->findChild<QCheckBox *>(check);
    box->click();
    // Checks the other three flags too, so a box wired to a neighbouring line is noticed. It
    // relies on a new series showing no threshold lines.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(series->getShowRange(k), k == kind);
    QCOMPARE(journaledChanges(journal), 1);
    // The second click takes the flag back and is a change of its own, so the total rises to 2.
    box->click();
    QVERIFY(!series->getShowRange(kind));
    QCOMPARE(journaledChanges(journal), 2);

    QComboBox *combo = child<QComboBox>("cmbPenTypeLine");
    // Runs from 2 to 5 over the four rows, within the six styles 0 to 5. The combo signals only a
    // changed index, so it must differ from the one shown for a new series.
    combo->setCurrentIndex(kind + 2);
    QCOMPARE(series->getTypeLine(), kind + 2);
    QCOMPARE(journaledChanges(journal), 3);
}

void TestEditSeriesesDialog::deleteAsksAndLeavesThePanelUnbound_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("answered no") << false;
    QTest::newRow("answered yes") << true;
}

// The panel is unbound before the question is asked and stays so after either answer; the answer
// decides only whether the series survives.
void TestEditSeriesesDialog::deleteAsksAndLeavesThePanelUnbound()
{
    QFETCH(bool, yes);
    SeriesModel *series = makeSeries();
    QVERIFY(series);
    // Kept because the series pointer may not be used after a "yes".
    const int id = series->getId();
    panel->setSeries(series);

    // Notes whether the panel was still bound when the question came.
    struct Question : MessageBoxRecorder
    {
        QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                             const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) override
        {
            // Evaluated during the question: looking at the panel after the click could not tell
            // whether it was unbound before or after the answer.
            boundWhenAsked = panel->getSeries() != nullptr || panel->isEnabled();
            return MessageBoxRecorder::question(parent, title, text, buttons, defaultButton);
        }
        EditSeriesesDialog *panel = nullptr;
        // Starts as true, so the check below also fails if the question never comes.
        bool boundWhenAsked = true;
    } boxes;
    // The recorder needs the panel before the click, since the question is asked and answered
    // inside it.
    boxes.panel = panel.get();
    boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
    child<QPushButton>("delButton")->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("question"));
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление"));
    QVERIFY(!boxes.boundWhenAsked);
    QCOMPARE(panel->getSeries(), nullptr);
    QVERIFY(!panel->isEnabled());
    // Looked up by id in the registry and then in the graph's list. After "yes" both have to be
    // empty of it, after "no" both still hold it.
    QCOMPARE(app()->getSeries(id) != nullptr, !yes);
    QCOMPARE(graph->getSeriesList().getContainerById(id) != nullptr, !yes);
}

void TestEditSeriesesDialog::doubleClickCopiesOnlyARealSerial_data()
{
    QTest::addColumn<bool>("withChannel");
    // Expected clipboard text after the double click. In the second row it is the text put there
    // beforehand, which means nothing was copied.
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("serial shown") << true << QStringLiteral("A1B2C3");
    QTest::newRow("channel gone, \"---\" shown") << false << QStringLiteral("раньше");
}

void TestEditSeriesesDialog::doubleClickCopiesOnlyARealSerial()
{
    QFETCH(bool, withChannel);
    QFETCH(QString, clipboard);
    SeriesModel *series = withChannel ? makeSeries() : orphanSeries();
    QVERIFY(series);
    panel->setSeries(series);
    // A known text goes in first, so that "nothing copied" can be told from "---" or an empty text
    // being copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("раньше"));

    QLabel *serial = child<QLabel>("seriesChannelID");
    QTest::mouseDClick(serial, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    // A single click copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("раньше"));
    QTest::mouseClick(serial, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("раньше"));
}

VELTONIMAR_TEST_MAIN(TestEditSeriesesDialog)
#include "tst_editseriesesdialog.moc"
