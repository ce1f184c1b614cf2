/*
 * Keeps the users of an installation: their rights as texts, salted password digests, a lock-out
 * counter and the one user now logged in. localLogin() wraps login() with the lock check, the
 * count of failures and the journal; login() checks the password, announces the change and swaps
 * the Session. The guest object sends currentUserChanged whoever logs in, so receivers connect to
 * a single sender. While nobody is logged in currentUser() answers a placeholder object instead of
 * null. The guest and the administrator are single objects made on first use, treated as
 * registered once their id is above 0.
 */
#include "users/user.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/passwordhash.h"
#include "events/logprocessor.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "users/session.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QVector>

#include <algorithm>
#include <utility>

namespace {

// Nobody else holds the current user; QPointer keeps a destroyed user from being handed out.
QPointer<User> g_currentUser;
// Both stay null until the matching instance() makes the object; existingInstance() relies on that
// to ask for the administrator without making one.
AnonimousUser *g_guest = nullptr;
AdminUser *g_admin = nullptr;

// The two texts the role setters write; granted() takes only the first as a yes.
const QString acceptText = QStringLiteral("accept");
const QString denyText = QStringLiteral("deny");

void journal(int objectId, const QString &text)
{
    logProcessor.addLog(objectId, text, QJsonObject(), nullptr, QString(), nullptr);
}

} // namespace

// A peer seen by a dual-stack server as ::ffff:a.b.c.d is shown as a.b.c.d.
QString plainAddress(const QString &address)
{
    static const QString mapped = QStringLiteral("::ffff:");
    if (!address.startsWith(mapped, Qt::CaseInsensitive))
        return address;
    const QString rest = address.mid(mapped.size());
    // The rest may carry a port: in "::ffff:a.b.c.d:80" the part before the colon is tested as
    // IPv4, but the whole "a.b.c.d:80" is returned. If that part is no IPv4 address, the text goes
    // back unchanged, prefix included.
    const int colon = rest.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? rest : rest.left(colon);
    if (QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol)
        return address;
    return rest;
}

namespace {

NewObjectFactory<User> userFactory;
SingletonObjectFactory<AnonimousUser> anonimFactory;
SingletonObjectFactory<AdminUser> adminFactory;

} // namespace

// ---------------------------------------------------------------------------------------------
// User: parameters, rights, names and lists

User::User()
{
    addParam(&userName);
    addParam(&pass);
    addParam(&salt);
    addParam(&viewRole);
    addParam(&editGraphRole);
    addParam(&editReportRole);
    addParam(&editDeviceRole);
    addParam(&editUserRole);
    addParam(&editSchemeRole);
    addParam(&editScheduleRole);
    addParam(&editDayModifyRole);
    addParam(&editConnectionRole);
    addParam(&editSystemRole);
    addParam(&clrFixedDiscreteRole);
    addParam(&confirmEventRole);
    addParam(&editInformerRole);
    addParam(&editCanCloseProgRole);
    addParam(&editCanViewSetupTab);
    addParam(&autoExitMinutes);
    addParam(&userLock);
    addParam(&iOrder);
    // The order is the operator's arrangement of this run only.
    iOrder.storeInDb = false;
}

User::~User() = default;

const QString &User::staticTypeName()
{
    static const QString name = QStringLiteral("User");
    return name;
}

const QString &User::getTypeName() const
{
    return staticTypeName();
}

// The caption is the user name, so getUserByName() and sortByName(), which work on captions, work
// on names.
const QString &User::getCaption() const
{
    return userName.value;
}

void User::afterDelete() { }

void User::setOrder(int order)
{
    iOrder.setValue(order);
}

int User::getOrder() const
{
    return iOrder.value;
}

IDBParamContainer::GuiItems User::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

IBaseDialog *User::getDialog()
{
    return Windows::dialog();
}

DBParamContainerList *User::typeList()
{
    return &getUserList();
}

// The comparison is exact: an empty text, another spelling or another case counts as denied.
bool User::granted(const QString &text)
{
    return text == acceptText;
}

