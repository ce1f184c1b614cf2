/*
 * Waits a limited time for the reports still being written as the program ends, then puts a debug
 * log line and a journal entry for each one left unwritten.
 */
#include "reports/reportsatexit.h"

#include "base/debuglog.h"
#include "base/reportwriterpool.h"
#include "events/logprocessor.h"
#include "users/user.h"

#include <QJsonObject>

QStringList finishReportsAtExit(int timeoutMs)
{
    QStringList names;
    for (const ReportWriterPool::Unwritten &report : ReportWriterPool::waitAtExit(timeoutMs)) {
        writeDebugLog(QStringLiteral("Report not written at the end: %1").arg(report.name),
                      QStringLiteral("Reports"), 0);
        // An owner of 0 stands for none, so the entry then falls to the logged-in user.
        const int owner = report.owner ? report.owner : User::currentUser()->getId();
        logProcessor.addLog(
            owner,
            QStringLiteral("Отчет не создан: программа завершена, файл %1 не записан.")
                .arg(report.name),
            QJsonObject());
        names << report.name;
    }
    return names;
}
