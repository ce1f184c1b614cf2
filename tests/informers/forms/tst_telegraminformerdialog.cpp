// The Telegram informer's editor against informers registered with the application on the
// test database and a local Bot API: what it shows, what a save writes and journals, the
// rights, deletion through the confirmation, "Применить", clearing the chat and both forms
// of the connection test, including the operator's acceptance of a chat that wrote.

#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/programstart.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "events/logprocessor.h"
#include "httpresponder.h"
#include "informereditortesting.h"
#include "informers/forms/telegraminformerdialog.h"
#include "informers/iinformerclient.h"
#include "informers/telegraminformer.h"
#include "logfiles.h"
#include "model/applicationhooks.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// The token makeInformer stores. The tests type the other one, so the token found in a request's
// path tells whether the stored or the typed value was used.
const QString token = QStringLiteral("424242:SeCrEt-ToKeN_q");
const QString otherToken = QStringLiteral("515151:NeW-SeCrEt_z");
// Method paths by which the tests pick requests out of the responder's list.
const QString getUpdates = QStringLiteral("/getUpdates");
const QString sendMessage = QStringLiteral("/sendMessage");
const QString sendPhoto = QStringLiteral("/sendPhoto");
const QString boxTitle = QStringLiteral("Проверка соединения Телеграм");
// Shown for a bound informer whose chat is 0; an unbound editor shows an empty label instead.
const QString noChat = QStringLiteral("Чат по умолчанию не задан.");
// Sent to the chat once the operator accepts it, and compared to show that "/save" typed in the
// chat does not bring it about.
const QString saved = QStringLiteral("Ок. Сохранено. Введите /End для завершения теста.");
// The leading space belongs to the text. Both explanations are compared with endsWith, because the
// editor puts something before them.
const QString refusedToken = QStringLiteral(" Ошибка авторизации/токена");
const QString noHost = QStringLiteral(" Хост не отвечает, проверьте соединение с интернет");
const QByteArray unauthorized
    = "{\"ok\":false,\"error_code\":401,\"description\":\"Unauthorized\"}";

using JournalRow = EditorTrail::JournalRow;

} // namespace

