#pragma once

#include <QDateTime>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QProcess;
class QTemporaryFile;
class QThread;

namespace Ui {
class DbUtilsForm;
}

// The database page of the settings area: size and oldest value of the current database,
// and three maintenance actions on a MySQL database: a copy into another database, the
// removal of old channel values and an archive written by the server's dump tool.
//
// The copy and the removal run on a worker thread with a pooled connection of its own;
// the dump runs as a separate process that the page follows. The window stays responsive
// and the page shows the progress in its waiting label; one action at a time.
class DbUtilsForm : public QWidget
{
    Q_OBJECT
public:
    // The questions the page asks the operator; the default shows the real dialogs.
    class Prompts
    {
    public:
        virtual ~Prompts() = default;
        // Null text with *ok false after Cancel.
        virtual QString getText(QWidget *parent, const QString &title, const QString &label,
                                QLineEdit::EchoMode echo, bool *ok);
        // An existing file; empty after Cancel.
        virtual QString getOpenFileName(QWidget *parent, const QString &title,
                                        const QString &startPath, const QString &filter);
        // Any file name; empty after Cancel.
        virtual QString getSaveFileName(QWidget *parent, const QString &title,
                                        const QString &filter);
    };

    explicit DbUtilsForm(QWidget *parent = nullptr);
    ~DbUtilsForm() override;

    void refreshDbInfo();

    // Installs other prompts (not owned); null restores the default.
    void setPrompts(Prompts *prompts);
    // While an action runs in the background.
    bool isBusy() const;

    // The tables the copy takes over, in the order it copies them.
    static const QStringList &copyTables();
    // Latin letters, digits and underscores only, at least one character.
    static bool isPlainIdentifier(const QString &name);
    // The dump tool on the PATH ("mariadb-dump", else "mysqldump"); empty when none.
    static QString findDumpTool();
    // The dump tool's arguments: the credentials file first (the tool requires it there),
    // then the options and the database. The password never stands here.
    static QStringList dumpArguments(const QString &defaultsFile, const QString &user,
                                     const QString &host, int port, const QString &database);
    // The option-file text that hands the password to the tool.
    static QByteArray dumpDefaultsText(const QString &password);

    // The program and arguments of the last dump started (for diagnosis and tests).
    QString lastDumpProgram() const { return m_lastDumpProgram; }
    QStringList lastDumpArguments() const { return m_lastDumpArguments; }

public slots:
    void on_pushButtonCopyDb_clicked();
    void on_pushButtonCutSizeDb_clicked();
    void on_pushButtonCreateArchive_clicked();

private:
    struct WorkResult
    {
        bool ok = true;
        QString failure;
    };
    using Progress = std::function<void(const QString &)>;
    using Work = std::function<WorkResult(const Progress &)>;
    using Done = std::function<void(const WorkResult &)>;

    // Common start of an action: MySQL only, system right; false ends the action.
    bool mayRun(const QString &title, const QString &msSqlText, const QString &rightsTitle,
                QWidget *button);
    bool canEdit() const;
    Prompts *prompts() const;
    void setControlsEnabled(bool enabled);
    QString settingsDbName() const;
    void runInWorker(const Work &work, const Done &done);
    void dumpFinished(int exitCode, bool crashed, const QString &archivePath);

    std::unique_ptr<Ui::DbUtilsForm> ui;
    Prompts *m_prompts = nullptr;
    QThread *m_worker = nullptr;
    QProcess *m_dump = nullptr;
    std::unique_ptr<QTemporaryFile> m_dumpDefaults;
    QString m_lastDumpProgram;
    QStringList m_lastDumpArguments;
};
