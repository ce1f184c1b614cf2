/*
 * Edits one Telegram informer and tests its connection. setObject binds it, onChanged copies it
 * into the form, and save writes the form back; the chat is held in formChatId and formChatName,
 * because the name label also shows other text. A test either sends to the stored chat or gives
 * the informer a temporary bot and waits for somebody to write; the first chat to do so becomes
 * the candidate, which the operator adopts through acceptCandidateChat. testBot, testInformer and
 * testToken describe that waiting test, and endWaitingTest returns the informer to a bot of its
 * own. Sending can run the event loop, so state is checked again afterwards.
 */
#include "informers/forms/telegraminformerdialog.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/programstart.h"
#include "informers/informermessage.h"
#include "informers/telegrambotclient.h"
#include "informers/telegraminformer.h"
#include "model/applicationhooks.h"
#include "ui_telegraminformerdialog.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QFile>
#include <QHideEvent>
#include <QTimer>

namespace {

QString boxTitle()
{
    return QStringLiteral("Проверка соединения Телеграм");
}

QString noChatText()
{
    return TelegramInformer::noChatText();
}

QString timeStamp()
{
    return clockNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss  "));
}

QString logName()
{
    return TelegramInformer::logName();
}

} // namespace

TelegramInformerDialog::TelegramInformerDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::TelegramInformerDialog)
{
    ui->setupUi(this);
    // This slot's name does not follow the on_object_signal pattern that setupUi connects by
    // itself, so it is connected by hand; the on_btn slots depend on their widgets keeping their
    // names.
    connect(ui->btnAcceptChat, &QPushButton::clicked, this,
            &TelegramInformerDialog::acceptCandidateChat);
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    onChanged();
    onUserChanged();
}

TelegramInformerDialog::~TelegramInformerDialog() = default;

TelegramInformerDialog *TelegramInformerDialog::instance()
{
    return IBaseDialog::sharedInstance<TelegramInformerDialog>();
}

void TelegramInformerDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setObject(qobject_cast<TelegramInformer *>(object));
}

void TelegramInformerDialog::setObject(TelegramInformer *newInformer)
{
    if (informer == newInformer)
        return;
    if (informer)
        disconnect(informer, nullptr, this, nullptr);
    informer = newInformer;
    // Leaving the informer of a waiting test ends the test; a candidate found for one
    // informer is never offered to another.
    if (testInformer != newInformer) {
        // The test's bot belongs to testInformer, not to the informer being bound, so
        // endWaitingTest works on the one left behind.
        endWaitingTest();
        forgetCandidate();
    }
    if (newInformer) {
        connect(newInformer, &IDBParamContainer::changed, this, &TelegramInformerDialog::onChanged,
                Qt::UniqueConnection);
        // If the object is destroyed without a deleted signal, onChanged finds no informer and
        // empties the form.
        connect(newInformer, &QObject::destroyed, this, &TelegramInformerDialog::onChanged,
                Qt::UniqueConnection);
        // An informer deleted elsewhere stays in memory out of use: the editor lets it go,
        // so that nothing is saved into it.
        connect(newInformer, &IDBParamContainer::deleted, this, [this] { setObject(nullptr); });
    }
    onChanged();
    onUserChanged();
}

bool TelegramInformerDialog::mayEdit() const
{
    return informer && User::currentUser() && User::currentUser()->canEditInformers();
}

bool TelegramInformerDialog::currentUserMayEdit() const
{
    return User::currentUser() && User::currentUser()->canEditInformers();
}

void TelegramInformerDialog::save()
{
    if (!informer || !mayWriteNow())
        return;
    // The values are read before the first setter runs: a setter may refresh the form.
    const QString token = ui->edtTelegramToken->text();
    const qint64 chatId = formChatId;
    // An unset chat has no name; the label's "not set" text is no data.
    const QString chatName = chatId == 0 ? QString() : formChatName;
    const bool active = ui->chkTelegramActive->isChecked();
    const bool perDevice = ui->chkCmdAllIndividualMessage->isChecked();
    const QString caption = ui->edtNameTelegram->text();
    TelegramInformer *target = informer.data();
    // A change reported by setTokenApi runs onChanged, which reloads formChatId from the informer;
    // without the local copies a newly accepted chat would be lost before setChatId.
    target->setTokenApi(token);
    target->setChatId(chatId);
    target->setChatName(chatName);
    target->setActive(active);
    target->setCmdAllIndividualMessage(perDevice);
    target->setCaption(caption);
}