bool User::canView() const
{
    return granted(viewRole.value);
}
bool User::canEditGraphs() const
{
    return granted(editGraphRole.value);
}
bool User::canEditReports() const
{
    return granted(editReportRole.value);
}
bool User::canEditDevices() const
{
    return granted(editDeviceRole.value);
}
bool User::canEditUsers() const
{
    return granted(editUserRole.value);
}
bool User::canEditSchemes() const
{
    return granted(editSchemeRole.value);
}
bool User::canEditSchedules() const
{
    return granted(editScheduleRole.value);
}
bool User::canModifyDay() const
{
    return granted(editDayModifyRole.value);
}
bool User::canEditConnections() const
{
    return granted(editConnectionRole.value);
}
bool User::canCloseProgram() const
{
    return granted(editCanCloseProgRole.value);
}
bool User::canEditSystem() const
{
    return granted(editSystemRole.value);
}
bool User::canViewSetupTab() const
{
    return granted(editCanViewSetupTab.value);
}
bool User::canClearFixedDiscrete() const
{
    return granted(clrFixedDiscreteRole.value);
}
bool User::canConfirmEvents() const
{
    return granted(confirmEventRole.value);
}
bool User::canEditInformers() const
{
    return granted(editInformerRole.value);
}

// Writes the form that granted() reads back, so a setter followed by its can...() query gives the
// same answer.
QString User::roleText(bool allowed)
{
    return allowed ? acceptText : denyText;
}

