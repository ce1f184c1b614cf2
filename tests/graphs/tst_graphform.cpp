// The graph window on the offscreen platform, with graphs and channels of the test database and
// the real value cache: axes per kind, the axes table, rights, coalesced replots, the period
// and step controls, the mouse wheel, live following and channels dragged onto the plot.

#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "graphs/forms/graphform.h"
#include "graphs/graphaxisrangemodel.h"
#include "graphs/graphmodel.h"
#include "graphs/plotitems.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "heldclock.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/mainwindow.h"
#include "modelfixture.h"
#include "polling/veltodevicelist.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "users/user.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <memory>

// Wheel events reach the window as the canvas passes them up: a synthetic wheel event is not
// passed on by the application, so the tests hand it to the window in the window's
// coordinates.
namespace {
// The one MIME type for both kinds of drag. A single drag carries a channel id under it and a
// multiple drag carries a count, so the text of the mime data is what tells the two apart.
const char *const channelMime = "application/x-channel";

// Packs the id as decimal digits, so channel 42 travels as the two bytes "42". The caller owns the
// data. Tests pass a temporary's get() straight to dragOnto(), which works because the temporary
// lives until the whole call expression ends.
std::unique_ptr<QMimeData> channelDrag(int id)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("канал"));
    data->setData(QLatin1String(channelMime), QByteArray::number(id));
    return data;
}

// The payload names no channels, only how many there are. The channels themselves have to be in
// the application's selected channels before the drag starts, and count has to agree with them.
std::unique_ptr<QMimeData> multipleDrag(int count)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("MultiplySensorsDrag"));
    data->setData(QLatin1String(channelMime), QByteArray::number(count));
    return data;
}

