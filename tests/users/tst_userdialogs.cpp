/*
 * Drives the login, user editor, own password, client prompt and administrator permission dialogs
 * through their real widgets, then checks the outcome in the user objects, the journal, the
 * message boxes and, for some fields, the database. One database and one set of users are built at
 * the start and shared by the whole run, so a test that changes a password, right or name has to
 * put it back. Before each test or data row the lock counters, the current user and the recorders
 * are brought to a known state. Widgets are looked up by object name, which ties the tests to the
 * names used in the forms.
 */
#include "app/iveltoapplication.h"
#include "base/deploymentsecrets.h"
#include "base/settingsfile.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "modalanswer.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/forms/clientchangeuserdialog.h"
#include "users/forms/fastchangepassworduser.h"
#include "users/forms/requestadminpermissiondialog.h"
#include "users/forms/userenterform.h"
#include "users/forms/userroledialog.h"
#include "users/forms/usersetupform.h"
#include "users/session.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Meets the password rule tested further down: nine characters with upper case, lower case and a
// digit. loginAs counts on every user except the administrator having it.
const QString fixturePassword = QStringLiteral("Passw0rdX");
// Five digits without a letter, so the password rule would refuse it as a newly chosen password.
// It is put into the deployment secrets before the administrator is created with it.
const QString defaultPassword = QStringLiteral("48213");

// The two arguments of LogProcessor::sigAddLog that the tests compare: the object the entry is
// filed under and its text.
struct JournalLine
{
    int objectId;
    QString text;
};

// Searches the whole widget tree below the parent, not just direct children, and matches both the
// type and the object name. Callers use the result at once, so the warning is what tells which
// name was not found.
template<class T> T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// Reads the rows in display order, so comparing the result with a list checks sorting, duplicates
// and missing names in one step.
QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Case has to count because the fixture holds both "Alice" and "alice". With equal names the first
// row is returned, and a missing name gives -1, which the lock test relies on.
int comboRowOf(QComboBox *combo, const QString &text)
{
    return combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Object names of the rights rows in the user editor. The enablement tests loop over them, so a
// right added to the form is covered there once its row name is listed here.
const char *const roleRowNames[] = {
    "viewRole",
    "editGraphRole",
    "editGraphReport",
    "editDeviceRole",
    "editUserRole",
    "editSchemeRole",
    "editScheduleRole",
    "editDayModifyRole",
    "editConnectionRole",
    "editSystemRole",
    "editUserCloseProgRole",
    "editUserViewSetupTabRole",
    "clrFixedDiscreteRole",
    "confirmEventRole",
    "editInformerRole",
};

} // namespace

// QtTest runs the private slots in the order of declaration and calls init and cleanup around
// every data row, not just around every function. The order matters here: users made by the
// first-login test stay in the application, so the tests that compare the complete login list have
// to be declared before it.
class TestUserDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginListLeavesOutLockedUsersAndSortsByName_data();
    void loginListLeavesOutLockedUsersAndSortsByName();
    void loginListPutsLaterOfEqualNamesFirst();
    void guestIsChosenWithoutPasswordAndAlwaysLogsIn();
    void rightPasswordLogsInAndResetsCounter();
    void wrongPasswordsCountUpToLockAndLockedUserIsRefused();
    void clientHandsEveryLoginToTheServerAndDecidesNothing_data();
    void clientHandsEveryLoginToTheServerAndDecidesNothing();
    void defaultPasswordLoginWarns_data();
    void defaultPasswordLoginWarns();
    void newUserSetsAPasswordOfHisOwnAtTheFirstLogin_data();
    void newUserSetsAPasswordOfHisOwnAtTheFirstLogin();

    void userEditorEnablementFollowsRightsAndWhoIsEdited_data();
    void userEditorEnablementFollowsRightsAndWhoIsEdited();
    void userEditorWithoutUserIsDisabled();
    void passwordRuleDecidesApply_data();
    void passwordRuleDecidesApply();
    void applyStoresRightsTimeoutAndPassword();
    void unconfirmedPasswordIsNotStoredButOtherFieldsAre();
    void renameToAnotherUsersNameIsRefused();
    void lockAndUnlockSetCounterAndLabel();
    void lockIsRefusedForTheAdministratorName();
    void deleteIsAlwaysRefused();
    void showPasswordButtonUnmasksWhileHeld();
    void storedTimeoutAboveSixtyIsShownAsFive();

    void ownPasswordDialogStartsEmptyAndDisabled();
    void ownPasswordChangeStoresNewPasswordAndJournals();
    void ownPasswordCancelJournalsNothing();
    void ownPasswordChangeOfGuestIsRefused();

    void clientPromptSortsNamesAndReturnsChoice();

    void adminPermissionChecksStoredDigest_data();
    void adminPermissionChecksStoredDigest();
    void adminPermissionExecModalAcceptsRightPassword();

private:
    User *makeUser(const QString &name);
    void loginAs(User *user);
    QString latestStoredValue(User *user, const char *key) const;
    QStringList journalTexts() const;

    std::unique_ptr<TestDatabase> db;
    // Alive from init to cleanup, so boxes raised while the fixture is built are not counted in a
    // test.
    std::unique_ptr<MessageBoxRecorder> boxes;
    // Filled by the connection made in initTestCase and emptied by init. Tests that log somebody
    // in themselves clear it again before the action they check.
    QList<JournalLine> journal;
    // Name and password pairs passed to the client login hook, in order of the calls.
    QList<QPair<QString, QString>> handedToClient;
    // Keyed by the name given at creation, except for "admin" and "guest", which are short keys
    // for the users captioned "Администратор" and "Гость". The pointers are borrowed; nothing here
    // deletes them.
    QMap<QString, User *> users;
    // Two users with the same name. They are kept outside the map because a QMap holds one value
    // per key, and so the unlocking loop in init does not reach them.
    User *firstDup = nullptr;
    User *secondDup = nullptr;
};

// Goes through the application's object factory by type name, so the user is registered as in the
// program. Returns null if the factory yields no User; initTestCase checks for that.
User *TestUserDialogs::makeUser(const QString &name)
{
    auto *user = dynamic_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    if (!user)
        return nullptr;
    user->setName(name);
    user->setPassword(fixturePassword);
    return user;
}

// Works out the password from the fixture's state, so it fails if an earlier test left a changed
// password behind. The guest is handed the fixture password too, though nothing here sets it for
// him, and his login is still expected to succeed. A failed check leaves just this helper, but
// QtTest still records the failure.
void TestUserDialogs::loginAs(User *user)
{
    const QString password
        = user == AdminUser::existingInstance() ? defaultPassword : fixturePassword;
    QVERIFY(user->login(password));
    QCOMPARE(User::currentUser(), user);
}

// Reads the table directly instead of asking the user object, which proves that a value was really
// written. The options table can hold several rows for one field, so the row with the highest id
// is taken as the latest. An empty string comes back when no row exists.
QString TestUserDialogs::latestStoredValue(User *user, const char *key) const
{
    const auto rows = db->adminQuery(
        QStringLiteral("SELECT o.newValue AS v FROM options o JOIN optionsname n ON "
                       "n.id = o.optionID WHERE o.objectID = ? AND n.shortName = ? "
                       "ORDER BY o.id DESC LIMIT 1"),
        {user->getId(), QString::fromLatin1(key)});
    return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("v")).toString();
}

