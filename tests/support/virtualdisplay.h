#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest>

#include <memory>

#include "workstationprocess.h"

// A virtual X display of the test's own, and xdotool against it.
class VirtualDisplay
{
public:
    ~VirtualDisplay() { stop(); }

    // The first tool the tests on a display need that the machine lacks, or empty.
    static QString missingTool()
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        return QString();
    }

    // screen: width x height x depth, as Xvfb takes it.
    bool start(const QString &screen = QStringLiteral("1280x900x24"))
    {
        server.setProgram(QStringLiteral("Xvfb"));
        server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"), screen,
                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        server.start();
        if (!server.waitForStarted(10000))
            return false;
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains('\n') && timer.elapsed() < 15000) {
            server.waitForReadyRead(500);
            out += server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok)
            return false;
        name = QStringLiteral(":%1").arg(number);
        // A person's desktop has a window manager: it frames, places and activates the
        // windows.
        manager.setProcessEnvironment(environment());
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!manager.waitForStarted(10000))
            return false;
        QTest::qWait(1000);
        return true;
    }

    // A system tray docked at the top right of the screen (trayer), for the programs started
    // after it; false when the tool is missing or did not start.
    bool startTray()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            return false;
        tray.setProcessEnvironment(environment());
        tray.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
                    QStringLiteral("--transparent"), QStringLiteral("false"),
                    QStringLiteral("--tint"), QStringLiteral("0xd0d0d0")});
        if (!tray.waitForStarted(10000))
            return false;
        return !waitForWindow(tray.processId(), QString(), 10000).isEmpty();
    }
    qint64 trayPid() const { return tray.processId(); }

    void stop()
    {
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            if (!tray.waitForFinished(5000))
                tray.kill();
            tray.waitForFinished();
        }
        if (manager.state() != QProcess::NotRunning) {
            manager.terminate();
            if (!manager.waitForFinished(5000))
                manager.kill();
            manager.waitForFinished();
        }
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished();
        }
    }

    // The output of xdotool with the arguments; empty when it failed.
    QString xdotool(const QStringList &arguments, int ms = 15000) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(ms)) {
            tool.kill();
            tool.waitForFinished();
            return QString();
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The visible windows of the process whose name holds the text.
    QStringList windows(qint64 pid, const QString &title = QString()) const
    {
        QStringList arguments {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(pid)};
        if (!title.isEmpty())
            arguments << QStringLiteral("--name") << title;
        const QString out = xdotool(arguments);
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    // Waits until such a window other than the one given shows; its id, or empty. The search
    // by title also answers with the program's main window while a dialog stands over it.
    QString waitForWindow(qint64 pid, const QString &title, int ms,
                          const QString &other = QString()) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QStringList found = windows(pid, title);
            found.removeAll(other);
            if (!found.isEmpty())
                return found.first();
            QTest::qWait(250);
        }
        return QString();
    }

    // A PNG of the whole screen, read from the root window. Not xwd: Qt gives
    // its windows a visual of their own (not the root's), and xwd then pieces the picture
    // together window by window and leaves a dialog standing over the program's window black,
    // though the screen shows it painted.
    bool screenshot(const QString &path) const
    {
        QProcess grab;
        grab.setProcessEnvironment(environment());
        grab.start(
            QStringLiteral("import"),
            {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"), path});
        return grab.waitForFinished(30000) && grab.exitStatus() == QProcess::NormalExit
            && grab.exitCode() == 0 && QFile::exists(path);
    }

    // A window's place and size on the screen as xdotool reports them; empty when unknown.
    QRect geometry(const QString &window) const
    {
        const QRegularExpressionMatch box
            = QRegularExpression(
                  QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                  QRegularExpression::DotMatchesEverythingOption)
                  .match(xdotool({QStringLiteral("getwindowgeometry"), window}));
        if (!box.hasMatch())
            return QRect();
        return QRect(box.captured(1).toInt(), box.captured(2).toInt(), box.captured(3).toInt(),
                     box.captured(4).toInt());
    }

    // Whether the window's part of a picture holds more than its background: a body left
    // unpainted stands in one colour (black) there. The edges are left out, since xdotool
    // gives a framed window's place off by its frame.
    bool painted(const QString &path, const QString &window) const
    {
        const QRect place = geometry(window);
        const QImage picture(path);
        if (place.isEmpty() || picture.isNull())
            return false;
        const QRect area = place.adjusted(32, 32, -32, -32).intersected(picture.rect());
        QSet<QRgb> colours;
        for (int y = area.top(); y <= area.bottom() && colours.size() < 3; y += 2)
            for (int x = area.left(); x <= area.right() && colours.size() < 3; x += 2)
                colours.insert(picture.pixel(x, y));
        return colours.size() >= 3;
    }

    // A run of the program on this display, in the station's folders, of the installation
    // whose file is given.
    QProcess *startProgram(const QString &program, const Station &station,
                           const QString &deployment, const QStringList &arguments) const
    {
        auto *process = new QProcess;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), station.configDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VELTONIMAR_DEPLOYMENT"), deployment);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(station.workDir());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program,
                       QStringList {QStringLiteral("-ini=") + station.configName()} + arguments);
        return process;
    }

    // The import of an export folder, answered as the person at the screen answers it: the
    // database settings as they stand, then the closing box. Empty when it ended well, else
    // what went wrong.
    QString importAnswered(const QString &program, const Station &station,
                           const QString &deployment, const QString &folder) const
    {
        std::unique_ptr<QProcess> import(
            startProgram(program, station, deployment, {QStringLiteral("-import"), folder}));
        if (!import->waitForStarted())
            return QStringLiteral("the import did not start");
        for (const QString &title :
             {QStringLiteral("Настройки подключения"), QStringLiteral("Импорт")}) {
            const QString box = waitForWindow(import->processId(), title, 90000);
            if (box.isEmpty())
                return title + QLatin1Char(' ') + QString::fromUtf8(import->readAll());
            if (!pressReturnUntilClosed(import->processId(), title, box))
                return title + QStringLiteral(" did not close ")
                    + QString::fromUtf8(import->readAll());
        }
        const int code = finishProcess(import.get(), 60000);
        return code == 0 ? QString() : QStringLiteral("the import ended with %1").arg(code);
    }

    // Gives the window the keyboard, as a person's click on it does, and waits until the
    // display says it has it: keys typed before then go to the window that had it. False when
    // it did not get it within ms.
    bool focusWindow(const QString &window, int ms = 10000) const
    {
        QElapsedTimer timer;
        timer.start();
        do {
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}, 5000);
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, 5000);
            if (xdotool({QStringLiteral("getwindowfocus")}) == window)
                return true;
            QTest::qWait(250);
        } while (timer.elapsed() < ms);
        return false;
    }

    // Presses Return in the box until it goes away. On a loaded machine a box can be mapped
    // before it takes the keyboard, and the first key is then lost; a second key reaches only
    // a box that is still shown.
    bool pressReturnUntilClosed(qint64 pid, const QString &title, const QString &box) const
    {
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(500);
        while (timer.elapsed() < 30000) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            for (int waited = 0; waited < 3000; waited += 250) {
                QTest::qWait(250);
                if (!windows(pid, title).contains(box))
                    return true;
            }
        }
        return false;
    }

    // Where a text stands in a picture of the screen, as tesseract reads it: the boxes, in the
    // screen's coordinates, of each run of words on one line that spells the text, word by
    // word, whole and with its case. within: the part of the picture read, all of it when empty.
    // Empty when nothing spells it, or tesseract or ImageMagick is missing. So a test finds
    // what a person looks for on the screen instead of a place fixed by the layout of the day.
    // The picture is read grey and enlarged, as the screen's print is small for tesseract, and
    // as scattered text with its orientation found (a window is no page of prose, and the side
    // tabs' captions stand upright).
    static QVector<QRect> textBoxes(const QString &path, const QString &text,
                                    const QRect &within = QRect())
    {
        // A window's place can reach past the screen's top or left edge by its frame.
        const QRect area = within.intersected(QRect(0, 0, 1 << 16, 1 << 16));
        if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            return {};
        const int scale = 3;
        const QString large = path + QStringLiteral(".read.png");
        QStringList convert {path};
        if (!area.isEmpty())
            convert << QStringLiteral("-crop")
                    << QStringLiteral("%1x%2+%3+%4")
                           .arg(area.width())
                           .arg(area.height())
                           .arg(area.x())
                           .arg(area.y())
                    << QStringLiteral("+repage");
        convert << QStringLiteral("-colorspace") << QStringLiteral("Gray")
                << QStringLiteral("-resize") << QStringLiteral("%1%").arg(scale * 100) << large;
        if (QProcess::execute(QStringLiteral("convert"), convert) != 0)
            return {};
        QProcess ocr;
        // One thread: the machine is shared with other builds and tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        ocr.setProcessEnvironment(env);
        ocr.start(QStringLiteral("tesseract"),
                  {large, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("rus+eng"),
                   QStringLiteral("--psm"), QStringLiteral("12"), QStringLiteral("tsv")});
        const bool read = ocr.waitForFinished(120000);
        QFile::remove(large);
        if (!read)
            return {};
        // One row a word: level, page, block, paragraph, line, word, left, top, width, height,
        // confidence, text.
        struct Word
        {
            QString line;
            QString text;
            QRect box;
        };
        QVector<Word> words;
        const QStringList rows = QString::fromUtf8(ocr.readAllStandardOutput()).split('\n');
        for (const QString &row : rows) {
            const QStringList field = row.split('\t');
            if (field.size() < 12 || field.at(0) != QLatin1String("5")
                || field.at(11).trimmed().isEmpty())
                continue;
            const QPoint origin = area.isEmpty() ? QPoint() : area.topLeft();
            words.append(
                {field.mid(1, 4).join('.'), field.at(11).trimmed(),
                 QRect(field.at(6).toInt() / scale, field.at(7).toInt() / scale,
                       qMax(1, field.at(8).toInt() / scale), qMax(1, field.at(9).toInt() / scale))
                     .translated(origin)});
        }
        const QStringList wanted = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVector<QRect> found;
        for (int first = 0; !wanted.isEmpty() && first + wanted.size() <= words.size(); ++first) {
            QRect box;
            int n = 0;
            while (n < wanted.size() && words.at(first + n).line == words.at(first).line
                   && words.at(first + n).text == wanted.at(n))
                box |= words.at(first + n++).box;
            if (n == wanted.size())
                found.append(box);
        }
        return found;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        return env;
    }

    QString name;

private:
    QProcess server;
    QProcess manager;
    QProcess tray;
};

// Skips the test where the machine lacks a tool of the tests on a display.
#define SKIP_WITHOUT_DISPLAY_TOOLS()                                                               \
    do {                                                                                           \
        const QString missingDisplayTool = VirtualDisplay::missingTool();                          \
        if (!missingDisplayTool.isEmpty())                                                         \
            QSKIP(qPrintable(missingDisplayTool + QStringLiteral(" is missing")));                 \
    } while (false)

// Skips the test where the machine lacks a tool that reads the screen (textBoxes).
#define SKIP_WITHOUT_SCREEN_READING()                                                              \
    do {                                                                                           \
        for (const char *tool : {"tesseract", "convert"})                                          \
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())               \
                QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is missing")));      \
    } while (false)
