// The e-mail informer editor against e-mail informers registered with the application on the
// test database: the unbound defaults, what it shows of the bound informer, what "Сохранить"
// writes (history rows and journal lines read back from the tables), user and sender kept as
// stored and refused with control characters, the password's show and hide, the rights of
// the current user, and deletion through the confirmation answered by the message-box seam.

#include "base/scrambler.h"
#include "editortrail.h"
#include "events/logprocessor.h"
#include "informers/forms/smtpserverdialog.h"
#include "informers/mailsmtpserversetup.h"
#include "informers/smsinformer.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {
// initTestCase creates the administrator with this password, and init, cleanup and the rights test
// log in with it, so these calls have to share one value.
const QString adminPassword = QStringLiteral("00000");
const QString viewerPassword = QStringLiteral("viewer-1");
// The raw template of a journal line, placeholders unfilled. EditorTrail::journalLines appends the
// arguments after bars, so switching the informer off is expected as this text followed by
// "|Активность|1|0": parameter, old value, new value.
const QString change = QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> "
                                      "(%{NewValue}%)");
// Holds a space and a non-ASCII letter, so a comparison with it also fails when either is lost on
// the way to the store, the form or the revealed field.
const QString plainPass = QStringLiteral("p@ss wörd");

// Object names of the fields whose lock shows as read-only. Both access() and verifyUnbound() walk
// this list, so a new text field is covered by them once its name is added here.
const char *const lineEdits[] = {"nameEdit", "address", "user", "pass", "from", "subject"};
// Object names of the widgets whose lock shows as disabled; access() walks them.
const char *const switches[]
    = {"active", "useSSL", "chkEMailAddBodyToHeader", "delButton", "okButton", "showPassEmail"};
} // namespace

// Drives the one shared editor instance through its widgets. A typical test makes an informer,
// binds it, marks the trail, changes and clicks, then compares the informer, the history and the
// journal with what it expects. Qt Test runs init and cleanup around each data row, so every row
// starts with an unbound editor, the administrator logged in and a fresh viewer.
class TestSmtpServerDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void unboundEditorShowsTheDefaults();
    void informerOpensTheOneEditorBoundToIt();
    void formShowsTheInformerAsStored();
    void saveWritesChangedValuesInOrderWithTheirJournalLines_data();
    void saveWritesChangedValuesInOrderWithTheirJournalLines();
    void controlCharactersInUserOrSenderSaveNothing_data();
    void controlCharactersInUserOrSenderSaveNothing();
    void showButtonSwitchesThePasswordEcho();
    void fieldsAreEditableOnlyForAUserWhoMayEditInformers();
    void deleteAsksAndDeletesOnlyOnYes_data();
    void deleteAsksAndDeletesOnlyOnYes();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Looks a widget up by object name and type, at any depth. A missing name aborts the program
    // through qFatal, so callers use the result without a check. The type may be a base class:
    // access() asks for QWidget to reach check boxes and buttons alike.
    template<class T> T *child(const char *name) const
    {
        T *found = editor->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    MailSmtpServerSetup *makeInformer();
    // "editable" or "locked" when all the widgets agree, otherwise which one differs.
    QString access() const;
    // Shows the unbound defaults.
    void verifyUnbound() const;

    // Has to outlive the trail, which reads through this fixture's database.
    ModelFixture fixture;
    std::unique_ptr<EditorTrail> trail;
    // Not owned: init fetches the shared instance, so whatever one test leaves in it would be seen
    // by the next.
    SmtpServerDialog *editor = nullptr;
    // Created anew for each row by init and not owned here; cleanup drops the pointer before the
    // row's objects are deleted.
    User *viewer = nullptr;
};

