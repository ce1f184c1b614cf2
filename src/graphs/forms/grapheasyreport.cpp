// The reading journal ("Упрощенный отчет") of the bound graph: the form, the requests to the
// channels, their answers and the xlsx and PDF journals.

#include "graphs/forms/graphform.h"

#include "ui_graphform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "base/settingsfile.h"
#include "base/switches.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "reports/easyreport.h"
#include "reports/reportsavereasyexcel.h"
#include "reports/reportsaverpdfeasy.h"
#include "users/user.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {
// Gathers the readings of one graph's channels and writes them as a workbook and, if the graph
// asks for it, a PDF. A request from the form or from on_easyReportNeedCreate stores its settings
// in the graph and asks the channels one by one. Their answers are counted until the last one
// starts the build, which copies the records and hands the writing to a job. The pending ids, the
// two counters, the timer and easyReportBusy belong to the window and serve one journal at a time,
// so they must be set up before the first channel is asked.
const QString dateFormat = QStringLiteral("dd.MM.yyyy");
const QString timeFormat = QStringLiteral("hh:mm:ss");
// Year first, so that the file names sort by date.
const QString fileDateFormat = QStringLiteral("yyyy.MM.dd");
// The longest silence accepted, in milliseconds: the wait starts anew with each request sent and
// with each answer counted while it runs.
const int answerWaitMs = 7000;
const int channelsPerPdfBlock = 4;

// A key that is not stored reads as an empty string.
QString setting(const char *key)
{
    return settingsStore()->value(QLatin1String(key)).toString();
}
} // namespace

// Opens the form filled with what the graph remembers from its last journal. Nothing is asked of
// the channels until the form reports that it is done.
void GraphForm::on_btnEasyReport_clicked()
{
    if (!graphModel || !User::currentUser()->canEditReports())
        return;
    auto *form = new EasyReport(nullptr);
    form->setWindowTitle(QStringLiteral("Создание упрощенного отчета"));
    form->setFabricName(setting("Information/EnterpriseName"));
    // The graph's own address goes first; the common one of the settings serves graphs that have
    // none. The graph name below falls back to the caption in the same way.
    form->setAddress(graphModel->getEReportAddress().isEmpty()
                         ? setting("Information/FacilityLocation")
                         : graphModel->getEReportAddress());
    form->setGraphName(graphModel->getEReportDiffGraphName().isEmpty()
                           ? graphModel->getCaption()
                           : graphModel->getEReportDiffGraphName());
    form->setResponsible(graphModel->getEReportResponsible());
    form->setPath(graphModel->getEasyReportPath());
    const QDate today = clockNow().date();
    form->setDateStart(today.addDays(-7));
    form->setDateEnd(today);
    form->setTime1(graphModel->getEasyReportTime1());
    form->setTime2(graphModel->getEasyReportTime2());
    form->setShowTimeMeasure(graphModel->getEasyReportShowTimeMeasure());
    // The journal is of the graph the form was opened for, whatever the window shows when
    // the form is done.
    const QPointer<GraphModel> graph(graphModel.data());
    connect(form, &EasyReport::formDoneReport, this,
            [this, graph](const QString &enterpriseName, const QString &graphName,
                          const QString &address, const QString &responsible, const QString &folder,
                          const QString &dateFrom, const QString &dateTo, const QString &time1,
                          const QString &time2, bool showTimeMeasure) {
                // The form does not block the program, so the graph may be deleted while it is
                // open. The guarded pointer turns null if the model is destroyed, and isLive also
                // refuses one that is only marked deleted or is no longer in the list.
                if (!isLive(graph)) {
                    messageBoxes()->warning(nullptr, QStringLiteral("Упрощенный отчет"),
                                            QStringLiteral("График удален: отчет не создан."),
                                            QMessageBox::Ok);
                    return;
                }
                requestEasyReport(graph, enterpriseName, graphName, address, responsible, folder,
                                  dateFrom, dateTo, time1, time2, showTimeMeasure);
            });
    form->show();
    logProcessor.addLog(User::currentUser()->getId(),
                        QStringLiteral("Упрощенный отчет по графику: ") + graphModel->getCaption(),
                        QJsonObject());
}

