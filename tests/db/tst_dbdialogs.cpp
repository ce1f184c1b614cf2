/*
 * Drives the database connection dialog and the password dialog with simulated keys and clicks,
 * then checks what they show, return and store. Tests that need a modal loop pass a lambda to
 * runModal; it acts on the open dialog and copies field values into locals, which are compared
 * once the loop has ended. The tests share one settings store, emptied before each run, so a test
 * has to write its starting values before it calls loadSettingsAndExec. The store's name is chosen
 * before the application object exists, and the scrambler gets its values before the first test
 * scrambles anything.
 */
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "db/forms/changepassworddialog.h"
#include "db/forms/dbsetupdialog.h"
#include "testapplication.h"

#include "modalanswer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Searches the whole widget tree below parent, not just direct children. The result is null when
// no object has both this name and this type: asking for a QLineEdit called "portNumEdit" finds
// nothing, because that object is a QSpinBox. Callers that use the result at once rely on the form
// keeping its object names.
template<typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Runs the dialog's modal loop and answers it from inside.
ModalAnswer runModal(const std::function<int()> &exec, int &result,
                     const std::function<void(QDialog *)> &answer)
{
    // The dialog's return value reaches the caller through result. Tests start it at -1, which is
    // neither the 0 expected for cancel nor the 1 expected for apply, so a loop that never
    // returned can't pass as either.
    return answerNextModal([&] { result = exec(); }, answer);
}

