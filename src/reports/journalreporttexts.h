#pragma once

#include "reports/reportmessagelogevent.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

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

// What a journal report is written from: plain texts only, so that a worker writes it while
// the GUI thread goes on. The cells are those of JournalRowTexts, row after row; an empty
// closing date, acknowledgement date or comment of an event is written as the format's
// placeholder.
struct JournalSnapshot
{
    JournalKind kind = JournalKind::Events;
    // The title, the creation time, the period, the enterprise, the address and an empty line.
    QStringList header;
    int columns = 9;
    QVector<QString> cells;

    int rowCount() const { return columns > 0 ? int(cells.size() / columns) : 0; }
    const QString &cell(int row, int column) const { return cells.at(row * columns + column); }
    // The text of a cell as the format shows it.
    QString shown(int row, int column, const QString &placeholder) const;
};

// The header of a snapshot, with the clock and the settings of now (GUI thread).
JournalSnapshot journalSnapshotHead(JournalKind kind, uint from, uint to);
// A whole snapshot of rows (GUI thread: the names come from live objects).
JournalSnapshot journalSnapshot(uint from, uint to,
                                const QVector<ReportMessageLogEvent::EventLogRow> *rows);
JournalSnapshot journalSnapshot(uint from, uint to,
                                const QVector<ReportMessageLogEvent::MessageLogRow> *rows);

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
    // The cells of a row appended to a snapshot, an empty text where a placeholder stands.
    void appendEvent(const ReportMessageLogEvent::EventLogRow &row, JournalSnapshot &snapshot);
    static void appendMessage(const ReportMessageLogEvent::MessageLogRow &row,
                              JournalSnapshot &snapshot);

private:
    QString objectName(int objectId);
    QString sessionUser(int sessionId);

    QString placeholder;
    QHash<int, QString> objects;
    QHash<int, QString> sessions;
};
