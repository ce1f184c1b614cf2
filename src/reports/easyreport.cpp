/*
 * Collects the parameters of a report in a form and hands them over in one signal, formDoneReport,
 * without building the report itself. The setters fill the widgets beforehand, and the widgets are
 * the only store of the values: the getters read them back when the report button is clicked. The
 * report folder is picked in a dialog opened from the path field, the dates can also be picked in
 * two calendar windows that write back into the date fields. Both buttons end by closing the form
 * and scheduling its deletion, so a caller must not keep using the pointer after either.
 */
#include "reports/easyreport.h"

#include "ui_easyreport.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/programdir.h"

#include <QCalendarWidget>
#include <QDir>
#include <QEvent>
#include <QFileInfo>

namespace {
// Stands in the path field for "no folder chosen". getPath and changePathNeed compare with it, so
// it must never be passed on as a real folder.
const QString placeholder = QStringLiteral("...");
} // namespace

EasyReport::EasyReport(QWidget *parent) : QWidget(parent), ui(new Ui::EasyReport)
{
    // Also connects the on_<object>_<signal> slots by name: renaming a widget or such a slot
    // breaks the link without a compile error.
    ui->setupUi(this);
    ui->edtPath->installEventFilter(this);
    ui->btnMadeReport->setText(QStringLiteral("Сформировать"));
    ui->btnMadeReport->setEnabled(true);
}

EasyReport::~EasyReport()
{
    // The calendars have no parent that would delete them, and stay null until their button is
    // first clicked.
    for (QCalendarWidget *calendar : {calendarFrom, calendarTo}) {
        if (!calendar)
            continue;
        if (calendar->isVisible())
            calendar->hide();
        calendar->deleteLater();
    }
    delete ui;
}

void EasyReport::setFabricName(const QString &text)
{
    ui->edtFabricName->setText(text);
}

void EasyReport::setGraphName(const QString &text)
{
    ui->edtGraphName->setText(text);
}

void EasyReport::setAddress(const QString &text)
{
    ui->edtAddress->setText(text);
}

void EasyReport::setResponsible(const QString &text)
{
    ui->edtResponsible->setText(text);
}

void EasyReport::setPath(const QString &folder)
{
    ui->edtPath->setText(folder.isEmpty() ? placeholder : folder);
}

void EasyReport::setDateStart(const QDate &date)
{
    ui->edtDtStart->setDate(date);
}

void EasyReport::setDateEnd(const QDate &date)
{
    ui->edtDtEnd->setDate(date);
}

void EasyReport::setTime1(const QTime &time)
{
    ui->edtDt1->setTime(time);
}

void EasyReport::setTime2(const QTime &time)
{
    ui->edtDt2->setTime(time);
}

void EasyReport::setShowTimeMeasure(bool on)
{
    ui->chkShowTimeMeasure->setChecked(on);
}

QString EasyReport::getFabricName() const
{
    return ui->edtFabricName->text();
}

QString EasyReport::getGraphName() const
{
    return ui->edtGraphName->text();
}

QString EasyReport::getAddress() const
{
    return ui->edtAddress->text();
}

QString EasyReport::getResponsible() const
{
    return ui->edtResponsible->text();
}

QDate EasyReport::getDateStart() const
{
    return ui->edtDtStart->date();
}

QDate EasyReport::getDateEnd() const
{
    return ui->edtDtEnd->date();
}

QTime EasyReport::getTime1() const
{
    return ui->edtDt1->time();
}

QTime EasyReport::getTime2() const
{
    return ui->edtDt2->time();
}

bool EasyReport::getShowTimeMeasure() const
{
    return ui->chkShowTimeMeasure->isChecked();
}

// Has a side effect: EasyReports is created under the program directory if absent. If that fails,
// for instance because a plain file has that name, the program directory itself is returned. The
// log text tells which caller met the failure.
QString EasyReport::defaultPath(const char *logText) const
{
    const QString programDir = pathOrProgramDir(programDirPath());
    const QString folder = programDir + QStringLiteral("/EasyReports");
    if (QFileInfo(folder).isDir() || QDir(programDir).mkpath(QStringLiteral("EasyReports")))
        return QFileInfo(folder).absoluteFilePath();
    qCDebug(logCategoryCritical).noquote() << QLatin1String(logText) + folder;
    writeDebugLog(QStringLiteral("ErrorMakePath ") + folder, QStringLiteral("error"), 0);
    return programDir;
}