// Has to return void, because QVERIFY2 leaves the function with a plain return. A missing button
// therefore ends only this helper: the failure is recorded under the button's name, while the
// calling lambda carries on with its next line.
void click(QWidget *dialog, const char *buttonName)
{
    QPushButton *button = child<QPushButton>(dialog, buttonName);
    QVERIFY2(button, buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

QString settingsFileText()
{
    // Opens the file directly instead of asking QSettings, so it sees only what has already been
    // written to disk. Values still pending in memory don't appear until a sync. A file that can't
    // be opened gives the same empty string as an empty file.
    QFile f(settingsStore()->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// What the connection dialog shows, read from its fields.
struct Shown
{
    QString type;
    QString host;
    // Zero lies below the spin box's minimum of 1, so it can't be mistaken for a port read from
    // the form.
    int port = 0;
    QString name;
    QString user;
    QString password;
    bool severalUsers = false;
};

// Has to run while the lambda still holds the open dialog, before the click that closes it, so
// that the copy reflects what the user would have seen. Works on any QDialog holding these seven
// named fields.
Shown readFields(QDialog *d)
{
    Shown s;
    s.type = child<QComboBox>(d, "type")->currentText();
    s.host = child<QLineEdit>(d, "serverNameEdit")->text();
    s.port = child<QSpinBox>(d, "portNumEdit")->value();
    s.name = child<QLineEdit>(d, "dbNameEdit")->text();
    s.user = child<QLineEdit>(d, "loginEdit")->text();
    s.password = child<QLineEdit>(d, "passwordEdit")->text();
    s.severalUsers = child<QCheckBox>(d, "chkSeveralUserDb")->isChecked();
    return s;
}

// Types text key by key as a user would; characters beyond ASCII have no key code of
// their own and come as key events carrying only their text.
void typeText(QWidget *widget, const QString &text)
{
    // Walks UTF-16 units: "-" (0x2D) goes out as an ordinary key click, "П" (0x41F) as an event
    // with text only. A character outside the basic plane would arrive as two separate events.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void typeInto(QDialog *d, const char *editName, const QString &text)
{
    QLineEdit *edit = child<QLineEdit>(d, editName);
    edit->selectAll();
    typeText(edit, text);
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// fills the table for its namesake, which then runs once per row; initTestCase and init are hooks,
// not tests.
class TstDbDialogs : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: this test's own settings store.
    static void initMain();

private slots:
    void initTestCase();
    void init();

    void connectionFormHasTheFieldsAndLimits();
    void connectionFormTabOrderWalksTheFields();
    void loadShowsDefaultsWhenNothingIsStored_data();
    void loadShowsDefaultsWhenNothingIsStored();
    void loadShowsStoredValuesAndMarksThePassword_data();
    void loadShowsStoredValuesAndMarksThePassword();
    void applyStoresTypedValuesOnDiskAndReturnsOne();
    void applyRemovesPlainPasswordLeftInFile();
    void appliedPasswordIsKeptAndNeverShownAgain();
    void changedServerOrLoginDropsTheKeptPassword_data();
    void changedServerOrLoginDropsTheKeptPassword();
    void cancelLeavesSettingsUnchangedAndReturnsZero();
    void choosingTypeSetsDefaultPort_data();
    void choosingTypeSetsDefaultPort();

    void passwordFormHidesInputAndMessage();
    void passwordFormTabOrderGoesFromNewToConfirmation();
    void differentPasswordsKeepDialogOpenWithMessage();
    void matchingPasswordsAreAcceptedAndScrambled_data();
    void matchingPasswordsAreAcceptedAndScrambled();
    void cancelRejectsPasswordDialogWithoutCheck();
};

// Runs once, before the first test. If the check fails, Qt Test runs none of the tests. Setting
// the values only here keeps them the same for the whole run, so text scrambled in a test's setup
// can be unscrambled in its final checks.
void TstDbDialogs::initTestCase()
{
    // The scrambler's seed comes from the installation; fresh test values keep the run
    // away from any installation file.
    QVERIFY(DeploymentSecrets::setValues(DeploymentSecrets::generateValues()));
}

// Runs before each test function and again before each data row, so no row sees keys left by the
// one before. The sync carries the emptied state to disk, which matters to tests that read the
// file itself.
void TstDbDialogs::init()
{
    settingsStore()->clear();
    settingsStore()->sync();
}

// Checks the form as built, without showing it or loading settings. Other tests find widgets by
// these object names and step through the type list by position, so a change to the form that
// breaks them is likely to show up here first.
void TstDbDialogs::connectionFormHasTheFieldsAndLimits()
{
    DBSetupDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("DBSetupDialog"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Настройки подключения"));
    QCOMPARE(d.size(), QSize(358, 289));

    QComboBox *type = child<QComboBox>(&d, "type");
    QVERIFY(type);
    QVERIFY(!type->isEditable());
    // The count and order matter beyond this test: index 0 is the fallback for an unknown stored
    // type, and choosingTypeSetsDefaultPort flips between the two entries by index.
    QCOMPARE(type->count(), 2);
    QCOMPARE(type->itemText(0), QStringLiteral("MySQL"));
    QCOMPARE(type->itemText(1), QStringLiteral("MsSQL"));

    QSpinBox *port = child<QSpinBox>(&d, "portNumEdit");
    QVERIFY(port);
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    // QSpinBox pulls out-of-range values to the nearest limit instead of refusing them: 0 becomes
    // 1 and 70000 becomes 65535.
    port->setValue(0);
    QCOMPARE(port->value(), 1);
    port->setValue(70000);
    QCOMPARE(port->value(), 65535);

    QCOMPARE(child<QLineEdit>(&d, "passwordEdit")->echoMode(), QLineEdit::Password);
    QCheckBox *several = child<QCheckBox>(&d, "chkSeveralUserDb");
    QVERIFY(several);
    // A disabled box can't be toggled by the user, so what it shows comes from the code or from
    // the stored settings.
    QVERIFY(!several->isEnabled());
    QCOMPARE(several->text(), QStringLiteral("Разрешить множественное подключение к БД"));
    QCOMPARE(child<QPushButton>(&d, "applyDbParamButton")->text(), QStringLiteral("Применить"));
    QCOMPARE(child<QPushButton>(&d, "cancelDBPrefButton")->text(), QStringLiteral("Отмена"));

    const QStringList captions
        = {QStringLiteral("Тип"),  QStringLiteral("Сервер"), QStringLiteral("Порт"),
           QStringLiteral("База"), QStringLiteral("Логин"),  QStringLiteral("Пароль")};
    // Paired with captions by index, and the label numbers don't follow the visual order:
    // "label_6" carries the first caption. The loop is bounded by captions, so a caption added
    // there needs a name at the same position here.
    const char *labels[] = {"label_6", "label", "label_2", "label_5", "label_3", "label_4"};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(child<QLabel>(&d, labels[i])->text(), captions.at(i));
}

void TstDbDialogs::connectionFormTabOrderWalksTheFields()
{
    DBSetupDialog d;
    d.show();
    // Keyboard focus exists only in an active window. Without the activation and the wait,
    // focusWidget() could be null or belong to something else when the Tab keys are sent.
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));

    // The expected chain, starting at the server field. Both buttons belong to it, so it matters
    // that apply comes before cancel.
    const char *order[] = {"serverNameEdit", "portNumEdit",        "dbNameEdit",        "loginEdit",
                           "passwordEdit",   "applyDbParamButton", "cancelDBPrefButton"};
    QWidget *first = child<QWidget>(&d, order[0]);
    first->setFocus(Qt::OtherFocusReason);
    // Focus may arrive only after events are processed, so the comparison is retried for a while
    // instead of being made once.
    QTRY_COMPARE(QApplication::focusWidget(), first);
    // Starts at 1 because order[0] already has the focus. Each Tab goes to whichever widget holds
    // it now, so the first wrong step stops the test and the comparison shows the name that was
    // reached.
    for (int i = 1; i < int(sizeof(order) / sizeof(order[0])); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(order[i]));
    }
}

void TstDbDialogs::loadShowsDefaultsWhenNothingIsStored_data()
{
    // Tells apart a missing name key and one that exists with an empty value; both have to lead to
    // the same default name.
    QTest::addColumn<bool>("storeEmptyName");
    QTest::newRow("no keys at all") << false;
    QTest::newRow("empty stored database name") << true;
}

void TstDbDialogs::loadShowsDefaultsWhenNothingIsStored()
{
    QFETCH(bool, storeEmptyName);
    if (storeEmptyName)
        settingsStore()->setValue(QStringLiteral("DB/Values/name"), QString());

    DBSetupDialog d;
    Shown shown;
    int result = -1;
    // Fields are read first and the dialog cancelled afterwards, so the test sees the values
    // exactly as loading left them. The comparisons wait until the loop has ended, because a
    // failing QCOMPARE inside the lambda would return from the lambda only.
    const ModalAnswer a = runModal([&] { return d.loadSettingsAndExec(); }, result,
                                   [&](QDialog *dialog) {
                                       shown = readFields(dialog);
                                       click(dialog, "cancelDBPrefButton");
                                   });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QCOMPARE(result, 0);
    QCOMPARE(shown.type, QStringLiteral("MySQL"));
    QCOMPARE(shown.host, QStringLiteral("localhost"));
    QCOMPARE(shown.port, 3306);
    QCOMPARE(shown.name, QStringLiteral("Velto"));
    QCOMPARE(shown.user, QString());
    QCOMPARE(shown.password, QString());
    QCOMPARE(shown.severalUsers, false);
}

void TstDbDialogs::loadShowsStoredValuesAndMarksThePassword_data()
{
    QTest::addColumn<QString>("storedType");
    // The port is text here, as it is in the store, so that a row can hold something that isn't a
    // number.
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<int>("shownPort");
    QTest::newRow("MsSQL") << "MsSQL"
                           << "1433"
                           << "MsSQL" << 1433;
    QTest::newRow("MySQL on another port") << "MySQL"
                                           << "3307"
                                           << "MySQL" << 3307;
    // Type and port are loaded independently: "Oracle" isn't in the list, so the first item is
    // shown, yet the stored 1521 stays and isn't replaced by the MySQL default of 3306.
    QTest::newRow("unknown type falls to first item") << "Oracle"
                                                      << "1521"
                                                      << "MySQL" << 1521;
    QTest::newRow("type compared exactly") << "mssql"
                                           << "1433"
                                           << "MySQL" << 1433;
    // "abc" gives no usable number, so the field falls back to 3306, the same port shown when
    // nothing is stored.
    QTest::newRow("port that is no number shows default") << "MySQL"
                                                          << "abc"
                                                          << "MySQL" << 3306;
}

void TstDbDialogs::loadShowsStoredValuesAndMarksThePassword()
{
    QFETCH(QString, storedType);
    QFETCH(QString, storedPort);
    QFETCH(QString, shownType);
    QFETCH(int, shownPort);

    // Mixes Cyrillic with a space, semicolon, equals sign and quote, characters that have a
    // meaning of their own in INI files, so that storing the scrambled text is tried with an
    // awkward source.
    const QString password = QStringLiteral("Тайна-42 ;=\"x");
    QSettings *s = settingsStore();
    s->setValue(QStringLiteral("DB/Values/type"), storedType);
    s->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("db.example.org"));
    s->setValue(QStringLiteral("DB/Values/port"), storedPort);
    s->setValue(QStringLiteral("DB/Values/name"), QStringLiteral("plant7"));
    s->setValue(QStringLiteral("DB/Values/user"), QStringLiteral("operator"));
    // The dialog reads the password key in scrambled form, so the setup must scramble it too. The
    // plain key "DB/Values/pass" is left out on purpose: only the scrambled one should be enough
    // to bring up the mark.
    s->setValue(QStringLiteral("DB/Values/pass_save"), scrambleText(password));
    s->setValue(QStringLiteral("DB/Values/SeveralDbUsers"), true);

    DBSetupDialog d;
    Shown shown;
    int result = -1;
    const ModalAnswer a = runModal([&] { return d.loadSettingsAndExec(); }, result,
                                   [&](QDialog *dialog) {
                                       shown = readFields(dialog);
                                       click(dialog, "cancelDBPrefButton");
                                   });
    QVERIFY(a.found);
    QCOMPARE(result, 0);
    QCOMPARE(shown.type, shownType);
    QCOMPARE(shown.host, QStringLiteral("db.example.org"));
    QCOMPARE(shown.port, shownPort);
    QCOMPARE(shown.name, QStringLiteral("plant7"));
    QCOMPARE(shown.user, QStringLiteral("operator"));
    // The stored password is never put back into the field.
    QCOMPARE(shown.password, QStringLiteral("********"));
    QCOMPARE(shown.severalUsers, true);
}

// Starts from an empty store, so the dialog opens with MySQL, localhost and 3306, and each typed
// value differs from the default it replaces. A field that was ignored would then show up as the
// old default in the comparisons.
void TstDbDialogs::applyStoresTypedValuesOnDiskAndReturnsOne()
{
    const QString password = QStringLiteral("s3cret pass");
    DBSetupDialog d;
    int result = -1;
    const ModalAnswer a
        = runModal([&] { return d.loadSettingsAndExec(); }, result,
                   [&](QDialog *dialog) {
                       QComboBox *type = child<QComboBox>(dialog, "type");
                       type->setFocus();
                       // The type has to be picked before the port is typed, because a user's pick
                       // sets the port to that type's default, here 1433. In the other order it
                       // would overwrite the typed 14330.
                       QTest::keyClick(type, Qt::Key_Down); // MsSQL
                       typeInto(dialog, "serverNameEdit", QStringLiteral("10.0.0.5"));
                       QSpinBox *port = child<QSpinBox>(dialog, "portNumEdit");
                       // Selects the number already in the box so that the typed digits replace it
                       // instead of being inserted beside it.
                       port->selectAll();
                       QTest::keyClicks(port, QStringLiteral("14330"));
                       typeInto(dialog, "dbNameEdit", QStringLiteral("velto_b"));
                       typeInto(dialog, "loginEdit", QStringLiteral("sa"));
                       typeInto(dialog, "passwordEdit", password);
                       click(dialog, "applyDbParamButton");
                   });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QCOMPARE(result, 1);
    QVERIFY(!d.isVisible());

    QSettings *s = settingsStore();
    QCOMPARE(s->value(QStringLiteral("DB/Values/type")).toString(), QStringLiteral("MsSQL"));
    QCOMPARE(s->value(QStringLiteral("DB/Values/host")).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(s->value(QStringLiteral("DB/Values/port")).toString(), QStringLiteral("14330"));
    QCOMPARE(s->value(QStringLiteral("DB/Values/name")).toString(), QStringLiteral("velto_b"));
    QCOMPARE(s->value(QStringLiteral("DB/Values/user")).toString(), QStringLiteral("sa"));
    // The box was never ticked and can't be, yet its state should be stored as false along with
    // the rest.
    QCOMPARE(s->value(QStringLiteral("DB/Values/SeveralDbUsers")).toBool(), false);
    const QString stored = s->value(QStringLiteral("DB/Values/pass_save")).toString();
    QVERIFY(stored != password);
    // Unscrambling has to give back exactly what was typed; the check above only shows that the
    // stored text differs from it.
    QCOMPARE(unscrambleText(stored), password);
    QVERIFY(!s->contains(QStringLiteral("DB/Values/pass")));

    // Written to disk at once: the file itself carries the values, the password
    // only in scrambled form.
    const QString file = settingsFileText();
    // In its INI format QSettings turns the first key part into a section and joins the deeper
    // ones with a backslash, so "DB/Values/host" appears under [DB] as Values\host. The test makes
    // no sync of its own before reading, so the dialog must have caused the write.
    QVERIFY2(file.contains(QStringLiteral("Values\\host=10.0.0.5")), qPrintable(file));
    QVERIFY(file.contains(QStringLiteral("Values\\port=14330")));
    QVERIFY(file.contains(QStringLiteral("Values\\pass_save=")));
    // The search works because this password is plain ASCII with nothing QSettings would escape:
    // stored openly, it would stand in the file letter for letter.
    QVERIFY(!file.contains(password));
}

void TstDbDialogs::applyRemovesPlainPasswordLeftInFile()
{
    QSettings *s = settingsStore();
    s->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("localhost"));
    s->setValue(QStringLiteral("DB/Values/pass"), QStringLiteral("oldClearText"));
    // The next check reads the file, so the plain password must be on disk first. Seeing it there
    // beforehand is what gives its later absence a meaning.
    s->sync();
    QVERIFY(settingsFileText().contains(QStringLiteral("oldClearText")));

    DBSetupDialog d;
    int result = -1;
    runModal([&] { return d.loadSettingsAndExec(); }, result,
             [&](QDialog *dialog) {
                 typeInto(dialog, "passwordEdit", QStringLiteral("newOne"));
                 click(dialog, "applyDbParamButton");
             });
    QCOMPARE(result, 1);
    // Asks the store in memory, while the checks on the file text cover the disk. The key has to
    // be gone from both.
    QVERIFY(!s->contains(QStringLiteral("DB/Values/pass")));
    QCOMPARE(unscrambleText(s->value(QStringLiteral("DB/Values/pass_save")).toString()),
             QStringLiteral("newOne"));
    QVERIFY(!settingsFileText().contains(QStringLiteral("oldClearText")));
    QVERIFY(!settingsFileText().contains(QStringLiteral("newOne")));
}

void TstDbDialogs::appliedPasswordIsKeptAndNeverShownAgain()
{
    const QString password = QStringLiteral("Пароль с пробелом и \\ %");
    {
        // The inner block destroys this dialog before the next one is built, so the second can
        // know the password only from the settings, not from a field that happened to survive.
        DBSetupDialog d;
        int result = -1;
        runModal([&] { return d.loadSettingsAndExec(); }, result,
                 [&](QDialog *dialog) {
                     typeInto(dialog, "passwordEdit", password);
                     click(dialog, "applyDbParamButton");
                 });
        QCOMPARE(result, 1);
    }
    DBSetupDialog again;
    Shown shown;
    int result = -1;
    // Cancelled after reading, so the password comparison below also shows that opening and
    // cancelling leaves the stored one as it was.
    runModal([&] { return again.loadSettingsAndExec(); }, result,
             [&](QDialog *dialog) {
                 shown = readFields(dialog);
                 click(dialog, "cancelDBPrefButton");
             });
    QCOMPARE(result, 0);
    QCOMPARE(shown.password, QStringLiteral("********"));
    QCOMPARE(shown.host, QStringLiteral("localhost"));
    QCOMPARE(shown.port, 3306);
    QCOMPARE(shown.name, QStringLiteral("Velto"));
    QCOMPARE(
        unscrambleText(settingsStore()->value(QStringLiteral("DB/Values/pass_save")).toString()),
        password);

    // Applied again untouched: the stored password stays.
    DBSetupDialog third;
    // The password field holds only the mark "********" when apply is clicked. Storing the field's
    // text as it stands would replace the real password with eight asterisks. Since result still
    // holds 0 from the cancelled run, the 1 has to come from this one.
    runModal([&] { return third.loadSettingsAndExec(); }, result,
             [&](QDialog *dialog) { click(dialog, "applyDbParamButton"); });
    QCOMPARE(result, 1);
    QCOMPARE(
        unscrambleText(settingsStore()->value(QStringLiteral("DB/Values/pass_save")).toString()),
        password);
}

void TstDbDialogs::changedServerOrLoginDropsTheKeptPassword_data()
{
    // Names the field to edit, or is empty for none. The second column is a password typed
    // afterwards, if there is one, and the third is what should come out of the store once
    // unscrambled.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("nothing changed") << ""
                                     << ""
                                     << "kept-Пароль";
    // Traced: the kept password belongs to db.example.org, the host becomes other.example.org, the
    // field goes blank, and applying without typing leaves an empty password. A password kept for
    // one server is thus never carried over to another.
    QTest::newRow("server") << "serverNameEdit"
                            << ""
                            << "";
    QTest::newRow("login") << "loginEdit"
                           << ""
                           << "";
    QTest::newRow("port") << "portNumEdit"
                          << ""
                          << "";
    // Dropping the old password must not stop a new one from being stored, so typing after the
    // change has to win over the clearing.
    QTest::newRow("server, then a typed password") << "serverNameEdit"
                                                   << "fresh1"
                                                   << "fresh1";
    QTest::newRow("only a typed password") << ""
                                           << "fresh2"
                                           << "fresh2";
}

void TstDbDialogs::changedServerOrLoginDropsTheKeptPassword()
{
    QFETCH(QString, change);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QSettings *s = settingsStore();
    s->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("db.example.org"));
    s->setValue(QStringLiteral("DB/Values/port"), QStringLiteral("3306"));
    s->setValue(QStringLiteral("DB/Values/user"), QStringLiteral("operator"));
    s->setValue(QStringLiteral("DB/Values/pass_save"), scrambleText(QStringLiteral("kept-Пароль")));

    DBSetupDialog d;
    int result = -1;
    QString fieldAfterChange;
    runModal([&] { return d.loadSettingsAndExec(); }, result,
             [&](QDialog *dialog) {
                 // The port needs its own branch because it is a spin box: typeInto looks for a
                 // QLineEdit of that name and would get a null pointer. Going from 3306 to 3307 is
                 // the smallest change that counts as another server.
                 if (change == QLatin1String("portNumEdit")) {
                     QSpinBox *port = child<QSpinBox>(dialog, "portNumEdit");
                     port->selectAll();
                     QTest::keyClicks(port, QStringLiteral("3307"));
                 } else if (!change.isEmpty()) {
                     // The same text serves the server and the login row; all that matters is that
                     // it differs from the stored value. The temporary byte array lives until the
                     // call ends, so the pointer into it stays valid.
                     typeInto(dialog, change.toLatin1().constData(),
                              QStringLiteral("other.example.org"));
                 }
                 // Has to be read between the change and the typing: a typed password replaces the
                 // mark, after which it could no longer be seen whether the change had cleared the
                 // field.
                 fieldAfterChange = child<QLineEdit>(dialog, "passwordEdit")->text();
                 if (!typed.isEmpty())
                     typeInto(dialog, "passwordEdit", typed);
                 click(dialog, "applyDbParamButton");
             });
    QCOMPARE(result, 1);
    // The field shows the mark while the password is kept, and nothing once it is dropped.
    QCOMPARE(fieldAfterChange, change.isEmpty() ? QStringLiteral("********") : QString());
    QCOMPARE(unscrambleText(s->value(QStringLiteral("DB/Values/pass_save")).toString()), stored);
}

void TstDbDialogs::cancelLeavesSettingsUnchangedAndReturnsZero()
{
    QSettings *s = settingsStore();
    s->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("keep.example.org"));
    s->setValue(QStringLiteral("DB/Values/port"), QStringLiteral("3310"));
    s->setValue(QStringLiteral("DB/Values/pass_save"), scrambleText(QStringLiteral("old")));
    // Puts the three keys on disk before the snapshot is taken; otherwise the text before and
    // after could differ merely because these values were written later.
    s->sync();
    const QString before = settingsFileText();
    // Only three keys are stored, while the form also shows defaults for the others, such as the
    // name "Velto". Comparing the key list catches a cancel that writes those defaults.
    const QStringList keysBefore = s->allKeys();

    DBSetupDialog d;
    int result = -1;
    const ModalAnswer a
        = runModal([&] { return d.loadSettingsAndExec(); }, result,
                   [&](QDialog *dialog) {
                       typeInto(dialog, "serverNameEdit", QStringLiteral("other.example.org"));
                       typeInto(dialog, "passwordEdit", QStringLiteral("new"));
                       QComboBox *type = child<QComboBox>(dialog, "type");
                       // Besides the type, this pick changes the port in the form from 3310 to
                       // 1433, so the port comparison below has a real edit to guard against.
                       QTest::keyClick(type, Qt::Key_Down);
                       click(dialog, "cancelDBPrefButton");
                   });
    QVERIFY(a.found);
    QCOMPARE(result, 0);
    QVERIFY(!d.isVisible());
    // Flushes anything still pending, so that a value wrongly set on cancel would reach the file
    // and show up in the text comparison.
    s->sync();
    QCOMPARE(s->allKeys(), keysBefore);
    QCOMPARE(s->value(QStringLiteral("DB/Values/host")).toString(),
             QStringLiteral("keep.example.org"));
    QCOMPARE(s->value(QStringLiteral("DB/Values/port")).toString(), QStringLiteral("3310"));
    QCOMPARE(unscrambleText(s->value(QStringLiteral("DB/Values/pass_save")).toString()),
             QStringLiteral("old"));
    QCOMPARE(settingsFileText(), before);
}