// The same request without the form, for the graph bound now. With no graph bound it does nothing.
void GraphForm::on_easyReportNeedCreate(const QString &enterpriseName, const QString &graphName,
                                        const QString &address, const QString &responsible,
                                        const QString &folder, const QString &dateFrom,
                                        const QString &dateTo, const QString &time1,
                                        const QString &time2, bool showTimeMeasure)
{
    requestEasyReport(graphModel, enterpriseName, graphName, address, responsible, folder, dateFrom,
                      dateTo, time1, time2, showTimeMeasure);
}

// Checks the period, stores the choices in the graph, then asks each channel for its readings. The
// answers may come during the loop or long after it, so everything on_easyReportDataReady relies
// on is ready before the loop starts.
void GraphForm::requestEasyReport(GraphModel *graph, const QString &, const QString &graphName,
                                  const QString &address, const QString &responsible,
                                  const QString &folder, const QString &dateFrom,
                                  const QString &dateTo, const QString &time1, const QString &time2,
                                  bool showTimeMeasure)
{
    if (!graph)
        return;
    // A second request would reset the counters and the pending ids under the first one, so it is
    // refused until the running journal is over.
    if (easyReportBusy) {
        messageBoxes()->information(nullptr, QStringLiteral("Упрощенный отчет"),
                                    QStringLiteral("Упрощенный отчет уже создается. Дождитесь "
                                                   "его окончания."),
                                    QMessageBox::Ok);
        return;
    }
    const QDate from = QDate::fromString(dateFrom, dateFormat);
    const QDate to = QDate::fromString(dateTo, dateFormat);
    // A date that cannot be read gives -1 and is refused together with a reversed period.
    const qint64 days = from.isValid() && to.isValid() ? from.daysTo(to) : -1;
    // The same day twice gives 0 and is accepted. 01.01.2023 to 01.01.2024 gives 365 and is still
    // accepted; one day more is refused.
    if (days < 0 || days >= 366) {
        messageBoxes()->warning(nullptr, QStringLiteral("Ошибка задания даты отчета"),
                                days < 0 ? QStringLiteral("Начальная дата больше конечной")
                                         : QStringLiteral("Слишком большой диапазон (больше 365 "
                                                          "дней), задайте другие даты."),
                                QMessageBox::Ok);
        return;
    }
    // Kept for the build: by the time the answers are in, the window may be bound to another
    // graph.
    easyReportGraph = graph;
    // These values are not passed on to the build: on_fastReportBuild reads the names, the folder
    // and the time switch back from the graph, so they have to be stored before any channel can
    // answer.
    graph->setEReportDiffGraphName(graphName);
    graph->setEReportAddress(address);
    graph->setEReportResponsible(responsible);
    graph->setEasyReportPath(folder);
    graph->setEasyReportShowTimeMeasure(showTimeMeasure);
    const QTime t1 = QTime::fromString(time1, timeFormat);
    const QTime t2 = QTime::fromString(time2, timeFormat);
    graph->setEasyReportTime1(t1);
    graph->setEasyReportTime2(t2);

    const QVector<IChannel *> channels = channelsOfGraph(graph);
    easyReportAnswers.clear();
    easyReportPending.clear();
    easyReportAnswered = 0;
    easyReportExpected = channels.size();
    if (channels.isEmpty())
        return;
    // All ids go in before the first request. An answer whose id is not pending is dropped, and
    // the count would then stay short.
    for (IChannel *channel : channels)
        easyReportPending.insert(channel->getId());
    // Set before the loop because a build may run inside it and clear the flag. Set afterwards, it
    // would stay on when that build ended without starting a job, and further journals would be
    // refused.
    easyReportBusy = true;
    // The unique connection keeps repeated requests from running the build several times per
    // timeout.
    connect(easyReportTimer, &QTimer::timeout, this, &GraphForm::on_fastReportBuild,
            Qt::UniqueConnection);
    for (IChannel *channel : qAsConst(channels)) {
        // Only a warning: a channel measured every two hours (7200) is still asked. The limit is
        // the same 3600 that goes into the request as maxDelta.
        if (channel->getIntervalMeasure() > 3600) {
            messageBoxes()->warning(nullptr, QStringLiteral("Предупреждение!"),
                                    QStringLiteral("Датчик %1 интервал измерений более "
                                                   "1час.\nОтчет может содержать пробелы в "
                                                   "данных!")
                                        .arg(channel->getCaption()),
                                    QMessageBox::Ok);
        }
        // Connected before asking, since the answer can arrive before the request call returns. A
        // channel that did not answer an earlier request may still be connected, hence the unique
        // connection.
        connect(channel, &IChannel::cacheEasyReportReady, this, &GraphForm::on_easyReportDataReady,
                Qt::UniqueConnection);
        easyReportTimer->start(answerWaitMs);
        EasyReportRequest request;
        request.channelId = channel->getId();
        request.dateFrom = from;
        request.dateTo = to;
        request.time1 = t1;
        request.time2 = t2;
        request.maxDelta = 3600;
        // A client's history is the serving workstation's: it is asked there. Here it is
        // read on the cache thread; without that thread the channel answers before the call
        // returns, and so the build may run here.
        if (clientMode)
            channel->requestEasyReportFromServer(request);
        else
            channel->getEasyReportValues(request);
    }
}

