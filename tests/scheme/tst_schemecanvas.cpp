// The scheme canvas, its item widgets and the scheme window offscreen, with synthetic events:
// the picture's place in the side list and in the window, channels dropped one or several at a
// time, an item moved with the mouse, and the window's picture, name and rights checks.

#include "base/deploymentsecrets.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "channels/ichannelicon.h"
#include "journalspy.h"
#include "model/gappsettings.h"
#include "model/objectstoreload.h"
#include "model/veltofile.h"
#include "modelfixture.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "scheme/forms/schemeform.h"
#include "scheme/forms/schemegui.h"
#include "scheme/forms/schemeitemgui.h"
#include "scheme/forms/schemeitemrows.h"
#include "scheme/schemeitemkinds.h"
#include "scheme/schememodel.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <QtTest>
#include <memory>

// Builds small schemes in the application, shows them on a SchemeGui, a SchemeIcon or the one
// shared SchemeForm, sends them mouse and drop events, and compares stored coordinates, widget
// geometry and grabbed pixels. Three measures meet here: an item's coordinates are fractions of
// the picture's rectangle, widget positions count from the picture label, and event points count
// from the canvas, hence the many mapTo() calls and added label positions. Layout, loaded pictures
// and database writes may arrive through the event loop, so such results are waited for. init()
// logs the administrator in, and cleanup() frees the shared form and the channel selection before
// the objects are deleted.
class TestSchemeCanvas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void sideListBlockFollowsThePictureAspect();
    void windowCanvasFitsThePictureAndPlacesItems();
    void droppedChannelMakesItsItemsAtTheDropPoint_data();
    void droppedChannelMakesItsItemsAtTheDropPoint();
    void dropOfSeveralSensorsAddsEverySelectedChannel();
    void pressMoveReleaseStoresThePosition();
    void itemsShowTheirTextInTheirColours_data();
    void itemsShowTheirTextInTheirColours();
    void valuesRecolourTheirItems();
    void choosingAnItemInTheWindowFramesItAndKeepsTheColours();
    void iconFollowsTheDiscreteState();
    void pictureButtonRefusesTheSizeLimit_data();
    void pictureButtonRefusesTheSizeLimit();
    void typedNameIsCleaned();
    void typedNameIsStoredOnceItIsFinished();
    void captionAddedLaterLiesBeneathTheValue();
    void windowOfANewSchemeFitsOnTheScreen();
    void sensorDroppedAtTheEdgeStartsWholeOnThePicture();
    void sizeRowConvertsPixelsAndFractions();
    void fontRowNamesTheChannelAndStoresTheChosenFont();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void formFollowsTheRightOfTheCurrentUser();
    void movedSensorGoesOnShowingItsValueAndAlarmColour();
    void newItemsTakeAFreePlace();
    void movedItemLiesOverTheItemItIsPutOn_data();
    void movedItemLiesOverTheItemItIsPutOn();
    void itemWiderThanItsPictureShowsItsStartAndTheWholeInATip_data();
    void itemWiderThanItsPictureShowsItsStartAndTheWholeInATip();
    void sensorAddedBesideAnotherLeavesItsCaptionInSight();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // The scheme belongs to the application, not to the test, and is removed by cleanup() with the
    // other objects. Null comes back when the object could not be made or is of another class.
    SchemeModel *scheme(const QString &name)
    {
        auto *made = qobject_cast<SchemeModel *>(app()->createObject(QStringLiteral("scheme")));
        if (made)
            made->setSchemeName(name);
        return made;
    }
    IChannel *channel(const QString &name)
    {
        auto *made
            = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
        if (made)
            made->setName(name);
        return made;
    }
    // The colour is derived from the size, so a test can tell which picture it sees: 1000 by 500
    // gives red 232 and green 244, the remainders of a division by 256. When the picture cannot be
    // saved the path is empty.
    QString picture(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(width % 256, height % 256, 90));
        const QString path
            = fixture.dir.path() + QStringLiteral("/pic_%1x%2.png").arg(width).arg(height);
        return image.save(path) ? path : QString();
    }
    // The point is in the canvas's own coordinates. The enter event goes first, as in a real drag,
    // where a widget gets the drop after it has accepted the enter. sendEvent() works at once, so
    // both events can live on the stack and the data stays the caller's.
    static void drop(SchemeGui &canvas, QMimeData *data, const QPoint &at)
    {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &enter);
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &dropped);
    }
    // The canvas as the scheme window shows it, its picture label of that size, laid out.
    static bool showAsInTheWindow(SchemeGui &canvas, const QSize &labelSize)
    {
        canvas.setFixedHeight(false);
        // A fixed label size makes the picture's rectangle predictable, so that the tests can
        // state positions as plain numbers.
        canvas.getPictureLabel()->setFixedSize(labelSize);
        canvas.show();
        if (!QTest::qWaitForWindowExposed(&canvas))
            return false;
        // Laid out again once the window is exposed, because sizes taken before that moment may
        // not be the final ones.
        canvas.updateObject();
        return true;
    }
    // Whether two colours are alike within the rounding of a gradient's first step.
    static bool alike(const QColor &a, const QColor &b)
    {
        // Each of red, green and blue may differ by up to 8. For a ground with red 32, a red of 40
        // still passes and 41 does not.
        return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8
            && qAbs(a.blue() - b.blue()) <= 8;
    }
    // Two value items on the scheme at the height 0.3, from `left` on 0.4 apart, each of a
    // channel of its own named after `name`.
    QList<SchemeItemModel *> twoValues(SchemeModel *s, const QString &name, double left,
                                       QList<IChannel *> *channels)
    {
        QList<SchemeItemModel *> values;
        // From left = 0.1 the items stand at 0.1 and 0.5. The channels are appended in the same
        // order as the items, so channels.at(i) is the one shown by values.at(i); the callers
        // index both lists together.
        for (int i = 0; i < 2; ++i) {
            IChannel *shown = channel(QStringLiteral("%1 %2").arg(name).arg(i + 1));
            auto *value = qobject_cast<SchemeItemAnalogSensorModel *>(
                app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
            value->setChannel(shown);
            value->setCoord(left + 0.4 * i, 0.3);
            // The item joins the scheme last, with its channel and place already set, so a canvas
            // does not meet it half made.
            value->setParentScheme(s);
            *channels << shown;
            values << value;
        }
        return values;
    }
    // The scheme in the shown window, laid out, with "Перемещать датчики" ticked.
    static bool showForMoving(SchemeForm *form, SchemeModel *s)
    {
        // False is returned at the first step that fails, so that the caller's QVERIFY can stop
        // the test; the QtTest macros return nothing and cannot be used in a function with a
        // result.
        form->resize(800, 700);
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            return false;
        form->setScheme(s);
        // The new canvas gets its size from the window's layout a little later. Until then the
        // label is too low to place items on, so the height is waited for before anything is
        // moved.
        if (!QTest::qWaitFor([form] {
                return form->getCanvas() && form->getCanvas()->getPictureLabel()->height() > 100;
            }))
            return false;
        auto *move = form->findChild<QCheckBox *>(QStringLiteral("moveEnabled"));
        if (!move)
            return false;
        move->setChecked(true);
        return true;
    }
    QList<SchemeItemModel *> itemsOf(SchemeModel *s)
    {
        QList<SchemeItemModel *> items;
        s->forEachItem([&items](SchemeItemModel *item) { items << item; });
        return items;
    }

    ModelFixture fixture;
};

