/*
 * Drives the database settings page and its embedded proxy form with simulated keys and clicks,
 * then checks what was shown, stored and journalled. Before every test function and data row
 * init() empties the settings store and the journal and makes the user with the edit right
 * current. Most tests then build a page, call loadSettings(), act on it, and compare the store,
 * the raw settings file and the entries caught from LogProcessor::sigAddLog. Passwords are
 * compared through scrambleText and unscrambleText, which depend on the deployment values set once
 * in initTestCase().
 */
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "db/forms/changepassworddialog.h"
#include "db/forms/databasesetupwidget.h"
#include "events/logprocessor.h"
#include "modalanswer.h"
#include "setup/proxysetupform.h"
#include "testapplication.h"
#include "users/user.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Searches the whole tree below parent and gives null when no object has both the type and the
// name. The page and the proxy form both contain a "type" and a "saveButton", so the proxy's are
// looked up from the proxy form itself.
template<typename T> T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// What the tests keep of one sigAddLog signal; its fourth and sixth arguments are dropped.
struct JournalEntry
{
    int objectId = 0;
    QString text;
    QJsonObject args;
    QString type;
};

// Sends text as key events, so a widget's own input handling takes part. toLatin1() turns a
// Cyrillic letter into 0, so characters from 0x80 up are sent as the text of an unknown key
// instead.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Empties the field by keyboard before typing, so the old text is not left in front of the new. An
// empty text just clears the field.
void replaceText(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

// Reads the bytes on disk rather than asking QSettings, so a value still waiting to be written
// does not appear. The result is empty when the file cannot be opened.
QString settingsFileText()
{
    QFile f(settingsStore()->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

// Fixture holding the two users and the journal. The users are members filed in a shared list, so
// they must be taken out of it before this object dies.
class TestDatabaseSetupWidget : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: this test's own settings store.
    static void initMain();

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pageFormHasTheWidgetsTextsAndRanges();
    void pageFormPlacesTheFieldsInTheirRows_data();
    void pageFormPlacesTheFieldsInTheirRows();
    void loadShowsPageDefaultsWhenNothingIsStored();
    void loadShowsStoredValues_data();
    void loadShowsStoredValues();
    void savingStoresTypedValuesOnDiskAndJournalsWithoutPassword();
    void savingWithNoStoredPortStores1234();
    void proxyOwnSaveButtonSavesOnlyTheProxy();
    void userWithoutRightSeesReadOnlyPageAndCannotWrite();
    void rightsFollowTheCurrentUserWhileThePageIsShown();
    void changedPasswordIsStoredScrambledAndUnscramblesBack_data();
    void changedPasswordIsStoredScrambledAndUnscramblesBack();
    void differingOrCancelledPasswordKeepsStoredOne();
    void proxyGroupIsReadIgnoringLetterCase_data();
    void proxyGroupIsReadIgnoringLetterCase();

private:
    void makeCurrent(User *user);
    QList<JournalEntry> journal;
    // Users filed in the user list under ids of their own.
    User editor;
    User viewer;
};

void TestDatabaseSetupWidget::initTestCase()
{
    // The scrambler's seed comes from the installation; fresh test values keep the run
    // away from any installation file.
    QVERIFY(DeploymentSecrets::setValues(DeploymentSecrets::generateValues()));
    // The id is set before the user is filed, because makeCurrent() selects users by id.
    editor.setId(901);
    editor.setEditSystemRole(true);
    editor.addToTypeList();
    viewer.setId(902);
    viewer.setEditSystemRole(false);
    viewer.addToTypeList();
    // The rights tests mean nothing unless the two users really differ, so this is checked first.
    QVERIFY(editor.canEditSystem());
    QVERIFY(!viewer.canEditSystem());
    // Entries are kept in the order of the signals, which lets the saving test tell the page's
    // entry from the proxy's by position.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject args, int, QString type, void *) {
                journal.append({objectId, text, args, type});
            });
}

void TestDatabaseSetupWidget::init()
{
    settingsStore()->clear();
    syncSettingsStore();
    makeCurrent(&editor);
    // Cleared last, so nothing logged while switching the user is counted by the test.
    journal.clear();
}

