// The journal tab of the main window: which records the journal table shows (types, user,
// objects, period), older pages, comments, and the exports of the shown rows.

#include "mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/reportwriterpool.h"
#include "base/settingsfile.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "events/modeltablelog.h"
#include "mainwindow/eventwatcher.h"
#include "mainwindow/journalcolumnfit.h"
#include "mainwindow/journaltabfile.h"
#include "mainwindow/logrendersetupdialog.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPrinter>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const QString headerStateKey = QStringLiteral("StartAndClose/LogTableStructure");
const QString headerGeometryKey = QStringLiteral("StartAndClose/LogTableGeometry");
const QString templatePath = QStringLiteral(":/Templates/template.html");
// English as the journal has always named them; the program's catalogue gives their Russian.
const char saveCaption[] = "Save as";
const char saveFilters[] = "HyperText Markup Language file (*.html);;CSV файл(*.csv)";

// Minutes back from now of the period combo's items 0 to 7; item 8 keeps the dates.
constexpr int periodMinutes[] = {60, 180, 480, 720, 1440, 4320, 10080, 43200};
constexpr int exportedColumns = 6;

bool isDeviceType(const QString &type)
{
    return type == QLatin1String("device") || type == QLatin1String("deviceRf")
        || type == QLatin1String("LightControlDevice");
}

// An object id kept under Qt::UserRole: a number, not a text that happens to read as one.
bool idOf(const QVariant &value, int &id)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        break;
    default:
        return false;
    }
    bool ok = false;
    id = value.toInt(&ok);
    return ok;
}

// Writes the file whole or not at all: the bytes go into a temporary file beside it, which then
// takes the name, so an earlier file of the name stays until the new one is complete and a
// failed write leaves no part of one. Unlike QSaveFile it does not wait for the disk to sync
// the file, which took longer than building and writing the text: an export is a copy of
// journal records the database keeps, made again by the operator if a power cut takes it.
// A name that is a link writes the file it points at; an existing file keeps its permissions.
bool writeWholeFile(const QString &name, const QByteArray &head, const QByteArray &body,
                    QString *error)
{
    const QFileInfo info(name);
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir()) {
        *error = QStringLiteral("Это папка");
        return false;
    }
    QTemporaryFile temp(target + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        *error = temp.errorString();
        return false;
    }
    const QFileDevice::Permissions permissions = targetInfo.exists() ? targetInfo.permissions()
                                                                     : QFileDevice::ReadOwner
            | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (temp.write(head) != head.size() || temp.write(body) != body.size() || !temp.flush()
        || !temp.setPermissions(permissions)) {
        *error = temp.errorString();
        return false;
    }
    temp.close();
    if (std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(target).constData())
        != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

QString informationSetting(const char *key)
{
    return settingsStore()->value(QLatin1String("Information/") + QLatin1String(key)).toString();
}

} // namespace

struct MainWindow::JournalState
{
    // Made without parent, as the journal store holds it beside the view.
    std::unique_ptr<ModelTableLog> model {new ModelTableLog};
    // "Подгрузить еще данные" comes back after 10 s without an answer ("loadMoreTimer")...
    QTimer *loadMoreTimer = nullptr;
    // ...or 5 s after the journal's statistics ("loadMoreAfterStatisticsTimer").
    QTimer *afterStatisticsTimer = nullptr;
    QByteArray headerState;
    QByteArray headerGeometry;
    // A fit of the columns is asked for on the next turn of the event loop; the asks of one
    // turn (a batch of rows, a resize) make one fit.
    bool fitPending = false;
    DeviceChannelModelMaker makeDeviceChannelModel;
    // Goes with the tab, before the window's widgets: no event reaches a tab that is gone.
    std::unique_ptr<EventWatcher> tableWatcher;
    std::unique_ptr<EventWatcher> viewportWatcher;
};

void MainWindow::JournalStateDeleter::operator()(JournalState *tab) const
{
    // The store must not fill a model that is gone.
    if (WrapEventLogger *store = logProcessor.getStore())
        if (store->getModelTableLog() == tab->model.get())
            logProcessor.setModelTableLog(nullptr);
    delete tab;
}

