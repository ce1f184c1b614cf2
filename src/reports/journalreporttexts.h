#pragma once

#include "reports/reportmessagelogevent.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// What the six journal writers share: the seven header lines and the column texts of a row.

// The name of an object of the journal, deleted objects included. The application installs
// its look-up of lost objects; without it the registered objects' captions are used.
using JournalObjectNameFunction = std::function<QString(int objectId)>;
void setJournalObjectNameSource(JournalObjectNameFunction names);

enum class JournalKind { Events, Messages };

// The title, "Дата создания: …", " Отчетный период: … - …", "Предприятие: …", "Адрес: …",
// an empty line and the caption line given.
QStringList journalHeaderLines(JournalKind kind, uint from, uint to, const QString &captions);
QString journalTitle(JournalKind kind);
// The captions of the columns, nine for events and six for sent messages.
const QStringList &journalColumnCaptions(JournalKind kind);

// The texts of the columns of rows. Names of objects and users are looked up once per
// writer, as one journal names the same few again and again.
class JournalRowTexts
{
public:
    // The placeholder of a missing closing date, acknowledgement date or comment.
    explicit JournalRowTexts(const QString &placeholder) : placeholder(placeholder) { }

    // N, Объект, Дата события, Дата закрытия, Дата подтверждения, Сообщение, Тип сообщения,
    // Пользователь подтв., Комментарий.
    void eventTexts(const ReportMessageLogEvent::EventLogRow &row, QStringList &texts);
    // N, Информатор, Тип, Клиент, Сообщение, Дата Время отправки.
    static void messageTexts(const ReportMessageLogEvent::MessageLogRow &row, QStringList &texts);

private:
    QString objectName(int objectId);
    QString sessionUser(int sessionId);

    QString placeholder;
    QHash<int, QString> objects;
    QHash<int, QString> sessions;
};