void TestSchemeCanvas::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("schemecanvas"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The connection is opened before the option ids are loaded from it, and both come before the
    // first objects and users are made.
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Sc5Hm3Ws7Ex1Жr5Dc2Tv8P");
    values.scramblerSeed = 0x3C17;
    values.defaultPassword = QStringLiteral("31415");
    values.specialAdminCode = QStringLiteral("173205");
    QVERIFY(DeploymentSecrets::setValues(values));
    AnonimousUser::registerGuest();
    // init() logs in with this same password, so the two have to be changed together.
    AdminUser::ensureAdmin(QStringLiteral("00000"));
}

void TestSchemeCanvas::init()
{
    // Several tests log out to see what happens without the right. Logging in before each test, or
    // each data row, keeps that from leaking into the next.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    QVERIFY(User::currentUser()->canEditSchemes());
}

void TestSchemeCanvas::cleanup()
{
    // The selection and the shared window outlive a test and hold on to its channels and scheme.
    // Both are emptied before the objects go, as they would otherwise keep pointers to deleted
    // ones.
    channelSelection()->clear();
    SchemeForm::instance()->setScheme(nullptr);
    fixture.deleteObjects(app());
    // Objects given to deleteLater() are destroyed now, while their test is still the current one,
    // and not somewhere inside the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSchemeCanvas::cleanupTestCase()
{
    User::logout();
    fixture.tearDown();
}

void TestSchemeCanvas::sideListBlockFollowsThePictureAspect()
{
    SchemeModel *made = scheme(QStringLiteral("Боковая"));
    made->setImageFile(picture(1000, 500));
    QCOMPARE(made->getImage().size(), QSize(1000, 500));
    SchemeIcon block(made);
    block.getPictureLabel()->setFixedWidth(420);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    block.relayout();
    // The picture is twice as wide as it is high. The label's 420 pixels less a margin of 10 on
    // each side leave 400 for it, so it is 200 high, and the label takes 220 with its margins.
    QCOMPARE(block.getPictureLabel()->height(), 220);
    QCOMPARE(block.getPictureRect(), QRect(10, 10, 400, 200));
    QCOMPARE(block.getPictureLabel()->pixmap()->size(), QSize(400, 200));
}

void TestSchemeCanvas::windowCanvasFitsThePictureAndPlacesItems()
{
    SchemeModel *made = scheme(QStringLiteral("Окно"));
    made->setImageFile(picture(1000, 500));
    auto *value = qobject_cast<SchemeItemAnalogSensorModel *>(
        app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
    value->setCoord(0.5, 0.5);
    value->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(820, 620)));
    // The label leaves 800 by 600 inside its margins. The width limits the 2:1 picture to 800 by
    // 400, and it is centred: (620 - 400) / 2 = 110 from the top. The corners are given because
    // QRect counts the last pixel in, so the right edge is 10 + 800 - 1 = 809.
    QCOMPARE(canvas.getPictureRect(), QRect(QPoint(10, 110), QPoint(809, 509)));
    QCOMPARE(canvas.getItemMap().size(), 1);
    // The item's top left corner is the picture's corner plus the fraction of its size: 10 + 0.5 *
    // 800 = 410 and 110 + 0.5 * 400 = 310.
    QCOMPARE(canvas.getItemMap().value(value)->pos(), QPoint(410, 310));
    // What a person sees: the picture's colour at its centre, LightGray outside it.
    const QImage shot = canvas.getPictureLabel()->grab().toImage();
    // The first point lies inside the picture near its left edge, well clear of the item at 410;
    // the second lies above the picture, whose top is at 110.
    QCOMPARE(shot.pixelColor(20, 300), QColor(1000 % 256, 500 % 256, 90));
    QCOMPARE(shot.pixelColor(400, 50), QColor(QStringLiteral("lightgray")));
}

void TestSchemeCanvas::droppedChannelMakesItsItemsAtTheDropPoint_data()
{
    QTest::addColumn<bool>("right");
    QTest::newRow("with the scheme right") << true;
    QTest::newRow("without it") << false;
}

void TestSchemeCanvas::droppedChannelMakesItsItemsAtTheDropPoint()
{
    QFETCH(bool, right);
    SchemeModel *made = scheme(QStringLiteral("Приёмник"));
    IChannel *dropped = channel(QStringLiteral("Т цеха"));
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 340)));
    const QRect rect = canvas.getPictureRect();
    // A scheme without a picture gets a square ground as high as the label, without margins: 340
    // by 340, with (400 - 340) / 2 = 30 pixels left free at the sides.
    QCOMPARE(rect, QRect(QPoint(30, 0), QPoint(369, 339)));
    if (!right)
        User::logout();
    // Created after the scheme and the channel, so that their making does not show among the
    // texts.
    JournalSpy journal;
    QMimeData data;
    data.setData(QStringLiteral("application/x-channel"), QByteArray::number(dropped->getId()));
    const QPoint label = canvas.getPictureLabel()->pos();
    // The ground starts 30 pixels into the label, so 30 + 170 lands at 170 / 340 = 0.5 across, and
    // 85 / 340 = 0.25 down.
    drop(canvas, &data, label + QPoint(30 + 170, 85));

    const QList<SchemeItemModel *> items = itemsOf(made);
    if (!right) {
        QVERIFY(items.isEmpty());
        // A refused drop leaves no trace in the journal either.
        QVERIFY(journal.texts().isEmpty());
        return;
    }
    QCOMPARE(items.size(), 2);
    QStringList kinds;
    for (SchemeItemModel *item : items) {
        kinds << item->getTypeName();
        QCOMPARE(item->getChannel(), dropped);
        QCOMPARE(item->getCoordX(), 0.5);
    }
    QCOMPARE(kinds, (QStringList {"scheme_item_caption", "scheme_item_analog"}));
    // The caption at the drop point, the value under it rather than over it.
    QCOMPARE(items.at(0)->getCoordY(), 0.25);
    // How far down the value lies depends on the height of the caption, which follows the font, so
    // no exact number is asked.
    QVERIFY(items.at(1)->getCoordY() > 0.25);
    QVERIFY(journal.texts().contains(QStringLiteral("Добавление датчика на схему Приёмник")));
}

void TestSchemeCanvas::dropOfSeveralSensorsAddsEverySelectedChannel()
{
    SchemeModel *made = scheme(QStringLiteral("Пятеро"));
    QList<IChannel *> five;
    for (int i = 0; i < 5; ++i) {
        five << channel(QStringLiteral("Д%1").arg(i));
        // The drag does not carry the channels themselves; the canvas takes them from this shared
        // selection, which has to be filled before the drop.
        channelSelection()->append(five.last());
    }
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 340)));
    QMimeData data;
    // The count travels where a single drag carries an id: it must never be taken for one.
    data.setData(QStringLiteral("application/x-channel"),
                 QByteArray::number(five.first()->getId()));
    data.setText(QStringLiteral("MultiplySensorsDrag"));
    // Data of one format replaces what was set before, so the canvas finds the count "5" here, and
    // the text set above is what marks it as a drag of several.
    data.setData(QStringLiteral("application/x-channel"), "5");
    drop(canvas, &data, canvas.getPictureLabel()->pos() + QPoint(100, 100));
    QSet<IChannel *> placed;
    for (SchemeItemModel *item : itemsOf(made))
        placed.insert(item->getChannel());
    QCOMPARE(placed, QSet<IChannel *>(five.cbegin(), five.cend()));
    // Five channels, each with a caption and a value. The set compared before shows that they are
    // the selected channels and not an object whose id happens to be 5.
    QCOMPARE(made->itemCount(), 10);
}

