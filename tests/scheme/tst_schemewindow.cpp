// The real program on a virtual display of 1280 x 800, used as an operator uses a plant scheme:
// an instrument with two sensors polled over a stored RTU-over-TCP line, a scheme with the
// caption and the value of each sensor's temperature on a picture, and a second scheme. The
// administrator ticks "Перемещать датчики" and drags the first sensor's value to another place,
// leaves the scheme (the devices list and a device's editor, the journal, the other scheme) and
// comes back, three times; then the program is stopped and started again. After every return
// each value item shows its channel's live value in its state's colour, read off the screen:
// the moved one where it was put, the other where it stood, one of them in alarm, then the
// other. The pictures of the scheme with the moved sensor in alarm are kept.

#include "base/deploymentsecrets.h"
#include "modbussimulator.h"
#include "model/veltofile.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int connectionId = 700;
constexpr int deviceId = 701;
constexpr int pictureId = 710;
constexpr int schemeId = 711;
constexpr int otherSchemeId = 712;
constexpr int firstItemId = 720;
// The first sensor's value item.
constexpr int movedItemId = firstItemId + 1;

// The scheme's picture, and the grounds the program gives a channel's label in the normal and
// in the alarm state.
const QColor pictureColour(170, 200, 230);
const QColor normalGround(0xAB, 0xDD, 0xAB);
const QColor alarmGround(0xFF, 0x78, 0x78);

// Places of the window at 1280 x 800, taken from the screen with the window moved to the top
// left corner (its client area then starts at (2, 20)).
const QPoint clientOrigin(2, 20);
const QPoint schemesTab(33, 130);
const QPoint devicesTab(33, 220);
const QPoint journalTab(33, 310);
const QPoint firstBlock(96, 47); // the caption of the first block of a side list
const QPoint otherScheme(110, 382);
const QPoint moveCheckBox(1043, 415);
const QPoint addButton(1208, 553);
// The ground of a caption, which gives no colours of its own.
const QColor captionGround(0xD3, 0xD3, 0xD3);

QByteArray png(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The channel the device bound at that index, by its stored binding.
int channelAt(const TestDatabase &db, int device, int index)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT a.objectID AS id FROM `%1`.actualoptions a "
                       "JOIN `%1`.options v ON v.id = a.curID "
                       "JOIN `%1`.optionsname n ON n.id = a.optionID "
                       "JOIN `%1`.objects o ON o.id = a.objectID "
                       "WHERE o.deleted = 0 AND n.shortName = 'channel.deviceIDAndIndex' "
                       "AND v.newValue = ?")
            .arg(db.name()),
        {QString::number((device << 8) | index)});
    return rows.isEmpty() ? 0 : rows.first().value("id").toInt();
}

bool alike(QRgb pixel, const QColor &colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 10 && qAbs(qGreen(pixel) - colour.green()) <= 10
        && qAbs(qBlue(pixel) - colour.blue()) <= 10;
}

// Where the picture of the scheme window lies on the screen: the right half's pixels of the
// picture's colour.
QRect pictureOnScreen(const QImage &screen)
{
    QRect found;
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 540; x < screen.width(); x += 2)
            if (alike(screen.pixel(x, y), pictureColour))
                found |= QRect(x, y, 1, 1);
    return found;
}

// The pieces of one colour inside the area that are large enough to be a label's ground.
QList<QRect> patches(const QImage &screen, const QRect &area, const QColor &colour)
{
    const QRect inside = area.intersected(screen.rect());
    QVector<char> seen(inside.width() * inside.height(), 0);
    const auto index = [&](int x, int y) {
        return (y - inside.top()) * inside.width() + (x - inside.left());
    };
    QList<QRect> found;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (seen[index(x, y)] || !alike(screen.pixel(x, y), colour))
                continue;
            QRect box;
            int count = 0;
            QVector<QPoint> stack {QPoint(x, y)};
            seen[index(x, y)] = 1;
            while (!stack.isEmpty()) {
                const QPoint p = stack.takeLast();
                box |= QRect(p, QSize(1, 1));
                ++count;
                for (const QPoint &step :
                     {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint next = p + step;
                    if (!inside.contains(next) || seen[index(next.x(), next.y())]
                        || !alike(screen.pixel(next), colour))
                        continue;
                    seen[index(next.x(), next.y())] = 1;
                    stack.append(next);
                }
            }
            if (count >= 60)
                found.append(box);
        }
    return found;
}