// A drag entering the widget and moving over it, as the window system delivers it; true when
// the drop would be taken. The drag leaves again unless drop is set, in which case it is
// dropped where it was taken.
bool dragOnto(QWidget *widget, const QMimeData *data, bool drop = false)
{
    // The centre of the widget, in its own coordinates. Every event of the drag uses this point,
    // so acceptance is judged for one spot only.
    const QPoint pos(widget->width() / 2, widget->height() / 2);
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    bool accepted = enter.isAccepted();
    // A refused enter ends the drag here, as a window system would send no moves after it. When a
    // move does follow, its answer replaces that of the enter, so a widget has to accept both for
    // the drag to count as taken.
    if (accepted) {
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        accepted = move.isAccepted();
    }
    if (accepted && drop) {
        QDropEvent dropped(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(widget, &dropped);
    } else if (accepted) {
        // Without a leave the widget would still believe a drag is over it when the next
        // dragOnto() begins.
        QDragLeaveEvent leave;
        QApplication::sendEvent(widget, &leave);
    }
    return accepted;
}

// Lists the kind of each series in the order of the graph's series list, repeats included, so a
// test can check both what was added and where. The channel found by id is used unchecked, so each
// series must refer to a channel that still exists.
QStringList kindsOf(GraphModel *graph)
{
    QStringList kinds;
    graph->getSeriesList().forEachType([&kinds](SeriesModel *series) {
        kinds.append(IChannel::getChannelList()->getById(series->getChannelID())->getKindKey());
    });
    return kinds;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, feeding a test from the slot of
// the same name ending in _data. init() and cleanup() surround every data row, so each row gets
// its own form and objects, while the fixture and the clock are shared by the whole run. Tests
// that advance the clock leave it advanced, so later ones must measure from clock->now().
class TestGraphForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void bindingPutsEachKindOnAnAxisOfItsOwn_data();
    void bindingPutsEachKindOnAnAxisOfItsOwn();
    void axesTableListsTheKindsAndStoresEditedBounds();
    void hoverTimeIsWrittenInTheProgramsLocale();
    void rightsOfTheUserDecideWhatCanBeChanged_data();
    void rightsOfTheUserDecideWhatCanBeChanged();
    void burstOfSeriesChangesEndsInOneReplot();
    void fastPeriodsFitTheStepToThePeriod_data();
    void fastPeriodsFitTheStepToThePeriod();
    void ctrlWheelZoomsAroundTheTimeUnderTheMouse();
    void wheelScrollsAFifthAndNeverChangesTheFastPeriod();
    void followTicksMoveTheLiveWindow();
    void otherPeriodIsShownWithoutWaitingForTheCache();
    void dragsAreTakenOverThePlotOnlyForChannelsTheGraphCanHold();
    void multipleDropAddsOnlyTheKindsTheGraphCanHold();
    void notificationGroupsOfTheRegistryFillTheMailList();
    void graphsDialogIsTheOneWindowBoundToTheGraph();
    void seriesWithoutValuesKeepsItsAxisTheRightWayUp_data();
    void seriesWithoutValuesKeepsItsAxisTheRightWayUp();
    void seriesAddedToTheOpenGraphTakesItsColourAndLegendAtOnce();
    void emptyGraphShowsItsChosenPeriod();
    void seriesWithoutValuesShowsItsChosenPeriod_data();
    void seriesWithoutValuesShowsItsChosenPeriod();

private:
    IVeltoApplication *app() const { return getApplication(); }
    IChannel *channel(const char *type, const QString &name);
    GraphModel *graphOf(const QList<IChannel *> &channels);
    QwtPlot *plot() const { return form->findChild<QwtPlot *>(QStringLiteral("graphPlot")); }
    template<class W> W *widget(const char *name) const
    {
        return form->findChild<W *>(QLatin1String(name));
    }
    // Chooses an entry of the fast period list as a user would; index 0 is the live hour.
    void choosePeriod(int index)
    {
        auto *fast = widget<QComboBox>("fastGraphDateSelect");
        fast->setCurrentIndex(index);
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the signal is sent by hand.
        emit fast->activated(index);
    }
    void showPeriod(const QDateTime &from, const QDateTime &to) { form->setDateRange(from, to); }
    // Turns a horizontal position on the canvas, 0 at the left edge and 1 at the right, into epoch
    // seconds. The scroll bar's value is the time at the left edge and its page step is the number
    // of seconds in view: with a day in view, 0.5 gives the value plus 43200.
    double timeAtCanvasFraction(double f) const
    {
        auto *bar = widget<QScrollBar>("graphScrollBar");
        return bar->value() + f * bar->pageStep();
    }

    ModelFixture fixture;
    // Created in initTestCase() and released in cleanupTestCase(), before the fixture is torn
    // down.
    std::unique_ptr<HeldClock> clock;
    // Owned by the test: made in init() and deleted in cleanup(). It is not the
    // GraphForm::instance() that the application itself shows.
    GraphForm *form = nullptr;
};

// Prepares what the whole run shares. The fixture and the connection come first, then the guest
// and administrator accounts; the administrator's password set here has to be the one init() logs
// in with.
void TestGraphForm::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("graphform"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    // The start time is cut to whole seconds. Periods and axis bounds are compared in seconds, and
    // a fraction left in the clock could make those comparisons miss.
    clock = std::make_unique<HeldClock>(
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
}

// Runs before every data row, not just every test. The login has to be repeated here because a row
// may have logged the user out.
void TestGraphForm::init()
{
    DBConnector::instance()->setConnected(true);
    CacheProcessor::start();
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    form = new GraphForm;
    // The wheel and drag tests turn fractions of the canvas into pixels, so the window needs a
    // real size and has to be exposed before they start.
    form->resize(900, 700);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

// Takes things down in the order of their use: the form first, since it is bound to a graph and
// draws its channels, then the selection, then the cache processor, and the objects themselves
// last.
void TestGraphForm::cleanup()
{
    delete form;
    form = nullptr;
    // The selection belongs to the application and outlives the test, so channels left in it would
    // still be there for the next one. Its entries can be null and are checked before removal.
    VeltoDeviceList *selection = app()->getSelectedChannels();
    for (IChannel *held : selection->getChannels())
        if (held)
            selection->removeChannel(held);
    QVERIFY(CacheProcessor::stop());
    fixture.deleteObjects(app());
}

void TestGraphForm::cleanupTestCase()
{
    User::logout();
    clock.reset();
    fixture.tearDown();
}

// Creates a channel of the given type through the application. The result is null if the type
// cannot be created or is not a channel, and only a real channel is named. Callers do not delete
// it; cleanup() removes the objects of the test.
IChannel *TestGraphForm::channel(const char *type, const QString &name)
{
    auto *made = dynamic_cast<IChannel *>(app()->createObject(QLatin1String(type)));
    if (made)
        made->setName(name);
    return made;
}

// Builds a graph with one series per channel, in the order given. That order matters, as the first
// kind in it takes the left axis. The series are added before any form is bound, so tests that
// need the window to notice an addition use createSeries() or a drop instead.
GraphModel *TestGraphForm::graphOf(const QList<IChannel *> &channels)
{
    auto *graph = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    for (IChannel *c : channels)
        graph->createSeriesQuietly(c->getId(), nullptr);
    return graph;
}

// The axes column holds one expected axis per entry of types, in the same order. In the first row
// the third channel is a temperature again and so returns to the left axis of the first.
void TestGraphForm::bindingPutsEachKindOnAnAxisOfItsOwn_data()
{
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QList<int>>("axes"); // per channel, -1 when not drawn
    QTest::addColumn<bool>("rightAxis");
    QTest::addColumn<bool>("discreteLeft");
    QTest::newRow("temperature left, humidity right")
        << QStringList {"channel_temperature", "channel_humidity", "channel_temperature"}
        << QList<int> {QwtPlot::yLeft, QwtPlot::yRight, QwtPlot::yLeft} << true << false;
    QTest::newRow("one kind keeps the right axis off")
        << QStringList {"channel_humidity", "channel_humidity"}
        << QList<int> {QwtPlot::yLeft, QwtPlot::yLeft} << false << false;
    QTest::newRow("the first kind in series order takes the left axis")
        << QStringList {"channel_discrete", "channel_temperature"}
        << QList<int> {QwtPlot::yLeft, QwtPlot::yRight} << true << true;
}

// Checks the axis both in the series record and on the curve attached to the plot, since the two
// could disagree.
void TestGraphForm::bindingPutsEachKindOnAnAxisOfItsOwn()
{
    QFETCH(QStringList, types);
    QFETCH(QList<int>, axes);
    QFETCH(bool, rightAxis);
    QFETCH(bool, discreteLeft);
    QList<IChannel *> channels;
    for (const QString &type : types)
        channels.append(channel(qPrintable(type), type));
    GraphModel *graph = graphOf(channels);
    // A type that could not be added would shift every later index against the expected axes, so
    // the count is settled first.
    QCOMPARE(graph->getSeriesList().count(), types.size());
    form->setGraphModel(graph, true);

    for (int i = 0; i < channels.size(); ++i) {
        // value() gives null for a channel without a record, so the pointer is verified before it
        // is used.
        SSeriesRecord *record = form->getSeriesRecords().value(channels.at(i)->getId());
        QVERIFY2(record, qPrintable(types.at(i)));
        QCOMPARE(record->yAxis, axes.at(i));
        QCOMPARE(record->curve->plot(), plot());
        QCOMPARE(record->curve->yAxis(), axes.at(i));
        QVERIFY(record->valueLabel->isVisible());
    }
    QCOMPARE(plot()->axisEnabled(QwtPlot::yRight), rightAxis);
    // The left axis must have the discrete scale exactly when the first kind is discrete: true for
    // discrete then temperature, false for the rows that start with a temperature or a humidity.
    QCOMPARE(dynamic_cast<const DiscreteScaleDraw *>(plot()->axisScaleDraw(QwtPlot::yLeft))
                 != nullptr,
             discreteLeft);
    QVERIFY(dynamic_cast<const TimeScaleDraw *>(plot()->axisScaleDraw(QwtPlot::xBottom)));
    QCOMPARE(plot()->title().text(), graph->getCaption());

    // Records of the live hour take their answers; the labels stack in the plot's corner.
    for (SSeriesRecord *record : form->getSeriesRecords())
        QVERIFY(QTest::qWaitFor([record] { return record->isLoaded(); }, 10000));
}

// Drives the table through its item model, as an editing delegate would. Column 0 is the kind, 1
// the automatic check box, 2 the minimum and 3 the maximum.
void TestGraphForm::axesTableListsTheKindsAndStoresEditedBounds()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *d = channel("channel_discrete", QStringLiteral("Д"));
    IChannel *t2 = channel("channel_temperature", QStringLiteral("Т2"));
    GraphModel *graph = graphOf({t, d, t2});
    form->setGraphModel(graph, false);
    auto *model = qobject_cast<QStandardItemModel *>(widget<QTableView>("diapTable")->model());
    QVERIFY(model);
    // Three channels but two rows: the table has a row per kind, so both temperatures share row 0
    // and the discrete channel has row 1.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->horizontalHeaderItem(2)->text(), QStringLiteral("Минимум"));
    QCOMPARE(model->item(0, 0)->text(), t->getKindCaption());
    QCOMPARE(model->item(1, 0)->text(), d->getKindCaption());
    QVERIFY(!(model->item(0, 0)->flags() & Qt::ItemIsEditable));

    GraphAxisRangeModel *range = graph->getAxisRange(QStringLiteral("temperature"));
    range->setIsAuto(true);
    // "Авто" is a check box: the cell shows no word of a bool ("true"/"false").
    QVERIFY(model->item(0, 1)->isCheckable());
    QVERIFY(!model->item(0, 1)->data(Qt::DisplayRole).isValid());
    model->item(0, 1)->setCheckState(Qt::Checked);
    QVERIFY(range->getIsAuto());
    // Bounds of this kind are stored as whole numbers: 12.6 becomes 13.0, and 30.4 further down
    // becomes 30.0. Typing a bound also turns automatic off, clears the check box in the same row
    // and moves the plot's axis without a further call.
    model->item(0, 2)->setData(12.6, Qt::EditRole);
    QCOMPARE(range->getMin(), 13.0);
    QVERIFY(!range->getIsAuto());
    QCOMPARE(model->item(0, 1)->checkState(), Qt::Unchecked);
    QCOMPARE(plot()->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 13.0);

    // Storing the maximum must leave the minimum typed before it alone.
    model->item(0, 3)->setData(30.4, Qt::EditRole);
    QCOMPARE(range->getMax(), 30.0);
    QCOMPARE(range->getMin(), 13.0);

    // A discrete axis does not store the typed 5.0 as it stands: the range ends up from -0.01 to
    // 0.04, and automatic is turned off as it is for other kinds.
    GraphAxisRangeModel *states = graph->getAxisRange(QStringLiteral("discrete"));
    states->setIsAuto(true);
    model->item(1, 3)->setData(5.0, Qt::EditRole);
    QVERIFY(!states->getIsAuto());
    QCOMPARE(states->getMin(), -0.01);
    QCOMPARE(states->getMax(), 0.04);
}

// Reads the label back with the Russian long date and time format. Text written in another
// locale's format would not parse, and the resulting time would be invalid.
void TestGraphForm::hoverTimeIsWrittenInTheProgramsLocale()
{
    // The program makes Russian its default locale whatever the machine's is.
    const QLocale before;
    // The default locale is global to the process. It is put back before the check below, because
    // a failing check returns from the function at once and would leave Russian set for the tests
    // that follow.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    form->showValuesAt(QPoint(10, 10));
    const QString shown = widget<QLabel>("dtLegend")->text();
    QLocale::setDefault(before);
    const QDateTime time
        = QLocale(QLocale::Russian, QLocale::Russia)
              .toDateTime(shown, QLocale(QLocale::Russian).dateTimeFormat(QLocale::LongFormat));
    QVERIFY2(time.isValid(), qPrintable(shown));
}

void TestGraphForm::rightsOfTheUserDecideWhatCanBeChanged_data()
{
    QTest::addColumn<bool>("admin");
    QTest::newRow("administrator") << true;
    QTest::newRow("nobody logged in") << false;
}

void TestGraphForm::rightsOfTheUserDecideWhatCanBeChanged()
{
    QFETCH(bool, admin);
    // init() has logged the administrator in, so only the other row has to change anything. The
    // comparison that follows confirms the rights before the widgets are judged by them.
    if (!admin)
        User::logout();
    QCOMPARE(User::currentUser()->canEditGraphs(), admin);
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *h = channel("channel_humidity", QStringLiteral("В"));
    GraphModel *graph = graphOf({t});
    form->setGraphModel(graph, false);
    // Each widget's own switch: the period page as a whole is off until a period is chosen.
    auto enabled = [this](const char *name) {
        QWidget *w = widget<QWidget>(name);
        // isEnabled() would also be false for a widget inside a disabled page, even for an
        // administrator. Asking only up to the parent leaves out the state of the pages around it.
        return w->isEnabledTo(w->parentWidget());
    };
    for (const char *name : {"addButton", "delGraphButton", "sensorsCombo", "seriesEdit",
                             "diapTable", "chkShowPoint", "btnFilePath"})
        QVERIFY2(enabled(name) == admin, name);
    // Nothing is edited on the automatic-export page yet; an edit lets an editor save it.
    QVERIFY(!enabled("autoExportSaveButton"));
    auto *period = widget<QSpinBox>("autoExportPeriod");
    // The value has to differ from the present one for the spin box to report a change, hence one
    // more than whatever it holds.
    period->setValue(period->value() + 1);
    QCOMPARE(enabled("autoExportSaveButton"), admin);
    for (const char *name : {"graphRangeStart", "graphRangeStop", "pushButtonNowExport",
                             "exportButton", "printGraphButton", "btnEasyReport"})
        QVERIFY2(enabled(name) == admin, name);
    // The name is made read-only rather than disabled, so it can still be read and copied without
    // the right. The template below is read-only for everyone.
    QCOMPARE(widget<QLineEdit>("graphNameEdit")->isReadOnly(), !admin);
    QVERIFY(widget<QLineEdit>("autoExportTemplate")->isReadOnly());
    // Nor can a channel be dropped without the right.
    QCOMPARE(dragOnto(plot()->canvas(), channelDrag(h->getId()).get()), admin);
}

// Counts timeouts of the form's replot timer, through which changes of the records are gathered
// into one replot.
void TestGraphForm::burstOfSeriesChangesEndsInOneReplot()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *h = channel("channel_humidity", QStringLiteral("В"));
    GraphModel *graph = graphOf({t, h});
    form->setGraphModel(graph, false);
    auto *replotTimer = form->findChild<QTimer *>(QStringLiteral("replotTimer"));
    QVERIFY(replotTimer);
    for (SSeriesRecord *record : form->getSeriesRecords())
        QVERIFY(QTest::qWaitFor([record] { return record->isLoaded(); }, 10000));
    // Binding the graph and the answers of the cache ask for replots of their own. They have to
    // run out before the spy starts, or they would be counted with the burst.
    QTest::qWait(700);
    QSignalSpy replots(replotTimer, &QTimer::timeout);
    // Three rounds over two records make six changed() signals, sent without returning to the
    // event loop in between.
    for (int i = 0; i < 3; ++i)
        for (SSeriesRecord *record : form->getSeriesRecords())
            emit record->changed();
    QVERIFY(replots.wait(2000));
    // The first timeout has already been seen. The further wait gives a second one the time to
    // show up and fail the count.
    QTest::qWait(700);
    QCOMPARE(replots.count(), 1);
}

// The step column is the expected index in the step list and stepMinutes the length of that step.
// The first three rows show the whole period at once, 12 hours being 720 minutes. In the last, 31
// days are 744 hours but a page is 7 days, or 10080 minutes.
void TestGraphForm::fastPeriodsFitTheStepToThePeriod_data()
{
    QTest::addColumn<int>("fast");
    QTest::addColumn<int>("step");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<int>("stepMinutes");
    QTest::newRow("last 12 hours: seen whole at once") << 1 << 8 << qint64(12) << 720;
    QTest::newRow("last day") << 2 << 9 << qint64(24) << 1440;
    QTest::newRow("last 3 days") << 3 << 10 << qint64(72) << 4320;
    QTest::newRow("last 31 days: paged a week at a time") << 5 << 11 << qint64(744) << 10080;
}

// Follows one choice through every place it has to reach: the step list, the view's start and end,
// the record, the scroll bar and the time axis.
void TestGraphForm::fastPeriodsFitTheStepToThePeriod()
{
    QFETCH(int, fast);
    QFETCH(int, step);
    QFETCH(qint64, hours);
    QFETCH(int, stepMinutes);
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    GraphModel *graph = graphOf({t});
    form->setGraphModel(graph, false);
    SSeriesRecord *record = form->getSeriesRecords().value(t->getId());
    QVERIFY(record);
    choosePeriod(fast);
    QVERIFY(!form->isCurrentGraphMode());
    QCOMPARE(widget<QComboBox>("graphStepCombo")->currentIndex(), step);
    const qint64 now = clock->now().toSecsSinceEpoch();
    QCOMPARE(form->getViewStart().toSecsSinceEpoch(), now - hours * 3600);
    QCOMPARE(form->getViewEnd().toSecsSinceEpoch(), now);
    // The records shown keep going and take the new period.
    QCOMPARE(form->getSeriesRecords().value(t->getId()), record);
    QCOMPARE(qint64(record->periodFrom), now - hours * 3600);
    QCOMPARE(qint64(record->lastTo), now);
    auto *bar = widget<QScrollBar>("graphScrollBar");
    QVERIFY(bar->isVisible());
    QCOMPARE(qint64(bar->minimum()), now - hours * 3600);
    QCOMPARE(bar->pageStep(), stepMinutes * 60);
    // The bar's value is the left edge of the page, so it can go no further than one page before
    // the end. For 12 hours both arguments are now - 43200 and the bar has no travel; for 31 days
    // it runs from now - 2678400 to now - 604800.
    QCOMPARE(qint64(bar->maximum()), std::max<qint64>(bar->minimum(), now - bar->pageStep()));
    const QwtScaleDiv x = plot()->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(x.upperBound() - x.lowerBound(), double(bar->pageStep()));
}

// Zooming changes the step by one for each notch and then moves the scroll bar so that the time
// under the mouse stays put. Going from a day to 12 hours at the middle of the canvas, the left
// edge has to move 21600 seconds later, as 43200 seconds of the old page lay before the mouse and
// 21600 of the new one do.
void TestGraphForm::ctrlWheelZoomsAroundTheTimeUnderTheMouse()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    form->setGraphModel(graphOf({t}), false);
    showPeriod(clock->now().addDays(-5), clock->now());
    auto *steps = widget<QComboBox>("graphStepCombo");
    steps->setCurrentIndex(9); // "1 день"
    auto *bar = widget<QScrollBar>("graphScrollBar");
    // Two days into the five leaves room on both sides. Near an end the bar would be clamped to
    // its range and the time under the mouse would have to move.
    bar->setValue(bar->minimum() + 2 * 86400);
    QWidget *canvas = plot()->canvas();

    struct Notch
    {
        double fraction;
        int delta;
        int step;
    };
    // The notches build on one another: the step goes from 9 to 8, on to 7, and back to 8 with the
    // wheel turned the other way. A delta of 120 is one notch of a common wheel.
    for (const Notch &notch : {Notch {0.5, 120, 8}, Notch {0.25, 120, 7}, Notch {0.8, -120, 8}}) {
        const QPoint at(int(canvas->width() * notch.fraction), canvas->height() / 2);
        // Worked out again from the pixel, because rounding to a whole pixel moves the mouse
        // slightly off the fraction asked for.
        const double f = double(at.x()) / canvas->width();
        const double before = timeAtCanvasFraction(f);
        QWheelEvent wheel(QPointF(canvas->mapTo(form, at)), QPointF(canvas->mapToGlobal(at)),
                          QPoint(), QPoint(0, notch.delta), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(form, &wheel);
        QCOMPARE(steps->currentIndex(), notch.step);
        QVERIFY2(
            std::abs(timeAtCanvasFraction(f) - before) <= 1.0,
            qPrintable(QStringLiteral("%1 moved to %2").arg(before).arg(timeAtCanvasFraction(f))));
    }
}

// Without Ctrl the wheel scrolls the plot in time and leaves the step as it is. The second half
// covers the fast period list, where a stray turn of the wheel would choose another period.
void TestGraphForm::wheelScrollsAFifthAndNeverChangesTheFastPeriod()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    form->setGraphModel(graphOf({t}), false);
    showPeriod(clock->now().addDays(-5), clock->now());
    widget<QComboBox>("graphStepCombo")->setCurrentIndex(9);
    auto *bar = widget<QScrollBar>("graphScrollBar");
    // One day from the start of the period is more than the wheel moves, so the beginning of the
    // bar's range does not cut the step short.
    bar->setValue(bar->minimum() + 86400);
    const int start = bar->value();
    QWidget *canvas = plot()->canvas();
    const QPoint at(canvas->width() / 2, canvas->height() / 2);
    QWheelEvent back(QPointF(canvas->mapTo(form, at)), QPointF(canvas->mapToGlobal(at)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form, &back);
    // A fifth of the one-day page is 17280 seconds, and a negative delta goes back in time.
    QCOMPARE(bar->value(), start - 86400 / 5);

    auto *fast = widget<QComboBox>("fastGraphDateSelect");
    const int chosen = fast->currentIndex();
    // This event goes straight to the list. A QComboBox by default takes the wheel as a change of
    // selection, which the form has to prevent.
    QWheelEvent overList(QPointF(5, 5), QPointF(fast->mapToGlobal(QPoint(5, 5))), QPoint(),
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(fast, &overList);
    QCOMPARE(fast->currentIndex(), chosen);
}

void TestGraphForm::followTicksMoveTheLiveWindow()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    // The raw value is in hundredths: 2345 is the 23.45 expected as the last value of the record
    // below.
    t->setValueRaw(2345);
    form->setGraphModel(graphOf({t}), false);
    choosePeriod(0);
    QVERIFY(form->isCurrentGraphMode());
    SSeriesRecord *record = form->getSeriesRecords().value(t->getId());
    QVERIFY(record);
    QVERIFY(QTest::qWaitFor([record] { return record->isLoaded(); }, 10000));
    auto *followTimer = form->findChild<QTimer *>(QStringLiteral("followTimer"));
    QVERIFY(followTimer && followTimer->isActive());
    // Taken after the cache has answered, so that only points added by ticks change the number
    // from here on.
    const int points = record->times.size();

    // A tick sooner than the live view's interval moves nothing.
    clock->advanceMs(5000);
    // Sets off the tick by name instead of waiting for the real timer. QTimer's timeout is a
    // private signal that other classes cannot emit directly, while the meta-object can still
    // invoke it.
    QMetaObject::invokeMethod(followTimer, "timeout");
    QCOMPARE(record->times.size(), points);

    // Together with the 5 seconds before, 11 seconds have now passed since the view was last
    // moved, which is enough for the live interval.
    clock->advanceMs(6000);
    QMetaObject::invokeMethod(followTimer, "timeout");
    const qint64 now = clock->now().toSecsSinceEpoch();
    const QwtScaleDiv x = plot()->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(qint64(x.lowerBound()), now - 3600);
    QCOMPARE(qint64(x.upperBound()), now);
    QCOMPARE(qint64(record->periodTo), now);
    // A tick that moves the window also adds one point at the new end, holding the channel's
    // present value, to the record and to the curve alike.
    QCOMPARE(record->times.size(), points + 1);
    QCOMPARE(record->times.last(), double(now));
    QCOMPARE(record->values.last(), 23.45);
    QCOMPARE(int(record->curve->dataSize()), points + 1);

    // Hidden, the window does not follow.
    form->hide();
    // A minute is well beyond the live interval, so the number of points can stay the same only
    // because the window is hidden.
    clock->advanceMs(60000);
    QMetaObject::invokeMethod(followTimer, "timeout");
    QCOMPARE(record->times.size(), points + 1);
}

// A past period has to be taken over by the records at once, with the values filled in when the
// cache answers.
void TestGraphForm::otherPeriodIsShownWithoutWaitingForTheCache()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *h = channel("channel_humidity", QStringLiteral("В"));
    form->setGraphModel(graphOf({t, h}), false);
    form->setCurrentGraphMode(false);
    const QDateTime from = clock->now().addDays(-3);
    const QDateTime to = clock->now().addDays(-2);
    widget<QDateTimeEdit>("graphRangeStart")->setDateTime(from);
    widget<QDateTimeEdit>("graphRangeStop")->setDateTime(to);
    // The call returns false here, with the records already moved to the new period but not
    // loaded. No event loop runs between its return and the checks below.
    QVERIFY(!form->moveOtherGraph(from, to));
    QCOMPARE(form->getSeriesRecords().size(), 2);
    int loaded = 0;
    for (SSeriesRecord *record : form->getSeriesRecords()) {
        QCOMPARE(qint64(record->periodFrom), from.toSecsSinceEpoch());
        QVERIFY(!record->isLoaded());
        // Counts the records that report a change while loaded. Changes sent before the values are
        // there add nothing.
        connect(record, &SSeriesRecord::changed, this,
                [&loaded, record] { loaded += record->isLoaded() ? 1 : 0; });
    }
    QVERIFY(QTest::qWaitFor([&loaded] { return loaded == 2; }, 10000));
}

