/*
 * Shows one user's account for editing and writes accepted changes back to the User object.
 * setUser binds the user and resets the fields, updateEditEnabled loads rights, time limit and
 * remaining attempts into the widgets, and save copies the edits back. Both directions walk the
 * rightRows table and ask access() what the current user may change, so permissions are decided in
 * one place. Typing in either password field runs checkNewPassword, which drives the Apply button,
 * while save applies the password rule again itself. Password changes and lock or unlock actions
 * also go to the journal.
 */
#include "users/forms/usersetupform.h"

#include "base/messageboxes.h"
#include "events/logprocessor.h"
#include "ui_usersetupform.h"
#include "users/forms/userroledialog.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QCursor>
#include <QJsonObject>
#include <QToolTip>

namespace {

bool isRussianLetter(QChar c, bool lowerCase)
{
    const ushort u = c.unicode();
    // Ё and ё lie outside the contiguous А..Я and а..я blocks, so each needs its own test; without
    // it they would count as no letter at all.
    if (lowerCase)
        return (u >= 0x0430 && u <= 0x044F) || u == 0x0451; // а..я, ё
    return (u >= 0x0410 && u <= 0x042F) || u == 0x0401; // А..Я, Ё
}

bool isLatinLetter(QChar c, bool lowerCase)
{
    // Comparing code units keeps accented letters such as é out, which QChar::isLower would let
    // in.
    const ushort u = c.unicode();
    return lowerCase ? (u >= 'a' && u <= 'z') : (u >= 'A' && u <= 'Z');
}

// The rights in the order in which they are written: row, caption, check and setter.
struct RightRow
{
    UserRoleDialog *Ui::UserSetupForm::*row;
    const char *caption;
    bool (User::*check)() const;
    void (User::*set)(bool);
};

// Loading, saving and disabling all loop over this table, so a new right needs one row here. The
// check and the setter of a row must belong to the same right: a mismatched pair still compiles,
// but would load one right and store another.
const RightRow rightRows[] = {
    {&Ui::UserSetupForm::viewRole, "Просмотр", &User::canView, &User::setViewRole},
    {&Ui::UserSetupForm::editGraphRole, "Редактирование графиков", &User::canEditGraphs,
     &User::setEditGraphRole},
    {&Ui::UserSetupForm::editGraphReport, "Создание отчетов", &User::canEditReports,
     &User::setEditReportRole},
    {&Ui::UserSetupForm::editDeviceRole, "Редактирование устройств", &User::canEditDevices,
     &User::setEditDeviceRole},
    {&Ui::UserSetupForm::editUserRole, "Редактирование пользователей", &User::canEditUsers,
     &User::setEditUserRole},
    {&Ui::UserSetupForm::editSchemeRole, "Редактирование схем", &User::canEditSchemes,
     &User::setEditSchemeRole},
    {&Ui::UserSetupForm::editScheduleRole, "Редактирование расписаний", &User::canEditSchedules,
     &User::setEditScheduleRole},
    {&Ui::UserSetupForm::editDayModifyRole, "Смена текущего дня в модулях освещения",
     &User::canModifyDay, &User::setEditDayModifyRole},
    {&Ui::UserSetupForm::editConnectionRole, "Редактирование соединений", &User::canEditConnections,
     &User::setEditConnectionRole},
    {&Ui::UserSetupForm::editSystemRole, "Редактирование свойств системы", &User::canEditSystem,
     &User::setEditSystemRole},
    {&Ui::UserSetupForm::editUserCloseProgRole, "Закрытие программы", &User::canCloseProgram,
     &User::setEditCanCloseProgRole},
    {&Ui::UserSetupForm::editUserViewSetupTabRole, "Просмотр вкладки настроек",
     &User::canViewSetupTab, &User::setEditCanViewSetupTab},
    {&Ui::UserSetupForm::clrFixedDiscreteRole, "Сброс фиксации дискретных датчиков",
     &User::canClearFixedDiscrete, &User::setClrFixedDiscreteRole},
    {&Ui::UserSetupForm::confirmEventRole, "Квитирование событий/Редактирование комментариев",
     &User::canConfirmEvents, &User::setConfirmEventRole},
    {&Ui::UserSetupForm::editInformerRole, "Редактирование системы оповещения",
     &User::canEditInformers, &User::setEditInformerRole},
};

// The id passed here is that of the user being edited, not of the operator who acts.
void journal(int objectId, const QString &text)
{
    logProcessor.addLog(objectId, text, QJsonObject(), nullptr, QString(), nullptr);
}

} // namespace