void TestDatabaseSetupWidget::cleanupTestCase()
{
    // The current user is reset first, so neither user is still current when it leaves the list.
    User::setCurrentUserById(0);
    editor.removeFromTypeList();
    viewer.removeFromTypeList();
}

// Selects by id and checks that the very same object became current. A failing QCOMPARE returns
// only from this helper: the test is marked as failed, but its caller runs on.
void TestDatabaseSetupWidget::makeCurrent(User *user)
{
    User::setCurrentUserById(user->getId());
    QCOMPARE(User::currentUser(), user);
}

void TestDatabaseSetupWidget::pageFormHasTheWidgetsTextsAndRanges()
{
    DatabaseSetupWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("DatabaseSetupWidget"));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    // Read before the page is shown, so this is the size the form sets for itself.
    QCOMPARE(page.size(), QSize(418, 300));

    QCOMPARE(child<QGroupBox>(&page, "groupBox_2")->title(), QStringLiteral("База данных"));
    QCOMPARE(child<QGroupBox>(&page, "groupBox")->title(), QStringLiteral("Прокси"));
    // Object names and captions are parallel lists: labels[2], "label_2", must read "Порт".
    const char *labels[] = {"label_10", "label", "label_2", "label_8", "label_3"};
    const QStringList captions = {"Тип", "Соединение", "Порт", "База данных", "Пользователь"};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(child<QLabel>(&page, labels[i])->text(), captions.at(i));

    QComboBox *type = child<QComboBox>(&page, "type");
    QCOMPARE(type->count(), 2);
    QCOMPARE(type->itemText(0), QStringLiteral("MySQL"));
    QCOMPARE(type->itemText(1), QStringLiteral("MsSQL"));
    QCOMPARE(type->currentIndex(), 0);

    QSpinBox *port = child<QSpinBox>(&page, "dbPort");
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    // A value below the range is clamped to the minimum, so 0 becomes 1 and the page cannot hold
    // port 0.
    port->setValue(0);
    QCOMPARE(port->value(), 1);

    QCheckBox *several = child<QCheckBox>(&page, "chkSeveralUsersDb");
    QCOMPARE(several->text(), QStringLiteral("Разрешить другим подключение к БД"));
    QVERIFY(several->isEnabled());
    QCOMPARE(child<QPushButton>(&page, "dbChangePasswordButton")->text(),
             QStringLiteral("Сменить пароль"));
    QCOMPARE(child<QPushButton>(&page, "saveButton")->text(), QStringLiteral("Применить"));

    // The proxy form sits in its group box; the page itself has no password field.
    ProxySetupForm *proxy = child<ProxySetupForm>(&page, "proxy");
    QVERIFY(proxy);
    QCOMPARE(proxy->parentWidget(), child<QWidget>(&page, "groupBox"));
    for (const char *name : {"dbConnection", "dbTable", "dbUser"})
        QCOMPARE(child<QLineEdit>(&page, name)->echoMode(), QLineEdit::Normal);
    // The search is recursive and also finds the edit inside the port's spin box, so a password
    // field added anywhere in this group would fail here.
    for (QLineEdit *edit : child<QGroupBox>(&page, "groupBox_2")->findChildren<QLineEdit *>())
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
}

// A field with span 2 from column 1 fills columns 1 and 2, while the port takes only column 1. In
// row 6 the check box covers columns 0 and 1 and the button column 2, so they sit side by side.
void TestDatabaseSetupWidget::pageFormPlacesTheFieldsInTheirRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::newRow("type") << "type" << 1 << 1 << 2;
    QTest::newRow("host") << "dbConnection" << 2 << 1 << 2;
    QTest::newRow("port") << "dbPort" << 3 << 1 << 1;
    QTest::newRow("database") << "dbTable" << 4 << 1 << 2;
    QTest::newRow("user") << "dbUser" << 5 << 1 << 2;
    QTest::newRow("several users") << "chkSeveralUsersDb" << 6 << 0 << 2;
    QTest::newRow("password button") << "dbChangePasswordButton" << 6 << 2 << 1;
}

