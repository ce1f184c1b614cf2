// Plant schemes and their items against the test database: items bind to their scheme and
// channel by id in every case, a scheme keeps its picture loaded and its items across a
// restart, fonts follow the picture height, and the item kinds say what they show.

#include "channels/ichannel.h"
#include "events/wrapeventlogger.h"
#include "flagscope.h"
#include "journalspy.h"
#include "model/objectstoreload.h"
#include "model/veltofile.h"
#include "modelfixture.h"
#include "scheme/schemeitemkinds.h"
#include "scheme/schememodel.h"
#include "testapplication.h"

#include <QFontMetrics>
#include <QImage>
#include <QtTest>

// Checks scheme and item models by creating them, changing them through their setters or stored
// parameters, and reading the result back from the object, the journal or a reload. Most tests
// make their objects through the application, which stores them in the database that one shared
// fixture opens for the whole run; tests of defaults, fonts and placeholders put models on the
// stack instead. The fixture is set up once before the first test and torn down after the last.
// Between tests the live objects and their rows are removed, so each test can count items and
// journal entries from zero.
class TestSchemeModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void newSchemeAndItemStartWithTheirDefaults();
    void itemBindsToWhatItsSchemeIdNames_data();
    void itemBindsToWhatItsSchemeIdNames();
    void itemMovingBetweenSchemesUpdatesBoth();
    void pictureIsStoredOnceBoundAndJournaled();
    void schemeWithItemsSurvivesARestart();
    void itemsArrivingBeforeTheirSchemeBindToItLater();
    void deletedSchemeTakesItsItemsThroughTheApplication();
    void infoNamesPictureAndChannels();
    void fontFollowsThePictureHeight_data();
    void fontFollowsThePictureHeight();
    void chosenFontBecomesAHeightButNeverOnAnEmptyPicture();
    void kindsWithoutAChannelShowTheirPlaceholders();
    void valueItemTakesTheSchemesDigits();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Returns null when the application makes no object or one of another type; the name is set
    // only on success. Naming is itself a parameter change, so tests that count journal entries
    // create their spy after this call.
    SchemeModel *scheme(const QString &name)
    {
        auto *made = qobject_cast<SchemeModel *>(app()->createObject(QStringLiteral("scheme")));
        if (made)
            made->setSchemeName(name);
        return made;
    }
    // Each kind supplies its own type name, so the string given to the application and the class
    // cast to cannot drift apart. An object of another class comes back as null.
    template<class Kind> Kind *item()
    {
        return qobject_cast<Kind *>(app()->createObject(Kind::staticTypeName()));
    }
    // Writes a one-colour picture into the fixture's directory and returns its path, or an empty
    // string when saving fails. QImage picks the format from the name's suffix, so the name needs
    // one such as ".png".
    QString picture(const QString &name, const QColor &colour, int width = 40, int height = 20)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = fixture.dir.path() + QLatin1Char('/') + name;
        return image.save(path) ? path : QString();
    }

    ModelFixture fixture;
};

void TestSchemeModel::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The fixture reports failure as text, so an empty string means success and anything else
    // becomes the message of the failed check. The connector is opened only after this, and the
    // option ids are loaded last.
    const QString failed = fixture.setUp(QStringLiteral("schememodel"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
}

void TestSchemeModel::cleanup()
{
    // Live objects go first, then their rows. This call leaves the rows in place, which the
    // restart test relies on, so the tables have to be emptied separately. Rows of actualoptions
    // refer to options and objects by id and are therefore deleted before them.
    fixture.deleteObjects(app());
    for (const char *table : {"actualoptions", "options", "objects", "files"})
        QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
}

void TestSchemeModel::cleanupTestCase()
{
    fixture.tearDown();
}

void TestSchemeModel::newSchemeAndItemStartWithTheirDefaults()
{
    SchemeModel fresh;
    QCOMPARE(fresh.getCaption(), QString());
    // Zero stands for "no picture" here, and likewise for "no scheme" and "no channel" in the
    // item's ids below.
    QCOMPARE(fresh.getImageId(), 0);
    QCOMPARE(fresh.getOrder(), -1);
    QCOMPARE(fresh.getKolVoZnakov(), 2);
    QVERIFY(fresh.getImage().isNull());
    QCOMPARE(fresh.itemCount(), 0);
    SchemeItemAnalogSensorModel value;
    QCOMPARE(value.getSchemeId(), 0);
    QCOMPARE(value.getChannelId(), 0);
    QCOMPARE(value.getCoordX(), 0.0);
    QCOMPARE(value.getHeight(), 0.05);
    QCOMPARE(value.getCaption(), QStringLiteral("SchemeItem"));
    QVERIFY(!value.getScheme());
    QVERIFY(!value.isDeleted());
}

void TestSchemeModel::itemBindsToWhatItsSchemeIdNames_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("a scheme") << "scheme" << true << false;
    // The second and third rows differ in one point: an id that names nothing deletes the item,
    // while an id of an existing object of the wrong type only leaves it unattached.
    QTest::newRow("no object") << "nothing" << false << true;
    QTest::newRow("an object that is not a scheme") << "channel" << false << false;
    QTest::newRow("none, set as null") << "null" << false << false;
}