void TestSchemeCanvas::pressMoveReleaseStoresThePosition()
{
    SchemeModel *made = scheme(QStringLiteral("Движение"));
    auto *caption = qobject_cast<SchemeItemSensorCaptionModel *>(
        app()->createObject(SchemeItemSensorCaptionModel::staticTypeName()));
    caption->setParentScheme(made);
    SchemeGui canvas(made);
    // The move mode is set before the press, because without it a drag is not expected to change
    // an item's place.
    canvas.setMoveMode(2);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 340)));
    SchemeItemGui *widget = canvas.getItemMap().value(caption);
    QVERIFY(widget && widget->isVisible());
    // Coordinates of 0 and 0 put the item at the corner of the square ground, which starts 30
    // pixels into a label of 400 by 340.
    QCOMPARE(widget->pos(), QPoint(30, 0));
    // A point just inside the item, so that the press hits it. It is mapped to the canvas because
    // the events go to the canvas and not to the item.
    const QPoint start = widget->mapTo(&canvas, QPoint(2, 2));
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, start);
    QCOMPARE(canvas.getSelectedItem(), widget);
    // Built by hand to state that the left button is held during the move, which is what makes it
    // a drag.
    QMouseEvent move(QEvent::MouseMove, start + QPoint(170, 0), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, start + QPoint(170, 0));
    // The distance decides, not the point that was gripped: 170 of 340 pixels is 0.5, although the
    // press was 2 pixels inside the item.
    QCOMPARE(caption->getCoordX(), 0.5);
    QCOMPARE(caption->getCoordY(), 0.0);

    // The scheme refreshed while the item is held (a value, an alarm, a change of the scheme)
    // leaves it in the hand: it is put down where it was let go, not at its stored place.
    const QPoint again = widget->mapTo(&canvas, QPoint(2, 2));
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, again);
    QMouseEvent down(QEvent::MouseMove, again + QPoint(0, 85), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&canvas, &down);
    canvas.updateObject();
    // Halfway through the drag the stored height is still 0, so a refresh that went by the stored
    // place would have thrown the item back to (200, 0).
    QCOMPARE(widget->pos(), QPoint(200, 85));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, again + QPoint(0, 85));
    QCOMPARE(caption->getCoordX(), 0.5);
    // 85 of 340 pixels is 0.25, stored at the release.
    QCOMPARE(caption->getCoordY(), 0.25);
    // Let go, it follows its stored place again.
    canvas.updateObject();
    QCOMPARE(widget->pos(), QPoint(200, 85));
}

void TestSchemeCanvas::itemsShowTheirTextInTheirColours_data()
{
    // "animated" switches the colour run during the alarm delay on, and "chosen" draws the item as
    // the selected one. Both are used with values alone, as captions and icons take no colours
    // from the state in this test.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("value in the state's colours") << QStringLiteral("Value") << false << false;
    QTest::newRow("value while the alarm delay runs") << QStringLiteral("Value") << true << false;
    QTest::newRow("value chosen in the window") << QStringLiteral("Value") << false << true;
    QTest::newRow("caption") << QStringLiteral("Caption") << false << false;
    QTest::newRow("state icon") << QStringLiteral("Icon") << false << false;
}

// An item looks exactly as a label on the picture's light grey ground in a thin black frame,
// styled with the item's colours, would: same size, same pixels.
void TestSchemeCanvas::itemsShowTheirTextInTheirColours()
{
    QFETCH(QString, kind);
    QFETCH(bool, animated);
    QFETCH(bool, chosen);
    SchemeModel *made = scheme(QStringLiteral("Значения"));
    IChannel *shown = channel(QStringLiteral("Показ"));
    if (kind == QLatin1String("Icon")) {
        shown = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_discrete")));
        QVERIFY(shown);
        shown->setName(QStringLiteral("Створка"));
    }
    // The colours are given to display state 1, the one a channel with a valid value is in.
    shown->setBkgColor(0xFF20C040u, 1);
    shown->setFntColor(0xFF802010u, 1);
    shown->setValue(2345, true, 0);
    // Half way through the alarm delay the ground runs from the state's colour to the alarm's.
    shown->setAlarmTimerProcent(50);
    GAppSettings *settings = GAppSettings::instance();
    // The setting is shared by the whole application, so its old value is kept to be put back.
    const bool wasAnimated = settings->getAnimatedColorAlarmDelay();
    settings->setAnimatedColorAlarmDelay(animated);
    SchemeItemModel *item = nullptr;
    if (kind == QLatin1String("Value"))
        item = qobject_cast<SchemeItemModel *>(
            app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
    else if (kind == QLatin1String("Caption"))
        item = qobject_cast<SchemeItemModel *>(
            app()->createObject(SchemeItemSensorCaptionModel::staticTypeName()));
    else
        item = qobject_cast<SchemeItemModel *>(
            app()->createObject(SchemeItemIconSensorModel::staticTypeName()));
    QVERIFY(item);
    item->setChannel(shown);
    item->setCoord(0.2, 0.2);
    item->setHeight(0.1);
    item->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 400)));
    SchemeItemGui *widget = canvas.getItemMap().value(item);
    QVERIFY(widget && widget->isVisible());
    // The item is asked to take its text and colours now, without waiting for a signal of the
    // channel, whose value was set before the widget existed.
    widget->valueChanged();
    widget->setSelected(chosen);
    // The picture of a state may be loaded later, so it is waited for, while a text has to be
    // right at once.
    if (kind == QLatin1String("Icon"))
        QTRY_VERIFY(!widget->pixmap(Qt::ReturnByValue).isNull());
    else
        QCOMPARE(widget->text(), item->getItemText());

    QString sheet;
    // The expected sheet is put together from the model and not read from the widget, so that the
    // test does not compare the widget with itself. Captions and icons keep it empty and show the
    // ground they lie on.
    if (kind == QLatin1String("Value"))
        sheet = animated ? shown->getStyleSheet()
                         : QStringLiteral("* {color: ") + item->getFontColor()
                + QStringLiteral("; background-color: ") + item->getBkgColor()
                + QStringLiteral(";}");
    // The rule with the wider border is added at the end, so it takes the place of the thin frame
    // and leaves the colours as they are.
    if (chosen)
        sheet += QStringLiteral("* {border: 3px solid black;}");
    QWidget holder;
    holder.resize(400, 400);
    auto *ground = new QLabel(&holder);
    ground->resize(holder.size());
    // A sheet without a selector holds for the label and its children too. The reference label
    // therefore takes the thin frame and the grey ground from here, unless its own sheet says
    // otherwise.
    ground->setStyleSheet(QStringLiteral("border: 1px solid; background-color: LightGray;"));
    auto *reference = new QLabel(ground);
    // Font, text and picture are copied from the widget, so a difference found below can come from
    // the size, the frame or the colours alone.
    reference->setFont(widget->font());
    if (kind == QLatin1String("Icon"))
        reference->setPixmap(widget->pixmap(Qt::ReturnByValue));
    else
        reference->setText(widget->text());
    reference->setStyleSheet(sheet);
    reference->adjustSize();
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    QCoreApplication::processEvents();
    // Put back before the comparisons, because a failed QCOMPARE leaves the test at once and would
    // skip a line further down.
    settings->setAnimatedColorAlarmDelay(wasAnimated);

    QCOMPARE(widget->size(), reference->size());
    // Both pictures are brought to one format first, as QImage treats pictures of different
    // formats as different even when they look the same.
    const QImage seen = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = reference->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (animated) {
        // A gradient indeed: the two ends differ.
        QVERIFY(expected.pixelColor(2, expected.height() / 2)
                != expected.pixelColor(expected.width() - 3, expected.height() / 2));
    }
    QCOMPARE(seen, expected);
}