// The graph starts with a temperature and a humidity, so both axes are taken. A pressure would
// need a third, the humidity is already in the graph and the last id belongs to no channel, so all
// three are refused. The second temperature shares an existing axis and is accepted.
void TestGraphForm::dragsAreTakenOverThePlotOnlyForChannelsTheGraphCanHold()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *h = channel("channel_humidity", QStringLiteral("В"));
    IChannel *p = channel("channel_pressure", QStringLiteral("Д"));
    IChannel *t2 = channel("channel_temperature", QStringLiteral("Т2"));
    GraphModel *graph = graphOf({t, h});
    form->setGraphModel(graph, false);
    QWidget *canvas = plot()->canvas();

    QVERIFY(!dragOnto(canvas, channelDrag(p->getId()).get()));
    QVERIFY(!dragOnto(plot(), channelDrag(p->getId()).get()));
    QVERIFY(!dragOnto(canvas, channelDrag(h->getId()).get()));
    QVERIFY(!dragOnto(canvas, channelDrag(999999).get()));
    QVERIFY(dragOnto(canvas, channelDrag(t2->getId()).get()));
    QVERIFY(dragOnto(plot(), channelDrag(t2->getId()).get()));
    // Elsewhere in the window, and in another window, nothing is taken or added.
    QWidget *elsewhere[] = {widget<QWidget>("graphSetupTab"), widget<QWidget>("seriesList"), form};
    // These drags are sent with drop set, so one wrongly accepted would go on to add a series and
    // also show up in the count below.
    for (QWidget *w : elsewhere)
        QVERIFY2(!dragOnto(w, channelDrag(t2->getId()).get(), true), qPrintable(w->objectName()));
    QWidget other;
    // Qt offers drags only to widgets that accept drops. Without this the refusal would prove
    // nothing about the handling of drags in other windows.
    other.setAcceptDrops(true);
    QVERIFY(!dragOnto(&other, channelDrag(t2->getId()).get(), true));
    QCOMPARE(graph->getSeriesList().count(), 2);

    QVERIFY(dragOnto(canvas, channelDrag(t2->getId()).get(), true));
    // The dropped channel goes to the end of the series list, which leaves the axes of the
    // existing kinds as they were.
    QCOMPARE(kindsOf(graph), (QStringList {"temperature", "humidity", "temperature"}));
    // The window follows the graph's series list.
    QTRY_VERIFY(form->getSeriesRecords().contains(t2->getId()));
}