// For tests that ask whether a text occurs at all, where position and object id do not matter.
QStringList TestUserDialogs::journalTexts() const
{
    QStringList texts;
    for (const JournalLine &line : journal)
        texts.append(line.text);
    return texts;
}

// The steps build on each other: the secrets come before the administrator, who gets the default
// password, the schema before any user is stored, and the administrator's login before the other
// users are made. The journal is connected last, so entries written during this setup are not
// collected.
void TestUserDialogs::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values secrets = DeploymentSecrets::generateValues();
    // Replaces the generated value with a known one, since the tests have to type it.
    secrets.defaultPassword = defaultPassword;
    QVERIFY(DeploymentSecrets::setValues(secrets));

    db.reset(new TestDatabase(QStringLiteral("userdialogs")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    // An empty sink takes the server commands, so changing users here sends nothing anywhere.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});

    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(defaultPassword);
    QVERIFY(AnonimousUser::instance()->getId() > 0);
    QVERIFY(AdminUser::existingInstance() && AdminUser::existingInstance()->getId() > 0);
    loginAs(AdminUser::existingInstance());

    // The names are picked for the sorting test: the same name in two cases, Latin next to
    // Cyrillic, and Ё, whose code lies before А. The literals are UTF-8, hence the explicit
    // conversion.
    for (const char *name : {"bob", "Alice", "alice", "Борис", "Ёжик", "Zed", "Карл"}) {
        User *user = makeUser(QString::fromUtf8(name));
        QVERIFY(user && user->getId() > 0);
        users.insert(QString::fromUtf8(name), user);
    }
    firstDup = makeUser(QStringLiteral("Dup"));
    secondDup = makeUser(QStringLiteral("Dup"));
    // The order of the ids is a precondition of the test on equal names, which expects the later
    // user first.
    QVERIFY(firstDup && secondDup && firstDup->getId() < secondDup->getId());
    // Gives the tests a second editor of users besides the administrator. Bob stays without this
    // right and serves as the plain user.
    users.value("alice")->setEditUserRole(true);
    users.insert(QStringLiteral("admin"), AdminUser::existingInstance());
    users.insert(QStringLiteral("guest"), AnonimousUser::instance());

    // Copies the text at once and drops the other arguments. With this object as context the
    // connection ends when the test object is destroyed.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject, int, QString, void *) {
                journal.append({objectId, text});
            });
}

// Undoes locks left by the previous test before setting up the two special cases: Zed locked, and
// Карл one failure short of it. The recorders are emptied last because locking and logging in may
// themselves write journal lines.
void TestUserDialogs::init()
{
    showAllUsers = false;
    for (User *user : qAsConst(users))
        user->unlockUser();
    users.value("Zed")->lockUser();
    // Four failures against a limit of five: 5 - 4 = 1 attempt left, so Карл is still offered for
    // login and the next wrong password locks him.
    for (int i = 0; i < 4; ++i)
        users.value(QStringLiteral("Карл"))->incrementUserLock();
    loginAs(AdminUser::existingInstance());
    boxes.reset(new MessageBoxRecorder);
    journal.clear();
    handedToClient.clear();
    User::setClientLoginHandoff({});
}

// The hook is dropped here as well as in init, because init logs the administrator in before it
// gets to clearing the hook.
void TestUserDialogs::cleanup()
{
    User::setClientLoginHandoff({});
    boxes.reset();
    showAllUsers = false;
}

// --- Login dialog ----------------------------------------------------------------------------

void TestUserDialogs::loginListLeavesOutLockedUsersAndSortsByName_data()
{
    QTest::addColumn<bool>("allUsers");
    QTest::addColumn<QStringList>("expected");
    // Code-unit order: upper-case Latin, lower-case Latin, then Cyrillic (Ё before А).
    QTest::newRow("locked user left out")
        << false << QStringList {"Alice", "Dup",           "Dup",   "alice", "bob",
                                 "Ёжик",  "Администратор", "Борис", "Гость", "Карл"};
    // The one difference is Zed, whom init has locked: eleven rows instead of ten. Карл is in both
    // lists, since four failures are not yet a lock.
    QTest::newRow("all users asked for")
        << true << QStringList {"Alice", "Dup",           "Dup",   "Zed",   "alice", "bob",
                                "Ёжик",  "Администратор", "Борис", "Гость", "Карл"};
}

void TestUserDialogs::loginListLeavesOutLockedUsersAndSortsByName()
{
    QFETCH(bool, allUsers);
    QFETCH(QStringList, expected);
    // Has to be set before the form is built: the list is already complete when the constructor
    // returns, as the test reads it without showing the form.
    showAllUsers = allUsers;
    UserEnterForm form;
    auto *combo = child<QComboBox>(&form, "userCombo");
    QCOMPARE(comboTexts(combo), expected);
    // Every row leads back to the user of its name.
    for (int row = 0; row < combo->count(); ++row)
        QCOMPARE(form.userAtIndex(row)->getCaption(), combo->itemText(row));
    // One step outside the list on either side has to give null, including the -1 that an empty
    // selection produces.
    QCOMPARE(form.userAtIndex(-1), nullptr);
    QCOMPARE(form.userAtIndex(combo->count()), nullptr);
    // The form is not shown, so isVisible would be false for every label and prove nothing.
    // isVisibleTo asks whether the label would appear together with the form.
    QVERIFY(!child<QLabel>(&form, "errorLabel")->isVisibleTo(&form));
    QVERIFY(!child<QLabel>(&form, "lblbc")->isVisibleTo(&form));
}

// The lookup finds the upper of the two rows. It has to lead to the user with the higher id and
// the row below it to the one with the lower id, so equal names do not lead to the same user
// twice.
void TestUserDialogs::loginListPutsLaterOfEqualNamesFirst()
{
    UserEnterForm form;
    auto *combo = child<QComboBox>(&form, "userCombo");
    const int row = comboRowOf(combo, QStringLiteral("Dup"));
    QCOMPARE(form.userAtIndex(row), secondDup);
    QCOMPARE(form.userAtIndex(row + 1), firstDup);
}

void TestUserDialogs::guestIsChosenWithoutPasswordAndAlwaysLogsIn()
{
    // Taken before the login because the journal files the change under the user who was current
    // until then, not under the one who comes in.
    const int adminId = AdminUser::existingInstance()->getId();
    UserEnterForm form;
    // Shown so that the later check for invisibility proves the form was closed by the login.
    form.show();
    auto *combo = child<QComboBox>(&form, "userCombo");
    auto *password = child<QLineEdit>(&form, "passwordEdit");
    // Bob is chosen first to have a field that is enabled and filled. Moving on to the guest then
    // has to disable it and also wipe what was typed.
    combo->setCurrentIndex(comboRowOf(combo, QStringLiteral("bob")));
    QVERIFY(password->isEnabled());
    password->setText(QStringLiteral("typed"));
    combo->setCurrentIndex(comboRowOf(combo, QStringLiteral("Гость")));
    QVERIFY(!password->isEnabled());
    QVERIFY(password->text().isEmpty());

    QTest::mouseClick(child<QPushButton>(&form, "pushButton"), Qt::LeftButton);
    // QCOMPARE needs the same type on both sides, hence the cast to the base class.
    QCOMPARE(User::currentUser(), static_cast<User *>(AnonimousUser::instance()));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text, QStringLiteral("Смена пользователя Гость"));
    QCOMPARE(journal.first().objectId, adminId);
    QVERIFY(boxes->boxes.isEmpty());
}

