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

#include <memory>

// What the tests of the real program on a virtual X display share: a database of the model
// schema for the objects this process exports, the installation's deployment file that this
// process and the program both read, the display itself and the folder pictures are kept in.
struct ProgramOnDisplay
{
    // The first tool these tests need that the machine lacks, or empty.
    static QString missingTool()
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        return QString();
    }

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

    // The import of an export folder into the station's database, its boxes answered; empty
    // when it went through, else what happened.
    QString importAnswered(const QString &program, const Station &station,
                           const QString &folder) const
    {
        return display.importAnswered(program, station, deploymentPath, folder);
    }

    ModelFixture fixture;
    VirtualDisplay display;
    QString deploymentPath;
    QString pictures;
};
