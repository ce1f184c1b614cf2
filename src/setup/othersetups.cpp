/*
 * Connects a page of buttons to setup forms that outlive it. A process-wide map pairs a button's
 * object name with a maker and the form last made; showForm looks up the entry, lets the maker
 * create or reload the form and puts it on a page stack. The constructor decides from that map and
 * the export hook which buttons are visible, so both have to be installed before the page is
 * built. Export and configuration report are separate paths: each checks the user, asks for a
 * folder, then hands over to the hook or to a report worker.
 */
#include "setup/othersetups.h"
#include "ui_othersetups.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/programdir.h"
#include "base/reportwriterpool.h"
#include "mainwindow/ibasedialog.h"
#include "setup/configurationreport.h"
#include "setup/connectionsdialog.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QPushButton>

namespace {

struct FormEntry
{
    OtherSetups::FormMaker maker;
    // Turns null by itself when the stack that owns the form deletes it, so the maker is then
    // handed null and not a dangling pointer.
    QPointer<QWidget> form;
};

const QString exportTitle = QStringLiteral("Экспорт настроек");
// The buttons of the page's own actions; every other button shows a form.
const QStringList ownButtons {QStringLiteral("pushButton"),
                              QStringLiteral("connectionsManagerButton"),
                              QStringLiteral("btnSaveConfigApp")};

OtherSetups::ExportHook &exportHook()
{
    // Built on the first call, so it is ready however early the hook is installed. A hook never
    // set is empty and tests false.
    static OtherSetups::ExportHook installed;
    return installed;
}

QMap<QString, FormEntry> &formEntries()
{
    static QMap<QString, FormEntry> entries;
    return entries;
}

// A form that no stack holds has no parent to take it down.
void dropForm(FormEntry &entry)
{
    if (entry.form && !entry.form->parent())
        delete entry.form.data();
    // A form inside a stack stays alive there and only its entry forgets it; the next press hands
    // the maker null and gets a new form.
    entry.form.clear();
}

// Runs while the application object is being destroyed. Widgets must be gone by then, whereas the
// static map itself would be destroyed only after main has returned.
void deleteParentlessForms()
{
    for (FormEntry &entry : formEntries())
        dropForm(entry);
    formEntries().clear();
}

} // namespace

OtherSetups::OtherSetups(QWidget *parent) : QWidget(parent), ui(new Ui::OtherSetups)
{
    ui->setupUi(this);
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        const QString name = button->objectName();
        if (ownButtons.contains(name))
            continue;
        // The client's proxy is set up where the client starts, not here.
        button->setVisible(hasFormMaker(name) && name != QLatin1String("proxyClientButton"));
        // The lambda keeps its own copy of the name and looks up the entry at the press, so a
        // maker replaced after the page was built is the one used.
        connect(button, &QPushButton::clicked, this, [name] { showForm(name); });
    }
    ui->pushButton->setVisible(bool(exportHook()));
    connect(ui->pushButton, &QPushButton::clicked, this, &OtherSetups::exportSettings);
    connect(ui->connectionsManagerButton, &QPushButton::clicked, this,
            &OtherSetups::openConnectionManager);
    // The configuration report comes with its texts.
    ui->btnSaveConfigApp->setVisible(ConfigurationReport::hasTexts());
    connect(ui->btnSaveConfigApp, &QPushButton::clicked, this,
            &OtherSetups::saveConfigurationReport);
}

void OtherSetups::setExportHook(ExportHook hook)
{
    // exportSettings sees the new hook at once, but a page already built keeps its export button
    // shown or hidden as it was.
    exportHook() = std::move(hook);
}

void OtherSetups::exportSettings()
{
    // The files hold every setting, password digests included.
    if (User::currentUser() != AdminUser::instance()) {
        messageBoxes()->warning(nullptr, exportTitle,
                                QStringLiteral("Только администратор может производить экспорт "
                                               "настроек!"),
                                QMessageBox::Ok);
        return;
    }
    // The hook may have been emptied since the page was built, and calling an empty std::function
    // throws.
    if (!exportHook())
        return;
    // The files hold every setting: the administrator chooses where they go, starting at the
    // folder the importing switches read ("AllData" in the program folder). Cancel: nothing.
    const QString programDir = pathOrProgramDir(programDirPath());
    const QString start = programDir + QStringLiteral("/AllData");
    // mkpath also succeeds for a folder that already exists. A failure is only logged, and the
    // folder dialog then starts in the program folder.
    if (!QDir().mkpath(start))
        writeDebugLogByType(QStringLiteral("ErrorMakePath %1").arg(start), 5);
    const QString folder = messageBoxes()->getExistingDirectory(
        nullptr, exportTitle, QFileInfo(start).isDir() ? start : programDir);
    if (folder.isEmpty())
        return;
    // The call blocks until the hook is done. Its list decides the outcome: an empty one means
    // success, and two problems give a warning with two lines under its heading.
    const QStringList problems = exportHook()(folder);
    if (problems.isEmpty())
        messageBoxes()->information(nullptr, exportTitle,
                                    QStringLiteral("Экспорт настроек завершен"), QMessageBox::Ok);
    else
        messageBoxes()->warning(nullptr, exportTitle,
                                QStringLiteral("Экспорт настроек не завершен:\n")
                                    + problems.join(QLatin1Char('\n')),
                                QMessageBox::Ok);
}