// Prepares what the tests share. The database comes first because the steps after it work on it,
// and the log processor has to run before a test can find journal lines in the table.
void TestSmtpServerDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp reports failure as text; an empty string means the database is ready.
    const QString failed = fixture.setUp(QStringLiteral("smtpserverdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    logProcessor.start();
    AdminUser::ensureAdmin(adminPassword);
    // Built only now because fixture.db is usable after a successful setUp.
    trail.reset(new EditorTrail(*fixture.db));
}

// Runs before each data row. The administrator logs in first, so the viewer and the informers are
// created under full rights.
void TestSmtpServerDialog::init()
{
    QVERIFY(AdminUser::instance()->login(adminPassword));
    // A user who may see everything but not edit informers.
    viewer = dynamic_cast<User *>(app()->createObject(QStringLiteral("User")));
    QVERIFY(viewer);
    viewer->setName(QStringLiteral("Наблюдатель"));
    QVERIFY(viewer->setPassword(viewerPassword));
    // The one right the viewer is explicitly denied, on which the "locked" state in the rights
    // test depends.
    viewer->setEditInformerRole(false);
    editor = SmtpServerDialog::instance();
    // The instance survives from row to row, so it is unbound before use.
    editor->setObject(nullptr);
    // The editor is a page of the main window's central stack, as the operator sees it.
    showSetupWidget(editor);
    getMainWindow()->show();
    // The tests send mouse clicks and key presses to the widgets, so they wait until the window is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(getMainWindow()));
}

// Runs even when a check has failed halfway, so it assumes nothing about the state. The editor
// lets go of its informer before that is deleted, and the administrator replaces a viewer who may
// still be the current user before the viewer is deleted too.
void TestSmtpServerDialog::cleanup()
{
    editor->setObject(nullptr);
    QVERIFY(AdminUser::instance()->login(adminPassword));
    viewer = nullptr;
    fixture.deleteObjects(app());
}

void TestSmtpServerDialog::cleanupTestCase()
{
    User::logout();
    // Released before the fixture takes down the database it refers to.
    trail.reset();
    fixture.tearDown();
}

// Registers an informer with known values. Port 587 without SSL differs from the unbound form's
// 465 with SSL, so a form showing the former must have loaded the informer. Activity and the
// body-in-header flag keep their initial values, which the save test expects to be on: their
// journal lines read 1 to 0.
MailSmtpServerSetup *TestSmtpServerDialog::makeInformer()
{
    auto *mail
        = qobject_cast<MailSmtpServerSetup *>(app()->createObject(QStringLiteral("MailInformer")));
    // QVERIFY returns void and cannot be used in this function, so failure is passed on as null
    // and each caller checks it.
    if (!mail)
        return nullptr;
    mail->setCaption(QStringLiteral("Почта цеха"));
    mail->setAddress(QStringLiteral("smtp.example.net"));
    mail->setPort(587);
    mail->setUseSsl(false);
    mail->setUser(QStringLiteral("robot"));
    mail->setPass(plainPass);
    mail->setFrom(QStringLiteral("Цех <robot@example.net>"));
    mail->setSubject(QStringLiteral("Тревога"));
    return mail;
}

// Takes the save button as the reference and compares every other control with it. Returning the
// name of the first that disagrees puts the culprit into the failure message of the caller's
// QCOMPARE.
QString TestSmtpServerDialog::access() const
{
    const bool editable = child<QPushButton>("okButton")->isEnabled();
    for (const char *name : switches) {
        if (child<QWidget>(name)->isEnabled() != editable)
            return QString::fromLatin1(name);
    }
    for (const char *name : lineEdits) {
        // Read-only is the opposite of editable, so equality is the mismatch: in an editable form
        // a read-only "from" gives true == true and returns "from".
        if (edit(name)->isReadOnly() == editable)
            return QString::fromLatin1(name);
    }
    if (child<QSpinBox>("port")->isReadOnly() == editable)
        return QStringLiteral("port");
    return editable ? QStringLiteral("editable") : QStringLiteral("locked");
}

// A failed check here marks the test as failed but returns only from this helper; the calling test
// goes on with its next line.
void TestSmtpServerDialog::verifyUnbound() const
{
    QCOMPARE(editor->object(), nullptr);
    for (const char *name : lineEdits)
        QVERIFY2(edit(name)->text().isEmpty(), name);
    QVERIFY(!child<QCheckBox>("active")->isChecked());
    QVERIFY(!child<QCheckBox>("chkEMailAddBodyToHeader")->isChecked());
    QCOMPARE(child<QSpinBox>("port")->value(), 465);
    QVERIFY(child<QCheckBox>("useSSL")->isChecked());
}

// Covers the form without an informer: its values, its limits, and that saving and deleting do
// nothing, not even ask.
void TestSmtpServerDialog::unboundEditorShowsTheDefaults()
{
    QCOMPARE(editor->windowTitle(), QStringLiteral("Form"));
    verifyUnbound();
    QCOMPARE(child<QSpinBox>("port")->minimum(), 1);
    QCOMPARE(child<QSpinBox>("port")->maximum(), 65535);
    QCOMPARE(edit("pass")->echoMode(), QLineEdit::Password);
    // The rights do not depend on a binding; saving unbound writes nothing.
    QCOMPARE(access(), QStringLiteral("editable"));
    MessageBoxRecorder boxes;
    // With an informer bound, a tab in this field makes a save warn. Here the save has to stop
    // earlier, because nothing is bound.
    edit("user")->setText(QStringLiteral("a\tb"));
    editor->save();
    // The button is enabled even without an informer, as the "editable" result above shows, so the
    // click does reach the editor.
    QTest::mouseClick(child<QPushButton>("delButton"), Qt::LeftButton);
    QVERIFY(boxes.boxes.isEmpty());

    // Unbinding after a binding brings the defaults back.
    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    editor->setObject(mail);
    // Proves that the binding changed the form; otherwise the check after unbinding could pass
    // without anything having been reset.
    QCOMPARE(child<QSpinBox>("port")->value(), 587);
    editor->setObject(nullptr);
    verifyUnbound();
}

void TestSmtpServerDialog::informerOpensTheOneEditorBoundToIt()
{
    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    QCOMPARE(mail->getDialog(), static_cast<IBaseDialog *>(editor));
    // Binds as well as shows: the next line finds the informer in the editor although the test has
    // not called setObject.
    QCOMPARE(showObjectDialog(mail), static_cast<IBaseDialog *>(editor));
    QCOMPARE(editor->object(), mail);
    QCOMPARE(edit("nameEdit")->text(), QStringLiteral("Почта цеха"));

    // Another kind of object unbinds the editor.
    auto *sms = app()->createObject(QStringLiteral("SmsRuInformer"));
    QVERIFY(sms);
    // An SMS informer is a valid object but not one this editor can edit, so the call has to clear
    // the form rather than keep the previous informer.
    editor->setEditObjects(sms, nullptr);
    verifyUnbound();
}

void TestSmtpServerDialog::formShowsTheInformerAsStored()
{
    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    // Control characters that reached the store elsewhere are shown as they are.
    mail->setUser(QStringLiteral("ro\tbot"));
    mail->setFrom(QStringLiteral("robot@example.net\n"));
    mail->setUseBodyToHeader(false);
    editor->setObject(mail);
    QCOMPARE(edit("nameEdit")->text(), QStringLiteral("Почта цеха"));
    // makeInformer never sets activity, so this also shows that a new informer starts active.
    QVERIFY(child<QCheckBox>("active")->isChecked());
    QCOMPARE(edit("address")->text(), QStringLiteral("smtp.example.net"));
    QCOMPARE(child<QSpinBox>("port")->value(), 587);
    QVERIFY(!child<QCheckBox>("useSSL")->isChecked());
    QCOMPARE(edit("user")->text(), QStringLiteral("ro\tbot"));
    QCOMPARE(edit("pass")->text(), plainPass);
    QCOMPARE(edit("pass")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit("from")->text(), QStringLiteral("robot@example.net\n"));
    QCOMPARE(edit("subject")->text(), QStringLiteral("Тревога"));
    QVERIFY(!child<QCheckBox>("chkEMailAddBodyToHeader")->isChecked());

    // A change made elsewhere refreshes the form.
    mail->setPort(2525);
    // Polls through the event loop, since the refresh need not have happened by the time the
    // setter returns.
    QTRY_COMPARE(child<QSpinBox>("port")->value(), 2525);
}

// "keys" lists the history rows in the order of writing and "journal" the lines for the operator.
// Ten fields are written but three lines are expected: name, activity and the body-in-header flag.
// The other seven changes reach the history without a journal line.
void TestSmtpServerDialog::saveWritesChangedValuesInOrderWithTheirJournalLines_data()
{
    QTest::addColumn<bool>("everything");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("journal");

    QTest::newRow("untouched form") << false << QStringList() << QStringList();
    QTest::newRow("every field, in the order of the form")
        << true << QStringList {"informer.caption",     "informer.active",
                                "mailInformer.address", "mailInformer.port",
                                "mailInformer.useSsl",  "mailInformer.user",
                                "mailInformer.pass",    "mailInformer.from",
                                "mailInformer.subject", "mailInformer.useBodyToHeader"}
        << QStringList {change + "|Название|Почта цеха|Почта склада", change + "|Активность|1|0",
                        change + "|Добавлять к заголовку тело письма|1|0"};
}

void TestSmtpServerDialog::saveWritesChangedValuesInOrderWithTheirJournalLines()
{
    QFETCH(bool, everything);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, journal);

    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    editor->setObject(mail);
    QTRY_VERIFY(!trail->journal(mail->getId()).isEmpty()); // the set-up's lines are stored
    // From here historyKeys and journalLines report what came after the mark, which is why the
    // untouched form can expect two empty lists although making the informer wrote rows.
    trail->mark();
    const QString newPass = QStringLiteral("n3w pass!");
    // Every value differs from the one makeInformer stored, for example port 587 becomes 465 and
    // SSL goes from off to on, so each field should give one history row.
    if (everything) {
        edit("nameEdit")->setText(QStringLiteral("Почта склада"));
        child<QCheckBox>("active")->setChecked(false);
        edit("address")->setText(QStringLiteral("10.0.0.5"));
        child<QSpinBox>("port")->setValue(465);
        child<QCheckBox>("useSSL")->setChecked(true);
        edit("user")->setText(QStringLiteral("склад"));
        edit("pass")->clear();
        // Typed as key presses, unlike the other fields. The field is cleared first because typing
        // adds to the text already there.
        QTest::keyClicks(edit("pass"), newPass);
        edit("from")->setText(QStringLiteral("sklad@example.net"));
        edit("subject")->setText(QStringLiteral("Склад"));
        child<QCheckBox>("chkEMailAddBodyToHeader")->setChecked(false);
    }
    MessageBoxRecorder boxes;
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
    QVERIFY(boxes.boxes.isEmpty());

    const int id = mail->getId();
    // Compared without polling: the history rows are expected to exist when the click returns,
    // while the journal lines may come later.
    QCOMPARE(trail->historyKeys(id), keys);
    QTRY_COMPARE(trail->journalLines(id), journal);
    // The polling above stops at the first match. Waiting and comparing again catches surplus
    // lines that arrive late; for the untouched form, where the empty list matches at once, this
    // is the check that counts.
    QTest::qWait(50);
    QCOMPARE(trail->journalLines(id), journal);
    if (!everything)
        return;
    QCOMPARE(mail->getAddress(), QStringLiteral("10.0.0.5"));
    QCOMPARE(mail->getPort(), 465);
    QVERIFY(mail->getUseSsl());
    QCOMPARE(mail->getUser(), QStringLiteral("склад"));
    QCOMPARE(mail->getFrom(), QStringLiteral("sklad@example.net"));
    QCOMPARE(mail->getSubject(), QStringLiteral("Склад"));
    QVERIFY(!mail->getUseBodyToHeader());
    // The password is stored scrambled and never journaled.
    QCOMPARE(mail->getPass(), newPass);
    QCOMPARE(trail->historyValue(id, QStringLiteral("mailInformer.pass")), scrambleText(newPass));
    // Guards the comparison above: if scrambling returned its input, a password stored in plain
    // text would pass it.
    QVERIFY(scrambleText(newPass) != newPass);
    for (const EditorTrail::JournalRow &row : trail->journal(id))
        QVERIFY(!row.args.value(QStringLiteral("NewValue")).toString().contains(newPass));
    QTRY_COMPARE(edit("nameEdit")->text(), QStringLiteral("Почта склада"));
    QCOMPARE(edit("pass")->text(), newPass);
}

