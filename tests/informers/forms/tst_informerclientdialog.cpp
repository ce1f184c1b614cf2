// The recipient editor on the offscreen platform against real recipients and informers of the
// registry on the test database: it loads a recipient, writes the form in its order with the
// recipient's own journal lines only, follows the user's right to edit informers, and deletes
// through the application's question.

#include "informereditortesting.h"
#include "informers/forms/informerclientdialog.h"
#include "informers/forms/informerfilterdialog.h"
#include "informers/forms/smsinformerdialog.h"
#include "informers/forms/smtpserverdialog.h"
#include "informers/forms/telegraminformerdialog.h"
#include "informers/iinformer.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/mailsmtpserversetup.h"
#include "informers/smsinformer.h"
#include "informers/telegraminformer.h"
#include "mainwindow/baseguiitemblock.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/mainwindow.h"
#include "model/applicationhooks.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testapplication.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

// Drives the recipient editor through its own widgets and checks the result in the recipient
// object, the registry and events_log. The fixture, the two users and the journal live for the
// whole run, while init() makes a fresh SMS informer and mail server before each test. A test
// makes its recipient with newRecipient(), opens it through showObjectDialog() and keeps the
// editor in the shared dialog pointer, through which child() finds the widgets. cleanup() must
// unbind that editor before the fixture deletes the objects.
class TestInformerClientDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void theOneEditorLoadsTheRecipient();
    void recipientWithoutItsInformerShowsNoneAndSavesZero();
    void saveWritesTheChangedFieldsInOrder_data();
    void saveWritesTheChangedFieldsInOrder();
    void delayStaysWithinADay();
    void editingFollowsTheRightOfTheCurrentUser();
    void deletionTakesTheAnswerOfTheQuestion_data();
    void deletionTakesTheAnswerOfTheQuestion();
    void everyNotificationObjectHasOneBlockAndItsOwnEditor();

private:
    IVeltoApplication *app() const { return getApplication(); }
    IInformerClient *newRecipient(IInformer *informer);
    template<class T> T *child(const char *name) const
    {
        // Widgets are found by type and object name, so renaming one in the form breaks the tests
        // that use it. The callers use the result straight away, and the warning tells which name
        // was missing.
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }

    ModelFixture fixture;
    EditorTestUsers users;
    // Not owned here. It stays null until a test opens the editor, and then keeps its value into
    // the following tests, which is why cleanup() can unbind it without knowing which test ran.
    InformerClientDialog *dialog = nullptr;
    SmsInformer *sms = nullptr;
    MailSmtpServerSetup *mail = nullptr;
};

void TestInformerClientDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() answers with an error text, and an empty one means success. The text becomes the
    // failure message of the next line.
    const QString failed = fixture.setUp(QStringLiteral("informerclientdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    startJournal();
    // The editor takes id 9400 and the viewer 9401. Both ids get a row in objects, so no other
    // object of this test may use them.
    QVERIFY(users.create(*fixture.db, 9400));
}

void TestInformerClientDialog::init()
{
    // The login is repeated for each test because the rights test switches to the viewer halfway,
    // and a failed check there returns at once, leaving the viewer logged in.
    QVERIFY(users.actAsEditor());
    sms = qobject_cast<SmsInformer *>(app()->createObject(SmsInformer::staticTypeName()));
    mail = qobject_cast<MailSmtpServerSetup *>(
        app()->createObject(MailSmtpServerSetup::staticTypeName()));
    QVERIFY(sms && mail);
    // These two captions are the exact entries that theOneEditorLoadsTheRecipient() expects in the
    // informer choice.
    sms->setCaption(QStringLiteral("СМС шлюз"));
    mail->setCaption(QStringLiteral("Почта цеха"));
}

void TestInformerClientDialog::cleanup()
{
    // The editor is one instance shared by the tests, so it outlives the objects of each. It has
    // to let its recipient go before that recipient is deleted on the next line.
    if (dialog)
        dialog->setObject(nullptr);
    fixture.deleteObjects(app());
}

void TestInformerClientDialog::cleanupTestCase()
{
    // release() logs the current user out before it destroys both users, and this happens while
    // the test database is still there.
    users.release();
    fixture.tearDown();
}

// Makes a recipient with the values that the data rows of saveWritesTheChangedFieldsInOrder()
// treat as unchanged: this caption, this number, a delay of 45 and each message in its own letter.
// A value changed here has to be changed in those rows too, or they will expect the wrong journal
// lines. With a null informer no informer id is set. Returns null when creation fails, which the
// tests check.
IInformerClient *TestInformerClientDialog::newRecipient(IInformer *informer)
{
    auto *made
        = qobject_cast<IInformerClient *>(app()->createObject(IInformerClient::staticTypeName()));
    if (!made)
        return nullptr;
    made->setCaption(QStringLiteral("Дежурный инженер"));
    made->setContactInfo(QStringLiteral("+79001234567"));
    made->setSendDelay(45);
    made->setEachMessageInSeveralLetter(true);
    if (informer)
        made->setInformerID(informer->getId());
    return made;
}

// The two recipients differ in caption, active flag and informer, so a field left over from the
// first would show after the editor is rebound to the second.
void TestInformerClientDialog::theOneEditorLoadsTheRecipient()
{
    IInformerClient *first = newRecipient(sms);
    IInformerClient *second = newRecipient(mail);
    QVERIFY(first && second);
    second->setCaption(QStringLiteral("Начальник смены"));
    second->setActive(false);

    // Every recipient's editor is the application's one editor.
    dialog = qobject_cast<InformerClientDialog *>(showObjectDialog(first));
    QVERIFY(dialog);
    // The second recipient has not been shown yet, and still its getDialog() gives the editor
    // opened for the first.
    QCOMPARE(second->getDialog(), static_cast<IBaseDialog *>(dialog));
    QCOMPARE(InformerClientDialog::instance(), dialog);
    // Shown as the current page of the main window's central stack.
    QCOMPARE(getMainWindow()->getCentralStackedWidget()->currentWidget(), dialog);
    QCOMPARE(dialog->object(), first);

    QVERIFY(child<QCheckBox>("active")->isChecked());
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Дежурный инженер"));
    QCOMPARE(child<QLineEdit>("contactInfo")->text(), QStringLiteral("+79001234567"));
    QVERIFY(child<QCheckBox>("eachMessageInSeveralLetter")->isChecked());
    QCOMPARE(child<QSpinBox>("sendDelay")->value(), 45);
    auto *informers = child<DBParamContainerListCombo>("informer");
    QCOMPARE(informers->getCurrentId(), sms->getId());
    // All informers of every kind, by caption.
    QStringList shown;
    for (int i = 0; i < informers->count(); ++i)
        shown.append(informers->itemText(i));
    // Sorting takes the order of the entries out of the comparison. By character code П comes
    // before С, so the mail server stands first in the expected list.
    shown.sort();
    QCOMPARE(shown, QStringList({QStringLiteral("Почта цеха"), QStringLiteral("СМС шлюз")}));

    // Another recipient replaces the first; a change of the bound one reaches the form.
    showObjectDialog(second);
    QCOMPARE(dialog->object(), second);
    QVERIFY(!child<QCheckBox>("active")->isChecked());
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Начальник смены"));
    QCOMPARE(informers->getCurrentId(), mail->getId());
    second->setContactInfo(QStringLiteral("shift@plant.example"));
    // The form may take the change over on a later pass of the event loop, so the check is
    // repeated until it holds or times out.
    QTRY_COMPARE(child<QLineEdit>("contactInfo")->text(), QStringLiteral("shift@plant.example"));
    // The first no longer reaches it.
    first->setContactInfo(QStringLiteral("+70000000000"));
    // That nothing changes cannot be waited for with a retry, which would pass at once. The
    // pending events are run first, so an update still queued for the form would show in the next
    // check.
    QCoreApplication::processEvents();
    QCOMPARE(child<QLineEdit>("contactInfo")->text(), QStringLiteral("shift@plant.example"));

    // Bound to anything else, the editor is empty.
    dialog->setEditObjects(sms, nullptr);
    // The SMS informer is a valid registry object but no recipient, so the editor ends up bound to
    // nothing instead of keeping the second recipient.
    QCOMPARE(dialog->object(), nullptr);
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QString());
    QCOMPARE(child<QLineEdit>("contactInfo")->text(), QString());
    QCOMPARE(informers->getCurrentId(), 0);
    QCOMPARE(child<QSpinBox>("sendDelay")->value(), 0);
    QVERIFY(!child<QCheckBox>("active")->isChecked());
    QVERIFY(!child<QCheckBox>("eachMessageInSeveralLetter")->isChecked());
}

