// The reading journal ("Упрощенный отчет") of the bound graph: the form, the requests to the
// channels, their answers and the xlsx and PDF journals.

#include "graphs/forms/graphform.h"

#include "ui_graphform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "base/settingsfile.h"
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
#include <QSettings>

namespace {
const QString dateFormat = QStringLiteral("dd.MM.yyyy");
const QString timeFormat = QStringLiteral("hh:mm:ss");
const QString fileDateFormat = QStringLiteral("yyyy.MM.dd");
const int answerWaitMs = 7000;
const int channelsPerPdfBlock = 4;

QString setting(const char *key)
{
    return settingsStore()->value(QLatin1String(key)).toString();
}
} // namespace

void GraphForm::on_btnEasyReport_clicked()
{
    if (!graphModel || !User::currentUser()->canEditReports())
        return;
    auto *form = new EasyReport(nullptr);
    form->setWindowTitle(QStringLiteral("Создание упрощенного отчета"));
    form->setFabricName(setting("Information/EnterpriseName"));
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
    connect(form, &EasyReport::formDoneReport, this, &GraphForm::on_easyReportNeedCreate,
            Qt::UniqueConnection);
    form->show();
    logProcessor.addLog(User::currentUser()->getId(),
                        QStringLiteral("Упрощенный отчет по графику: ") + graphModel->getCaption(),
                        QJsonObject());
}

void GraphForm::on_easyReportNeedCreate(const QString &, const QString &graphName,
                                        const QString &address, const QString &responsible,
                                        const QString &folder, const QString &dateFrom,
                                        const QString &dateTo, const QString &time1,
                                        const QString &time2, bool showTimeMeasure)
{
    easyReportAnswers.clear();
    if (!graphModel)
        return;
    const QDate from = QDate::fromString(dateFrom, dateFormat);
    const QDate to = QDate::fromString(dateTo, dateFormat);
    const qint64 days = from.isValid() && to.isValid() ? from.daysTo(to) : -1;
    if (days < 0 || days >= 366) {
        messageBoxes()->warning(nullptr, QStringLiteral("Ошибка задания даты отчета"),
                                days < 0 ? QStringLiteral("Начальная дата больше конечной")
                                         : QStringLiteral("Слишком большой диапазон (больше 365 "
                                                          "дней), задайте другие даты."),
                                QMessageBox::Ok);
        return;
    }
    graphModel->setEReportDiffGraphName(graphName);
    graphModel->setEReportAddress(address);
    graphModel->setEReportResponsible(responsible);
    graphModel->setEasyReportPath(folder);
    graphModel->setEasyReportShowTimeMeasure(showTimeMeasure);
    const QTime t1 = QTime::fromString(time1, timeFormat);
    const QTime t2 = QTime::fromString(time2, timeFormat);
    graphModel->setEasyReportTime1(t1);
    graphModel->setEasyReportTime2(t2);

    QVector<IChannel *> channels;
    for (SSeriesRecord *record : orderedRecords())
        if (IChannel *channel = channelOf(record))
            channels.append(channel);
    easyReportAnswered = 0;
    easyReportExpected = channels.size();
    if (channels.isEmpty())
        return;
    connect(easyReportTimer, &QTimer::timeout, this, &GraphForm::on_fastReportBuild,
            Qt::UniqueConnection);
    for (IChannel *channel : qAsConst(channels)) {
        if (channel->getIntervalMeasure() > 3600) {
            messageBoxes()->warning(nullptr, QStringLiteral("Предупреждение!"),
                                    QStringLiteral("Датчик %1 интервал измерений более "
                                                   "1час.\nОтчет может содержать пробелы в "
                                                   "данных!")
                                        .arg(channel->getCaption()),
                                    QMessageBox::Ok);
        }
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
        // The channel may answer before the call returns, and so the build may run here.
        channel->getEasyReportValues(request, channel->getEasyReportData());
    }
}

void GraphForm::on_easyReportDataReady(int channelId)
{
    if (IChannel *channel = IChannel::getChannelList()->getById(channelId)) {
        disconnect(channel, &IChannel::cacheEasyReportReady, this,
                   &GraphForm::on_easyReportDataReady);
        ++easyReportAnswered;
        if (channel->getEasyReportData()->channelId == channelId)
            easyReportAnswers.append(channel);
    }
    if (easyReportAnswered == easyReportExpected) {
        easyReportTimer->stop();
        on_fastReportBuild();
    }
}

