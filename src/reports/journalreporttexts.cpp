/*
 * Turns rows of the event log and the sent-message log into the plain texts a journal report is
 * written from. A snapshot begins with header lines taken from the clock and the settings, then
 * receives the cells of each row in one flat list, where row and column alone give the position.
 * JournalRowTexts makes the texts of a row and remembers the object and user names it has looked
 * up. In a snapshot a missing date or comment stays empty, and the placeholder is put in only when
 * the cell is shown.
 */
#include "reports/journalreporttexts.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/settingsfile.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"
#include "users/session.h"
#include "users/user.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

// Formats the two ends of the period in the header; dateText() spells the same layout by hand, so
// the two must change together.
const QString dateFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");

// The static is built at the first call, so a source can be installed during static initialisation
// whatever the order of the files.
JournalObjectNameFunction &objectNameSource()
{
    static JournalObjectNameFunction source;
    return source;
}

// Fills the digits from the right and pads with zeros: 7 with two digits gives "07". Higher digits
// that do not fit are dropped, so 123 gives "23". The buffer holds four characters, so digits must
// not exceed 4, and value must not be negative.
void appendDigits(QString &out, int value, int digits)
{
    QChar text[4];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = QLatin1Char(char('0' + value % 10));
        value /= 10;
    }
    out.append(text, digits);
}

// "yyyy.MM.dd hh:mm:ss", written by hand: QDateTime::toString parses its
// pattern anew for every call, three times a row.
QString dateText(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    QString text;
    // Four digits of the year, five fields of two digits and five separators make 19.
    text.reserve(19);
    // QDate also holds years below 0 and above 9999, which four digits cannot show.
    appendDigits(text, qBound(0, date.year(), 9999), 4);
    text += QLatin1Char('.');
    appendDigits(text, date.month(), 2);
    text += QLatin1Char('.');
    appendDigits(text, date.day(), 2);
    text += QLatin1Char(' ');
    appendDigits(text, clock.hour(), 2);
    text += QLatin1Char(':');
    appendDigits(text, clock.minute(), 2);
    text += QLatin1Char(':');
    appendDigits(text, clock.second(), 2);
    return text;
}

// A key that is not set gives an empty text, so its header line ends after the label.
QString setting(const char *key)
{
    return settingsStore()->value(QLatin1String(key)).toString();
}

} // namespace

// An empty function brings back the captions of the registered objects. Names already held by a
// JournalRowTexts stay as they are.
void setJournalObjectNameSource(JournalObjectNameFunction names)
{
    objectNameSource() = std::move(names);
}

QString journalTitle(JournalKind kind)
{
    return kind == JournalKind::Events
        ? QStringLiteral("Журнал событий. №______ (Конфиденциальная информация)")
        : QStringLiteral("Журнал отправленных сообщений. №______ (Конфиденциальная информация)");
}

const QStringList &journalColumnCaptions(JournalKind kind)
{
    static const QStringList events {QStringLiteral("N"),
                                     QStringLiteral("Объект"),
                                     QStringLiteral("Дата события"),
                                     QStringLiteral("Дата закрытия"),
                                     QStringLiteral("Дата подтверждения"),
                                     QStringLiteral("Сообщение"),
                                     QStringLiteral("Тип сообщения"),
                                     QStringLiteral("Пользователь подтв."),
                                     QStringLiteral("Комментарий")};
    static const QStringList messages {
        QStringLiteral("N"),         QStringLiteral("Информатор"),
        QStringLiteral("Тип"),       QStringLiteral("Клиент"),
        QStringLiteral("Сообщение"), QStringLiteral("Дата Время отправки")};
    return kind == JournalKind::Events ? events : messages;
}

// The caption line must stay last, because journalSnapshotHead() removes the last line. The bounds
// are seconds since the epoch, shown in local time.
QStringList journalHeaderLines(JournalKind kind, uint from, uint to, const QString &captions)
{
    return {journalTitle(kind),
            QStringLiteral("Дата создания: ") + clockNow().toString("dd.MM.yyyy hh:mm:ss"),
            QStringLiteral(" Отчетный период: ")
                + QDateTime::fromSecsSinceEpoch(from).toString(dateFormat) + QStringLiteral(" - ")
                + QDateTime::fromSecsSinceEpoch(to).toString(dateFormat),
            QStringLiteral("Предприятие: ") + setting("Information/EnterpriseName"),
            QStringLiteral("Адрес: ") + setting("Information/FacilityLocation"),
            QString(),
            captions};
}

QString JournalRowTexts::objectName(int objectId)
{
    auto found = objects.constFind(objectId);
    if (found != objects.constEnd())
        return *found;
    QString name;
    // An installed source decides alone: when it returns an empty name, the caption is not tried.
    if (objectNameSource()) {
        name = objectNameSource()(objectId);
    } else if (IDBParamContainer *object = lookupAnyObject(objectId)) {
        name = object->getCaption();
    }
    // Empty names are kept too, so an unknown object is looked up once and not for every row.
    objects.insert(objectId, name);
    return name;
}

