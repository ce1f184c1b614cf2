/*
 * Runs Qt Test cases on user accounts, rights, passwords and display order against a test database
 * made for the run. Start-up sets known deployment secrets, creates the schema and hooks the log
 * signal. The cases then act through the application's User objects and singletons and compare
 * three views of the result: the object in memory, the rows read back by SQL, and the recorded
 * journal or debug messages. Database, guest and administrator are shared by the whole run, so
 * later cases build on the names, rows and default password left by earlier ones.
 */
#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "model/ibaseobjectfactory.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/editrights.h"
#include "users/session.h"
#include "users/user.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The Cyrillic letter makes the encoding matter: hashing the pepper as Latin-1 instead of UTF-8
// would give another digest.
const QString testPepper = QStringLiteral("Hv4Rw8Tn1Qa6Жk3Lp7Zs0M");
const QString testDefaultPassword = QStringLiteral("31415");

// Works out the expected digest without calling User, so the tests compare against a separate
// calculation. It joins password, pepper and salt in that order as UTF-8 bytes and returns the MD5
// as lower-case hex. The pepper must be the one initTestCase hands to DeploymentSecrets.
QString referenceDigest(const QString &password, const QString &salt)
{
    const QByteArray all = password.toUtf8() + testPepper.toUtf8() + salt.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
}

using Right = bool (User::*)() const;

// Ties the stored parameter key of a right to its getter and setter, so one loop can cover them
// all. The member pointers are taken from User but are also called on an AdminUser, where the
// tests expect the administrator's own answers.
struct RightRow
{
    const char *key;
    Right read;
    void (User::*set)(bool);
};

// The fifteen rights in their fixed order.
const RightRow rightRows[] = {
    {"user.viewRole", &User::canView, &User::setViewRole},
    {"user.editGraphRole", &User::canEditGraphs, &User::setEditGraphRole},
    {"user.editReportRole", &User::canEditReports, &User::setEditReportRole},
    {"user.editDeviceRole", &User::canEditDevices, &User::setEditDeviceRole},
    {"user.editUserRole", &User::canEditUsers, &User::setEditUserRole},
    {"user.editSchemeRole", &User::canEditSchemes, &User::setEditSchemeRole},
    {"user.editScheduleRole", &User::canEditSchedules, &User::setEditScheduleRole},
    {"user.editDayModifyRole", &User::canModifyDay, &User::setEditDayModifyRole},
    {"user.editConnectionRole", &User::canEditConnections, &User::setEditConnectionRole},
    {"user.editCanCloseProgRole", &User::canCloseProgram, &User::setEditCanCloseProgRole},
    {"user.editSystemRole", &User::canEditSystem, &User::setEditSystemRole},
    {"user.editCanViewSetupTab", &User::canViewSetupTab, &User::setEditCanViewSetupTab},
    {"user.clrFixedDiscreteRole", &User::canClearFixedDiscrete, &User::setClrFixedDiscreteRole},
    {"user.confirmEventRole", &User::canConfirmEvents, &User::setConfirmEventRole},
    {"user.editInformerRole", &User::canEditInformers, &User::setEditInformerRole},
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and these cases depend on it: the
// administrator must not exist before the start-up cases, and row counts in one case include rows
// written by the one before. Put new cases after the start-up ones.
class TestUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Start-up users on a fresh database: these run first, before anything made the
    // singletons.
    void registerGuestRegistersAndNamesGuestOnce();
    void ensureAdminCreatesAdministratorWithDefaultPassword();
    void ensureAdminOnStoredAdministratorOnlyGrantsRightsAgain();

    void digestIsMd5OfPasswordPepperAndSalt_data();
    void digestIsMd5OfPasswordPepperAndSalt();
    void generateSaltStoresFreshSaltOfTheAlphabet();

    void rightIsGrantedOnlyByExactAccept_data();
    void rightIsGrantedOnlyByExactAccept();
    void wrongUserHasNoRightAndIsNeverNull();
    void storedFilesNeedTheSchemeOrTheDeviceRight_data();
    void storedFilesNeedTheSchemeOrTheDeviceRight();
    void adminHoldsConstantRightsButInformerFollowsParameter();
    void roleSetterStoresAcceptOrDenyAndJournals();
    void setAutoExitMinutesLimitsToSixty_data();
    void setAutoExitMinutesLimitsToSixty();

    void getUserByNameIsExactAndFollowsDisplayOrder();
    void sortByNameNumbersUsersByName();
    void orderIsNotStoredInDatabase();
    void factoriesGiveNewUserAndTheSingletons();

    void setPasswordOnAnotherUserNeedsUsersRight();
    void resetPasswordToDefaultGivesDeploymentDefault();
    void passwordSecretsNeverReachLogs();

private:
    // Creates a user through the application, not on the stack, so that it gets an id and its
    // changes reach the database. Returns null when creation fails, so callers check the result
    // first. The users stay for the rest of the run.
    User *addUser(const QString &name);
    // Counts the rows kept for one parameter of one object and, if asked, gives the newest value.
    // With no rows, *last is left untouched.
    int storedRows(int objectId, const QString &key, QString *last = nullptr) const;

    std::unique_ptr<TestDatabase> db;
    // One entry for each log signal, as {object id, text}; the signal's other arguments are
    // dropped.
    QList<QList<QVariant>> journal;
};