void TelegramInformerDialog::onChanged()
{
    if (TelegramInformer *current = informer.data()) {
        ui->chkTelegramActive->setChecked(current->isInformerActive());
        ui->chkCmdAllIndividualMessage->setChecked(current->getCmdAllIndividualMessage());
        ui->edtNameTelegram->setText(current->getCaption());
        ui->edtTelegramToken->setText(current->getTokenApi());
        formChatId = current->getChatId();
        formChatName = current->getChatName();
    } else {
        ui->chkTelegramActive->setChecked(false);
        ui->chkCmdAllIndividualMessage->setChecked(false);
        ui->edtNameTelegram->clear();
        ui->edtTelegramToken->clear();
        formChatId = 0;
        formChatName.clear();
    }
    showChat();
    showCandidate();
    // The clear and accept buttons depend on the chat values as well as on the rights, so they are
    // set again after a refill.
    onUserChanged();
}

void TelegramInformerDialog::showChat()
{
    ui->lblChatId->setText(QString::number(formChatId));
    // The text for an unset chat needs both id 0 and an empty name; a chat 42 without a name shows
    // an empty label instead.
    if (!informer)
        ui->lblDefaultChatName->clear();
    else if (formChatId == 0 && formChatName.isEmpty())
        ui->lblDefaultChatName->setText(noChatText());
    else
        ui->lblDefaultChatName->setText(formChatName);
}

void TelegramInformerDialog::showCandidate()
{
    // Chat id 0 stands for no candidate; an accepted one is remembered for the replies but no
    // longer offered.
    if (candidateChat == 0 || candidateAccepted) {
        ui->lblCandidateChat->clear();
        return;
    }
    // The name goes in last, so percent signs in it are not taken for placeholders by a further
    // arg call.
    ui->lblCandidateChat->setText(QStringLiteral("Написал чат %1 (%2): назначить его чатом по "
                                                 "умолчанию?")
                                      .arg(candidateChat)
                                      .arg(candidateName));
}

// Needed before a new test: a candidate left over would make onTestUpdate ignore everyone but the
// old chat.
void TelegramInformerDialog::forgetCandidate()
{
    candidateChat = 0;
    candidateName.clear();
    candidateAccepted = false;
    showCandidate();
}

void TelegramInformerDialog::onUserChanged()
{
    const bool allowed = mayEdit();
    ui->chkTelegramActive->setEnabled(allowed);
    ui->chkCmdAllIndividualMessage->setEnabled(allowed);
    ui->btnTelegramDelete->setEnabled(allowed);
    ui->btnTokenOk->setEnabled(allowed);
    // A waiting test keeps the button off for its first seconds.
    ui->btnTestTelgramm->setEnabled(allowed && !(testTimer && testTimer->isActive()));
    ui->edtNameTelegram->setReadOnly(!allowed);
    ui->edtTelegramToken->setReadOnly(!allowed);
    ui->btnClearChatId->setEnabled(allowed && formChatId != 0);
    // testInformer stays set after the test has ended, so a candidate can still be accepted then,
    // as long as its informer is bound.
    ui->btnAcceptChat->setEnabled(allowed && testInformer == informer && candidateChat != 0
                                  && !candidateAccepted);
    ui->lblChatId->setEchoMode(allowed ? QLineEdit::Normal : QLineEdit::Password);
}

void TelegramInformerDialog::on_btnTelegramDelete_clicked()
{
    if (!mayEdit())
        return;
    TelegramInformer *doomed = informer.data();
    // The id is read first, because afterwards the object may be out of use; lookupObject then
    // tells a deletion from a declined question. If the deleted signal has already unbound the
    // editor, informer differs from doomed and nothing is left to do.
    const int id = doomed->getId();
    confirmDeleteApplicationObject(doomed);
    // Deleted: the editor shows nothing of it any more.
    if (informer == doomed && lookupObject(id) != doomed)
        setObject(nullptr);
}

