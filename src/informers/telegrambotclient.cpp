/*
 * Talks to the Telegram Bot API over HttpExchange: one long poll that keeps itself going, and
 * sends of texts and pictures beside it. requestUpdates starts an exchange; onUpdatesFinished
 * reads it and either asks again at once or arms retryTimer, whose retryWhenDue leads back to
 * requestUpdates. A send builds a body, hands it to post and ends in finishSend, which waits in a
 * nested event loop or leaves a callback. Both paths meet in readReply, which turns a finished
 * exchange into a TelegramAnswer and reports a failure. The poll's state is shared through polling
 * (the poll is wanted) and pollReply (a getUpdates is in flight), and no second poll request
 * starts while pollReply is set.
 */
#include "informers/telegrambotclient.h"

#include "base/clock.h"
#include "base/settingsfile.h"
#include "net/httpexchange.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrlQuery>

namespace {

const QByteArray formType = QByteArrayLiteral("application/x-www-form-urlencoded");

// One "key=value" pair of a form body; everything but the unreserved characters is
// percent-encoded, so "+" stays a plus and "%" a percent sign after decoding.
void addFormItem(QByteArray &body, const char *key, const QString &value)
{
    // The separator goes in front of each pair but the first, so the body has no trailing "&". The
    // key is added as it stands and must be plain ASCII without reserved characters; a value "a
    // b&c" becomes "a%20b%26c".
    if (!body.isEmpty())
        body += '&';
    body += key;
    body += '=';
    body += QUrl::toPercentEncoding(value);
}

// A chat is given either by number or by name. What reads as a 64-bit number is written in plain
// decimal digits; other content, such as "@channel", passes through as text.
QString chatIdText(const QVariant &chatId)
{
    bool isNumber = false;
    const qint64 id = chatId.toLongLong(&isNumber);
    return isNumber ? QString::number(id) : chatId.toString();
}

// The parts of a multipart/form-data body: their header lines and their content.
using FormParts = QList<QPair<QByteArray, QByteArray>>;

QByteArray textPartHead(const QByteArray &name)
{
    return "Content-Disposition: form-data; name=\"" + name + '"';
}

// The body and its content type; the boundary is one that no part holds.
QByteArray multipartBody(const FormParts &parts, QByteArray *contentType)
{
    QByteArray boundary;
    bool clash = true;
    // Draws a new random boundary until no part's content holds it. A picture is arbitrary bytes,
    // and a boundary inside it would end the part early for the receiver. Only the contents are
    // searched, not the header lines.
    while (clash) {
        boundary
            = "VeltonimarPart" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        clash = false;
        for (const auto &part : parts)
            clash = clash || part.second.contains(boundary);
    }
    // Multipart layout: "--boundary", the header lines, a blank line, the content, a line break.
    // The last boundary carries two more dashes, which tell the receiver that no part follows.
    QByteArray body;
    for (const auto &part : parts)
        body += "--" + boundary + "\r\n" + part.first + "\r\n\r\n" + part.second + "\r\n";
    body += "--" + boundary + "--\r\n";
    *contentType = "multipart/form-data; boundary=" + boundary;
    return body;
}

// The service refuses the token itself: 401 for a token it does not know, 404 for one that
// does not name a bot at all.
bool tokenRefused(const TelegramAnswer &answer)
{
    if (!answer.answered)
        return false;
    // The code in the JSON answer goes before the HTTP status; the status decides only when the
    // body has no "error_code", for instance when it is not a JSON object.
    const int code = answer.result.contains(QStringLiteral("error_code"))
        ? answer.result.value(QStringLiteral("error_code")).toInt()
        : answer.httpStatus;
    return code == 401 || code == 404;
}

} // namespace