// Runs the editor against a local HTTP responder that plays the Bot API. The editor drives a bot,
// the bot sends requests to the responder, and the tests read those requests back with textsTo and
// requestsTo; feed travels the other way and delivers chat messages as answers to the bot's long
// poll. Editor, fixture and update numbering are shared by all rows, while the responder is new
// for each.
class TestTelegramInformerDialog : public QObject
{
    Q_OBJECT
public:
    // Qt Test calls a public static initMain before the application object exists. The program
    // gets its own settings name here because init writes the responder's address into the
    // settings.
    static void initMain() { useTestSettingsName(QStringLiteral("tst_telegraminformerdialog")); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void editorLoadsTheBoundInformerAndFollowsIt();
    void saveWritesTheFormInOrderJournalingOnlyWhatItShould();
    void rightsGateEveryControl_data();
    void rightsGateEveryControl();
    void deleteAsksAndDeletesOnlyOnYes_data();
    void deleteAsksAndDeletesOnlyOnYes();
    void applyRestartsTheBotWithTheSavedToken();
    void clearedChatIsStoredAtOnceAndItsNameStoredEmpty();
    void testRefusesWithoutTokenOrActivity_data();
    void testRefusesWithoutTokenOrActivity();
    void knownChatTestShowsTheServicesAnswerAndKeepsAnswering_data();
    void knownChatTestShowsTheServicesAnswerAndKeepsAnswering();
    void waitingTestAdoptsTheChatOnlyOnTheOperatorsWord();
    void candidateIsOfferedOnlyWhileItsTestRunsForItsInformer_data();
    void candidateIsOfferedOnlyWhileItsTestRunsForItsInformer();
    void waitingTestExplainsTheServicesRefusal_data();
    void waitingTestExplainsTheServicesRefusal();
    void endOfTheWaitingTestGivesTheInformerItsOwnBotBack_data();
    void endOfTheWaitingTestGivesTheInformerItsOwnBotBack();

private:
    TelegramInformer *makeInformer(qint64 chat, const QString &chatName = QString());
    QList<JournalRow> journalOf(int objectId);
    // Hands a message to the running long poll and, unless the message ends the poll, waits
    // until the poll asks again, so it has been handled.
    void feed(qint64 chat, const QString &text, const QString &firstName = QStringLiteral("Ivan"),
              bool endsThePoll = false);
    QStringList textsTo(qint64 chat) const;
    // Finds a widget by object name and type; a wrong name aborts the program, so the result needs
    // no check.
    template<class T> T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // Fills the field only. Nothing reaches the informer until a save, which several tests rely on
    // to tell typed from stored.
    void typeToken(const QString &text) { child<QLineEdit>("edtTelegramToken")->setText(text); }

    ModelFixture fixture;
    // Made anew for each row, so request counts start at zero.
    std::unique_ptr<HttpResponder> service;
    // The shared editor instance, not owned here.
    TelegramInformerDialog *dialog = nullptr;
    // The program start reported to the application for this row; feed dates its messages one
    // second after it.
    qint64 startSeconds = 0;
    // Id of the next update to feed. It is not reset between rows, and after a feed it equals the
    // offset a bot has to ask for next: the last id plus one.
    qint64 nextUpdateId = 10;
    EditorTestUsers users;
};

// Runs once. The database has to be ready before the options, the administrator and the test users
// are set up in it.
void TestTelegramInformerDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString error = fixture.setUp(QStringLiteral("telegraminformerdialog"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    // Outgoing poll server commands end in this empty function, so the tests need no server
    // connection for them.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
    logProcessor.start();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    QVERIFY(users.create(*fixture.db, 9000));
}

// Prepares a row: a fresh responder, the settings that lead bots to it, an emptied sent-message
// log, the administrator logged in and the editor on screen. The address is set before a test
// makes a bot.
void TestTelegramInformerDialog::init()
{
    service = std::make_unique<HttpResponder>();
    QVERIFY(service->start());
    // The answer to requests for which a test has queued nothing: a successful send.
    service->setResponse(200, "{\"ok\":true,\"result\":{\"message_id\":1}}");
    // Polls stay open until feed or a test queues an answer, as a long poll does. Otherwise each
    // poll would get the default answer at once, which is no list of updates.
    service->setHeld(getUpdates, true);
    settingsStore()->setValue(TelegramBotClient::apiUrlSettingKey(), service->baseUrl());
    startSeconds = QDateTime::currentSecsSinceEpoch();
    setProgramStartTime(QDateTime::fromSecsSinceEpoch(startSeconds));
    TelegramInformer::setHelpHintPending(false);
    // The test of "Применить" expects this table to be empty, so rows of earlier tests must not
    // remain.
    QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM logmessages")));
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    dialog = TelegramInformerDialog::instance();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

// Takes the row apart in dependency order: the editor lets go of the informer, the user logs out,
// the objects are deleted, the bots get time to disappear, and the responder they talk to goes
// last.
void TestTelegramInformerDialog::cleanup()
{
    dialog->setEditObjects(nullptr, nullptr);
    // A waiting test holds "Проверка" off for its first seconds.
    dialog->on_tstTelegTimer();
    User::logout();
    fixture.deleteObjects(getApplication());
    // Bots deleted by the editor go once control is back in the event loop.
    QTest::qWait(20);
    service.reset();
}

void TestTelegramInformerDialog::cleanupTestCase()
{
    // The users were created in the fixture's database, so they are released while it still
    // exists.
    users.release();
    fixture.tearDown();
}

// Registers an informer with the stored token and the given default chat; 0 means that there is
// none, which decides the form the connection test takes. Activity is left alone, and a new
// informer counts as active: tests that never switch it on can still run the connection test. Null
// when the creation failed.
TelegramInformer *TestTelegramInformerDialog::makeInformer(qint64 chat, const QString &chatName)
{
    auto *informer = qobject_cast<TelegramInformer *>(
        getApplication()->createObject(TelegramInformer::staticTypeName()));
    if (!informer)
        return nullptr;
    informer->setTokenApi(token);
    informer->setChatId(chat);
    informer->setChatName(chatName);
    informer->setCaption(QStringLiteral("Бот склада"));
    return informer;
}

// Reads through a new trail at each call, with no mark set, so the result includes the rows of
// making the informer. Tests that need just the newer ones count them first.
QList<JournalRow> TestTelegramInformerDialog::journalOf(int objectId)
{
    return EditorTrail(*fixture.db).journal(objectId);
}

// Wraps the text in an update, queues it as the answer to the open poll and waits for the poll
// after it. The next poll asked for is the sign that the bot has dealt with the message. Only the
// id and the first name describe the chat.
void TestTelegramInformerDialog::feed(qint64 chat, const QString &text, const QString &firstName,
                                      bool endsThePoll)
{
    // Counted before the answer is queued, since the bot may ask again right after it: with one
    // poll so far, the wait below is for the second.
    const int polls = service->requestsTo(getUpdates).size();
    QJsonObject message {
        {QStringLiteral("message_id"), 3},
        {QStringLiteral("date"), startSeconds + 1},
        {QStringLiteral("chat"),
         QJsonObject {{QStringLiteral("id"), chat}, {QStringLiteral("first_name"), firstName}}},
        {QStringLiteral("text"), text}};
    // The first update of the run has id 10 and leaves 11 behind, the offset expected of the
    // following poll.
    QJsonObject update {{QStringLiteral("update_id"), nextUpdateId++},
                        {QStringLiteral("message"), message}};
    QJsonObject answer {{QStringLiteral("ok"), true},
                        {QStringLiteral("result"), QJsonArray {update}}};
    service->queueReply(getUpdates, 200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    // A message that ends the test stops this bot's polling, so waiting for it to ask again would
    // be wrong; such callers check the end by other means.
    if (!endsThePoll)
        QVERIFY(service->waitForRequests(getUpdates, polls + 1));
}

// The texts sent to one chat, in the order of the requests. Pictures go through another method and
// are not included, and a send counts even when the service refused it, because requests are read
// here and not results.
QStringList TestTelegramInformerDialog::textsTo(qint64 chat) const
{
    QStringList texts;
    for (const HttpResponder::Request &request : service->requestsTo(sendMessage)) {
        if (request.formValue(QStringLiteral("chat_id")) == QString::number(chat))
            texts.append(request.formValue(QStringLiteral("text")));
    }
    return texts;
}

void TestTelegramInformerDialog::editorLoadsTheBoundInformerAndFollowsIt()
{
    TelegramInformer *informer = makeInformer(4242, QStringLiteral("Ivan"));
    QVERIFY(informer);
    // Switched off because a new informer is active: the unchecked box below then has to come from
    // the informer.
    informer->setActive(false);
    informer->setCmdAllIndividualMessage(true);
    // The informer's editor is this one editor, bound by the settings area.
    QCOMPARE(informer->getDialog(), dialog);
    dialog->setEditObjects(informer, nullptr);
    QCOMPARE(dialog->object(), informer);

    QVERIFY(!child<QCheckBox>("chkTelegramActive")->isChecked());
    QVERIFY(child<QCheckBox>("chkCmdAllIndividualMessage")->isChecked());
    QCOMPARE(child<QLineEdit>("edtNameTelegram")->text(), QStringLiteral("Бот склада"));
    QLineEdit *tokenField = child<QLineEdit>("edtTelegramToken");
    // The field holds the readable token and just masks it on screen.
    QCOMPARE(tokenField->text(), token);
    QCOMPARE(tokenField->echoMode(), QLineEdit::Password);
    // A line edit in spite of its name, which lets the editor mask the number for users without
    // the right.
    QCOMPARE(child<QLineEdit>("lblChatId")->text(), QStringLiteral("4242"));
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), QStringLiteral("Ivan"));
    QVERIFY(child<QPushButton>("btnClearChatId")->isEnabled());

    // A change made elsewhere refreshes the form.
    informer->setChatId(0);
    informer->setChatName(QString());
    informer->setCaption(QStringLiteral("Переименован"));
    QTRY_COMPARE(child<QLineEdit>("edtNameTelegram")->text(), QStringLiteral("Переименован"));
    QCOMPARE(child<QLineEdit>("lblChatId")->text(), QStringLiteral("0"));
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), noChat);
    QVERIFY(!child<QPushButton>("btnClearChatId")->isEnabled());