// The choice lists existing informers, so a recipient that names a deleted one shows id 0. The
// save then writes what the choice shows, which replaces the stale id with 0.
void TestInformerClientDialog::recipientWithoutItsInformerShowsNoneAndSavesZero()
{
    // The recipient has to be made before the deletion, since newRecipient() reads the id of sms.
    IInformerClient *client = newRecipient(sms);
    QVERIFY(client);
    // The informer it names is deleted.
    app()->delObject(sms, nullptr);
    dialog = qobject_cast<InformerClientDialog *>(showObjectDialog(client));
    QVERIFY(dialog);
    QCOMPARE(child<DBParamContainerListCombo>("informer")->getCurrentId(), 0);
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    // The raw parameter value is read here, not the getter, so the zero is what the recipient
    // itself holds.
    QCOMPARE(client->informerID.value, 0);
}

// Each row holds the complete contents of the form, not just the changes. Fields meant to stay
// unchanged repeat the values of newRecipient(), and toMail chooses between the mail server and
// the SMS informer that the recipient starts with.
void TestInformerClientDialog::saveWritesTheChangedFieldsInOrder_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("toMail");
    QTest::addColumn<bool>("eachInOwnLetter");
    QTest::addColumn<int>("delay");
    // The parameters journaled, by key, in the order of the save.
    QTest::addColumn<QStringList>("journaled");

    // Equal to what newRecipient() sets, so the save must not journal a single parameter.
    QTest::newRow("nothing changed") << true << "Дежурный инженер"
                                     << "+79001234567" << false << true << 45 << QStringList();
    // The delay goes from 45 to 600 and the other five fields stay, which leaves one journal line.
    QTest::newRow("only the delay")
        << true << "Дежурный инженер"
        << "+79001234567" << false << true << 600 << QStringList {"informerClient.sendDelay"};
    // All six fields differ from the starting values. The keys stand in the order in which the
    // save writes them, and the test compares the order as well.
    QTest::newRow("everything") << false << "Главный энергетик"
                                << "energy@plant.example" << true << false << 0
                                << QStringList {"informerClient.active",
                                                "informerClient.caption",
                                                "informerClient.contactInfo",
                                                "informerClient.informerID",
                                                "informerClient.eachMessageInSeveralLetter",
                                                "informerClient.sendDelay"};
    // An empty name and an empty address are stored as they are.
    QTest::newRow("emptied texts")
        << true << ""
        << "" << false << true << 45
        << QStringList {"informerClient.caption", "informerClient.contactInfo"};
}

// Fills the form from the data row, saves it with the button, and compares both the recipient's
// values and the journal rows written by that one click.
void TestInformerClientDialog::saveWritesTheChangedFieldsInOrder()
{
    QFETCH(bool, active);
    QFETCH(QString, caption);
    QFETCH(QString, contact);
    QFETCH(bool, toMail);
    QFETCH(bool, eachInOwnLetter);
    QFETCH(int, delay);
    QFETCH(QStringList, journaled);

    IInformerClient *client = newRecipient(sms);
    QVERIFY(client);
    dialog = qobject_cast<InformerClientDialog *>(showObjectDialog(client));
    QVERIFY(dialog);
    child<QCheckBox>("active")->setChecked(active);
    child<QLineEdit>("captionEdit")->setText(caption);
    child<QLineEdit>("contactInfo")->setText(contact);
    child<DBParamContainerListCombo>("informer")
        ->setCurrentId(toMail ? mail->getId() : sms->getId());
    child<QCheckBox>("eachMessageInSeveralLetter")->setChecked(eachInOwnLetter);
    child<QSpinBox>("sendDelay")->setValue(delay);

    // Taken after the recipient was made and the form filled, so that the rows read back belong to
    // the save alone.
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);

    QCOMPARE(client->isClientActive(), active);
    QCOMPARE(client->getCaption(), caption);
    QCOMPARE(client->getContactInfo(), contact);
    QCOMPARE(client->getInformerID(), toMail ? mail->getId() : sms->getId());
    QCOMPARE(client->getEachMessageInSeveralLetter(), eachInOwnLetter);
    QCOMPARE(client->getSendDelay(), delay);

    QStringList expected;
    // journalTexts() turns a parameter change into "param: " and the parameter's caption. The
    // expected keys are turned into captions the same way, so informerClient.sendDelay is compared
    // by the caption the recipient gives it and the test does not repeat the wording.
    for (const QString &key : journaled)
        expected.append(QStringLiteral("param: ") + client->findParamByName(key)->getCaption());
    const QList<JournalRow> rows = journalSince(*fixture.db, mark);
    QCOMPARE(journalTexts(rows), expected);
    // A save must not leave lines under another object, such as the informer that was chosen.
    for (const JournalRow &row : rows)
        QCOMPARE(row.objectId, client->getId());
}