bool passwordHasLetter(const QString &text, bool lowerCase)
{
    for (const QChar c : text) {
        if (isLatinLetter(c, lowerCase) || isRussianLetter(c, lowerCase))
            return true;
    }
    return false;
}

bool passwordHasDigit(const QString &text)
{
    for (const QChar c : text) {
        // QChar::isDigit would also accept digits of other scripts, hence the explicit range.
        if (c.unicode() >= '0' && c.unicode() <= '9')
            return true;
    }
    return false;
}

bool passwordIsAcceptable(const QString &password, const QString &confirmation)
{
    // "Пароль12" passes with exactly 8 characters, П as the capital and two digits; "parol123"
    // fails for want of a capital. Two empty fields fail on length.
    return password.size() > 7 && passwordHasLetter(password, true)
        && passwordHasLetter(password, false) && passwordHasDigit(password)
        && confirmation == password;
}

UserSetupForm::UserSetupForm(QWidget *parent) : IBaseDialog(parent), ui(new Ui::UserSetupForm)
{
    ui->setupUi(this);
    // The connection is made by name at run time, so updateEditEnabled must stay a slot with this
    // exact signature.
    User::connectCurrentUserChanged(this, SLOT(updateEditEnabled()));
    // The check box only reports the verdict of checkNewPassword; the operator can't tick it.
    ui->checkBoxValidPasswd->setEnabled(false);
    ui->checkBoxValidPasswd->setChecked(false);
}

UserSetupForm::~UserSetupForm() = default;

UserSetupForm *UserSetupForm::instance()
{
    return sharedInstance<UserSetupForm>();
}

void UserSetupForm::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    // An object that is not a User becomes null here and leaves the page unbound.
    setUser(dynamic_cast<User *>(object));
}

void UserSetupForm::setUser(User *user)
{
    m_user = user;
    ui->wrongPassLabel->hide();
    ui->notConfirmedPasswordLabel->hide();
    ui->newPassword->clear();
    ui->passwordConfirm->clear();
    ui->userNameEdit->setText(user ? user->getCaption() : QString());
    // Must come last: clearing a filled password field fires textChanged, and checkNewPassword
    // then disables Apply because the empty text breaks the rule. This call sets the button again
    // from access().
    updateEditEnabled();
}

// Starts from everything denied and grants by the first branch that fits. Each branch that grants
// password also grants apply, which lets checkNewPassword enable Apply without asking again.
UserSetupForm::Access UserSetupForm::access() const
{
    Access a;
    if (!m_user)
        return a;
    User *current = User::currentUser();
    const bool mayEditUsers = current->canEditUsers();
    const bool isGuest = m_user == AnonimousUser::instance();
    const bool isAdmin = m_user == AdminUser::existingInstance();
    const bool isCurrent = m_user == current;

    // Covers one's own page too when the current user may edit users; only the delete button is
    // then disabled.
    if (mayEditUsers && !isGuest && !isAdmin) {
        a.name = a.password = a.apply = a.lock = a.rights = a.timeout = true;
        a.deleteVisible = true;
        a.deleteEnabled = !isCurrent;
    } else if (mayEditUsers && isAdmin) {
        // The administrator's name, rights and lock state can't be changed from this page, not
        // even by himself.
        a.password = a.apply = a.timeout = true;
    } else if (mayEditUsers && isGuest) {
        // The guest gets no password or time limit to edit, but his rights and lock can be set.
        a.apply = a.lock = a.rights = true;
    } else if (isCurrent && !isGuest) {
        // A user without the right to edit users may still change his own password, and nothing
        // else.
        a.password = a.apply = true;
        a.deleteVisible = true;
    } else {
        a.deleteVisible = !isGuest && !isAdmin;
    }
    return a;
}

