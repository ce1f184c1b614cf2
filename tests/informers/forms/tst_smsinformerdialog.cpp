// The SMS informer editor against SMS informers registered with the application on the test
// database: what it shows of the bound informer, what "Применить" writes (history rows and
// journal lines read back from the tables), the rights of the current user, and deletion
// through the confirmation answered by the message-box seam.

#include "editortrail.h"
#include "events/logprocessor.h"
#include "informers/forms/smsinformerdialog.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {
const QString adminPassword = QStringLiteral("00000");
const QString viewerPassword = QStringLiteral("viewer-1");
// The journal keeps its message template unexpanded and the arguments apart from it. Expected
// lines are built as this text, then parameter name, old value and new value, joined by "|", for
// example change + "|Активность|1|0".
const QString change = QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> "
                                      "(%{NewValue}%)");
const QString activeCaption = QStringLiteral("Активность");
// makeInformer() stores this template, so a data row that passes it back unchanged expects no
// requestTemplate entry.
const QString templ = QStringLiteral(
    "https://sms.example.org/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=__TEXT__");
} // namespace

class TestSmsInformerDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row as well as each plain test, so every
    // row gets its own viewer and can make its own informer.
    void init();
    void cleanup();
    void cleanupTestCase();

    void informerOpensTheOneEditorBoundToIt();
    void formShowsTheInformerAndFollowsItsChanges();
    void helpTextExplainsThePlaceholdersWithTwoExamples();
    // Qt Test pairs this with the test of the same name without "_data"; renaming only one of them
    // cuts the test off from its rows.
    void saveWritesChangedValuesInOrderWithTheirJournalLines_data();
    void saveWritesChangedValuesInOrderWithTheirJournalLines();
    void formIsEditableOnlyWhenBoundForAUserWhoMayEditInformers();
    void deleteAsksAndDeletesOnlyOnYes_data();
    void deleteAsksAndDeletesOnlyOnYes();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Finds a widget by its object name and type anywhere below the editor. A missing widget
    // aborts the whole run through qFatal, so callers use the result without a null check. The
    // names are plain strings, so renaming a widget in the form shows up only at run time.
    template<class T> T *child(const char *name) const
    {
        T *found = editor->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // Returns null when the object can't be created or has another type, so each caller checks it
    // first. The tests don't delete the informer themselves; cleanup() does it through the
    // fixture.
    SmsInformer *makeInformer();
    // "editable" or "locked" when all the widgets agree, otherwise which one differs.
    QString access() const;

    ModelFixture fixture;
    // Built on the fixture's database, so it is created after fixture.setUp() and reset before
    // fixture.tearDown().
    std::unique_ptr<EditorTrail> trail;
    // Borrowed from SmsInformerDialog::instance() in init(); this class doesn't delete it.
    SmsInformerDialog *editor = nullptr;
    // Created anew by init(), and cleared by cleanup() before the objects are deleted so that it
    // doesn't dangle.
    User *viewer = nullptr;
};

void TestSmsInformerDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() returns an error text, empty on success, which becomes the failure message here.
    const QString failed = fixture.setUp(QStringLiteral("smsinformerdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    logProcessor.start();
    AdminUser::ensureAdmin(adminPassword);
    trail.reset(new EditorTrail(*fixture.db));
}

void TestSmsInformerDialog::init()
{
    // The first test has no earlier cleanup() to log the administrator in.
    QVERIFY(AdminUser::instance()->login(adminPassword));
    // A user who may see everything but not edit informers.
    viewer = dynamic_cast<User *>(app()->createObject(QStringLiteral("User")));
    QVERIFY(viewer);
    viewer->setName(QStringLiteral("Наблюдатель"));
    QVERIFY(viewer->setPassword(viewerPassword));
    // This is the one right the tests rely on the viewer lacking.
    viewer->setEditInformerRole(false);
    editor = SmsInformerDialog::instance();
    editor->setObject(nullptr);
    // The editor is a page of the main window's central stack, as the operator sees it.
    showSetupWidget(editor);
    getMainWindow()->show();
    // The tests send real mouse clicks and key presses, so wait until the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(getMainWindow()));
}

void TestSmsInformerDialog::cleanup()
{
    // Unbind before deleteObjects(), otherwise the shared editor would still refer to an informer
    // that is being deleted.
    editor->setObject(nullptr);
    // A failed check returns from a test at once, possibly while the viewer is logged in.
    // Switching back here keeps the current user from being one of the objects deleted below.
    QVERIFY(AdminUser::instance()->login(adminPassword));
    viewer = nullptr;
    fixture.deleteObjects(app());
}

void TestSmsInformerDialog::cleanupTestCase()
{
    User::logout();
    trail.reset();
    fixture.tearDown();
}

SmsInformer *TestSmsInformerDialog::makeInformer()
{
    // The factory is given the type name "SmsRuInformer", while the class is SmsInformer. The cast
    // yields null both for a failed creation and for a wrong type.
    auto *sms = qobject_cast<SmsInformer *>(app()->createObject(QStringLiteral("SmsRuInformer")));
    if (!sms)
        return nullptr;
    sms->setCaption(QStringLiteral("Шлюз цеха"));
    sms->setActive(true);
    sms->setApiID(QStringLiteral("KEY-1"));
    sms->setRequestTemplate(templ);
    return sms;
}

QString TestSmsInformerDialog::access() const
{
    // The check box is the reference the other widgets are compared with. If it is enabled but
    // okButton is not, the result is "okButton". If the check box alone is wrong, the name
    // returned is "delButton", the first one to disagree.
    const bool editable = child<QCheckBox>("active")->isEnabled();
    const QString expected = editable ? QStringLiteral("editable") : QStringLiteral("locked");
    for (const char *name : {"delButton", "okButton"}) {
        if (child<QPushButton>(name)->isEnabled() != editable)
            return QString::fromLatin1(name);
    }
    for (const char *name : {"caption", "apiID", "requestTemplate"}) {
        // Read-only is the opposite of editable, so here equal values mean a disagreement.
        if (child<QLineEdit>(name)->isReadOnly() == editable)
            return QString::fromLatin1(name);
    }
    return expected;
}

void TestSmsInformerDialog::informerOpensTheOneEditorBoundToIt()
{
    SmsInformer *sms = makeInformer();
    QVERIFY(sms);
    QCOMPARE(sms->getDialog(), static_cast<IBaseDialog *>(editor));
    QCOMPARE(showObjectDialog(sms), static_cast<IBaseDialog *>(editor));
    QCOMPARE(editor->object(), sms);
    QCOMPARE(child<QLineEdit>("caption")->text(), QStringLiteral("Шлюз цеха"));

    // Another kind of object unbinds the editor.
    auto *mail = qobject_cast<MailSmtpServerSetup *>(app()->createObject("MailInformer"));
    QVERIFY(mail);
    editor->setEditObjects(mail, nullptr);
    QCOMPARE(editor->object(), nullptr);
    QCOMPARE(child<QLineEdit>("caption")->text(), QString());
    QCOMPARE(access(), QStringLiteral("locked"));
}

void TestSmsInformerDialog::formShowsTheInformerAndFollowsItsChanges()
{
    SmsInformer *sms = makeInformer();
    QVERIFY(sms);
    editor->setObject(sms);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Form"));
    QVERIFY(child<QCheckBox>("active")->isChecked());
    QCOMPARE(child<QCheckBox>("active")->text(), QStringLiteral("Активен"));
    QCOMPARE(child<QLineEdit>("caption")->text(), QStringLiteral("Шлюз цеха"));
    QLineEdit *apiId = child<QLineEdit>("apiID");
    QCOMPARE(apiId->text(), QStringLiteral("KEY-1"));
    QCOMPARE(apiId->echoMode(), QLineEdit::Password);
    // text() returns the real key even in password mode; displayText() is what the user sees, so
    // this proves the masking.
    QVERIFY(!apiId->displayText().contains(QStringLiteral("KEY")));
    QCOMPARE(child<QLineEdit>("requestTemplate")->text(), templ);
    QCOMPARE(access(), QStringLiteral("editable"));

    // A change made elsewhere refreshes the form.
    sms->setActive(false);
    sms->setApiID(QStringLiteral("KEY-2"));
    // The refresh may need the event loop, hence the retry. The active flag was changed before the
    // identifier, so once "KEY-2" is shown the check box is compared without waiting.
    QTRY_COMPARE(apiId->text(), QStringLiteral("KEY-2"));
    QVERIFY(!child<QCheckBox>("active")->isChecked());

    // Unbound, the form is empty.
    editor->setObject(nullptr);
    QVERIFY(!child<QCheckBox>("active")->isChecked());
    for (const char *name : {"caption", "apiID", "requestTemplate"})
        QCOMPARE(child<QLineEdit>(name)->text(), QString());
    // The old informer no longer reaches the editor.
    sms->setCaption(QStringLiteral("Другое"));
    // The field is already empty, so a retrying compare would pass at once. The pause gives a late
    // refresh time to show up.
    QTest::qWait(50);
    QCOMPARE(child<QLineEdit>("caption")->text(), QString());
}

void TestSmsInformerDialog::helpTextExplainsThePlaceholdersWithTwoExamples()
{
    QLabel *help = child<QLabel>("label_2");
    QTextDocument document;
    // Parsing the rich text lets the test compare paragraphs as the reader sees them, independent
    // of the markup.
    document.setHtml(help->text());
    // One entry per paragraph; the empty one holds only a line break.
    QStringList paragraphs;
    // A line break inside a paragraph comes out of text() as LineSeparator. Removing it turns the
    // paragraph that holds only a break into the empty string expected below.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        paragraphs.append(block.text().remove(QChar::LineSeparator));
    const QStringList expected {
        QStringLiteral("Шаблон запроса указывает сайт сервиса отправки сообщений, а так же "
                       "названия служебных полей."),
        QStringLiteral("Ключевые слова указывают место, в которое будет подставлено "
                       "соответствующее значение:"),
        QStringLiteral("__API_ID__ - идентификатор сервиса оповещения"),
        QStringLiteral("__CLIENT_PHONE__ - номер телефона абонента"),
        QStringLiteral("__TEXT__ - текст сообщения"),
        QString(),
        QStringLiteral("Примеры:"),
    };
    // The seven fixed paragraphs are compared exactly. The two examples after them, nine
    // paragraphs in all, are checked by pattern, and the size check must pass before at(7) is
    // read.
    QCOMPARE(paragraphs.mid(0, expected.size()), expected);
    QCOMPARE(paragraphs.size(), expected.size() + 2);
    // The first example is the default template of a new informer.
    const QString first = paragraphs.at(expected.size());
    // Created directly because makeInformer() would overwrite the default template.
    auto *fresh = qobject_cast<SmsInformer *>(app()->createObject(QStringLiteral("SmsRuInformer")));
    QVERIFY(fresh);
    QVERIFY2(first.endsWith(QStringLiteral(": ") + fresh->getRequestTemplate()), qPrintable(first));
    // The label may be any text without a colon and the host any name, but the path, the
    // parameters and their order are fixed up to the end of the line.
    const QRegularExpression second(QStringLiteral(
        "^[^:]+: https://[^/]+/service/message/sendsmsmessage\\?apiKey=__API_ID__&recipient="
        "__CLIENT_PHONE__&text=__TEXT__$"));
    QVERIFY2(second.match(paragraphs.last()).hasMatch(), qPrintable(paragraphs.last()));
}

void TestSmsInformerDialog::saveWritesChangedValuesInOrderWithTheirJournalLines_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("apiId");
    QTest::addColumn<QString>("requestTemplate");
    // "keys" lists the history entries in the order they are written, and "journal" the matching
    // lines; both hold only what the save itself adds.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("journal");

    const QString otherTempl = QStringLiteral("https://sms.example.net/service/message/"
                                              "sendsmsmessage?apiKey=__API_ID__&recipient="
                                              "__CLIENT_PHONE__&text=__TEXT__");
    const QString templCaption = QStringLiteral("Шаблон запроса");
    const QString idCaption = QStringLiteral("Идентификатор сервиса отправки СМС");
    // Repeats the values set by makeInformer(), so pressing the button must write nothing.
    QTest::newRow("nothing changed") << true << "Шлюз цеха"
                                     << "KEY-1" << templ << QStringList() << QStringList();
    // The identifier has a space, a plus and a percent sign, which must be stored as typed and not
    // URL-encoded. The journal shows "***" for both its old and new value.
    QTest::newRow("all four, in order")
        << false << "Шлюз склада"
        << "KEY 2 +%" << otherTempl
        << QStringList {"informer.active", "informer.caption", "smsInformer.apiID",
                        "smsInformer.requestTemplate"}
        << QStringList {change + "|" + activeCaption + "|1|0",
                        change + "|Название|Шлюз цеха|Шлюз склада",
                        change + "|" + idCaption + "|***|***",
                        change + "|" + templCaption + "|" + templ + "|" + otherTempl};
    // Clearing the identifier is a change like any other, and the journal masks the empty new
    // value too.
    QTest::newRow("only the identifier, masked")
        << true << "Шлюз цеха"
        << "" << templ << QStringList {"smsInformer.apiID"}
        << QStringList {change + "|" + idCaption + "|***|***"};
    // The template is stored as typed, with no rule applied; where the SMS go is journaled.
    QTest::newRow("only the template, as typed")
        << true << "Шлюз цеха"
        << "KEY-1"
        << " not a url " << QStringList {"smsInformer.requestTemplate"}
        << QStringList {change + "|" + templCaption + "|" + templ + "| not a url "};
}

