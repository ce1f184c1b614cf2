#pragma once

#include <QString>

class Session;
class User;

// The rights that changing an object needs, by the kind of object: the same right that this
// workstation's own editor of that kind asks of its user. A client workstation's requests to
// add, delete, change or link objects are carried out only when the user of the client's
// login session holds it.
enum class EditRight {
    Devices, // devices and their channels
    Connections,
    Users,
    Schedules, // light schedules and day schedules
    Informers, // informers, recipients and notification groups
    Schemes, // schemes and scheme items
    Graphs, // graphs, their axes and series
    Files, // stored files: scheme pictures and channel state icons alike
    System, // the poll server's settings, and every kind not named above
};

// The right for an object type key (letter case ignored). A type the table does not know,
// the application settings among them, needs the system right.
EditRight editRightForType(const QString &typeKey);
// Whether the user holds the right; never for a null user.
bool userHasEditRight(const User *user, EditRight right);
// Whether the user of the session holds the right; never without a session or its user.
bool sessionMayEdit(const Session *session, EditRight right);
// sessionMayEdit with the right that the type needs.
bool sessionMayEditType(const Session *session, const QString &typeKey);