void TstDbDialogs::choosingTypeSetsDefaultPort_data()
{
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<int>("portBefore");
    // Held as a plain int in the table and turned back into Qt::Key when the key is pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("portAfter");
    QTest::newRow("MsSQL chosen") << 0 << 3306 << int(Qt::Key_Down) << "MsSQL" << 1433;
    QTest::newRow("MySQL chosen") << 1 << 1433 << int(Qt::Key_Up) << "MySQL" << 3306;
    // The old port doesn't matter: a hand-set 5000 gives way to 3306 just as the other type's
    // default does. The next row does the same with 7 and 1433.
    QTest::newRow("MySQL replaces any port") << 1 << 5000 << int(Qt::Key_Up) << "MySQL" << 3306;
    QTest::newRow("MsSQL replaces any port") << 0 << 7 << int(Qt::Key_Down) << "MsSQL" << 1433;
}

void TstDbDialogs::choosingTypeSetsDefaultPort()
{
    QFETCH(int, startIndex);
    QFETCH(int, portBefore);
    QFETCH(int, key);
    QFETCH(QString, chosen);
    QFETCH(int, portAfter);

    DBSetupDialog d;
    QComboBox *type = child<QComboBox>(&d, "type");
    QSpinBox *port = child<QSpinBox>(&d, "portNumEdit");
    // The port is set after the type, so portBefore stands whatever the first index change does.
    type->setCurrentIndex(startIndex);
    port->setValue(portBefore);
    // Changing the choice from code is no user pick and leaves the port alone.
    type->setCurrentIndex(1 - startIndex);
    QCOMPARE(port->value(), portBefore);
    // Returns to the starting entry, because the key has to move to the other one: with MsSQL
    // already current, Down would have no further item to reach.
    type->setCurrentIndex(startIndex);

    // This counts as a user's pick, unlike the index changes above, and so has to bring the type's
    // default port with it.
    QTest::keyClick(type, Qt::Key(key));
    QCOMPARE(type->currentText(), chosen);
    QCOMPARE(port->value(), portAfter);
}

