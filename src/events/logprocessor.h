#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class Session;

// The one entry to the event journal. addLog queues an entry as the signal sigAddLog;
// the journal store connects to it (queued) and writes the record when the GUI thread's
// event loop runs next. Until the store is started, whoever listens to sigAddLog sees
// the entries.
class LogProcessor : public QObject
{
    Q_OBJECT
public:
    explicit LogProcessor(QObject *parent = nullptr);
    ~LogProcessor() override;

    // Queues one journal entry. A null session means the current session; the entry
    // records the session id, 0 (with the debug message "ZeroClient1.0") when there is
    // none. An empty message type is journaled as "user_log"; only events pass a sender.
    void addLog(int objectId, const QString &text, const QJsonObject &args,
                Session *session = nullptr, const QString &mesType = QString(),
                void *sender = nullptr);

    // Message type text to code ("info" 0, "warning" 1, "error" 2, "user_log" 3;
    // anything else 2) and back.
    static int mesTypeToCode(const QString &mesType);
    static QString codeToMesType(int code);
    static QString codeToLetter(int code);
    static int letterToCode(const QString &letter);
    static QString getMesTypeCaption(const QString &mesType);

signals:
    void sigAddLog(int objectID, QString text, QJsonObject args, int userId, QString messtype,
                   void *pobjsender);
};

// The program's one journal front object.
extern LogProcessor logProcessor;