void TestSchemeModel::itemBindsToWhatItsSchemeIdNames()
{
    QFETCH(QString, names);
    QFETCH(bool, attached);
    QFETCH(bool, deleted);
    SchemeModel *target = scheme(QStringLiteral("Цех"));
    // A real channel is made for every row, so that the "channel" row has the id of an existing
    // object that is no scheme.
    auto *other = app()->createObject(QStringLiteral("channel_temperature"));
    auto *made = item<SchemeItemSensorCaptionModel>();
    QVERIFY(target && other && made);
    // The setter takes a scheme pointer, so it can express only a scheme or none. The two wrong
    // ids are written as text into the stored parameter, the one way here to name a missing object
    // or a channel.
    if (names == QLatin1String("scheme"))
        made->setParentScheme(target);
    else if (names == QLatin1String("nothing"))
        made->findParamByName(QStringLiteral("schItem.schemeID"))->setFromString("99999");
    else if (names == QLatin1String("channel"))
        made->findParamByName(QStringLiteral("schItem.schemeID"))
            ->setFromString(QString::number(other->getId()));
    else
        made->setParentScheme(nullptr);
    QCOMPARE(made->getScheme() == target, attached);
    QCOMPARE(target->itemCount(), attached ? 1 : 0);
    // The item is read again after the row that deletes it, so deletion has to mark the object and
    // not free it at once.
    QCOMPARE(made->isDeleted(), deleted);
}

void TestSchemeModel::itemMovingBetweenSchemesUpdatesBoth()
{
    SchemeModel *a = scheme(QStringLiteral("А"));
    SchemeModel *b = scheme(QStringLiteral("Б"));
    auto *made = item<SchemeItemAnalogSensorModel>();
    made->setParentScheme(a);
    // The spies start after the first binding, so they count only what the move itself emits. The
    // check asks for at least one signal from each list and leaves the exact number open.
    QSignalSpy aUpdated(&a->getItemList(), &DBParamContainerList::updated);
    QSignalSpy bUpdated(&b->getItemList(), &DBParamContainerList::updated);
    made->setParentScheme(b);
    QCOMPARE(a->itemCount(), 0);
    QCOMPARE(b->itemCount(), 1);
    QVERIFY(aUpdated.count() >= 1 && bUpdated.count() >= 1);
    // The same scheme again: nothing is attached anew.
    bUpdated.clear();
    made->setParentScheme(b);
    QCOMPARE(bUpdated.count(), 0);
}

