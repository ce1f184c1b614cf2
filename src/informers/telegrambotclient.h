#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>

class HttpExchange;

// One update of the bot, with the fields the program reads taken out of the service's JSON.
struct TelegramUpdate
{
    qint64 updateId = 0;
    // The update's kind: the name of its one field besides "update_id" ("message",
    // "edited_message", "callback_query", ...).
    QString kind;
    // Of a message: its "date" (seconds since 1970), "text" (hasText false when there is
    // none), the "id" and "first_name" of its "chat".
    quint32 date = 0;
    bool hasText = false;
    QString text;
    qint64 chatId = 0;
    QString firstName;
    QJsonObject raw;

    static TelegramUpdate fromJson(const QJsonObject &object);
};

// What a send that waits learns of the service's answer.
struct TelegramAnswer
{
    // False when no answer came in time (or at all).
    bool answered = false;
    // The service accepted the request ("ok": true).
    bool ok = false;
    int httpStatus = 0;
    // The error text as the error notification carries it; empty when ok.
    QString error;
    QJsonObject result;
};

// The program's own client of the Telegram Bot API. Every request goes to
// apiBase + "/bot" + token + "/" + method; the base is the settings key "Telegram/apiUrl"
// (default "https://api.telegram.org"), read when the client is made.
//
// Each request goes over a connection of its own and reaches the service at most once: a
// service that closes the connection without an answer, or holds it past the time-out,
// fails that request ("Size=0"); a message is never sent twice.
//
// The token is a secret: it is part of every request address, so every text the client
// hands out (trace, errors) passes through one masking step that shows it as "***".
//
// The long poll asks getUpdates again and again, each time continuing after the last update
// seen, and emits newUpdate once per update, in order. Sends either return at once (the reply
// is finished in the event loop) or wait for the service's answer in a nested event loop,
// at most answerTimeout() ms. Texts travel as form values of a POST body, percent-encoded
// byte by byte, so "%", "+" and "&" in a text reach the chat as they are.
//
// The client's error notification carries a text whose last blank-separated word is
// "Size=0" when the service gave no answer at all (no connection, time-out) and the
// service's own description ("Unauthorized", "Bad Request: chat not found") otherwise.
class TelegramBotClient : public QObject
{
    Q_OBJECT
public:
    enum SendFlag { PlainText = 0, Markdown = 1 };

    explicit TelegramBotClient(const QString &token, QObject *parent = nullptr);
    ~TelegramBotClient() override;

    static QString apiUrlSettingKey(); // "Telegram/apiUrl"
    static QString defaultApiUrl(); // "https://api.telegram.org"

    // The address of a Bot API method for this client's token. Never log it.
    QUrl methodUrl(const QString &method) const;
    // The text with every occurrence of the token (plain or percent-encoded) shown as "***".
    QString masked(const QString &text) const;

    // Starts asking for updates: timeout in seconds, at most limit updates per answer, and
    // the first update id wanted (0: whatever the service holds). All update kinds are
    // asked for. A running poll goes on unchanged.
    void startPolling(int timeoutSeconds = 100, int limit = 100, qint64 offset = 0);
    // No further updates are emitted; immediately aborts the request in flight, otherwise
    // it is left to end on its own and its updates are dropped.
    void stopPolling(bool immediately);
    bool isPolling() const { return polling; }
    // The offset the next getUpdates asks with (the last update id seen + 1).
    qint64 nextOffset() const { return offset; }

    // sendMessage with chat_id and text, and parse_mode "Markdown" for flags Markdown;
    // a reply-to id other than 0 and a keyboard (a JSON text) are passed when given. With an
    // answer record the call waits for the answer and fills the record; without one it
    // returns at once. True when the request was handed to the network (with an answer
    // record: when the service accepted it).
    bool sendMessage(const QVariant &chatId, const QString &text, qint64 replyToMessageId = 0,
                     int flags = PlainText, const QString &replyKeyboard = QString(),
                     TelegramAnswer *answer = nullptr);
    // As above without waiting: the call returns at once and done runs with the answer
    // once the service has answered (or the request failed); not at all when the client
    // is deleted first. Gives the request's exchange, which lives until the answer is read
    // (HttpExchange::requestSent tells whether the request has gone out meanwhile).
    using AnswerHandler = std::function<void(const TelegramAnswer &answer)>;
    QPointer<HttpExchange> sendMessage(const QVariant &chatId, const QString &text, int flags,
                                       const AnswerHandler &done);
    // sendPhoto with chat_id, the picture as a file part "photo" and the caption.
    bool sendPhoto(const QVariant &chatId, const QByteArray &picture, const QString &caption,
                   qint64 replyToMessageId = 0, int flags = PlainText,
                   const QString &replyKeyboard = QString(), TelegramAnswer *answer = nullptr);

    // How long a send that waits (and any request but the long poll) may take; 30 s.
    int answerTimeout() const { return answerTimeoutMs; }
    void setAnswerTimeout(int milliseconds) { answerTimeoutMs = milliseconds; }
    // The pause before the long poll asks again after a failed request; 5 s.
    int pollRetryInterval() const { return pollRetryMs; }
    void setPollRetryInterval(int milliseconds) { pollRetryMs = milliseconds; }
    // While the service refuses the token (401, 404), asking again every few seconds only
    // fills the logs: the pause after a refusal starts at the retry interval and doubles at
    // each refusal in a row, up to 10 minutes; an accepted poll ends it, and a new token
    // means a new client. Measured on the program's clock. 0 while the token is accepted.
    int refusedPause() const { return refusedPauseMs; }
    static constexpr int maxRefusedPauseMs = 600000;

signals:
    void newUpdate(const TelegramUpdate &update);
    void errorOccurred(const QString &text);
    void trace(const QString &text);

private:
    void requestUpdates();
    // The retry timer: asks again once the pause is over on the program's clock.
    void retryWhenDue();
    void onUpdatesFinished(HttpExchange *reply);
    HttpExchange *post(const QString &method, const QByteArray &contentType,
                       const QByteArray &body);
    QByteArray messageBody(const QVariant &chatId, const QString &text, qint64 replyToMessageId,
                           int flags, const QString &replyKeyboard);
    bool finishSend(const QString &method, HttpExchange *reply, TelegramAnswer *answer,
                    const AnswerHandler &done = AnswerHandler());
    // Reads a finished exchange; false with the error text when the request failed.
    TelegramAnswer readReply(const QString &method, HttpExchange *reply);
    void traceText(const QString &text);
    void errorText(const QString &text);

    QString token;
    QString apiBase;
    QPointer<HttpExchange> pollReply;
    QTimer retryTimer;
    bool polling = false;
    int pollTimeout = 100;
    int pollLimit = 100;
    qint64 offset = 0;
    int answerTimeoutMs = 30000;
    int pollRetryMs = 5000;
    int refusedPauseMs = 0;
    // When the pause after the last failed poll ends, and how long it was.
    QDateTime retryAt;
    qint64 retryPauseMs = 0;
};

Q_DECLARE_METATYPE(TelegramUpdate)