// Of the three selected channels the pressure would need a third axis and the first humidity is
// already drawn. Only the second humidity can be added, so the graph goes from two series to
// three.
void TestGraphForm::multipleDropAddsOnlyTheKindsTheGraphCanHold()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *h = channel("channel_humidity", QStringLiteral("В"));
    IChannel *p = channel("channel_pressure", QStringLiteral("Д"));
    IChannel *h2 = channel("channel_humidity", QStringLiteral("В2"));
    GraphModel *graph = graphOf({t, h});
    form->setGraphModel(graph, false);
    VeltoDeviceList *selection = app()->getSelectedChannels();
    selection->setChannel(p, 0);
    selection->setChannel(h2, 1);
    selection->setChannel(h, 2);

    // The count must match the selection.
    QVERIFY(!dragOnto(plot()->canvas(), multipleDrag(2).get()));
    // One channel that fits is enough for the whole drag to be accepted; those that do not fit are
    // left out without refusing the rest.
    QVERIFY(dragOnto(plot()->canvas(), multipleDrag(3).get(), true));
    QCOMPARE(graph->getSeriesList().count(), 3);
    QVERIFY(graph->getSeriesList().findIfType(
        [h2](SeriesModel *s) { return s->getChannelID() == h2->getId(); }));
    QVERIFY(!graph->getSeriesList().findIfType(
        [p](SeriesModel *s) { return s->getChannelID() == p->getId(); }));
}