// The patches that lie inside no other one: the grounds of labels, without the closed parts of
// large letters drawn on them.
QList<QRect> outermost(const QList<QRect> &found)
{
    QList<QRect> kept;
    for (const QRect &patch : found)
        if (std::none_of(found.cbegin(), found.cend(), [&patch](const QRect &other) {
                return other != patch && other.contains(patch);
            }))
            kept.append(patch);
    return kept;
}

bool canRead()
{
    return !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
}

// The digits tesseract reads in a part of a picture, upscaled; empty when nothing was read.
QString digitsIn(const QString &path, const QRect &part)
{
    const QString large = path + QStringLiteral(".part.png");
    if (QProcess::execute(QStringLiteral("convert"),
                          {path, QStringLiteral("-crop"),
                           QStringLiteral("%1x%2+%3+%4")
                               .arg(part.width())
                               .arg(part.height())
                               .arg(part.x())
                               .arg(part.y()),
                           QStringLiteral("-resize"), QStringLiteral("400%"), large})
        != 0)
        return QString();
    QProcess ocr;
    ocr.start(QStringLiteral("tesseract"),
              {large, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("7")});
    if (!ocr.waitForFinished(60000))
        return QString();
    QFile::remove(large);
    QString digits;
    for (const QChar c : QString::fromUtf8(ocr.readAllStandardOutput()))
        if (c.isDigit())
            digits += c;
    return digits;
}

// What a test runs on: a database of its own, the station's program on it, the line the
// instrument answers on, and the sensors' temperature channels once they are made.
struct Plant
{
    Plant(const QString &database, const QString &name)
        : db(database),
          station(db, QStringLiteral(VELTONIMAR_PROGRAM), name),
          simulator(ModbusSimulator::Link::RtuOverTcp)
    { }
    TestDatabase db;
    Station station;
    ModbusSimulator simulator;
    int first = 0;
    int second = 0;
};

} // namespace

class TestSchemeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void movedSensorGoesOnShowingItsValueAndAlarmColour();
    void sensorAddedBesideAnotherLeavesTheOthersCaptionWhole();

private:
    // The instrument with its two sensors polled by the station's database, run once so that
    // the sensors' temperature channels exist; their ids.
    void makeChannels(Plant &plant);
    // The program on the display, started, placed and logged in as the administrator.
    void startAsAdministrator(Station &station, TestDatabase &db,
                              std::unique_ptr<QProcess> *program);
    // A picture of the screen; its path.
    QString picture(const QString &name);
    // Whether the screen shows a label of the colour around the point, and, where the text
    // can be read, with the value's digits in it. What was seen goes into *seen.
    bool shows(const QString &path, const QPoint &centre, const QColor &ground,
               const QString &digits, QString *seen);
    // Waits until both value items show their channels' values and colours.
    bool bothShow(const QPoint &moved, const QColor &movedGround, const QString &movedDigits,
                  const QPoint &still, const QColor &stillGround, const QString &stillDigits,
                  const QString &name);
    void clickAt(const QPoint &screen, int button = 1);
    bool placeWindow(qint64 pid);
    void setValues(int first, int second);

    VirtualDisplay display;
    QString window;
    QPoint offset;
    QString pictures;
    std::shared_ptr<VeltoInstrument> instrument;
};

void TestSchemeWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is missing")));
    pictures = qEnvironmentVariable("VELTONIMAR_SCREENSHOTS",
                                    qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QVERIFY(QDir().mkpath(pictures));
}

QString TestSchemeWindow::picture(const QString &name)
{
    const QString path
        = pictures + QStringLiteral("/schemewindow-") + name + QStringLiteral(".png");
    return display.screenshot(path) ? path : QString();
}

