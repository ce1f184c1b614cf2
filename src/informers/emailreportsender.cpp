#include "informers/emailreportsender.h"

#include <QFileInfo>

#include <algorithm>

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

namespace {

// The place of a report file in the mail: the picture, the table, the PDF, then anything
// else, as the export's files are looked for by their base path.
int mailRank(const QString &path)
{
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return 0;
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return 1;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return 2;
    return 3;
}

} // namespace

QStringList EmailReportSender::mailOrder(const QStringList &files)
{
    QStringList ordered = files;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QString &a, const QString &b) { return mailRank(a) < mailRank(b); });
    return ordered;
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
    for (const QString &path : mailOrder(files)) {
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