void TestSchemeModel::pictureIsStoredOnceBoundAndJournaled()
{
    SchemeModel *made = scheme(QStringLiteral("С картинкой"));
    const QString path = picture(QStringLiteral("plant.png"), Qt::green);
    QVERIFY(!path.isEmpty());
    // Created after the scheme was named, so the single entry expected below comes from the
    // picture alone.
    JournalSpy journal;
    made->setImageFile(path);
    QVERIFY(made->getImageId() > 0);
    QCOMPARE(made->getImage().size(), QSize(40, 20));
    QCOMPARE(made->getImageFile()->getId(), made->getImageId());
    QCOMPARE(journal.argsOf(QStringLiteral("Изменение параметра")).size(), 1);
    // The same picture under another name: the same file, nothing journaled.
    QVERIFY(QFile::copy(path, fixture.dir.path() + QStringLiteral("/copy.png")));
    // The copy has the same bytes under a new name. An unchanged id shows that pictures are
    // matched by content, and the journal count staying at 1 shows that setting an equal picture
    // is no change.
    const int id = made->getImageId();
    made->setImageFile(fixture.dir.path() + QStringLiteral("/copy.png"));
    QCOMPARE(made->getImageId(), id);
    QCOMPARE(journal.argsOf(QStringLiteral("Изменение параметра")).size(), 1);
    // New bytes of the file reach the scheme's image.
    QImage wide(60, 10, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && wide.save(&buffer, "PNG"));
    // Only the file object is changed, with no new call on the scheme; its image must still go
    // from 40 x 20 to 60 x 10.
    QVERIFY(made->getImageFile()->setData(png));
    QCOMPARE(made->getImage().size(), QSize(60, 10));
    // A path that is no file clears the picture.
    made->setImageFile(fixture.dir.path() + QStringLiteral("/no such picture.png"));
    QCOMPARE(made->getImageId(), 0);
    QVERIFY(made->getImage().isNull());
}

void TestSchemeModel::schemeWithItemsSurvivesARestart()
{
    SchemeModel *made = scheme(QStringLiteral("Хранимая"));
    IChannel *channel
        = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    QVERIFY(made && channel);
    channel->setName(QStringLiteral("Т1"));
    made->setImageFile(picture(QStringLiteral("kept.png"), Qt::blue, 30, 30));
    // The stored values differ from the defaults: 1 digit against 2, height 0.1 against 0.05, a 30
    // x 30 picture against none. A reload that fell back to defaults would fail the checks below.
    made->setKolVoZnakov(1);
    auto *value = item<SchemeItemAnalogSensorModel>();
    value->setChannel(channel);
    value->setCoord(0.25, 0.75);
    value->setHeight(0.1);
    value->setParentScheme(made);
    // The ids are taken while the objects live, since the pointers are no longer usable after the
    // deletion that stands for the program's stop.
    const int schemeId = made->getId();
    const int itemId = value->getId();
    const int channelId = channel->getId();
    fixture.deleteObjects(app());

    {
        // The flag covers the load alone: the braces end its scope before the checks. While it is
        // set, an item whose scheme has not been loaded yet is not deleted for naming a missing
        // object.
        FlagScope loading(WrapEventLogger::startupLoading, true);
        QVERIFY(loadObjects(0));
    }
    SchemeModel *loaded = app()->getScheme(schemeId);
    QVERIFY(loaded);
    QCOMPARE(loaded->getCaption(), QStringLiteral("Хранимая"));
    QCOMPARE(loaded->getKolVoZnakov(), 1);
    QCOMPARE(loaded->itemCount(), 1);
    auto *back = qobject_cast<SchemeItemAnalogSensorModel *>(app()->getObject(itemId));
    QVERIFY(back);
    QCOMPARE(back->getScheme(), loaded);
    QCOMPARE(back->getChannelId(), channelId);
    QVERIFY(back->getChannel());
    QCOMPARE(back->getCoordX(), 0.25);
    QCOMPARE(back->getCoordY(), 0.75);
    QCOMPARE(back->getHeight(), 0.1);
    QCOMPARE(loaded->getImage().size(), QSize(30, 30));
}

void TestSchemeModel::itemsArrivingBeforeTheirSchemeBindToItLater()
{
    SchemeModel *made = scheme(QStringLiteral("Поздняя"));
    auto *caption = item<SchemeItemSensorCaptionModel>();
    caption->setParentScheme(made);
    const int schemeId = made->getId();
    // The item's id names no object yet while objects arrive: it waits, undeleted.
    FlagScope loading(WrapEventLogger::startupLoading, true);
    SchemeItemSensorCaptionModel early;
    // The offsets keep both ids apart from the scheme just made: with scheme 12 the item becomes
    // 1012 and names scheme 512, which does not exist.
    early.setId(schemeId + 1000);
    // The value comes in by the loading call, where the binding test uses setFromString. The item
    // is declared after the flag's scope object, so it is also destroyed while the flag is still
    // set.
    early.findParamByName(QStringLiteral("schItem.schemeID"))
        ->loadFromString(QString::number(schemeId + 500));
    QVERIFY(!early.isDeleted());
    QVERIFY(!early.getScheme());
}

