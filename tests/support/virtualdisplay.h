#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtTest>

// A virtual X display of the test's own, and xdotool against it.
class VirtualDisplay
{
public:
    ~VirtualDisplay() { stop(); }

    bool start()
    {
        server.setProgram(QStringLiteral("Xvfb"));
        server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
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
        // Without a window manager Qt never paints the windows shown after the first (menus,
        // dialogs): a person's desktop has one.
        manager.setProcessEnvironment(environment());
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!manager.waitForStarted(10000))
            return false;
        QTest::qWait(1000);
        return true;
    }

    void stop()
    {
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

    // Waits until such a window shows; its id, or empty.
    QString waitForWindow(qint64 pid, const QString &title, int ms) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            const QStringList found = windows(pid, title);
            if (!found.isEmpty())
                return found.first();
            QTest::qWait(250);
        }
        return QString();
    }

    // A PNG of the whole screen.
    bool screenshot(const QString &path) const
    {
        QProcess dump;
        dump.setProcessEnvironment(environment());
        dump.setStandardOutputFile(path + QStringLiteral(".xwd"));
        dump.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        if (!dump.waitForFinished(15000) || dump.exitCode() != 0)
            return false;
        QProcess convert;
        convert.start(QStringLiteral("convert"), {path + QStringLiteral(".xwd"), path});
        const bool ok = convert.waitForFinished(30000) && convert.exitCode() == 0;
        QFile::remove(path + QStringLiteral(".xwd"));
        return ok;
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
};