QString JournalRowTexts::sessionUser(int sessionId)
{
    // Ids below 1 stand for no session and leave the cell empty.
    if (sessionId < 1)
        return QString();
    auto found = sessions.constFind(sessionId);
    if (found != sessions.constEnd())
        return *found;
    QString text;
    Session *session = Session::getById(sessionId);
    User *user = session ? session->getUser() : nullptr;
    if (user) {
        text = QStringLiteral("%1 (%2)").arg(user->getCaption()).arg(user->getId());
    } else {
        // This text is cached like a user's name, so the log gets one line per session and
        // JournalRowTexts, however many rows share the session.
        text = QStringLiteral("система (сессия %1)").arg(sessionId);
        qCDebug(logCategoryCritical()).noquote() << "No UserName in LOG Session!";
    }
    sessions.insert(sessionId, text);
    return text;
}

// The order must match journalColumnCaptions(), and columns 3, 4 and 8 are also known by number in
// JournalSnapshot::shown().
void JournalRowTexts::eventTexts(const ReportMessageLogEvent::EventLogRow &row, QStringList &texts)
{
    // Arguments that do not parse give an empty object: the row is still written, with no comment.
    // simplified() also shrinks runs of white space inside the comment to one space.
    const QJsonObject args = QJsonDocument::fromJson(row.args.simplified().toUtf8()).object();
    const QString comment = args.value(QLatin1String("comment")).toString();
    texts.clear();
    texts.reserve(9);
    texts << QString::number(row.id) << objectName(row.objectID) << dateText(row.openDT)
          << (row.closeDT.isValid() ? dateText(row.closeDT) : placeholder)
          << (row.ackDT.isValid() ? QStringLiteral("подтв: ") + dateText(row.ackDT) : placeholder)
          << Messages::formatMessageById(row.messageID, args, true)
          << LogProcessor::getMesTypeCaption(row.mesType) << sessionUser(row.ackSession)
          << (comment.isEmpty() ? placeholder : comment);
}

void JournalRowTexts::messageTexts(const ReportMessageLogEvent::MessageLogRow &row,
                                   QStringList &texts)
{
    texts.clear();
    texts.reserve(6);
    texts << QString::number(row.id) << row.informer << row.mestype << row.client << row.message
          << dateText(row.dtMessage);
}

// Must add exactly snapshot.columns cells, as cell() computes its index from that: with nine
// columns, row 2 and column 3 is cell 21. One text more or less would shift every later row.
void JournalRowTexts::appendEvent(const ReportMessageLogEvent::EventLogRow &row,
                                  JournalSnapshot &snapshot)
{
    QStringList texts;
    eventTexts(row, texts);
    for (QString &text : texts)
        snapshot.cells.append(std::move(text));
}

void JournalRowTexts::appendMessage(const ReportMessageLogEvent::MessageLogRow &row,
                                    JournalSnapshot &snapshot)
{
    QStringList texts;
    messageTexts(row, texts);
    for (QString &text : texts)
        snapshot.cells.append(std::move(text));
}

// Empty texts in other columns stay empty, such as column 7 when the event has no acknowledging
// session.
QString JournalSnapshot::shown(int row, int column, const QString &placeholder) const
{
    const QString &text = cell(row, column);
    // The closing date, the acknowledgement date and the comment of an event.
    if (kind == JournalKind::Events && text.isEmpty()
        && (column == 3 || column == 4 || column == 8))
        return placeholder;
    return text;
}

JournalSnapshot journalSnapshotHead(JournalKind kind, uint from, uint to)
{
    JournalSnapshot snapshot;
    snapshot.kind = kind;
    snapshot.header = journalHeaderLines(kind, from, to, QString());
    // Drops the caption line, passed empty above, and keeps the blank line before it, which leaves
    // six lines.
    snapshot.header.removeLast();
    snapshot.columns = journalColumnCaptions(kind).size();
    return snapshot;
}

namespace {

// The head and, in the order of the vector, the cells that append gives for each row.
template<typename Row, typename Append>
JournalSnapshot snapshotOf(JournalKind kind, uint from, uint to, const QVector<Row> *rows,
                           Append append)
{
    JournalSnapshot snapshot = journalSnapshotHead(kind, from, to);
    // Without rows the snapshot is a header with no cells, and rowCount() is 0.
    if (!rows)
        return snapshot;
    snapshot.cells.reserve(rows->size() * snapshot.columns);
    for (const Row &row : *rows)
        append(row, snapshot);
    return snapshot;
}

} // namespace

JournalSnapshot journalSnapshot(uint from, uint to,
                                const QVector<ReportMessageLogEvent::EventLogRow> *rows)
{
    // The placeholder has to be empty here, since shown() recognises a missing value by its empty
    // text. One object serves all rows, so names are looked up once for the snapshot.
    JournalRowTexts texts {QString()};
    return snapshotOf(
        JournalKind::Events, from, to, rows,
        [&texts](const auto &row, JournalSnapshot &snapshot) { texts.appendEvent(row, snapshot); });
}

JournalSnapshot journalSnapshot(uint from, uint to,
                                const QVector<ReportMessageLogEvent::MessageLogRow> *rows)
{
    // Message rows need no look-ups, so a static method does without a JournalRowTexts.
    return snapshotOf(JournalKind::Messages, from, to, rows, &JournalRowTexts::appendMessage);
}
