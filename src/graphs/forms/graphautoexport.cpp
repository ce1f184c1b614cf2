// The "Автоэкспорт" tab of the graph window, "Экспорт текущего" and one automatic export of
// the bound graph.

#include "graphs/forms/graphform.h"

#include "ui_graphform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "events/logprocessor.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "informers/emailreportsender.h"
#include "users/user.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>

namespace {
const QString exportLog = QStringLiteral("DB");
// A graph whose export could not be made is tried again this much later.
const qint64 retrySeconds = 900;

// Asked afresh on each call, so a change of user counts at the very next click.
bool canEditGraphs()
{
    return User::currentUser()->canEditGraphs();
}
} // namespace

// Shows the graph's export settings on the tab. It is not a pure display: it may also set the
// graph's format flag from the template's suffix and give a graph that was never exported its
// starting time.
void GraphForm::refreshAutoExportPage()
{
    if (!graphModel)
        return;
    // Takes what follows the last dot: "report.xlsx" gives "xlsx". A template without a dot comes
    // back whole and matches neither suffix, so the stored format flag decides which button is
    // checked.
    const QString suffix = graphModel->getAutoExportTemplate().section(QLatin1Char('.'), -1);
    if (suffix == QLatin1String("xlsx")) {
        ui->autoReportAsExcel->setChecked(true);
        graphModel->setAutoExportXlsx(true);
    } else if (suffix == QLatin1String("xml")) {
        ui->autoReportAsXml->setChecked(true);
        graphModel->setAutoExportXlsx(false);
    } else {
        (graphModel->getAutoExportXlsx() ? ui->autoReportAsExcel : ui->autoReportAsXml)
            ->setChecked(true);
    }
    const bool enabled = graphModel->getAutoExportEnabled();
    ui->autoExportEnabled->setChecked(enabled);
    ui->autoExportEnabled->setStyleSheet(enabled
                                             ? QStringLiteral("background-color: rgb(204,255,215);")
                                             : QStringLiteral("background-color: yellow;"));
    graphModel->makeAutoExportTemplate(QString());
    ui->autoExportTemplate->setText(graphModel->getAutoExportFolder());
    ui->autoExportTemplate->setReadOnly(true);
    // The graph keeps seconds, the field shows whole hours. 10800 gives 3; 1800 divides to 0 and
    // is raised to 1, the smallest period offered here.
    ui->autoExportPeriod->setValue(std::max(1, graphModel->getAutoExportPeriod() / 3600));
    // Second 0 of the epoch stands for "no export yet". Starting from the present keeps the first
    // export from reaching back to 1970.
    if (graphModel->getAutoExportLastTime().toSecsSinceEpoch() == 0)
        graphModel->setAutoExportLastTime(clockNow());
    // Numbers in the order a Russian reader expects, as the journal shows its dates; Qt's own
    // text form would give English day and month names.
    ui->autoExportLastDT->setText(
        graphModel->getAutoExportLastTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    ui->autoExportNextTime->setDateTime(graphModel->getAutoExportNextTime());
    // Must follow setDateTime above: setting the field from code runs
    // on_autoExportNextTime_dateTimeChanged, which would leave the time marked as edited by the
    // user.
    nextTimeEdited = false;

    const bool e = canEditGraphs();
    for (QWidget *w :
         {static_cast<QWidget *>(ui->autoExportEnabled),
          static_cast<QWidget *>(ui->autoExportPeriod),
          static_cast<QWidget *>(ui->autoExportLastDT),
          static_cast<QWidget *>(ui->autoExportNextTime),
          static_cast<QWidget *>(ui->exportNowButton),
          static_cast<QWidget *>(ui->autoExportCancelButton),
          static_cast<QWidget *>(ui->autoReportAsExcel),
          static_cast<QWidget *>(ui->autoReportAsXml), static_cast<QWidget *>(ui->chkShowPoint),
          static_cast<QWidget *>(ui->autoReportAsPdf),
          static_cast<QWidget *>(ui->cmbReportEmailClients)})
        w->setEnabled(e);
    // Comes after the fields are filled, because their change slots switch the button on. At this
    // point the fields agree with the graph and there is nothing to save.
    ui->autoExportSaveButton->setEnabled(false);
    ui->lineEdit_2->setText(graphModel->getLastExportFile());
    ui->lineEdit_2->setToolTip(ui->lineEdit_2->text());
}

void GraphForm::on_autoExportSaveButton_clicked()
{
    // The button is off without the right; the check holds however the slot is reached.
    if (!graphModel || !canEditGraphs())
        return;
    graphModel->setAutoExportTemplate(
        graphModel->makeAutoExportTemplate(ui->autoExportTemplate->text()));
    // Hours back to seconds: 3 is stored as 10800.
    graphModel->setAutoExportPeriod(ui->autoExportPeriod->value() * 3600);
    graphModel->setAutoExportEnabled(ui->autoExportEnabled->isChecked());
    // An untouched field may show a time the graph has since moved on from, so it is written only
    // after an edit.
    if (nextTimeEdited)
        graphModel->setAutoExportNextTime(ui->autoExportNextTime->dateTime());
    // A box with no current entry gives 0, which autoExport takes as "send no mail".
    graphModel->setAutoExportEmailClients(
        ui->cmbReportEmailClients->currentData(Qt::UserRole).toInt());
    ui->autoExportSaveButton->setEnabled(false);
}

void GraphForm::on_autoExportCancelButton_clicked()
{
    // The fields are read from the graph again, which drops the folder, period and times not yet
    // saved.
    refreshAutoExportPage();
}

void GraphForm::on_exportNowButton_clicked()
{
    // Only the field changes here. The change slot then marks the time as edited and enables the
    // save button, and the graph receives the new time when that button is pressed.
    if (graphModel)
        ui->autoExportNextTime->setDateTime(clockNow());
}

void GraphForm::on_autoExportNextTime_dateTimeChanged(const QDateTime &)
{
    if (!graphModel || !canEditGraphs())
        return;
    nextTimeEdited = true;
    ui->autoExportSaveButton->setEnabled(true);
}

void GraphForm::on_autoExportTemplate_textChanged(const QString &text)
{
    // A long folder shows its end in the field; the whole of it is in the tool tip.
    ui->autoExportTemplate->setToolTip(text);
    if (graphModel && canEditGraphs())
        ui->autoExportSaveButton->setEnabled(true);
}

void GraphForm::on_autoExportPeriod_valueChanged(int)
{
    if (graphModel && canEditGraphs())
        ui->autoExportSaveButton->setEnabled(true);
}

// The format goes to the graph at the click, without waiting for the save button. The next refresh
// looks at the template's suffix first and falls back on this flag.
void GraphForm::on_autoReportAsXml_clicked()
{
    if (graphModel && canEditGraphs())
        graphModel->setAutoExportXlsx(false);
}

void GraphForm::on_autoReportAsExcel_clicked()
{
    if (graphModel && canEditGraphs())
        graphModel->setAutoExportXlsx(true);
}

void GraphForm::on_autoReportAsPdf_clicked()
{
    if (graphModel && canEditGraphs())
        graphModel->setAutoExportPdf(ui->autoReportAsPdf->isChecked());
}

void GraphForm::on_edt_deltaDt_editingFinished()
{
    if (!graphModel || !canEditGraphs())
        return;
    const QTime t = ui->edt_deltaDt->time();
    // Only hours and minutes count: 01:30 becomes 5400 seconds.
    graphModel->setAutoExportDeltaDt(t.hour() * 3600 + t.minute() * 60);
}

void GraphForm::on_edt_deltaValue_editingFinished()
{
    if (graphModel && canEditGraphs())
        graphModel->setAutoExportDeltaValue(ui->edt_deltaValue->value());
}

void GraphForm::on_btnFilePath_clicked()
{
    if (!graphModel || !canEditGraphs())
        return;
    const QString folder = messageBoxes()->getExistingDirectory(
        nullptr, QStringLiteral("Выбор папки для автоэкспорта отчетов"),
        graphModel->getAutoExportFolder());
    // The field is read-only, so the folder is set here. Setting the text runs the textChanged
    // slot, which enables the save button; the graph gets the folder on saving. An empty answer is
    // a cancelled dialog and changes nothing.
    if (!folder.isEmpty())
        ui->autoExportTemplate->setText(folder);
}

void GraphForm::on_pushButtonNowExport_clicked()
{
    // An export by hand asks for the right to edit reports, not the right to edit graphs that
    // guards the settings on this tab.
    if (!graphModel || !User::currentUser()->canEditReports())
        return;
    takeLiveHourAsRange();
    // The journal names the period that is exported, as it was before the export.
    const QDateTime from = getViewStart();
    const QDateTime to = getViewEnd();
    // Remembered to find out after the export whether the form still has this graph. If not,
    // neither the page nor the journal is touched, as they would speak of a different graph.
    GraphModel *graph = graphModel;
    currentExport();
    if (!stillBound(graph))
        return;
    refreshAutoExportPage();
    journalPeriod(QStringLiteral("Экспорт по графику: "), from, to);
}

// Makes one export in two halves. The first checks that the data has arrived, fixes the period and
// the file name, and hands a snapshot to startReport; the second is the callback that records the
// outcome on the graph. False means nothing was started: no graph, a retry still pending, another
// export running, or series without an answer.
bool GraphForm::autoExport()
{
    writeDebugLog(QStringLiteral("StartAutoexport"), exportLog, 0);
    if (!graphModel) {
        writeDebugLog(QStringLiteral("WaitDataAutoexport"), exportLog, 0);
        return false;
    }
    // Turned away without a journal entry, since this is a normal wait and not a failed export.
    if (graphModel->isAutoExportRetryPending() || exportBusy)
        return false;
    GraphModel *graph = graphModel;

    // A series that answered without data is part of the report; one that never answered
    // would make the report look complete while it is not: nothing is written then.
    QStringList unanswered;
    QStringList empty;
    for (SSeriesRecord *record : orderedRecords()) {
        const QString caption = record->series ? record->series->getCaption() : QString();
        if (!record->isLoaded())
            unanswered.append(caption);
        else if (record->times.isEmpty())
            empty.append(caption);
    }
    if (!unanswered.isEmpty()) {
        // A failure at 10:00 sets the retry for 10:15. The last export time stays as it was, so
        // the later attempt starts from the same moment.
        graph->setAutoExportRetryTime(clockNow().addSecs(retrySeconds));
        logProcessor.addLog(graph->getId(),
                            QStringLiteral("Отчет не создан, ")
                                + unanswered.join(QStringLiteral(", "))
                                + QStringLiteral(": данные не получены."),
                            QJsonObject());
        writeDebugLog(QStringLiteral("WaitDataAutoexport"), exportLog, 0);
        return false;
    }

    // Each piece begins where the last completed one ended, so the reports join without gaps.
    const QDateTime start = graph->getAutoExportLastTime();
    QDateTime end = graph->getAutoExportPieceEnd();
    // The shown period is what the records hold: a boundary passed since it was bound does
    // not stretch the piece beyond it.
    if (!currentGraphMode && getViewEnd() < end && getViewEnd() > start)
        end = getViewEnd();
    const QString generated = graph->getAutoExportGeneratedName(start, end);
    QString name = graph->getAutoExportFolderPath() + correctPathName(&generated);
    int sameCaption = 0;
    GraphModel::getList()->forEachType([graph, &sameCaption](GraphModel *other) {
        if (other->getCaption() == graph->getCaption())
            ++sameCaption;
    });
    // One match is the graph itself; a second means that another graph bears the same caption. The
    // id then goes into the file name to keep the two apart: "Boiler.xlsx" of graph 7 becomes
    // "Boiler(7).xlsx".
    if (sameCaption > 1) {
        const QFileInfo info(name);
        name = info.absolutePath() + QLatin1Char('/') + info.baseName()
            + QStringLiteral("(%1).").arg(graph->getId()) + info.suffix();
    }
    name = QDir::toNativeSeparators(name);
    const QFileInfo info(name);
    const QString folder = info.absolutePath();
    // Creates the missing parent folders too, and does nothing if the folder already exists.
    QDir().mkpath(folder);
    // The picture lies beside the report under the same base name, and after a complete export it
    // is the file shown on the tab as the last one.
    const QString picture
        = QDir::toNativeSeparators(folder + QLatin1Char('/') + info.baseName() + ".png");

    // The callback may run after this method has returned and the graph has been deleted. It
    // therefore holds a weak pointer to the graph and its own copies of the names, the end time
    // and the captions.
    QPointer<GraphModel> kept(graph);
    return startReport(
        takeReportSnapshot(name, false, picture),
        [kept, name, picture, end, empty](const GraphReportResult &result) {
            // A graph deleted meanwhile keeps nothing of the export: its files stay.
            if (!isLive(kept)) {
                writeDebugLog(QStringLiteral("EndAutoexport"), exportLog, 0);
                return;
            }
            if (!result.complete) {
                // The last export time is not advanced on this path, so the retry covers the
                // period from the same start.
                kept->setAutoExportRetryTime(clockNow().addSecs(retrySeconds));
                const QString failed
                    = result.failedFiles.isEmpty() ? name : result.failedFiles.first();
                logProcessor.addLog(
                    kept->getId(),
                    QStringLiteral("Отчет не создан: файл %1 не записан.").arg(failed),
                    QJsonObject());
                writeDebugLog(QStringLiteral("EndAutoexport"), exportLog, 0);
                return;
            }
            kept->setLastExportFile(picture);
            // Moved forward only once the report is complete. Done any earlier, a failed write
            // would drop this period from every later report.
            kept->setAutoExportLastTime(end);
            logProcessor.addLog(kept->getId(), QStringLiteral("Создание графического отчета"),
                                QJsonObject());
            // Series that answered without values do not stop the report; each gets its own
            // journal entry, so the gap can be told from a lost answer.
            for (const QString &caption : qAsConst(empty))
                logProcessor.addLog(kept->getId(),
                                    QStringLiteral("В отчете нет данных графика ") + caption,
                                    QJsonObject());
            if (kept->getAutoExportEmailClients() != 0)
                EmailReportSender::instance()->addReport(kept->getAutoExportEmailClients(),
                                                         kept->getCaption(), result.files);
            writeDebugLog(QStringLiteral("EndAutoexport"), exportLog, 0);
        });
}
