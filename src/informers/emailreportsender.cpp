#include "informers/emailreportsender.h"

#include <QFileInfo>

EmailReportSender *EmailReportSender::instance()
{
    static EmailReportSender sender;
    return &sender;
}

EmailReportSender::EmailReportSender()
{
    m_waitTimer.setInterval(m_interval);
    connect(&m_waitTimer, &QTimer::timeout, this, &EmailReportSender::onWaitTimer,
            Qt::UniqueConnection);
}

void EmailReportSender::setInterval(int ms)
{
    m_interval = qMax(0, ms);
    m_waitTimer.setInterval(m_interval);
}

void EmailReportSender::addReport(int groupId, const QString &graphCaption, const QString &basePath)
{
    QStringList found;
    for (const char *ending : {".png", ".xlsx", "_.pdf"}) {
        const QFileInfo info(basePath + QLatin1String(ending));
        if (info.exists() && info.isFile())
            found.append(info.absoluteFilePath());
    }
    addReport(groupId, graphCaption, found);
}

void EmailReportSender::addReport(int groupId, const QString &graphCaption,
                                  const QStringList &files)
{
    m_waitTimer.start(m_interval);
    // Appended, not replaced: two graphs of one caption, or exports repeated within the
    // quiet time, each keep their files.
    QStringList &pending = m_pending[groupId][graphCaption];
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QString absolute = info.absoluteFilePath();
        if (!pending.contains(absolute))
            pending.append(absolute);
    }
}

void EmailReportSender::onWaitTimer()
{
    qDebug("EmailReportSender::onWaitTimer()+++");
    m_waitTimer.stop();
    const MailSmtpClient::ReportFiles pending = m_pending;
    m_pending.clear();
    MailSmtpClient::instance()->sendReports(pending);
    qDebug("EmailReportSender::onWaitTimer()---");
}