    // Another kind of object leaves the editor unbound and empty.
    dialog->setEditObjects(AdminUser::instance(), nullptr);
    QCOMPARE(dialog->object(), nullptr);
    QCOMPARE(tokenField->text(), QString());
    QCOMPARE(child<QLineEdit>("edtNameTelegram")->text(), QString());
    QCOMPARE(child<QLineEdit>("lblChatId")->text(), QStringLiteral("0"));
    // Empty, not the "no chat" text: that one describes an informer, and none is bound.
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), QString());
    QVERIFY(!child<QPushButton>("btnTokenOk")->isEnabled());
}

// Checks the stored values, the order and content of the journal, and that neither token gets into
// the messages or the new one into the log files.
void TestTelegramInformerDialog::saveWritesTheFormInOrderJournalingOnlyWhatItShould()
{
    TelegramInformer *informer = makeInformer(4242, QStringLiteral("Ivan"));
    QVERIFY(informer);
    const int id = informer->getId();
    dialog->setEditObjects(informer, nullptr);
    QTRY_VERIFY(!journalOf(id).isEmpty());
    // The lines of making the informer arrive one by one; the pause lets the rest come in before
    // they are counted.
    QTest::qWait(50);
    const int before = journalOf(id).size();

    // Showing and saving an untouched form changes and journals nothing.
    dialog->save();
    QTest::qWait(50);
    QCOMPARE(journalOf(id).size(), before);

    // Installed before the save, so messages logged during it are caught as well.
    QtMessageRecorder messages;
    typeToken(otherToken);
    child<QCheckBox>("chkTelegramActive")->setChecked(false);
    child<QCheckBox>("chkCmdAllIndividualMessage")->setChecked(true);
    child<QLineEdit>("edtNameTelegram")->setText(QStringLiteral("Новое имя"));
    dialog->save();

    QCOMPARE(informer->getTokenApi(), otherToken);
    // The getter returns readable text while the stored value is scrambled, so both are checked.
    QCOMPARE(informer->tokenApi.value, scrambleText(otherToken));
    QVERIFY(!informer->isInformerActive());
    QVERIFY(informer->getCmdAllIndividualMessage());
    QCOMPARE(informer->getCaption(), QStringLiteral("Новое имя"));
    // Saving the form leaves the chat and its name as they were.
    QCOMPARE(informer->getChatId(), 4242);
    QCOMPARE(informer->getChatName(), QStringLiteral("Ivan"));

    // Token, activity, caption: the setters' lines, in the form's order; the token hidden.
    QTRY_COMPARE(journalOf(id).size(), before + 3);
    // Skips the rows counted before the save, leaving three. Four fields were changed: the switch
    // for individual messages, set above, adds no line of its own.
    const QList<JournalRow> rows = journalOf(id).mid(before);
    const QStringList names {QStringLiteral("Идентификатор сервиса отправки Телеграм"),
                             QStringLiteral("Активность"), QStringLiteral("Название")};
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY2(rows.at(i).text.startsWith(QStringLiteral("Изменение параметра")),
                 qPrintable(rows.at(i).text));
        QCOMPARE(rows.at(i).args.value(QStringLiteral("ParamName")).toString(), names.at(i));
    }
    // Both values are masked in the arguments themselves, so the token cannot be read from the
    // journal table either.
    QCOMPARE(rows.at(0).args.value(QStringLiteral("OldValue")).toString(), QStringLiteral("***"));
    QCOMPARE(rows.at(0).args.value(QStringLiteral("NewValue")).toString(), QStringLiteral("***"));
    QCOMPARE(rows.at(2).args.value(QStringLiteral("NewValue")).toString(),
             QStringLiteral("Новое имя"));
    for (const QString &text : messages.texts())
        QVERIFY2(!text.contains(otherToken) && !text.contains(token), qPrintable(text));
    QVERIFY(!readLogFolder(debugLogRoot()).contains(otherToken));
}

void TestTelegramInformerDialog::rightsGateEveryControl_data()
{
    QTest::addColumn<bool>("mayEdit");
    QTest::newRow("administrator") << true;
    QTest::newRow("user without the informer right") << false;
}