void TestUserDialogs::rightPasswordLogsInAndResetsCounter()
{
    User *bob = users.value("bob");
    // Three failures stay below the limit of five, so bob can still log in, and a counter of 0
    // afterwards shows that success resets it.
    for (int i = 0; i < 3; ++i)
        bob->incrementUserLock();
    const int adminId = AdminUser::existingInstance()->getId();

    UserEnterForm form;
    form.show();
    auto *combo = child<QComboBox>(&form, "userCombo");
    combo->setCurrentIndex(comboRowOf(combo, QStringLiteral("bob")));
    child<QLineEdit>(&form, "passwordEdit")->setText(fixturePassword);
    QTest::mouseClick(child<QPushButton>(&form, "pushButton"), Qt::LeftButton);

    QCOMPARE(User::currentUser(), bob);
    QCOMPARE(bob->getUserLock(), 0);
    // The session has to change together with the current user; checking one of them would not
    // show that the other followed.
    QVERIFY(Session::current() && Session::current()->getUser() == bob);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text, QStringLiteral("Смена пользователя bob"));
    QCOMPARE(journal.first().objectId, adminId);
    QVERIFY(boxes->boxes.isEmpty());
}

void TestUserDialogs::wrongPasswordsCountUpToLockAndLockedUserIsRefused()
{
    User *karl = users.value(QStringLiteral("Карл"));
    // Confirms the starting point set by init, on which the numbers below depend: one wrong
    // password makes 4 + 1 = 5, and the label shows 5 - 5 = 0.
    QCOMPARE(karl->getUserLock(), 4);
    User *admin = AdminUser::existingInstance();

    UserEnterForm form;
    form.show();
    auto *combo = child<QComboBox>(&form, "userCombo");
    auto *label = child<QLabel>(&form, "lblbc");
    auto *login = child<QPushButton>(&form, "pushButton");
    combo->setCurrentIndex(comboRowOf(combo, QStringLiteral("Карл")));
    child<QLineEdit>(&form, "passwordEdit")->setText(QStringLiteral("wrong"));

    QTest::mouseClick(login, Qt::LeftButton);
    QCOMPARE(karl->getUserLock(), 5);
    QCOMPARE(label->text(), QStringLiteral("До блокировки осталось попыток: 0."));
    QVERIFY(label->isVisible());
    QVERIFY(child<QLabel>(&form, "errorLabel")->isVisible());
    // A refused login keeps the form open, and the typed text stays in the field.
    QVERIFY(form.isVisible());
    QCOMPARE(child<QLineEdit>(&form, "passwordEdit")->text(), QStringLiteral("wrong"));
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text, QStringLiteral("Пароль для пользователя Карл введен неверно"));
    // A failed login is filed under the user whose name was tried, unlike a successful change,
    // which is filed under the previous user.
    QCOMPARE(journal.first().objectId, karl->getId());

    // Locked now: even the right password is not tried, the counter stays.
    child<QLineEdit>(&form, "passwordEdit")->setText(fixturePassword);
    // Two clicks, to see that each refused attempt gets a line of its own: 1 from the wrong
    // password plus 2 makes the 3 lines expected below.
    QTest::mouseClick(login, Qt::LeftButton);
    QTest::mouseClick(login, Qt::LeftButton);
    QCOMPARE(karl->getUserLock(), 5);
    QCOMPARE(User::currentUser(), static_cast<User *>(admin));
    QCOMPARE(label->text(), QStringLiteral("До блокировки осталось попыток: 0."));
    QCOMPARE(journal.size(), 3);
    QCOMPARE(journal.at(1).text,
             QStringLiteral("Попытка входа заблокированного пользователя Карл"));
    QCOMPARE(journal.at(1).objectId, karl->getId());
    QVERIFY(form.isVisible());
}

void TestUserDialogs::clientHandsEveryLoginToTheServerAndDecidesNothing_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("allUsers");
    // The digests of a client are the server's masked ones: even the right password would
    // not match here, and a wrong one must not count towards a lock of this copy.
    const QString wrong = QStringLiteral("wrong");
    QTest::newRow("right password") << QString("bob") << fixturePassword << false;
    QTest::newRow("wrong password") << QString("bob") << wrong << false;
    QTest::newRow("one attempt left here") << QString("Карл") << wrong << false;
    // Zed is left out of the normal list, so this row asks for all users in order to select him at
    // all.
    QTest::newRow("locked here") << QString("Zed") << fixturePassword << true;
    QTest::newRow("default password, no warning") << QString("admin") << defaultPassword << false;
    // The password field is disabled for the guest, so an empty password is what has to be handed
    // over.
    QTest::newRow("guest") << QString("guest") << QString() << false;
}

void TestUserDialogs::clientHandsEveryLoginToTheServerAndDecidesNothing()
{
    QFETCH(QString, who);
    QFETCH(QString, typed);
    QFETCH(bool, allUsers);
    showAllUsers = allUsers;
    // With a hook installed the login form passes on the name and the password as typed. The test
    // collects the pairs in place of a server connection.
    User::setClientLoginHandoff([this](const QString &name, const QString &password) {
        handedToClient.append({name, password});
    });
    User *user = users.value(who);
    // The user, the counter and the session are noted before the click, so the checks below can
    // show that none of them moved.
    User *before = User::currentUser();
    const int lockBefore = user->getUserLock();
    Session *sessionBefore = Session::current();

    UserEnterForm form;
    form.show();
    auto *combo = child<QComboBox>(&form, "userCombo");
    combo->setCurrentIndex(comboRowOf(combo, user->getCaption()));
    auto *password = child<QLineEdit>(&form, "passwordEdit");
    // A disabled field is left alone, as a person at the screen would have to. That is the guest
    // row, where the typed text is empty anyway.
    if (password->isEnabled())
        password->setText(typed);
    QTest::mouseClick(child<QPushButton>(&form, "pushButton"), Qt::LeftButton);

    // Compares the whole list, so a second call of the hook would fail as well as a wrong name or
    // password.
    const QList<QPair<QString, QString>> expected {{user->getCaption(), typed}};
    QCOMPARE(handedToClient, expected);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    // Who is current, the counters and the journal follow the server's answer, not the dialog.
    QCOMPARE(User::currentUser(), before);
    QCOMPARE(Session::current(), sessionBefore);
    QCOMPARE(user->getUserLock(), lockBefore);
    QVERIFY(journal.isEmpty());
    QVERIFY(boxes->boxes.isEmpty());
}