void TestUsers::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The secrets are fixed here, before any case hashes a password, so that User and
    // referenceDigest work with the same pepper.
    DeploymentSecrets::Values values;
    values.pepper = testPepper;
    values.scramblerSeed = 0x2A5C;
    values.defaultPassword = testDefaultPassword;
    values.specialAdminCode = QStringLiteral("864209");
    QVERIFY(DeploymentSecrets::setValues(values));
    // The order matters: the schema is created inside the new database, so the database has to
    // exist first.
    db.reset(new TestDatabase(QStringLiteral("users")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    // Passing this as the context object ends the connection when the test object is destroyed, so
    // the lambda cannot append to a journal that is gone.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject, int, QString, void *) {
                journal.append({objectId, text});
            });
}

void TestUsers::init()
{
    // Runs before each case and each data row. Only the journal starts empty; users, rows and
    // singletons carry over.
    journal.clear();
}

void TestUsers::cleanupTestCase()
{
    User::logout();
}

User *TestUsers::addUser(const QString &name)
{
    // The cast is unchecked and relies on the "User" factory making a User, which
    // factoriesGiveNewUserAndTheSingletons confirms with a dynamic_cast.
    auto *user = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    if (user)
        user->setName(name);
    return user;
}

int TestUsers::storedRows(int objectId, const QString &key, QString *last) const
{
    // Each stored change adds a row instead of replacing the old one, so the count tells how often
    // a value was written. Sorting by row id puts the latest write last.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT v.newValue AS value FROM options v JOIN optionsname n ON "
                       "n.id = v.optionID WHERE v.objectID = ? AND n.shortName = ? ORDER BY v.id"),
        {objectId, key});
    if (last && !rows.isEmpty())
        *last = rows.last().value(QStringLiteral("value")).toString();
    return rows.size();
}

void TestUsers::registerGuestRegistersAndNamesGuestOnce()
{
    AnonimousUser *guest = AnonimousUser::instance();
    // The singleton exists before it is registered and has id 0 until registerGuest gives it a
    // database object.
    QCOMPARE(guest->getId(), 0);
    AnonimousUser::registerGuest();
    QVERIFY(guest->getId() > 0);
    QCOMPARE(getApplication()->getObject(guest->getId()), guest);
    QCOMPARE(guest->getName(), QStringLiteral("Гость"));
    QCOMPARE(User::getUserList().getContainerById(guest->getId()), guest);
    const QList<QVariantMap> row = db->adminQuery(
        QStringLiteral("SELECT objectType FROM objects WHERE id = ?"), {guest->getId()});
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.first().value(QStringLiteral("objectType")).toString(),
             QStringLiteral("anonimous"));

    // A guest renamed by the operator keeps the name at the next start.
    const int id = guest->getId();
    guest->setName(QStringLiteral("Наблюдатель"));
    AnonimousUser::registerGuest();
    QCOMPARE(guest->getId(), id);
    QCOMPARE(guest->getName(), QStringLiteral("Наблюдатель"));
    // Puts the usual name back, because getUserByNameIsExactAndFollowsDisplayOrder later finds the
    // guest by it.
    guest->setName(QStringLiteral("Гость"));
}