bool TestSchemeWindow::shows(const QString &path, const QPoint &centre, const QColor &ground,
                             const QString &digits, QString *seen)
{
    const QImage screen(path);
    const QRect area = pictureOnScreen(screen);
    if (area.isEmpty()) {
        *seen = QStringLiteral("no scheme picture on the screen");
        return false;
    }
    for (const QRect &patch : patches(screen, area, ground)) {
        if (!patch.adjusted(-8, -8, 8, 8).contains(centre))
            continue;
        const QString read = canRead() ? digitsIn(path, patch.adjusted(-2, -2, 2, 2)) : QString();
        *seen = QStringLiteral("%1,%2 %3x%4 reads \"%5\"")
                    .arg(patch.x())
                    .arg(patch.y())
                    .arg(patch.width())
                    .arg(patch.height())
                    .arg(read);
        // Without the reader the colour at the place is all that is checked.
        return !canRead() || read.contains(digits);
    }
    *seen = QStringLiteral("no label of %1 at %2,%3")
                .arg(ground.name())
                .arg(centre.x())
                .arg(centre.y());
    return false;
}

bool TestSchemeWindow::bothShow(const QPoint &moved, const QColor &movedGround,
                                const QString &movedDigits, const QPoint &still,
                                const QColor &stillGround, const QString &stillDigits,
                                const QString &name)
{
    QString seenMoved;
    QString seenStill;
    const bool ok = waitUntil(
        [&] {
            const QString path = picture(name);
            return !path.isEmpty() && shows(path, moved, movedGround, movedDigits, &seenMoved)
                && shows(path, still, stillGround, stillDigits, &seenStill);
        },
        90000);
    if (!ok)
        qWarning().noquote() << name << "moved:" << seenMoved << "| unmoved:" << seenStill;
    return ok;
}

void TestSchemeWindow::clickAt(const QPoint &screen, int button)
{
    const QPoint at = screen + offset;
    display.xdotool(
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    display.xdotool({QStringLiteral("click"), QString::number(button)});
    QTest::qWait(1500);
}

bool TestSchemeWindow::placeWindow(qint64 pid)
{
    window = display.waitForWindow(pid, QStringLiteral("Вельтонимар ЗРВ"), 90000);
    if (window.isEmpty())
        return false;
    QTest::qWait(1500);
    display.xdotool(
        {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    display.xdotool(
        {QStringLiteral("windowsize"), window, QStringLiteral("1280"), QStringLiteral("780")});
    QTest::qWait(1500);
    const QRect frame = display.geometry(window);
    offset = frame.topLeft() - clientOrigin;
    return frame.isValid();
}

void TestSchemeWindow::setValues(int first, int second)
{
    instrument->setValues(0, qint16(first), 4530, 0x0201);
    instrument->setValues(1, qint16(second), 5120, 0x0201);
}

void TestSchemeWindow::makeChannels(Plant &plant)
{
    QVERIFY(plant.db.isValid());
    QVERIFY(plant.station.isValid());
    TestDatabase &db = plant.db;
    Station &station = plant.station;
    ModbusSimulator &simulator = plant.simulator;
    instrument = std::make_shared<VeltoInstrument>(2);

    instrument->setSerial(0, {0, 0, 0, 0xA1B1});
    instrument->setSerial(1, {0, 0, 0, 0xA1B2});
    // A temperature above 80.00 is above the instrument's own maximum: an alarm.
    instrument->setDeviceRanges(0, -4000, 8000, 0, 10000);
    instrument->setDeviceRanges(1, -4000, 8000, 0, 10000);
    setValues(2150, 2370);
    simulator.addDevice(1, instrument);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    QVERIFY(makeStationDatabase(db, station));
    QVERIFY2(storeObjects(db,
                          {storedConnection(connectionId, simulator),
                           {deviceId,
                            VeltoDevice::staticTypeName(),
                            {{"device.name", "Цех 1"},
                             {"device.state", "1"},
                             {"device.address", "1"},
                             {"device.pollServiceID", QString::number(connectionId)},
                             {"device.readTime", "300"}}}}),
             qPrintable(db.lastAdminError()));
    // A first run makes the sensors' channels.
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool made = waitUntil(
            [&] {
                plant.first = channelAt(db, deviceId, 0);
                plant.second = channelAt(db, deviceId, 2);
                return plant.first && plant.second;
            },
            90000);
        QCOMPARE(stopProcess(run.get()), 0);
        QVERIFY2(made, run->readAll().right(3000).constData());
    }
}

void TestSchemeWindow::startAsAdministrator(Station &station, TestDatabase &db,
                                            std::unique_ptr<QProcess> *program)
{
    // This process reads the installation's default password from the program's file.
    const QString deployment = station.configDir() + QStringLiteral("/KorvathWorks/deployment.ini");
    qputenv("VELTONIMAR_DEPLOYMENT", deployment.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
    // Each test has a display of its own.
    display.stop();
    QVERIFY(display.start(QStringLiteral("1280x800x24")));
    program->reset(
        display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM), station, deployment, {}));
    QProcess *run = program->get();
    QVERIFY(run->waitForStarted());
    QVERIFY2(placeWindow(run->processId()), run->readAll().constData());
    QVERIFY(waitForJournalRecord(
        db, QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%"), 60000));

    // The administrator logs in: a right press on the tab bar, "Смена пользователя", the
    // default password, the warning about it answered.
    clickAt(QPoint(30, 40), 3);
    display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    const QString login = display.waitForWindow(
        run->processId(), QStringLiteral("Смена пользователя"), 20000, window);
    QVERIFY(!login.isEmpty());
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), login});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    display.xdotool({QStringLiteral("type"), DeploymentSecrets::defaultPassword()});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(waitForJournalRecord(db, QStringLiteral("Смена пользователя Администратор"), 20000));
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(1000);
}