// The list is filled when the graph is bound, so the groups have to be registered before that. The
// third object has another type and must not appear, which leaves three entries: no mailing and
// the two groups.
void TestGraphForm::notificationGroupsOfTheRegistryFillTheMailList()
{
    auto *day
        = new TestContainer(QStringLiteral("InformerFilter"), QStringLiteral("Дневная смена"));
    auto *night
        = new TestContainer(QStringLiteral("InformerFilter"), QStringLiteral("Ночная смена"));
    auto *other = new TestContainer(QStringLiteral("testObject"), QStringLiteral("Не группа"));
    for (TestContainer *object : {day, night, other})
        app()->addObject(object);
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    GraphModel *graph = graphOf({t});
    graph->setAutoExportEmailClients(night->getId());
    form->setGraphModel(graph, false);
    auto *mail = widget<QComboBox>("cmbReportEmailClients");
    QCOMPARE(mail->count(), 3);
    QCOMPARE(mail->itemText(0), QStringLiteral("Нет рассылки"));
    QCOMPARE(mail->itemData(0).toInt(), 0);
    QCOMPARE(mail->currentText(), QStringLiteral("Ночная смена"));
    QCOMPARE(mail->currentData().toInt(), night->getId());
    // Position 0 is the entry for no mailing, so a group has to be found after it; a missing one
    // would give -1.
    QVERIFY(mail->findText(QStringLiteral("Дневная смена")) > 0);

    // A group that is gone leaves the graph without mailing.
    graph->setAutoExportEmailClients(other->getId());
    form->updateGraph();
    QCOMPARE(mail->currentIndex(), 0);
}