void TestSchemeCanvas::valuesRecolourTheirItems()
{
    SchemeModel *made = scheme(QStringLiteral("Цвета"));
    IChannel *shown = channel(QStringLiteral("Цвет"));
    // A background of its own for the normal and the lost state, far from the other colours.
    shown->setBkgColor(0xFF20C040u, 1);
    shown->setBkgColor(0xFF4060E0u, 4);
    auto *value = qobject_cast<SchemeItemAnalogSensorModel *>(
        app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
    value->setChannel(shown);
    value->setCoord(0.2, 0.2);
    value->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 400)));
    auto *widget = qobject_cast<SchemeItemGuiText *>(canvas.getItemMap().value(value));
    QVERIFY(widget && widget->isVisible());
    // The colour a person sees in the item's corner, off its text.
    const auto seen = [widget] {
        // Events are handled first, so that a pending change of style is in the grabbed picture.
        // The point (1, 1) is the first inside the frame of one pixel and clear of the text.
        QCoreApplication::processEvents();
        return widget->grab().toImage().pixelColor(1, 1);
    };

    shown->setValue(2345, true, 0);
    QCOMPARE(shown->getDisplayState(), 1);
    QCOMPARE(widget->text(), value->getItemText());
    QVERIFY2(alike(seen(), QColor(0x20, 0xC0, 0x40)), qPrintable(seen().name()));

    // The value is lost: the item takes the colour of the lost state, then the normal one
    // again with the next valid value.
    shown->setValue(0, false, 0);
    QCOMPARE(shown->getDisplayState(), 4);
    QVERIFY2(alike(seen(), QColor(0x40, 0x60, 0xE0)), qPrintable(seen().name()));
    // Another number than before, so that the text compared below has to be a new one and cannot
    // be left over from the first value.
    shown->setValue(2456, true, 0);
    QVERIFY2(alike(seen(), QColor(0x20, 0xC0, 0x40)), qPrintable(seen().name()));
    QCOMPARE(widget->text(), value->getItemText());
}

void TestSchemeCanvas::choosingAnItemInTheWindowFramesItAndKeepsTheColours()
{
    SchemeModel *made = scheme(QStringLiteral("Выбор"));
    QList<SchemeItemModel *> values;
    for (int i = 0; i < 2; ++i) {
        IChannel *shown = channel(QStringLiteral("Выбор %1").arg(i + 1));
        shown->setBkgColor(0xFF20C040u, 1);
        shown->setValue(2345 + i, true, 0);
        auto *value = qobject_cast<SchemeItemAnalogSensorModel *>(
            app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
        value->setChannel(shown);
        // The two stand at 0.1 and 0.5, far enough apart for their frames not to meet.
        value->setCoord(0.1 + 0.4 * i, 0.3);
        value->setParentScheme(made);
        values << value;
    }
    SchemeForm *form = SchemeForm::instance();
    form->resize(800, 700);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->setScheme(made);
    SchemeGui *canvas = form->getCanvas();
    QVERIFY(canvas);
    // The window lays the new canvas out.
    QTRY_VERIFY(canvas->getPictureLabel()->height() > 100);
    // The waiting label has its height, but the items may still be placed for the old one, so they
    // are laid out once more before the clicks are aimed at them.
    QCoreApplication::processEvents();
    canvas->updateObject();
    SchemeItemGui *first = canvas->getItemMap().value(values.at(0));
    SchemeItemGui *second = canvas->getItemMap().value(values.at(1));
    QVERIFY(first && second && first->isVisible());
    const QColor ground(0x20, 0xC0, 0x40);
    // Whether a person sees a black frame of that width around the item's ground.
    const auto framed = [&ground](SchemeItemGui *item, int width) {
        QCoreApplication::processEvents();
        const QImage image = item->grab().toImage();
        const int y = image.height() / 2;
        for (int x = 0; x < width; ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::black)
                || image.pixelColor(image.width() - 1 - x, y) != QColor(Qt::black))
                return false;
        }
        return alike(image.pixelColor(width, y), ground)
            && alike(image.pixelColor(image.width() - 1 - width, y), ground);
    };
    QVERIFY(framed(first, 1));
    QVERIFY(framed(second, 1));

    // The click is aimed at the top edge in the middle of the item and mapped to the canvas, which
    // finds the item under the point.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier,
                      first->mapTo(canvas, QPoint(first->width() / 2, 1)));
    QCOMPARE(canvas->getSelectedItem(), first);
    QVERIFY(first->isSelected());
    QVERIFY(!second->isSelected());
    // The chosen one in a wider frame; every item keeps its colours.
    QVERIFY(framed(first, 3));
    QVERIFY(framed(second, 1));

    // Choosing the second must also release the first: its frame goes back to one pixel without a
    // click of its own.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier,
                      second->mapTo(canvas, QPoint(second->width() / 2, 1)));
    QCOMPARE(canvas->getSelectedItem(), second);
    QVERIFY(!first->isSelected());
    QVERIFY(framed(first, 1));
    QVERIFY(framed(second, 3));
    // The window is shared by the tests, so it is hidden again after use.
    form->hide();
}

void TestSchemeCanvas::iconFollowsTheDiscreteState()
{
    SchemeModel *made = scheme(QStringLiteral("Двери"));
    auto *door = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_discrete")));
    QVERIFY(door);
    door->setName(QStringLiteral("Дверь"));
    auto *icon = qobject_cast<SchemeItemIconSensorModel *>(
        app()->createObject(SchemeItemIconSensorModel::staticTypeName()));
    QVERIFY(icon);
    icon->setChannel(door);
    icon->setCoord(0.25, 0.25);
    icon->setHeight(0.25);
    icon->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 400)));
    auto *widget = canvas.getItemMap().value(icon);
    QVERIFY(widget && widget->isVisible());
    auto *states = dynamic_cast<IChannelIcon *>(door);
    QVERIFY(states);
    // Without a picture the square ground fills the whole label of 400 by 400, and a height of
    // 0.25 makes the icon 100 pixels high.
    const int side = int(canvas.getPictureRect().height() * 0.25);

    QSet<QString> pictures;
    // The last code repeats 1 after the lost value, to see that the icon comes back from it. It
    // adds no new picture, so six steps give five.
    for (int code : {0, 1, 2, 3, int(IChannel::noValue), 1}) {
        door->setValueRaw(code);
        // Asked for anew after each change, since the channel gives another file for another
        // state.
        VeltoFile *file = states->getStateIcon();
        QVERIFY(file);
        // The state's picture may still load: the item shows it once it has.
        QTRY_VERIFY(file->isLoaded());
        QTRY_COMPARE(icon->getItemText(), file->getCaption());
        QCoreApplication::processEvents();
        // The caption serves as the path of the picture. It is scaled in the same way as the item
        // has to do it, with the ratio kept and without smoothing; another kind of scaling would
        // give other pixels.
        const QImage expected = QImage(file->getCaption())
                                    .scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!widget->pixmap(Qt::ReturnByValue).isNull());
        // The item may take the loaded picture a moment later than its model takes the path, so
        // the pixels are waited for as well.
        QTRY_COMPARE(
            widget->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32),
            expected);
        pictures.insert(file->getCaption());
    }
    // Every state of the five has a picture of its own.
    QCOMPARE(pictures.size(), 5);
}

void TestSchemeCanvas::pictureButtonRefusesTheSizeLimit_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("taken");
    // The two rows stand on both sides of the limit: 499999 bytes are the most that is taken, and
    // 500000 is already too much.
    QTest::newRow("499 999 bytes") << 499999 << true;
    QTest::newRow("500 000 bytes") << 500000 << false;
}