// Counts one channel's answer and runs the build as soon as the last one is in, without waiting
// for the timer.
void GraphForm::on_easyReportDataReady(int channelId)
{
    // Lets each requested id through once; repeated answers and those of channels not asked for
    // stop here and do not disturb the count.
    if (!easyReportPending.remove(channelId))
        return;
    if (IChannel *channel = IChannel::getChannelList()->getById(channelId)) {
        // The channel has done its part: later answers of it, asked for elsewhere, are not to
        // reach this window until the next request connects it again.
        disconnect(channel, &IChannel::cacheEasyReportReady, this,
                   &GraphForm::on_easyReportDataReady);
        ++easyReportAnswered;
        // A record that carries another channel's id is not used: the channel counts as answered
        // but gets no column.
        if (channel->getEasyReportData()->channelId == channelId)
            easyReportAnswers.append(channel);
    }
    if (easyReportAnswered == easyReportExpected) {
        easyReportTimer->stop();
        on_fastReportBuild();
    } else if (easyReportTimer->isActive()) {
        // The reads of a long period go on channel by channel: the wait is for silence,
        // not for the whole of them.
        easyReportTimer->start(answerWaitMs);
    }
}

// Reached from the timer or from the last answer. It goes on only with a full count, takes all it
// needs from the graph, the channels and the user, and leaves the writing to a job.
void GraphForm::on_fastReportBuild()
{
    easyReportTimer->stop();
    // The counters are zeroed once a build goes ahead, and 0 equals 0: without the second test a
    // further call would pass as a complete set.
    if (easyReportAnswered != easyReportExpected || easyReportExpected == 0) {
        qCDebug(logCategoryCritical) << "Not All Data load for fast report!";
        // Answers that come later can still complete the count; meanwhile another journal
        // may be asked for.
        easyReportBusy = false;
        return;
    }
    easyReportAnswered = 0;
    easyReportExpected = 0;
    // Released here so that the early returns below leave the window ready for another journal. It
    // is taken again just before the job starts.
    easyReportBusy = false;
    GraphModel *graph = easyReportGraph;
    if (!isLive(graph)) {
        easyReportAnswers.clear();
        return;
    }
    // The records of the channels still there, in series order, so that the PDF blocks
    // name the series their columns show. They are copied for the writing and emptied.
    auto records = std::make_shared<QVector<EasyReportData>>();
    // These three lists grow in step with the records: the same position in each means the same
    // channel.
    QVector<EasyReportChannelInfo> infos;
    QStringList captions;
    QVector<int> indexes;
    for (SeriesModel *series : seriesOfGraph(graph)) {
        IChannel *channel = IChannel::getChannelList()->getById(series->getChannelID());
        if (!channel || !easyReportAnswers.contains(channel))
            continue;
        // Taken before the append, so it is the position the record is about to get: 0 for the
        // first one.
        indexes.append(records->size());
        EasyReportData *data = channel->getEasyReportData();
        records->append(*data);
        data->days.clear();
        infos.append(EasyReportChannelInfo::of(channel));
        captions.append(series->getCaption());
    }
    easyReportAnswers.clear();
    if (records->isEmpty())
        return;
    const QString enterprise = setting("Information/EnterpriseName");
    const EasyReportData &first = records->first();
    const QString firstDay = first.from.toString(fileDateFormat);
    // The last day is counted from the days in the first record: from 2024.03.01 with 31 days it
    // is 2024.03.31. With no days at all the maximum keeps it on the first day instead of the day
    // before.
    const QString lastDay
        = first.from.addDays(std::max(0, int(first.days.size()) - 1)).toString(fileDateFormat);
    const QString generated = pathComponent(graph->getEReportDiffGraphName()) + QLatin1Char('/')
        + firstDay + QLatin1Char('_') + lastDay + QStringLiteral(".xlsx");
    // Only the generated part has its special characters replaced; the folder chosen by the user
    // is taken as it is.
    const QString fileName = QDir::toNativeSeparators(graph->getEasyReportPath() + QLatin1Char('/')
                                                      + correctPathName(&generated));
    // This is the subfolder named after the graph, not the folder stored in it. It has to exist
    // before the job writes there, and it is the one opened at the end.
    const QString folder = QFileInfo(fileName).absolutePath();
    QDir().mkpath(folder);

    // Copied here because the job runs on a worker while the graph and the user may change in the
    // window's thread.
    const bool showTime = graph->getEasyReportShowTimeMeasure();
    const QString diffName = graph->getEReportDiffGraphName();
    const QString address = graph->getEReportAddress();
    const QString responsible = graph->getEReportResponsible();
    const QString user = User::currentUser()->getCaption();
    const QDateTime created = clockNow();
    QString pdfName;
    QStringList lines;
    // Without the PDF option pdfName stays empty, and the job takes that as the sign to write the
    // workbook only.
    if (graph->getAutoExportPdf()) {
        // Cuts the five characters of ".xlsx", so both files share one name.
        pdfName = fileName.left(fileName.size() - 5) + QStringLiteral(".pdf");
        lines = QStringList {QStringLiteral("Журнал учета показаний. Дата создания:")
                                 + created.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                 + QStringLiteral("; Отчетный период: ") + firstDay
                                 + QStringLiteral(" - ") + lastDay + QStringLiteral("  №______"),
                             QStringLiteral("Предприятие: ") + enterprise,
                             QStringLiteral("Название: ") + diffName,
                             QStringLiteral("Адрес: ") + address,
                             QStringLiteral("ФИО ответственного лица: ") + responsible,
                             QStringLiteral("Пользователь: ") + user};
        // One line per series whose channel exists, including channels that gave no record. An id
        // of 0 means no channel and is not looked up.
        graph->getSeriesList().forEachType([&lines](SeriesModel *series) {
            IChannel *channel = series->getChannelID() != 0
                ? IChannel::getChannelList()->getById(series->getChannelID())
                : nullptr;
            if (channel)
                lines.append(
                    channel->getCaption()
                    + ReportSaverEasyExcel::verificationText(channel->getDateEndValidateEnabled(),
                                                             channel->getDateEndValidate()));
        });
    }
    QStringList files;
    if (!pdfName.isEmpty())
        files.append(pdfName);
    files.append(fileName);
    // Writes the PDF first, block by block, then the workbook, and sorts each file into the
    // written or the failed ones. It works on the captured values and does not touch the window.
    auto work = [records, infos, captions, indexes, lines, pdfName, fileName, enterprise, diffName,
                 address, responsible, showTime, created, user](GraphReportProgress *progress) {
        GraphReportResult result;
        QVector<EasyReportData *> pointers;
        // The pointers lead into the shared vector, which must not grow or shrink while they are
        // in use.
        for (EasyReportData &record : *records)
            pointers.append(&record);
        const int n = pointers.size();
        // Rounded up: nine channels give (9 + 3) / 4 = 3 blocks of 4, 4 and 1 columns. The
        // workbook is one more step of the progress, so the total is then 4.
        const int blocks = (n + channelsPerPdfBlock - 1) / channelsPerPdfBlock;
        progress->total = blocks + 1;
        result.complete = true;
        if (!pdfName.isEmpty()) {
            ReportSaverPdfEasy pdf(pdfName);
            // A cancel is noticed between blocks; the block being written is completed.
            for (int g = 0; g < blocks && !progress->cancel; ++g) {
                const int begin = g * channelsPerPdfBlock;
                const int end = std::min(n, begin + channelsPerPdfBlock);
                pdf.writeLines(lines);
                // The times of the first record stand for all of them, as every channel was asked
                // with the same two times.
                pdf.writeHeader(captions.mid(begin, end - begin), pointers.first()->time1,
                                pointers.first()->time2);
                // The captions are cut to the block, but the records are passed whole: the cut
                // indexes pick the block's columns from them. In the third block of nine channels
                // the only index is 8.
                pdf.writeRows(captions.mid(begin, end - begin), indexes.mid(begin, end - begin),
                              pointers, showTime, g == blocks - 1);
                if (g != blocks - 1)
                    pdf.newPage();
                ++progress->done;
            }
            // finish() is called first, so it runs after a cancel too. A PDF cut short by a cancel
            // counts as failed.
            if (pdf.finish() && !progress->cancel)
                result.files.append(pdfName);
            else
                result.failedFiles.append(pdfName);
        }
        {
            ReportSaverEasyExcel excel(fileName);
            excel.setMaking(created, user);
            excel.writeEasyReport(pointers, infos, enterprise, diffName, address, responsible,
                                  showTime);
            if (excel.finish() && !progress->cancel)
                result.files.append(fileName);
            else
                result.failedFiles.append(fileName);
        }
        ++progress->done;
        result.complete = result.failedFiles.isEmpty();
        result.cancelled = progress->cancel;
        return result;
    };
    // Holds off new requests until the job reports back.
    easyReportBusy = true;
    GraphReportJobs::start(graph->getId(), files, work, nullptr, this,
                           [this, folder](const GraphReportResult &result) {
                               // Cleared before any message is shown, so that a new journal can be
                               // asked for whatever the outcome.
                               easyReportBusy = false;
                               if (result.complete) {
                                   messageBoxes()->openFolder(folder);
                                   return;
                               }
                               sayNotWritten(QStringLiteral("Упрощенный отчет"),
                                             QStringLiteral("Отчет не записан"), result);
                           });
}

// A null graph gives an empty list. The channels are asked and the journal columns laid out in
// this one order.
QList<SeriesModel *> GraphForm::seriesOfGraph(GraphModel *graph)
{
    QList<SeriesModel *> list;
    if (!graph)
        return list;
    graph->getSeriesList().forEachType([&list](SeriesModel *series) { list.append(series); });
    // In the window's order: ascending channel id.
    std::stable_sort(list.begin(), list.end(), [](SeriesModel *a, SeriesModel *b) {
        // The stable sort keeps series of the same channel in the graph's order: ids 7, 3, 7
        // become 3, 7, 7 with the two sevens not swapped.
        return a->getChannelID() < b->getChannelID();
    });
    return list;
}

// Series whose channel is not in the channel list are left out, so the result can be shorter than
// the series list, or empty. The number of answers to wait for is taken from it.
QVector<IChannel *> GraphForm::channelsOfGraph(GraphModel *graph)
{
    QVector<IChannel *> channels;
    for (SeriesModel *series : seriesOfGraph(graph))
        if (IChannel *channel = IChannel::getChannelList()->getById(series->getChannelID()))
            channels.append(channel);
    return channels;
}