void TestSmsInformerDialog::saveWritesChangedValuesInOrderWithTheirJournalLines()
{
    QFETCH(bool, active);
    QFETCH(QString, caption);
    QFETCH(QString, apiId);
    QFETCH(QString, requestTemplate);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, journal);

    SmsInformer *sms = makeInformer();
    QVERIFY(sms);
    editor->setObject(sms);
    // Journal lines may arrive with a delay. Marking before the set-up's lines are stored could
    // count them as written by the save under test.
    QTRY_VERIFY(!trail->journal(sms->getId()).isEmpty()); // the set-up's lines are stored
    trail->mark();
    child<QCheckBox>("active")->setChecked(active);
    child<QLineEdit>("caption")->setText(caption);
    QLineEdit *apiIdEdit = child<QLineEdit>("apiID");
    // The identifier goes in through key events, as an operator would type it. An empty one types
    // nothing and leaves the field cleared, and retyping "KEY-1" must not count as a change.
    apiIdEdit->clear();
    QTest::keyClicks(apiIdEdit, apiId);
    child<QLineEdit>("requestTemplate")->setText(requestTemplate);
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);

    QCOMPARE(sms->isInformerActive(), active);
    QCOMPARE(sms->getCaption(), caption);
    QCOMPARE(sms->getApiID(), apiId);
    QCOMPARE(sms->getRequestTemplate(), requestTemplate);
    // History is compared without a retry, so its rows must be in the table when the click
    // returns; only the journal may lag behind.
    QCOMPARE(trail->historyKeys(sms->getId()), keys);
    QTRY_COMPARE(trail->journalLines(sms->getId()), journal);
    // Catches extra lines that arrive late. In the "nothing changed" row the retrying compare
    // passes at once on an empty list, so this second look is the one that counts.
    QTest::qWait(50);
    QCOMPARE(trail->journalLines(sms->getId()), journal);
    // The form shows what was saved.
    QTRY_COMPARE(child<QLineEdit>("caption")->text(), caption);
    QCOMPARE(apiIdEdit->text(), apiId);
}

