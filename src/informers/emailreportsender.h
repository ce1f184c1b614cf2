#pragma once

#include "informers/mailsmtpclient.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Collects the report files of automatic graph exports and, once no export has come for the
// quiet time, hands them to the SMTP client, which mails them per recipient.
class EmailReportSender : public QObject
{
    Q_OBJECT
public:
    static EmailReportSender *instance();

    // The export of a graph for the notification group has written its files at base +
    // ".png", ".xlsx" and "_.pdf"; those that exist join what waits for that group under
    // the caption (each path once), and the quiet time starts again.
    void addReport(int groupId, const QString &graphCaption, const QString &basePath);
    // The same for the files an export wrote, as it names them: nothing is looked for, and
    // they join in the mail's order all the same.
    void addReport(int groupId, const QString &graphCaption, const QStringList &files);
    // The files of one export in the order the mail lists and attaches them: the picture
    // (.png), the table (.xlsx), the PDF, then the rest, each kind in the given order.
    static QStringList mailOrder(const QStringList &files);

    // The quiet time in milliseconds (120000); tests shorten it.
    void setInterval(int ms);
    int interval() const { return m_interval; }
    const MailSmtpClient::ReportFiles &pendingReports() const { return m_pending; }

public slots:
    void onWaitTimer();

private:
    EmailReportSender();

    int m_interval = 120000;
    QTimer m_waitTimer;
    MailSmtpClient::ReportFiles m_pending;
};