TelegramUpdate TelegramUpdate::fromJson(const QJsonObject &object)
{
    TelegramUpdate update;
    update.raw = object;
    // Ids go through QVariant to 64 bits, because QJsonValue::toInt would give its default for a
    // number beyond the int range, and chat ids can lie beyond it.
    update.updateId = object.value(QStringLiteral("update_id")).toVariant().toLongLong();
    // The first key other than "update_id" names the kind: {"update_id": 7, "message": {...}}
    // gives updateId 7 and kind "message".
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() != QLatin1String("update_id")) {
            update.kind = it.key();
            break;
        }
    }
    // Missing fields do no harm here: value() and toObject() of something absent give empty
    // values. A kind without "chat" or "date" at its top level thus ends with chatId 0 and date 0,
    // and readers must look at kind first.
    const QJsonObject message = object.value(update.kind).toObject();
    update.date = quint32(message.value(QStringLiteral("date")).toVariant().toLongLong());
    const QJsonValue text = message.value(QStringLiteral("text"));
    update.hasText = text.isString();
    update.text = text.toString();
    const QJsonObject chat = message.value(QStringLiteral("chat")).toObject();
    update.chatId = chat.value(QStringLiteral("id")).toVariant().toLongLong();
    update.firstName = chat.value(QStringLiteral("first_name")).toString();
    return update;
}

TelegramBotClient::TelegramBotClient(const QString &token, QObject *parent)
    : QObject(parent), token(token)
{
    // Lets newUpdate's argument be copied into a queued connection, which needs the type
    // registered at run time.
    qRegisterMetaType<TelegramUpdate>();
    apiBase = settingsStore()->value(apiUrlSettingKey(), defaultApiUrl()).toString().trimmed();
    if (apiBase.isEmpty())
        apiBase = defaultApiUrl();
    while (apiBase.endsWith(QLatin1Char('/')))
        apiBase.chop(1);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &TelegramBotClient::retryWhenDue);
}

TelegramBotClient::~TelegramBotClient()
{
    // The reply is a child of this client and would otherwise still report to it. Disconnecting
    // before the abort keeps onUpdatesFinished from running on an object that is being destroyed.
    polling = false;
    if (pollReply) {
        pollReply->disconnect(this);
        pollReply->abort();
    }
}

QString TelegramBotClient::apiUrlSettingKey()
{
    return QStringLiteral("Telegram/apiUrl");
}

QString TelegramBotClient::defaultApiUrl()
{
    return QStringLiteral("https://api.telegram.org");
}

QUrl TelegramBotClient::methodUrl(const QString &method) const
{
    // A token typed with a stray blank or slash must not change the address's shape.
    return QUrl(apiBase + QStringLiteral("/bot")
                + QString::fromLatin1(QUrl::toPercentEncoding(token, ":")) + QLatin1Char('/')
                + method);
}

// Replaces three spellings of the token: as typed, fully percent-encoded, and as methodUrl writes
// it with ":" kept. For "12:ab" these are "12:ab", "12%3Aab" and again "12:ab", so the third pass
// is skipped. If methodUrl changes its encoding, this must change with it.
QString TelegramBotClient::masked(const QString &text) const
{
    // Replacing an empty text would put the stars between all the characters.
    if (token.isEmpty())
        return text;
    QString result = text;
    result.replace(token, QStringLiteral("***"));
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
    // Hex digits of an escape may come back in either case ("%3A" or "%3a"), so the encoded forms
    // are matched without regard to case.
    if (encoded != token)
        result.replace(encoded, QStringLiteral("***"), Qt::CaseInsensitive);
    const QString pathEncoded = QString::fromLatin1(QUrl::toPercentEncoding(token, ":"));
    if (pathEncoded != token && pathEncoded != encoded)
        result.replace(pathEncoded, QStringLiteral("***"), Qt::CaseInsensitive);
    return result;
}

void TelegramBotClient::traceText(const QString &text)
{
    emit trace(masked(text));
}

// The way out for error texts: both signals carry the same masked text, the trace first.
void TelegramBotClient::errorText(const QString &text)
{
    const QString shown = masked(text);
    emit trace(shown);
    emit errorOccurred(shown);
}

void TelegramBotClient::startPolling(int timeoutSeconds, int limit, qint64 firstOffset)
{
    if (polling)
        return;
    polling = true;
    // Brings the values into the range the service takes: a negative timeout becomes 0, a limit of
    // 0 becomes 1 and one of 500 becomes 100.
    pollTimeout = qMax(0, timeoutSeconds);
    pollLimit = qBound(1, limit, 100);
    offset = firstOffset;
    traceText(QStringLiteral("getUpdates: start, timeout %1 s, limit %2")
                  .arg(pollTimeout)
                  .arg(pollLimit));
    // Does nothing while a request of an earlier, stopped poll is still in flight. That request's
    // onUpdatesFinished then finds polling true again and carries the new poll on.
    requestUpdates();
}

