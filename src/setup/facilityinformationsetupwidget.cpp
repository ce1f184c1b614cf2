/*
 * Fills a settings page from the settings file, GAppSettings, the automatic start and callbacks
 * installed by the application, and writes changes back. loadSettings has to run before the two
 * save buttons are used, since it records the filled values against which they decide what to
 * store. The names, sensor options and light menu are written at once by their own slots, while
 * the database and start-up groups wait for their buttons. Each write path asks mayWrite first,
 * and writes to the settings file end in syncSettings.
 */
#include "setup/facilityinformationsetupwidget.h"
#include "ui_facilityinformationsetupwidget.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/settingsfile.h"
#include "events/logprocessor.h"
#include "model/gappsettings.h"
#include "setup/autostart.h"
#include "users/session.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files. All pages share this one set. A member nobody installed is an empty
// std::function, and calling it would throw std::bad_function_call.
FacilityInformationSetupWidget::Services &services()
{
    static FacilityInformationSetupWidget::Services installed;
    return installed;
}

// loadSettings and the name slots share these keys, so a name is read from where it was saved.
const QString enterpriseKey = QStringLiteral("Information/EnterpriseName");
const QString locationKey = QStringLiteral("Information/FacilityLocation");
const QString facilityKey = QStringLiteral("Information/FacilityName");
const QString problemTitle = QStringLiteral("Проблемы настроек");
// The port a MySQL or MariaDB server listens on unless told otherwise.
constexpr int defaultDbPort = 3306;

QSettings *settings()
{
    return settingsStore();
}

// Asks for the current user anew on each call, so a change of user while the page is open counts
// at once.
bool userMayEditSystem()
{
    return User::currentUser()->canEditSystem();
}

// The text is passed with its %{name}% marks in place; the values travel beside it in args under
// the same names, so a mark and its key must be changed together.
void journal(const QString &text, const QJsonObject &args)
{
    logProcessor.addLog(User::currentUser()->getId(), text, args, Session::current(), QString());
}

} // namespace

// Replaces the whole set: a callback left out of the new one is empty afterwards, even if it was
// installed before.
void FacilityInformationSetupWidget::setServices(Services newServices)
{
    services() = std::move(newServices);
}

FacilityInformationSetupWidget::FacilityInformationSetupWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::FacilityInformationSetupWidget)
{
    ui->setupUi(this);
    // SLOT() is matched by name at run time, so renaming applyUserRights without changing this
    // text would still compile.
    User::connectCurrentUserChanged(this, SLOT(applyUserRights()));
}

FacilityInformationSetupWidget::~FacilityInformationSetupWidget() = default;

QString FacilityInformationSetupWidget::getAutoStartPath()
{
    return quotedExecArgument(QCoreApplication::applicationFilePath());
}

// With the export on, an age of 5 or 1000 shows the number, while 1001 and -1001 give the warning.
// With the export off the text is empty whatever the age.
QString FacilityInformationSetupWidget::opcReadAgeText(bool enabled, qint64 seconds)
{
    if (!enabled)
        return QString();
    if (seconds >= -1000 && seconds <= 1000)
        return QStringLiteral(": OPC Считывал данные %1 сек. назад").arg(seconds);
    return QStringLiteral(": Внимание! OPC давно не обращался");
}

// Text and spin boxes become read-only, so their contents can still be selected and copied; the
// other editors are disabled. The password field is read-only for everyone because it holds only
// asterisks, and a new password goes through its button.
void FacilityInformationSetupWidget::applyUserRights()
{
    const bool editable = userMayEditSystem();
    for (QLineEdit *edit : {ui->enterpriseNameEdit, ui->facilityLocationEdit, ui->facilityNameEdit,
                            ui->dbConnection, ui->dbTable, ui->dbUser})
        edit->setReadOnly(!editable);
    for (QSpinBox *box : {ui->edtWarningValidateSensorDay, ui->dbPort})
        box->setReadOnly(!editable);
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->chkAnimateAlarmDelay, ui->chkBindingSensSerialMumber, ui->chkLightMenuEnable,
             ui->autoStart, ui->startInTray, ui->edtDelayStart, ui->hideWhenClosed, ui->type,
             ui->chkSeveralDbUser, ui->dbChangePasswordButton, ui->dbOkButton, ui->startSaveButton,
             ui->chkOPCenable})
        editor->setEnabled(editable);
    ui->dbPassword->setReadOnly(true);
    ui->btnShowMyInfo->setEnabled(true);
}