void GraphForm::on_fastReportBuild()
{
    easyReportTimer->stop();
    if (easyReportAnswered != easyReportExpected || easyReportExpected == 0) {
        qCDebug(logCategoryCritical) << "Not All Data load for fast report!";
        return;
    }
    easyReportAnswered = 0;
    easyReportExpected = 0;
    if (!graphModel)
        return;
    // The records of the channels still there, in series order, so that the PDF blocks
    // name the series their columns show.
    QVector<EasyReportData *> records;
    QStringList captions;
    QVector<int> indexes;
    for (SSeriesRecord *record : orderedRecords()) {
        IChannel *channel = channelOf(record);
        if (!channel || !easyReportAnswers.contains(channel))
            continue;
        indexes.append(records.size());
        records.append(channel->getEasyReportData());
        captions.append(record->series ? record->series->getCaption() : channel->getCaption());
    }
    easyReportAnswers.clear();
    if (records.isEmpty())
        return;
    const QString enterprise = setting("Information/EnterpriseName");
    const EasyReportData &first = *records.first();
    const QString firstDay = first.from.toString(fileDateFormat);
    const QString lastDay
        = first.from.addDays(std::max(0, int(first.days.size()) - 1)).toString(fileDateFormat);
    const QString generated = pathComponent(graphModel->getEReportDiffGraphName())
        + QLatin1Char('/') + firstDay + QLatin1Char('_') + lastDay + QStringLiteral(".xlsx");
    const QString fileName = QDir::toNativeSeparators(
        graphModel->getEasyReportPath() + QLatin1Char('/') + correctPathName(&generated));
    const QString folder = QFileInfo(fileName).absolutePath();
    QDir().mkpath(folder);

    const bool showTime = graphModel->getEasyReportShowTimeMeasure();
    if (graphModel->getAutoExportPdf()) {
        QStringList lines {QStringLiteral("Журнал учета показаний. Дата создания:")
                               + clockNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                               + QStringLiteral("; Отчетный период: ") + firstDay
                               + QStringLiteral(" - ") + lastDay + QStringLiteral("  №______"),
                           QStringLiteral("Предприятие: ") + enterprise,
                           QStringLiteral("Название: ") + graphModel->getEReportDiffGraphName(),
                           QStringLiteral("Адрес: ") + graphModel->getEReportAddress(),
                           QStringLiteral("ФИО ответственного лица: ")
                               + graphModel->getEReportResponsible(),
                           QStringLiteral("Пользователь: ") + User::currentUser()->getCaption()};
        graphModel->getSeriesList().forEachType([&lines](SeriesModel *series) {
            IChannel *channel = series->getChannelID() != 0
                ? IChannel::getChannelList()->getById(series->getChannelID())
                : nullptr;
            if (channel)
                lines.append(
                    channel->getCaption()
                    + ReportSaverEasyExcel::verificationText(channel->getDateEndValidateEnabled(),
                                                             channel->getDateEndValidate()));
        });
        ReportSaverPdfEasy pdf(fileName.left(fileName.size() - 5) + QStringLiteral(".pdf"));
        const int n = records.size();
        const int blocks = (n + channelsPerPdfBlock - 1) / channelsPerPdfBlock;
        for (int g = 0; g < blocks; ++g) {
            const int begin = g * channelsPerPdfBlock;
            const int end = std::min(n, begin + channelsPerPdfBlock);
            pdf.writeLines(lines);
            pdf.writeHeader(captions.mid(begin, end - begin), first.time1, first.time2);
            pdf.writeRows(captions.mid(begin, end - begin), indexes.mid(begin, end - begin),
                          records, showTime, g == blocks - 1);
            if (g != blocks - 1)
                pdf.newPage();
        }
        pdf.finish();
    }
    {
        ReportSaverEasyExcel excel(fileName);
        excel.writeEasyReport(records, enterprise, graphModel->getEReportDiffGraphName(),
                              graphModel->getEReportAddress(), graphModel->getEReportResponsible(),
                              showTime);
        excel.finish();
    }
    for (EasyReportData *record : qAsConst(records))
        record->days.clear();
    messageBoxes()->openFolder(folder);
}