void TelegramBotClient::stopPolling(bool immediately)
{
    if (!polling)
        return;
    // Cleared before the abort, so that onUpdatesFinished, whenever it is called for the aborted
    // exchange, sees a stopped poll and neither reports an error nor arms the retry timer.
    polling = false;
    retryTimer.stop();
    traceText(QStringLiteral("getUpdates: stop"));
    if (immediately && pollReply)
        pollReply->abort();
}

void TelegramBotClient::requestUpdates()
{
    // Keeps to one getUpdates at a time. Callers may therefore call this freely, even when a
    // handler has already restarted the poll.
    if (!polling || pollReply)
        return;
    QUrl url = methodUrl(QStringLiteral("getUpdates"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("timeout"), QString::number(pollTimeout));
    query.addQueryItem(QStringLiteral("limit"), QString::number(pollLimit));
    query.addQueryItem(QStringLiteral("offset"), QString::number(offset));
    url.setQuery(query);
    HttpExchange::Request request;
    request.url = url;
    // The service holds the request up to the poll's timeout; the exchange may take that
    // long and some more before it counts as lost.
    request.timeoutMs = pollTimeout * 1000 + answerTimeoutMs;
    auto *reply = new HttpExchange(this);
    pollReply = reply;
    // Connected before start(), so the end of the exchange cannot be missed.
    connect(reply, &HttpExchange::finished, this, [this, reply]() { onUpdatesFinished(reply); });
    reply->start(request);
}

void TelegramBotClient::retryWhenDue()
{
    if (!polling)
        return;
    // The pause is measured on the program's clock, the timer runs on its own time; the timer only
    // wakes this check. A remaining time longer than the whole pause can only come from a clock
    // set back.
    const qint64 left = clockNow().msecsTo(retryAt);
    // A clock set back counts as the pause gone.
    if (left > 0 && left <= retryPauseMs) {
        // Sleeps one retry interval at most, even when more is left, so a jump of the program's
        // clock is noticed within that interval. With a 20 s pause and a 5 s interval the check
        // runs about every 5 s.
        retryTimer.start(int(qBound<qint64>(1, left, qMax(1, pollRetryMs))));
        return;
    }
    requestUpdates();
}

void TelegramBotClient::onUpdatesFinished(HttpExchange *reply)
{
    reply->deleteLater();
    // Freed before the polling check, since a stopped poll must also leave the slot empty:
    // requestUpdates would otherwise refuse to ask after a later startPolling.
    if (pollReply == reply)
        pollReply = nullptr;
    if (!polling)
        return;
    const TelegramAnswer answer = readReply(QStringLiteral("getUpdates"), reply);
    if (!answer.ok) {
        // A failure of the line in between says nothing of the token: the pause stays.
        if (tokenRefused(answer))
            refusedPauseMs = refusedPauseMs == 0
                ? qMax(1, pollRetryMs)
                : int(qMin<qint64>(qint64(refusedPauseMs) * 2, maxRefusedPauseMs));
        // Other failures wait the plain interval, unless refusals came before: then the refusal
        // pause is used again without being doubled.
        retryPauseMs = refusedPauseMs > 0 ? refusedPauseMs : pollRetryMs;
        retryAt = clockNow().addMSecs(retryPauseMs);
        retryTimer.start(int(qMin<qint64>(retryPauseMs, pollRetryMs)));
        return;
    }
    refusedPauseMs = 0;
    QList<TelegramUpdate> updates;
    const QJsonArray list = answer.result.value(QStringLiteral("result")).toArray();
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        TelegramUpdate update = TelegramUpdate::fromJson(value.toObject());
        // Asking with an offset tells the service that the updates below it are done with. Ids 41
        // and 42 move the offset to 43; a lower id does not move it back. The whole batch is
        // counted before the first handler runs, so nextOffset() read in a handler already lies
        // behind the batch.
        if (update.updateId >= offset)
            offset = update.updateId + 1;
        updates.append(update);
    }
    if (!updates.isEmpty())
        traceText(QStringLiteral("getUpdates: %1 update(s)").arg(updates.size()));
    // A handler may answer in a nested event loop, stop the poll or have this client
    // deleted later: each update is handed out only while the poll still runs.
    QPointer<TelegramBotClient> self(this);
    // The list is a local and outlives the client. self is tested before polling, because polling
    // is a member and may be read only while the client exists.
    for (const TelegramUpdate &update : qAsConst(updates)) {
        if (!self || !polling)
            return;
        emit newUpdate(update);
    }
    // An empty answer also comes here and asks again at once; the waiting is done by the service,
    // which holds the request. If a handler has restarted the poll, requestUpdates finds its
    // request and returns.
    if (self && polling)
        requestUpdates();
}