// The role setters go through setValueByUser(), while ensureAdmin() writes the same parameters
// with setValue(). The setters return nothing, so a caller that must know the outcome has to query
// the right afterwards.
void User::setViewRole(bool allowed)
{
    viewRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditGraphRole(bool allowed)
{
    editGraphRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditReportRole(bool allowed)
{
    editReportRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditDeviceRole(bool allowed)
{
    editDeviceRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditUserRole(bool allowed)
{
    editUserRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditSchemeRole(bool allowed)
{
    editSchemeRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditScheduleRole(bool allowed)
{
    editScheduleRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditDayModifyRole(bool allowed)
{
    editDayModifyRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditConnectionRole(bool allowed)
{
    editConnectionRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditCanCloseProgRole(bool allowed)
{
    editCanCloseProgRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditSystemRole(bool allowed)
{
    editSystemRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditCanViewSetupTab(bool allowed)
{
    editCanViewSetupTab.setValueByUser(roleText(allowed), nullptr);
}
void User::setClrFixedDiscreteRole(bool allowed)
{
    clrFixedDiscreteRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setConfirmEventRole(bool allowed)
{
    confirmEventRole.setValueByUser(roleText(allowed), nullptr);
}
void User::setEditInformerRole(bool allowed)
{
    editInformerRole.setValueByUser(roleText(allowed), nullptr);
}

// Looks up the stored text of a right by its parameter key. A key that does not name a right, or
// that no parameter carries, gives a null string.
QString User::roleValue(const QString &key) const
{
    // Admits only keys that start with "user." and end with "Role", so this lookup does not serve
    // as a general reader of parameters. The setup tab right is compared separately because it is
    // accepted by its exact key.
    const bool isRight = key.startsWith(QLatin1String("user."))
        && (key.endsWith(QLatin1String("Role"))
            || key == Params::user_editCanViewSetupTab::keyText());
    if (!isRight)
        return QString();
    for (IDBParam *param : params) {
        if (param->getName() == key)
            return param->toString();
    }
    return QString();
}

int User::setName(const QString &name)
{
    return userName.setValueByUser(name, nullptr);
}

QString User::getName() const
{
    return userName.value;
}

int User::getAutoExitMinutes() const
{
    return autoExitMinutes.value;
}

// Values up to 60 are kept, 0 included; anything larger becomes 5, so 60 stays 60 and 61 gives 5.
// A negative int passed here wraps to a huge unsigned number and also ends as 5.
void User::setAutoExitMinutes(unsigned int minutes)
{
    autoExitMinutes.setValue(minutes > 60u ? 5 : int(minutes));
}

DBParamContainerListType<User> &User::getUserList()
{
    return DBParamContainerListType<User>::instance();
}

// Null when the lookup finds nothing or the found container is not a User.
User *User::getUserByName(const QString &name)
{
    return dynamic_cast<User *>(getUserList().getContainerByCaption(name));
}

// Numbers the users 1, 2, 3... by name. It sorts a copy of ids and captions, then writes each
// place both to the user and to the list, and notifies once at the end rather than per user.
void User::sortByName()
{
    DBParamContainerListType<User> &list = getUserList();
    QVector<std::pair<int, QString>> byId;
    const QMap<int, IDBParamContainer *> ids = list.idMap();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        byId.append({it.key(), it.value()->getCaption()});
        qDebug().noquote().nospace() << "prePareUsers id:" << it.key() << " - "
                                     << it.value()->getCaption() << " o:" << it.value()->getOrder();
    }
    // The map yields ascending ids and the sort is stable, so users of equal names stay in id
    // order. The comparison goes by character code: "Zed" comes before "adam".
    std::stable_sort(byId.begin(), byId.end(),
                     [](const std::pair<int, QString> &a, const std::pair<int, QString> &b) {
                         return QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
                     });
    int order = 1;
    for (const auto &entry : qAsConst(byId)) {
        if (IDBParamContainer *user = list.getContainerById(entry.first)) {
            user->setOrder(order);
            list.setOrder(user, order);
        }
        // Counted even when the id no longer resolves, so a user that is gone leaves a gap and
        // does not shift the places after it.
        ++order;
    }
    list.notifyUpdated();
    const QMap<int, IDBParamContainer *> after = list.idMap();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        qDebug().noquote().nospace() << "AfterSortUsers id:" << it.key() << " - "
                                     << it.value()->getCaption() << " o:" << it.value()->getOrder();
}

// ---------------------------------------------------------------------------------------------
// Passwords

QString User::hashPassword(const QString &password, const QString &saltText)
{
    return hashPasswordDigest(password, saltText);
}

// Replaces the stored salt at once, which makes the old digest useless. The caller must set pass
// from the returned salt right after, or the known password stops matching.
QString User::generateSalt()
{
    const QString fresh = generateSaltText();
    salt.setValue(fresh);
    return fresh;
}

bool User::setPassword(const QString &password)
{
    User *current = currentUser();
    // Allowed for the user's own password, for a holder of the right to edit users, and for the
    // administrator whatever that right says. existingInstance() keeps the check from creating an
    // administrator.
    const bool allowed = current == this || current->canEditUsers()
        || (AdminUser::existingInstance() && current == AdminUser::existingInstance());
    if (!allowed)
        return false;
    const QString fresh = generateSalt();
    pass.setValue(hashPassword(password, fresh));
    return true;
}

// Here the old password is the permission: who is logged in does not matter. A user without a
// stored digest gets false, since checkPassword() then refuses every text.
bool User::changeKnownPassword(const QString &known, const QString &password)
{
    if (!checkPassword(known))
        return false;
    const QString fresh = generateSalt();
    pass.setValue(hashPassword(password, fresh));
    return true;
}

// Consults neither the current user nor the old password, so deciding who may reset is up to the
// caller.
void User::resetPasswordToDefault()
{
    const QString fresh = generateSalt();
    pass.setValue(hashPassword(defaultPassword(), fresh));
}

QString User::defaultPassword()
{
    return DeploymentSecrets::defaultPassword();
}

bool User::checkPassword(const QString &password) const
{
    // An empty digest means no password was ever set; no input matches it, not even an empty one.
    if (pass.value.isEmpty())
        return false;
    return hashPassword(password, salt.value) == pass.value;
}

QString User::getPasswordDigest() const
{
    return pass.value;
}

QString User::getSalt() const
{
    return salt.value;
}

// ---------------------------------------------------------------------------------------------
// Current user, login, lock-out

User *User::currentUser()
{
    // Made on the first call and kept for the run, so the result can be dereferenced without a
    // test. It is also the answer after the current user object was destroyed, because the
    // QPointer then reads as null.
    static WrongUser nobody;
    if (g_currentUser)
        return g_currentUser.data();
    return &nobody;
}

void User::emitCurrentUserChanged()
{
    emit AnonimousUser::instance()->currentUserChanged();
}

// False for a null receiver or slot, and also when the same pair is already connected, because a
// unique connection refuses the repeat.
bool User::connectCurrentUserChanged(QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return false;
    return bool(QObject::connect(AnonimousUser::instance(), SIGNAL(currentUserChanged()), receiver,
                                 slot, Qt::UniqueConnection));
}

// The guest gets in with any password; others must pass checkPassword(). A refusal leaves the
// current user and the session untouched.
bool User::login(const QString &password)
{
    if (this != AnonimousUser::instance() && !checkPassword(password))
        return false;
    // The user is set before the signal, so slots that ask currentUser() get the new one. The
    // session is swapped only afterwards: a slot run directly by the signal still finds the
    // previous session.
    g_currentUser = this;
    emitCurrentUserChanged();
    Session::close(Session::current());
    // The id of -1 asks Session::create() to allocate a new id and store the row; the empty
    // address marks a login at this workstation.
    Session::setCurrent(Session::create(this, QString(), clockNow(), QDateTime(), -1));
    return true;
}

// Ends the session and clears the user without sending currentUserChanged; currentUser() answers
// the placeholder from here on.
void User::logout()
{
    Session::close(Session::current());
    Session::setCurrent(nullptr);
    g_currentUser = nullptr;
}

// Moves only the pointer: no signal, and the open session stays as it is.
void User::switchToAnonymous()
{
    g_currentUser = AnonimousUser::instance();
}

namespace {

User::ClientLoginHandoff &loginHandoff()
{
    static User::ClientLoginHandoff handoff;
    return handoff;
}

} // namespace

void User::setClientLoginHandoff(ClientLoginHandoff handoff)
{
    loginHandoff() = std::move(handoff);
}

const User::ClientLoginHandoff &User::clientLoginHandoff()
{
    return loginHandoff();
}

// Changes the user without a password check and without opening a session. Repeating the current
// id sends no signal; if the lookup gives null, currentUser() falls back to the placeholder.
void User::setCurrentUserById(int id)
{
    if (g_currentUser && g_currentUser->getId() == id)
        return;
    g_currentUser = getUserList().getById(id);
    emitCurrentUserChanged();
}

User::LocalLoginResult User::localLogin(const QString &password)
{
    // Tested before the password, so a locked user is refused even with the right one, and such
    // tries do not raise the counter.
    if (isLocked()) {
        journal(getId(),
                QStringLiteral("Попытка входа заблокированного пользователя ") + getName());
        return LocalLoginResult::Locked;
    }
    // Read before login() replaces the current user: the change is journaled under the user who
    // was left, not the one who came.
    const int previousId = currentUser()->getId();
    if (!login(password)) {
        incrementUserLock();
        journal(getId(),
                QStringLiteral("Пароль для пользователя ") + getName()
                    + QStringLiteral(" введен неверно"));
        return LocalLoginResult::WrongPassword;
    }
    journal(previousId, QStringLiteral("Смена пользователя ") + getName());
    // A success clears earlier failures, so only wrong passwords in a row add up to the limit; the
    // parameter is not written when it is already 0.
    if (getUserLock() != 0)
        unlockUser();
    return LocalLoginResult::LoggedIn;
}

// Returns the user who was replaced, or null when the guest was already current. With nobody
// logged in, the returned object is the placeholder of currentUser().
User *User::fallBackToGuest()
{
    User *previous = currentUser();
    AnonimousUser *guest = AnonimousUser::instance();
    if (previous == guest)
        return nullptr;
    const int previousId = previous->getId();
    // The empty password is enough because login() does not check one for the guest. This call
    // also sends the signal and swaps the session; the next one only sets the pointer again.
    guest->login(QString());
    switchToAnonymous();
    journal(previousId, QStringLiteral("Смена пользователя ") + guest->getName());
    return previous;
}

int User::getUserLock() const
{
    return userLock.value;
}

// Null reads as 0, the same as a user without failed tries.
int User::getUserLock(const User *user)
{
    return user ? user->getUserLock() : 0;
}

void User::incrementUserLock()
{
    userLock.setValue(userLock.value + 1);
}

void User::unlockUser()
{
    userLock.setValue(0);
}

// Puts the counter straight at the limit, the state that repeated wrong passwords reach;
// unlockUser() undoes either.
void User::lockUser()
{
    userLock.setValue(lockLimit);
}

bool User::isLocked() const
{
    return userLock.value >= lockLimit;
}

// With one try left the counter is lockLimit - 1; a wrong password then brings this to 0, and
// localLogin() counts no further because it stops at the lock.
int User::attemptsLeft() const
{
    return lockLimit - userLock.value;
}

// ---------------------------------------------------------------------------------------------
// The guest, the administrator, the user without rights

const QString &AnonimousUser::staticTypeName()
{
    static const QString name = QStringLiteral("anonimous");
    return name;
}

const QString &AnonimousUser::getTypeName() const
{
    return staticTypeName();
}

AnonimousUser *AnonimousUser::instance()
{
    if (!g_guest)
        g_guest = new AnonimousUser;
    return g_guest;
}

void AnonimousUser::registerGuest()
{
    AnonimousUser *guest = instance();
    // An id above 0 means the guest is already registered, so a repeated call changes nothing, the
    // name included.
    if (guest->getId() > 0)
        return;
    guest->setSingleInstance(true);
    registerApplicationObject(guest);
    guest->userName.setValue(QStringLiteral("Гость"));
}

const QString &AdminUser::staticTypeName()
{
    static const QString name = QStringLiteral("admin");
    return name;
}

const QString &AdminUser::getTypeName() const
{
    return staticTypeName();
}

AdminUser *AdminUser::instance()
{
    if (!g_admin)
        g_admin = new AdminUser;
    return g_admin;
}

AdminUser *AdminUser::existingInstance()
{
    return g_admin;
}

// The password is used only when the administrator is first registered; for one that already has
// an id it is ignored.
void AdminUser::ensureAdmin(const QString &password)
{
    // Asked by id, not by existence: a form may have made the object before any was loaded.
    AdminUser *admin = instance();
    if (admin->getId() <= 0) {
        admin->setSingleInstance(true);
        registerApplicationObject(admin);
        admin->setName(QStringLiteral("Администратор"));
        // Set directly, not through setPassword(), which would refuse unless the current user
        // holds the right to change it.
        const QString fresh = admin->generateSalt();
        admin->pass.setValue(hashPassword(password, fresh));
    }
    // Runs on every call, so a right in this list that was denied meanwhile is granted again.
    // Rights outside it, such as editing schedules, keep their value.
    admin->viewRole.setValue(acceptText);
    admin->editGraphRole.setValue(acceptText);
    admin->editReportRole.setValue(acceptText);
    admin->editDeviceRole.setValue(acceptText);
    admin->editUserRole.setValue(acceptText);
    admin->editSchemeRole.setValue(acceptText);
    admin->editConnectionRole.setValue(acceptText);
    admin->editSystemRole.setValue(acceptText);
    admin->clrFixedDiscreteRole.setValue(acceptText);
    admin->confirmEventRole.setValue(acceptText);
    admin->editInformerRole.setValue(acceptText);
}

const QString &WrongUser::staticTypeName()
{
    static const QString name = QStringLiteral("wrongUser");
    return name;
}

const QString &WrongUser::getTypeName() const
{
    return staticTypeName();
}
