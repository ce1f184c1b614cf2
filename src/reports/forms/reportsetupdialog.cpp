/*
 * Moves the export settings between GAppSettings and the widgets of one page, and starts an export
 * of a chosen period. refresh() fills the widgets from the settings; the save slot goes the other
 * way and ends in storeFolder(), which calls refresh() once the path is stored. The period editors
 * belong to the page alone and are not stored. Times are kept as unsigned seconds in which 0 means
 * not set, and the helpers at the top convert them for the editors. Saving and exporting test
 * mayEdit() themselves and do not rely on disabled widgets.
 */
#include "reports/forms/reportsetupdialog.h"
#include "ui_reportsetupdialog.h"

#include "base/clock.h"
#include "base/messageboxes.h"
#include "model/gappsettings.h"
#include "reports/reportmessagelogevent.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>

#include <memory>

namespace {

// The moment that stands for not set. It is also the minimum of the four editors, since a
// date-time edit shows its special text only at its minimum.
QDateTime timeZero()
{
    return QDateTime::fromSecsSinceEpoch(0);
}

QDateTime shownTime(uint seconds)
{
    return seconds == 0 ? timeZero() : QDateTime::fromSecsSinceEpoch(seconds);
}

// Anything at or before the epoch becomes 0, not set. Late times are capped at 4294967295, because
// a cast alone would wrap: 4294967296 would turn into 0 and read as not set.
uint storedTime(const QDateTime &shown)
{
    const qint64 seconds = shown.toSecsSinceEpoch();
    return seconds <= 0 ? 0u : uint(qMin<qint64>(seconds, 0xFFFFFFFFLL));
}

const QString folderTitle = QStringLiteral("Проверка папки");

} // namespace

ReportSetupDialog::ReportSetupDialog(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::ReportSetupDialog>())
{
    ui->setupUi(this);
    ui->btnReportMessageCurrent->installEventFilter(this);
    ui->btnReportMessageCurrentTime->installEventFilter(this);
    for (QDateTimeEdit *edit : {ui->clndrReportMessageNextTime, ui->calendarReportMessageLastBack,
                                ui->clndrReportMessageFrom, ui->clndrReportMessageTo})
        edit->setMinimumDateTime(timeZero());
    ui->clndrReportMessageNextTime->setSpecialValueText(QStringLiteral("Не задано"));
    ui->calendarReportMessageLastBack->setSpecialValueText(QStringLiteral("Нет информации"));
    ui->edtLastReportPath->setReadOnly(true);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
ReportSetupDialog::~ReportSetupDialog() = default;

// The constructor leaves the settings unread, so the page is filled here once and again at each
// reportIsUpdates. The connection ends with the page, its receiver.
ReportSetupDialog *ReportSetupDialog::create(QWidget *parent)
{
    auto *page = new ReportSetupDialog(parent);
    connect(ReportMessageLogEvent::instance(), &ReportMessageLogEvent::reportIsUpdates, page,
            &ReportSetupDialog::refresh, Qt::UniqueConnection);
    page->refresh();
    return page;
}

// The AdminUser instance is recognised by identity and passes whatever canEditSystem() answers.
bool ReportSetupDialog::mayEdit()
{
    User *user = User::currentUser();
    return user->canEditSystem() || user == AdminUser::instance();
}

// Without the right to edit, the widgets are only disabled and keep what they showed. Otherwise
// the stored settings replace what the widgets hold, while a period once filled in stays unless
// its start is not set.
void ReportSetupDialog::refresh()
{
    const bool editable = mayEdit();
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui->checkReportEvent, ui->checkReportMessageToClient, ui->chkReportSetupDialogPdf,
             ui->chkReportSetupDialogCsv, ui->chkReportSetupDialogHTML, ui->spnReportMessageEach,
             ui->clndrReportMessageNextTime, ui->calendarReportMessageLastBack,
             ui->clndrReportMessageFrom, ui->clndrReportMessageTo, ui->edtPathToReport,
             ui->btnReportMessageCurrentTime, ui->btnReportMessageCurrent,
             ui->btnSaveReportSetupDialog})
        widget->setEnabled(editable);
    ui->edtLastReportPath->setReadOnly(true);
    if (!editable)
        return;

    GAppSettings *settings = GAppSettings::current();
    ui->checkReportEvent->setChecked(settings->getAppEnableExportReportEvents());
    ui->checkReportMessageToClient->setChecked(settings->getAppEnableExportReportMessage());
    const QStringList formats = settings->getExportReportFormats();
    ui->chkReportSetupDialogPdf->setChecked(formats.contains(QStringLiteral("PDF")));
    ui->chkReportSetupDialogCsv->setChecked(formats.contains(QStringLiteral("CSV")));
    ui->chkReportSetupDialogHTML->setChecked(formats.contains(QStringLiteral("HTML")));
    ui->spnReportMessageEach->setValue(settings->getAppExportReportEach());
    ui->clndrReportMessageNextTime->setDateTime(shownTime(settings->getAppExportReportNextTime()));
    ui->calendarReportMessageLastBack->setDateTime(
        shownTime(settings->getAppExportReportLastTime()));
    ui->edtLastReportPath->setText(settings->getLastExportReportFile());
    ui->edtPathToReport->setText(settings->getAppExportReportPath());

    // Until a period is there, the editors offer yesterday.
    if (!periodSet || ui->clndrReportMessageFrom->dateTime() == timeZero()) {
        // Midnight to midnight in local time: on 12 March at 15:40 this gives 11 March 00:00 to 12
        // March 00:00. Moving by a calendar day keeps midnight even where a clock change makes the
        // day 23 or 25 hours long.
        const QDateTime today(clockNow().date(), QTime(0, 0), Qt::LocalTime);
        ui->clndrReportMessageFrom->setDateTime(today.addDays(-1));
        ui->clndrReportMessageTo->setDateTime(today);
        periodSet = true;
    }
}