// "storedUser" is in the informer before it is bound; "user" and "from" are then put into the
// form.
void TestSmtpServerDialog::controlCharactersInUserOrSenderSaveNothing_data()
{
    QTest::addColumn<QString>("storedUser");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("from");

    // Nothing is changed in the user field here, yet the save is refused: the check looks at what
    // the form holds, not at what differs from the store.
    QTest::newRow("stored tab in the user, form untouched") << "ro\tbot"
                                                            << "ro\tbot"
                                                            << "robot@example.net";
    // A line feed ends a mail header line, so the text after it would read as a header of its own.
    QTest::newRow("typed line feed in the sender") << "robot"
                                                   << "robot"
                                                   << "robot@example.net\nBcc: x@example.org";
    QTest::newRow("carriage return in the user") << "robot"
                                                 << "robot\r"
                                                 << "robot@example.net";
    // U+2028 is classed by Unicode as a line separator, not as a control character, so a test for
    // the control category alone would let it pass.
    QTest::newRow("line separator in the sender")
        << "robot"
        << "robot" << QString::fromUtf8("a\u2028b@example.net");
}

void TestSmtpServerDialog::controlCharactersInUserOrSenderSaveNothing()
{
    QFETCH(QString, storedUser);
    QFETCH(QString, user);
    QFETCH(QString, from);

    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    mail->setUser(storedUser);
    editor->setObject(mail);
    QTRY_VERIFY(!trail->journal(mail->getId()).isEmpty());
    trail->mark();
    // The name and the port are valid and precede the user in the order of saving. That they stay
    // "Почта цеха" and 587 below shows that the check runs before the first write, not between
    // writes.
    edit("nameEdit")->setText(QStringLiteral("Почта склада"));
    child<QSpinBox>("port")->setValue(25);
    edit("user")->setText(user);
    edit("from")->setText(from);
    MessageBoxRecorder boxes;
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("управляющие символы")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(mail->getCaption(), QStringLiteral("Почта цеха"));
    QCOMPARE(mail->getPort(), 587);
    QCOMPARE(mail->getUser(), storedUser);
    QCOMPARE(mail->getFrom(), QStringLiteral("Цех <robot@example.net>"));
    QCOMPARE(trail->historyKeys(mail->getId()), QStringList());
    // Leaves late journal lines time to appear before their absence is checked.
    QTest::qWait(50);
    QCOMPARE(trail->journalLines(mail->getId()), QStringList());
    // The edits stay in the form to be put right.
    QCOMPARE(edit("user")->text(), user);
    QCOMPARE(edit("from")->text(), from);
}