void TestUsers::ensureAdminCreatesAdministratorWithDefaultPassword()
{
    // existingInstance only looks and does not create. A call to AdminUser::instance() in an
    // earlier case would make this check fail.
    QCOMPARE(AdminUser::existingInstance(), nullptr);
    AdminUser::ensureAdmin(User::defaultPassword());
    AdminUser *admin = AdminUser::existingInstance();
    QVERIFY(admin);
    QVERIFY(admin->getId() > 0);
    QCOMPARE(getApplication()->getObject(admin->getId()), admin);
    QCOMPARE(admin->getName(), QStringLiteral("Администратор"));
    QCOMPARE(admin->getPasswordDigest(), referenceDigest(testDefaultPassword, admin->getSalt()));
    QVERIFY(admin->checkPassword(testDefaultPassword));
    // The name change is journaled; salt and digest are not.
    bool nameJournaled = false;
    // The journal was emptied by init, so these entries come from ensureAdmin. No text may contain
    // the digest, and at least one must report a parameter change.
    for (const QList<QVariant> &entry : qAsConst(journal)) {
        QVERIFY(!entry.at(1).toString().contains(admin->getPasswordDigest()));
        nameJournaled = nameJournaled || entry.at(1).toString().startsWith("Изменение параметра");
    }
    QVERIFY(nameJournaled);
    // The eleven stored rights read "accept" in the database.
    const char *const stored[]
        = {"user.viewRole",           "user.editGraphRole",   "user.editReportRole",
           "user.editDeviceRole",     "user.editUserRole",    "user.editSchemeRole",
           "user.editConnectionRole", "user.editSystemRole",  "user.clrFixedDiscreteRole",
           "user.confirmEventRole",   "user.editInformerRole"};
    for (const char *key : stored)
        QCOMPARE(admin->roleValue(QString::fromLatin1(key)), QStringLiteral("accept"));
    // A right that was "deny" gets a row; the view right is "accept" already and gets none.
    for (const char *key : stored) {
        const bool wasAccept = QByteArray(key) == "user.viewRole";
        QString last;
        QCOMPARE(storedRows(admin->getId(), QString::fromLatin1(key), &last), wasAccept ? 0 : 1);
        if (!wasAccept)
            QCOMPARE(last, QStringLiteral("accept"));
    }
    // The schedule right is one of the four outside the stored list (15 - 11 = 4). The
    // administrator's getter grants it by itself, so no row is written.
    QCOMPARE(storedRows(admin->getId(), QStringLiteral("user.editScheduleRole")), 0);
    // The digest row holds the digest: it is the value to check at the next start.
    QString storedDigest;
    QCOMPARE(storedRows(admin->getId(), QStringLiteral("user.pass"), &storedDigest), 1);
    QCOMPARE(storedDigest, admin->getPasswordDigest());
}