// Runs the same checks for both users, with the expected state taken from mayEdit, and then tries
// to get past the disabled controls by calling the slots.
void TestTelegramInformerDialog::rightsGateEveryControl()
{
    QFETCH(bool, mayEdit);
    // A chat is set because the clear button is disabled without one, whoever is logged in.
    TelegramInformer *informer = makeInformer(4242, QStringLiteral("Ivan"));
    QVERIFY(informer);
    dialog->setEditObjects(informer, nullptr);
    // The user changes after the informer is bound, so the controls have to follow without a new
    // binding.
    if (!mayEdit) {
        QVERIFY(users.actAsViewer());
        QCOMPARE(User::currentUser(), users.viewer.get());
    }
    for (const char *name :
         {"btnTelegramDelete", "btnTokenOk", "btnTestTelgramm", "btnClearChatId"})
        QVERIFY2(child<QPushButton>(name)->isEnabled() == mayEdit, name);
    for (const char *name : {"chkTelegramActive", "chkCmdAllIndividualMessage"})
        QVERIFY2(child<QCheckBox>(name)->isEnabled() == mayEdit, name);
    for (const char *name : {"edtNameTelegram", "edtTelegramToken"})
        QVERIFY2(child<QLineEdit>(name)->isReadOnly() == !mayEdit, name);
    // A user without the right sees the chat number masked.
    QCOMPARE(child<QLineEdit>("lblChatId")->echoMode(),
             mayEdit ? QLineEdit::Normal : QLineEdit::Password);
    // Disabled for both users: no test has found a candidate chat to accept.
    QVERIFY(!child<QPushButton>("btnAcceptChat")->isEnabled());
    if (mayEdit)
        return;

    // Whatever reaches the editor without the right changes nothing and asks nothing; the
    // save says why it wrote nothing.
    MessageBoxRecorder boxes;
    // With "Yes" prepared, a deletion that did ask would go through and show in the lookup below.
    boxes.answer = QMessageBox::Yes;
    child<QLineEdit>("edtNameTelegram")->setText(QStringLiteral("чужое"));
    dialog->save();
    // The slots are called directly, because disabled buttons ignore clicks and the checks inside
    // the slots would go untested.
    dialog->on_btnTokenOk_clicked();
    dialog->on_btnClearChatId_clicked();
    dialog->on_btnTelegramDelete_clicked();
    dialog->on_btnTestTelgramm_clicked();
    QTest::qWait(50);
    QCOMPARE(informer->getCaption(), QStringLiteral("Бот склада"));
    QCOMPARE(informer->getChatId(), 4242);
    QCOMPARE(lookupObject(informer->getId()), informer);
    // Neither "Применить" nor the connection test may have started a bot.
    QVERIFY(!informer->getBot());
    // One box for five attempts: the save explains itself, while the four slots return silently.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Недостаточно прав"));
    QCOMPARE(service->requests().size(), 0);

    // The right comes back with the administrator.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    QVERIFY(child<QPushButton>("btnTokenOk")->isEnabled());
    QCOMPARE(child<QLineEdit>("lblChatId")->echoMode(), QLineEdit::Normal);
}

void TestTelegramInformerDialog::deleteAsksAndDeletesOnlyOnYes_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("answered no") << false;
    QTest::newRow("answered yes") << true;
}

void TestTelegramInformerDialog::deleteAsksAndDeletesOnlyOnYes()
{
    QFETCH(bool, yes);
    TelegramInformer *informer = makeInformer(4242);
    QVERIFY(informer);
    // Taken before the click, since the informer may be gone afterwards. From there on the pointer
    // is compared but not followed.
    const int id = informer->getId();
    dialog->setEditObjects(informer, nullptr);
    MessageBoxRecorder boxes;
    boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
    child<QPushButton>("btnTelegramDelete")->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("question"));
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Вы уверены, что хотите удалить \nБот склада"));
    QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    // Both comparisons hold for a kept informer and both fail for a deleted one, so a single
    // expression serves both answers.
    QCOMPARE(lookupObject(id) == informer, !yes);
    QCOMPARE(dialog->object() == informer, !yes);
    // Reads the table at every call, so the polling check below sees a line that arrives late.
    // Other lines of the informer are not counted.
    const auto deletions = [this, id]() {
        int count = 0;
        for (const JournalRow &row : journalOf(id))
            count += row.text == QStringLiteral("Удаление объекта");
        return count;
    };
    if (yes) {
        QTRY_COMPARE(deletions(), 1);
    } else {
        // No line is expected, so the check would pass at once; the pause gives a wrong one time
        // to appear.
        QTest::qWait(100);
        QCOMPARE(deletions(), 0);
    }
}