void TestUserDialogs::defaultPasswordLoginWarns_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("useDefault");
    QTest::addColumn<bool>("warned");
    // The warning depends on the password used, not on the name alone: the same administrator gets
    // no box once he has another password.
    QTest::newRow("administrator on the default password") << "admin" << true << true;
    QTest::newRow("administrator on his own password") << "admin" << false << false;
    QTest::newRow("other user on his own password") << "Alice" << false << false;
}

void TestUserDialogs::defaultPasswordLoginWarns()
{
    QFETCH(QString, who);
    QFETCH(bool, useDefault);
    QFETCH(bool, warned);
    User *user = users.value(who);
    // The password is set here and then typed, so the login itself succeeds in every row and the
    // number of boxes is the one thing that differs.
    const QString password = useDefault ? defaultPassword : QStringLiteral("Own1Passw");
    QVERIFY(user->setPassword(password));

    UserEnterForm form;
    form.show();
    auto *combo = child<QComboBox>(&form, "userCombo");
    combo->setCurrentIndex(comboRowOf(combo, user->getCaption()));
    child<QLineEdit>(&form, "passwordEdit")->setText(password);
    QTest::mouseClick(child<QPushButton>(&form, "pushButton"), Qt::LeftButton);
    QCOMPARE(User::currentUser(), user);
    QCOMPARE(form.result(), int(QDialog::Accepted));

    // init makes a new recorder for each row, so the size counts the boxes of this login alone.
    QCOMPARE(boxes->boxes.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(boxes->boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("ВНИМАНИЕ!!!"));
        QCOMPARE(boxes->boxes.first().text,
                 QStringLiteral("Следует сменить пароль администратора!!!"));
    }

    // The fixture passwords come back for the next tests.
    QVERIFY(user->setPassword(who == "admin" ? defaultPassword : fixturePassword));
}

void TestUserDialogs::newUserSetsAPasswordOfHisOwnAtTheFirstLogin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("a password of his own") << "Новичок 1"
                                           << "Svoi1Parol" << true;
    // An empty choice stands for closing the dialog without saving.
    QTest::newRow("the change dialog closed") << "Новичок 2"
                                              << "" << false;
    // Six characters without an upper-case letter, so the password rule does not let it through.
    QTest::newRow("a password the rule refuses") << "Новичок 3"
                                                 << "short1" << false;
}

// A login with the default password has to go through the password change dialog first. The test
// clicks the login button, answers that dialog from a callback and then checks that the login went
// through or was refused as a whole. Each row uses a name of its own, since the users made here
// stay for the rest of the run.
void TestUserDialogs::newUserSetsAPasswordOfHisOwnAtTheFirstLogin()
{
    QFETCH(QString, name);
    QFETCH(QString, chosen);
    QFETCH(bool, loggedIn);
    // As the users page's "Добавить" makes him: on the installation's default password.
    auto *user = dynamic_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    QVERIFY(user);
    user->setName(name);
    user->resetPasswordToDefault();
    User *before = User::currentUser();

    UserEnterForm form;
    form.show();
    auto *combo = child<QComboBox>(&form, "userCombo");
    combo->setCurrentIndex(comboRowOf(combo, name));
    child<QLineEdit>(&form, "passwordEdit")->setText(defaultPassword);
    QString shownFor;
    // The second function works on the change dialog while the login click is still under way. A
    // failed check inside it leaves just the lambda, so whether the dialog appeared and was closed
    // is checked again afterwards.
    const ModalAnswer answer = answerNextModal(
        [&form] { QTest::mouseClick(child<QPushButton>(&form, "pushButton"), Qt::LeftButton); },
        [&chosen, &shownFor, before](QDialog *dialog) {
            QVERIFY(qobject_cast<FastChangePasswordUser *>(dialog));
            // The user is not let in while he chooses.
            QCOMPARE(User::currentUser(), before);
            shownFor = child<QLabel>(dialog, "lblUserName")->text();
            if (chosen.isEmpty()) {
                dialog->reject();
                return;
            }
            child<QLineEdit>(dialog, "newPassword")->setText(chosen);
            child<QLineEdit>(dialog, "passwordConfirm")->setText(chosen);
            QTest::mouseClick(child<QPushButton>(dialog, "btnSavePassword"), Qt::LeftButton);
            // Still visible means the password was not accepted. The dialog has to be closed by
            // hand then, or the login click would not return.
            if (dialog->isVisible())
                dialog->reject();
        });
    QVERIFY(answer.found);
    QVERIFY(!answer.leftOpen);
    QCOMPARE(shownFor, name);
    if (loggedIn) {
        QCOMPARE(User::currentUser(), user);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // Both checks are needed: the new password has to work and the default one has to stop
        // working.
        QVERIFY(user->checkPassword(chosen));
        QVERIFY(!user->checkPassword(defaultPassword));
        QVERIFY(journalTexts().contains(QStringLiteral("Смена пароля пользователя ") + name));
        QVERIFY(boxes->boxes.isEmpty());
    } else {
        // The refusal leaves everything as it was: the earlier user stays current, the default
        // password still applies, and one box gives the reason.
        QCOMPARE(User::currentUser(), before);
        QVERIFY(form.result() != int(QDialog::Accepted));
        QVERIFY(user->checkPassword(defaultPassword));
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.first().text,
                 QStringLiteral("Вход возможен только после смены пароля по умолчанию."));
    }
}

// --- User editor ------------------------------------------------------------------------------

void TestUserDialogs::userEditorEnablementFollowsRightsAndWhoIsEdited_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("bound");
    // name, password, apply, lock, rights, timeout, delete visible, delete enabled
    QTest::addColumn<QVector<bool>>("expected");
    QTest::newRow("editor of users on another user")
        << "admin"
        << "bob" << QVector<bool> {1, 1, 1, 1, 1, 1, 1, 1};
    // Differs from the row above in the last flag alone: nobody gets an enabled delete button for
    // himself.
    QTest::newRow("editor of users on himself")
        << "alice"
        << "alice" << QVector<bool> {1, 1, 1, 1, 1, 1, 1, 0};
    // For the administrator's account another editor of users may set the password and the
    // timeout, but not the name, the lock or the rights, and the delete button is hidden.
    QTest::newRow("editor of users on the administrator")
        << "alice"
        << "admin" << QVector<bool> {0, 1, 1, 0, 0, 1, 0, 0};
    // The guest has no password to set and no timeout, but his rights can be changed and he can be
    // locked.
    QTest::newRow("editor of users on the guest")
        << "admin"
        << "guest" << QVector<bool> {0, 0, 1, 1, 1, 0, 0, 0};
    // A plain user may apply a new password of his own and nothing more. The delete button is
    // visible to him but disabled.
    QTest::newRow("user without the right on himself")
        << "bob"
        << "bob" << QVector<bool> {0, 1, 1, 0, 0, 0, 1, 0};
    // With nothing to edit, apply is disabled as well.
    QTest::newRow("user without the right on another user")
        << "bob"
        << "Alice" << QVector<bool> {0, 0, 0, 0, 0, 0, 1, 0};
    QTest::newRow("user without the right on the administrator")
        << "bob"
        << "admin" << QVector<bool> {0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("guest on himself") << "guest"
                                      << "guest" << QVector<bool> {0, 0, 0, 0, 0, 0, 0, 0};
}