void UserSetupForm::showRemainingAttempts()
{
    // A counter past the limit gives 0 rather than a negative number, and 0 turns the label red.
    const int left = qMax(0, User::lockLimit - User::getUserLock(m_user));
    ui->lbl_remainNumbersCount->setText(QString::number(left));
    ui->lbl_remainNumbersCount->setStyleSheet(left == 0 ? QStringLiteral("background-color: red;")
                                                        : QString());
}

void UserSetupForm::updateEditEnabled()
{
    if (!m_user) {
        // unique_ptr has no ->* operator, hence get() before the member pointer is applied.
        for (const RightRow &r : rightRows)
            (ui.get()->*r.row)->disableRole();
        ui->userNameEdit->setEnabled(false);
        ui->okButton->setEnabled(false);
        ui->cancelButton->setEnabled(false);
        ui->delButton->hide();
        ui->delButton->setEnabled(false);
        return;
    }

    const Access a = access();
    ui->userNameEdit->setEnabled(a.name);
    ui->newPassword->setEnabled(a.password);
    ui->passwordConfirm->setEnabled(a.password);
    ui->okButton->setEnabled(a.apply);
    ui->btnLockUsers->setEnabled(a.lock);
    ui->btnUnlockUsers->setEnabled(a.lock);
    ui->spinTimeOutUser->setEnabled(a.timeout);
    ui->delButton->setVisible(a.deleteVisible);
    ui->delButton->setEnabled(a.deleteEnabled);
    ui->cancelButton->setEnabled(true);

    // Reloads each selector from the stored right, so choices not yet saved are lost whenever this
    // runs, including on a change of the current user.
    for (const RightRow &r : rightRows) {
        (ui.get()->*r.row)
            ->setRole(QString::fromUtf8(r.caption), (m_user.data()->*r.check)() ? 1 : 0, a.rights);
    }
    // A stored limit outside 0 to 60 is shown as 5. With 90 stored, the page shows 5, and a save
    // with timeout access then stores 5.
    const int minutes = m_user->getAutoExitMinutes();
    ui->spinTimeOutUser->setValue(minutes >= 0 && minutes <= 60 ? minutes : 5);
    showRemainingAttempts();
}

bool UserSetupForm::checkNewPassword()
{
    ui->checkBoxValidPasswd->setChecked(false);
    const bool valid = passwordIsAcceptable(ui->newPassword->text(), ui->passwordConfirm->text());
    if (valid) {
        ui->checkBoxValidPasswd->setStyleSheet(QStringLiteral("background-color: lightgreen;"));
        ui->checkBoxValidPasswd->setChecked(true);
    } else {
        ui->checkBoxValidPasswd->setStyleSheet(QStringLiteral("background-color: lightgrey;"));
    }
    ui->okButton->setEnabled(valid);
    return valid;
}

