#pragma once

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

// Running the outside programs tests check the program's work with (the system's Python and
// its modules, openssl, the PDF and XML readers).

// The Debian Python with the Debian modules, whatever python3 comes first in PATH.
inline QString systemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

// Runs the program in dir and waits for it (a minute at most); true when it ended with 0.
// What it wrote to stdout goes to output; its stderr is logged when it failed.
inline bool runTool(const QString &program, const QStringList &args, const QString &dir,
                    QByteArray *output = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << p.readAllStandardError();
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}