void TestSchemeCanvas::pictureButtonRefusesTheSizeLimit()
{
    QFETCH(int, bytes);
    QFETCH(bool, taken);
    // A picture padded to the size: readers stop at the picture's end.
    QByteArray png;
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // The small picture is filled up with zero bytes to the exact size, so the size is the one
    // thing in which the two rows differ.
    png.append(QByteArray(bytes - png.size(), '\0'));
    const QString path = fixture.dir.path() + QStringLiteral("/sized%1.png").arg(bytes);
    QFile file(path);
    // The number of written bytes is checked too: a file cut short would fall below the limit and
    // be taken for the wrong reason.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == bytes);
    file.close();
    SchemeModel *made = scheme(QStringLiteral("Размер"));
    SchemeForm *form = SchemeForm::instance();
    // The scheme is set before the button is used, as the picture goes to the scheme the window
    // shows at that time.
    form->setScheme(made);
    MessageBoxRecorder boxes;
    // The path is the queued answer to the file dialog, so the slot runs to its end without a
    // user.
    boxes.openFiles << path;
    form->on_pictureButton_clicked();
    // A scheme without a picture has no image id above zero, so the id tells whether the file was
    // taken.
    QCOMPARE(made->getImageId() > 0, taken);
    if (!taken) {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("Размер файла ограничен 500кБ"));
    }
    // The recorder is a local of this test, so it is taken out of use before it goes.
    setMessageBoxes(nullptr);
}

void TestSchemeCanvas::typedNameIsCleaned()
{
    SchemeModel *made = scheme(QStringLiteral("Имя"));
    SchemeForm *form = SchemeForm::instance();
    form->setScheme(made);
    // As typed (QTest types Latin-1 only).
    form->nameEdit()->setText(QStringLiteral("Цех: №3"));
    // setText() does not announce that editing has finished, as a user's Return would, so the
    // signal is sent by hand.
    emit form->nameEdit()->editingFinished();
    // The colon becomes an underscore and the number sign becomes N, while letters, digits and the
    // space stay. The field shows the same cleaned text as the scheme stores.
    QCOMPARE(form->nameEdit()->text(), QStringLiteral("Цех_ N3"));
    QCOMPARE(made->getCaption(), QStringLiteral("Цех_ N3"));
}

void TestSchemeCanvas::typedNameIsStoredOnceItIsFinished()
{
    SchemeModel *made = scheme(QStringLiteral("Имя"));
    QList<QVariantMap> sent;
    // The sink goes with the test, however it ends.
    struct SinkReset
    {
        ~SinkReset() { IPollServerCommand::setSendSink({}); }
    } sinkReset;
    // Other messages may be sent while the window works, so those about the scheme's name alone
    // are counted.
    IPollServerCommand::setSendSink([&sent](const QVariantMap &map, SPollServerClient *) {
        if (map.value(QStringLiteral("param")).toString() == QLatin1String("scheme.schemeName"))
            sent << map;
    });
    // Counts the rows kept for this scheme's name in the database. A stored name adds a row and
    // does not replace the old one, which is why the checks below speak of one more than before.
    const auto rows = [this, made] {
        return fixture.db
            ->adminQuery(QStringLiteral("SELECT o.id FROM options o JOIN optionsname n ON n.id = "
                                        "o.optionID WHERE o.objectID = ? AND n.shortName = "
                                        "'scheme.schemeName'"),
                         {made->getId()})
            .size();
    };
    // Taken before the typing, since the name given when the scheme was made may have left rows of
    // its own.
    const int before = rows();
    SchemeForm *form = SchemeForm::instance();
    form->setScheme(made);
    QLineEdit *edit = form->nameEdit();
    // The old name is selected, so the first key replaces it and the rest follow.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Ceh 12 nord"));
    // Typing stores nothing yet.
    QCOMPARE(made->getCaption(), QStringLiteral("Имя"));
    QCOMPARE(sent.size(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(made->getCaption(), QStringLiteral("Ceh 12 nord"));
    QCOMPARE(sent.size(), 1);
    // The message goes out at once, but the row may be written a little later, so it is waited
    // for.
    QTRY_COMPARE(rows(), before + 1);
    // Finishing again without a change stores nothing more.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(sent.size(), 1);
    // Return finishes the editing each time, changed or not, so the comparison with the stored
    // name is what keeps a second row out.
    QCOMPARE(rows(), before + 1);
}

void TestSchemeCanvas::captionAddedLaterLiesBeneathTheValue()
{
    SchemeModel *made = scheme(QStringLiteral("Слои"));
    IChannel *shown = channel(QStringLiteral("Слой"));
    auto *value = qobject_cast<SchemeItemAnalogSensorModel *>(
        app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
    value->setChannel(shown);
    value->setCoord(0.4, 0.4);
    value->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 400)));
    // Made after the value and put on the same point. By the order of making alone it would lie on
    // top, so the canvas has to order the two by their kind.
    auto *caption = qobject_cast<SchemeItemSensorCaptionModel *>(
        app()->createObject(SchemeItemSensorCaptionModel::staticTypeName()));
    caption->setChannel(shown);
    caption->setCoord(0.4, 0.4);
    caption->setParentScheme(made);
    canvas.updateObject();
    SchemeItemGui *valueWidget = canvas.getItemMap().value(value);
    SchemeItemGui *captionWidget = canvas.getItemMap().value(caption);
    QVERIFY(valueWidget && captionWidget);
    // childAt() passes over hidden widgets, so the caption has to be visible, or the check below
    // would succeed without it.
    QTRY_VERIFY(captionWidget->isVisible());
    // What a person sees where both lie: the value.
    QLabel *picture = canvas.getPictureLabel();
    QCOMPARE(picture->childAt(valueWidget->pos() + QPoint(2, 2)), valueWidget);
    // Among the children of a widget an earlier one is drawn beneath a later one, so the index is
    // the order of the layers.
    QVERIFY(picture->children().indexOf(captionWidget) < picture->children().indexOf(valueWidget));
}

void TestSchemeCanvas::windowOfANewSchemeFitsOnTheScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    SchemeModel *made = scheme(QStringLiteral("Новая"));
    SchemeForm *form = SchemeForm::instance();
    // Three quarters of the screen leaves room to see whether the new scheme pushes the window
    // beyond its edges.
    form->resize(screen.width() * 3 / 4, screen.height() * 3 / 4);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->setScheme(made);
    QCoreApplication::processEvents();
    QVERIFY2(form->height() <= screen.height() && form->width() <= screen.width(),
             qPrintable(QStringLiteral("%1 x %2").arg(form->width()).arg(form->height())));
    // The size may be right for the moment while the layout asks for more. A minimum above the
    // screen's height could not be shrunk by the user.
    QVERIFY(form->minimumSizeHint().height() <= screen.height());
    // The picture still takes the room the window gives it.
    QVERIFY(form->getCanvas());
    // The picture takes the room the window gives it, more in a taller window.
    QLabel *picture = form->getCanvas()->getPictureLabel();
    QTRY_VERIFY(picture->isVisible() && picture->height() >= 60);
    const int before = picture->height();
    form->resize(screen.width(), screen.height());
    // The label must follow the window when it grows; a fixed height for the picture would pass
    // the checks above but not this one.
    QTRY_VERIFY2(picture->height() > before, qPrintable(QString::number(picture->height())));
    form->hide();
}