void TstDbDialogs::passwordFormHidesInputAndMessage()
{
    ChangePasswordDialog d;
    QCOMPARE(d.objectName(), QStringLiteral("ChangePasswordDialog"));
    // A window of its own, called as the button that opens it, never "Dialog".
    QCOMPARE(d.windowTitle(), QStringLiteral("Сменить пароль"));
    QCOMPARE(d.size(), QSize(413, 163));
    QCOMPARE(child<QLineEdit>(&d, "newPasswordEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(&d, "confirmPasswordEdit")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLabel>(&d, "label_2")->text(), QStringLiteral("Новый пароль"));
    QCOMPARE(child<QLabel>(&d, "label_3")->text(), QStringLiteral("Повтор пароля"));
    QCOMPARE(child<QPushButton>(&d, "okButton")->text(), QStringLiteral("Применить"));
    QCOMPARE(child<QPushButton>(&d, "cancelButton")->text(), QStringLiteral("Отмена"));
    QLabel *message = child<QLabel>(&d, "messageLabel");
    QVERIFY(message);
    QCOMPARE(message->palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
    // A child of a window that isn't shown reports itself as invisible in any case. Only once the
    // dialog is on screen does the check prove that the message itself is hidden.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(!message->isVisible());
}

void TstDbDialogs::passwordFormTabOrderGoesFromNewToConfirmation()
{
    ChangePasswordDialog d;
    d.show();
    QApplication::setActiveWindow(&d);
    // As with the connection form, Tab can move the focus only when the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QWidget *first = child<QWidget>(&d, "newPasswordEdit");
    first->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirmPasswordEdit"));
}

// Goes through a refused and then an accepted attempt within one modal run: "abc" against "abd"
// leaves the dialog open with its message, then "abc" against "abc" closes it with 1.
void TstDbDialogs::differentPasswordsKeepDialogOpenWithMessage()
{
    ChangePasswordDialog d;
    bool stillOpen = false;
    bool messageShown = false;
    QString messageText;
    int result = -1;
    const ModalAnswer a
        = runModal([&] { return d.exec(); }, result,
                   [&](QDialog *dialog) {
                       QTest::keyClicks(child<QLineEdit>(dialog, "newPasswordEdit"), "abc");
                       QTest::keyClicks(child<QLineEdit>(dialog, "confirmPasswordEdit"), "abd");
                       click(dialog, "okButton");
                       // Noted at this moment because the second click on OK closes the dialog;
                       // after the loop it would be too late to see that the first click hadn't.
                       stillOpen = dialog->isVisible();
                       QLabel *message = child<QLabel>(dialog, "messageLabel");
                       messageShown = message->isVisible();
                       messageText = message->text();
                       // Mending the confirmation then lets it through.
                       QLineEdit *confirm = child<QLineEdit>(dialog, "confirmPasswordEdit");
                       // Without the selection the new text would be added to "abd" and the two
                       // fields would still differ. The new password isn't retyped, so the refused
                       // attempt must have left it in its field.
                       confirm->selectAll();
                       QTest::keyClicks(confirm, "abc");
                       click(dialog, "okButton");
                   });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QVERIFY(stillOpen);
    QVERIFY(messageShown);
    QCOMPARE(messageText, QStringLiteral("Новый пароль не подтвержден"));
    QCOMPARE(result, 1);
    // The dialog object outlives its modal loop, so the password can still be fetched after it has
    // closed.
    QCOMPARE(d.getNewPassword(), QStringLiteral("abc"));
}

void TstDbDialogs::matchingPasswordsAreAcceptedAndScrambled_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "n3wPass";
    QTest::newRow("cyrillic and symbols") << "Ключ №5 = \"да\"";
    // Two empty fields match and count as a valid new password; the form sets no minimum length.
    QTest::newRow("empty typed twice") << "";
}

void TstDbDialogs::matchingPasswordsAreAcceptedAndScrambled()
{
    QFETCH(QString, password);
    ChangePasswordDialog d;
    // Starts as true, so the later check passes only if the lambda really ran and overwrote it.
    bool messageShown = true;
    int result = -1;
    const ModalAnswer a
        = runModal([&] { return d.exec(); }, result,
                   [&](QDialog *dialog) {
                       // Uses typeText because the Cyrillic row has characters without a key code
                       // of their own. For the empty row it sends nothing, and both fields keep
                       // their initial empty text.
                       typeText(child<QLineEdit>(dialog, "newPasswordEdit"), password);
                       typeText(child<QLineEdit>(dialog, "confirmPasswordEdit"), password);
                       click(dialog, "okButton");
                       messageShown = child<QLabel>(dialog, "messageLabel")->isVisible();
                   });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QCOMPARE(result, 1);
    QVERIFY(!messageShown);
    QCOMPARE(d.getNewPassword(), password);
    QCOMPARE(unscrambleText(d.getScrambledPassword()), password);
    // An empty password is held only to the round trip above; nothing is claimed about how its
    // scrambled form looks.
    if (!password.isEmpty())
        QVERIFY(d.getScrambledPassword() != password);
}

// The two entries differ on purpose: OK would refuse "one" against "two" with the message, so a
// result of 0 without it shows that cancel skips the comparison.
void TstDbDialogs::cancelRejectsPasswordDialogWithoutCheck()
{
    ChangePasswordDialog d;
    bool messageShown = true;
    int result = -1;
    const ModalAnswer a
        = runModal([&] { return d.exec(); }, result,
                   [&](QDialog *dialog) {
                       QTest::keyClicks(child<QLineEdit>(dialog, "newPasswordEdit"), "one");
                       QTest::keyClicks(child<QLineEdit>(dialog, "confirmPasswordEdit"), "two");
                       click(dialog, "cancelButton");
                       messageShown = child<QLabel>(dialog, "messageLabel")->isVisible();
                   });
    QVERIFY(a.found);
    QVERIFY(!a.leftOpen);
    QCOMPARE(result, 0);
    QVERIFY(!messageShown);
}

// QTEST_MAIN calls this static function before it builds the application. The name has to be in
// place that early because init clears the store: under another name it would empty settings that
// don't belong to this test.
void TstDbDialogs::initMain()
{
    useTestSettingsName(QStringLiteral("tst_dbdialogs"));
}

// Supplies main with a full QApplication, which the widgets need. The moc output is included below
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstDbDialogs)

#include "tst_dbdialogs.moc"
