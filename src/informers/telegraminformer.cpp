/*
 * Delivers the program's notifications to Telegram chats and answers commands that come from them.
 * sendInfo turns a batch into one text, gets the bot through ensureBot, sends without waiting and
 * records the outcome when the answer comes. In the other direction the bot's newUpdate signal
 * reaches botNewMessage, which drops what is old or from an unknown chat, parses the command and
 * replies through answer. Both directions share the one TelegramBotClient in bot, which this class
 * creates and deletes; since replies wait in nested event loops, bot can become null during a
 * call. The hint about the help command is a single flag for all informers of the process.
 */
#include "informers/telegraminformer.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programstart.h"
#include "base/scrambler.h"
#include "informers/iinformerclient.h"
#include "informers/telegramtexts.h"
#include "model/ibaseobjectfactory.h"
#include "net/httpexchange.h"

#include <QCoreApplication>
#include <QDateTime>

#include <memory>

namespace {

// Makes Telegram informers and puts the kind into the menu of informer kinds.
class TelegramInformerFactory : public IBaseObjectFactory
{
public:
    TelegramInformerFactory()
    {
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("Informers"), QStringLiteral("Сервис оповещения Телеграм"));
    }
    IDBParamContainer *create() override { return new TelegramInformer(); }
    const QString &getTypeName() const override { return TelegramInformer::staticTypeName(); }
};

// Constructed with the static objects, and its constructor registers the kind. It must therefore
// not rely on anything that is set up only later in main().
TelegramInformerFactory telegramInformerFactory;

// The flag lives inside the function, so it is initialised at first use whatever the order of
// static objects. It starts true, and the reference lets callers read and set it.
bool &helpHint()
{
    static bool pending = true;
    return pending;
}

QString helpHintText()
{
    return QStringLiteral("\nДля помощи по командам введите /help или /?");
}

} // namespace

TelegramInformer::TelegramInformer()
{
    addParam(&tokenApi);
    addParam(&chatid);
    addParam(&chatName);
    addParam(&cmdAllIndividualMessage);
}

TelegramInformer::~TelegramInformer()
{
    if (bot) {
        // Signals are blocked first because stopPolling emits a trace, which would otherwise reach
        // traceMessage of an object already in destruction. The client has no parent, so it is
        // deleted here; its own destructor aborts a poll still in flight.
        bot->blockSignals(true);
        bot->stopPolling(false);
        delete bot.data();
    }
}

const QString &TelegramInformer::staticTypeName()
{
    static const QString key = QStringLiteral("TelegramInformer");
    return key;
}

QString TelegramInformer::noChatText()
{
    return QStringLiteral("Чат по умолчанию не задан.");
}

QString TelegramInformer::logName()
{
    return QStringLiteral("telegram");
}

QString TelegramInformer::traceLogName()
{
    return QStringLiteral("Telegram");
}

bool TelegramInformer::helpHintPending()
{
    return helpHint();
}

void TelegramInformer::setHelpHintPending(bool pending)
{
    helpHint() = pending;
}

QString TelegramInformer::getTokenApi() const
{
    // The stored value may change behind the setter (a load, a serving workstation's
    // change): the cache follows the stored text.
    if (tokenSource != tokenApi.value || tokenCache.isNull()) {
        tokenSource = tokenApi.value;
        tokenCache = tokenApi.value.isEmpty() ? QString() : unscrambleText(tokenApi.value);
    }
    return tokenCache;
}

// The parameter holds the scrambled form only, and the comparison is made on that form too. A
// running bot keeps the token it was created with, so a new token takes effect only with a new
// client.
void TelegramInformer::setTokenApi(const QString &plainToken)
{
    const QString scrambled = scrambleText(plainToken);
    if (scrambled == tokenApi.value)
        return;
    tokenApi.setValueByUser(scrambled, nullptr, true);
}