// Needs the administrator created by the case before, and its row counts include the rows written
// there.
void TestUsers::ensureAdminOnStoredAdministratorOnlyGrantsRightsAgain()
{
    AdminUser *admin = AdminUser::instance();
    QVERIFY(admin->getId() > 0);
    const QString digest = admin->getPasswordDigest();
    const QString saltBefore = admin->getSalt();
    // Denying the graph right changes the stored parameter but not the administrator's getter,
    // which still answers true. The informer right is the exception: its getter follows the
    // parameter.
    admin->setEditGraphRole(false);
    admin->setEditInformerRole(false);
    QVERIFY(!admin->canEditInformers());
    QVERIFY(admin->canEditGraphs());
    // The password passed here differs from the current one, so a digest or salt set anew would
    // show up in the comparisons below.
    AdminUser::ensureAdmin(QStringLiteral("99999"));
    QCOMPARE(admin->getName(), QStringLiteral("Администратор"));
    QCOMPARE(admin->getPasswordDigest(), digest);
    QCOMPARE(admin->getSalt(), saltBefore);
    QCOMPARE(admin->roleValue(QStringLiteral("user.editGraphRole")), QStringLiteral("accept"));
    QVERIFY(admin->canEditInformers());
    // Rights already "accept" write no further row; the one set back writes one.
    QCOMPARE(storedRows(admin->getId(), QStringLiteral("user.viewRole")), 0);
    QCOMPARE(storedRows(admin->getId(), QStringLiteral("user.editReportRole")), 1);
    QString last;
    // Three writes in order: "accept" when the administrator was created, "deny" from the setter
    // above, and "accept" again from ensureAdmin.
    QCOMPARE(storedRows(admin->getId(), QStringLiteral("user.editGraphRole"), &last), 3);
    QCOMPARE(last, QStringLiteral("accept"));
}

void TestUsers::digestIsMd5OfPasswordPepperAndSalt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    QTest::newRow("latin") << QStringLiteral("secret1") << QStringLiteral("aZ09bY18cX27dW");
    QTest::newRow("empty password still feeds pepper and salt")
        << QString() << QStringLiteral("K3m9Q2x7P1r5");
    // The Cyrillic rows take two bytes per letter in UTF-8, so a digest made from any other
    // encoding would not match.
    QTest::newRow("cyrillic password") << QStringLiteral("пароль") << QStringLiteral("abcdefghij");
    QTest::newRow("cyrillic salt") << QStringLiteral("x") << QStringLiteral("соль");
}

void TestUsers::digestIsMd5OfPasswordPepperAndSalt()
{
    QFETCH(QString, password);
    QFETCH(QString, salt);
    const QString digest = User::hashPassword(password, salt);
    QCOMPARE(digest, referenceDigest(password, salt));
    // An MD5 digest is 16 bytes, hence 32 hex digits. They must be lower case, because
    // checkPassword does not accept an upper-case digest.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(digest).hasMatch());
    // Swapping the two arguments must change the digest, which shows that their order counts.
    // Equal values would give the same bytes either way, so they are left out.
    if (password != salt)
        QVERIFY(User::hashPassword(salt, password) != digest);
}

void TestUsers::generateSaltStoresFreshSaltOfTheAlphabet()
{
    User user;
    // A salt has 10 to 49 characters, digits and Latin letters only.
    const QRegularExpression form(QStringLiteral("^[0-9a-zA-Z]{10,49}$"));
    const QString first = user.generateSalt();
    QVERIFY(form.match(first).hasMatch());
    QCOMPARE(user.getSalt(), first);
    // Drawn from the system's random source: salts of one second differ.
    const QString second = user.generateSalt();
    QVERIFY(form.match(second).hasMatch());
    QVERIFY(first != second);
}

void TestUsers::rightIsGrantedOnlyByExactAccept_data()
{
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("granted");
    // Makes 15 x 5 = 75 rows. The table index travels as the test value, because the row's member
    // pointers are looked up again in the test itself.
    for (int i = 0; i < 15; ++i) {
        const QByteArray key(rightRows[i].key);
        QTest::newRow((key + " accept").constData()) << i << QStringLiteral("accept") << true;
        QTest::newRow((key + " Accept").constData()) << i << QStringLiteral("Accept") << false;
        QTest::newRow((key + " leading space").constData())
            << i << QStringLiteral(" accept") << false;
        QTest::newRow((key + " deny").constData()) << i << QStringLiteral("deny") << false;
        QTest::newRow((key + " empty").constData()) << i << QString() << false;
    }
}