void UserSetupForm::save()
{
    const QString name = ui->userNameEdit->text();
    if (name.isEmpty() || !m_user)
        return;
    User *user = m_user;

    // Keeping one's own name is no conflict, even where another user shares it.
    User *holder = User::getUserByName(name);
    // Refusing here, before anything is written, leaves rights, limit and password untouched as
    // well.
    if (holder && holder != user && name != user->getCaption()) {
        messageBoxes()->information(this, QStringLiteral("Конфликт имен"),
                                    QStringLiteral("Пользователь с таким именем уже существует"),
                                    QMessageBox::Ok);
        return;
    }

    // What is written follows the current user's rights at this moment, not only the
    // state of the widgets.
    const Access a = access();
    // The access was taken once, before these setters run. A user who removes his own right to
    // edit users still gets the limit, name and password of the same save written.
    if (a.rights) {
        for (const RightRow &r : rightRows)
            (user->*r.set)((ui.get()->*r.row)->isAllowed());
    }
    if (a.timeout)
        user->setAutoExitMinutes(static_cast<unsigned int>(ui->spinTimeOutUser->value()));
    if (a.name)
        user->setName(name);

    ui->notConfirmedPasswordLabel->hide();
    ui->wrongPassLabel->hide();

    const QString password = ui->newPassword->text();
    // An empty field means the password stays as it is. Name and rights are already stored by now,
    // so a rejected password does not undo them.
    if (!password.isEmpty()) {
        // Mismatch is tested first, so a failure of the next test can only mean a weak password.
        if (ui->passwordConfirm->text() != password) {
            ui->notConfirmedPasswordLabel->show();
        } else if (!passwordIsAcceptable(password, ui->passwordConfirm->text())) {
            // A weak password is never stored, whoever calls save.
            ui->checkBoxValidPasswd->setChecked(false);
        } else if (a.password && user->setPassword(password)) {
            journal(user->getId(), QStringLiteral("Смена пароля пользователя ") + name);
            ui->wrongPassLabel->setStyleSheet(QStringLiteral("background-color: "));
            QToolTip::showText(QCursor::pos(), QStringLiteral("Новый пароль установлен."));
        } else {
            // Reached when the current user has no password access or setPassword returned false.
            journal(user->getId(),
                    QStringLiteral("Неудачная попытка смены пароля пользователя ") + name);
            ui->wrongPassLabel->setStyleSheet(QStringLiteral("background-color: yellow;"));
            ui->wrongPassLabel->show();
        }
    }

    // The rights just written may be the current user's own, so the page is evaluated afresh.
    updateEditEnabled();
}

void UserSetupForm::on_okButton_clicked()
{
    save();
}

void UserSetupForm::on_cancelButton_clicked()
{
    // Binding the same user again reloads the stored values, which drops the edits.
    setUser(m_user);
}

void UserSetupForm::on_delButton_clicked()
{
    messageBoxes()->information(
        this, QStringLiteral("Удаление пользователя"),
        QStringLiteral("Удаление пользователей отключено согласно требованию 5.7.3 GDP"),
        QMessageBox::Yes);
}

void UserSetupForm::on_newPassword_textChanged(const QString &)
{
    checkNewPassword();
}

void UserSetupForm::on_passwordConfirm_textChanged(const QString &)
{
    checkNewPassword();
}

void UserSetupForm::on_btnUnlockUsers_clicked()
{
    // Access is checked at the click as well, not only through the button's enabled state.
    if (!m_user || !access().lock)
        return;
    journal(m_user->getId(),
            QStringLiteral("Разблокировка пользователя ") + ui->userNameEdit->text());
    m_user->unlockUser();
    showRemainingAttempts();
}

void UserSetupForm::on_btnLockUsers_clicked()
{
    if (!m_user || !access().lock)
        return;
    const QString name = ui->userNameEdit->text();
    // The administrator account is never locked out by name.
    if (name == QStringLiteral("Администратор"))
        return;
    journal(m_user->getId(), QStringLiteral("Блокировка пользователя ") + name);
    m_user->lockUser();
    // Reads the counter again, so the label and its colour follow the lock.
    showRemainingAttempts();
}

void UserSetupForm::on_btnShowPass_pressed()
{
    // Both fields stay readable only while the button is held; the release handler masks them
    // again.
    ui->newPassword->setEchoMode(QLineEdit::Normal);
    ui->passwordConfirm->setEchoMode(QLineEdit::Normal);
}

void UserSetupForm::on_btnShowPass_released()
{
    ui->newPassword->setEchoMode(QLineEdit::Password);
    ui->passwordConfirm->setEchoMode(QLineEdit::Password);
}