void TestSmsInformerDialog::formIsEditableOnlyWhenBoundForAUserWhoMayEditInformers()
{
    QCOMPARE(access(), QStringLiteral("locked")); // unbound, even for the administrator
    SmsInformer *sms = makeInformer();
    QVERIFY(sms);
    editor->setObject(sms);
    QCOMPARE(access(), QStringLiteral("editable"));

    QVERIFY(viewer->login(viewerPassword));
    QCOMPARE(User::currentUser(), viewer);
    // The editor stays bound, so the login alone must lock the form.
    QCOMPARE(access(), QStringLiteral("locked"));
    QCOMPARE(child<QLineEdit>("caption")->text(), QStringLiteral("Шлюз цеха"));
    QCOMPARE(child<QLineEdit>("requestTemplate")->text(), templ);
    QCOMPARE(child<QLineEdit>("apiID")->echoMode(), QLineEdit::Password);
    // Saving from the settings area writes nothing for this user either.
    child<QLineEdit>("caption")->setText(QStringLiteral("Чужое"));
    trail->mark();
    // Must exist before save(), because it captures the refusal box that save() raises.
    MessageBoxRecorder boxes;
    // Called directly because okButton is disabled for the viewer and a click would do nothing.
    // The changed caption is in the field, so there is something to save and only the user's
    // rights stop it.
    editor->save();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Недостаточно прав"));
    QCOMPARE(sms->getCaption(), QStringLiteral("Шлюз цеха"));
    QCOMPARE(trail->historyKeys(sms->getId()), QStringList());

    QVERIFY(AdminUser::instance()->login(adminPassword));
    // The right to edit comes back with the login, without binding the informer again.
    QCOMPARE(access(), QStringLiteral("editable"));
}

