// The report mails of MailSmtpClient: the files of automatic graph exports, regrouped by
// recipient and mailed through the recipient's e-mail informer.
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/settingsfile.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/mailsmtpclient.h"
#include "informers/mailsmtpserversetup.h"
#include "model/dbparamcontainerlist.h"

#include <QFileInfo>
#include <QSettings>

// Turns the map keyed by group into one keyed by recipient: the connections of each group that
// exists and is not deleted are walked, and the group's files are added under the recipient's id.
// Input and result share one type, but the int key means a group id on the way in and a recipient
// id on the way out.
MailSmtpClient::ReportFiles MailSmtpClient::sortByClientReport(const ReportFiles &pending)
{
    ReportFiles result;
    for (auto group = pending.cbegin(); group != pending.cend(); ++group) {
        InformerFilter *filter = InformerFilter::getList()->getById(group.key());
        if (!filter || filter->isDeleted())
            continue;
        const QHash<QString, QStringList> &graphs = group.value();
        filter->getConnections()->forEach([&](IDBParamContainer *child) {
            auto *client = dynamic_cast<IInformerClient *>(child);
            if (!client)
                return;
            for (auto graph = graphs.cbegin(); graph != graphs.cend(); ++graph) {
                for (const QString &file : graph.value()) {
                    // The entry is created inside the file loop, so a graph without files leaves
                    // nothing in the result. With a.csv under caption T in group 1, and a.csv and
                    // b.csv under T in group 2, a recipient of both groups gets a.csv and b.csv
                    // once each. The same file under two captions stays in both.
                    QStringList &files = result[client->getId()][graph.key()];
                    if (!files.contains(file))
                        files.append(file);
                }
            }
        });
    }
    return result;
}

// Queues one mail per recipient that passes the checks below. The dialogue runs later, and as no
// outcome handler is passed, its result does not come back here.
void MailSmtpClient::sendReports(const ReportFiles &pending)
{
    QSettings *settings = settingsStore();
    const QString enterprise
        = settings->value(QStringLiteral("Information/EnterpriseName"), QString()).toString();
    const QString location
        = settings->value(QStringLiteral("Information/FacilityLocation"), QString()).toString();
    const ReportFiles byClient = sortByClientReport(pending);
    for (auto it = byClient.cbegin(); it != byClient.cend(); ++it) {
        IInformerClient *client = IInformerClient::getList()->getById(it.key());
        if (!client || client->isDeleted() || it.value().isEmpty())
            continue;
        auto *informer = dynamic_cast<MailSmtpServerSetup *>(client->getInformer());
        // The cast alone would also accept a class derived from MailSmtpServerSetup; the type name
        // holds the choice to the e-mail informer itself.
        if (!informer || informer->getTypeName() != MailSmtpServerSetup::staticTypeName()
            || informer->isDeleted())
            continue;
        // A recipient or a service switched off gets no notifications; reports are no
        // different.
        if (!client->isClientActive()) {
            writeDebugLog(QStringLiteral("Report not sent to the inactive recipient ")
                              + client->getContactInfo(),
                          QStringLiteral("mail"), 0);
            continue;
        }
        if (!informer->isInformerActive()) {
            writeDebugLog(informer->getCaption() + QStringLiteral(" - Сервис заблокирован"),
                          QStringLiteral("mail"), 0);
            continue;
        }
        // Taken once per mail, so that subject and text show the same minute.
        const QString now = clockNow().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        const QString subject
            = QStringLiteral("Отчеты с предприятия: ") + enterprise + QLatin1Char('.') + now;
        QString text = QStringLiteral("Отчеты с предприятия: ")
            + (enterprise.isEmpty() ? QStringLiteral("Имя предприятия не задано.") : enterprise)
            + QStringLiteral(": ") + location + QStringLiteral(". ") + now + QStringLiteral("\n\r");
        text += QStringLiteral("Графики:\n");
        QStringList attachments;
        // Text and attachment list are filled in one pass, so the files are attached in the order
        // the mail lists them. The order of the graphs is that of QHash, which is not sorted.
        for (auto graph = it.value().cbegin(); graph != it.value().cend(); ++graph) {
            text += QLatin1Char('\t') + graph.key() + QStringLiteral(":\n");
            for (const QString &file : graph.value()) {
                text += QStringLiteral("\t\t") + QFileInfo(file).fileName() + QLatin1Char('\n');
                attachments.append(file);
            }
        }
        writeDebugLog(QStringLiteral("Send report to ") + client->getContactInfo()
                          + QStringLiteral(" fromServer ") + informer->getCaption(),
                      QStringLiteral("mail"), 0);
        informer->queueMail({client->getContactInfo()}, subject, text, attachments);
    }
}