void TelegramInformer::setChatId(qint64 id)
{
    chatid.setValue(id);
}

void TelegramInformer::setChatName(const QString &name)
{
    chatName.setValue(name);
}

void TelegramInformer::setCmdAllIndividualMessage(bool on)
{
    cmdAllIndividualMessage.setValue(on);
}

void TelegramInformer::setBot(TelegramBotClient *client)
{
    // The former client is neither stopped nor deleted here, only noted in the log. ensureBot and
    // resumeOwnBot therefore create a client only while bot is null.
    if (bot)
        qCDebug(logCategoryCritical()) << "Set telegrambotNotEmpty object!!!";
    bot = client;
}

void TelegramInformer::deleteBot()
{
    if (!bot)
        return;
    // The order matters: blocked signals keep the stop and requests still on their way out of this
    // informer's log. deleteLater is used because the call may come from inside one of the
    // client's own handlers or nested loops.
    bot->blockSignals(true);
    bot->stopPolling(true);
    bot->deleteLater();
    // Cleared at once, not when the deletion happens: answer() stops at the null, and ensureBot
    // makes a new client.
    bot = nullptr;
}

TelegramBotClient *TelegramInformer::ensureBot()
{
    return bot ? bot.data() : createBot();
}

// Starts polling again only if there is no bot, the informer is in use and a token is set. The
// offset lets the new client continue after the updates an earlier one has seen; 0 takes whatever
// the service holds.
void TelegramInformer::resumeOwnBot(qint64 offset)
{
    if (bot || isDeleted() || !isInformerActive() || getTokenApi().isEmpty())
        return;
    createBot(offset);
}

TelegramBotClient *TelegramInformer::createBot(qint64 offset)
{
    auto *client = new TelegramBotClient(getTokenApi());
    setBot(client);
    writeDebugLogByType(QStringLiteral("NewTelegramBot create"), 0);
    // The signals are connected before startPolling, which emits its first trace right away.
    connect(client, &TelegramBotClient::errorOccurred, this, &TelegramInformer::botErrorEvent,
            Qt::UniqueConnection);
    connect(client, &TelegramBotClient::newUpdate, this, &TelegramInformer::botNewMessage,
            Qt::UniqueConnection);
    connect(client, &TelegramBotClient::trace, this, &TelegramInformer::traceMessage,
            Qt::UniqueConnection);
    client->startPolling(100, 100, offset);
    QCoreApplication::processEvents();
    return client;
}

// Accepts a contact only if the whole text is a number: "-100200" is read, "@name" is not. On
// failure *chatId stays as it was, and a null pointer just asks whether the contact is readable.
bool TelegramInformer::readChatId(const QString &contact, qint64 *chatId)
{
    bool ok = false;
    const qint64 id = contact.toLongLong(&ok);
    if (ok && chatId)
        *chatId = id;
    return ok;
}

// A chat is known if it is this informer's default chat or the contact of a client assigned to
// this informer. This decides who gets answers to commands, so a chat of 0, meaning none, is not
// allowed to match as the default.
bool TelegramInformer::isKnownChat(qint64 chatId) const
{
    if (getChatId() != 0 && chatId == getChatId())
        return true;
    const int ownId = getId();
    bool known = false;
    IInformerClient::getList()->forEachType([&](IInformerClient *client) {
        qint64 id = 0;
        // The walk over the list is not broken off; once a match is found, the test on known skips
        // the work for the remaining clients.
        if (!known && client->getInformerID() == ownId && readChatId(client->getContactInfo(), &id)
            && id == chatId)
            known = true;
    });
    return known;
}

void TelegramInformer::filterText(QString &text)
{
    TelegramTexts::filterText(text);
}

