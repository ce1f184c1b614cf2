/*
 * Answers whether a session's user may edit an object of a given type. sessionMayEditType chains
 * the steps: the table turns the type key into a right, the session gives its user, and the user's
 * own canEdit methods decide. Doubt ends in the stricter answer: an unknown key asks for the
 * system right, and a missing session or user holds no right.
 */
#include "users/editrights.h"

#include "users/session.h"
#include "users/user.h"

namespace {

// One row of the lookup table. The key points to a string literal, which lives as long as the
// program, so nothing is copied or freed.
struct KindRow
{
    const char *typeKey;
    EditRight right;
};

// Every type key of an object that a client may ask to change. A kind added to the program
// stays with the system right until it is entered here.
const KindRow kindTable[] = {
    {"device", EditRight::Devices},
    {"deviceRf", EditRight::Devices},
    {"deviceList", EditRight::Devices},
    {"LightControlDevice", EditRight::Devices},
    {"channel_temperature", EditRight::Devices},
    {"channel_humidity", EditRight::Devices},
    {"channel_pressure", EditRight::Devices},
    {"channel_concentr", EditRight::Devices},
    {"channel_virtual", EditRight::Devices},
    {"channel_other", EditRight::Devices},
    {"channel_discrete", EditRight::Devices},
    {"channel_discrete2", EditRight::Devices},
    {"LightPowerChannel", EditRight::Devices},
    {"poll", EditRight::Connections},
    {"poll_ip", EditRight::Connections},
    {"poll_com", EditRight::Connections},
    {"poll_gsm", EditRight::Connections},
    {"poll_mb_ip", EditRight::Connections},
    {"User", EditRight::Users},
    {"anonimous", EditRight::Users},
    {"admin", EditRight::Users},
    {"wrongUser", EditRight::Users},
    {"LightSchedule", EditRight::Schedules},
    {"DaySchedule", EditRight::Schedules},
    {"SmsRuInformer", EditRight::Informers},
    {"MailInformer", EditRight::Informers},
    {"TelegramInformer", EditRight::Informers},
    {"informerFilter", EditRight::Informers},
    {"InformerClient", EditRight::Informers},
    {"scheme", EditRight::Schemes},
    {"schemeItem", EditRight::Schemes},
    {"scheme_item_analog", EditRight::Schemes},
    {"scheme_item_icon", EditRight::Schemes},
    {"scheme_item_caption", EditRight::Schemes},
    // A stored file is a scheme's picture or a channel's state icon, so either editor's right
    // lets it through; the default icons of discrete channels keep the system right.
    {"VeltoFile", EditRight::Files},
    {"graph", EditRight::Graphs},
    {"series", EditRight::Graphs},
    {"axis", EditRight::Graphs},
    {"server", EditRight::System},
};

} // namespace

EditRight editRightForType(const QString &typeKey)
{
    // The first match wins, so a key entered twice, even in different letter case, would never
    // reach its second row. Whole keys are compared: "POLL_IP" finds Connections, but an unlisted
    // "poll_x" gets nothing from "poll" and falls through to System.
    for (const KindRow &row : kindTable) {
        if (typeKey.compare(QLatin1String(row.typeKey), Qt::CaseInsensitive) == 0)
            return row.right;
    }
    return EditRight::System;
}

bool userHasEditRight(const User *user, EditRight right)
{
    if (!user)
        return false;
    // There is no default branch, so a compiler can warn when a right added to the enum has no
    // case here.
    switch (right) {
    case EditRight::Devices:
        return user->canEditDevices();
    case EditRight::Connections:
        return user->canEditConnections();
    case EditRight::Users:
        return user->canEditUsers();
    case EditRight::Schedules:
        return user->canEditSchedules();
    case EditRight::Informers:
        return user->canEditInformers();
    case EditRight::Schemes:
        return user->canEditSchemes();
    case EditRight::Graphs:
        return user->canEditGraphs();
    case EditRight::Files:
        // A user who may edit devices but not schemes gets true here and false for Schemes.
        return user->canEditSchemes() || user->canEditDevices();
    case EditRight::System:
        return user->canEditSystem();
    }
    // Reached only by a value that is none of the enumerators, such as a bad cast; it is refused.
    return false;
}

bool sessionMayEdit(const Session *session, EditRight right)
{
    // The session's user may be null; userHasEditRight turns that into false.
    return session && userHasEditRight(session->getUser(), right);
}

bool sessionMayEditType(const Session *session, const QString &typeKey)
{
    // For "axis" the table gives Graphs, so the answer is the user's canEditGraphs.
    return sessionMayEdit(session, editRightForType(typeKey));
}