void TestSchemeWindow::movedSensorGoesOnShowingItsValueAndAlarmColour()
{
    Plant plant(QStringLiteral("scheme_window"), QStringLiteral("SchemeWindow"));
    makeChannels(plant);
    if (QTest::currentTestFailed())
        return;
    TestDatabase &db = plant.db;
    Station &station = plant.station;
    // The scheme: each temperature's caption with its value below, on a picture; and a second
    // scheme to go to.
    const QByteArray image = png(800, 500, pictureColour);
    QList<StoredObject> objects {
        {pictureId,
         VeltoFile::staticTypeName(),
         {{"file.extension", "png"}, {"file.hash", VeltoFile::getDataHash(image)}}},
        {schemeId,
         QStringLiteral("scheme"),
         {{"scheme.schemeName", "Цех"}, {"scheme.imageID", QString::number(pictureId)}}},
        {otherSchemeId, QStringLiteral("scheme"), {{"scheme.schemeName", "Склад"}}}};
    int id = firstItemId;
    for (int channel : {plant.first, plant.second}) {
        const QString x = channel == plant.first ? QStringLiteral("0.15") : QStringLiteral("0.55");
        objects.append({id++,
                        QStringLiteral("scheme_item_caption"),
                        {{"schItem.schemeID", QString::number(schemeId)},
                         {"schItem.channelID", QString::number(channel)},
                         {"schItem.coordX", x},
                         {"schItem.coordY", "0.3"}}});
        objects.append({id++,
                        QStringLiteral("scheme_item_analog"),
                        {{"schItem.schemeID", QString::number(schemeId)},
                         {"schItem.channelID", QString::number(channel)},
                         {"schItem.coordX", x},
                         {"schItem.coordY", "0.4"}}});
    }
    QVERIFY2(storeObjects(db, objects), qPrintable(db.lastAdminError()));
    QVERIFY(db.adminExec(
        QStringLiteral("INSERT INTO `%1`.files (id, bytes) VALUES (?, ?)").arg(db.name()),
        {pictureId, QString::fromLatin1(image.toBase64())}));

    std::unique_ptr<QProcess> program;
    startAsAdministrator(station, db, &program);
    if (QTest::currentTestFailed())
        return;
    const QString deployment = station.configDir() + QStringLiteral("/KorvathWorks/deployment.ini");

    // The scheme from its block in the list of schemes; its two values as they come first.
    clickAt(schemesTab);
    clickAt(firstBlock);
    QList<QRect> values;
    QVERIFY(waitUntil(
        [&] {
            const QString path = picture(QStringLiteral("opened"));
            const QImage screen(path);
            values = patches(screen, pictureOnScreen(screen), normalGround);
            return values.size() == 2;
        },
        30000));
    std::sort(values.begin(), values.end(),
              [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
    QPoint moved = values.at(0).center();
    const QPoint still = values.at(1).center();
    clickAt(moveCheckBox);

    const QList<QPoint> drags {{0, 80}, {60, 30}, {-40, -50}};
    for (int pass = 0; pass < drags.size(); ++pass) {
        // A drag of the first sensor's value, as a hand does it.
        const QString storedY = db.storedOption(movedItemId, QStringLiteral("schItem.coordY"));
        const QPoint from = moved + offset;
        const QPoint to = from + drags.at(pass);
        display.xdotool(
            {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
        QTest::qWait(300);
        display.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + drags.at(pass) * step / 4;
            QTest::qWait(100);
            display.xdotool(
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        }
        QTest::qWait(200);
        display.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QTest::qWait(500);
        moved = to - offset;
        const bool stored = waitUntil(
            [&] {
                return db.storedOption(movedItemId, QStringLiteral("schItem.coordY")) != storedY;
            },
            15000);
        QVERIFY2(stored,
                 qPrintable(QStringLiteral("the drag of pass %1 was not stored; see %2")
                                .arg(pass + 1)
                                .arg(picture(QStringLiteral("pass%1-not-stored").arg(pass + 1)))));

        // Away from the scheme and back: a device's editor, the journal, the other scheme.
        if (pass == 0) {
            clickAt(devicesTab);
            clickAt(firstBlock);
            clickAt(schemesTab);
        } else if (pass == 1) {
            clickAt(journalTab);
            clickAt(schemesTab);
        } else {
            clickAt(otherScheme);
        }
        clickAt(firstBlock);

        // The moved sensor in alarm, the other normal; then the other way round.
        const QString tag = QString::number(pass + 1);
        setValues(9010 + 10 * pass, 2310 + 10 * pass);
        QVERIFY(bothShow(moved, alarmGround, QString::number(9010 + 10 * pass), still, normalGround,
                         QString::number(2310 + 10 * pass),
                         QStringLiteral("pass%1-moved-alarm").arg(tag)));
        setValues(2410 + 10 * pass, 9110 + 10 * pass);
        QVERIFY(bothShow(moved, normalGround, QString::number(2410 + 10 * pass), still, alarmGround,
                         QString::number(9110 + 10 * pass),
                         QStringLiteral("pass%1-other-alarm").arg(tag)));
    }

    // Stopped and started again: the scheme opened anew shows the values where they were left.
    QCOMPARE(stopProcess(program.get()), 0);
    setValues(9210, 2510);
    program.reset(
        display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM), station, deployment, {}));
    QVERIFY(program->waitForStarted());
    QVERIFY2(placeWindow(program->processId()), program->readAll().constData());
    clickAt(schemesTab);
    clickAt(firstBlock);
    QVERIFY(bothShow(moved, alarmGround, QStringLiteral("9210"), still, normalGround,
                     QStringLiteral("2510"), QStringLiteral("reopened-moved-alarm")));
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(stopProcess(program.get()), 0);
}

// A sensor added with "Добавить" beside another one's caption, closer to it than its own caption
// is long, is put where it covers nothing and nothing covers it: both captions and both values
// are seen whole. A caption too large for the picture lies on it all the same, cut at its end,
// the whole text in its tool tip. The pictures of the scheme after the addition are kept.
void TestSchemeWindow::sensorAddedBesideAnotherLeavesTheOthersCaptionWhole()
{
    Plant plant(QStringLiteral("scheme_beside"), QStringLiteral("SchemeBeside"));
    makeChannels(plant);
    if (QTest::currentTestFailed())
        return;
    // The second sensor's caption starts a little right of the middle of the picture, where
    // "Добавить" puts a new sensor: a value's width away, less than a caption's.
    const QByteArray image = png(800, 500, pictureColour);
    QVERIFY2(storeObjects(
                 plant.db,
                 {{pictureId,
                   VeltoFile::staticTypeName(),
                   {{"file.extension", "png"}, {"file.hash", VeltoFile::getDataHash(image)}}},
                  {schemeId,
                   QStringLiteral("scheme"),
                   {{"scheme.schemeName", "Цех"}, {"scheme.imageID", QString::number(pictureId)}}},
                  {firstItemId,
                   QStringLiteral("scheme_item_caption"),
                   {{"schItem.schemeID", QString::number(schemeId)},
                    {"schItem.channelID", QString::number(plant.second)},
                    {"schItem.coordX", "0.735"},
                    {"schItem.coordY", "0.5"}}},
                  {firstItemId + 1,
                   QStringLiteral("scheme_item_analog"),
                   {{"schItem.schemeID", QString::number(schemeId)},
                    {"schItem.channelID", QString::number(plant.second)},
                    {"schItem.coordX", "0.735"},
                    {"schItem.coordY", "0.6"}}},
                  // A caption in a font too large for the picture to show it whole.
                  {firstItemId + 2,
                   QStringLiteral("scheme_item_caption"),
                   {{"schItem.schemeID", QString::number(schemeId)},
                    {"schItem.channelID", QString::number(plant.first)},
                    {"schItem.coordX", "0.3"},
                    {"schItem.coordY", "0.02"},
                    {"schItem.height", "0.3"}}}}),
             qPrintable(plant.db.lastAdminError()));
    QVERIFY(plant.db.adminExec(
        QStringLiteral("INSERT INTO `%1`.files (id, bytes) VALUES (?, ?)").arg(plant.db.name()),
        {pictureId, QString::fromLatin1(image.toBase64())}));
    std::unique_ptr<QProcess> program;
    startAsAdministrator(plant.station, plant.db, &program);
    if (QTest::currentTestFailed())
        return;

    clickAt(schemesTab);
    clickAt(firstBlock);
    QVERIFY(waitUntil(
        [&] {
            const QImage screen(picture(QStringLiteral("beside-opened")));
            return outermost(patches(screen, pictureOnScreen(screen), captionGround)).size() == 2;
        },
        30000));
    // The sensor the list proposes, added.
    clickAt(addButton);
    QList<QRect> items;
    QRect area;
    QString path;
    QVERIFY(waitUntil(
        [&] {
            path = picture(QStringLiteral("beside-added"));
            const QImage screen(path);
            area = pictureOnScreen(screen);
            const QList<QRect> captions = outermost(patches(screen, area, captionGround));
            const QList<QRect> values = patches(screen, area, normalGround);
            items = captions + values;
            return captions.size() == 3 && values.size() == 2;
        },
        30000));
    // No item lies over another one: each is seen whole.
    QString seen;
    for (const QRect &item : qAsConst(items))
        seen += QStringLiteral(" %1,%2 %3x%4")
                    .arg(item.x())
                    .arg(item.y())
                    .arg(item.width())
                    .arg(item.height());
    for (int i = 0; i < items.size(); ++i)
        for (int j = i + 1; j < items.size(); ++j)
            QVERIFY2(!items.at(i).adjusted(-1, -1, 1, 1).intersects(items.at(j)),
                     qPrintable(path + seen));
    // The large caption lies on the picture, its text cut at its end; the whole text is its
    // tool tip, shown on a rest of the pointer over it.
    const QRect large
        = *std::max_element(items.cbegin(), items.cend(),
                            [](const QRect &a, const QRect &b) { return a.height() < b.height(); });
    QVERIFY2(area.adjusted(-2, -2, 2, 2).contains(large), qPrintable(path + seen));
    const QPoint over = large.center() + offset;
    display.xdotool(
        {QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())});
    QTest::qWait(3000);
    QVERIFY(!picture(QStringLiteral("beside-tip")).isEmpty());
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(stopProcess(program.get()), 0);
}

QTEST_GUILESS_MAIN(TestSchemeWindow)
#include "tst_schemewindow.moc"