// Checks the limit from both sides: typing beyond it must not get through to the recipient, and
// the limit itself must be accepted. The literal 86400 used below also pins the value of
// maxSendDelay.
void TestInformerClientDialog::delayStaysWithinADay()
{
    IInformerClient *client = newRecipient(sms);
    QVERIFY(client);
    dialog = qobject_cast<InformerClientDialog *>(showObjectDialog(client));
    QVERIFY(dialog);
    auto *delay = child<QSpinBox>("sendDelay");
    QCOMPARE(delay->minimum(), 0);
    QCOMPARE(delay->maximum(), IInformerClient::maxSendDelay);
    delay->setFocus();
    // With the whole text selected the typed digits replace the old 45 instead of being added to
    // it.
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("90000"));
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    // The 90000 typed is 3600 over the limit. Only the upper bound is checked, as which smaller
    // value the spin box settles on is its own matter.
    QVERIFY(client->getSendDelay() <= 86400);
    delay->setValue(86400);
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    QCOMPARE(client->getSendDelay(), 86400);
}

// The editor locks its controls in two ways: buttons, check boxes and the informer choice are
// disabled, while the texts and the delay become read-only and can still be read and selected.
void TestInformerClientDialog::editingFollowsTheRightOfTheCurrentUser()
{
    IInformerClient *client = newRecipient(sms);
    QVERIFY(client);
    dialog = qobject_cast<InformerClientDialog *>(showObjectDialog(client));
    QVERIFY(dialog);
    const QList<QWidget *> switched {child<QCheckBox>("active"), child<QPushButton>("delButton"),
                                     child<DBParamContainerListCombo>("informer"),
                                     child<QCheckBox>("eachMessageInSeveralLetter"),
                                     child<QPushButton>("saveButton")};
    const QList<QAbstractSpinBox *> readOnlySpin {child<QSpinBox>("sendDelay")};
    const QList<QLineEdit *> texts {child<QLineEdit>("captionEdit"),
                                    child<QLineEdit>("contactInfo")};
    // True only when every listed control is in the expected state. So editable(false) is not the
    // opposite of editable(true): a form that is half locked fails both.
    const auto editable = [&](bool expected) {
        for (QWidget *widget : switched) {
            if (widget->isEnabled() != expected)
                return false;
        }
        for (QLineEdit *edit : texts) {
            if (edit->isReadOnly() == expected)
                return false;
        }
        return readOnlySpin.first()->isReadOnly() != expected;
    };
    QVERIFY(editable(true));

    // The viewer sees the values, cannot change them and cannot delete.
    QVERIFY(users.actAsViewer());
    // The form is already open when the login changes and is not shown again in between, so it has
    // to follow the change of user by itself.
    QVERIFY(editable(false));
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QStringLiteral("Дежурный инженер"));
    MessageBoxRecorder boxes;
    // Should a question come up after all, it would be answered with Yes and the recipient would
    // be gone, which the checks below would notice.
    boxes.answer = QMessageBox::Yes;
    QTest::mouseClick(child<QPushButton>("delButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(IInformerClient::getList()->getById(client->getId()), client);

    // The editor's login makes the same form editable at once.
    QVERIFY(users.actAsEditor());
    QVERIFY(editable(true));

    // Unbound, nobody edits.
    dialog->setObject(nullptr);
    // The user with the right is still logged in here. Editing needs both the right and a bound
    // recipient.
    QVERIFY(editable(false));
}

void TestInformerClientDialog::deletionTakesTheAnswerOfTheQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

// The recipient is deleted through the form's button, with the recorder answering the question in
// place of the operator.
void TestInformerClientDialog::deletionTakesTheAnswerOfTheQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    IInformerClient *client = newRecipient(sms);
    QVERIFY(client);
    dialog = qobject_cast<InformerClientDialog *>(showObjectDialog(client));
    QVERIFY(dialog);

    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::StandardButton(answer);
    const int mark = journalMark(*fixture.db);
    QTest::mouseClick(child<QPushButton>("delButton"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Вы уверены, что хотите удалить \nДежурный инженер"));
    // No is the default, so confirming the box by habit keeps the recipient.
    QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    QCOMPARE(IInformerClient::getList()->getById(client->getId()) == nullptr, deleted);
    const QList<JournalRow> rows = journalSince(*fixture.db, mark);
    // A confirmed deletion leaves exactly one line, the application's. This editor adds none of
    // its own, unlike the group editor.
    QCOMPARE(journalTexts(rows),
             deleted ? QStringList {QStringLiteral("Удаление объекта")} : QStringList());
    // Whatever the answer, the editor is left empty and disabled.
    QCOMPARE(dialog->object(), nullptr);
    QCOMPARE(child<QLineEdit>("captionEdit")->text(), QString());
    QVERIFY(!child<QPushButton>("saveButton")->isEnabled());
    QVERIFY(!child<QPushButton>("delButton")->isEnabled());
}

namespace {
// The object the editor of one of the notification kinds is bound to.
IDBParamContainer *boundObject(IBaseDialog *editor)
{
    // The classes are tried one after another. Null stands both for an editor with no object and
    // for a class not listed here, so the test below checks the editor's class before it relies on
    // a null.
    if (auto *e = qobject_cast<InformerFilterDialog *>(editor))
        return e->object();
    if (auto *e = qobject_cast<InformerClientDialog *>(editor))
        return e->object();
    if (auto *e = qobject_cast<SmsInformerDialog *>(editor))
        return e->object();
    if (auto *e = qobject_cast<SmtpServerDialog *>(editor))
        return e->object();
    if (auto *e = qobject_cast<TelegramInformerDialog *>(editor))
        return e->object();
    return nullptr;
}
} // namespace

// The side lists show every group, recipient and informer as a block with its caption, made
// once; each kind opens its own editor, which lets the object go when it is deleted
// elsewhere (it stays in memory, out of the registry, and must not take edits).
void TestInformerClientDialog::everyNotificationObjectHasOneBlockAndItsOwnEditor()
{
    // Pairs the type name given to createObject() with the editor class expected for it. A new
    // kind needs a row here and a branch in boundObject().
    const struct
    {
        const char *type;
        const QMetaObject *editor;
    } kinds[] = {
        {"InformerFilter", &InformerFilterDialog::staticMetaObject},
        {"InformerClient", &InformerClientDialog::staticMetaObject},
        {"SmsRuInformer", &SmsInformerDialog::staticMetaObject},
        {"MailInformer", &SmtpServerDialog::staticMetaObject},
        {"TelegramInformer", &TelegramInformerDialog::staticMetaObject},
    };
    for (const auto &kind : kinds) {
        const QString type = QString::fromLatin1(kind.type);
        IDBParamContainer *object = app()->createObject(type);
        QVERIFY2(object, kind.type);
        const IDBParamContainer::GuiItems items = object->getGuiItems();
        QCOMPARE(items.size(), 1);
        // A second call must give the same blocks, not new ones, since the side lists place the
        // blocks they get from here.
        QCOMPARE(object->getGuiItems(), items);
        auto *block = qobject_cast<BaseGuiItemBlock *>(items.first().data());
        QVERIFY2(block, kind.type);
        QCOMPARE(block->object(), object);

        // The caption is set through the object's own class. The last branch takes whatever is
        // neither a group nor a recipient for an informer, so a new kind of another sort needs its
        // own branch.
        if (auto *group = qobject_cast<InformerFilter *>(object))
            group->setCaption(QStringLiteral("Блок ") + type);
        else if (auto *client = qobject_cast<IInformerClient *>(object))
            client->setCaption(QStringLiteral("Блок ") + type);
        else
            qobject_cast<IInformer *>(object)->setCaption(QStringLiteral("Блок ") + type);
        QTRY_COMPARE(block->captionLabel()->text(), QStringLiteral("Блок ") + type);

        IBaseDialog *editor = showObjectDialog(object);
        QVERIFY2(editor, kind.type);
        QCOMPARE(editor, object->getDialog());
        // Meta objects are compared by address, so a class derived from the expected editor would
        // not pass.
        QCOMPARE(editor->metaObject(), kind.editor);
        QCOMPARE(boundObject(editor), object);
        // The id is read before the deletion, because afterwards it is the key with which the
        // registry must find nothing.
        const int id = object->getId();
        app()->delObjectNoSession(object);
        QVERIFY(!lookupObject(id));
        QCOMPARE(boundObject(editor), nullptr);
    }
}

// The Q_OBJECT class is defined in this source file, so the moc output is included below it. That
// include carries the file's name and has to follow a renaming.
VELTONIMAR_TEST_MAIN(TestInformerClientDialog)
#include "tst_informerclientdialog.moc"
