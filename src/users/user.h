#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <functional>

class IBaseDialog;

// An address text of an IPv4 peer as a listening socket on all addresses reports it
// ("::ffff:a.b.c.d", with or without ":port") in its plain form "a.b.c.d[:port]"; every
// other text as it is.
QString plainAddress(const QString &address);

// An operator account: login name, salted password digest, fifteen rights, the inactivity
// limit after which the guest takes over, the failed-login counter and a display order.
//
// A right is granted only when its parameter holds exactly "accept". The guest object
// (AnonimousUser) is the one sender of currentUserChanged(), whoever logs in.
class User : public IDBParamContainer
{
    Q_OBJECT
public:
    User();
    ~User() override;

    static const QString &staticTypeName();

    const QString &getTypeName() const override;
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    GuiItems getGuiItems() override;
    IBaseDialog *getDialog() override;
    DBParamContainerList *typeList() override;

    // The rights, in their fixed order.
    virtual bool canView() const;
    virtual bool canEditGraphs() const;
    virtual bool canEditReports() const;
    virtual bool canEditDevices() const;
    virtual bool canEditUsers() const;
    virtual bool canEditSchemes() const;
    virtual bool canEditSchedules() const;
    virtual bool canModifyDay() const;
    virtual bool canEditConnections() const;
    virtual bool canCloseProgram() const;
    virtual bool canEditSystem() const;
    virtual bool canViewSetupTab() const;
    virtual bool canClearFixedDiscrete() const;
    virtual bool canConfirmEvents() const;
    virtual bool canEditInformers() const;

    // Setters of the rights: store "accept" or "deny", journaled as a parameter change.
    void setViewRole(bool allowed);
    void setEditGraphRole(bool allowed);
    void setEditReportRole(bool allowed);
    void setEditDeviceRole(bool allowed);
    void setEditUserRole(bool allowed);
    void setEditSchemeRole(bool allowed);
    void setEditScheduleRole(bool allowed);
    void setEditDayModifyRole(bool allowed);
    void setEditConnectionRole(bool allowed);
    void setEditCanCloseProgRole(bool allowed);
    void setEditSystemRole(bool allowed);
    void setEditCanViewSetupTab(bool allowed);
    void setClrFixedDiscreteRole(bool allowed);
    void setConfirmEventRole(bool allowed);
    void setEditInformerRole(bool allowed);
    // "accept" for true, "deny" for false.
    static QString roleText(bool allowed);
    // The stored text of a right parameter by key ("user.viewRole", ...); empty for other keys.
    QString roleValue(const QString &key) const;

    // The login name (journaled change): 0 rejected, 1 unchanged, 2 changed.
    int setName(const QString &name);
    QString getName() const;

    int getAutoExitMinutes() const;
    // Above 60 (compared unsigned, so negative input as well) stores 5; 0 turns it off.
    void setAutoExitMinutes(unsigned int minutes);

    // The one list of all users.
    static DBParamContainerListType<User> &getUserList();
    // The first user in display order whose name equals the text exactly; null when none.
    static User *getUserByName(const QString &name);
    // Numbers the display order of all users 1, 2, 3 ... by name.
    static void sortByName();

    // Passwords. The digest is MD5 over password, installation pepper and salt.
    static QString hashPassword(const QString &password, const QString &salt);
    // A fresh salt, stored in the user and returned.
    QString generateSalt();
    // False (nothing changes) unless the current user is this user, may edit users, or is
    // the administrator.
    bool setPassword(const QString &password);
    // The user's own change of a password he proved by typing it, before he is current (a
    // login on the installation's default password); false when `known` does not match.
    bool changeKnownPassword(const QString &known, const QString &password);
    // New salt and the digest of the installation's default password; no rights check.
    void resetPasswordToDefault();
    static QString defaultPassword();
    // Whether the password matches the stored digest (an empty digest never matches).
    bool checkPassword(const QString &password) const;
    // The stored digest and salt (secrets: never log them).
    QString getPasswordDigest() const;
    QString getSalt() const;

    // The current user, or the one user without rights when nobody is logged in: never null.
    static User *currentUser();
    // Connects the guest's currentUserChanged() to the receiver's slot (SLOT(...) text),
    // at most once per receiver and slot.
    static bool connectCurrentUserChanged(QObject *receiver, const char *slot);
    // Makes this user current when the password matches (the guest needs none), announces
    // it, closes the current session and opens a new one. Leaves the counter alone.
    bool login(const QString &password);
    // Closes the current session; nobody is current afterwards. No signal.
    static void logout();
    // The guest becomes current; no signal, the session stays.
    static void switchToAnonymous();
    // Client side: follows the user the server accepted.
    static void setCurrentUserById(int id);
    // Where a client workstation hands a new user (name and typed password) to its serving
    // workstation: the login dialog and the main window's inactivity fall-back call it. Its
    // user list mirrors the server's, whose password digests stay on the server, so an
    // installed hand-off also means that the login is decided there and not here. Empty
    // (the default) on a workstation of its own.
    using ClientLoginHandoff = std::function<void(const QString &name, const QString &password)>;
    static void setClientLoginHandoff(ClientLoginHandoff handoff);
    static const ClientLoginHandoff &clientLoginHandoff();
    // Server side: a client's login from address (host, with or without ":port"). The
    // password comes scrambled. Null when refused. A wrong password counts in memory against
    // that user from that peer host, and against the host; an unknown name against the host.
    // Five of the user's from a host shut that user out from that host for remoteLockSeconds;
    // five of the host's shut every remote login from it out for remoteHostLockSeconds.
    // Neither shuts a user out elsewhere. Hosts compare in one form (an IPv4-mapped address
    // as plain IPv4). The stored counter (the lock of the login dialog) is left alone; a user
    // locked there is refused here too.
    static User *remoteLogin(const QString &name, const QString &scrambledPassword,
                             const QString &address);
    static constexpr int remoteLockSeconds = 15 * 60;
    static constexpr int remoteHostLockSeconds = 60;
    // What a remote client is told after an attempt: 5 minus the largest of the stored
    // counter, the user's failures from that host and the host's, never below 0. For a name
    // that is nobody's the host's count alone, so that a refusal does not tell which names
    // exist.
    static int remoteAttemptsLeft(const QString &name, const QString &address);
    // Whether that user is shut out from that host (locked at the workstation, or five of
    // his wrong passwords from there); false for a name that is nobody's.
    static bool remoteUserShutOut(const QString &name, const QString &address);
    // The seconds for which every remote login from that host is still shut out; 0 when it
    // is not.
    static int remoteHostShutOutSeconds(const QString &address);
    // Forgets every peer's failures (tests).
    static void forgetRemoteFailures();