void TestUsers::rightIsGrantedOnlyByExactAccept()
{
    QFETCH(int, right);
    QFETCH(QString, text);
    QFETCH(bool, granted);
    User user;
    // Loading by name puts in the raw text, which allows values such as "Accept" or " accept" that
    // the bool setters cannot produce.
    QVERIFY(user.loadParamValueByName(QString::fromLatin1(rightRows[right].key), text));
    QCOMPARE((user.*rightRows[right].read)(), granted);
    // Only this right changed.
    for (int other = 0; other < 15; ++other) {
        // A new user holds only the view right, at index 0 of the table. With right = 3, index 0
        // must read true and all others except 3 false.
        if (other != right)
            QCOMPARE((user.*rightRows[other].read)(), other == 0);
    }
}

void TestUsers::storedFilesNeedTheSchemeOrTheDeviceRight_data()
{
    QTest::addColumn<QString>("granted"); // the one right besides every other of the list
    QTest::addColumn<bool>("files");
    QTest::newRow("schemes") << "user.editSchemeRole" << true;
    QTest::newRow("devices") << "user.editDeviceRole" << true;
    // The empty text equals no key, so this user gets neither of the two rights.
    QTest::newRow("neither") << "" << false;
}

void TestUsers::storedFilesNeedTheSchemeOrTheDeviceRight()
{
    QFETCH(QString, granted);
    QFETCH(bool, files);
    QCOMPARE(editRightForType(QStringLiteral("VeltoFile")), EditRight::Files);
    // Both keys of discrete channels are device objects; a kind the table misses would need
    // the system right.
    QCOMPARE(editRightForType(QStringLiteral("channel_discrete")), EditRight::Devices);
    QCOMPARE(editRightForType(QStringLiteral("channel_discrete2")), EditRight::Devices);
    // The data tag goes into the name because users from earlier rows still exist.
    User *user = addUser(QStringLiteral("Файлы ") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(user);
    // The thirteen other rights are granted in every row, and the scheme or device right only if
    // the row names it. The "neither" row therefore shows that those thirteen together do not open
    // stored files.
    for (const RightRow &row : rightRows) {
        const QString key = QString::fromLatin1(row.key);
        const bool other = key != QLatin1String("user.editSchemeRole")
            && key != QLatin1String("user.editDeviceRole");
        (user->*row.set)(other || key == granted);
    }
    QCOMPARE(userHasEditRight(user, EditRight::Files), files);
}

void TestUsers::wrongUserHasNoRightAndIsNeverNull()
{
    // After a logout, currentUser returns a placeholder object instead of null, the same one at
    // each call, so callers can ask it for rights without a null check.
    User::logout();
    User *nobody = User::currentUser();
    QVERIFY(nobody);
    QCOMPARE(nobody->getTypeName(), QStringLiteral("wrongUser"));
    QCOMPARE(User::currentUser(), nobody);
    for (const RightRow &row : rightRows)
        QVERIFY2(!(nobody->*row.read)(), row.key);
    QVERIFY(!User::getUserList().getContainerById(nobody->getId()) || nobody->getId() == 0);
    // Without a factory, the placeholder type cannot be created through the registry by its type
    // name.
    QVERIFY(!objectFactoryRegistry()->findFactory(QStringLiteral("wrongUser")));
}

void TestUsers::adminHoldsConstantRightsButInformerFollowsParameter()
{
    AdminUser *admin = AdminUser::instance();
    for (int i = 0; i < 15; ++i)
        QVERIFY(admin->loadParamValueByName(QString::fromLatin1(rightRows[i].key),
                                            QStringLiteral("deny")));
    // Stops at 14 because the informer right is the last table entry, index 14. The first fourteen
    // must stay granted although "deny" was just loaded for each. Changing the table's order would
    // break this loop.
    for (int i = 0; i < 14; ++i)
        QVERIFY2((admin->*rightRows[i].read)(), rightRows[i].key);
    QVERIFY(!admin->canEditInformers());
    QVERIFY(admin->loadParamValueByName(QStringLiteral("user.editInformerRole"),
                                        QStringLiteral("accept")));
    QVERIFY(admin->canEditInformers());
    // Grants the stored rights again for the cases that follow. The empty password has no effect
    // on an administrator that already exists, so later logins with the default password still
    // work.
    AdminUser::ensureAdmin(QString());
}

void TestUsers::roleSetterStoresAcceptOrDenyAndJournals()
{
    User *user = addUser(QStringLiteral("Оператор права"));
    QVERIFY(user && user->getId() > 0);
    // Drops whatever creating and naming the user journaled, so that the count of 15 below covers
    // the right setters alone.
    journal.clear();
    for (const RightRow &row : rightRows) {
        const QString key = QString::fromLatin1(row.key);
        // Each right is flipped from its starting value: the view right goes from "accept" to
        // "deny", the others from "deny" to "accept". Every setter call is thus a real change and
        // writes one row.
        const bool wasGranted = (user->*row.read)();
        (user->*row.set)(!wasGranted);
        QCOMPARE(user->roleValue(key), User::roleText(!wasGranted));
        QCOMPARE((user->*row.read)(), !wasGranted);
        QString last;
        QCOMPARE(storedRows(user->getId(), key, &last), 1);
        QCOMPARE(last, wasGranted ? QStringLiteral("deny") : QStringLiteral("accept"));
        // Setting the same value again changes nothing and writes nothing.
        (user->*row.set)(!wasGranted);
        QCOMPARE(storedRows(user->getId(), key), 1);
    }
    // One entry for each right; the repeated calls with an unchanged value add none.
    QCOMPARE(journal.size(), 15);
    for (const QList<QVariant> &entry : qAsConst(journal)) {
        QCOMPARE(entry.at(0).toInt(), user->getId());
        QVERIFY(entry.at(1).toString().startsWith(QStringLiteral("Изменение параметра")));
    }
    QCOMPARE(User::roleText(true), QStringLiteral("accept"));
    QCOMPARE(User::roleText(false), QStringLiteral("deny"));
}

void TestUsers::setAutoExitMinutesLimitsToSixty_data()
{
    // The column is signed and 64 bits wide so that rows can hold negative numbers; the test
    // converts them to the setter's argument type.
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<int>("stored");
    QTest::newRow("61 becomes 5") << qint64(61) << 5;
    QTest::newRow("60 stays") << qint64(60) << 60;
    QTest::newRow("0 switches off") << qint64(0) << 0;
    QTest::newRow("1 stays") << qint64(1) << 1;
    QTest::newRow("negative becomes 5") << qint64(-1) << 5;
    QTest::newRow("large negative becomes 5") << qint64(-600) << 5;
}

void TestUsers::setAutoExitMinutesLimitsToSixty()
{
    QFETCH(qint64, minutes);
    QFETCH(int, stored);
    User user;
    QCOMPARE(user.getAutoExitMinutes(), 3);
    // The conversion wraps negative numbers to huge ones: -1 becomes 4294967295 and -600 becomes
    // 4294966696. Both exceed 60 and end up as 5, just as 61 does.
    user.setAutoExitMinutes(static_cast<unsigned int>(minutes));
    QCOMPARE(user.getAutoExitMinutes(), stored);
}

void TestUsers::getUserByNameIsExactAndFollowsDisplayOrder()
{
    User *first = addUser(QStringLiteral("Дубль"));
    User *second = addUser(QStringLiteral("Дубль"));
    QVERIFY(first && second && first->getId() < second->getId());
    QCOMPARE(User::getUserByName(QStringLiteral("Дубль")), first);
    // Two users may share a name, and the lookup then returns the one that comes first in display
    // order. Order 0 moves the second user to the front, so the result changes.
    User::getUserList().setOrder(second, 0);
    QCOMPARE(User::getUserByName(QStringLiteral("Дубль")), second);
    User::getUserList().setOrder(second, second->getId());
    // The match is exact: another case or a trailing space finds nobody, and the result is null.
    QCOMPARE(User::getUserByName(QStringLiteral("дубль")), nullptr);
    QCOMPARE(User::getUserByName(QStringLiteral("Дубль ")), nullptr);
    QCOMPARE(User::getUserByName(QStringLiteral("Гость")), AnonimousUser::instance());
    QCOMPARE(User::getUserByName(QStringLiteral("Администратор")), AdminUser::instance());
}

void TestUsers::sortByNameNumbersUsersByName()
{
    User *zeta = addUser(QStringLiteral("zeta"));
    User *alpha = addUser(QStringLiteral("Alpha"));
    User *cyr = addUser(QStringLiteral("Борис"));
    User *beta = addUser(QStringLiteral("beta"));
    QVERIFY(zeta && alpha && cyr && beta);
    // The recorder has to exist before sortByName runs, because the checks below read the messages
    // written during the sort.
    QtMessageRecorder messages;
    User::sortByName();
    // Code unit order: upper-case Latin, lower-case Latin, then Cyrillic.
    QVERIFY(alpha->getOrder() < beta->getOrder());
    QVERIFY(beta->getOrder() < zeta->getOrder());
    QVERIFY(zeta->getOrder() < cyr->getOrder());
    QList<int> orders;
    // The list holds every registered user, including those left by earlier cases. Sorting must
    // number them all from 1 upwards without gaps or repeats, and the list itself must follow that
    // order.
    User::getUserList().forEach([&orders](IDBParamContainer *u) { orders.append(u->getOrder()); });
    for (int i = 0; i < orders.size(); ++i)
        QCOMPARE(orders.at(i), i + 1);
    QCOMPARE(User::getUserList().at(0)->getOrder(), 1);
    // Before the sort zeta still has the unset order -1; afterwards the message shows the number
    // it was given.
    QVERIFY(messages.contains(QStringLiteral("prePareUsers id:%1 - zeta o:-1").arg(zeta->getId())));
    QVERIFY(messages.contains(QStringLiteral("AfterSortUsers id:%1 - zeta o:%2")
                                  .arg(zeta->getId())
                                  .arg(zeta->getOrder())));
}

void TestUsers::orderIsNotStoredInDatabase()
{
    User *user = addUser(QStringLiteral("Порядок"));
    QVERIFY(user);
    QSignalSpy changed(user, &IDBParamContainer::changed);
    user->setOrder(7);
    QCOMPARE(user->getOrder(), 7);
    // The order lives only in memory: the object is marked as changed, yet no row is written for
    // the parameter.
    QCOMPARE(storedRows(user->getId(), QStringLiteral("user.iOrder")), 0);
    QVERIFY(user->isChangePending());
    // A fresh object (as after a restart) has the order -1.
    User fresh;
    QCOMPARE(fresh.getOrder(), -1);
}

void TestUsers::factoriesGiveNewUserAndTheSingletons()
{
    IBaseObjectFactory *users = objectFactoryRegistry()->findFactory(QStringLiteral("User"));
    IBaseObjectFactory *guests = objectFactoryRegistry()->findFactory(QStringLiteral("anonimous"));
    IBaseObjectFactory *admins = objectFactoryRegistry()->findFactory(QStringLiteral("admin"));
    QVERIFY(users && guests && admins);
    // This object is new and belongs to the caller, so the pointer deletes it. The guest and admin
    // factories hand out shared singletons, which must not be put in an owning pointer.
    std::unique_ptr<IDBParamContainer> made(users->create());
    QVERIFY(dynamic_cast<User *>(made.get()));
    QCOMPARE(made->getTypeName(), QStringLiteral("User"));
    QCOMPARE(made->getParams().size(), 21);
    QCOMPARE(made->getParams().first()->getName(), QStringLiteral("user.name"));
    QCOMPARE(made->getParams().last()->getName(), QStringLiteral("user.iOrder"));
    QCOMPARE(guests->create(), AnonimousUser::instance());
    QCOMPARE(admins->create(), AdminUser::instance());
    QCOMPARE(AnonimousUser::instance()->getTypeName(), QStringLiteral("anonimous"));
    QCOMPARE(AdminUser::instance()->getTypeName(), QStringLiteral("admin"));
}

void TestUsers::setPasswordOnAnotherUserNeedsUsersRight()
{
    User *clerk = addUser(QStringLiteral("Клерк"));
    User *other = addUser(QStringLiteral("Другой"));
    QVERIFY(clerk && other);
    // The clerk needs a known password to log in. The reset works although the clerk holds no
    // users right.
    clerk->resetPasswordToDefault();
    QVERIFY(clerk->login(testDefaultPassword));
    QCOMPARE(User::currentUser(), clerk);

    const QString saltBefore = other->getSalt();
    const QString digestBefore = other->getPasswordDigest();
    // A refused change returns false and must leave both salt and digest as they were; a new salt
    // beside the old digest would make the old password fail.
    QVERIFY(!other->setPassword(QStringLiteral("n3w")));
    QCOMPARE(other->getSalt(), saltBefore);
    QCOMPARE(other->getPasswordDigest(), digestBefore);

    // Oneself always.
    QVERIFY(clerk->setPassword(QStringLiteral("own")));
    // The salt is read after the change, so the reference uses the one that belongs to the new
    // digest.
    QCOMPARE(clerk->getPasswordDigest(), referenceDigest(QStringLiteral("own"), clerk->getSalt()));

    // With the users right.
    clerk->setEditUserRole(true);
    QVERIFY(other->setPassword(QStringLiteral("n3w")));
    QVERIFY(other->checkPassword(QStringLiteral("n3w")));
    clerk->setEditUserRole(false);

    // The administrator always.
    QVERIFY(AdminUser::instance()->login(testDefaultPassword));
    QVERIFY(other->setPassword(QStringLiteral("n4w")));
    QVERIFY(other->checkPassword(QStringLiteral("n4w")));
    User::logout();
}

void TestUsers::resetPasswordToDefaultGivesDeploymentDefault()
{
    User *user = addUser(QStringLiteral("Сброс"));
    QVERIFY(user);
    // A user whose password was never set does not accept an empty one.
    QVERIFY(!user->checkPassword(QString()));
    // With nobody logged in, the reset must still work, unlike setPassword on another user, which
    // depends on who is logged in.
    User::logout();
    user->resetPasswordToDefault();
    QCOMPARE(user->getPasswordDigest(), referenceDigest(testDefaultPassword, user->getSalt()));
    QCOMPARE(User::defaultPassword(), testDefaultPassword);
    // An upper-case digest never matches.
    QVERIFY(user->loadParamValueByName(QStringLiteral("user.pass"),
                                       user->getPasswordDigest().toUpper()));
    QVERIFY(!user->checkPassword(testDefaultPassword));
}

void TestUsers::passwordSecretsNeverReachLogs()
{
    User *user = addUser(QStringLiteral("Секрет"));
    QVERIFY(user);
    // The debug level is global, so the old value is kept and put back after the logout. Level 3
    // is in force while the login and the password change run.
    const quint8 level = debugLogLevel;
    debugLogLevel = 3;
    QtMessageRecorder messages;
    journal.clear();
    QVERIFY(AdminUser::instance()->login(testDefaultPassword));
    QVERIFY(user->setPassword(QStringLiteral("topsecret")));
    const QString digest = user->getPasswordDigest();
    const QString saltText = user->getSalt();
    User::logout();
    debugLogLevel = level;
    // Digest, salt and plain password are each searched for in every recorded message; the message
    // that contains one is printed on failure.
    for (const QString &text : messages.texts()) {
        QVERIFY2(!text.contains(digest), qPrintable(text));
        QVERIFY2(!text.contains(saltText), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("topsecret")), qPrintable(text));
    }
    for (const QList<QVariant> &entry : qAsConst(journal))
        QVERIFY(!entry.at(1).toString().contains(digest));
    // The rows themselves hold the values.
    QString stored;
    // The newest row must hold the current digest, which shows that the value was stored even
    // though no log mentions it.
    QVERIFY(storedRows(user->getId(), QStringLiteral("user.pass"), &stored) >= 1);
    QCOMPARE(stored, digest);
}

VELTONIMAR_TEST_MAIN(TestUsers)

#include "tst_users.moc"