QString EasyReport::getPath() const
{
    const QString text = ui->edtPath->text();
    if (!text.isEmpty() && text != placeholder)
        return text;
    return defaultPath("ErrorMakePath1 ");
}

void EasyReport::changePathNeed()
{
    const QString text = ui->edtPath->text();
    const QString start
        = !text.isEmpty() && text != placeholder ? text : defaultPath("ErrorMakePath2 ");
    const QString chosen = messageBoxes()->getExistingDirectory(nullptr, QString(), start);
    // A cancelled dialog gives an empty string, and the path shown before stays.
    if (!chosen.isEmpty())
        ui->edtPath->setText(chosen);
}

bool EasyReport::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->edtPath
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        changePathNeed();
    // The base class does not consume the event, so the field still handles the click or key after
    // the dialog closes.
    return QWidget::eventFilter(watched, event);
}

void EasyReport::on_btnMadeReport_clicked()
{
    ui->btnMadeReport->setText(QStringLiteral("Ожидайте.."));
    // Blocks a second click while receivers connected directly do their work inside the emit
    // below.
    ui->btnMadeReport->setEnabled(false);
    const bool showTime = getShowTimeMeasure();
    const QString time1 = getTime1().toString(QStringLiteral("hh:mm:ss"));
    const QString time2 = getTime2().toString(QStringLiteral("hh:mm:ss"));
    // Dates and times travel as text: 5 March 2024 becomes "05.03.2024", five past nine
    // "09:05:00".
    const QString from = getDateStart().toString(QStringLiteral("dd.MM.yyyy"));
    const QString to = getDateEnd().toString(QStringLiteral("dd.MM.yyyy"));
    const QString folder = getPath();
    emit formDoneReport(getFabricName(), getGraphName(), getAddress(), getResponsible(), folder,
                        from, to, time1, time2, showTime);
    close();
    // Deletion waits for the event loop, because the form and its button are still in use during
    // this slot.
    deleteLater();
}

void EasyReport::on_btnCancel_clicked()
{
    close();
    deleteLater();
}

// The pointer comes by reference so that the window made on the first call is kept in the caller's
// member and reused later.
QCalendarWidget *EasyReport::showCalendar(QCalendarWidget *&calendar, const QDate &date,
                                          const QString &title)
{
    if (!calendar)
        calendar = new QCalendarWidget(nullptr);
    calendar->setMinimumDate(QDate(2010, 1, 1));
    calendar->setMaximumDate(QDate(2070, 1, 1));
    calendar->setGridVisible(true);
    calendar->setSelectedDate(date);
    calendar->setWindowTitle(title);
    return calendar;
}

void EasyReport::on_btnCalendarFrom_clicked()
{
    QCalendarWidget *calendar
        = showCalendar(calendarFrom, getDateStart(), QStringLiteral("Дата начала отчёта"));
    // Connected after the date is preset, so the first opening does not write back. The slot is
    // connected once however often the button is clicked.
    connect(calendar, &QCalendarWidget::selectionChanged, this, &EasyReport::calendarFromChanged,
            Qt::UniqueConnection);
    calendar->show();
}

void EasyReport::on_btnCalendarTo_clicked()
{
    QCalendarWidget *calendar
        = showCalendar(calendarTo, getDateEnd(), QStringLiteral("Дата конца отчёта"));
    connect(calendar, &QCalendarWidget::selectionChanged, this, &EasyReport::calendarToChanged,
            Qt::UniqueConnection);
    calendar->show();
}

void EasyReport::calendarFromChanged()
{
    if (calendarFrom)
        setDateStart(calendarFrom->selectedDate());
}

void EasyReport::calendarToChanged()
{
    if (calendarTo)
        setDateEnd(calendarTo->selectedDate());
}
