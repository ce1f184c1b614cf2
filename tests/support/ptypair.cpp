/*
 * Runs one socat process that joins two pseudo-terminals and publishes them as symlinks in the
 * object's temporary folder. The end paths are computed from that folder, so they can be asked for
 * early, but nothing can be opened there until start() has returned true. The destructor ends the
 * process.
 */
#include "ptypair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    // Asks first and kills after five seconds; the last wait collects a killed process and returns
    // at once if it has already ended.
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(5000))
            m_socat.kill();
        m_socat.waitForFinished(5000);
    }
}

QString PtyPair::lineEnd() const
{
    return m_dir.filePath(QStringLiteral("line"));
}

QString PtyPair::deviceEnd() const
{
    return m_dir.filePath(QStringLiteral("device"));
}

bool PtyPair::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Raw mode without echo keeps the terminals from translating line ends or sending input back.
    const QString options = QStringLiteral("pty,raw,echo=0,link=");
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start(QStringLiteral("socat"), {options + lineEnd(), options + deviceEnd()});
    if (!m_socat.waitForStarted(10000)) {
        m_error = QStringLiteral("socat does not start: ") + m_socat.errorString();
        return false;
    }
    // socat makes the links a moment after it starts; a loaded machine may take seconds.
    const QDeadlineTimer deadline(20000);
    while (!(QFileInfo::exists(lineEnd()) && QFileInfo::exists(deviceEnd()))) {
        if (deadline.hasExpired() || m_socat.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("socat made no pty pair");
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}