void FacilityInformationSetupWidget::loadSettings()
{
    applyUserRights();
    QSettings *store = settings();
    // Filling by code writes nothing back: setText, setValue and setChecked do not emit
    // editingFinished or clicked, the signals the saving slots are named after.
    ui->enterpriseNameEdit->setText(store->value(enterpriseKey).toString());
    ui->facilityLocationEdit->setText(store->value(locationKey).toString());
    ui->facilityNameEdit->setText(store->value(facilityKey).toString());
    GAppSettings *app = GAppSettings::current();
    ui->edtWarningValidateSensorDay->setValue(app->getDayToWarningValidateSensor());
    ui->chkAnimateAlarmDelay->setChecked(app->getAnimatedColorAlarmDelay());
    ui->chkLightMenuEnable->setChecked(app->getAppEnableLightMenu());
    // Without the callback the option shows as off.
    ui->chkBindingSensSerialMumber->setChecked(services().isBindToNodeSerial
                                               && services().isBindToNodeSerial());
    ui->startInTray->setChecked(store->value(QStringLiteral("StartAndClose/StartInTray")).toBool());
    ui->hideWhenClosed->setChecked(
        store->value(QStringLiteral("StartAndClose/HideWhenClosed")).toBool());

    const int typeIndex = ui->type->findText(
        store->value(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL")).toString());
    // A stored type the combo does not list leaves its current item as it was. The filled value is
    // later read from the combo, so Apply keeps the stored type until another item is picked.
    if (typeIndex >= 0)
        ui->type->setCurrentIndex(typeIndex);
    ui->dbConnection->setText(store->value(QStringLiteral("DB/Values/host")).toString());
    bool portOk = false;
    const int port = store->value(QStringLiteral("DB/Values/port")).toInt(&portOk);
    // Text such as "abc" fails toInt and "0" fails the test for a positive number, so both show
    // 3306; "3307" is passed on as it is.
    ui->dbPort->setValue(portOk && port > 0 ? port : defaultDbPort);
    ui->dbTable->setText(store->value(QStringLiteral("DB/Values/name")).toString());
    ui->dbUser->setText(store->value(QStringLiteral("DB/Values/user")).toString());
    // The password is never shown again: the field tells whether one is set.
    const bool hasPassword
        = !store->value(QStringLiteral("DB/Values/pass_save")).toString().isEmpty()
        || !store->value(QStringLiteral("DB/Values/pass")).toString().isEmpty();
    ui->dbPassword->setText(hasPassword ? QStringLiteral("********") : QString());
    ui->chkSeveralDbUser->setChecked(
        store->value(QStringLiteral("DB/Values/SeveralDbUsers")).toBool());
    ui->edtDelayStart->setValue(store->value(QStringLiteral("StartAndClose/StartDelay")).toInt());
    ui->chkOPCenable->setChecked(services().isOpcServerEnabled && services().isOpcServerEnabled());
    ui->autoStart->setChecked(isAutoStartEnabled());
    // The age is taken once, at loading, and does not count on while the page stays open. Without
    // the callback it is 0.
    ui->lblHowLongOPC->setText(
        opcReadAgeText(ui->chkOPCenable->isChecked(),
                       services().opcLastReadSec ? services().opcLastReadSec() : 0));

    // Recorded from the editors after filling, not from the store, so a value that an editor
    // adjusted, such as a port cut to the box's range, does not pass for a change by the user. A
    // missing port shown as 3306 is therefore not written by Apply either.
    filledDb = shownDbValues();
    filledAutoStart = ui->autoStart->isChecked();
    filledStartInTray = ui->startInTray->isChecked();
    filledHideWhenClosed = ui->hideWhenClosed->isChecked();
    filledStartDelay = ui->edtDelayStart->value();
    filledOpc = ui->chkOPCenable->isChecked();
}

// Used both for the recorded values and for Apply, so the two are compared in the same form. The
// password is left out, as its field never holds the real one.
FacilityInformationSetupWidget::DbValues FacilityInformationSetupWidget::shownDbValues() const
{
    DbValues values;
    values.type = ui->type->currentText();
    values.host = ui->dbConnection->text();
    values.port = ui->dbPort->value();
    values.name = ui->dbTable->text();
    values.user = ui->dbUser->text();
    values.severalUsers = ui->chkSeveralDbUser->isChecked();
    return values;
}

// Checks the right at the moment of writing, since the user can change after the page was filled.
// A refusal goes to the debug log only, with no message on screen; `what` names the refused write
// there and must be Latin-1 text.
bool FacilityInformationSetupWidget::mayWrite(const char *what) const
{
    if (userMayEditSystem())
        return true;
    writeDebugLogByType(QStringLiteral("FacilityInformationSetupWidget: no right to edit system "
                                       "settings, %1 refused")
                            .arg(QLatin1String(what)),
                        4);
    return false;
}

void FacilityInformationSetupWidget::showWriteFailure(const QString &text)
{
    messageBoxes()->warning(this, problemTitle, text, QMessageBox::Ok);
}

// setValue alone does not report a file error; QSettings tells it through status() once the values
// are written out, so the sync has to come before the question.
bool FacilityInformationSetupWidget::syncSettings()
{
    syncSettingsStore();
    if (settings()->status() == QSettings::NoError)
        return true;
    showWriteFailure(
        QStringLiteral("Не удалось записать файл настроек %1").arg(settings()->fileName()));
    return false;
}

void FacilityInformationSetupWidget::on_dbOkButton_clicked()
{
    if (!mayWrite("database settings"))
        return;
    QSettings *store = settings();
    // Read once, so the comparison, the journal entry and the new filledDb use the same values.
    // Changing only the host writes only DB/Values/host.
    const DbValues shown = shownDbValues();
    // Only what was changed is written: an absent key stays absent.
    if (shown.type != filledDb.type)
        store->setValue(QStringLiteral("DB/Values/type"), shown.type);
    if (shown.host != filledDb.host)
        store->setValue(QStringLiteral("DB/Values/host"), shown.host);
    if (shown.port != filledDb.port)
        store->setValue(QStringLiteral("DB/Values/port"), QString::number(shown.port));
    if (shown.name != filledDb.name)
        store->setValue(QStringLiteral("DB/Values/name"), shown.name);
    if (shown.user != filledDb.user)
        store->setValue(QStringLiteral("DB/Values/user"), shown.user);
    if (shown.severalUsers != filledDb.severalUsers)
        store->setValue(QStringLiteral("DB/Values/SeveralDbUsers"), shown.severalUsers);
    // After a failure filledDb keeps the old values and the page stays open, so the next click
    // finds the same differences and writes them again. The journal gets no entry for the failed
    // try.
    if (!syncSettings())
        return;
    filledDb = shown;
    QJsonObject args;
    args.insert(QStringLiteral("host"), shown.host);
    args.insert(QStringLiteral("user"), shown.user);
    args.insert(QStringLiteral("db"), shown.name);
    args.insert(QStringLiteral("severaldbuser"), shown.severalUsers);
    journal(QStringLiteral("Изменение параметров БД: host:\"%{host}%\", user:\"%{user}%\", "
                           "db:\"%{db}%\", severaldbuser:\"%{severaldbuser}%\""),
            args);
    close();
}

void FacilityInformationSetupWidget::on_dbChangePasswordButton_clicked()
{
    if (!mayWrite("password change") || !services().askScrambledPassword)
        return;
    const QString scrambled = services().askScrambledPassword(this);
    // The current user may have changed while the dialog was open, so the right is checked again.
    // An empty answer means the dialog was cancelled and leaves the stored password alone.
    if (scrambled.isEmpty() || !mayWrite("password change"))
        return;
    settings()->setValue(QStringLiteral("DB/Values/pass_save"), scrambled);
    // The plain key is only read once, at the start-up that moves it: it must not win over
    // the new password.
    settings()->remove(QStringLiteral("DB/Values/pass"));
    if (syncSettings())
        ui->dbPassword->setText(QStringLiteral("********"));
}

// The common path of the three name slots. editingFinished also comes when a field merely loses
// the focus, so an unchanged text returns before mayWrite and causes neither a write nor a refusal
// in the log. The old name is read before setValue replaces it, because the journal entry shows
// both.
void FacilityInformationSetupWidget::saveName(const QString &key, const QString &text,
                                              const QString &journalTemplate)
{
    const QString stored = settings()->value(key).toString();
    if (stored == text || !mayWrite("name change"))
        return;
    settings()->setValue(key, text);
    if (!syncSettings())
        return;
    QJsonObject args;
    args.insert(QStringLiteral("old"), stored);
    args.insert(QStringLiteral("new"), text);
    journal(journalTemplate, args);
}

void FacilityInformationSetupWidget::on_enterpriseNameEdit_editingFinished()
{
    saveName(enterpriseKey, ui->enterpriseNameEdit->text(),
             QStringLiteral("Изменение названия предприятия: \"%{old}%\" -> \"%{new}%\""));
}

void FacilityInformationSetupWidget::on_facilityLocationEdit_editingFinished()
{
    saveName(locationKey, ui->facilityLocationEdit->text(),
             QStringLiteral("Изменение расположения объекта: \"%{old}%\" -> \"%{new}%\""));
}

void FacilityInformationSetupWidget::on_facilityNameEdit_editingFinished()
{
    saveName(facilityKey, ui->facilityNameEdit->text(),
             QStringLiteral("Изменение наименования объекта: \"%{old}%\" -> \"%{new}%\""));
}

void FacilityInformationSetupWidget::on_edtWarningValidateSensorDay_editingFinished()
{
    // A read-only box still emits editingFinished on losing the focus; testing it first keeps such
    // visits from being logged as refused writes.
    if (ui->edtWarningValidateSensorDay->isReadOnly() || !mayWrite("warning days"))
        return;
    GAppSettings::current()->setDayToWarningValidateSensor(
        ui->edtWarningValidateSensorDay->value());
}

void FacilityInformationSetupWidget::on_chkAnimateAlarmDelay_clicked(bool checked)
{
    if (mayWrite("alarm colour"))
        GAppSettings::current()->setAnimatedColorAlarmDelay(checked);
    // The click has already toggled the box, so it is set from the stored value again; after a
    // refusal it returns to the old state.
    ui->chkAnimateAlarmDelay->setChecked(GAppSettings::current()->getAnimatedColorAlarmDelay());
}

void FacilityInformationSetupWidget::on_chkLightMenuEnable_clicked(bool checked)
{
    // The change goes through the application's callback, but the box is then set from
    // GAppSettings, so it shows what was really stored.
    if (mayWrite("light menu") && services().setLightMenuEnabled)
        services().setLightMenuEnabled(checked);
    ui->chkLightMenuEnable->setChecked(GAppSettings::current()->getAppEnableLightMenu());
}

// Changes an option that affects the whole system, so the click must pass the right, a warning, a
// typed answer and the right once more.
void FacilityInformationSetupWidget::on_chkBindingSensSerialMumber_clicked(bool checked)
{
    const bool stored = services().isBindToNodeSerial && services().isBindToNodeSerial();
    // With nothing to change, no right or no setter, the box goes back to the stored state, since
    // the click has already toggled it.
    if (checked == stored || !mayWrite("binding change") || !services().setBindToNodeSerial) {
        ui->chkBindingSensSerialMumber->setChecked(stored);
        return;
    }
    bool confirmed = false;
    if (messageBoxes()->warning(
            nullptr, QStringLiteral("Изменение привязки"),
            QStringLiteral("Внимание! Вы изменяете настройку привязки серийных номеров "
                           "датчиков!\nДанная настройка затронет всю систему! Если вы не знаете "
                           "что это такое - лучше отмените изменения!"),
            QMessageBox::Save | QMessageBox::Cancel)
        == QMessageBox::Save) {
        bool ok = false;
        const QString answer = messageBoxes()->getText(
            this, QStringLiteral("Изменение привязки серийных номеров датчиков:"),
            QStringLiteral("Для подтверждения введите значение кубического корня из "
                           "двадцатисеми: "),
            QString(), &ok);
        bool number = false;
        // The answer must be 3, the cube root of 27: " 3 " passes after trimming, "3.0" and words
        // do not, and a cancelled input leaves ok false. The && chain runs from left to right, so
        // toInt has set number before it is read.
        confirmed = ok && answer.trimmed().toInt(&number) == 3 && number;
    }
    // Two dialogs have been open since the first check, and the user may have changed meanwhile.
    if (confirmed && mayWrite("binding change"))
        services().setBindToNodeSerial(checked);
    ui->chkBindingSensSerialMumber->setChecked(services().isBindToNodeSerial());
}

void FacilityInformationSetupWidget::on_startSaveButton_clicked()
{
    if (!mayWrite("start-up settings"))
        return;
    const bool autoStart = ui->autoStart->isChecked();
    // The automatic start has its own functions and its own error text; when switching it fails,
    // the remaining options are still saved below.
    if (autoStart != filledAutoStart) {
        QString error;
        if (!setAutoStartEnabled(autoStart, QCoreApplication::applicationFilePath(), &error)) {
            showWriteFailure(error);
            ui->autoStart->setChecked(isAutoStartEnabled());
        }
        // Read back, not assumed, so after a failure the recorded state is the real one and
        // ticking the box again counts as a change.
        filledAutoStart = isAutoStartEnabled();
    }
    QSettings *store = settings();
    if (ui->startInTray->isChecked() != filledStartInTray)
        store->setValue(QStringLiteral("StartAndClose/StartInTray"), ui->startInTray->isChecked());
    if (ui->hideWhenClosed->isChecked() != filledHideWhenClosed)
        store->setValue(QStringLiteral("StartAndClose/HideWhenClosed"),
                        ui->hideWhenClosed->isChecked());
    if (ui->edtDelayStart->value() != filledStartDelay)
        store->setValue(QStringLiteral("StartAndClose/StartDelay"), ui->edtDelayStart->value());
    // The recorded values move on only after a successful sync; otherwise the next click writes
    // the same keys again.
    if (syncSettings()) {
        filledStartInTray = ui->startInTray->isChecked();
        filledHideWhenClosed = ui->hideWhenClosed->isChecked();
        filledStartDelay = ui->edtDelayStart->value();
    }
    // Runs whether or not the sync succeeded. Recording the new state keeps a second click from
    // calling the setter again.
    if (ui->chkOPCenable->isChecked() != filledOpc && services().setOpcServerEnabled) {
        services().setOpcServerEnabled(ui->chkOPCenable->isChecked());
        filledOpc = ui->chkOPCenable->isChecked();
    }
}

void FacilityInformationSetupWidget::on_btnShowMyInfo_clicked()
{
    // Without the callback a fixed version text is shown, so the box opens even before setServices
    // was called.
    const QString version
        = services().versionText ? services().versionText() : QStringLiteral("2.8.2");
    messageBoxes()->information(
        this, QStringLiteral("О Программе"),
        QStringLiteral("Вельтонимар ЗРВ версия: %1\n\n"
                       "Программа предоставляется для наблюдения за сетью приборов измерения "
                       "влажности и температуры. Пользуясь программой, вы соглашаетесь с тем, "
                       "что решения, принятые по её показаниям, остаются на вашей "
                       "ответственности, и что программа передаётся в том виде, в каком она "
                       "есть.")
            .arg(version),
        QMessageBox::Yes);
}