// Starts a bot with the stored token, applies a new token, and follows the requests to see that a
// new bot has replaced the old one.
void TestTelegramInformerDialog::applyRestartsTheBotWithTheSavedToken()
{
    TelegramInformer *informer = makeInformer(4242, QStringLiteral("Ivan"));
    QVERIFY(informer);
    // A send makes the informer create its bot, which leaves one to be replaced.
    informer->sendInfo(nullptr, {InformerMessage(nullptr, QStringLiteral("раньше"))});
    // The QPointer becomes null when the bot is deleted, which is how the test notices its end.
    QPointer<TelegramBotClient> oldBot = informer->getBot();
    QVERIFY(oldBot);
    // Once the old bot has made one poll and one send, the request at index 1 of each kind below
    // belongs to the new bot.
    QVERIFY(service->waitForRequests(getUpdates, 1));
    QVERIFY(service->waitForRequests(sendMessage, 1));

    dialog->setEditObjects(informer, nullptr);
    typeToken(otherToken);
    child<QPushButton>("btnTokenOk")->click();

    QCOMPARE(informer->getTokenApi(), otherToken);
    // The informer has its new bot as soon as the click returns. The old one is deleted later, in
    // the event loop, so its end is polled for.
    QVERIFY(informer->getBot() && informer->getBot() != oldBot);
    QTRY_VERIFY(!oldBot);
    QVERIFY(service->waitForRequests(sendMessage, 2));
    const HttpResponder::Request sent = service->requestsTo(sendMessage).at(1);
    QVERIFY(sent.decodedPath().contains(otherToken));
    QCOMPARE(sent.formValue(QStringLiteral("chat_id")), QStringLiteral("4242"));
    QCOMPARE(sent.formValue(QStringLiteral("text")),
             QStringLiteral(".... Настройка окончена, телеграм бот запущен. "));
    // The new bot polls with the new token and answers the default chat's commands.
    QVERIFY(service->waitForRequests(getUpdates, 2));
    QVERIFY(service->requestsTo(getUpdates).at(1).decodedPath().contains(otherToken));
    feed(4242, QStringLiteral("/help"));
    // Three texts by now: "раньше" from the old bot, the announcement of the new one, and its
    // answer to "/help".
    QTRY_COMPARE(textsTo(4242).size(), 3);
    QTest::qWait(50);
    // The message is no notification: no row in the sent-message log.
    QCOMPARE(fixture.db->adminQuery(QStringLiteral("SELECT id FROM logmessages")).size(), 0);
}

// Clearing takes effect without "Применить". Applying afterwards then has to manage without a
// chat: store no name, send nothing, and still start the bot.
void TestTelegramInformerDialog::clearedChatIsStoredAtOnceAndItsNameStoredEmpty()
{
    TelegramInformer *informer = makeInformer(4242, QStringLiteral("Ivan"));
    QVERIFY(informer);
    dialog->setEditObjects(informer, nullptr);
    child<QPushButton>("btnClearChatId")->click();
    // Checked before "Применить" is pressed, so the click on the clear button itself must have
    // stored the 0.
    QCOMPARE(informer->getChatId(), 0);
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), noChat);
    QCOMPARE(child<QLineEdit>("lblChatId")->text(), QStringLiteral("0"));
    QVERIFY(!child<QPushButton>("btnClearChatId")->isEnabled());
    // The refresh that follows the change keeps the cleared chat.
    QTest::qWait(100);
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), noChat);

    child<QPushButton>("btnTokenOk")->click();
    QCOMPARE(informer->getChatId(), 0);
    // The label's text is no chat name.
    QCOMPARE(informer->getChatName(), QString());
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), noChat);
    // Nothing goes to chat 0; the result says there is no chat, and the bot runs.
    QVERIFY2(child<QLabel>("lblResult")->text().endsWith(noChat),
             qPrintable(child<QLabel>("lblResult")->text()));
    QVERIFY(informer->getBot());
    // Once the bot polls it is running; the pause after this gives an unwanted message time to
    // show up before sends are counted.
    QVERIFY(service->waitForRequests(getUpdates, 1));
    QTest::qWait(100);
    QCOMPARE(service->requestsTo(sendMessage).size(), 0);
}

// The two conditions that stop the connection test before it contacts the service. "typed" and
// "active" go into the form, "warning" is the whole text of the box.
void TestTelegramInformerDialog::testRefusesWithoutTokenOrActivity_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("warning");
    QTest::newRow("empty token") << QString() << true
                                 << QStringLiteral(
                                        "Следует задать токен для подключения.\nСледут зайти в "
                                        "телеграмме в BotFather\n /mybots - Выберите своего бота "
                                        "и найдете в его настройках токен");
    QTest::newRow("not active") << token << false << QStringLiteral("Соединение не активно.");
}

void TestTelegramInformerDialog::testRefusesWithoutTokenOrActivity()
{
    QFETCH(QString, typed);
    QFETCH(bool, active);
    QFETCH(QString, warning);
    TelegramInformer *informer = makeInformer(0);
    QVERIFY(informer);
    dialog->setEditObjects(informer, nullptr);
    // The informer itself has a token and is active; only the form says otherwise. The refusal
    // therefore shows that the test goes by the form, saved or not.
    typeToken(typed);
    child<QCheckBox>("chkTelegramActive")->setChecked(active);
    MessageBoxRecorder boxes;
    child<QPushButton>("btnTestTelgramm")->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    QCOMPARE(boxes.boxes.first().title, boxTitle);
    QCOMPARE(boxes.boxes.first().text, warning);
    QVERIFY(!informer->getBot());
    // Unlike a waiting test, a refused one leaves the button usable.
    QVERIFY(child<QPushButton>("btnTestTelgramm")->isEnabled());
    QTest::qWait(50);
    QCOMPARE(service->requests().size(), 0);
}

// One row for each kind of answer to the send. "status" and "answer" are what the responder
// returns for it.
void TestTelegramInformerDialog::knownChatTestShowsTheServicesAnswerAndKeepsAnswering_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("explanation"); // empty: the send succeeded
    QTest::newRow("sent") << 200 << QByteArray("{\"ok\":true,\"result\":{\"message_id\":7}}")
                          << QString();
    QTest::newRow("token refused") << 401 << unauthorized << refusedToken;
    // A 200 without a body is reported as a host that does not answer, not as a success.
    QTest::newRow("empty answer") << 200 << QByteArray() << noHost;
    // For other refusals the explanation is put together from the method, the error code and the
    // service's own description.
    QTest::newRow("chat refused")
        << 400
        << QByteArray("{\"ok\":false,\"error_code\":400,\"description\":\"Bad Request: "
                      "chat not found\"}")
        << QStringLiteral("sendMessage error 400: Bad Request: chat not found");
}