// Binds one user, makes another one current and compares every control with the flags of the row.
// The flags are read by position, in the order noted at the column.
void TestUserDialogs::userEditorEnablementFollowsRightsAndWhoIsEdited()
{
    QFETCH(QString, current);
    QFETCH(QString, bound);
    QFETCH(QVector<bool>, expected);

    UserSetupForm form;
    form.setEditObjects(users.value(bound), nullptr);
    // The page follows the change of the current user without being bound again.
    loginAs(users.value(current));
    User *user = users.value(bound);

    QCOMPARE(child<QLineEdit>(&form, "userNameEdit")->isEnabled(), expected[0]);
    QCOMPARE(child<QLineEdit>(&form, "userNameEdit")->text(), user->getCaption());
    QCOMPARE(child<QLineEdit>(&form, "newPassword")->isEnabled(), expected[1]);
    QCOMPARE(child<QLineEdit>(&form, "passwordConfirm")->isEnabled(), expected[1]);
    QCOMPARE(child<QPushButton>(&form, "okButton")->isEnabled(), expected[2]);
    QCOMPARE(child<QPushButton>(&form, "btnLockUsers")->isEnabled(), expected[3]);
    QCOMPARE(child<QPushButton>(&form, "btnUnlockUsers")->isEnabled(), expected[3]);
    for (const char *name : roleRowNames)
        QCOMPARE(child<UserRoleDialog>(&form, name)->isSelectorEnabled(), expected[4]);
    QCOMPARE(child<QSpinBox>(&form, "spinTimeOutUser")->isEnabled(), expected[5]);
    // The form is not shown, so isVisible could not tell the cases apart. isHidden reports whether
    // the button was hidden explicitly.
    QCOMPARE(!child<QPushButton>(&form, "delButton")->isHidden(), expected[6]);
    QCOMPARE(child<QPushButton>(&form, "delButton")->isEnabled(), expected[7]);
    // Cancel is enabled for every pair of users; the test without a bound user shows the one case
    // where it is not.
    QVERIFY(child<QPushButton>(&form, "cancelButton")->isEnabled());

    // The rows show the bound user's rights under their captions.
    auto *view = child<UserRoleDialog>(&form, "viewRole");
    QCOMPARE(view->caption(), QStringLiteral("Просмотр"));
    QCOMPARE(view->isAllowed(), user->canView());
    QCOMPARE(child<UserRoleDialog>(&form, "editUserRole")->isAllowed(), user->canEditUsers());
    QCOMPARE(child<UserRoleDialog>(&form, "confirmEventRole")->caption(),
             QStringLiteral("Квитирование событий/Редактирование комментариев"));
    // The label shows the attempts left, not the failures: a counter of 0 gives 5, and a locked
    // user would give 0.
    QCOMPARE(child<QLabel>(&form, "lbl_remainNumbersCount")->text(),
             QString::number(5 - user->getUserLock()));
}

// Binds bob first and then nobody, so the empty name field shows that the old user was cleared
// away and not merely that a new form starts empty.
void TestUserDialogs::userEditorWithoutUserIsDisabled()
{
    UserSetupForm form;
    form.setEditObjects(users.value("bob"), nullptr);
    form.setEditObjects(nullptr, nullptr);
    QCOMPARE(form.boundUser(), nullptr);
    QVERIFY(!child<QLineEdit>(&form, "userNameEdit")->isEnabled());
    QVERIFY(child<QLineEdit>(&form, "userNameEdit")->text().isEmpty());
    QVERIFY(!child<QPushButton>(&form, "okButton")->isEnabled());
    QVERIFY(!child<QPushButton>(&form, "cancelButton")->isEnabled());
    QVERIFY(child<QPushButton>(&form, "delButton")->isHidden());
    for (const char *name : roleRowNames)
        QVERIFY(!child<UserRoleDialog>(&form, name)->isEnabled());
    // The user's own editor is the program's one form.
    QCOMPARE(users.value("bob")->getDialog(), UserSetupForm::instance());
    QCOMPARE(users.value("Alice")->getDialog(), UserSetupForm::instance());
}

// The rule as these rows show it: at least eight characters, among them an upper-case letter, a
// lower-case letter and a digit, and a confirmation equal to the character. Most rows break one
// condition and keep the others, so a failing row points at its cause.
void TestUserDialogs::passwordRuleDecidesApply_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("valid");
    QTest::newRow("eight characters, both cases, digit") << "Abcdefg1"
                                                         << "Abcdefg1" << true;
    QTest::newRow("no upper-case letter") << "abcdefg1"
                                          << "abcdefg1" << false;
    QTest::newRow("no lower-case letter") << "ABCDEFG1"
                                          << "ABCDEFG1" << false;
    QTest::newRow("no digit") << "Abcdefgh"
                              << "Abcdefgh" << false;
    QTest::newRow("seven characters") << "Abcdef1"
                                      << "Abcdef1" << false;
    QTest::newRow("confirmation differs by one") << "Abcdefg1"
                                                 << "Abcdefg2" << false;
    QTest::newRow("confirmation differs in case") << "Abcdefg1"
                                                  << "abcdefg1" << false;
    // Six Cyrillic letters and two digits make exactly eight characters. Counted as UTF-8 bytes
    // the text would be longer, so the length is one of characters.
    QTest::newRow("Russian letters") << "Пароль12"
                                     << "Пароль12" << true;
    // Ё and ё lie outside the run of codes from А to я, so a plain range check would miss them.
    QTest::newRow("Ё and ё count") << "ёЁ345678"
                                   << "ёЁ345678" << true;
    // Eight characters with lower-case letters and a digit, but the Greek capital is not taken as
    // an upper-case letter, so that condition stays unmet.
    QTest::newRow("Greek capital does not count") << "Ωmegaaa1"
                                                  << "Ωmegaaa1" << false;
    // The last character is an Arabic-Indic digit. QChar::isDigit would accept it, but the rule
    // asks for an ASCII digit.
    QTest::newRow("non-ASCII digit does not count") << "Abcdefg١"
                                                    << "Abcdefg١" << false;
}

void TestUserDialogs::passwordRuleDecidesApply()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, valid);

    // The free function and the form are checked with the same input, so the two cannot drift
    // apart unnoticed.
    QCOMPARE(passwordIsAcceptable(password, confirmation), valid);
    UserSetupForm form;
    form.setEditObjects(users.value("bob"), nullptr);
    child<QLineEdit>(&form, "newPassword")->setText(password);
    child<QLineEdit>(&form, "passwordConfirm")->setText(confirmation);
    auto *check = child<QCheckBox>(&form, "checkBoxValidPasswd");
    // The check box is a display of the result, not an input, so it stays disabled whether the
    // password is valid or not.
    QVERIFY(!check->isEnabled());
    QCOMPARE(check->isChecked(), valid);
    QCOMPARE(check->styleSheet(),
             valid ? QStringLiteral("background-color: lightgreen;")
                   : QStringLiteral("background-color: lightgrey;"));
    QCOMPARE(child<QPushButton>(&form, "okButton")->isEnabled(), valid);
}