void TestSmtpServerDialog::showButtonSwitchesThePasswordEcho()
{
    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    editor->setObject(mail);
    QLineEdit *pass = edit("pass");
    QPushButton *show = child<QPushButton>("showPassEmail");
    QCOMPARE(show->text(), QStringLiteral("Показать"));
    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    // displayText is what the field paints, masked characters in password mode, whereas text()
    // would return the password in either mode.
    QVERIFY(!pass->displayText().contains(QStringLiteral("p@ss")));
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(pass->echoMode(), QLineEdit::Normal);
    QCOMPARE(pass->displayText(), plainPass);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(pass->echoMode(), QLineEdit::Password);

    // Revealed, then another informer is bound: its password starts hidden.
    QTest::mouseClick(show, Qt::LeftButton);
    MailSmtpServerSetup *other = makeInformer();
    QVERIFY(other);
    editor->setObject(other);
    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    // Showing never touches the stored value.
    QCOMPARE(mail->getPass(), plainPass);
}

void TestSmtpServerDialog::fieldsAreEditableOnlyForAUserWhoMayEditInformers()
{
    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    editor->setObject(mail);
    QCOMPARE(access(), QStringLiteral("editable"));
    // Revealed before the user changes, so the password mode checked below shows that the change
    // of user hides it again.
    QTest::mouseClick(child<QPushButton>("showPassEmail"), Qt::LeftButton);
    QCOMPARE(edit("pass")->echoMode(), QLineEdit::Normal);

    QVERIFY(viewer->login(viewerPassword));
    QCOMPARE(User::currentUser(), viewer);
    // Checked without polling or binding again: the editor has to follow the change of user by
    // itself, within the login.
    QCOMPARE(access(), QStringLiteral("locked"));
    QCOMPARE(edit("pass")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit("nameEdit")->text(), QStringLiteral("Почта цеха"));
    // Saving from the settings area writes nothing for this user either.
    edit("nameEdit")->setText(QStringLiteral("Чужое"));
    trail->mark();
    MessageBoxRecorder boxes;
    // Called directly because the save button is disabled for this user and would ignore a click.
    editor->save();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Недостаточно прав"));
    QCOMPARE(mail->getCaption(), QStringLiteral("Почта цеха"));
    QCOMPARE(trail->historyKeys(mail->getId()), QStringList());

    QVERIFY(AdminUser::instance()->login(adminPassword));
    QCOMPARE(access(), QStringLiteral("editable"));
}