void TestDatabaseSetupWidget::pageFormPlacesTheFieldsInTheirRows()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    DatabaseSetupWidget page;
    // Taken by name, as the page may hold more than one layout.
    auto *grid = child<QGridLayout>(&page, "gridLayout");
    QWidget *widget = child<QWidget>(&page, qPrintable(name));
    QVERIFY(grid && widget);
    // indexOf() knows only the direct items of this grid, so a widget moved into a nested layout
    // gives -1 and fails.
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    // Starting values that no row of the data expects; the row span is fetched because the call
    // needs it, but it is not compared.
    int r = -1, c = -1, rs = 0, cs = 0;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(cs, columnSpan);
}

// Defaults come from the page when the keys are missing, and they must stay on the page: the store
// is still empty at the end.
void TestDatabaseSetupWidget::loadShowsPageDefaultsWhenNothingIsStored()
{
    DatabaseSetupWidget page;
    page.loadSettings();
    QCOMPARE(child<QComboBox>(&page, "type")->currentText(), QStringLiteral("MySQL"));
    QCOMPARE(child<QLineEdit>(&page, "dbConnection")->text(), QStringLiteral("localhost"));
    QCOMPARE(child<QSpinBox>(&page, "dbPort")->value(), 1234);
    QCOMPARE(child<QLineEdit>(&page, "dbTable")->text(), QStringLiteral("velto"));
    QCOMPARE(child<QLineEdit>(&page, "dbUser")->text(), QStringLiteral("root"));
    QCOMPARE(child<QCheckBox>(&page, "chkSeveralUsersDb")->isChecked(), false);

    // The embedded proxy form is bound to its group with its own save button hidden.
    ProxySetupForm *proxy = child<ProxySetupForm>(&page, "proxy");
    QCOMPARE(proxy->settingsGroup(), QStringLiteral("DBProxy"));
    QCOMPARE(child<QComboBox>(proxy, "type")->currentText(), QStringLiteral("Нет"));
    // isVisible() is false for every child of a window that is not shown, so without show() the
    // check of the hidden proxy button would pass for the wrong reason.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!child<QPushButton>(proxy, "saveButton")->isVisible());
    QVERIFY(child<QPushButton>(&page, "saveButton")->isVisible());
    // Loading writes nothing.
    QVERIFY(settingsStore()->allKeys().isEmpty());
}

// Stored and shown values differ only in the last two rows, where the stored text cannot be used
// as it is.
void TestDatabaseSetupWidget::loadShowsStoredValues_data()
{
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<int>("shownPort");
    QTest::newRow("MsSQL") << "MsSQL"
                           << "1433"
                           << "MsSQL" << 1433;
    QTest::newRow("MySQL") << "MySQL"
                           << "3306"
                           << "MySQL" << 3306;
    // "Oracle" is not in the list, so the first entry is shown, while the port beside it is still
    // taken over as 1521.
    QTest::newRow("unknown type shows the first") << "Oracle"
                                                  << "1521"
                                                  << "MySQL" << 1521;
    // "x1" does not convert to a number, so the port falls back to 1234, as when nothing is
    // stored.
    QTest::newRow("port that is no number") << "MySQL"
                                            << "x1"
                                            << "MySQL" << 1234;
}