// Works with the application's own GraphForm::instance(), not the form made in init().
void TestGraphForm::graphsDialogIsTheOneWindowBoundToTheGraph()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    GraphModel *graph = graphOf({t});
    QCOMPARE(graph->getDialog(), static_cast<IBaseDialog *>(GraphForm::instance()));
    // Shown, it is the current page of the main window's central stack, bound to the graph.
    getMainWindow()->show();
    // The form is a page in the main window's stack and counts as visible only while that window
    // is shown.
    QVERIFY(QTest::qWaitForWindowExposed(getMainWindow()));
    GraphForm *shown = qobject_cast<GraphForm *>(showObjectDialog(graph));
    QVERIFY(shown);
    QCOMPARE(shown, GraphForm::instance());
    QCOMPARE(getMainWindow()->getCentralStackedWidget()->currentWidget(),
             static_cast<QWidget *>(shown));
    QCOMPARE(GraphModel::getGraphForm(), shown);
    QCOMPARE(shown->getGraphModel(), graph);
    QVERIFY(shown->isVisible());
    QVERIFY(shown->getSeriesRecords().contains(t->getId()));
    // Deleting the graph lets the window go.
    app()->delObject(graph, nullptr);
    QCOMPARE(shown->getGraphModel(), nullptr);
    QVERIFY(!shown->isVisible());
}