// With a default chat the test is a single send that is over when the click returns, so its
// message and box are checked without polling. Afterwards the informer's own bot keeps running,
// even when the send was refused.
void TestTelegramInformerDialog::knownChatTestShowsTheServicesAnswerAndKeepsAnswering()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, explanation);
    TelegramInformer *informer = makeInformer(4242, QStringLiteral("Ivan"));
    QVERIFY(informer);
    dialog->setEditObjects(informer, nullptr);
    // Queued before the click, because the send happens inside it. It serves one request; the
    // answer to "/help" later gets the default reply.
    service->queueReply(sendMessage, status, answer);
    QtMessageRecorder messages;
    MessageBoxRecorder boxes;
    child<QPushButton>("btnTestTelgramm")->click();

    QCOMPARE(textsTo(4242),
             QStringList {QStringLiteral(
                 "Вельтонимар ЗРВ: Проверка отправки сообщения в ранее доступный чат..")});
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, boxTitle);
    if (explanation.isEmpty()) {
        QCOMPARE(boxes.boxes.first().kind, QStringLiteral("information"));
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("Сообщение отправлено."));
    } else {
        QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
        QVERIFY2(boxes.boxes.first().text.endsWith(explanation),
                 qPrintable(boxes.boxes.first().text));
        QVERIFY2(child<QLabel>("lblResult")->text().endsWith(explanation),
                 qPrintable(child<QLabel>("lblResult")->text()));
    }
    // The informer's own bot stays in place: it polls as a send's bot does and answers the
    // default chat's commands.
    QVERIFY(informer->getBot());
    QVERIFY(child<QPushButton>("btnTestTelgramm")->isEnabled());
    QVERIFY(service->waitForRequests(getUpdates, 1));
    // The informer's own bot polls with 100, the bot of a waiting test with 1000, so this value
    // tells the two apart.
    QCOMPARE(service->requestsTo(getUpdates).first().queryValue(QStringLiteral("timeout")),
             QStringLiteral("100"));
    feed(4242, QStringLiteral("/help"));
    // The test message and the answer to "/help". The first counts in the refused rows too, since
    // textsTo looks at requests.
    QTRY_COMPARE(textsTo(4242).size(), 2);
    for (const QString &text : messages.texts())
        QVERIFY2(!text.contains(token), qPrintable(text));
}

// Follows a whole waiting test: start without a chat, greeting of the first chat that writes,
// strangers and typed "/save" ignored, acceptance with the button, end by "/End". Throughout, the
// informer keeps its stored values until the operator accepts.
void TestTelegramInformerDialog::waitingTestAdoptsTheChatOnlyOnTheOperatorsWord()
{
    TelegramInformer *informer = makeInformer(0);
    QVERIFY(informer);
    // The informer has no token at all, so the bot can only be working with the one typed into the
    // form.
    informer->setTokenApi(QString());
    dialog->setEditObjects(informer, nullptr);
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), noChat);
    typeToken(otherToken);
    QtMessageRecorder messages;
    MessageBoxRecorder boxes;
    child<QPushButton>("btnTestTelgramm")->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("information"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Чат по умолчанию не назначен.\nДля проверки следует написать в чат "
                            "телеграма любое сообщение."));
    // The button stays off while the test waits for a message, so a second test cannot be started
    // by it.
    QVERIFY(!child<QPushButton>("btnTestTelgramm")->isEnabled());
    QVERIFY(informer->getBot());
    QVERIFY(service->waitForRequests(getUpdates, 1));
    const HttpResponder::Request poll = service->requestsTo(getUpdates).first();
    QVERIFY(poll.decodedPath().contains(otherToken));
    QCOMPARE(poll.queryValue(QStringLiteral("timeout")), QStringLiteral("1000"));
    // No update has been read yet, so the poll starts from 0.
    QCOMPARE(poll.queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    // Nothing is stored by starting the test.
    QCOMPARE(informer->getTokenApi(), QString());

    // The first chat that writes is greeted with the picture and the hint, and shown as the
    // candidate; it is not the default chat yet.
    feed(901, QStringLiteral("привет"), QStringLiteral("Мария"));
    // The hint is a text message and the picture a separate request, so each is counted on its
    // own.
    QTRY_COMPARE(textsTo(901).size(), 1);
    QTRY_COMPARE(service->requestsTo(sendPhoto).size(), 1);
    const HttpResponder::Request photo = service->requestsTo(sendPhoto).first();
    QCOMPARE(QString::fromUtf8(photo.multipartValue("chat_id")), QStringLiteral("901"));
    QCOMPARE(QString::fromUtf8(photo.multipartValue("caption")),
             QStringLiteral("Вельтонимар ЗРВ: Приветствую Вас!"));
    // Decodes the uploaded bytes as PNG: an empty or damaged upload gives a null image.
    QVERIFY(!QImage::fromData(photo.multipartValue("photo"), "PNG").isNull());
    QCOMPARE(textsTo(901).first(),
             QStringLiteral("Для сохранения настроек введите /Сохранить или /Save\nДля "
                            "завершения теста введите /End"));
    QCOMPARE(child<QLabel>("lblResult")->text(), QStringLiteral("Ok"));
    QVERIFY(child<QLabel>("lblLastReadCommand")->text().endsWith(QStringLiteral("привет")));
    // The candidate exists in the editor alone; the chat field and the informer still hold 0
    // below.
    QCOMPARE(dialog->candidateChatId(), 901);
    QVERIFY(child<QLabel>("lblCandidateChat")->text().contains(QStringLiteral("901")));
    QVERIFY(child<QLabel>("lblCandidateChat")->text().contains(QStringLiteral("Мария")));
    QVERIFY(child<QPushButton>("btnAcceptChat")->isEnabled());
    QCOMPARE(child<QLineEdit>("lblChatId")->text(), QStringLiteral("0"));
    QCOMPARE(informer->getChatId(), 0);

    // Another chat gets no answer, and "/Save" typed in the candidate chat adopts nothing.
    feed(902, QStringLiteral("/Save"), QStringLiteral("Чужой"));
    // Lower case with blanks around it, to show that this spelling does not adopt the chat either.
    feed(901, QStringLiteral("  /save "));
    feed(901, QStringLiteral("hello"));
    // The hint, the answer to "/save" and the answer to "hello". By then the message from 902 has
    // been handled too, so the missing answer to it means something.
    QTRY_COMPARE(textsTo(901).size(), 3);
    QVERIFY(textsTo(902).isEmpty());
    QVERIFY(textsTo(901).at(1) != saved);
    QCOMPARE(textsTo(901).at(2), QStringLiteral("VTNZRW: hello - Неизвестная команда."));
    QCOMPARE(informer->getChatId(), 0);
    QCOMPARE(dialog->candidateChatId(), 901);

    // The operator accepts: the form is saved with the candidate as the default chat.
    child<QPushButton>("btnAcceptChat")->click();
    QCOMPARE(informer->getChatId(), 901);
    QCOMPARE(informer->getChatName(), QStringLiteral("Мария"));
    // Accepting saves the whole form, and with it the typed token that had not been stored so far.
    QCOMPARE(informer->getTokenApi(), otherToken);
    QCOMPARE(child<QLineEdit>("lblChatId")->text(), QStringLiteral("901"));
    QCOMPARE(child<QLabel>("lblDefaultChatName")->text(), QStringLiteral("Мария"));
    QVERIFY(!child<QPushButton>("btnAcceptChat")->isEnabled());
    QTRY_COMPARE(textsTo(901).size(), 4);
    // Sent by the bot of the test, which goes on running after the acceptance.
    QCOMPARE(textsTo(901).at(3), saved);

    // "/End" ends the test without an answer; the informer's own bot takes over.
    QPointer<TelegramBotClient> testBot = informer->getBot();
    // The last argument says not to wait for another poll, because this message ends the polling
    // of the test's bot.
    feed(901, QStringLiteral("/End"), QStringLiteral("Мария"), true);
    QTRY_VERIFY(!testBot);
    QVERIFY(informer->getBot());
    QTest::qWait(50);
    // Still the four texts from before, so "/End" got no answer.
    QCOMPARE(textsTo(901).size(), 4);
    for (const QString &text : messages.texts())
        QVERIFY2(!text.contains(otherToken), qPrintable(text));
    QVERIFY(!readLogFolder(debugLogRoot()).contains(otherToken));
}