void TestDatabaseSetupWidget::loadShowsStoredValues()
{
    QFETCH(QString, storedType);
    QFETCH(QString, storedPort);
    QFETCH(QString, shownType);
    QFETCH(int, shownPort);
    QSettings *s = settingsStore();
    // Keys are written directly, not through a page, so loading is tested apart from saving.
    s->setValue("DB/Values/type", storedType);
    s->setValue("DB/Values/host", "db.example.org");
    s->setValue("DB/Values/port", storedPort);
    // The key exists but is empty. The default "velto" stands in only for a missing key.
    s->setValue("DB/Values/name", "");
    s->setValue("DB/Values/user", "оператор");
    s->setValue("DB/Values/SeveralDbUsers", true);
    // Upper case on purpose: the form must still find its "Socks5" entry.
    s->setValue("DBProxy/type", "SOCKS5");
    s->setValue("DBProxy/host", "proxy.example.org");
    s->setValue("DBProxy/port", 1080);
    // Stored scrambled, the way the proxy form writes it; the field must then show a fixed mark
    // that does not give away the length of the 12 characters.
    s->setValue("DBProxy/pass", scrambleText("proxy-secret"));

    DatabaseSetupWidget page;
    page.loadSettings();
    QCOMPARE(child<QComboBox>(&page, "type")->currentText(), shownType);
    QCOMPARE(child<QLineEdit>(&page, "dbConnection")->text(), QStringLiteral("db.example.org"));
    QCOMPARE(child<QSpinBox>(&page, "dbPort")->value(), shownPort);
    // A stored empty name is shown as stored.
    QCOMPARE(child<QLineEdit>(&page, "dbTable")->text(), QString());
    QCOMPARE(child<QLineEdit>(&page, "dbUser")->text(), QStringLiteral("оператор"));
    QCOMPARE(child<QCheckBox>(&page, "chkSeveralUsersDb")->isChecked(), true);
    ProxySetupForm *proxy = child<ProxySetupForm>(&page, "proxy");
    QCOMPARE(child<QComboBox>(proxy, "type")->currentText(), QStringLiteral("Socks5"));
    QCOMPARE(child<QLineEdit>(proxy, "host")->text(), QStringLiteral("proxy.example.org"));
    QCOMPARE(child<QSpinBox>(proxy, "port")->value(), 1080);
    // A stored proxy password is shown as a mark, never as itself.
    QCOMPARE(child<QLineEdit>(proxy, "pass")->text(), QStringLiteral("********"));
    QCOMPARE(child<QLineEdit>(proxy, "pass")->echoMode(), QLineEdit::Password);
}