// low and high are the axis bounds expected for the stored min and max. A range of 0 to 0 has no
// height to draw on and is replaced by 0 to 100.
void TestGraphForm::seriesWithoutValuesKeepsItsAxisTheRightWayUp_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("the axis' range") << 10.0 << 40.0 << 10.0 << 40.0;
    QTest::newRow("no range of its own") << 0.0 << 0.0 << 0.0 << 100.0;
}

// With automatic on and no values to fit the axis to, the bounds must come from the stored range,
// with the lower one below the upper.
void TestGraphForm::seriesWithoutValuesKeepsItsAxisTheRightWayUp()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, low);
    QFETCH(double, high);
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    GraphModel *graph = graphOf({t});
    GraphAxisRangeModel *range = graph->getAxisRange(QStringLiteral("temperature"));
    QVERIFY(range);
    range->setMin(min);
    range->setMax(max);
    // Automatic is switched on last, so that the test runs with it on whatever setting the bounds
    // does to the flag.
    range->setIsAuto(true);
    form->setGraphModel(graph, false);
    // A past day without any value of the channel.
    const QDateTime now = clock->now();
    showPeriod(now.addDays(-10), now.addDays(-9));
    SSeriesRecord *record = form->getSeriesRecords().value(t->getId());
    QVERIFY(record);
    QVERIFY(QTest::qWaitFor([record] { return record->isLoaded(); }, 10000));
    QVERIFY(record->times.isEmpty());
    // Replots directly, so the axis can be read without waiting for the replot timer.
    form->onReplotGraph();
    const QwtScaleDiv y = plot()->axisScaleDiv(QwtPlot::yLeft);
    QCOMPARE(y.lowerBound(), low);
    QCOMPARE(y.upperBound(), high);
}

// The series is added with createSeries() while the form is already bound, so the window has to
// notice it by itself. Checks that depend on the window catching up retry; those on the series
// itself do not.
void TestGraphForm::seriesAddedToTheOpenGraphTakesItsColourAndLegendAtOnce()
{
    IChannel *t = channel("channel_temperature", QStringLiteral("Т"));
    IChannel *t2 = channel("channel_temperature", QStringLiteral("Т2"));
    GraphModel *graph = graphOf({t});
    form->setGraphModel(graph, false);
    SeriesModel *added = graph->createSeries(t2->getId());
    QVERIFY(added);
    QVERIFY(!added->getCaption().isEmpty());
    QVERIFY(added->getColor() != QColor(Qt::black));
    QTRY_VERIFY(form->getSeriesRecords().contains(t2->getId()));
    SSeriesRecord *record = form->getSeriesRecords().value(t2->getId());
    // The legend names the new series in its colour, and the curve is drawn in it.
    QTRY_COMPARE(record->valueLabel->text(), added->getCaption());
    QVERIFY(record->valueLabel->isVisible());
    QTRY_COMPARE(record->curve->pen().color(), added->getColor());
    const auto labelColour = [record] {
        // A style is applied to a widget only when it is polished. Doing that first makes sure the
        // palette read on the next line has the label's final colour.
        record->valueLabel->ensurePolished();
        return record->valueLabel->palette().color(QPalette::WindowText);
    };
    QTRY_COMPARE(labelColour(), added->getColor());
    QCOMPARE(record->curve->title().text(), added->getCaption());
    // A colour chosen later shows at once too.
    added->setColor(QColor(Qt::darkCyan));
    QTRY_COMPARE(record->curve->pen().color(), QColor(Qt::darkCyan));
    QTRY_COMPARE(labelColour(), QColor(Qt::darkCyan));
}