// Only the first message's text is sent; the others appear as a number. The outcome is
// nevertheless recorded for the whole batch, and each refusal below, except for an empty batch,
// must do so before it returns.
void TelegramInformer::sendInfo(IInformerClient *client, const QList<InformerMessage> &messages)
{
    qCDebug(logCategoryInfo()).noquote()
        << "TelegramInformer::sendInfo " << messages.size() << "cnt"
        << clockNow().toString(QStringLiteral("hh:mm:ss.zzz"));
    if (messages.isEmpty()) {
        writeDebugLog(QStringLiteral("messages telegram is empty"), logName());
        return;
    }
    if (isDeleted()) {
        writeDebugLog(QStringLiteral("Informer is Deleted .."), logName());
        setMessageOutcome(messages, false, deletedReason());
        return;
    }
    const InformerMessage &first = messages.first();
    if (!isInformerActive()) {
        writeDebugLog(getCaption() + QStringLiteral("Messages: ") + first.getText()
                          + QStringLiteral("NOT Sending - Service is Deactivated"),
                      logName());
        setMessageOutcome(messages, false, inactiveReason());
        return;
    }
    if (first.getId() <= 0) {
        writeDebugLog(QStringLiteral("first messages telegram .. id<=0"), logName());
        setMessageOutcome(messages, false, QStringLiteral("Сообщение без номера"));
        return;
    }

    QString text;
    if (first.getEvent()) {
        text = first.getNotifyTypeName();
    } else {
        writeDebugLog(QStringLiteral("first messages telegram event is NULL"), logName());
        text = QStringLiteral("...");
    }
    text += QStringLiteral(". ") + first.getText() + QStringLiteral(". ");
    // A literal plus: the client encodes the whole text, so the chat shows "(+2)".
    if (messages.size() > 1)
        text += QStringLiteral("(+") + QString::number(messages.size() - 1) + QLatin1Char(')');

    // A client with a numeric contact gets its own chat. Without a client, or with a contact that
    // is not a number, the default chat is used.
    qint64 chat = getChatId();
    if (client && !readChatId(client->getContactInfo(), &chat))
        chat = getChatId();

    TelegramBotClient *sender = ensureBot();
    // Chat 0 is no chat: the service would only answer "chat not found". The bot still runs
    // and answers the commands of the chats it knows.
    if (chat == 0) {
        writeDebugLog(getCaption() + QStringLiteral(": ") + noChatText()
                          + QStringLiteral(" Messages: ") + first.getText(),
                      logName());
        setMessageOutcome(messages, false, noChatText());
        return;
    }
    // Comes after the check for a missing chat, so a message that is not sent does not use up the
    // hint. The flag is cleared before the answer is known: the hint goes with one message,
    // whether or not that one arrives.
    if (helpHint()) {
        text += helpHintText();
        helpHint() = false;
    }
    // The answer handler runs after sendInfo may have returned, so it holds its own copy of the
    // list and not the caller's reference.
    const QList<InformerMessage> batch = messages;
    // The handler needs the ticket, so beginDelivery has to come before sendMessage, but its check
    // needs the exchange that sendMessage returns. The shared holder solves this: both sides keep
    // it, and it is filled afterwards. The check gives true once the request has gone out or the
    // exchange no longer exists.
    auto exchange = std::make_shared<QPointer<HttpExchange>>();
    const quint64 ticket
        = beginDelivery(batch, [exchange] { return !*exchange || (*exchange)->requestSent(); });
    *exchange = sender->sendMessage(QVariant(chat), text, TelegramBotClient::PlainText,
                                    [batch, ticket](const TelegramAnswer &answer) {
                                        // Unless the end of the program has recorded it
                                        // already.
                                        if (endDelivery(ticket))
                                            setMessageOutcome(batch, answer.ok, answer.error);
                                    });
    // Handlers of waiting events run inside this call, so an incoming command may be handled
    // before sendInfo returns.
    QCoreApplication::processEvents();
}

void TelegramInformer::traceMessage(const QString &text)
{
    writeDebugLog(text, traceLogName(), 2);
}