void TestTelegramInformerDialog::candidateIsOfferedOnlyWhileItsTestRunsForItsInformer_data()
{
    QTest::addColumn<bool>("apply");
    QTest::newRow("Применить ends the test") << true;
    QTest::newRow("another informer bound") << false;
}

// A candidate found for one informer must not be accepted after its test has ended or for another
// informer. Both rows end with no candidate, a disabled button and chat 0 everywhere.
void TestTelegramInformerDialog::candidateIsOfferedOnlyWhileItsTestRunsForItsInformer()
{
    QFETCH(bool, apply);
    TelegramInformer *informer = makeInformer(0);
    TelegramInformer *other = makeInformer(0);
    QVERIFY(informer && other);
    dialog->setEditObjects(informer, nullptr);
    MessageBoxRecorder boxes;
    child<QPushButton>("btnTestTelgramm")->click();
    QVERIFY(service->waitForRequests(getUpdates, 1));
    feed(901, QStringLiteral("привет"));
    QTRY_COMPARE(textsTo(901).size(), 1);
    QCOMPARE(dialog->candidateChatId(), 901);

    if (apply) {
        // Two polls have been made so far, one at the start and one after "привет", so the third
        // waited for below is the first by the informer's own bot.
        child<QPushButton>("btnTokenOk")->click();
        // The informer's own bot polls again; the stranger is no known chat of it.
        QVERIFY(service->waitForRequests(getUpdates, 3));
        feed(901, QStringLiteral("/help"));
    } else {
        dialog->setEditObjects(other, nullptr);
        QCOMPARE(child<QLabel>("lblCandidateChat")->text(), QString());
        // Binding the first informer again must not bring its old candidate back.
        dialog->setEditObjects(informer, nullptr);
    }
    QCOMPARE(dialog->candidateChatId(), 0);
    QVERIFY(!child<QPushButton>("btnAcceptChat")->isEnabled());
    // A disabled button ignores the click; should it be enabled by mistake, the chat would be
    // stored and the next checks would fail.
    child<QPushButton>("btnAcceptChat")->click();
    QCOMPARE(informer->getChatId(), 0);
    QCOMPARE(other->getChatId(), 0);
    QTest::qWait(50);
    // Just the hint from the test: when "Применить" ended it, the "/help" from this chat went
    // unanswered.
    QCOMPARE(textsTo(901).size(), 1);
}

// Answers to the first poll, the one request a waiting test makes before a chat writes.
void TestTelegramInformerDialog::waitingTestExplainsTheServicesRefusal_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("explanation");
    QTest::newRow("token refused") << 401 << unauthorized << refusedToken;
    QTest::newRow("empty answer") << 200 << QByteArray() << noHost;
}