// With no series there is no record to carry the period, so the time axis has to be set from the
// form's own view.
void TestGraphForm::emptyGraphShowsItsChosenPeriod()
{
    auto *graph = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    QVERIFY(graph);
    form->setGraphModel(graph, false);
    const auto shown = [this] {
        // shown() is what the plot's axis covers and chosen() what the form says it shows; both
        // are pairs of whole epoch seconds and can be compared directly.
        const QwtScaleDiv &div = plot()->axisScaleDiv(QwtPlot::xBottom);
        return qMakePair(qint64(div.lowerBound()), qint64(div.upperBound()));
    };
    const auto chosen = [this] {
        return qMakePair(form->getViewStart().toSecsSinceEpoch(),
                         form->getViewEnd().toSecsSinceEpoch());
    };
    QTRY_COMPARE(shown(), chosen());
    // Rules out an axis that starts at the epoch, in case both sides agreed on an unset period.
    QVERIFY(shown().first > 0);
    // The live hour goes on with the clock, nothing drawn on it.
    clock->advanceMs(3600 * 1000);
    auto *followTimer = form->findChild<QTimer *>(QStringLiteral("followTimer"));
    QVERIFY(followTimer);
    QMetaObject::invokeMethod(followTimer, "timeout");
    // Compared without retrying: the tick has to move the axis before it returns.
    QCOMPARE(shown(), chosen());
    choosePeriod(1);
    QTRY_COMPARE(shown(), chosen());
    QCOMPARE(chosen().second - chosen().first, qint64(12 * 3600));
}

// Each period is checked at three moments: just chosen, after the cache has answered, and after a
// further tick with the clock an hour on. The followed rows are answered ones too, so they build
// on the state of the row before.
void TestGraphForm::seriesWithoutValuesShowsItsChosenPeriod_data()
{
    QTest::addColumn<int>("fast");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("followed");
    QTest::addColumn<qint64>("hours");
    QTest::newRow("the live hour as it is bound") << 0 << false << false << qint64(1);
    QTest::newRow("the live hour once the cache answered") << 0 << true << false << qint64(1);
    QTest::newRow("the live hour followed") << 0 << true << true << qint64(1);
    QTest::newRow("the last 12 hours as they are chosen") << 1 << false << false << qint64(12);
    QTest::newRow("the last 12 hours once the cache answered") << 1 << true << false << qint64(12);
    QTest::newRow("the last 12 hours followed") << 1 << true << true << qint64(12);
}

// A graph whose series have no value yet shows the period chosen on its time axis from its
// first paint on, whenever the cache answers and whenever the window follows the clock.
void TestGraphForm::seriesWithoutValuesShowsItsChosenPeriod()
{
    QFETCH(int, fast);
    QFETCH(bool, answered);
    QFETCH(bool, followed);
    QFETCH(qint64, hours);
    IChannel *t = channel("channel_temperature", QStringLiteral("Температура склада B2A1"));
    auto *graph = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    QVERIFY(graph);
    graph->setGraphName(QStringLiteral("Склад готовой продукции, северный корпус"));
    QVERIFY(graph->createSeries(t->getId()));
    // The window shown before it is bound, as the main window's central page is.
    form->setGraphModel(graph, false);
    // A newly bound graph already shows the live hour. The rows for it choose nothing, which tests
    // the binding alone.
    if (fast != 0)
        choosePeriod(fast);
    SSeriesRecord *record = form->getSeriesRecords().value(t->getId());
    QVERIFY(record);
    auto *replotTimer = form->findChild<QTimer *>(QStringLiteral("replotTimer"));
    QVERIFY(replotTimer);
    if (answered) {
        QVERIFY(QTest::qWaitFor([record] { return record->isLoaded(); }, 10000));
        QVERIFY(record->times.isEmpty());
        // Waits for the replot asked for by the answer, so the axis is read after that replot
        // instead of before it.
        QTRY_VERIFY(!replotTimer->isActive());
    }
    if (followed) {
        clock->advanceMs(3600 * 1000);
        auto *followTimer = form->findChild<QTimer *>(QStringLiteral("followTimer"));
        QVERIFY(followTimer);
        QMetaObject::invokeMethod(followTimer, "timeout");
    }
    // What the time axis shows as it is painted now, and its labels as a person reads them.
    const QwtScaleDraw *draw = plot()->axisWidget(QwtPlot::xBottom)->scaleDraw();
    const QwtScaleDiv &shown = draw->scaleDiv();
    // Read after the tick above, so for a followed row the expected period ends an hour later than
    // when it was chosen.
    const qint64 now = clock->now().toSecsSinceEpoch();
    QCOMPARE(qint64(shown.lowerBound()), now - hours * 3600);
    QCOMPARE(qint64(shown.upperBound()), now);
    // Qwt's default scale starts at 0, which as epoch seconds reads as a date in 1970. Such a
    // label would mean that the axis had never been given the chosen period.
    for (double tick : shown.ticks(QwtScaleDiv::MajorTick)) {
        const QString label = draw->label(tick).text();
        QVERIFY2(!label.contains(QLatin1String("1970")), qPrintable(label));
    }
}

VELTONIMAR_TEST_MAIN(TestGraphForm)
#include "tst_graphform.moc"