void TestUserDialogs::applyStoresRightsTimeoutAndPassword()
{
    User *bob = users.value("bob");
    // Without this the check after applying would prove nothing, as the right could have been
    // there from the start.
    QVERIFY(!bob->canEditGraphs());
    UserSetupForm form;
    form.show();
    form.setEditObjects(bob, nullptr);
    // Selecting in the row changes the form alone; the user gets the right when the apply button
    // is clicked.
    child<UserRoleDialog>(&form, "editGraphRole")->select(true);
    child<QSpinBox>(&form, "spinTimeOutUser")->setValue(7);
    child<QLineEdit>(&form, "newPassword")->setText(QStringLiteral("NewPassw0rd"));
    child<QLineEdit>(&form, "passwordConfirm")->setText(QStringLiteral("NewPassw0rd"));
    QTest::mouseClick(child<QPushButton>(&form, "okButton"), Qt::LeftButton);

    QVERIFY(bob->canEditGraphs());
    QCOMPARE(bob->getAutoExitMinutes(), 7);
    QVERIFY(bob->checkPassword(QStringLiteral("NewPassw0rd")));
    QVERIFY(!bob->checkPassword(fixturePassword));
    // The object and the table are checked separately: the getters show what the running program
    // sees, and these values what is left after a restart.
    QCOMPARE(latestStoredValue(bob, "user.editGraphRole"), QStringLiteral("accept"));
    QCOMPARE(latestStoredValue(bob, "user.autoExitMinutes"), QStringLiteral("7"));
    QVERIFY(journalTexts().contains(QStringLiteral("Смена пароля пользователя bob")));
    for (const JournalLine &line : qAsConst(journal)) {
        if (line.text == QStringLiteral("Смена пароля пользователя bob"))
            QCOMPARE(line.objectId, bob->getId());
        // The journal never carries the password.
        QVERIFY(!line.text.contains(QStringLiteral("NewPassw0rd")));
    }
    QVERIFY(child<QLabel>(&form, "wrongPassLabel")->isHidden());
    QCOMPARE(child<QLineEdit>(&form, "newPassword")->text(), QStringLiteral("NewPassw0rd"));

    // Bob is shared by the following tests, and loginAs needs his fixture password, so his fields
    // are put back here.
    bob->setEditGraphRole(false);
    bob->setAutoExitMinutes(3);
    QVERIFY(bob->setPassword(fixturePassword));
}

void TestUserDialogs::unconfirmedPasswordIsNotStoredButOtherFieldsAre()
{
    User *bob = users.value("bob");
    UserSetupForm form;
    form.show();
    form.setEditObjects(bob, nullptr);
    child<UserRoleDialog>(&form, "confirmEventRole")->select(true);
    child<QLineEdit>(&form, "newPassword")->setText(QStringLiteral("NewPassw0rd"));
    // Differs from the new password in its last character alone.
    child<QLineEdit>(&form, "passwordConfirm")->setText(QStringLiteral("NewPassw0rX"));
    QVERIFY(!child<QPushButton>(&form, "okButton")->isEnabled());
    // The apply button is disabled by the mismatch, so save is called directly to show that it
    // checks the password itself.
    form.save();

    QVERIFY(bob->canConfirmEvents());
    QVERIFY(bob->checkPassword(fixturePassword));
    QVERIFY(child<QLabel>(&form, "notConfirmedPasswordLabel")->isVisible());
    // Neither a password change nor a failed attempt may be journaled: an unconfirmed password
    // counts as not tried.
    for (const QString &text : journalTexts()) {
        QVERIFY(!text.startsWith(QStringLiteral("Смена пароля")));
        QVERIFY(!text.startsWith(QStringLiteral("Неудачная попытка смены пароля")));
    }

    // A confirmed but weak password is not stored either, whoever calls save.
    child<QLineEdit>(&form, "newPassword")->setText(QStringLiteral("weakpass"));
    child<QLineEdit>(&form, "passwordConfirm")->setText(QStringLiteral("weakpass"));
    form.save();
    QVERIFY(bob->checkPassword(fixturePassword));
    bob->setConfirmEventRole(false);
}

void TestUserDialogs::renameToAnotherUsersNameIsRefused()
{
    User *bob = users.value("bob");
    UserSetupForm form;
    form.setEditObjects(bob, nullptr);
    child<QLineEdit>(&form, "userNameEdit")->setText(QStringLiteral("Alice"));
    // A second change is made along with the name. It must not be stored either, which shows that
    // the conflict stops the whole save.
    child<UserRoleDialog>(&form, "editGraphRole")->select(true);
    form.save();
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().kind, QStringLiteral("information"));
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Конфликт имен"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Пользователь с таким именем уже существует"));
    QCOMPARE(bob->getCaption(), QStringLiteral("bob"));
    QVERIFY(!bob->canEditGraphs());

    // Keeping one's own name is no conflict, even when another user shares it.
    form.setEditObjects(firstDup, nullptr);
    child<UserRoleDialog>(&form, "editGraphRole")->select(true);
    form.save();
    QCOMPARE(boxes->boxes.size(), 1);
    QVERIFY(firstDup->canEditGraphs());
    firstDup->setEditGraphRole(false);

    // A free name is taken.
    form.setEditObjects(bob, nullptr);
    child<QLineEdit>(&form, "userNameEdit")->setText(QStringLiteral("bobby"));
    form.save();
    QCOMPARE(bob->getCaption(), QStringLiteral("bobby"));
    QCOMPARE(latestStoredValue(bob, "user.name"), QStringLiteral("bobby"));
    // Later tests look for the row "bob" in the login list and for this name in journal texts, so
    // the old name goes back.
    QCOMPARE(bob->setName(QStringLiteral("bob")), 2);
}

void TestUserDialogs::lockAndUnlockSetCounterAndLabel()
{
    User *bob = users.value("bob");
    UserSetupForm form;
    form.setEditObjects(bob, nullptr);
    auto *count = child<QLabel>(&form, "lbl_remainNumbersCount");
    QCOMPARE(count->text(), QStringLiteral("5"));

    // Locking sets the counter straight to the limit, so the label drops to 5 - 5 = 0 without a
    // single failed login.
    QTest::mouseClick(child<QPushButton>(&form, "btnLockUsers"), Qt::LeftButton);
    QCOMPARE(bob->getUserLock(), 5);
    QCOMPARE(count->text(), QStringLiteral("0"));
    QCOMPARE(count->styleSheet(), QStringLiteral("background-color: red;"));
    QCOMPARE(journal.last().text, QStringLiteral("Блокировка пользователя bob"));
    QCOMPARE(journal.last().objectId, bob->getId());
    {
        // A locked user is not offered for login.
        UserEnterForm login;
        QCOMPARE(comboRowOf(child<QComboBox>(&login, "userCombo"), QStringLiteral("bob")), -1);
    }

    QTest::mouseClick(child<QPushButton>(&form, "btnUnlockUsers"), Qt::LeftButton);
    QCOMPARE(bob->getUserLock(), 0);
    QCOMPARE(count->text(), QStringLiteral("5"));
    // Unlocking takes the red background away again instead of setting another colour.
    QVERIFY(count->styleSheet().isEmpty());
    QCOMPARE(journal.last().text, QStringLiteral("Разблокировка пользователя bob"));

    // Without the right to edit users nothing is locked, even through the slot.
    loginAs(bob);
    QVERIFY(!child<QPushButton>(&form, "btnLockUsers")->isEnabled());
    const int lines = journal.size();
    // A disabled button ignores clicks, so the slot is called by its name to reach the check
    // behind it. An unchanged number of lines shows that the refused call is not journaled.
    QMetaObject::invokeMethod(&form, "on_btnLockUsers_clicked");
    QCOMPARE(bob->getUserLock(), 0);
    QCOMPARE(journal.size(), lines);
}