void TestSchemeModel::deletedSchemeTakesItsItemsThroughTheApplication()
{
    SchemeModel *made = scheme(QStringLiteral("Удаляемая"));
    auto *value = item<SchemeItemAnalogSensorModel>();
    auto *caption = item<SchemeItemSensorCaptionModel>();
    value->setParentScheme(made);
    caption->setParentScheme(made);
    // Both ids are kept because the item pointers must not be used once the scheme has been
    // deleted.
    const int valueId = value->getId();
    const int captionId = caption->getId();
    JournalSpy journal;
    app()->delObject(made, nullptr);
    QVERIFY(!app()->getObject(valueId));
    QVERIFY(!app()->getObject(captionId));
    // Three entries: one for the scheme and one for each of its two items, so the items' deletion
    // is journaled like any other.
    QCOMPARE(journal.texts().count(QStringLiteral("Удаление объекта")), 3);
}

void TestSchemeModel::infoNamesPictureAndChannels()
{
    SchemeModel *made = scheme(QStringLiteral("Инфо"));
    // With no picture and no items both headings remain, each followed by nothing but its line
    // break.
    QCOMPARE(made->getInfo(),
             QStringLiteral("Схема: Инфо (%1)\nИзображение: \nСписок каналов на "
                            "схеме: \n")
                 .arg(made->getId()));
    IChannel *channel
        = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_humidity")));
    channel->setName(QStringLiteral("Влажность цеха"));
    auto *bound = item<SchemeItemAnalogSensorModel>();
    bound->setChannel(channel);
    bound->setParentScheme(made);
    auto *unbound = item<SchemeItemSensorCaptionModel>();
    unbound->setParentScheme(made);
    made->setImageFile(picture(QStringLiteral("info.png"), Qt::white));
    const QString info = made->getInfo();
    QVERIFY2(info.contains(QStringLiteral("Изображение: ") + made->getImageFile()->getCaption()
                           + QLatin1Char('\n')),
             qPrintable(info));
    // The item without a channel still gets a line, shown as dashes. The value item comes first
    // both by attachment and by getOrder (0 against the caption's 1), so this does not tell which
    // of the two decides the order.
    QVERIFY2(info.endsWith(QStringLiteral("    Влажность цеха\n    -----\n")), qPrintable(info));
    // The application's text is this one scheme's text plus a line break, which holds only because
    // no scheme is left over from an earlier test.
    QCOMPARE(app()->getSchemeInfo(), info + QLatin1Char('\n'));
}

void TestSchemeModel::fontFollowsThePictureHeight_data()
{
    // In the last column -2 is this test's own mark for "check the fit, not a fixed size", while
    // -1 is what QFont returns as the point size of a font set in pixels.
    QTest::addColumn<QString>("fontText");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("pictureHeight");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QFont reference(QStringLiteral("DejaVu Sans"), 12);
    // Measured at run time because line heights depend on the installed fonts. A height of 19,
    // say, gives a picture of 190, and 190 * 0.1 is 19 again, so the 12 points must stay.
    const int lineHeight = QFontMetrics(reference).height();
    QTest::newRow("empty text is Arial") << QString() << 0.05 << 400 << "Arial" << -2;
    QTest::newRow("no picture height") << reference.toString() << 0.05 << 0 << "DejaVu Sans" << 1;
    QTest::newRow("already at its height")
        << reference.toString() << 0.1 << lineHeight * 10 << "DejaVu Sans" << 12;
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(15);
    QTest::newRow("pixel size stays") << pixels.toString() << 0.5 << 400 << "DejaVu Sans" << -1;
}