void TelegramInformerDialog::on_btnTokenOk_clicked()
{
    if (!mayEdit())
        return;
    save();
    TelegramInformer *current = informer.data();
    if (!current)
        return;
    if (current->getBot())
        current->deleteBot();
    // A waiting test ends here, and the chat it found is no longer offered.
    if (testInformer == current) {
        // A cleared testBot makes a later endWaitingTest return at once, leaving the informer's
        // new bot alone.
        testBot = nullptr;
        forgetCandidate();
        onUserChanged();
    }
    // No log row: this message is no notification. The informer makes its own bot with the
    // saved token, which polls and answers commands from now on.
    current->sendInfo(
        nullptr,
        {InformerMessage(nullptr, QStringLiteral("Настройка окончена, телеграм бот запущен"))});
    // Without a default chat the message has nowhere to go: the result says so.
    if (current->getChatId() == 0 && current->isInformerActive())
        ui->lblResult->setText(timeStamp() + noChatText());
}

void TelegramInformerDialog::on_btnClearChatId_clicked()
{
    if (!mayEdit())
        return;
    // Stored at once, without waiting for save. The setter comes first because a change it reports
    // reloads the form through onChanged; the lines after it then clear whatever came back, such
    // as the old name.
    informer->setChatId(0);
    formChatId = 0;
    formChatName.clear();
    ui->btnClearChatId->setEnabled(false);
    ui->lblDefaultChatName->setText(noChatText());
    ui->lblChatId->setText(QStringLiteral("0"));
    ui->lblLastReadCommand->clear();
}

void TelegramInformerDialog::on_btnTestTelgramm_clicked()
{
    const QString typedToken = ui->edtTelegramToken->text();
    if (typedToken.isEmpty()) {
        messageBoxes()->warning(
            this, boxTitle(),
            QStringLiteral("Следует задать токен для подключения.\nСледут зайти в телеграмме в "
                           "BotFather\n /mybots - Выберите своего бота и найдете в его настройках "
                           "токен"));
        return;
    }
    if (!ui->chkTelegramActive->isChecked()) {
        messageBoxes()->warning(this, boxTitle(), QStringLiteral("Соединение не активно."));
        return;
    }
    if (!mayEdit())
        return;
    TelegramInformer *current = informer.data();
    if (current->getBot())
        current->deleteBot();
    // An earlier test ends here without resumeOwnBot: its bot has been deleted and the next test
    // follows directly.
    testBot = nullptr;
    forgetCandidate();
    // The stored chat is used only with the stored token. With chat 42 stored and another token
    // typed, the test waits for a message instead and runs a bot on the typed token.
    if (current->getChatId() != 0 && typedToken == current->getTokenApi())
        testKnownChat();
    else
        startWaitingTest(typedToken);
    onUserChanged();
}

void TelegramInformerDialog::testKnownChat()
{
    TelegramInformer *current = informer.data();
    // Unlike the waiting test, this one uses the informer's own bot, so testBot stays null and
    // there is nothing to undo.
    TelegramBotClient *bot = current->ensureBot();
    connect(bot, &TelegramBotClient::trace, this, &TelegramInformerDialog::traceMessage,
            Qt::UniqueConnection);
    QPointer<TelegramInformerDialog> self(this);
    TelegramAnswer answer;
    bot->sendMessage(QVariant(current->getChatId()),
                     QStringLiteral("Вельтонимар ЗРВ: Проверка отправки сообщения в ранее "
                                    "доступный чат.."),
                     0, TelegramBotClient::PlainText, QString(), &answer);
    // The wait ran the event loop: this editor may be gone.
    if (!self)
        return;
    if (answer.ok) {
        ui->lblResult->setText(QStringLiteral("Ok"));
        messageBoxes()->information(this, boxTitle(), QStringLiteral("Сообщение отправлено."));
        return;
    }
    showError(answer.error);
    messageBoxes()->warning(this, boxTitle(),
                            QStringLiteral("Сообщение не отправлено.\n") + ui->lblResult->text());
}