void TestSchemeCanvas::sensorDroppedAtTheEdgeStartsWholeOnThePicture()
{
    SchemeModel *made = scheme(QStringLiteral("Край"));
    IChannel *dropped = channel(QStringLiteral("Т у самого края"));
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 340)));
    const QRect rect = canvas.getPictureRect();
    QMimeData data;
    data.setData(QStringLiteral("application/x-channel"), QByteArray::number(dropped->getId()));
    // The point is 3 pixels from the lower right corner of the picture. An item placed there as it
    // is would hang over the edge, so the canvas has to shift it inwards.
    drop(canvas, &data, canvas.getPictureLabel()->pos() + rect.bottomRight() - QPoint(3, 3));
    QCOMPARE(itemsOf(made).size(), 2);
    canvas.updateObject();
    QCOMPARE(canvas.getItemMap().size(), 2);
    for (SchemeItemGui *widget : canvas.getItemMap()) {
        QTRY_VERIFY(widget->isVisible());
        // A width that is not close to zero is asked for, since an item squeezed to nothing would
        // also lie inside the picture.
        QVERIFY(widget->width() > 10);
        // Both rectangles are measured from the picture label, so they can be compared without
        // mapping.
        QVERIFY2(rect.contains(widget->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(widget->x())
                                .arg(widget->y())
                                .arg(widget->width())
                                .arg(widget->height())));
    }
}

void TestSchemeCanvas::formFollowsTheRightOfTheCurrentUser()
{
    SchemeModel *made = scheme(QStringLiteral("Права"));
    SchemeForm *form = SchemeForm::instance();
    form->setScheme(made);
    // Ticked beforehand, so the test starts from a window in which moving is switched on and not
    // merely allowed.
    form->moveCheck()->setChecked(true);
    QVERIFY(form->moveCheck()->isEnabled());
    User::logout();
    // Logging out announces no change: a login of the guest does.
    AnonimousUser::instance()->login(QString());
    // The controls follow the new user without the scheme being set again, and the canvas stays: a
    // guest may look but not change.
    QVERIFY(!form->moveCheck()->isEnabled());
    QVERIFY(form->nameEdit()->isReadOnly());
    QVERIFY(form->getCanvas());
    // The slots check the right as they act.
    form->onDigitsChanged(0);
    QCOMPARE(made->getKolVoZnakov(), 2);
}

void TestSchemeCanvas::sizeRowConvertsPixelsAndFractions()
{
    SchemeModel *made = scheme(QStringLiteral("Размер значка"));
    auto *icon = qobject_cast<SchemeItemIconSensorModel *>(
        app()->createObject(SchemeItemIconSensorModel::staticTypeName()));
    icon->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 400)));
    QCOMPARE(canvas.getPictureRect().height(), 400);
    // The test owns the row. Declared after the canvas, it is deleted before it, so the canvas
    // cannot delete it a second time as one of its children.
    std::unique_ptr<QWidget> row(icon->createItemDialog(&canvas));
    auto *sizeRow = qobject_cast<SchemeItemIconDialog *>(row.get());
    QVERIFY(sizeRow);
    // The row shows pixels while the model stores a fraction of the picture's height: 20 of 400
    // pixels stand for 0.05.
    QCOMPARE(sizeRow->sizeSpin()->value(), 20);
    sizeRow->sizeSpin()->setValue(40);
    emit sizeRow->sizeSpin()->editingFinished();
    // 40 / 400 = 0.1. The value is stored when the editing is finished, which the test announces
    // by hand because setValue() does not.
    QCOMPARE(icon->getHeight(), 0.1);
    // Without the right nothing is stored.
    User::logout();
    sizeRow->sizeSpin()->setValue(80);
    emit sizeRow->sizeSpin()->editingFinished();
    // Had the 80 been stored, the height would now be 0.2. The row was opened with the right, so
    // the check is made at the moment of storing.
    QCOMPARE(icon->getHeight(), 0.1);
}

void TestSchemeCanvas::fontRowNamesTheChannelAndStoresTheChosenFont()
{
    SchemeModel *made = scheme(QStringLiteral("Шрифты"));
    auto *caption = qobject_cast<SchemeItemSensorCaptionModel *>(
        app()->createObject(SchemeItemSensorCaptionModel::staticTypeName()));
    caption->setParentScheme(made);
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(400, 400)));
    std::unique_ptr<QWidget> row(caption->createItemDialog(&canvas));
    QVERIFY(qobject_cast<SchemeItemFontDialog *>(row.get()));
    // The caption has no channel, so the row has to name it with a fixed text and must not rely on
    // a channel being there.
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("nameLabel"))->text(),
             QStringLiteral("Неизвестный датчик"));
    MessageBoxRecorder boxes;
    const QFont chosen(QStringLiteral("DejaVu Sans"), 20);
    // One font is queued for the dialog. The first press takes it, and the second finds nothing,
    // which counts as cancelled.
    boxes.fonts << chosen;
    row->findChild<QPushButton *>(QStringLiteral("editButton"))->click();
    QCOMPARE(caption->getFontText(), chosen.toString());
    // The height of the font is stored as a part of the picture's height, 400 pixels here, so that
    // the text grows and shrinks with the picture.
    QCOMPARE(caption->getHeight(), QFontMetrics(chosen).height() / 400.0);
    // Cancelled: nothing changes.
    row->findChild<QPushButton *>(QStringLiteral("editButton"))->click();
    QCOMPARE(caption->getFontText(), chosen.toString());
    setMessageBoxes(nullptr);
}

void TestSchemeCanvas::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps the item") << false;
    QTest::newRow("Yes deletes it") << true;
}

void TestSchemeCanvas::deleteAsksFirst()
{
    QFETCH(bool, yes);
    SchemeModel *made = scheme(QStringLiteral("Удаление"));
    auto *value = qobject_cast<SchemeItemAnalogSensorModel *>(
        app()->createObject(SchemeItemAnalogSensorModel::staticTypeName()));
    value->setParentScheme(made);
    // Kept now, because after a "Yes" the item is deleted and its pointer may no longer be used;
    // the id can still be looked up.
    const int id = value->getId();
    SchemeGui canvas(made);
    std::unique_ptr<QWidget> row(value->createItemDialog(&canvas));
    MessageBoxRecorder boxes;
    boxes.answers << (yes ? QMessageBox::Yes : QMessageBox::No);
    // Begins to listen after the item was made, so the texts are those of the deletion.
    JournalSpy journal;
    row->findChild<QPushButton *>(QStringLiteral("delButton"))->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление элемента"));
    // The scheme, the application and the journal have to agree: with "No" the item stays in the
    // first two and the journal is silent.
    QCOMPARE(made->itemCount(), yes ? 0 : 1);
    QCOMPARE(app()->getObject(id) == nullptr, yes);
    QCOMPARE(journal.texts().contains(QStringLiteral("Удаление объекта")), yes);
    setMessageBoxes(nullptr);
}