void TestSmtpServerDialog::deleteAsksAndDeletesOnlyOnYes_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestSmtpServerDialog::deleteAsksAndDeletesOnlyOnYes()
{
    QFETCH(bool, yes);
    MailSmtpServerSetup *mail = makeInformer();
    QVERIFY(mail);
    editor->setObject(mail);
    QTRY_VERIFY(!trail->journal(mail->getId()).isEmpty());
    trail->mark();
    MessageBoxRecorder boxes;
    // The recorder gives this answer in place of the operator.
    boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
    QTest::mouseClick(child<QPushButton>("delButton"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    const MessageBoxRecorder::Box &box = boxes.boxes.first();
    QCOMPARE(box.kind, QStringLiteral("question"));
    QCOMPARE(box.title, QStringLiteral("Удаление"));
    QCOMPARE(box.text, QStringLiteral("Вы уверены, что хотите удалить \nПочта цеха"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    // With "No" as the default, a hasty Enter keeps the informer.
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QCOMPARE(app()->getObject(mail->getId()) == nullptr, yes);
    if (yes) {
        QTRY_COMPARE(trail->journalLines(mail->getId()),
                     QStringList {QStringLiteral("Удаление объекта")});
        verifyUnbound();
    } else {
        QCOMPARE(editor->object(), mail);
        QCOMPARE(edit("nameEdit")->text(), QStringLiteral("Почта цеха"));
        // Time for a deletion line to turn up, since an empty journal would match at once.
        QTest::qWait(50);
        QCOMPARE(trail->journalLines(mail->getId()), QStringList());
    }
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
VELTONIMAR_TEST_MAIN(TestSmtpServerDialog)
#include "tst_smtpserverdialog.moc"