void TelegramInformerDialog::startWaitingTest(const QString &typedToken)
{
    messageBoxes()->information(this, boxTitle(),
                                QStringLiteral("Чат по умолчанию не назначен.\nДля проверки "
                                               "следует написать в чат телеграма любое "
                                               "сообщение."));
    // The box may have waited for the operator: the informer may be gone or another bound.
    TelegramInformer *current = informer.data();
    if (!current || !mayEdit())
        return;
    // Makes the next message bring the greeting instead of being read as a command.
    helloSent = false;
    auto *client = new TelegramBotClient(typedToken);
    // The informer holds the client from here on and testBot only refers to it; endWaitingTest
    // compares the two to learn whether the test's bot is still in use.
    current->setBot(client);
    testBot = client;
    testInformer = current;
    testToken = typedToken;
    // The bot is the informer's and may outlive this editor.
    QPointer<TelegramInformerDialog> self(this);
    // The client is the context object, so these two connections last as long as it does and not
    // as long as the editor; the lambdas therefore check self.
    connect(client, &TelegramBotClient::errorOccurred, client, [self](const QString &text) {
        if (self)
            self->onTestError(text);
    });
    connect(client, &TelegramBotClient::newUpdate, client, [self](const TelegramUpdate &update) {
        if (self)
            self->onTestUpdate(update);
    });
    connect(client, &TelegramBotClient::trace, this, &TelegramInformerDialog::traceMessage,
            Qt::UniqueConnection);
    client->startPolling(1000, 100, 0);
    if (!testTimer) {
        testTimer.reset(new QTimer);
        connect(testTimer.get(), &QTimer::timeout, this, &TelegramInformerDialog::on_tstTelegTimer,
                Qt::UniqueConnection);
    }
    ui->btnTestTelgramm->setEnabled(false);
    // QTimer repeats, so on_tstTelegTimer stops it after the first 5000 ms; polling goes on after
    // the button is enabled again.
    testTimer->start(5000);
}

void TelegramInformerDialog::showError(const QString &errorText)
{
    QString explanation = TelegramInformer::errorExplanation(errorText);
    if (explanation.isEmpty())
        explanation = errorText;
    ui->lblResult->setText(timeStamp() + explanation);
}

void TelegramInformerDialog::onTestError(const QString &text)
{
    showError(text);
    ui->lblLastReadCommand->clear();
}

void TelegramInformerDialog::answerTestChat(qint64 chatId, const QString &text)
{
    // The test may have ended while an earlier send ran the event loop; nothing is sent then, and
    // callers need no check of their own.
    if (!testBot)
        return;
    TelegramAnswer answer;
    testBot->sendMessage(QVariant(chatId), text, 0, TelegramBotClient::PlainText, QString(),
                         &answer);
}

void TelegramInformerDialog::onTestUpdate(const TelegramUpdate &update)
{
    // Drops what was written before the program started, which Telegram may still deliver: with a
    // start at second 1000, a message of 999 is ignored and one of 1000 passes.
    if (update.kind != QLatin1String("message")
        || update.date < quint32(programStartTime().toSecsSinceEpoch()))
        return;
    // The test speaks only for the informer it was started for, and only with the chat
    // that wrote first; a stranger's later messages get no answer.
    if (!informer || informer != testInformer || !testBot)
        return;
    if (candidateChat == 0) {
        candidateChat = update.chatId;
        candidateName = update.firstName;
        candidateAccepted = false;
    } else if (update.chatId != candidateChat) {
        writeDebugLog(QStringLiteral("Test: message of chat %1 ignored, the test talks to chat %2")
                          .arg(update.chatId)
                          .arg(candidateChat),
                      logName());
        return;
    }
    ui->lblResult->setText(QStringLiteral("Ok"));
    ui->lblLastReadCommand->setText(timeStamp() + update.text);
    showCandidate();
    onUserChanged();

    const qint64 chat = update.chatId;
    QPointer<TelegramInformerDialog> self(this);
    // The first message, whatever it says, brings the greeting and is not read as a command: an
    // opening /End does not end the test.
    if (!helloSent) {
        writeDebugLog(QStringLiteral("Send Hello String.."), logName());
        const QString greeting = QStringLiteral("Вельтонимар ЗРВ: Приветствую Вас!");
        QFile picture(QStringLiteral(":/img/velto.png"));
        if (picture.open(QIODevice::ReadOnly)) {
            writeDebugLog(QStringLiteral("Send Photo Hello String.."), logName());
            testBot->sendPhoto(QVariant(chat), picture.readAll(), greeting);
        } else {
            writeDebugLog(QStringLiteral("Error open hello image file"), logName());
            writeDebugLog(QStringLiteral("Send ONLY Hello String.."), logName());
            answerTestChat(chat, greeting);
        }
        if (!self)
            return;
        QCoreApplication::processEvents();
        // processEvents can destroy the editor or end the test: self covers the first case,
        // answerTestChat the second.
        if (!self)
            return;
        answerTestChat(chat,
                       QStringLiteral("Для сохранения настроек введите /Сохранить или "
                                      "/Save\nДля завершения теста введите /End"));
        if (self)
            helloSent = true;
        return;
    }

    const QString command = update.text.trimmed();
    const auto is = [&command](const QString &word) {
        return command.compare(word, Qt::CaseInsensitive) == 0;
    };
    if (is(QStringLiteral("/Save")) || is(QStringLiteral("/Сохранить"))) {
        // Only the operator adopts a chat, in this editor.
        if (candidateAccepted)
            answerTestChat(chat,
                           QStringLiteral("Ок. Сохранено. Введите /End для завершения "
                                          "теста."));
        else
            answerTestChat(chat,
                           QStringLiteral("Чат назначит оператор в настройках программы. "
                                          "Введите /End для завершения теста."));
    } else if (is(QStringLiteral("/End"))) {
        // Ends the polling but keeps the candidate, so the operator can still accept the chat
        // afterwards.
        endWaitingTest();
    } else {
        answerTestChat(chat,
                       QStringLiteral("VTNZRW: ") + update.text
                           + QStringLiteral(" - Неизвестная команда."));
    }
}