void TestSmsInformerDialog::deleteAsksAndDeletesOnlyOnYes_data()
{
    // The flag is both the answer given to the question and the expected outcome.
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestSmsInformerDialog::deleteAsksAndDeletesOnlyOnYes()
{
    QFETCH(bool, yes);
    SmsInformer *sms = makeInformer();
    QVERIFY(sms);
    editor->setObject(sms);
    QTRY_VERIFY(!trail->journal(sms->getId()).isEmpty());
    trail->mark();
    MessageBoxRecorder boxes;
    // Set before the click, since the question is asked and answered while the click is being
    // handled.
    boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
    QTest::mouseClick(child<QPushButton>("delButton"), Qt::LeftButton);

    QCOMPARE(boxes.boxes.size(), 1);
    const MessageBoxRecorder::Box &box = boxes.boxes.first();
    QCOMPARE(box.kind, QStringLiteral("question"));
    QCOMPARE(box.title, QStringLiteral("Удаление"));
    QCOMPARE(box.text, QStringLiteral("Вы уверены, что хотите удалить \nШлюз цеха"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    // With "No" as the default, pressing Enter by habit keeps the informer.
    QCOMPARE(box.defaultButton, QMessageBox::No);
    // After "yes" the lookup must give null, so true is compared with true; after "no" the
    // informer is still found, so false is compared with false.
    QCOMPARE(app()->getObject(sms->getId()) == nullptr, yes);
    if (yes) {
        QTRY_COMPARE(trail->journalLines(sms->getId()),
                     QStringList {QStringLiteral("Удаление объекта")});
        // A deleted informer takes no more edits: the editor lets it go.
        QCOMPARE(editor->object(), nullptr);
        QCOMPARE(child<QLineEdit>("caption")->text(), QString());
        QCOMPARE(access(), QStringLiteral("locked"));
    } else {
        QCOMPARE(editor->object(), sms);
        QCOMPARE(child<QLineEdit>("caption")->text(), QStringLiteral("Шлюз цеха"));
        QCOMPARE(child<QLineEdit>("apiID")->text(), QStringLiteral("KEY-1"));
        QCOMPARE(access(), QStringLiteral("editable"));
        // An empty journal would match immediately, so wait first to notice a deletion line that
        // comes late.
        QTest::qWait(50);
        QCOMPARE(trail->journalLines(sms->getId()), QStringList());
    }
}

VELTONIMAR_TEST_MAIN(TestSmsInformerDialog)
#include "tst_smsinformerdialog.moc"