void TestDatabaseSetupWidget::savingStoresTypedValuesOnDiskAndJournalsWithoutPassword()
{
    const QString dbPassword = QStringLiteral("db-pass-7");
    QSettings *s = settingsStore();
    // Planted beforehand to show that saving the page leaves the database password alone.
    s->setValue("DB/Values/pass_save", scrambleText(dbPassword));
    syncSettingsStore();

    DatabaseSetupWidget page;
    page.loadSettings();
    // Shown and exposed before typing, since the combo boxes are given the focus and then driven
    // by keys.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QComboBox *type = child<QComboBox>(&page, "type");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QCOMPARE(type->currentText(), QStringLiteral("MsSQL"));
    replaceText(child<QLineEdit>(&page, "dbConnection"), "10.1.2.3");
    QSpinBox *port = child<QSpinBox>(&page, "dbPort");
    // Without the selection the digits would be added to the 1234 already shown instead of
    // replacing it.
    port->selectAll();
    QTest::keyClicks(port, "1433");
    // The quote, the semicolon and the Cyrillic letters must come back unchanged, as the name is
    // stored as plain text.
    replaceText(child<QLineEdit>(&page, "dbTable"), "Цех`; DROP DATABASE x");
    replaceText(child<QLineEdit>(&page, "dbUser"), "sa");
    QTest::mouseClick(child<QCheckBox>(&page, "chkSeveralUsersDb"), Qt::LeftButton);
    ProxySetupForm *proxy = child<ProxySetupForm>(&page, "proxy");
    QComboBox *proxyType = child<QComboBox>(proxy, "type");
    proxyType->setFocus();
    // Two steps down from the first entry, "Нет", lead to "Http".
    QTest::keyClick(proxyType, Qt::Key_Down);
    QTest::keyClick(proxyType, Qt::Key_Down);
    QCOMPARE(proxyType->currentText(), QStringLiteral("Http"));
    replaceText(child<QLineEdit>(proxy, "host"), "gw.local");
    replaceText(child<QLineEdit>(proxy, "user"), "proxyuser");
    replaceText(child<QLineEdit>(proxy, "pass"), "proxy-pw");

    QTest::mouseClick(child<QPushButton>(&page, "saveButton"), Qt::LeftButton);

    // Another reader of the file sees everything at once.
    QSettings onDisk(s->fileName(), QSettings::IniFormat);
    QCOMPARE(onDisk.value("DB/Values/type").toString(), QStringLiteral("MsSQL"));
    QCOMPARE(onDisk.value("DB/Values/host").toString(), QStringLiteral("10.1.2.3"));
    QCOMPARE(onDisk.value("DB/Values/port").toString(), QStringLiteral("1433"));
    QCOMPARE(onDisk.value("DB/Values/name").toString(), QStringLiteral("Цех`; DROP DATABASE x"));
    QCOMPARE(onDisk.value("DB/Values/user").toString(), QStringLiteral("sa"));
    QCOMPARE(onDisk.value("DB/Values/SeveralDbUsers").toBool(), true);
    // The password is not the page's business.
    QCOMPARE(unscrambleText(onDisk.value("DB/Values/pass_save").toString()), dbPassword);
    QCOMPARE(onDisk.value("DBProxy/type").toString(), QStringLiteral("Http"));
    QCOMPARE(onDisk.value("DBProxy/host").toString(), QStringLiteral("gw.local"));
    QCOMPARE(onDisk.value("DBProxy/user").toString(), QStringLiteral("proxyuser"));
    QCOMPARE(unscrambleText(onDisk.value("DBProxy/pass").toString()), QStringLiteral("proxy-pw"));
    // The raw text is searched as a whole, so a clear password under any key would be found.
    const QString file = settingsFileText();
    QVERIFY(!file.contains(dbPassword));
    QVERIFY(!file.contains(QStringLiteral("proxy-pw")));

    // One click gives two entries, the page's first and the proxy's second.
    QCOMPARE(journal.size(), 2);
    const JournalEntry &db = journal.at(0);
    QCOMPARE(db.objectId, 0);
    QCOMPARE(db.type, QString());
    // The text keeps its placeholders; the values travel beside it in args.
    QCOMPARE(db.text,
             QStringLiteral("Изменение параметров БД: type:\"%{type}%\", "
                            "host:\"%{host}%\", port:\"%{port}%\", user:\"%{user}%\", "
                            "db:\"%{db}%\", severaldbuser:\"%{severaldbuser}%\""));
    // The whole object is compared, so an extra argument, such as a password, fails as much as a
    // missing one.
    QJsonObject expected;
    expected.insert("type", "MsSQL");
    expected.insert("host", "10.1.2.3");
    // A JSON number here, though the settings file holds the port as text.
    expected.insert("port", 1433);
    expected.insert("user", "sa");
    expected.insert("db", QStringLiteral("Цех`; DROP DATABASE x"));
    expected.insert("severaldbuser", true);
    QCOMPARE(db.args, expected);
    QVERIFY(db.args.value("port").isDouble());

    const JournalEntry &px = journal.at(1);
    QCOMPARE(px.objectId, 0);
    QCOMPARE(px.text,
             QStringLiteral("Изменение параметров прокси сервера %{block}%: "
                            "тип:\"%{type}%\", хост:\"%{host}%\", порт:\"%{port}%\", "
                            "пользователь:\"%{user}%\""));
    QCOMPARE(px.args.value("block").toString(), QStringLiteral("DBProxy"));
    QCOMPARE(px.args.value("type").toString(), QStringLiteral("Http"));
    QCOMPARE(px.args.value("host").toString(), QStringLiteral("gw.local"));
    QCOMPARE(px.args.value("user").toString(), QStringLiteral("proxyuser"));
    for (const JournalEntry &e : qAsConst(journal)) {
        // toString() is empty for a number or a bool, so those pass and only string arguments are
        // really searched.
        for (const QJsonValue v : e.args) {
            QVERIFY(!v.toString().contains(QStringLiteral("proxy-pw")));
            QVERIFY(!v.toString().contains(dbPassword));
        }
    }
}

