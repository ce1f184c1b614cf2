#pragma once

#include "base/deploymentsecrets.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "testapplication.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

// A station of the real program on a database of its own, and its run on the display once
// started (ProgramOnDisplay::startPlant).
struct PlantStation
{
    PlantStation(const QString &program, const QString &database, const QString &name)
        : path(program), db(database), station(db, program, name)
    { }
    QString path;
    TestDatabase db;
    Station station;
    std::unique_ptr<QProcess> program;
    QString window;
};

// What the tests of the real program on a virtual X display share: a database of the model
// schema for the objects this process exports, the installation's deployment file that this
// process and the program both read, the display itself and the folder pictures are kept in.
struct ProgramOnDisplay
{
    // The first tool these tests need that the machine lacks, or empty.
    static QString missingTool() { return VirtualDisplay::missingTool(); }

    // The text tesseract reads in a part of a picture ("WxH+X+Y", all of it when empty), in
    // Russian and English, upscaled for the small print of a screen; empty when the tools are
    // missing.
    static QString readPicture(const QString &path, const QString &part = QString())
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            return QString();
        const QString large = path + QStringLiteral(".large.png");
        QStringList convert {path};
        if (!part.isEmpty())
            convert << QStringLiteral("-crop") << part;
        convert << QStringLiteral("-resize") << QStringLiteral("300%") << large;
        if (QProcess::execute(QStringLiteral("convert"), convert) != 0)
            return QString();
        QProcess ocr;
        ocr.start(QStringLiteral("tesseract"),
                  {large, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("rus+eng")});
        if (!ocr.waitForFinished(120000))
            return QString();
        QFile::remove(large);
        return QString::fromUtf8(ocr.readAllStandardOutput());
    }

    // Empty when all is up, else what failed. screen: as VirtualDisplay::start takes it.
    QString setUp(const QString &testName, const QString &screen = QStringLiteral("1280x900x24"))
    {
        const QString failed = fixture.setUp(testName);
        if (!failed.isEmpty())
            return failed;
        deploymentPath = fixture.dir.filePath(QStringLiteral("deployment.ini"));
        qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
        if (!DeploymentSecrets::reload())
            return QStringLiteral("the deployment file was not made");
        if (!fixture.db->openConnector())
            return QStringLiteral("no connection to the test database");
        if (!loadOptionsID())
            return QStringLiteral("option ids not registered");
        if (!display.start(screen))
            return QStringLiteral("the virtual display did not start");
        pictures
            = qEnvironmentVariable("VELTONIMAR_SCREENSHOTS",
                                   qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
        if (!QDir().mkpath(pictures))
            return QStringLiteral("no folder for pictures: ") + pictures;
        return QString();
    }

    void tearDown()
    {
        display.stop();
        fixture.deleteObjects(getApplication());
        fixture.tearDown();
    }

    // A run of the program on the display, in the station's folders.
    QProcess *start(const QString &program, const Station &station,
                    const QStringList &arguments) const
    {
        return display.startProgram(program, station, deploymentPath, arguments);
    }

    // The station made ready on its database (the database settings written, the work
    // folder made) and the export folder imported into it, its boxes answered; empty when
    // all went through, else what happened.
    QString prepareStation(const QString &program, const Station &station,
                           const QString &folder) const
    {
        if (!station.isValid())
            return QStringLiteral("no folder for the station");
        station.writeDatabaseSettings();
        if (!QDir().mkpath(station.workDir()))
            return QStringLiteral("no work folder for the station");
        return importAnswered(program, station, folder);
    }

    // A run of the program on the station until its main window is up: the window's id, or
    // empty with what the program wrote in *failure.
    QString startShown(const QString &program, const Station &station,
                       std::unique_ptr<QProcess> &process, QString *failure) const
    {
        process.reset(start(program, station, {}));
        if (!process->waitForStarted()) {
            *failure = QStringLiteral("the program did not start");
            return QString();
        }
        const QString window
            = display.waitForWindow(process->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
        if (window.isEmpty())
            *failure = QString::fromLocal8Bit(process->readAll());
        return window;
    }

    // The plant that exportPlant writes into a folder, imported into the station as the
    // person at the screen answers the import: the database settings as they stand, then the
    // closing box. Empty when it went through, else what failed.
    QString importPlant(PlantStation &plant,
                        const std::function<bool(const QString &folder)> &exportPlant) const
    {
        QTemporaryDir folder;
        if (!folder.isValid() || !exportPlant(folder.path()))
            return QStringLiteral("the plant was not exported");
        if (!plant.db.isValid())
            return QStringLiteral("no station database");
        return prepareStation(plant.path, plant.station, folder.path());
    }

    // A run of the program on the station until its main window is up and its start is
    // journaled: empty, the run and its window in the plant, else what failed.
    QString startPlant(PlantStation &plant) const
    {
        QString failure;
        plant.window = startShown(plant.path, plant.station, plant.program, &failure);
        if (plant.window.isEmpty())
            return QStringLiteral("the main window did not show: ") + failure;
        if (!waitForJournalRecord(plant.db, programStartText, 60000))
            return QStringLiteral("the start was not journaled");
        return QString();
    }

    // importPlant, then startPlant.
    QString showPlant(PlantStation &plant,
                      const std::function<bool(const QString &folder)> &exportPlant) const
    {
        const QString failed = importPlant(plant, exportPlant);
        return failed.isEmpty() ? startPlant(plant) : failed;
    }

    // The import of an export folder into the station's database, its boxes answered; empty
    // when it went through, else what happened.
    QString importAnswered(const QString &program, const Station &station,
                           const QString &folder) const
    {
        return display.importAnswered(program, station, deploymentPath, folder);
    }

    // Where the text shows on the screen within the area, as a person finds it by reading:
    // its boxes, left to right and top to bottom in one column, read from a picture of the
    // screen taken then and kept as pictures/<name>.png; empty when it does not show within ms
    // (a press may take a while to be painted).
    QVector<QRect> waitForText(const QString &name, const QString &text, const QRect &area,
                               int ms = 30000) const
    {
        const QString path = pictures + QLatin1Char('/') + name + QStringLiteral(".png");
        QVector<QRect> boxes;
        waitUntil(
            [&] {
                if (display.screenshot(path))
                    boxes = VirtualDisplay::textBoxes(path, text, area);
                return !boxes.isEmpty();
            },
            ms);
        std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) {
            return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
        });
        return boxes;
    }

    // The window put at the top left of the screen with the size, as a person enlarges it, once
    // the window manager has it so (a request made while the program still hands its window
    // over is lost); its place, or an empty rectangle.
    QRect enlarge(const QString &window, const QSize &size) const
    {
        QRect place;
        const auto placed = [&] {
            return place.size() == size && place.x() < 10 && place.y() < 40;
        };
        waitUntil(
            [&] {
                display.xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"),
                                 QStringLiteral("0")});
                display.xdotool({QStringLiteral("windowsize"), window,
                                 QString::number(size.width()), QString::number(size.height())});
                QTest::qWait(500);
                place = display.geometry(window);
                return placed();
            },
            20000);
        return placed() ? place : QRect();
    }

    // The window given the screen's width, where an object window's captions stand side by
    // side, then the devices tab and the row pressed where their texts are read on the screen:
    // the device editor opens with the row's window below it. The pictures are kept as
    // <prefix>-find-devices.png and <prefix>-find-row.png. Empty when both were pressed, else
    // what was not found.
    QString pressRowOfTheDevicesTab(const QString &prefix, const QString &window,
                                    const QString &row) const
    {
        if (enlarge(window, QSize(1280, 860)).isEmpty())
            return QStringLiteral("the window was not enlarged");
        QTest::qWait(1000);
        QVector<QRect> found = waitForText(prefix + QStringLiteral("-find-devices"),
                                           QStringLiteral("Устройства"), display.geometry(window));
        if (found.isEmpty())
            return QStringLiteral("no devices tab");
        press(found.first().center());
        found = waitForText(prefix + QStringLiteral("-find-row"), row, display.geometry(window));
        if (found.isEmpty())
            return QStringLiteral("no row ") + row;
        press(found.first().center());
        return QString();
    }

    // A page of a window with tabs: the name its pictures are kept under, its caption, and a
    // text that only this page shows.
    struct ShownPage
    {
        QString name;
        QString caption;
        QString text;
    };

    // With the device editor shown and a channel's window below it in the main window: the tab
    // bar below the editor's own page "Опрос" that shows the caption, then each page pressed
    // by its caption there and its text read below the bar, the pictures kept as
    // <prefix>-find-<name>.png and <prefix>-<name>.png. Empty when every page showed, else
    // what did not.
    QString pressEachPage(const QString &prefix, const QString &window, const QString &caption,
                          const QList<ShownPage> &pages) const
    {
        const QRect place = display.geometry(window);
        QVector<QRect> found
            = waitForText(prefix + QStringLiteral("-find-editor"), QStringLiteral("Опрос"), place);
        if (found.isEmpty())
            return QStringLiteral("no device editor");
        const int editorTop = found.first().bottom();
        found = waitForText(prefix + QStringLiteral("-find-pages"), caption,
                            QRect(place.x(), editorTop, place.width(), place.bottom() - editorTop));
        if (found.isEmpty())
            return QStringLiteral("no window with a page ") + caption
                + QStringLiteral(" below the device editor");
        const QRect bar(place.x(), found.first().top() - 10, place.width(),
                        found.first().height() + 20);
        const QRect page(place.x(), bar.bottom(), place.width(), place.bottom() - bar.bottom());
        for (const ShownPage &shown : pages) {
            found = waitForText(prefix + QStringLiteral("-find-") + shown.name, shown.caption, bar);
            if (found.isEmpty())
                return QStringLiteral("no caption ") + shown.caption;
            press(found.first().center());
            if (waitForText(prefix + QLatin1Char('-') + shown.name, shown.text, page).isEmpty())
                return shown.caption + QStringLiteral(" shows no ") + shown.text;
        }
        return QString();
    }

    // A press of the left button at a point of the screen, given time to be painted.
    void press(const QPoint &at) const
    {
        display.xdotool(
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(800);
    }

    ModelFixture fixture;
    VirtualDisplay display;
    QString deploymentPath;
    QString pictures;
};