// The refusal comes with the poll's answer after the click has returned, so the result label is
// polled, unlike in the test with a known chat.
void TestTelegramInformerDialog::waitingTestExplainsTheServicesRefusal()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, explanation);
    TelegramInformer *informer = makeInformer(0);
    QVERIFY(informer);
    dialog->setEditObjects(informer, nullptr);
    // Both labels get old text first, so the empty command and the explanation found later must
    // have been written by this test.
    child<QLabel>("lblLastReadCommand")->setText(QStringLiteral("раньше"));
    child<QLabel>("lblResult")->setText(QStringLiteral("..."));
    // Queued before the click, so the first poll receives it instead of being held open.
    service->queueReply(getUpdates, status, answer);
    MessageBoxRecorder boxes;
    child<QPushButton>("btnTestTelgramm")->click();
    QTRY_VERIFY2(child<QLabel>("lblResult")->text().endsWith(explanation),
                 qPrintable(child<QLabel>("lblResult")->text()));
    QCOMPARE(child<QLabel>("lblLastReadCommand")->text(), QString());
    // Nothing is retried at once and the test stays in place.
    QVERIFY(informer->getBot());
    QCOMPARE(dialog->candidateChatId(), 0);
}

// "/End" is sent to the chat as it stands; the other two values merely choose the way the test is
// ended.
void TestTelegramInformerDialog::endOfTheWaitingTestGivesTheInformerItsOwnBotBack_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("/End typed in the chat") << "/End";
    QTest::newRow("another page shown") << "hidden";
    QTest::newRow("another informer bound") << "other";
}

// The waiting test takes the bot of an informer without a default chat. However the test
// ends, the informer's own bot polls again as a send makes it and answers the commands of
// its recipient's chat; it goes on after the updates the test has read.
void TestTelegramInformerDialog::endOfTheWaitingTestGivesTheInformerItsOwnBotBack()
{
    QFETCH(QString, end);
    TelegramInformer *informer = makeInformer(0);
    // Bound in one of the rows and never tested, so it must end up without a bot.
    TelegramInformer *other = makeInformer(0);
    QVERIFY(informer && other);
    // A recipient assigned to the informer, with its chat number as contact. Chat 777 is thereby
    // known to the informer's own bot, while the waiting test pays it no attention.
    auto *recipient = qobject_cast<IInformerClient *>(
        getApplication()->createObject(IInformerClient::staticTypeName()));
    QVERIFY(recipient);
    recipient->setInformerID(informer->getId());
    recipient->setContactInfo(QStringLiteral("777"));
    dialog->setEditObjects(informer, nullptr);
    MessageBoxRecorder boxes;
    child<QPushButton>("btnTestTelgramm")->click();
    QPointer<TelegramBotClient> testBot = informer->getBot();
    QVERIFY(testBot);
    QVERIFY(service->waitForRequests(getUpdates, 1));
    feed(901, QStringLiteral("привет"));
    QTRY_COMPARE(textsTo(901).size(), 1);
    // While the test runs, the recipient's commands go unanswered.
    feed(777, QStringLiteral("/help"));
    // The message has been handled when feed returns; the pause leaves time for a wrong answer to
    // be sent.
    QTest::qWait(50);
    QCOMPARE(textsTo(777).size(), 0);

    // The settings area as the main window has it: a stack of pages, the editor current.
    std::unique_ptr<QStackedWidget> area;
    if (end == QLatin1String("hidden")) {
        area = std::make_unique<QStackedWidget>();
        // The stack becomes the parent of the shared editor and would delete it along with itself,
        // hence the guard below.
        area->addWidget(dialog);
        area->addWidget(new QWidget);
        area->setCurrentWidget(dialog);
        area->show();
    }
    // Declared after the stack, so it runs before the stack is destroyed, also when a failed check
    // leaves the function early. Removing a page from a QStackedWidget keeps its parent, so the
    // parent is cleared separately; that hides the editor, which is then shown again for the
    // following rows.
    const auto giveBack = qScopeGuard([this, &area] {
        if (!area)
            return;
        area->removeWidget(dialog);
        dialog->setParent(nullptr);
        dialog->show();
    });
    // Counted before the test is ended, so one more poll has to come from the bot that takes over.
    const int polls = service->requestsTo(getUpdates).size();
    if (end == QLatin1String("/End"))
        feed(901, QStringLiteral("/End"), QStringLiteral("Ivan"), true);
    else if (area)
        area->setCurrentIndex(1);
    else
        dialog->setEditObjects(other, nullptr);
    QTRY_VERIFY(!testBot);
    QVERIFY(informer->getBot());
    // Binding an informer does not give it a bot.
    QVERIFY(!other->getBot());
    QVERIFY(service->waitForRequests(getUpdates, polls + 1));
    const HttpResponder::Request poll = service->requestsTo(getUpdates).last();
    // The own bot uses the stored token and its usual timeout of 100, not the 1000 of the waiting
    // test.
    QVERIFY(poll.decodedPath().contains(token));
    QCOMPARE(poll.queryValue(QStringLiteral("timeout")), QStringLiteral("100"));
    // The own bot asks for the update after the last one the test has read: had ids 20, 21 and
    // "/End" as 22 been fed, it would ask for 23. An offset of 0 would bring the handled messages
    // up again.
    QCOMPARE(poll.queryValue(QStringLiteral("offset")), QString::number(nextUpdateId));
    feed(777, QStringLiteral("/help"));
    // One answer for two "/help" messages: the one sent during the test stays unanswered, the new
    // one is answered by the informer's own bot.
    QTRY_COMPARE(textsTo(777).size(), 1);
    // Nothing of the test is answered again.
    QCOMPARE(textsTo(901).size(), 1);
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here, below the class.
VELTONIMAR_TEST_MAIN(TestTelegramInformerDialog)
#include "tst_telegraminformerdialog.moc"