void OtherSetups::saveConfigurationReport()
{
    User *user = User::currentUser();
    // Tied to the user who pressed the button: once somebody else is logged in it gives false,
    // even if the newcomer holds the rights. The comparison comes first, so the kept pointer is
    // dereferenced only while it is still the current user.
    const auto allowed = [user] {
        return user == User::currentUser()
            && (user == AdminUser::instance() || user->canEditReports() || user->canEditSystem());
    };
    if (!allowed()) {
        messageBoxes()->warning(nullptr,
                                QStringLiteral("Сохранение отчета по конфигурации программы"),
                                QStringLiteral("Только администратор может производить "
                                               "сохранение конфигурации!"),
                                QMessageBox::Ok);
        return;
    }
    const QString programDir = pathOrProgramDir(programDirPath());
    QString start = programDir + QStringLiteral("/AppReports");
    if (!QDir().mkpath(start)) {
        writeDebugLogByType(QStringLiteral("ErrorMakePath2 %1").arg(start), 5);
        start = programDir;
    }
    const QString folder = messageBoxes()->getExistingDirectory(
        nullptr, QString(), QFileInfo(start).absoluteFilePath());
    if (folder.isEmpty())
        return;
    QString file = folder + QStringLiteral("/appReport.txt");
    if (QFileInfo::exists(file)) {
        const QMessageBox::StandardButton answer = messageBoxes()->warning(
            this, QStringLiteral("Создание отчета"),
            QStringLiteral("Файл уже присутствует на диске.\nВы уверены, что хотите перезаписать "
                           "файл %1")
                .arg(QFileInfo(file).absoluteFilePath()),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        // No means "under another name" and asks for a file, Yes keeps the existing path to
        // overwrite it, and any other answer gives up.
        if (answer == QMessageBox::No) {
            file = messageBoxes()->getSaveFileName(this, QStringLiteral("Сохранить файл"),
                                                   QDir::currentPath(),
                                                   QStringLiteral("TEXT (*.txt);;All files (*.*)"));
            if (file.isEmpty())
                return;
        } else if (answer != QMessageBox::Yes) {
            return;
        }
    }
    // The user may have changed while a dialog was open.
    if (!allowed())
        return;
    reportPath = file;
    // The texts are taken here from the live objects; the file is written on a report worker
    // and a failure comes back as a box.
    const QString text = ConfigurationReport::compose(clockNow());
    // Shared by both lambdas because this slot returns before they run: the worker fills the text,
    // the completion reads it, and the last lambda to go frees it.
    auto error = std::make_shared<QString>();
    // The page can be deleted while the worker is still writing; the box then gets a null parent.
    QPointer<OtherSetups> page(this);
    ReportWriterPool::run(
        QFileInfo(file).fileName(),
        [file, text, error] { return ConfigurationReport::write(file, text, error.get()); },
        QCoreApplication::instance(),
        [page, file, error](bool written) {
            if (!written)
                messageBoxes()->warning(
                    page, QStringLiteral("Создание отчета"),
                    QStringLiteral("Не удалось записать отчет %1: %2").arg(file, *error),
                    QMessageBox::Ok);
        });
}

void OtherSetups::openConnectionManager()
{
    // The dialog is destroyed as soon as showDialog returns. Its parent is the top-level window
    // that holds this page.
    ConnectionsDialog manager(window());
    manager.showDialog();
}

// Defined here because unique_ptr needs the complete Ui::OtherSetups to delete it, and the header
// only declares that type.
OtherSetups::~OtherSetups() = default;

void OtherSetups::setFormMaker(const QString &buttonName, FormMaker maker)
{
    // The static's initializer runs once, so the clean-up is registered by the first call and not
    // again for later buttons.
    static const bool cleanupInstalled = [] {
        qAddPostRoutine(deleteParentlessForms);
        return true;
    }();
    Q_UNUSED(cleanupInstalled)
    QMap<QString, FormEntry> &entries = formEntries();
    // operator[] adds an entry for a new name; its form is null, so dropForm has nothing to
    // delete.
    FormEntry &entry = entries[buttonName];
    dropForm(entry);
    // Removing the entry keeps the map free of empty makers. hasFormMaker can then go by the key
    // alone, and showForm can call the maker unchecked. The reference to the entry is dead after
    // this.
    if (!maker) {
        entries.remove(buttonName);
        return;
    }
    entry.maker = std::move(maker);
}

bool OtherSetups::hasFormMaker(const QString &buttonName)
{
    return formEntries().contains(buttonName);
}

QWidget *OtherSetups::showForm(const QString &buttonName, QStackedWidget *stack)
{
    auto found = formEntries().find(buttonName);
    if (found == formEntries().end())
        return nullptr;
    // The maker must not remove its own button's entry, since found is used again after the call.
    QWidget *form = found->maker(found->form.data());
    found->form = form;
    showSetupWidget(form, stack);
    return form;
}