// Goes by the last word of the client's error text: "getUpdates error 401: Unauthorized" gives the
// token hint, a text ending in "Size=0" the connection hint, and "chat not found" nothing. The
// results begin with a blank because they are appended to that text. A change of the client's
// wording must keep these last words.
QString TelegramInformer::errorExplanation(const QString &errorText)
{
    const QString last = errorText.split(QLatin1Char(' ')).last();
    if (last == QLatin1String("Size=0"))
        return QStringLiteral(" Хост не отвечает, проверьте соединение с интернет");
    if (last == QLatin1String("Unauthorized"))
        return QStringLiteral(" Ошибка авторизации/токена");
    return QString();
}

void TelegramInformer::botErrorEvent(const QString &text)
{
    // The client hands out its texts with the token masked.
    writeDebugLog(getCaption() + QStringLiteral(": ") + text + errorExplanation(text), logName());
}

void TelegramInformer::answer(qint64 chatId, const QStringList &texts, int flags)
{
    for (const QString &text : texts) {
        // An answer waits in a nested event loop, where the editor may take the bot away.
        if (!bot)
            return;
        // Passing a record makes each send wait, so the texts arrive in their order. The result is
        // not looked at here: a failure reaches the log through botErrorEvent, and the next text
        // is still tried.
        TelegramAnswer result;
        bot->sendMessage(QVariant(chatId), text, 0, flags, QString(), &result);
    }
}

// Runs the checks from cheap to costly and stays silent when one fails, so a stranger's chat gets
// no reply. The update counts as seen all the same, because the client has already moved its
// offset past it.
void TelegramInformer::botNewMessage(const TelegramUpdate &update)
{
    using TelegramTexts::Command;
    if (update.kind != QLatin1String("message"))
        return;
    // The service keeps updates while nobody asks for them, and the first poll can bring commands
    // from before the start. Those are dropped; one sent in the same second as the start is still
    // answered.
    if (update.date < quint32(programStartTime().toSecsSinceEpoch()))
        return;
    qCDebug(logCategoryInfo()).noquote()
        << clockNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
            + QStringLiteral(" Bot telegram recive message: ") + update.text;
    if (!isKnownChat(update.chatId) || !update.hasText)
        return;
    const Command command = TelegramTexts::parseCommand(update.text);
    QStringList texts;
    switch (command.kind) {
    case Command::None:
        return;
    case Command::Help:
        // The help goes out as plain text, while the other replies use Markdown below. Their texts
        // must be valid Markdown, since the service rejects a message whose markup it cannot
        // parse.
        answer(update.chatId, {TelegramTexts::helpText()}, TelegramBotClient::PlainText);
        return;
    case Command::All:
        cmdGetAll(texts, false);
        break;
    case Command::AllAll:
        cmdGetAll(texts, true);
        break;
    case Command::Alarm:
        cmdGetAlarm(texts, false, false);
        break;
    case Command::AlarmOnly:
        cmdGetAlarm(texts, false, true);
        break;
    case Command::Device:
        cmdGetDevice(command.number, texts, command.full);
        break;
    case Command::DeviceWithoutNumber:
        texts = QStringList {TelegramTexts::noDeviceNumberText()};
        break;
    }
    // An empty list sends nothing.
    answer(update.chatId, texts, TelegramBotClient::Markdown);
}

void TelegramInformer::cmdGetAll(QStringList &list, bool full)
{
    // Replaces the caller's list, as the two methods below do; nothing already in it is kept.
    list = TelegramTexts::allDevices(full, getCmdAllIndividualMessage());
}

void TelegramInformer::cmdGetAlarm(QStringList &list, bool full, bool alarmOnly)
{
    list = TelegramTexts::alarms(full, alarmOnly, getCmdAllIndividualMessage());
}

void TelegramInformer::cmdGetDevice(int number, QStringList &list, bool full)
{
    list = TelegramTexts::oneDevice(number, full);
}