// Saves an untouched page, so what it showed as defaults becomes stored values.
void TestDatabaseSetupWidget::savingWithNoStoredPortStores1234()
{
    DatabaseSetupWidget page;
    page.loadSettings();
    QTest::mouseClick(child<QPushButton>(&page, "saveButton"), Qt::LeftButton);
    QSettings *s = settingsStore();
    QCOMPARE(s->value("DB/Values/port").toString(), QStringLiteral("1234"));
    QCOMPARE(s->value("DB/Values/type").toString(), QStringLiteral("MySQL"));
    QCOMPARE(s->value("DB/Values/host").toString(), QStringLiteral("localhost"));
    QCOMPARE(s->value("DB/Values/name").toString(), QStringLiteral("velto"));
    QCOMPARE(s->value("DB/Values/user").toString(), QStringLiteral("root"));
    QCOMPARE(s->value("DB/Values/SeveralDbUsers").toBool(), false);
    // Neither password key may appear: the page stores a password only through its own dialog.
    QVERIFY(!s->contains("DB/Values/pass_save"));
    QVERIFY(!s->contains("DB/Values/pass"));
    // An unsaved proxy group is stored as no proxy, its empty password scrambled.
    QCOMPARE(s->value("DBProxy/type").toString(), QStringLiteral("NoProxy"));
    QCOMPARE(s->value("DBProxy/port").toInt(), 0);
    QCOMPARE(unscrambleText(s->value("DBProxy/pass").toString()), QString());
}

void TestDatabaseSetupWidget::proxyOwnSaveButtonSavesOnlyTheProxy()
{
    DatabaseSetupWidget page;
    page.loadSettings();
    ProxySetupForm *proxy = child<ProxySetupForm>(&page, "proxy");
    // Hidden on the page, but it must not be wired to the page's saving.
    child<QPushButton>(proxy, "saveButton")->click();
    // click() works on a hidden button as long as it is enabled, so the form's own slot has run by
    // now and only its group may exist.
    QSettings *s = settingsStore();
    QCOMPARE(s->value("DBProxy/type").toString(), QStringLiteral("NoProxy"));
    QVERIFY(!s->contains("DB/Values/type"));
    QVERIFY(!s->contains("DB/Values/port"));
    // Exactly one entry, from the proxy. A second would mean that the page had saved as well.
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().args.value("block").toString(), QStringLiteral("DBProxy"));

    // The page's own button saves the page and the proxy once each.
    journal.clear();
    child<QPushButton>(&page, "saveButton")->click();
    QVERIFY(s->contains("DB/Values/type"));
    // One entry from the page and one from the proxy; a proxy saved twice would make three.
    QCOMPARE(journal.size(), 2);
}

void TestDatabaseSetupWidget::userWithoutRightSeesReadOnlyPageAndCannotWrite()
{
    // The user changes before the page is built, so the page starts without the right.
    makeCurrent(&viewer);
    QSettings *s = settingsStore();
    s->setValue("DB/Values/host", "keep.example.org");
    s->setValue("DB/Values/pass_save", scrambleText("old"));
    syncSettingsStore();
    // Taken after the sync, so later comparisons show any byte written by the page or the proxy
    // form.
    const QString before = settingsFileText();

    DatabaseSetupWidget page;
    page.loadSettings();
    // Combo boxes, check boxes and buttons have no read-only state, so they are disabled, whereas
    // the text fields stay readable and selectable.
    for (const char *name : {"type", "dbChangePasswordButton", "chkSeveralUsersDb", "saveButton"})
        QVERIFY2(!child<QWidget>(&page, name)->isEnabled(), name);
    for (const char *name : {"dbConnection", "dbTable", "dbUser"})
        QVERIFY2(child<QLineEdit>(&page, name)->isReadOnly(), name);
    QVERIFY(child<QSpinBox>(&page, "dbPort")->isReadOnly());
    ProxySetupForm *proxy = child<ProxySetupForm>(&page, "proxy");
    QVERIFY(!child<QComboBox>(proxy, "type")->isEnabled());
    QVERIFY(child<QLineEdit>(proxy, "host")->isReadOnly());
    QVERIFY(child<QLineEdit>(proxy, "pass")->isReadOnly());

    // Typing in a read-only field changes nothing.
    QLineEdit *host = child<QLineEdit>(&page, "dbConnection");
    QTest::keyClicks(host, "x");
    QCOMPARE(host->text(), QStringLiteral("keep.example.org"));

    // Neither slot writes when called past the disabled buttons; no dialog opens.
    QVERIFY(QMetaObject::invokeMethod(&page, "on_saveButton_clicked"));
    // Should a dialog open after all, it is rejected so that the test does not hang, and found
    // then reports it.
    const ModalAnswer a = answerNextModal(
        [&] { QVERIFY(QMetaObject::invokeMethod(&page, "on_dbChangePasswordButton_clicked")); },
        [](QDialog *dialog) { dialog->reject(); });
    QVERIFY(!a.found);
    QVERIFY(QMetaObject::invokeMethod(proxy, "on_saveButton_clicked"));
    QCOMPARE(settingsFileText(), before);
    QVERIFY(journal.isEmpty());
}