void TestUserDialogs::lockIsRefusedForTheAdministratorName()
{
    User *bob = users.value("bob");
    UserSetupForm form;
    form.setEditObjects(bob, nullptr);
    // The name is typed but not saved. Bob is an ordinary user, so it is the text in the field
    // that makes the lock button refuse.
    child<QLineEdit>(&form, "userNameEdit")->setText(QStringLiteral("Администратор"));
    QTest::mouseClick(child<QPushButton>(&form, "btnLockUsers"), Qt::LeftButton);
    QCOMPARE(bob->getUserLock(), 0);
    QVERIFY(journal.isEmpty());
    QCOMPARE(child<QLabel>(&form, "lbl_remainNumbersCount")->text(), QStringLiteral("5"));
}

void TestUserDialogs::deleteIsAlwaysRefused()
{
    User *bob = users.value("bob");
    UserSetupForm form;
    form.setEditObjects(bob, nullptr);
    // The administrator is current and bob is somebody else, so the button is enabled and the
    // click really reaches its handler.
    QTest::mouseClick(child<QPushButton>(&form, "delButton"), Qt::LeftButton);
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Удаление пользователя"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Удаление пользователей отключено согласно требованию 5.7.3 GDP"));
    // The user has to remain in three places: his own flag, the application's objects and the list
    // of users.
    QVERIFY(!bob->isDeleted());
    QCOMPARE(getApplication()->getObject(bob->getId()), bob);
    QCOMPARE(User::getUserList().getContainerById(bob->getId()), bob);
    QVERIFY(journal.isEmpty());
}