void TelegramInformerDialog::endWaitingTest()
{
    TelegramBotClient *bot = testBot.data();
    TelegramInformer *owner = testInformer.data();
    // Cleared first, so that a second call, for example a hidden editor after /End, finds no test
    // and returns.
    testBot = nullptr;
    if (!bot || !owner)
        return;
    // An offset counts the updates of one bot; if the test ran on a token other than the stored
    // one, its value means nothing to the informer's own bot and 0 is passed.
    qint64 offset = 0;
    if (owner->getBot() == bot) {
        // The same bot goes on after the updates the test has read, so that what was
        // written to the test is not taken for commands.
        if (testToken == owner->getTokenApi())
            offset = bot->nextOffset();
        // Cuts off all receivers before the deletion, so that a late error or update no longer
        // reaches the test.
        disconnect(bot, nullptr, nullptr, nullptr);
        owner->deleteBot();
    }
    owner->resumeOwnBot(offset);
}

void TelegramInformerDialog::hideEvent(QHideEvent *event)
{
    // The isHidden test below is true when the editor itself was hidden; if only a window around
    // it was, it is false and the test goes on.
    IBaseDialog::hideEvent(event);
    // Another page of the settings area took its place: the waiting test ends with the
    // editor. A window minimised or hidden to the tray keeps it running.
    if (!event->spontaneous() && isHidden())
        endWaitingTest();
}

void TelegramInformerDialog::acceptCandidateChat()
{
    if (!mayEdit() || informer != testInformer || candidateChat == 0 || candidateAccepted)
        return;
    // save reads the chat from these two members, so they are set before it; candidateAccepted is
    // too, so that a refresh caused by a setter does not offer the chat again.
    formChatId = candidateChat;
    formChatName = candidateName;
    candidateAccepted = true;
    showChat();
    showCandidate();
    // Writes the whole form, not just the chat, so a token typed for the test is stored with it.
    save();
    onUserChanged();
    // Sends nothing if the test has already ended, since testBot is null then.
    answerTestChat(candidateChat,
                   QStringLiteral("Ок. Сохранено. Введите /End для завершения теста."));
}

void TelegramInformerDialog::on_telegramNewEvent(const QString &) { }

void TelegramInformerDialog::on_tstTelegTimer()
{
    qCDebug(logCategoryInfo()) << "TelegramInformerDialog::on_tstTelegTimer()+++";
    if (testTimer)
        testTimer->stop();
    ui->btnTestTelgramm->setEnabled(mayEdit());
    qCDebug(logCategoryInfo()) << "TelegramInformerDialog::on_tstTelegTimer()---";
}

void TelegramInformerDialog::traceMessage(const QString &text)
{
    // The bot hands out its trace with the token masked.
    qCDebug(logCategoryInfo()).noquote()
        << QStringLiteral("TelegramInformerDialog::traceMessage ") + text;
}
