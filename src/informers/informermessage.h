#pragma once

#include <QString>

class IDBParamContainer;
class VeltoEvent;

// One notification on its way from an event to the people who are told of it: an id unique
// within one run of the program, the event it speaks of (none for test messages) and the
// text that is delivered. A small value: groups park copies, recipients queue copies, and
// every copy keeps the id of the message it was copied from.
class InformerMessage
{
public:
    // An empty placeholder (id 0, no event, no text) for containers; takes no id.
    InformerMessage() = default;
    // A new message: takes the next id of the program-wide counter (the first is 1).
    InformerMessage(VeltoEvent *event, const QString &text);

    int getId() const { return id; }
    VeltoEvent *getEvent() const { return event; }
    QString getText() const { return text; }
    // The type the notifications go by: the event's effective type, so that an event that
    // follows the program-wide default definition (type 1) counts as the type of that
    // definition; 0 without an event.
    int getType() const;
    // The object that owns the event, or null.
    IDBParamContainer *getOwner() const;
    // The type caption of the sent-message log: the caption of the effective type while the
    // event is raised and not yet acknowledged, else "Информация"; "Тест" without an event.
    QString getNotifyTypeName() const;

    // The row of the sent-message log written for this copy, 0 before it is written or when
    // the row could not be written.
    int logRowId() const { return rowId; }
    void setLogRowId(int id) { rowId = id; }

    // The id the last constructed message took (0 before the first).
    static int lastId();

private:
    int id = 0;
    VeltoEvent *event = nullptr;
    QString text;
    int rowId = 0;
};