void TestSchemeModel::fontFollowsThePictureHeight()
{
    QFETCH(QString, fontText);
    QFETCH(double, height);
    QFETCH(int, pictureHeight);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    SchemeItemSensorCaptionModel made;
    made.setFont(fontText);
    made.setHeight(height);
    const QFont font = made.getFont(pictureHeight);
    QCOMPARE(font.family(), family);
    // Truncated to whole pixels: 400 * 0.05 gives 20. A picture height of 0 gives 0, which no font
    // fits, and the row for it expects the size to stop at 1 point.
    const int target = int(pictureHeight * height);
    if (pointSize == -2) {
        // Grown or shrunk to the largest size whose line height fits.
        QVERIFY(QFontMetrics(font).height() <= target);
        QFont larger = font;
        larger.setPointSize(font.pointSize() + 1);
        QVERIFY(QFontMetrics(larger).height() > target);
    } else {
        QCOMPARE(font.pointSize(), pointSize);
    }
    // Asked again, the same answer.
    QCOMPARE(made.getFont(pictureHeight), font);
}

void TestSchemeModel::chosenFontBecomesAHeightButNeverOnAnEmptyPicture()
{
    SchemeItemSensorCaptionModel made;
    const QFont chosen(QStringLiteral("DejaVu Sans"), 14);
    // The height is the font's line height divided by the picture height, so a picture of height 0
    // would mean a division by zero. The call must then leave both the height and the font text as
    // they were.
    made.setFontAndHeight(chosen, 0);
    QCOMPARE(made.getHeight(), 0.05);
    QCOMPARE(made.getFontText(), QString());
    made.setFontAndHeight(chosen, 400);
    QCOMPARE(made.getFontText(), chosen.toString());
    // A line height of 22, for example, on a picture of 400 gives 0.055.
    QCOMPARE(made.getHeight(), QFontMetrics(chosen).height() / 400.0);
    QVERIFY(std::isfinite(made.getHeight()));
}

void TestSchemeModel::kindsWithoutAChannelShowTheirPlaceholders()
{
    SchemeItemAnalogSensorModel value;
    SchemeItemSensorCaptionModel caption;
    SchemeItemIconSensorModel icon;
    // Without a channel each kind has its own answer: the value an error mark on red, the caption
    // dashes and no state colour, the icon no text at all.
    QCOMPARE(value.getItemText(), QStringLiteral("-E-"));
    QCOMPARE(value.getStateColor(), QStringLiteral("red"));
    QCOMPARE(value.getBkgColor(), QStringLiteral("red"));
    QCOMPARE(value.getFontColor(), QStringLiteral("black"));
    QCOMPARE(caption.getItemText(), QStringLiteral("-----"));
    QCOMPARE(caption.getStateColor(), QString());
    QCOMPARE(icon.getItemText(), QString());
    QCOMPARE(value.getOrder(), 0);
    QCOMPARE(caption.getOrder(), 1);
    QCOMPARE(icon.getOrder(), 0);
}

void TestSchemeModel::valueItemTakesTheSchemesDigits()
{
    IChannel *channel
        = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    SchemeModel *made = scheme(QStringLiteral("Цифры"));
    auto *value = item<SchemeItemAnalogSensorModel>();
    value->setChannel(channel);
    // Not yet on a scheme, the item uses two digits, the same number a new scheme starts with.
    QCOMPARE(value->getItemText(), channel->getValueText(2));
    value->setParentScheme(made);
    // Changed after the item was attached, so the item has to ask its scheme for the digits each
    // time and not keep the number it was bound with.
    made->setKolVoZnakov(0);
    QCOMPARE(value->getItemText(), channel->getValueText(0));
    auto *caption = item<SchemeItemSensorCaptionModel>();
    caption->setChannel(channel);
    // Renamed after binding for the same reason: the caption must follow the channel's present
    // name.
    channel->setName(QStringLiteral("Подпись"));
    QCOMPARE(caption->getItemText(), QStringLiteral("Подпись"));
}

// The moc include has to follow in this source file, because the class with Q_OBJECT is declared
// here and not in a header.
VELTONIMAR_TEST_MAIN(TestSchemeModel)
#include "tst_schememodel.moc"
