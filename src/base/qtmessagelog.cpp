#include "base/qtmessagelog.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QTextCodec>
#include <QTextStream>

#include <atomic>
#include <cstdio>

const char qtMessageLogCutMarker[] = " [...]";

namespace {

// Set when the state below is destroyed at program exit: a message raised later (by
// another static's destructor) is dropped instead of touching it.
std::atomic<bool> stateGone {false};

struct MessageLogState
{
    ~MessageLogState()
    {
        stateGone = true;
        delete file;
        file = nullptr;
    }
    // Recursive: a Qt message raised on this thread while a line is written (by the file
    // operations, say) must not block the thread.
    QRecursiveMutex mutex;
    QFile *file = nullptr;
    int depth = 0; // messages of this thread being written; only touched under the lock
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

// Built at program load, before any message can reach the handler.
MessageLogState state;

QString cutToLimit(const QString &message)
{
    if (message.size() <= qtMessageLogLineLimit)
        return message;
    const QString marker = QString::fromLatin1(qtMessageLogCutMarker);
    int keep = qtMessageLogLineLimit - marker.size();
    // Never split a surrogate pair.
    if (keep > 0 && message.at(keep - 1).isHighSurrogate())
        --keep;
    return message.left(keep) + marker;
}

void writeLine(const QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QFile &file = *state.file;
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    {
        QTextStream stream(&file);
        stream.setCodec(QTextCodec::codecForName("UTF-8"));
        if (stream.status() == QTextStream::Ok) {
            stream << clockNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
                   << qtMessageTypeTag(type)
                   << QString::fromUtf8(context.category ? context.category : "default")
                   << QStringLiteral(": ") << cutToLimit(message) << QLatin1Char('\n');
            stream.flush();
        }
    }
    // Never held open between messages.
    file.close();
}

} // namespace

QString qtMessageTypeTag(QtMsgType type)
{
    switch (int(type)) {
    case QtDebugMsg:
        return QStringLiteral("DBG ");
    case QtWarningMsg:
        return QStringLiteral("WRN ");
    case QtCriticalMsg:
        return QStringLiteral("CRT ");
    case QtFatalMsg:
        return QStringLiteral("FTL ");
    case QtInfoMsg:
        return QStringLiteral("INF ");
    default:
        return QStringLiteral("DEF ");
    }
}

void appMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (stateGone)
        return;
    QMutexLocker lock(&state.mutex);
    if (!state.file)
        return;
    if (state.depth > 0) {
        // Raised while this thread writes a line: the file is in use, so the message
        // goes to the standard error output instead of being lost.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    ++state.depth;
    writeLine(type, context, message);
    --state.depth;
}

QString openQtMessageLog()
{
    const QString fileName = clockNow().toString(QStringLiteral("/yyyy_MM_dd_hh_mm_ss_zz.log"));
    const QString programDir = QDir(pathOrProgramDir(programDirPath())).absolutePath();
    const QString root = QDir(debugLogRoot()).absolutePath();
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root)) {
        qCDebug(logCategoryCritical).noquote() << QStringLiteral("ErrorMakePath:");
        qCDebug(logCategoryCritical).noquote() << QStringLiteral("        ") + root;
        writeDebugLog(QStringLiteral("ErrorMakePath ") + QStringLiteral("      ") + root,
                      DebugLogs::error(), 0);
    }
    const QString folder = QFileInfo(root).isDir() ? root : programDir;
    const QString path = folder + fileName;

    QMutexLocker lock(&state.mutex);
    delete state.file;
    state.file = new QFile(path);
    if (!state.installed) {
        state.previous = qInstallMessageHandler(appMessageHandler);
        state.installed = true;
    }
    return path;
}

void closeQtMessageLog()
{
    QMutexLocker lock(&state.mutex);
    if (state.installed) {
        qInstallMessageHandler(state.previous);
        state.previous = nullptr;
        state.installed = false;
    }
    delete state.file;
    state.file = nullptr;
}

QString qtMessageLogFilePath()
{
    QMutexLocker lock(&state.mutex);
    return state.file ? state.file->fileName() : QString();
}