// The exchange is already running when it is returned and is a child of this client. The caller
// passes it to finishSend, which sees to its deletion.
HttpExchange *TelegramBotClient::post(const QString &method, const QByteArray &contentType,
                                      const QByteArray &body)
{
    HttpExchange::Request request;
    request.method = "POST";
    request.url = methodUrl(method);
    request.headers.append({"Content-Type", contentType});
    request.body = body;
    request.timeoutMs = answerTimeoutMs;
    auto *reply = new HttpExchange(this);
    reply->start(request);
    return reply;
}

// Builds the form body shared by both sendMessage overloads. Optional fields are left out rather
// than sent empty, and the trace names the chat and the length but not the text.
QByteArray TelegramBotClient::messageBody(const QVariant &chatId, const QString &text,
                                          qint64 replyToMessageId, int flags,
                                          const QString &replyKeyboard)
{
    QByteArray body;
    addFormItem(body, "chat_id", chatIdText(chatId));
    addFormItem(body, "text", text);
    if (flags & Markdown)
        addFormItem(body, "parse_mode", QStringLiteral("Markdown"));
    if (replyToMessageId != 0)
        addFormItem(body, "reply_to_message_id", QString::number(replyToMessageId));
    if (!replyKeyboard.isEmpty())
        addFormItem(body, "reply_markup", replyKeyboard);
    traceText(QStringLiteral("sendMessage: chat %1, %2 characters")
                  .arg(chatIdText(chatId))
                  .arg(text.size()));
    return body;
}

bool TelegramBotClient::sendMessage(const QVariant &chatId, const QString &text,
                                    qint64 replyToMessageId, int flags,
                                    const QString &replyKeyboard, TelegramAnswer *answer)
{
    const QByteArray body = messageBody(chatId, text, replyToMessageId, flags, replyKeyboard);
    return finishSend(QStringLiteral("sendMessage"),
                      post(QStringLiteral("sendMessage"), formType, body), answer);
}

QPointer<HttpExchange> TelegramBotClient::sendMessage(const QVariant &chatId, const QString &text,
                                                      int flags, const AnswerHandler &done)
{
    const QByteArray body = messageBody(chatId, text, 0, flags, QString());
    HttpExchange *reply = post(QStringLiteral("sendMessage"), formType, body);
    // A guarded pointer, because finishSend has the exchange deleted once its answer is read; the
    // caller then sees null instead of a dangling pointer.
    QPointer<HttpExchange> exchange(reply);
    finishSend(QStringLiteral("sendMessage"), reply, nullptr, done);
    return exchange;
}

bool TelegramBotClient::sendPhoto(const QVariant &chatId, const QByteArray &picture,
                                  const QString &caption, qint64 replyToMessageId, int flags,
                                  const QString &replyKeyboard, TelegramAnswer *answer)
{
    FormParts parts;
    // Contents go in as raw UTF-8 without percent-encoding: in a multipart body the boundary, not
    // a character, marks where a value ends.
    parts.append({textPartHead("chat_id"), chatIdText(chatId).toUtf8()});
    parts.append({textPartHead("caption"), caption.toUtf8()});
    if (flags & Markdown)
        parts.append({textPartHead("parse_mode"), "Markdown"});
    if (replyToMessageId != 0)
        parts.append({textPartHead("reply_to_message_id"), QByteArray::number(replyToMessageId)});
    if (!replyKeyboard.isEmpty())
        parts.append({textPartHead("reply_markup"), replyKeyboard.toUtf8()});
    parts.append({"Content-Type: image/png\r\nContent-Disposition: form-data; name=\"photo\"; "
                  "filename=\"photo.png\"",
                  picture});
    QByteArray contentType;
    const QByteArray body = multipartBody(parts, &contentType);
    traceText(
        QStringLiteral("sendPhoto: chat %1, %2 bytes").arg(chatIdText(chatId)).arg(picture.size()));
    return finishSend(QStringLiteral("sendPhoto"),
                      post(QStringLiteral("sendPhoto"), contentType, body), answer);
}