void MainWindow::setUpJournalTab()
{
    journal.reset(new JournalState);

    // The dates to the second and with the full year: what the editors show is what an edit
    // ended with Enter reads back.
    for (QDateTimeEdit *edit : {ui->logFromDT, ui->logToDT})
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // Until a period is chosen the dates span the current day, as a person expects of dates
    // not set, rather than the editors' own default day long past.
    const QDate today = clockNow().date();
    ui->logFromDT->setDateTime(QDateTime(today, QTime(0, 0, 0)));
    ui->logToDT->setDateTime(QDateTime(today, QTime(23, 59, 59)));

    QSettings *settings = settingsStore();
    journal->headerState = settings->value(headerStateKey).toByteArray();
    journal->headerGeometry = settings->value(headerGeometryKey).toByteArray();

    // Until the person arranges the columns they follow what the table shows: its width, and
    // the rows that arrive after it was shown (the journal's pages are read after the tab
    // opens, an acknowledgement widens the time). The layout the person made is never touched.
    const auto fitSoon = [this] {
        if (!journal->headerGeometry.isEmpty() || journal->fitPending)
            return;
        journal->fitPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                journal->fitPending = false;
                if (journal->headerGeometry.isEmpty() && ui->logTable->isVisible())
                    fitJournalColumns(ui->logTable);
            },
            Qt::QueuedConnection);
    };
    // The layout the person made goes with every hide of the table (another page, the window
    // hidden or closed) and comes back when it is shown again; a fitted one is not kept, or
    // the first hide (before the journal's rows are in) would fix the columns for good. The
    // viewport takes its new size only after the table saw the event, so the fit is made
    // again once it has.
    journal->tableWatcher.reset(new EventWatcher([this, fitSoon](QEvent *event) {
        if (event->type() == QEvent::Hide) {
            if (!journal->headerGeometry.isEmpty())
                keepJournalHeader();
        } else if (event->type() == QEvent::Show) {
            restoreJournalHeader();
            fitSoon();
        } else if (event->type() == QEvent::Resize) {
            fitSoon();
        }
    }));
    ModelTableLog *rows = journal->model.get();
    connect(rows, &QAbstractItemModel::rowsInserted, this, fitSoon);
    connect(rows, &QAbstractItemModel::modelReset, this, fitSoon);
    connect(rows, &QAbstractItemModel::layoutChanged, this, fitSoon);
    connect(rows, &QAbstractItemModel::dataChanged, this, fitSoon);
    ui->logTable->installEventFilter(journal->tableWatcher.get());
    // The viewport narrows after the table when the row numbers grow or a scroll bar comes.
    journal->viewportWatcher.reset(new EventWatcher([fitSoon](QEvent *event) {
        if (event->type() == QEvent::Resize)
            fitSoon();
    }));
    ui->logTable->viewport()->installEventFilter(journal->viewportWatcher.get());
    ui->logTable->setModel(journal->model.get());
    ui->logTable->setWordWrap(false);
    ui->logTable->setTextElideMode(Qt::ElideRight);
    showCutCaptionsInToolTips(ui->logTable);
    if (journal->headerGeometry.isEmpty())
        fitJournalColumns(ui->logTable);
    // A column the person moves or resizes makes the layout his own at once.
    QHeaderView *header = ui->logTable->horizontalHeader();
    const auto arranged = [this] {
        if (!fittingJournalColumns() && journal->headerGeometry.isEmpty())
            keepJournalHeader();
    };
    connect(header, &QHeaderView::sectionResized, this, arranged);
    connect(header, &QHeaderView::sectionMoved, this, arranged);
    logProcessor.setModelTableLog(journal->model.get());

    journal->loadMoreTimer = new QTimer(this);
    journal->loadMoreTimer->setObjectName(QStringLiteral("loadMoreTimer"));
    journal->loadMoreTimer->setInterval(10000);
    journal->afterStatisticsTimer = new QTimer(this);
    journal->afterStatisticsTimer->setObjectName(QStringLiteral("loadMoreAfterStatisticsTimer"));
    journal->afterStatisticsTimer->setInterval(5000);
    journal->afterStatisticsTimer->setSingleShot(true);
    connect(journal->afterStatisticsTimer, &QTimer::timeout, this,
            [this] { ui->btnLoadMore->setEnabled(true); });

    logProcessor.getCurrentLogModel();

    connect(journal->loadMoreTimer, &QTimer::timeout, this, &MainWindow::tmrLoadMoreTimeout,
            Qt::UniqueConnection);
    connect(&logProcessor, &LogProcessor::sigLogModelIsFinish, this,
            &MainWindow::newModelLogIsBuilding,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(&logProcessor, &LogProcessor::sigStatisticLogUpdate, this,
            &MainWindow::logLablStatusUpdate,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
    connect(&logProcessor, &LogProcessor::sigStartWeLogModelModify, this,
            &MainWindow::onModelLogStartUpdate,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(&logProcessor, &LogProcessor::sigEndWeLogModelModify, this,
            &MainWindow::onModelLogEndUpdate,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void MainWindow::setDeviceChannelModelMaker(DeviceChannelModelMaker make)
{
    journal->makeDeviceChannelModel = std::move(make);
}

ModelTableLog *MainWindow::journalModel() const
{
    return journal->model.get();
}

// Type boxes ----------------------------------------------------------------------------------

void MainWindow::on_logAllTypesCheck_stateChanged(int state)
{
    const Qt::CheckState all = state == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
    const QSignalBlocker quietWindow(this);
    const QSignalBlocker allBox(ui->logAllTypesCheck);
    const QSignalBlocker error(ui->logErrorTypesCheck);
    const QSignalBlocker warning(ui->logWarningTypesCheck);
    const QSignalBlocker info(ui->logInfoTypesCheck);
    const QSignalBlocker user(ui->logUserTypesCheck);
    ui->logAllTypesCheck->setCheckState(all);
    for (QCheckBox *box : {ui->logErrorTypesCheck, ui->logWarningTypesCheck, ui->logInfoTypesCheck,
                           ui->logUserTypesCheck})
        box->setCheckState(all);
}

void MainWindow::updateAllTypesCheck()
{
    int checked = 0;
    for (QCheckBox *box : {ui->logErrorTypesCheck, ui->logWarningTypesCheck, ui->logInfoTypesCheck,
                           ui->logUserTypesCheck})
        checked += box->isChecked() ? 1 : 0;
    const QSignalBlocker allBox(ui->logAllTypesCheck);
    ui->logAllTypesCheck->setCheckState(checked == 0       ? Qt::Unchecked
                                            : checked == 4 ? Qt::Checked
                                                           : Qt::PartiallyChecked);
}

void MainWindow::on_logErrorTypesCheck_stateChanged(int)
{
    updateAllTypesCheck();
}

void MainWindow::on_logWarningTypesCheck_stateChanged(int)
{
    updateAllTypesCheck();
}

void MainWindow::on_logInfoTypesCheck_stateChanged(int)
{
    updateAllTypesCheck();
}

void MainWindow::on_logUserTypesCheck_stateChanged(int)
{
    updateAllTypesCheck();
}

int MainWindow::journalTypeMask() const
{
    if (ui->logAllTypesCheck->checkState() == Qt::Checked)
        return -1;
    int mask = 0;
    if (ui->logInfoTypesCheck->isChecked())
        mask |= 1;
    if (ui->logWarningTypesCheck->isChecked())
        mask |= 2;
    if (ui->logErrorTypesCheck->isChecked())
        mask |= 4;
    if (ui->logUserTypesCheck->isChecked())
        mask |= 8;
    return mask;
}

// Period ----------------------------------------------------------------------------------------

void MainWindow::on_logRangeDT_currentIndexChanged(int index)
{
    if (tabSwitchByCode)
        return;
    tabSwitchByCode = true;
    if (index >= 0 && index < int(sizeof(periodMinutes) / sizeof(periodMinutes[0]))) {
        // Whole seconds, as the journal keeps its times and the editors show them.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(clockNow().toSecsSinceEpoch());
        ui->logFromDT->setDateTime(now.addSecs(-qint64(periodMinutes[index]) * 60));
        ui->logToDT->setDateTime(now);
    }
    tabSwitchByCode = false;
}

void MainWindow::selectOtherPeriod()
{
    if (tabSwitchByCode)
        return;
    tabSwitchByCode = true;
    ui->logRangeDT->setCurrentIndex(ui->logRangeDT->count() - 1);
    tabSwitchByCode = false;
}

void MainWindow::on_logFromDT_editingFinished()
{
    selectOtherPeriod();
}

void MainWindow::on_logToDT_editingFinished()
{
    selectOtherPeriod();
}

// Objects and users ---------------------------------------------------------------------------

void MainWindow::refillJournalFilters()
{
    QStandardItemModel *rows = journal->makeDeviceChannelModel
        ? journal->makeDeviceChannelModel(ui->chkNeedDeletedObjects->isChecked())
        : nullptr;
    // The rows are copied: the maker deletes its model at its next call.
    ui->logObjectsList->setRowsFrom(rows);
    ui->logObjectsList->update();
    fillUserCombo();
}

void MainWindow::on_chkNeedDeletedObjects_stateChanged(int)
{
    refillJournalFilters();
}

void MainWindow::on_logObjectsList_activated(int row)
{
    // By position: two objects of one caption are two rows.
    ui->logObjectsList->toggleRow(row);
}

void MainWindow::on_edtFiltreDevLog_textEdited(const QString &text)
{
    journalDeviceFilter = text;
    ui->logObjectsList->setFilterText(text);
}

void MainWindow::on_logAllDevicesCheck_stateChanged(int state)
{
    if (state != Qt::Unchecked)
        ui->logObjectsList->uncheckAll();
}

QList<int> MainWindow::journalObjectIds() const
{
    QList<int> ids;
    if (ui->logAllDevicesCheck->isChecked())
        return ids;
    struct Picked
    {
        int id;
        bool device;
    };
    QList<Picked> picked;
    QHash<int, QList<int>> channelsOf;
    for (const QVariant &value : ui->logObjectsList->checkedData(Qt::UserRole)) {
        int id = 0;
        if (!idOf(value, id))
            continue;
        const IDBParamContainer *object = lookupAnyObject(id);
        const bool device = object && isDeviceType(object->getTypeName());
        picked.append({id, device});
        if (device)
            channelsOf.insert(id, {});
    }
    // One walk over the channels for all the devices picked.
    if (!channelsOf.isEmpty())
        IChannel::getChannelList()->forEachType([&channelsOf](IChannel *channel) {
            auto it = channelsOf.find(channel->getDeviceId());
            if (it != channelsOf.end())
                it->append(channel->getId());
        });
    for (const Picked &one : qAsConst(picked)) {
        ids.append(one.id);
        if (one.device)
            ids.append(channelsOf.value(one.id));
    }
    return ids;
}

// Selecting and loading -----------------------------------------------------------------------

void MainWindow::on_logSelectButton_clicked()
{
    emit sigTmrLastAccessUpdate();
    const QList<int> ids = journalObjectIds();
    const int mask = journalTypeMask();
    User *user = nullptr;
    if (ui->cmbLogUserInclude->currentIndex() > 0)
        user = User::getUserByName(ui->cmbLogUserInclude->currentText());
    ui->lblLogLoaded->setStyleSheet(QString());
    logProcessor.getLogModel(ids, ui->logFromDT->dateTime(), ui->logToDT->dateTime(), mask, user);
    showCentralWidget(ui->logCentralPage);
}

void MainWindow::on_currentMessagesButton_clicked()
{
    logProcessor.showNewestLog();
}

void MainWindow::on_btnLoadMore_clicked()
{
    emit sigTmrLastAccessUpdate();
    ui->btnLoadMore->setEnabled(false);
    // A wait after earlier statistics must not give the button back before this answer.
    journal->afterStatisticsTimer->stop();
    journal->loadMoreTimer->start();
    logProcessor.loadMoreLog(INT_MAX, 0);
}

void MainWindow::tmrLoadMoreTimeout()
{
    journal->loadMoreTimer->stop();
    ui->btnLoadMore->setEnabled(true);
}

void MainWindow::logLablStatusUpdate(const QDateTime &first, const QDateTime &last, int count)
{
    journal->loadMoreTimer->stop();
    if (count < 1) {
        ui->lblLogLoaded->setText(QStringLiteral("текущ.: ---"));
    } else {
        const QString format = QStringLiteral("yyyy.MM.dd hh:mm");
        ui->lblLogLoaded->setText(QStringLiteral("текущ.: %1-%2 (%3 зап.)")
                                      .arg(first.toString(format), last.toString(format))
                                      .arg(count));
    }
    journal->afterStatisticsTimer->start();
}

// Following the journal's model -----------------------------------------------------------------

void MainWindow::onModelLogStartUpdate()
{
    ui->logTable->blockSignals(true);
}

void MainWindow::onModelLogEndUpdate()
{
    QTableView *table = ui->logTable;
    table->blockSignals(false);
    const int top = table->rowAt(0);
    // The view starts afresh on the changed rows; the selection models it made go with the
    // swap, so that months of updates do not pile them up.
    QStandardItemModel empty;
    QItemSelectionModel *selection = table->selectionModel();
    table->setModel(&empty);
    delete selection;
    selection = table->selectionModel();
    table->setModel(journal->model.get());
    delete selection;
    restoreJournalHeader();
    if (top >= 0)
        table->scrollTo(journal->model->index(top, 0), QAbstractItemView::PositionAtTop);
}

void MainWindow::newModelLogIsBuilding(QStandardItemModel *)
{
    restoreJournalHeader();
}

void MainWindow::restoreJournalHeader()
{
    if (!ui->logTable->isVisible())
        return;
    if (journal->headerGeometry.isEmpty()) {
        fitJournalColumns(ui->logTable);
        return;
    }
    QHeaderView *header = ui->logTable->horizontalHeader();
    header->restoreGeometry(journal->headerGeometry);
    header->restoreState(journal->headerState);
    // The table places its header itself; the stored geometry must not leave it aside.
    QMetaObject::invokeMethod(ui->logTable, "updateGeometries");
}

void MainWindow::keepJournalHeader()
{
    QHeaderView *header = ui->logTable->horizontalHeader();
    journal->headerState = header->saveState();
    journal->headerGeometry = header->saveGeometry();
    QSettings *settings = settingsStore();
    settings->setValue(headerStateKey, journal->headerState);
    settings->setValue(headerGeometryKey, journal->headerGeometry);
}

// Comments ------------------------------------------------------------------------------------

void MainWindow::on_logTable_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.column() != ModelTableLog::ColumnComment)
        return;
    User *user = User::currentUser();
    if (!user->canConfirmEvents())
        return;
    QString comment;
    int id = 0;
    if (!journal->model->getCommentAndId(index.row(), comment, id) || id < 1)
        return;
    bool ok = false;
    const QString text = messageBoxes()->getText(
        this, QStringLiteral("Редактирование комментария"),
        QStringLiteral("Введите дополнительный комментарий к событию: ") + QString::number(id),
        QString(), &ok);
    if (!ok || text.trimmed().isEmpty())
        return;
    // The dialog may have stayed open over a log-out or a change of user: the comment is
    // written only under the user who asked and while he still may.
    if (User::currentUser() != user || !user->canConfirmEvents())
        return;
    logProcessor.newCommentNeedAdd(text, id);
}

// Exports -------------------------------------------------------------------------------------

bool MainWindow::chooseJournalColumns(QList<int> &columns)
{
    int mask = 0;
    LogRenderSetupDialog dialog(&mask, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    columns.clear();
    for (int column = 0; column < exportedColumns; ++column)
        if (mask & (1 << column))
            columns.append(column);
    return !columns.isEmpty();
}

namespace {

// The rows shown and the texts around them, as plain values that a worker turns into a file.
JournalTabTable journalTable(const ModelTableLog *model, const QList<int> &columns)
{
    JournalTabTable table;
    QFile file(templatePath);
    if (file.open(QIODevice::ReadOnly)) {
        table.page = QString::fromUtf8(file.readAll());
        if (table.page.startsWith(QChar(0xFEFF)))
            table.page.remove(0, 1);
    } else {
        writeDebugLogByType(QStringLiteral("Missing template file for printing HTML logs"), 0);
    }
    table.enterprise = informationSetting("EnterpriseName");
    table.location = informationSetting("FacilityLocation");
    table.facility = informationSetting("FacilityName");
    for (int column : columns)
        table.headers << model->headerData(column, Qt::Horizontal).toString();
    const int rows = model->rowCount();
    table.cells.reserve(rows * columns.size());
    for (int row = 0; row < rows; ++row) {
        for (int column : columns)
            table.cells.append(model->text(row, column));
    }
    return table;
}

} // namespace

QString MainWindow::journalHtml(const QList<int> &columns) const
{
    return journalTabHtml(journalTable(journal->model.get(), columns));
}

QString MainWindow::journalCsv(const QList<int> &columns) const
{
    return journalTabCsv(journalTable(journal->model.get(), columns));
}

QString MainWindow::logGenerateHtml()
{
    QList<int> columns;
    if (!chooseJournalColumns(columns))
        return QString();
    return journalHtml(columns);
}

QString MainWindow::logGenerateCsv()
{
    QList<int> columns;
    if (!chooseJournalColumns(columns))
        return QString();
    return journalCsv(columns);
}

void MainWindow::on_logSaveButton_clicked()
{
    emit sigTmrLastAccessUpdate();
    QString chosenFilter;
    QString name = messageBoxes()->getSaveFileName(this, tr(saveCaption), QString(),
                                                   tr(saveFilters), &chosenFilter);
    if (name.isEmpty())
        return;
    writeDebugLogByType(QStringLiteral("Saving message log into file %1").arg(name), 0);

    QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix.isEmpty()) {
        // The kind the operator chose in the dialog's filter.
        suffix = chosenFilter.contains(QLatin1String("*.csv")) ? QStringLiteral("csv")
                                                               : QStringLiteral("html");
        name += QLatin1Char('.') + suffix;
    }
    const bool html = suffix == QLatin1String("html");
    if (!html && suffix != QLatin1String("csv")) {
        messageBoxes()->warning(this, QStringLiteral("Сохранение журнала"),
                                QStringLiteral("Журнал сохраняется только в файл HTML (*.html) "
                                               "или CSV (*.csv):\n%1")
                                    .arg(name));
        return;
    }

    qCDebug(logCategoryInfo()).noquote()
        << (html ? QStringLiteral("Generate HTML log..") : QStringLiteral("Generate CSV log.."));
    QList<int> columns;
    if (!chooseJournalColumns(columns))
        return;
    // The rows are taken here; the text is made and the file written on a report worker, and
    // a failure comes back as a box.
    auto table
        = std::make_shared<const JournalTabTable>(journalTable(journal->model.get(), columns));
    auto error = std::make_shared<QString>();
    QPointer<MainWindow> window(this);
    ReportWriterPool::run(
        QFileInfo(name).fileName(),
        [table, html, name, error] {
            // The CSV file starts with the byte order mark, written on its own rather than put
            // in front of a copy of the whole text.
            const QByteArray mark = html ? QByteArray() : QByteArrayLiteral("\xEF\xBB\xBF");
            const QByteArray bytes
                = html ? journalTabHtml(*table).toUtf8() : journalTabCsv(*table).toUtf8();
            return writeWholeFile(name, mark, bytes, error.get());
        },
        QCoreApplication::instance(),
        [window, html, name, error](bool written) {
            if (written)
                return;
            writeDebugLogByType(html ? QStringLiteral("Failed to open/save HTML file")
                                     : QStringLiteral("Failed to open/save CSV file"),
                                0);
            messageBoxes()->warning(
                window, QStringLiteral("Сохранение журнала"),
                QStringLiteral("Не удалось сохранить журнал в файл %1:\n%2").arg(name, *error));
        });
}

void MainWindow::on_logPrintButton_clicked()
{
    emit sigTmrLastAccessUpdate();
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    if (!messageBoxes()->choosePrinter(&printer, this))
        return;
    QList<int> columns;
    if (!chooseJournalColumns(columns))
        return;
    QTextDocument document;
    document.setHtml(journalHtml(columns));
    document.print(&printer);
}
