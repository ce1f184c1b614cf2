#pragma once

#include "informers/iinformer.h"
#include "informers/telegrambotclient.h"

#include <QPointer>
#include <QString>
#include <QStringList>

// The informer that delivers notifications as messages of a Telegram bot: one text message
// per batch, to the recipient's chat or to the default chat. Its bot also answers the status
// commands typed in the chats it knows (its default chat and the chats of its recipients).
//
// The bot client is made by the first send (or handed over by the editor's connection test)
// and kept until the informer goes or the editor replaces it. The token is stored scrambled
// and never reaches a log or the journal in clear.
class TelegramInformer : public IInformer
{
    Q_OBJECT
public:
    TelegramInformer();
    ~TelegramInformer() override;

    static const QString &staticTypeName(); // "TelegramInformer"
    const QString &getTypeName() const override { return staticTypeName(); }
    // The one editor of all informers of this kind, installed by the forms above.
    IBaseDialog *getDialog() override { return Windows::dialog(); }
    using Windows = ObjectWindows<TelegramInformer>;

    // The plain token; the stored value is its scrambled form.
    QString getTokenApi() const;
    // Stores the scrambled token when it changed, journaled with both values as "***".
    // A running bot keeps the token it was made with.
    void setTokenApi(const QString &plainToken);
    qint64 getChatId() const { return chatid.value; }
    void setChatId(qint64 id);
    QString getChatName() const { return chatName.value; }
    void setChatName(const QString &name);
    bool getCmdAllIndividualMessage() const { return cmdAllIndividualMessage.value; }
    void setCmdAllIndividualMessage(bool on);

    TelegramBotClient *getBot() const { return bot.data(); }
    // Makes the client this informer's bot; a bot set before is dropped (callers delete it
    // first with deleteBot).
    void setBot(TelegramBotClient *client);
    // Stops the bot's poll at once and deletes it once control is back in the event loop.
    void deleteBot();
    // The informer's own bot, made as the first send makes it (with the stored token, its
    // notifications connected to this informer, the long poll running) when there is none.
    TelegramBotClient *ensureBot();
    // Gives an informer that is active, not deleted and has a token its own bot again, as
    // ensureBot makes it, with the long poll continuing at offset (0: whatever the service
    // holds); nothing when it has a bot. The editor's waiting test calls it when it ends.
    void resumeOwnBot(qint64 offset = 0);

    // One message to the recipient's chat (the default chat without a recipient or when
    // its contact is no chat id): the first message's heading and text and, for n > 1
    // messages, "(+n-1)". Only the program's first Telegram message carries the help hint.
    // The outcome reaches the sent-message log when the service has answered.
    void sendInfo(IInformerClient *client, const QList<InformerMessage> &messages) override;

    // Chats whose commands the bot answers: the default chat (when not 0) and the chat of
    // every recipient bound to this informer, worked out anew at each call.
    bool isKnownChat(qint64 chatId) const;
    // The contact read as a decimal chat id (negative for groups); false when it is none.
    static bool readChatId(const QString &contact, qint64 *chatId);

    static void filterText(QString &text);

    // Whether the next Telegram message of the run carries the help hint; set when the
    // program starts.
    static bool helpHintPending();
    static void setHelpHintPending(bool pending);

public slots:
    // The bot's trace goes to the "Telegram" log.
    void traceMessage(const QString &text);
    // The bot's errors go to the "telegram" log with what they mean for the user.
    void botErrorEvent(const QString &text);
    // Answers a command typed in a known chat.
    void botNewMessage(const TelegramUpdate &update);
    void cmdGetAll(QStringList &list, bool full = false);
    void cmdGetAlarm(QStringList &list, bool full = false, bool alarmOnly = false);
    void cmdGetDevice(int number, QStringList &list, bool full = false);

public:
    // The explanation of a bot error for the user; empty when there is none.
    static QString errorExplanation(const QString &errorText);
    // Log names: "telegram" for the informer's own lines, "Telegram" for the bot's trace.
    static QString logName();
    // The text of an informer without default chat, also the reason of a message that has
    // no chat to go to.
    static QString noChatText();
    static QString traceLogName();

    Params::telegramInformer_tokenApi tokenApi;
    Params::telegramInformer_chatid chatid;
    Params::telegramInformer_chatName chatName;
    Params::telegramInformer_cmdAllIndividualMessage cmdAllIndividualMessage;

private:
    TelegramBotClient *createBot(qint64 offset = 0);
    // Sends every text as its own message to the chat, each waiting for the service.
    void answer(qint64 chatId, const QStringList &texts, int flags);

    QPointer<TelegramBotClient> bot;
    mutable QString tokenSource;
    mutable QString tokenCache;
};