// Takes over the exchange and chooses by answer. With null it connects a callback and returns
// true, which says nothing yet of the outcome; otherwise it blocks in a nested event loop and
// returns the service's verdict. done is used only in the first case.
bool TelegramBotClient::finishSend(const QString &method, HttpExchange *reply,
                                   TelegramAnswer *answer, const AnswerHandler &done)
{
    if (!answer) {
        // The client is the connection's context, so a deleted client means that done is not
        // called.
        connect(reply, &HttpExchange::finished, this, [this, method, reply, done]() {
            reply->deleteLater();
            const TelegramAnswer result = readReply(method, reply);
            if (done)
                done(result);
        });
        return true;
    }
    // An exchange that is already finished would not signal again, and the loop would have nothing
    // to end it.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &HttpExchange::finished, &loop, &QEventLoop::quit);
        // The client may be deleted while the loop runs (another handler's doing): the
        // loop ends with it.
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        QPointer<TelegramBotClient> self(this);
        QPointer<HttpExchange> guard(reply);
        loop.exec();
        // From here on no member may be touched, since the client is gone. The record belongs to
        // the caller and can still be filled; its text keeps "Size=0" as the last word, as
        // readReply does for a lost answer.
        if (!self || !guard) {
            answer->answered = false;
            answer->ok = false;
            answer->error = method + QStringLiteral(" error: client gone Size=0");
            return false;
        }
    }
    *answer = readReply(method, reply);
    reply->deleteLater();
    return answer->ok;
}

// Needs a finished exchange and leaves its deletion to the caller. There are three results: no
// body (answered false), a JSON object with "ok" true (ok), and anything else (answered, but with
// an error text). Both failures are also emitted through errorText.
TelegramAnswer TelegramBotClient::readReply(const QString &method, HttpExchange *reply)
{
    TelegramAnswer answer;
    answer.httpStatus = reply->status();
    const bool whole = reply->failure() == HttpExchange::Failure::None;
    // Of an exchange that failed nothing is read, not even what came of the answer.
    const QByteArray body = whole ? reply->body() : QByteArray();
    if (body.isEmpty()) {
        // Nothing came back: no connection, a time-out, a lost answer or an empty one.
        answer.error = method + QStringLiteral(" error: ")
            + (whole ? reply->statusText() : reply->errorText()) + QStringLiteral(" Size=0");
        errorText(answer.error);
        return answer;
    }
    answer.answered = true;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // For a body that is not a JSON object this is an empty object, so the lookups below fall back
    // to their defaults.
    answer.result = document.object();
    if (parseError.error == QJsonParseError::NoError && document.isObject()
        && answer.result.value(QStringLiteral("ok")).toBool()) {
        answer.ok = true;
        traceText(QStringLiteral("%1: ok").arg(method));
        return answer;
    }
    // The service's own description comes first, then the HTTP status text for 400 and above, then
    // a note with the size, for example when a page with status 200 is not JSON.
    QString description = answer.result.value(QStringLiteral("description")).toString();
    if (description.isEmpty())
        description = answer.httpStatus >= 400
            ? reply->statusText()
            : QStringLiteral("unreadable answer (%1 bytes)").arg(body.size());
    const int code = answer.result.contains(QStringLiteral("error_code"))
        ? answer.result.value(QStringLiteral("error_code")).toInt()
        : answer.httpStatus;
    // Gives for example "sendMessage error 400: Bad Request: chat not found". The description is
    // put in last, so a "%1" inside it is not taken for a placeholder.
    answer.error = QStringLiteral("%1 error %2: %3").arg(method).arg(code).arg(description);
    errorText(answer.error);
    return answer;
}