// An item dragged to another place shows its channel's values and alarm colours there as the
// unmoved one does, through several moves, the window left and reached again, and the scheme
// opened anew.
void TestSchemeCanvas::movedSensorGoesOnShowingItsValueAndAlarmColour()
{
    SchemeModel *made = scheme(QStringLiteral("Перемещение"));
    QList<IChannel *> channels;
    const QList<SchemeItemModel *> values
        = twoValues(made, QStringLiteral("Датчик"), 0.1, &channels);
    for (int i = 0; i < 2; ++i) {
        channels.at(i)->setBkgColor(0xFF20C040u, 1);
        channels.at(i)->setValue(2000 + i, true, 0);
    }
    SchemeForm *form = SchemeForm::instance();
    QVERIFY(showForMoving(form, made));
    // The widget is looked up anew at each use, because opening the scheme again gives the window
    // another canvas with other widgets. A pointer kept from before would point to a deleted one.
    const auto widgetOf = [form](SchemeItemModel *item) {
        QCoreApplication::processEvents();
        SchemeGui *canvas = form->getCanvas();
        return canvas ? qobject_cast<SchemeItemGuiText *>(canvas->getItemMap().value(item))
                      : nullptr;
    };
    // Drags by a distance from wherever the item is now, so the rounds can follow one another
    // without knowing its place.
    const auto drag = [form, &widgetOf](SchemeItemModel *item, const QPoint &by) {
        SchemeGui *canvas = form->getCanvas();
        SchemeItemGui *widget = widgetOf(item);
        if (!canvas || !widget)
            return false;
        const QPoint start = widget->mapTo(canvas, QPoint(3, 3));
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, start);
        QMouseEvent moved(QEvent::MouseMove, start + by, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas, &moved);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, start + by);
        return true;
    };
    // What a person sees of an item: its text, and its ground off the text.
    const auto shows = [&widgetOf](SchemeItemModel *item, IChannel *shown, const QColor &ground) {
        // The item's text must be the one its channel gives with 2 decimals, the number an
        // untouched scheme has. A null widget or a hidden one counts as not showing.
        SchemeItemGuiText *widget = widgetOf(item);
        if (!widget || !widget->isVisible() || widget->text() != shown->getValueText(2))
            return false;
        // Just inside the frame, which is wider on the item chosen by the press.
        const int b = widget->isSelected() ? 3 : 1;
        return alike(widget->grab().toImage().pixelColor(b, b), ground);
    };
    const QColor normal(0x20, 0xC0, 0x40);
    const QColor alarm(0xE0, 0x20, 0x20);
    // The colour called alarm belongs to state 4, which the test reaches by losing the value. It
    // is the same red as in the comparison, 0xE02020.
    for (IChannel *shown : channels)
        shown->setBkgColor(0xFFE02020u, 4);
    // Counted up before each use, so the six readings are 2101 to 2106. A widget that stopped
    // following its channel would still show an older number and be found out.
    int value = 2100;
    for (int round = 0; round < 3; ++round) {
        // The first item alone is moved, a little further down each round; the second stays where
        // it is and shows what an untouched item does.
        QVERIFY(drag(values.at(0), QPoint(40, 30 + 10 * round)));
        QTRY_VERIFY(values.at(0)->getCoordY() > 0.3);
        // The window is left and reached again.
        form->hide();
        QCoreApplication::processEvents();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        for (int i = 0; i < 2; ++i) {
            channels.at(i)->setValue(++value, true, 0);
            QTRY_VERIFY2(shows(values.at(i), channels.at(i), normal),
                         qPrintable(QStringLiteral("round %1, item %2").arg(round).arg(i)));
            // The lost value takes the colour of its state, on both items alike.
            channels.at(i)->setValue(0, false, 0);
            QTRY_VERIFY2(shows(values.at(i), channels.at(i), alarm),
                         qPrintable(QStringLiteral("round %1, item %2 lost").arg(round).arg(i)));
        }
        // The scheme opened anew.
        form->setScheme(nullptr);
        form->setScheme(made);
        QTRY_VERIFY(form->getCanvas() && form->getCanvas()->getPictureLabel()->height() > 100);
    }
    form->hide();
}

// Sensors added one after another by the form's button, and one dropped onto another's place,
// stand apart: no item covers another.
void TestSchemeCanvas::newItemsTakeAFreePlace()
{
    SchemeModel *made = scheme(QStringLiteral("Свободно"));
    SchemeForm *form = SchemeForm::instance();
    form->resize(800, 700);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->setScheme(made);
    QTRY_VERIFY(form->getCanvas() && form->getCanvas()->getPictureLabel()->height() > 100);
    QList<IChannel *> channels;
    for (int i = 0; i < 4; ++i)
        channels << channel(QStringLiteral("Свободный %1").arg(i + 1));
    // Events are handled twice, since the first pass may post further ones, such as a layout after
    // an item was added.
    const auto widgets = [form] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return form->getCanvas() ? form->getCanvas()->getItemMap().values()
                                 : QList<SchemeItemGui *>();
    };
    for (int i = 0; i < 3; ++i) {
        // An empty point means that no place was asked for, as when the sensor is added by the
        // button, and the canvas has to find one itself.
        form->getCanvas()->addChannelItems(channels.at(i), QPoint());
        // Each sensor brings a caption and a value: 2, 4 and then 6 widgets.
        QTRY_COMPARE(widgets().size(), 2 * (i + 1));
        QTRY_VERIFY(widgets().first()->isVisible());
    }
    // Dropped where the first sensor stands.
    SchemeGui *canvas = form->getCanvas();
    // The centre of an item that is already placed, mapped from the picture label to the canvas,
    // because a drop point counts from the canvas.
    const QPoint onFirst = canvas->getPictureLabel()->mapTo(
        canvas, canvas->getItemMap().first()->geometry().center());
    canvas->addChannelItems(channels.at(3), onFirst);
    QTRY_COMPARE(widgets().size(), 8);
    // Gives late moves time to happen, so the places compared are the final ones.
    QTest::qWait(50);
    const QList<SchemeItemGui *> shown = widgets();
    // Each pair is looked at once, 28 pairs for 8 items. Items that merely touch do not intersect.
    for (int a = 0; a < shown.size(); ++a)
        for (int b = a + 1; b < shown.size(); ++b)
            QVERIFY2(!shown.at(a)->geometry().intersects(shown.at(b)->geometry()),
                     qPrintable(QStringLiteral("%1 and %2: %3,%4 %5x%6 and %7,%8 %9x%10")
                                    .arg(shown.at(a)->text(), shown.at(b)->text())
                                    .arg(shown.at(a)->x())
                                    .arg(shown.at(a)->y())
                                    .arg(shown.at(a)->width())
                                    .arg(shown.at(a)->height())
                                    .arg(shown.at(b)->x())
                                    .arg(shown.at(b)->y())
                                    .arg(shown.at(b)->width())
                                    .arg(shown.at(b)->height())));
    form->hide();
}

void TestSchemeCanvas::movedItemLiesOverTheItemItIsPutOn_data()
{
    QTest::addColumn<int>("moved");
    // The number is the index of the item that is dragged. Both orders are tried, because by the
    // order of making alone the newer item would lie on top.
    QTest::newRow("the older onto the newer") << 0;
    QTest::newRow("the newer onto the older") << 1;
}

// A value dragged onto the place of another value is the one seen there, on its way and where
// it is put down, whichever of the two was made first.
void TestSchemeCanvas::movedItemLiesOverTheItemItIsPutOn()
{
    QFETCH(int, moved);
    SchemeModel *made = scheme(QStringLiteral("Наложение"));
    QList<IChannel *> channels;
    const QList<SchemeItemModel *> values
        = twoValues(made, QStringLiteral("Наложенный"), 0.2, &channels);
    for (int i = 0; i < 2; ++i)
        channels.at(i)->setValue(2000 + i, true, 0);
    SchemeForm *form = SchemeForm::instance();
    QVERIFY(showForMoving(form, made));
    SchemeGui *canvas = form->getCanvas();
    SchemeItemGui *taken = canvas->getItemMap().value(values.at(moved));
    SchemeItemGui *other = canvas->getItemMap().value(values.at(1 - moved));
    QVERIFY(taken && other);
    QTRY_VERIFY(taken->isVisible() && other->isVisible());
    // Both points lie 3 pixels inside their items, so the way between them is the distance of the
    // two corners, and the dragged item ends exactly on the other.
    const QPoint start = taken->mapTo(canvas, QPoint(3, 3));
    const QPoint end = other->mapTo(canvas, QPoint(3, 3));
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, start);
    // Four moves of a quarter of the way each, so the items overlap during the drag too and not
    // just at its end; the fourth reaches the end point.
    for (int step = 1; step <= 4; ++step) {
        QMouseEvent moving(QEvent::MouseMove, start + (end - start) * step / 4, Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &moving);
        // Drawn over the other item on its way.
        if (taken->geometry().intersects(other->geometry()))
            QCOMPARE(canvas->getPictureLabel()->childAt(taken->geometry().center()), taken);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, end);
    // The places are stored as fractions computed from whole pixels, so the two may differ
    // slightly after the drop; less than a hundredth is taken as the same place.
    QTRY_VERIFY(qAbs(values.at(moved)->getCoordX() - values.at(1 - moved)->getCoordX()) < 0.01);
    QVERIFY(taken->geometry().intersects(other->geometry()));
    QCOMPARE(canvas->getPictureLabel()->childAt(taken->geometry().center()), taken);
    form->hide();
}

