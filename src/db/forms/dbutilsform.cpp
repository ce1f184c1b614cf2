/*
 * Shows the name, size and oldest value of the database and offers three jobs: copying it into
 * another database, deleting old values and dumping it into an SQL file. Each job passes mayRun
 * first and then asks the user through the prompts. Copying and deleting run their SQL in a worker
 * thread started by runInWorker; the dump is an external process that ends in dumpFinished. A
 * running job is marked by m_worker or m_dump, which isBusy reads. At its end the pointer is
 * cleared on the form's thread before the result is reported.
 */
#include "db/forms/dbutilsform.h"
#include "ui_dbutilsform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/messageboxes.h"
#include "base/settingsfile.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/logprocessor.h"
#include "users/user.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

namespace {

const char *const dbLog = "DB";

void dbDebug(const QString &line)
{
    writeDebugLog(line, QString::fromLatin1(dbLog), 0);
}

// The texts passed in carry the mark %{db}%, which has to match the key set here.
void journal(const QString &text, const QString &dbName)
{
    QJsonObject args;
    args.insert(QStringLiteral("db"), dbName);
    logProcessor.addLog(0, text, args, nullptr, QString());
}

DbUtilsForm::Prompts &defaultPrompts()
{
    static DbUtilsForm::Prompts prompts;
    return prompts;
}

// A value of a MySQL option file in double quotes, with the escapes the tools read.
QByteArray optionFileValue(const QString &value)
{
    // Without the quotes a # in the value would start a comment and outer spaces would be lost.
    // For example, a"b\c becomes "a\"b\\c". The loop works on UTF-8 bytes, and those of a
    // non-ASCII letter pass through unchanged.
    QByteArray out("\"");
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace

QString DbUtilsForm::Prompts::getText(QWidget *parent, const QString &title, const QString &label,
                                      QLineEdit::EchoMode echo, bool *ok)
{
    return QInputDialog::getText(parent, title, label, echo, QString(), ok);
}

// A start path is preselected, so the user can accept it at once. Cancelling gives an empty
// string, which callers take as the end of the job.
QString DbUtilsForm::Prompts::getOpenFileName(QWidget *parent, const QString &title,
                                              const QString &startPath, const QString &filter)
{
    QFileDialog dialog(parent, title, startPath, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (!startPath.isEmpty())
        dialog.selectFile(startPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString DbUtilsForm::Prompts::getSaveFileName(QWidget *parent, const QString &title,
                                              const QString &filter)
{
    QFileDialog dialog(parent, title, QString(), filter);
    // The name need not belong to an existing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

DbUtilsForm::DbUtilsForm(QWidget *parent) : QWidget(parent), ui(new Ui::DbUtilsForm)
{
    ui->setupUi(this);
}

DbUtilsForm::~DbUtilsForm()
{
    // A running copy or removal holds a pooled connection; let it end its statement.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    if (m_dump) {
        // Disconnected before the kill: waitForFinished can deliver the finished signal, and
        // dumpFinished would then open a message box on a form being destroyed.
        m_dump->disconnect(this);
        m_dump->kill();
        m_dump->waitForFinished();
        delete m_dump;
        m_dump = nullptr;
    }
}

DbUtilsForm::Prompts *DbUtilsForm::prompts() const
{
    return m_prompts ? m_prompts : &defaultPrompts();
}

// Null brings back the default dialogs. The form keeps just the pointer, so the object must live
// as long as the form may ask something.
void DbUtilsForm::setPrompts(Prompts *prompts)
{
    m_prompts = prompts;
}

bool DbUtilsForm::isBusy() const
{
    return m_worker != nullptr || m_dump != nullptr;
}

// The copy is limited to this list: a table missing here is not created in the new database and
// its rows are not taken over.
const QStringList &DbUtilsForm::copyTables()
{
    static const QStringList tables = {
        QStringLiteral("actualoptions"),    QStringLiteral("channelvalues"),
        QStringLiteral("events_log"),       QStringLiteral("files"),
        QStringLiteral("light_schedule"),   QStringLiteral("light_schedule_days"),
        QStringLiteral("logchannelvalues"), QStringLiteral("messages"),
        QStringLiteral("objects"),          QStringLiteral("objects_connector"),
        QStringLiteral("options"),          QStringLiteral("optionsname"),
        QStringLiteral("sessions"),
    };
    return tables;
}

// Accepts velto_2 but refuses my-db, a name with Cyrillic letters and an empty one.
bool DbUtilsForm::isPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(name).hasMatch();
}

// Tries the MariaDB name first, then the MySQL one. The result is empty when neither is on the
// search path, and the file dialog then opens without a suggestion.
QString DbUtilsForm::findDumpTool()
{
    QString tool = QStandardPaths::findExecutable(QStringLiteral("mariadb-dump"));
    if (tool.isEmpty())
        tool = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
    return tool;
}

QStringList DbUtilsForm::dumpArguments(const QString &defaultsFile, const QString &user,
                                       const QString &host, int port, const QString &database)
{
    QStringList args;
    // The MySQL tools accept the option for the defaults file only as the first argument.
    // on_pushButtonCreateArchive_clicked also relies on this place when it leaves the first
    // argument out of the log.
    args << QStringLiteral("--defaults-extra-file=") + defaultsFile << QStringLiteral("--verbose")
         << QStringLiteral("--user=") + user;
    // Without a host the port is left out too, and the tool falls back on its own defaults. A port
    // of 0 or less is not passed on.
    if (!host.isEmpty()) {
        args << QStringLiteral("--host=") + host;
        if (port > 0)
            args << QStringLiteral("--port=") + QString::number(port);
    }
    args << database;
    return args;
}

QByteArray DbUtilsForm::dumpDefaultsText(const QString &password)
{
    return QByteArray("[client]\npassword=") + optionFileValue(password) + '\n';
}

QString DbUtilsForm::settingsDbName() const
{
    return settingsStore()->value(QStringLiteral("DB/Values/name")).toString();
}

// Asked anew at each use instead of being kept, since another user may log in while the form
// exists.
bool DbUtilsForm::canEdit() const
{
    return User::currentUser()->canEditSystem();
}

void DbUtilsForm::setControlsEnabled(bool enabled)
{
    ui->pushButtonCopyDb->setEnabled(enabled);
    ui->pushButtonCutSizeDb->setEnabled(enabled);
    ui->dateTimeEdit->setEnabled(enabled);
    ui->pushButtonCreateArchive->setEnabled(enabled);
}

// Can also be called during a job: the controls then stay disabled and the waiting text is not
// cleared.
void DbUtilsForm::refreshDbInfo()
{
    setControlsEnabled(canEdit() && !isBusy());
    if (!isBusy())
        ui->label_waiting->clear();
    const QString dbName = settingsDbName();
    ui->lblCurrentDbName->setText(dbName);

    ManagedConnection mc(QStringLiteral("default"));
    // Kind 0 is asked with MySQL's information_schema, any other kind with the SQL Server
    // procedure sp_helpdb, which returns the size as ready text.
    if (DBConnector::instance()->getKind() == 0) {
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("SELECT table_name AS `Table`, round(((data_length + "
                                      "index_length) / 1024 / 1024), 2) AS `Size in MB` FROM "
                                      "information_schema.TABLES WHERE table_schema = ?"),
                       {dbName});
        if (rows.isEmpty())
            ui->label_waiting->setText(QStringLiteral("Error db size calculate"));
        double sum = 0;
        // Each table arrives already rounded to two decimals, so the total is approximate. The
        // format %g then keeps six significant digits: 12345.67 is shown as 12345.7.
        for (const QVariantMap &row : rows)
            sum += row.value(QStringLiteral("Size in MB")).toDouble();
        ui->lblCurrentSizeDb->setText(QString::asprintf("%g", sum) + QStringLiteral(" Мб"));
    } else {
        const QList<QVariantMap> rows = mc.query(QStringLiteral("EXEC sp_helpdb ?"), {dbName});
        if (rows.isEmpty())
            ui->label_waiting->setText(QStringLiteral("Error db size calculate"));
        else
            ui->lblCurrentSizeDb->setText(
                rows.first().value(QStringLiteral("db_size")).toString().trimmed());
    }

    // The first record is the oldest value, whatever channel it belongs to.
    QDateTime lowest;
    const QList<QVariantMap> first
        = mc.query(QStringLiteral("SELECT MIN(dt) AS dt FROM channelvalues"));
    if (!first.isEmpty()) {
        const QDateTime dt = first.first().value(QStringLiteral("dt")).toDateTime();
        // On an empty table MIN still returns one row, holding NULL, so a row alone does not prove
        // that there is a date.
        if (dt.isValid()) {
            ui->lblStartDataTime->setText(dt.toString(QStringLiteral("yy-MM-dd hh:mm:ss")));
            lowest = dt;
        }
    }
    // Without values nothing can be deleted: the edit may go back to the earliest date the
    // table can hold.
    if (!lowest.isValid())
        lowest = QDateTime(QDate(1970, 1, 1), QTime(0, 0));
    const QDateTime now = clockNow();
    // If the clock is behind the oldest value, both ends become that value, so the range is never
    // reversed.
    ui->dateTimeEdit->setDateTimeRange(lowest, now < lowest ? lowest : now);
}

// The common gate of the three jobs. It tests the database kind first, then the user's right, and
// finally whether a job is running; the last case returns false without a message. The right is
// tested again here because the buttons show the state of the last refresh, and a button found to
// be wrongly enabled is disabled.
bool DbUtilsForm::mayRun(const QString &title, const QString &msSqlText, const QString &rightsTitle,
                         QWidget *button)
{
    if (DBConnector::instance()->getKind() != 0) {
        messageBoxes()->information(this, title, msSqlText);
        return false;
    }
    if (!canEdit()) {
        button->setEnabled(false);
        messageBoxes()->information(this, rightsTitle, tr("Недостаточно прав пользователя"));
        return false;
    }
    return !isBusy();
}

// Runs work in a new thread and then done on the form's thread. work must not touch widgets; it
// reports through progress and its return value. The caller has to make sure that no other job is
// running, since m_worker is overwritten here.
void DbUtilsForm::runInWorker(const Work &work, const Done &done)
{
    setControlsEnabled(false);
    // Shared by both lambdas, so the result outlives this function. The thread writes it before
    // finished is emitted, and the form reads it afterwards.
    auto result = std::make_shared<WorkResult>();
    // Progress lines reach the label through the GUI thread's event loop.
    Progress progress = [this](const QString &text) {
        QMetaObject::invokeMethod(
            this, [this, text]() { ui->label_waiting->setText(text); }, Qt::QueuedConnection);
    };
    m_worker = QThread::create([work, progress, result]() { *result = work(progress); });
    // With this as the context object the handler runs on the form's thread, and it is dropped if
    // the form is destroyed first.
    connect(m_worker, &QThread::finished, this, [this, done, result]() {
        m_worker->deleteLater();
        // Cleared before done is called: done may call refreshDbInfo, which would otherwise still
        // find the form busy and leave the controls disabled.
        m_worker = nullptr;
        setControlsEnabled(canEdit());
        done(*result);
    });
    m_worker->start();
}

void DbUtilsForm::on_pushButtonCopyDb_clicked()
{
    const QString title = tr("Копирование базы данных");
    if (!mayRun(title, tr("Для базы данных MSSql данная функция пока не реализована."), title,
                ui->pushButtonCopyDb))
        return;
    bool ok = false;
    const QString newName = prompts()->getText(this, tr("Создание новой базы данных:"),
                                               tr("Введите имя (одно слово, латинским шрифтом)"),
                                               QLineEdit::Normal, &ok);
    QCoreApplication::processEvents();
    if (!ok || newName.isEmpty())
        return;
    // The name stands in the statements as an identifier: only a plain one is taken.
    if (!isPlainIdentifier(newName)) {
        dbDebug(QStringLiteral("Copy base refused, not a plain name: ") + newName);
        return;
    }
    const QString current = settingsDbName();
    dbDebug(QStringLiteral("Copy base to new db") + newName);
    ui->label_waiting->setText(tr("ОЖИДАЙТЕ..."));

    // Names of databases and tables cannot be bound as statement parameters, so they are quoted
    // and put into the text.
    const QString target = quoteMySqlIdentifier(newName);
    const QString source = quoteMySqlIdentifier(current);
    const QString journalText = tr("Копирование базы данных db:\"%{db}%\" - ") + newName;
    const QString waiting = tr("ОЖИДАЙТЕ...");
    QPointer<DbUtilsForm> self(this);
    // Captures copies of the names and texts, so the thread reads neither the settings nor the
    // widgets.
    Work work = [=](const Progress &progress) {
        WorkResult r;
        ManagedConnection mc(QStringLiteral("default"));
        if (!mc.isValid()) {
            r.ok = false;
            r.failure = tr("Нет соединения с базой данных");
            return r;
        }
        // An existing database of that name is accepted and filled up. Tables already in it keep
        // their own structure, because they too are created only if absent.
        if (!mc.run(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + target)) {
            r.ok = false;
            r.failure = tr("Не удалось создать базу данных %1").arg(newName);
            return r;
        }
        const QStringList &tables = copyTables();
        // Each table counts twice, once for its creation and once for its rows: with 13 tables the
        // label runs from 1/26 to 13/26 and then from 14/26 to 26/26.
        const int steps = tables.size() * 2;
        int step = 0;
        dbDebug(QStringLiteral("Create table"));
        for (const QString &table : tables) {
            progress(waiting + QStringLiteral(" %1/%2").arg(++step).arg(steps));
            const QString t = quoteMySqlIdentifier(table);
            if (!mc.run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.%2 LIKE %3.%2")
                            .arg(target, t, source))) {
                r.ok = false;
                r.failure = tr("Не удалось создать таблицу %1").arg(table);
                return r;
            }
        }
        dbDebug(QStringLiteral("Copy table"));
        // The journal entry is handed to the form's thread once all tables exist; a copy that
        // fails before this point leaves no entry.
        QMetaObject::invokeMethod(
            self.data(), [journalText, current]() { journal(journalText, current); },
            Qt::QueuedConnection);
        // Rows go in table by table; the source is consistent as a whole, so the order of
        // the list must not trip over references between the tables.
        mc.run(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
        for (const QString &table : tables) {
            progress(waiting + QStringLiteral(" %1/%2").arg(++step).arg(steps));
            const QString t = quoteMySqlIdentifier(table);
            // IGNORE skips rows whose key is already in the target, so a repeated copy adds the
            // missing rows instead of stopping at the first duplicate. SELECT * matches columns by
            // position, which fits because the target was created LIKE the source.
            if (!mc.run(QStringLiteral("INSERT IGNORE INTO %1.%2 SELECT * FROM %3.%2")
                            .arg(target, t, source))) {
                r.ok = false;
                r.failure = tr("Не удалось скопировать таблицу %1").arg(table);
                // Leaves the loop instead of returning, so that the foreign key checks are
                // switched on again below. The setting belongs to the session, and the pooled
                // connection would carry it to its next user.
                break;
            }
        }
        mc.run(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
        return r;
    };
    runInWorker(work, [this, title](const WorkResult &r) {
        // The progress text has to be cleared here, as this job does not refresh the form at its
        // end.
        ui->label_waiting->clear();
        if (r.ok) {
            messageBoxes()->information(this, title, tr("Завершено успешно"));
        } else {
            dbDebug(QStringLiteral("Copy base failed: ") + r.failure);
            messageBoxes()->warning(this, title, r.failure);
        }
    });
}

void DbUtilsForm::on_pushButtonCutSizeDb_clicked()
{
    const QString title = tr("Уменьшение базы данных");
    if (!mayRun(title, tr("Для базы данных MSSql данная функция пока не реализована."), title,
                ui->pushButtonCutSizeDb))
        return;
    const QDateTime chosen = ui->dateTimeEdit->dateTime();
    const QString dbName = settingsDbName();

    // If today is 2024-06-01, the limit is 2018-06-01: a chosen date in 2017 goes straight to the
    // final question, one in 2019 would delete protected years and needs Retry and the
    // administrator's code first.
    if (chosen > clockNow().addYears(-6)) {
        const QMessageBox::StandardButton answer = messageBoxes()->information(
            this, title, tr("Данные за последние шесть лет должны всегда присутствовать!"),
            QMessageBox::Ok | QMessageBox::Retry);
        if (answer != QMessageBox::Retry)
            return;
        bool ok = false;
        const QString entered = prompts()->getText(this, tr("Уменьшение базы данных:"),
                                                   tr("Введите спец. пароль администратора"),
                                                   QLineEdit::Password, &ok);
        const QString code = DeploymentSecrets::specialAdminCode();
        // Without a configured code nothing opens the floor, not even an empty entry.
        if (!ok || code.isEmpty() || entered != code) {
            messageBoxes()->information(this, tr("Уменьшение базы данных ") + dbName,
                                        tr("Неверный пароль"));
            return;
        }
    }
    // Asked in both cases, also after a correct code. Anything but Yes ends the job before
    // something is logged or deleted.
    if (messageBoxes()->warning(this, title,
                                tr("Вы уверены, что хотите безвозвратно удалить часть базы "
                                   "данных?"),
                                QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;

    ui->label_waiting->setText(tr("ОЖИДАЙТЕ..."));
    // This text with its two-digit year serves the log and the journal; the statement gets the
    // date itself as a bound value.
    const QString cut = chosen.toString(QStringLiteral("yy-MM-dd hh:mm:ss"));
    dbDebug(QStringLiteral("Delete channelvalues to ") + cut);
    // Written before the deletion starts, so an attempt that fails is on record as well.
    journal(tr("Удаление части базы данных db:\"%{db}%\" - ") + cut, dbName);

    Work work = [chosen](const Progress &) {
        WorkResult r;
        ManagedConnection mc(QStringLiteral("default"));
        // The comparison is strict: a value stamped exactly with the chosen time stays.
        if (!mc.run(QStringLiteral("DELETE FROM channelvalues WHERE dt < ?"), {chosen})) {
            r.ok = false;
            r.failure = tr("Не удалось удалить данные");
        }
        return r;
    };
    runInWorker(work, [this, title, cut](const WorkResult &r) {
        if (r.ok) {
            dbDebug(QStringLiteral("OK Delete channelvalues to ") + cut);
            messageBoxes()->information(this, title, tr("Завершено успешно"));
        } else {
            dbDebug(QStringLiteral("Delete channelvalues failed to ") + cut);
            messageBoxes()->warning(this, title, r.failure);
        }
        // Oldest value and size may have changed, and with them the lower end of the date range.
        // The refresh also clears the waiting text.
        refreshDbInfo();
    });
}

void DbUtilsForm::on_pushButtonCreateArchive_clicked()
{
    const QString title = tr("Создание архива базы данных");
    if (!mayRun(title, tr("Для базы данных MSSql данная функция пока не реализована"),
                tr("Создание архива"), ui->pushButtonCreateArchive))
        return;

    // The tool found on the search path is just a suggestion; the user confirms it or picks
    // another one.
    const QString tool = prompts()->getOpenFileName(
        this, tr("УКАЖИТЕ РАСПОЛОЖЕНИЕ ФАЙЛА mysqldump.exe"), findDumpTool(),
        tr("Exe files (mysqldump.exe mysqldump mariadb-dump)"));
    if (tool.isEmpty())
        return;

    QString archive;
    // Repeats until the path has no space or the user cancels: C:/my dumps/a.sql is asked for
    // again, C:/dumps/a.sql is taken.
    for (;;) {
        archive = prompts()->getSaveFileName(this, tr("Путь и имя файла для архива данных"),
                                             tr("SQL files (*.sql)"));
        if (archive.isEmpty())
            return;
        if (!archive.contains(QLatin1Char(' ')))
            break;
        messageBoxes()->warning(this, tr("Ошибка имени файла"),
                                tr("В пути к файлу не должно быть пробелов!"), QMessageBox::Yes);
    }

    bool ok = false;
    const QString user
        = prompts()->getText(this, tr("Создание архива базы данных:"),
                             tr("Введите имя администратора БД"), QLineEdit::Normal, &ok);
    QCoreApplication::processEvents();
    if (!ok || user.isEmpty())
        return;
    const QString password
        = prompts()->getText(this, tr("Создание архива базы данных:"),
                             tr("Введите пароль доступа к базе данных"), QLineEdit::Password, &ok);
    QCoreApplication::processEvents();
    // Unlike the user name, the password may be empty; the option file then holds password="".
    if (!ok)
        return;

    const QString dbName = settingsDbName();
    // A name the tool would read as an option is not passed on.
    if (dbName.isEmpty() || dbName.startsWith(QLatin1Char('-'))) {
        messageBoxes()->warning(this, title, tr("Неверное имя базы данных"));
        return;
    }
    const QString archivePath = QFileInfo(archive).absoluteFilePath();
    journal(tr("Сохранение базы данных db:\"%{db}%\" - ") + archivePath, dbName);

    // The password reaches the tool in an owner-only option file that lives only as long
    // as the tool runs; it never stands on a command line that others can read.
    m_dumpDefaults.reset(
        new QTemporaryFile(QDir::tempPath() + QStringLiteral("/veltonimar-dump-XXXXXX.cnf")));
    // The order matters: the file is restricted to its owner before the password goes in, and
    // flushed so that the tool finds the whole text. If a step fails, the reset deletes the file.
    if (!m_dumpDefaults->open()
        || !m_dumpDefaults->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || m_dumpDefaults->write(dumpDefaultsText(password)) < 0 || !m_dumpDefaults->flush()) {
        m_dumpDefaults.reset();
        messageBoxes()->warning(this, title, tr("Не удалось подготовить файл параметров"));
        return;
    }
    // Closing leaves the file on disk under its name; it is removed when the object is destroyed.
    m_dumpDefaults->close();

    DBConnector *connector = DBConnector::instance();
    m_lastDumpProgram = tool;
    // Host and port are taken from the connector, the database name from the settings.
    m_lastDumpArguments = dumpArguments(m_dumpDefaults->fileName(), user, connector->getHost(),
                                        connector->getPort(), dbName);
    dbDebug(QStringLiteral("Archive start: ") + tool + QLatin1Char(' ')
            + m_lastDumpArguments.mid(1).join(QLatin1Char(' ')));

    m_dump = new QProcess(this);
    m_dump->setProgram(tool);
    m_dump->setArguments(m_lastDumpArguments);
    // The dump goes straight from the tool into the file without passing through this program's
    // memory. An existing archive of that name is overwritten.
    m_dump->setStandardOutputFile(archivePath, QIODevice::Truncate);
    // Keeps the lines that --verbose writes to standard error out of the SQL text.
    m_dump->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_dump, &QProcess::readyReadStandardError, this, [this]() {
        const QByteArray text = m_dump->readAllStandardError();
        const QList<QByteArray> lines = text.split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty())
                dbDebug(QStringLiteral("Archive: ") + QString::fromLocal8Bit(line.trimmed()));
        }
        ui->label_waiting->setText(tr("ОЖИДАЙТЕ..."));
    });
    connect(m_dump, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, archivePath](int exitCode, QProcess::ExitStatus status) {
                dumpFinished(exitCode, status == QProcess::CrashExit, archivePath);
            });
    // A program that cannot be started emits no finished signal, so this is the one way to
    // dumpFinished in that case. Other errors are left out here: a crash, for one, is followed by
    // finished as well.
    connect(m_dump, &QProcess::errorOccurred, this, [this, archivePath](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            dumpFinished(-1, true, archivePath);
    });
    // Done before the start, because a failed start may be reported from within start();
    // dumpFinished must be the last to set the controls and the label.
    setControlsEnabled(false);
    ui->label_waiting->setText(tr("ОЖИДАЙТЕ..."));
    m_dump->start();
}

// Ends the dump job for all outcomes: releases the process and the option file, gives the controls
// back and then reports.
void DbUtilsForm::dumpFinished(int exitCode, bool crashed, const QString &archivePath)
{
    if (!m_dump)
        return;
    // Error text and state are read first, while the process object is still at hand.
    const QString error = m_dump->errorString();
    const bool started = m_dump->error() != QProcess::FailedToStart;
    m_dump->disconnect(this);
    // Deleted later rather than at once, since this function runs inside a signal of that very
    // object.
    m_dump->deleteLater();
    m_dump = nullptr;
    // Deletes the option file with the password, now that the tool has ended or did not start.
    m_dumpDefaults.reset();
    setControlsEnabled(canEdit());
    ui->label_waiting->clear();

    const QString title = tr("Создание архива базы данных");
    // The size is 0 if the file does not exist. After a failed run the partial file stays where it
    // is, and its size is shown with the error.
    const qint64 size = QFileInfo(archivePath).size();
    if (!started) {
        dbDebug(QStringLiteral("Archive tool did not start: ") + error);
        messageBoxes()->warning(this, title,
                                tr("Не удалось запустить программу архивации: %1").arg(error));
        return;
    }
    dbDebug(QStringLiteral("Archive end: exit code %1, crashed %2, size %3")
                .arg(exitCode)
                .arg(crashed ? 1 : 0)
                .arg(size));
    if (!crashed && exitCode == 0) {
        messageBoxes()->information(
            this, title, tr("Архив создан: %1\nРазмер файла: %2 байт").arg(archivePath).arg(size));
    } else {
        // After a crash the exit code has no meaning, so -1 is shown instead; a tool that ended by
        // itself with code 2 is reported with 2.
        messageBoxes()->warning(
            this, title,
            tr("Ошибка создания архива, код завершения %1\nРазмер файла: %2 байт")
                .arg(crashed ? -1 : exitCode)
                .arg(size));
    }
}