// The page is loaded once and never reloaded, so each change of the current user has to reach the
// existing widgets, including those in the proxy form.
void TestDatabaseSetupWidget::rightsFollowTheCurrentUserWhileThePageIsShown()
{
    DatabaseSetupWidget page;
    page.loadSettings();
    QPushButton *save = child<QPushButton>(&page, "saveButton");
    QLineEdit *host = child<QLineEdit>(&page, "dbConnection");
    QVERIFY(save->isEnabled());
    QVERIFY(!host->isReadOnly());

    makeCurrent(&viewer);
    QVERIFY(!save->isEnabled());
    QVERIFY(host->isReadOnly());
    QVERIFY(!child<QComboBox>(child<ProxySetupForm>(&page, "proxy"), "type")->isEnabled());

    // Switching back must restore the fields, so the loss of the right is not permanent.
    makeCurrent(&editor);
    QVERIFY(save->isEnabled());
    QVERIFY(!host->isReadOnly());
}

// The second password uses quotes, a semicolon, an equals sign and a percent sign, characters with
// a meaning in INI files. An empty password typed twice is accepted and stored like any other.
void TestDatabaseSetupWidget::changedPasswordIsStoredScrambledAndUnscramblesBack_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "n3w-Pass";
    QTest::newRow("cyrillic and quotes") << "Пароль \"№7\"; = %";
    QTest::newRow("empty typed twice") << "";
}