    // The login dialog's attempt with lock-out and journal lines.
    enum class LocalLoginResult { Locked, WrongPassword, LoggedIn };
    LocalLoginResult localLogin(const QString &password);
    // The fall-back after the current user's inactivity time: the guest logs in and the
    // change of user is journaled as any other, under the user who leaves. The user who
    // left, or null when the guest was current already.
    static User *fallBackToGuest();

    // The failed-login counter; 5 or more means locked.
    static constexpr int lockLimit = 5;
    int getUserLock() const;
    // The counter of a user; 0 for no user.
    static int getUserLock(const User *user);
    void incrementUserLock();
    void unlockUser();
    void lockUser();
    bool isLocked() const;
    // 5 minus the counter, what the operator and a remote client are told.
    int attemptsLeft() const;

    // Seams for the forms that live in other parts of the program: the maker of the user's
    // side-panel block and the one user editor form. Empty functions give none.
    using Windows = ObjectWindows<User>;
    using GuiItemMaker = Windows::GuiItemMaker;
    using DialogProvider = Windows::DialogProvider;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }
    static void setDialogProvider(DialogProvider provider)
    {
        Windows::setDialogProvider(std::move(provider));
    }

signals:
    void currentUserChanged();

protected:
    static bool granted(const QString &text);
    // Announces a change of the current user from the guest object.
    static void emitCurrentUserChanged();

    Params::user_name userName;
    Params::user_pass pass;
    Params::user_salt salt;
    Params::user_viewRole viewRole;
    Params::user_editGraphRole editGraphRole;
    Params::user_editReportRole editReportRole;
    Params::user_editDeviceRole editDeviceRole;
    Params::user_editUserRole editUserRole;
    Params::user_editSchemeRole editSchemeRole;
    Params::user_editScheduleRole editScheduleRole;
    Params::user_editDayModifyRole editDayModifyRole;
    Params::user_editConnectionRole editConnectionRole;
    Params::user_editSystemRole editSystemRole;
    Params::user_clrFixedDiscreteRole clrFixedDiscreteRole;
    Params::user_confirmEventRole confirmEventRole;
    Params::user_editInformerRole editInformerRole;
    Params::user_editCanCloseProgRole editCanCloseProgRole;
    Params::user_editCanViewSetupTab editCanViewSetupTab;
    Params::user_autoExitMinutes autoExitMinutes;
    Params::user_userLock userLock;
    Params::user_iOrder iOrder;

    GuiItems guiItems;

    friend class AdminUser;
};

// The guest: current when nobody logged in; sender of currentUserChanged().
class AnonimousUser : public User
{
    Q_OBJECT
public:
    static const QString &staticTypeName();
    const QString &getTypeName() const override;

    // Made on first request, never destroyed.
    static AnonimousUser *instance();
    // Registers the guest (named "Гость") when no stored guest was loaded.
    static void registerGuest();

private:
    AnonimousUser() = default;
};

// The administrator: every right but the notification system's, which follows its parameter.
class AdminUser : public User
{
    Q_OBJECT
public:
    static const QString &staticTypeName();
    const QString &getTypeName() const override;

    bool canView() const override { return true; }
    bool canEditGraphs() const override { return true; }
    bool canEditReports() const override { return true; }
    bool canEditDevices() const override { return true; }
    bool canEditUsers() const override { return true; }
    bool canEditSchemes() const override { return true; }
    bool canEditSchedules() const override { return true; }
    bool canModifyDay() const override { return true; }
    bool canEditConnections() const override { return true; }
    bool canCloseProgram() const override { return true; }
    bool canEditSystem() const override { return true; }
    bool canViewSetupTab() const override { return true; }
    bool canClearFixedDiscrete() const override { return true; }
    bool canConfirmEvents() const override { return true; }

    // Made on first request, never destroyed.
    static AdminUser *instance();
    // The instance when it was made already, else null (asking does not make it).
    static AdminUser *existingInstance();
    // Creates, registers and names the administrator with that password when none was
    // loaded; in every case grants his eleven stored rights again.
    static void ensureAdmin(const QString &password);

private:
    AdminUser() = default;
};

// The user without any right, standing in when nobody is current.
class WrongUser : public User
{
    Q_OBJECT
public:
    WrongUser() = default;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;

    bool canView() const override { return false; }
    bool canEditGraphs() const override { return false; }
    bool canEditReports() const override { return false; }
    bool canEditDevices() const override { return false; }
    bool canEditUsers() const override { return false; }
    bool canEditSchemes() const override { return false; }
    bool canEditSchedules() const override { return false; }
    bool canEditConnections() const override { return false; }
    bool canCloseProgram() const override { return false; }
    bool canEditSystem() const override { return false; }
    bool canClearFixedDiscrete() const override { return false; }
    bool canConfirmEvents() const override { return false; }
};
