#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class TelegramInformerDialog;
}

class QHideEvent;
class QTimer;
class TelegramBotClient;
class TelegramInformer;
struct TelegramUpdate;

// The editor of a Telegram informer: name, activity, token, the per-device flag and the
// default chat, with "Применить" (save and restart the bot) and a connection test. One editor
// serves every Telegram informer; it is bound to one through setEditObjects.
//
// The connection test comes in two forms. With a default chat and the stored token it sends
// a test message there through the informer's own bot, which keeps polling, and shows what
// the service answered. Otherwise it starts a bot with the typed token and waits for a
// message: the first chat that writes becomes the candidate, is greeted and is the only chat
// the test answers. The candidate becomes the default chat only when the operator accepts it
// here ("btnAcceptChat"); nothing typed in a chat changes the settings. The waiting test ends
// with "/End" in that chat, "Применить", another test, or when the editor is left (another
// page shown, another informer bound); then an active informer with a token gets its own bot
// back, which polls and answers the commands of its chats.
//
// Editing takes a bound informer and the current user's right to edit informers; every
// action checks the right again.
class TelegramInformerDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit TelegramInformerDialog(QWidget *parent = nullptr);
    ~TelegramInformerDialog() override;

    // The one editor of the program, made on first request without a parent.
    static TelegramInformerDialog *instance();

    // Token, chat id, chat name, activity, per-device flag, caption; each setter stores
    // only a change. Nothing without a bound informer or without the right.
    void save() override;
    bool currentUserMayEdit() const override;
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setObject(TelegramInformer *informer);
    TelegramInformer *object() const { return informer.data(); }

    // The chat a waiting test found and that awaits the operator's acceptance; 0 for none.
    qint64 candidateChatId() const { return candidateAccepted ? 0 : candidateChat; }

public slots:
    void on_btnTelegramDelete_clicked();
    void on_btnTokenOk_clicked();
    void onChanged();
    void onUserChanged();
    void on_btnTestTelgramm_clicked();
    void on_telegramNewEvent(const QString &text);
    void on_tstTelegTimer();
    void on_btnClearChatId_clicked();
    void traceMessage(const QString &text);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    bool mayEdit() const;
    // The form's chat (what a save stores) shown in lblChatId and lblDefaultChatName.
    void showChat();
    void showCandidate();
    void forgetCandidate();
    // The known-chat test: the informer's own bot sends the test text and the result shown
    // is the service's answer.
    void testKnownChat();
    // The waiting test: a bot of the typed token polls for the first chat that writes.
    void startWaitingTest(const QString &typedToken);
    void onTestError(const QString &text);
    void onTestUpdate(const TelegramUpdate &update);
    // Sends a plain text to the chat through the test's bot, waiting for the answer.
    void answerTestChat(qint64 chatId, const QString &text);
    void acceptCandidateChat();
    // Ends a running waiting test: its bot goes and the informer it ran for gets its own
    // bot again (TelegramInformer::resumeOwnBot).
    void endWaitingTest();
    // The time and the meaning of a bot error in lblResult.
    void showError(const QString &errorText);

    std::unique_ptr<Ui::TelegramInformerDialog> ui;
    QPointer<TelegramInformer> informer;
    std::unique_ptr<QTimer> testTimer;
    bool helloSent = false;

    // The chat the form holds: the informer's, 0 after "Сбросить", the candidate once
    // accepted. The labels only show it.
    qint64 formChatId = 0;
    QString formChatName;

    // The running waiting test: its bot, the informer it was started for and the chat
    // that wrote first.
    QPointer<TelegramBotClient> testBot;
    QPointer<TelegramInformer> testInformer;
    QString testToken;
    qint64 candidateChat = 0;
    QString candidateName;
    bool candidateAccepted = false;
};