void TestDatabaseSetupWidget::changedPasswordIsStoredScrambledAndUnscramblesBack()
{
    QFETCH(QString, password);
    QSettings *s = settingsStore();
    // An unscrambled password under the other key. Changing the password must remove it, from the
    // file too.
    s->setValue("DB/Values/pass", "oldClearText");
    syncSettingsStore();

    DatabaseSetupWidget page;
    page.loadSettings();
    // Noted inside the dialog callback and verified afterwards, because a failing QVERIFY in a
    // lambda would return only from the lambda.
    bool parentless = false;
    const ModalAnswer a = answerNextModal(
        [&] {
            QTest::mouseClick(child<QPushButton>(&page, "dbChangePasswordButton"), Qt::LeftButton);
        },
        [&](QDialog *dialog) {
            // The cast gives null for another kind of dialog, so one flag covers both the type and
            // the missing parent.
            parentless = qobject_cast<ChangePasswordDialog *>(dialog) && !dialog->parent();
            typeText(child<QLineEdit>(dialog, "newPasswordEdit"), password);
            typeText(child<QLineEdit>(dialog, "confirmPasswordEdit"), password);
            QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QVERIFY(parentless);
    // The dialog is gone after its loop.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<ChangePasswordDialog *>(w));

    QSettings onDisk(s->fileName(), QSettings::IniFormat);
    const QString stored = onDisk.value("DB/Values/pass_save").toString();
    // A missing key also reads as an empty string, so the empty password needs this check to show
    // that something was stored.
    QVERIFY(onDisk.contains("DB/Values/pass_save"));
    QCOMPARE(unscrambleText(stored), password);
    // Every text contains the empty string, so the search makes sense only for a real password.
    if (!password.isEmpty()) {
        QVERIFY(stored != password);
        QVERIFY(!settingsFileText().contains(password));
    }
    QVERIFY(!onDisk.contains("DB/Values/pass"));
    QVERIFY(!settingsFileText().contains(QStringLiteral("oldClearText")));
    // Only the password changed: the connection keys were not written.
    QVERIFY(!onDisk.contains("DB/Values/host"));
    // A password change is not journalled, unlike saving the page.
    QVERIFY(journal.isEmpty());
}

void TestDatabaseSetupWidget::differingOrCancelledPasswordKeepsStoredOne()
{
    QSettings *s = settingsStore();
    s->setValue("DB/Values/pass_save", scrambleText("old"));
    syncSettingsStore();
    const QString before = settingsFileText();

    DatabaseSetupWidget page;
    page.loadSettings();
    QString message;
    const ModalAnswer a = answerNextModal(
        [&] {
            QTest::mouseClick(child<QPushButton>(&page, "dbChangePasswordButton"), Qt::LeftButton);
        },
        [&](QDialog *dialog) {
            QTest::keyClicks(child<QLineEdit>(dialog, "newPasswordEdit"), "one");
            QTest::keyClicks(child<QLineEdit>(dialog, "confirmPasswordEdit"), "two");
            // The two entries differ, so the dialog stays open with its message.
            QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
            // Copied now, because the label is gone once the dialog closes; Cancel then ends it
            // without storing.
            message = child<QLabel>(dialog, "messageLabel")->text();
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QCOMPARE(message, QStringLiteral("Новый пароль не подтвержден"));
    // Both the refused OK and the Cancel leave the old password, and the file stays the same byte
    // for byte.
    QCOMPARE(unscrambleText(s->value("DB/Values/pass_save").toString()), QStringLiteral("old"));
    QCOMPARE(settingsFileText(), before);
}

void TestDatabaseSetupWidget::proxyGroupIsReadIgnoringLetterCase_data()
{
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<QString>("shown");
    // QString() is null and makes the test store nothing at all, while "" in the last row is empty
    // but not null, so there a whole group with an empty type is stored.
    QTest::newRow("never saved") << QString() << int(QNetworkProxy::NoProxy) << "Нет";
    QTest::newRow("SOCKS5") << "SOCKS5" << int(QNetworkProxy::Socks5Proxy) << "Socks5";
    QTest::newRow("socks5") << "socks5" << int(QNetworkProxy::Socks5Proxy) << "Socks5";
    QTest::newRow("HTTP") << "HTTP" << int(QNetworkProxy::HttpProxy) << "Http";
    QTest::newRow("HttpOnly") << "HttpOnly" << int(QNetworkProxy::HttpCachingProxy) << "HttpOnly";
    // An unknown type counts as no proxy, just like an empty one.
    QTest::newRow("ftp") << "ftp" << int(QNetworkProxy::NoProxy) << "Нет";
    QTest::newRow("empty") << "" << int(QNetworkProxy::NoProxy) << "Нет";
}

void TestDatabaseSetupWidget::proxyGroupIsReadIgnoringLetterCase()
{
    QFETCH(QString, storedType);
    QFETCH(int, proxyType);
    QFETCH(QString, shown);
    QSettings *s = settingsStore();
    // Tests for null, not for empty, which keeps the first and the last row apart.
    if (!storedType.isNull()) {
        s->setValue("DBProxy/type", storedType);
        s->setValue("DBProxy/host", "p.example.org");
        s->setValue("DBProxy/port", 3128);
        s->setValue("DBProxy/user", "u");
        s->setValue("DBProxy/pass", scrambleText("Секрет 1"));
    }
    const QNetworkProxy proxy = ProxySetupForm::getProxyForGroup("DBProxy");
    QCOMPARE(int(proxy.type()), proxyType);
    // Host, port and password are read whatever the type is: with "ftp" the type is NoProxy, yet
    // the host is still p.example.org.
    QCOMPARE(proxy.hostName(), storedType.isNull() ? QString() : QStringLiteral("p.example.org"));
    QCOMPARE(int(proxy.port()), storedType.isNull() ? 0 : 3128);
    QCOMPARE(proxy.password(), storedType.isNull() ? QString() : QStringLiteral("Секрет 1"));

    ProxySetupForm form;
    form.setSettingsGroup("DBProxy", true);
    QCOMPARE(child<QComboBox>(&form, "type")->currentText(), shown);
    // The static reader and a form loaded from the same group must agree on the type.
    QCOMPARE(form.getProxy().type(), proxy.type());
}

// QTEST_MAIN calls this before it builds the application object, so the store is already the
// test's own when init() clears it.
void TestDatabaseSetupWidget::initMain()
{
    useTestSettingsName(QStringLiteral("tst_databasesetupwidget"));
}

// The widget tests need a QApplication, which this macro creates.
QTEST_MAIN(TestDatabaseSetupWidget)

#include "tst_databasesetupwidget.moc"