void TestUserDialogs::showPasswordButtonUnmasksWhileHeld()
{
    UserSetupForm form;
    form.show();
    form.setEditObjects(users.value("bob"), nullptr);
    auto *button = child<QPushButton>(&form, "btnShowPass");
    // Press and release are sent separately, because the password is shown just between the two
    // and a full click would end masked again.
    QTest::mousePress(button, Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(&form, "newPassword")->echoMode(), QLineEdit::Normal);
    QCOMPARE(child<QLineEdit>(&form, "passwordConfirm")->echoMode(), QLineEdit::Normal);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(&form, "newPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(&form, "passwordConfirm")->echoMode(), QLineEdit::Password);
}

void TestUserDialogs::storedTimeoutAboveSixtyIsShownAsFive()
{
    User *bob = users.value("bob");
    QVERIFY(
        bob->loadParamValueByName(QStringLiteral("user.autoExitMinutes"), QStringLiteral("75")));
    QCOMPARE(bob->getAutoExitMinutes(), 75);
    UserSetupForm form;
    form.setEditObjects(bob, nullptr);
    QCOMPARE(child<QSpinBox>(&form, "spinTimeOutUser")->value(), 5);
    bob->setAutoExitMinutes(3);
}

// --- Own password change ------------------------------------------------------------------------

void TestUserDialogs::ownPasswordDialogStartsEmptyAndDisabled()
{
    // Comes before the dialog is built, since the dialog takes the user it works for from the
    // current login.
    loginAs(users.value("bob"));
    FastChangePasswordUser dialog;
    // A window of its own, called as the menu entry that opens it, never "Form".
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Сменить пароль"));
    QCOMPARE(child<QLabel>(&dialog, "lblUserName")->text(), QStringLiteral("bob"));
    QVERIFY(child<QLineEdit>(&dialog, "newPassword")->text().isEmpty());
    QVERIFY(child<QLineEdit>(&dialog, "passwordConfirm")->text().isEmpty());
    auto *check = child<QCheckBox>(&dialog, "checkBoxValidPasswd");
    QVERIFY(!check->isChecked());
    QVERIFY(!check->isEnabled());
    QVERIFY(check->styleSheet().isEmpty());
    QVERIFY(!child<QPushButton>(&dialog, "btnSavePassword")->isEnabled());
    QVERIFY(child<QLabel>(&dialog, "notConfirmedPasswordLabel")->isHidden());

    child<QLineEdit>(&dialog, "newPassword")->setText(QStringLiteral("Fresh1Pass"));
    child<QLineEdit>(&dialog, "passwordConfirm")->setText(QStringLiteral("Fresh1Pass"));
    QVERIFY(child<QPushButton>(&dialog, "btnSavePassword")->isEnabled());
    QVERIFY(check->isChecked());
    // One changed character in the confirmation has to withdraw the approval given a moment ago.
    child<QLineEdit>(&dialog, "passwordConfirm")->setText(QStringLiteral("Fresh1Pasz"));
    QVERIFY(!child<QPushButton>(&dialog, "btnSavePassword")->isEnabled());
    QVERIFY(!check->isChecked());
}

void TestUserDialogs::ownPasswordChangeStoresNewPasswordAndJournals()
{
    User *bob = users.value("bob");
    loginAs(bob);
    // Drops the line that logging bob in may have written, so the count of 1 belongs to the
    // dialog.
    journal.clear();
    FastChangePasswordUser dialog;
    dialog.show();
    child<QLineEdit>(&dialog, "newPassword")->setText(QStringLiteral("Fresh1Pass"));
    child<QLineEdit>(&dialog, "passwordConfirm")->setText(QStringLiteral("Fresh1Pass"));
    QTest::mouseClick(child<QPushButton>(&dialog, "btnSavePassword"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text, QStringLiteral("Смена пароля пользователя bob"));
    QCOMPARE(journal.first().objectId, bob->getId());

    // The next login needs the new password.
    loginAs(AdminUser::existingInstance());
    QVERIFY(!bob->login(fixturePassword));
    QVERIFY(bob->login(QStringLiteral("Fresh1Pass")));
    // loginAs expects this password in the tests that follow.
    QVERIFY(bob->setPassword(fixturePassword));
}

void TestUserDialogs::ownPasswordCancelJournalsNothing()
{
    User *bob = users.value("bob");
    loginAs(bob);
    journal.clear();
    // A valid, confirmed password is typed, so nothing but the cancel button keeps it from being
    // stored.
    FastChangePasswordUser dialog;
    dialog.show();
    child<QLineEdit>(&dialog, "newPassword")->setText(QStringLiteral("Fresh1Pass"));
    child<QLineEdit>(&dialog, "passwordConfirm")->setText(QStringLiteral("Fresh1Pass"));
    QTest::mouseClick(child<QPushButton>(&dialog, "btnCancelSavePassword"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(journal.isEmpty());
    QVERIFY(bob->checkPassword(fixturePassword));
}

void TestUserDialogs::ownPasswordChangeOfGuestIsRefused()
{
    AnonimousUser *guest = AnonimousUser::instance();
    loginAs(guest);
    journal.clear();
    // The digest is compared before and after, which shows an unchanged password without having to
    // know it.
    const QString digest = guest->getPasswordDigest();
    FastChangePasswordUser dialog;
    dialog.show();
    child<QLineEdit>(&dialog, "newPassword")->setText(QStringLiteral("Fresh1Pass"));
    child<QLineEdit>(&dialog, "passwordConfirm")->setText(QStringLiteral("Fresh1Pass"));
    QTest::mouseClick(child<QPushButton>(&dialog, "btnSavePassword"), Qt::LeftButton);
    // The dialog closes although the change was refused; the refusal shows in the journal line.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(guest->getPasswordDigest(), digest);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text,
             QStringLiteral("Неудачная попытка смены пароля пользователя Гость"));
}

// --- Client prompt ------------------------------------------------------------------------------

void TestUserDialogs::clientPromptSortsNamesAndReturnsChoice()
{
    ClientChangeUserDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Смена пользователя"));
    auto *names = child<QComboBox>(&dialog, "usersList");
    auto *password = child<QLineEdit>(&dialog, "password");
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    // The first call fills the dialog with other data, so the second has to prove that the
    // message, the names and the typed password are replaced and not added to.
    dialog.setUsers(QStringLiteral("first"), {"zeta", "beta", "Beta"});
    password->setText(QStringLiteral("typed"));
    dialog.setUsers(QStringLiteral("Сервер просит войти"), {"оля", "bob", "Bob", "Ann"});
    QCOMPARE(child<QLabel>(&dialog, "messageLabel")->text(), QStringLiteral("Сервер просит войти"));
    // Code-unit order again: upper-case Latin, lower-case Latin, then Cyrillic.
    QCOMPARE(comboTexts(names), QStringList({"Ann", "Bob", "bob", "оля"}));
    QVERIFY(dialog.getPassword().isEmpty());

    // Names added behind its back are sorted again when the dialog is shown.
    names->addItem(QStringLiteral("Aaron"));
    dialog.show();
    QCOMPARE(comboTexts(names), QStringList({"Aaron", "Ann", "Bob", "bob", "оля"}));

    // The row is looked up after showing, because sorting moves the rows.
    names->setCurrentIndex(comboRowOf(names, QStringLiteral("bob")));
    password->setText(QStringLiteral("secret"));
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getUserName(), QStringLiteral("bob"));
    QCOMPARE(dialog.getPassword(), QStringLiteral("secret"));

    // With no names there is no selection, and an empty user name has to come back instead of the
    // earlier choice.
    dialog.setUsers(QString(), {});
    QVERIFY(dialog.getUserName().isEmpty());
    QVERIFY(journal.isEmpty());
}

// --- Administrator permission -------------------------------------------------------------------

void TestUserDialogs::adminPermissionChecksStoredDigest_data()
{
    // Gives the digest as lower-case hex, the form in which the dialog expects it in the settings.
    const auto md5 = [](const QString &text) {
        return QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    };
    QTest::addColumn<bool>("store");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << true << md5("Пароль админа") << "Пароль админа" << true;
    QTest::newRow("wrong password") << true << md5("Пароль админа") << "пароль админа" << false;
    // The stored text is compared with case, so the same digest in capitals does not match.
    QTest::newRow("digest kept in upper case")
        << true << md5("Пароль админа").toUpper() << "Пароль админа" << false;
    // An empty entry is compared like any other: accepted if the stored digest is that of an empty
    // text, refused in the next row. With nothing stored it is refused too, so a missing setting
    // does not open the way.
    QTest::newRow("empty password with digest of empty text") << true << md5("") << "" << true;
    QTest::newRow("empty password with another digest") << true << md5("x") << "" << false;
    QTest::newRow("nothing stored, empty typed") << false << QString() << "" << false;
}

void TestUserDialogs::adminPermissionChecksStoredDigest()
{
    QFETCH(bool, store);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QSettings *settings = settingsStore();
    if (store)
        settings->setValue(QStringLiteral("Permissions/Values/password"), stored);
    else
        settings->remove(QStringLiteral("Permissions/Values/password"));

    // Starts before the dialog exists, so messages from its constructor are caught as well.
    QtMessageRecorder messages;
    RequestAdminPermissionDialog dialog;
    dialog.show();
    child<QLineEdit>(&dialog, "passwordEdit")->setText(typed);
    auto *apply = child<QPushButton>(&dialog, "tryEnteredPasswordButton");
    QTest::mouseClick(apply, Qt::LeftButton);
    // A second wrong try, to see that the dialog answers it just like the first. An accepted
    // dialog is closed by now and gets one click.
    if (!accepted)
        QTest::mouseClick(apply, Qt::LeftButton);

    if (accepted) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY(boxes->boxes.isEmpty());
    } else {
        QVERIFY(dialog.isVisible());
        // Rejected is also the result of a dialog that has not been finished, so the visibility
        // checked above is what shows that it is still open.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(child<QLineEdit>(&dialog, "passwordEdit")->text(), typed);
        // Every try is answered, without counting.
        QCOMPARE(boxes->boxes.size(), 2);
        QCOMPARE(boxes->boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("Ошибка"));
        QCOMPARE(boxes->boxes.first().text, QStringLiteral("Неверный пароль"));
        QTest::mouseClick(child<QPushButton>(&dialog, "cancelButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    // Neither the typed text nor the stored digest reaches a log.
    for (const QString &line : messages.texts()) {
        // Every string contains the empty one, so empty values are passed over.
        QVERIFY(typed.isEmpty() || !line.contains(typed));
        // Compared without case because one row stores the digest in capitals and a log might show
        // it either way.
        QVERIFY(stored.isEmpty() || !line.contains(stored, Qt::CaseInsensitive));
    }
    QVERIFY(journal.isEmpty());
}

void TestUserDialogs::adminPermissionExecModalAcceptsRightPassword()
{
    settingsStore()->setValue(
        QStringLiteral("Permissions/Values/password"),
        QString::fromLatin1(
            QCryptographicHash::hash(QByteArray("Adm1n"), QCryptographicHash::Md5).toHex()));
    RequestAdminPermissionDialog dialog;
    // Queued before execModal, which blocks until the dialog is closed. The timer fires once the
    // dialog's own event loop runs, and its click is what lets execModal return.
    QTimer::singleShot(0, &dialog, [&dialog] {
        child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("Adm1n"));
        QTest::mouseClick(child<QPushButton>(&dialog, "tryEnteredPasswordButton"), Qt::LeftButton);
    });
    QCOMPARE(dialog.execModal(), int(QDialog::Accepted));
    QVERIFY(dialog.isModal());
}

VELTONIMAR_TEST_MAIN(TestUserDialogs)

#include "tst_userdialogs.moc"