void TestSchemeCanvas::itemWiderThanItsPictureShowsItsStartAndTheWholeInATip_data()
{
    QTest::addColumn<bool>("sideList");
    // At 0.9 a tenth of the width is left to the right of the point. A long caption has to be
    // shifted as well as cut to lie on the picture there.
    QTest::addColumn<double>("x");
    QTest::newRow("the side list's block, at the picture's left") << true << 0.0;
    QTest::newRow("the side list's block, at the picture's right") << true << 0.9;
    QTest::newRow("the window, at the picture's left") << false << 0.0;
    QTest::newRow("the window, at the picture's right") << false << 0.9;
}

// A caption too long for its picture in the item's font lies on the picture all the same: it
// shows its text from the start, cut at the end, and the whole text in its tool tip. The same
// text on a picture wide enough shows whole, without a tool tip.
void TestSchemeCanvas::itemWiderThanItsPictureShowsItsStartAndTheWholeInATip()
{
    QFETCH(bool, sideList);
    QFETCH(double, x);
    SchemeModel *made = scheme(QStringLiteral("Узкая"));
    made->setImageFile(picture(800, 500));
    const QString name = QStringLiteral("Температура B2A1");
    IChannel *named = channel(name);
    auto *caption = qobject_cast<SchemeItemSensorCaptionModel *>(
        app()->createObject(SchemeItemSensorCaptionModel::staticTypeName()));
    caption->setChannel(named);
    caption->setCoord(x, 0.4);
    // The text is meant to be a fifth of the picture's height. In the window the picture is 400 by
    // 250, so that is 50 pixels, too large for the whole name in that width.
    caption->setHeight(0.2);
    caption->setParentScheme(made);
    std::unique_ptr<SchemeGui> canvas;
    if (sideList) {
        // The side list's block is a canvas too and is kept as one, so the checks after this point
        // are the same for both. It derives its height from the given width, which is why it needs
        // no fixed label.
        canvas = std::make_unique<SchemeIcon>(made);
        canvas->setFixedWidth(300);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        canvas->relayout();
    } else {
        canvas = std::make_unique<SchemeGui>(made);
        QVERIFY(showAsInTheWindow(*canvas, QSize(420, 300)));
    }
    auto *widget = qobject_cast<SchemeItemGuiText *>(canvas->getItemMap().value(caption));
    QVERIFY(widget);
    QTRY_VERIFY(widget->isVisible());
    // The tool tip appears when the text has been cut, so waiting for it also waits for the layout
    // to have settled.
    QTRY_COMPARE(widget->toolTip(), name);
    const QRect rect = canvas->getPictureRect();
    const auto where = [widget, &rect] {
        return QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
            .arg(widget->x())
            .arg(widget->y())
            .arg(widget->width())
            .arg(widget->height())
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    };
    QVERIFY2(rect.contains(widget->geometry()), qPrintable(where()));
    // Read from its start: the first letters, then the mark of the cut.
    const QString shown = widget->text();
    // 0x2026 is the ellipsis. The start is checked by three letters alone, because where the text
    // is cut depends on the font and on the width.
    QVERIFY2(shown.startsWith(name.left(3)) && shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // The shortened text has to fit into the widget by its own measure; otherwise the ellipsis
    // would be there but cut off at the edge.
    QVERIFY2(widget->sizeHint().width() <= widget->width(), qPrintable(where()));
    // What a person sees at the item's left is the item.
    QCOMPARE(canvas->getPictureLabel()->childAt(widget->geometry().topLeft() + QPoint(2, 2)),
             widget);
    // Chosen, in its wider frame, it lies on the picture all the same.
    widget->setSelected(true);
    QVERIFY2(rect.contains(widget->geometry()), qPrintable(where()));
    // Released again, so the smaller text is measured inside the thin frame.
    widget->setSelected(false);

    // Smaller, the text fits and shows whole, the tool tip gone.
    caption->setHeight(0.03);
    // With 0.03 the text is meant to be 7.5 pixels high in the window. The full name has to come
    // back from the model, not from the shortened text the widget had.
    QTRY_COMPARE(widget->text(), name);
    QVERIFY(widget->toolTip().isEmpty());
    QVERIFY2(rect.contains(widget->geometry()), qPrintable(where()));
}

// A sensor added just left of another is placed where its caption, as long as it is drawn,
// covers none of the other's: each caption is read whole, from its start.
void TestSchemeCanvas::sensorAddedBesideAnotherLeavesItsCaptionInSight()
{
    SchemeModel *made = scheme(QStringLiteral("Рядом"));
    IChannel *first = channel(QStringLiteral("Температура B2A1"));
    IChannel *second = channel(QStringLiteral("Температура B2A2"));
    SchemeGui canvas(made);
    QVERIFY(showAsInTheWindow(canvas, QSize(640, 480)));
    const QRect rect = canvas.getPictureRect();
    const QPoint label = canvas.getPictureLabel()->pos();
    // The middle of the picture's width and a quarter of its height, which leaves room to the left
    // for the second sensor and beneath both for their values.
    const QPoint at = label + rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 4);
    canvas.addChannelItems(first, at);
    canvas.updateObject();
    int captionWidth = 0;
    for (SchemeItemGui *widget : canvas.getItemMap()) {
        QTRY_VERIFY(widget->isVisible());
        // The wider of the two items is measured as it is drawn, since the length of a caption
        // depends on the font of the machine.
        captionWidth = qMax(captionWidth, widget->width());
    }
    // The second's point lies left of the first's by less than the first's caption is wide,
    // room enough for a value with its unit.
    canvas.addChannelItems(second, at - QPoint(captionWidth - 40, 0));
    canvas.updateObject();
    // Two sensors with a caption and a value each.
    QCOMPARE(canvas.getItemMap().size(), 4);
    QLabel *picture = canvas.getPictureLabel();
    for (SchemeItemGui *widget : canvas.getItemMap())
        QTRY_VERIFY(widget->isVisible());
    for (SchemeItemGui *widget : canvas.getItemMap()) {
        auto *text = qobject_cast<SchemeItemGuiText *>(widget);
        QVERIFY(text);
        const QString whole = widget->getModel()->getItemText();
        // An item may still have been shortened to find room, and then it carries the whole text
        // in its tool tip; one without a tool tip has to show the text in full.
        if (widget->toolTip().isEmpty())
            QCOMPARE(text->text(), whole);
        // Its start and its end are this item's, not another's lying over it.
        const QRect g = widget->geometry();
        // Two points at half the height, 2 pixels in from the left and from the right. If another
        // item covered either end, childAt() would give that one instead.
        QVERIFY2(picture->childAt(g.topLeft() + QPoint(2, g.height() / 2)) == widget
                     && picture->childAt(g.topRight() + QPoint(-2, g.height() / 2)) == widget,
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                .arg(whole)
                                .arg(g.x())
                                .arg(g.y())
                                .arg(g.width())
                                .arg(g.height())));
    }
}

VELTONIMAR_TEST_MAIN(TestSchemeCanvas)
#include "tst_schemecanvas.moc"