// storeFolder() must come last, as its refresh() would put the old settings back into widgets not
// yet stored. When the folder cannot be made, the settings above are already stored and only the
// path keeps its former value.
void ReportSetupDialog::on_btnSaveReportSetupDialog_clicked()
{
    if (!mayEdit())
        return;
    GAppSettings *settings = GAppSettings::current();
    settings->setAppEnableExportReportEvents(ui->checkReportEvent->isChecked());
    settings->setAppEnableExportReportMessage(ui->checkReportMessageToClient->isChecked());
    QStringList formats;
    if (ui->chkReportSetupDialogPdf->isChecked())
        formats << QStringLiteral("PDF");
    if (ui->chkReportSetupDialogCsv->isChecked())
        formats << QStringLiteral("CSV");
    if (ui->chkReportSetupDialogHTML->isChecked())
        formats << QStringLiteral("HTML");
    settings->setExportReportFormats(formats);
    settings->setAppExportReportEach(ui->spnReportMessageEach->value());
    settings->setAppExportReportNextTime(storedTime(ui->clndrReportMessageNextTime->dateTime()));
    settings->setAppExportReportLastTime(storedTime(ui->calendarReportMessageLastBack->dateTime()));
    storeFolder();
}

void ReportSetupDialog::storeFolder()
{
    GAppSettings *settings = GAppSettings::current();
    const QString text = ui->edtPathToReport->text();
    // The folder that must be there: the one holding the last level, which the next export
    // makes itself.
    const QString probe = text.isEmpty() ? QCoreApplication::applicationFilePath()
                                         : QDir::cleanPath(QDir::fromNativeSeparators(text));
    // The cleaned path has no closing slash, so D:/out/journals and D:/out/journals/ both test
    // D:/out. An empty text tests the program's own folder and is stored without a question.
    // Declining the question still stores the path.
    if (!QFileInfo(QFileInfo(probe).absolutePath()).isDir()) {
        const auto answer = messageBoxes()->warning(
            nullptr, folderTitle, QStringLiteral("Такой папки не существует. Создать?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes && !QDir().mkpath(text)) {
            messageBoxes()->critical(nullptr, folderTitle,
                                     QStringLiteral("Невозможно создать папку ") + text);
            return;
        }
    }
    settings->setAppExportReportPath(text);
    refresh();
}

void ReportSetupDialog::on_btnReportMessageCurrent_clicked()
{
    if (!mayEdit())
        return;
    const QDateTime from = ui->clndrReportMessageFrom->dateTime();
    const QDateTime to = ui->clndrReportMessageTo->dateTime();
    if (from > to) {
        messageBoxes()->warning(this, QStringLiteral("Создание отчетов"),
                                QStringLiteral("Начальная дата больше конечной"));
        return;
    }
    GAppSettings *settings = GAppSettings::current();
    // The stored settings decide which journals are written, not the checkboxes as they stand; a
    // change there counts only after saving.
    const bool messages = settings->getAppEnableExportReportMessage();
    const bool events = settings->getAppEnableExportReportEvents();
    if (!messages && !events)
        return;
    ReportMessageLogEvent *exporter = ReportMessageLogEvent::instance();
    // The journals are written on workers; a press while they are made starts nothing, and
    // their answer says whether the files are there.
    const char *running = "exportRunning";
    if (property(running).toBool())
        return;
    setProperty(running, true);
    struct Pending
    {
        int left = 0;
        bool whole = true;
    };
    auto pending = std::make_shared<Pending>();
    // Counts both journals before either starts. Counting them one at a time would let a quick
    // first answer reach 0 and end the run while the second is still to come.
    pending->left = (messages ? 1 : 0) + (events ? 1 : 0);
    // The page may be gone before the workers answer; the answer then only counts down and touches
    // no widget.
    QPointer<ReportSetupDialog> self(this);
    const auto oneDone = [self, pending, running](bool whole) {
        // One failed journal is enough for the message, which is shown once, after the last
        // answer.
        pending->whole = pending->whole && whole;
        if (--pending->left > 0 || !self)
            return;
        self->setProperty(running, false);
        if (!pending->whole)
            messageBoxes()->critical(self, QStringLiteral("Создание отчетов"),
                                     QStringLiteral("Отчеты не созданы в папке ")
                                         + ReportMessageLogEvent::exportFolder());
    };
    if (messages)
        exporter->exportMessages(storedTime(from), storedTime(to), oneDone);
    if (events)
        exporter->exportEvents(storedTime(from), storedTime(to), oneDone);
}

// Fills the editor only; the new time takes effect after saving.
void ReportSetupDialog::on_btnReportMessageCurrentTime_clicked()
{
    ui->clndrReportMessageNextTime->setDateTime(clockNow());
}

void ReportSetupDialog::on_btnSelectPathReportMessageExport_clicked()
{
    const QString chosen = messageBoxes()->getExistingDirectory(
        nullptr, QStringLiteral("Выбор папки для автоэкспорта отчетов"),
        GAppSettings::current()->getAppExportReportPath());
    if (!chosen.isEmpty())
        ui->edtPathToReport->setText(chosen);
}

void ReportSetupDialog::on_btnOpenLastReportPath_clicked()
{
    const QString folder = ui->edtLastReportPath->text();
    if (!folder.isEmpty())
        messageBoxes()->openFolder(folder);
}

bool ReportSetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui->btnReportMessageCurrent || watched == ui->btnReportMessageCurrentTime)
        && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // Ctrl must be the sole modifier, so Ctrl with Shift does nothing.
        if (press->button() == Qt::RightButton && press->modifiers() == Qt::ControlModifier) {
            for (QDateTimeEdit *edit :
                 {ui->clndrReportMessageNextTime, ui->calendarReportMessageLastBack,
                  ui->clndrReportMessageFrom, ui->clndrReportMessageTo})
                edit->setDateTime(timeZero());
            ui->edtLastReportPath->clear();
            ui->edtPathToReport->clear();
            // Saving through the slot applies its check of the user's right, and stores the
            // checkboxes, formats and interval as the page shows them. The cleared period start
            // makes refresh() offer yesterday again.
            on_btnSaveReportSetupDialog_clicked();
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}
