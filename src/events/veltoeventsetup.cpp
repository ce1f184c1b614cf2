// The setup string of an event, as stored in an object's options and sent to peers:
// "<type letter><M|A>|<message>|<E|D>|<return message>", with "_" and "|" of the texts escaped.

#include "events/veltoevent.h"

#include <QHash>
#include <QStringList>

namespace {

// Plain literals: events are built during static initialisation (the catalogue defaults),
// before any QString global of this file would be.
constexpr QLatin1String escapedUnderscore("___1___", 7);
constexpr QLatin1String escapedBar("___2___", 7);

} // namespace

QString VeltoEvent::escapeSetupText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('_'), escapedUnderscore);
    result.replace(QLatin1Char('|'), escapedBar);
    return result;
}

QString VeltoEvent::unescapeSetupText(const QString &text)
{
    // One pass from left to right: an escape sequence is read as a whole where it starts,
    // so an escaped "_" followed by the text "2_" is not mistaken for an escaped "|".
    QString result;
    result.reserve(text.size());
    const int length = text.size();
    int i = 0;
    while (i < length) {
        if (text.at(i) == QLatin1Char('_')) {
            const QStringRef rest = text.midRef(i, escapedBar.size());
            if (rest == escapedUnderscore) {
                result.append(QLatin1Char('_'));
                i += escapedUnderscore.size();
                continue;
            }
            if (rest == escapedBar) {
                result.append(QLatin1Char('|'));
                i += escapedBar.size();
                continue;
            }
        }
        result.append(text.at(i));
        ++i;
    }
    return result;
}

QString VeltoEvent::toSetupString() const
{
    static const char letters[] = {'N', 'D', 'L', 'I', 'W', 'E'};
    const QChar typeLetter
        = (type >= 0 && type <= TypeError) ? QLatin1Char(letters[type]) : QLatin1Char('D');
    QString text;
    text.reserve(message.size() + returnMessage.size() + 8);
    text.append(typeLetter);
    text.append(manualAck ? QLatin1Char('M') : QLatin1Char('A'));
    text.append(QLatin1Char('|'));
    text.append(escapeSetupText(message));
    text.append(QLatin1Char('|'));
    text.append(returnEnabled ? QLatin1Char('E') : QLatin1Char('D'));
    text.append(QLatin1Char('|'));
    text.append(escapeSetupText(returnMessage));
    return text;
}

namespace {

// What a setup string says. Objects by the thousand carry the same few setup strings (their
// defaults, and what a serving workstation sends for them): each is split once.
struct ParsedSetup
{
    bool wellFormed = false;
    int type = VeltoEvent::TypeError;
    bool manualAck = true;
    QString message;
    bool hasReturn = false;
    bool returnEnabled = false;
    QString returnMessage;
};

// The parses held per thread, and the longest string held: whatever a peer sends, the
// memory they take stays bounded.
constexpr int parsedSetupsHeld = 256;
constexpr int longestHeldSetup = 1024;

ParsedSetup parseSetup(const QString &text)
{
    ParsedSetup result;
    const QStringList parts = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() < 2 || parts.at(0).size() < 2)
        return result;
    result.wellFormed = true;
    const QString &head = parts.at(0);
    switch (head.at(0).unicode()) {
    case 'E':
        result.type = VeltoEvent::TypeError;
        break;
    case 'I':
        result.type = VeltoEvent::TypeInfo;
        break;
    case 'L':
        result.type = VeltoEvent::TypeLog;
        break;
    case 'N':
        result.type = VeltoEvent::TypeNone;
        break;
    case 'W':
        result.type = VeltoEvent::TypeWarning;
        break;
    default:
        result.type = VeltoEvent::TypeDefault;
        break;
    }
    result.manualAck = head.at(1) != QLatin1Char('A');
    result.message = VeltoEvent::unescapeSetupText(parts.at(1));
    if (parts.size() >= 4) {
        result.hasReturn = true;
        result.returnEnabled = parts.at(2).startsWith(QLatin1Char('E'));
        result.returnMessage = VeltoEvent::unescapeSetupText(parts.at(3));
    }
    return result;
}

} // namespace

void VeltoEvent::fromSetupString(const QString &text)
{
    static thread_local QHash<QString, ParsedSetup> held;
    ParsedSetup own;
    const ParsedSetup *setup = nullptr;
    const auto it = held.constFind(text);
    if (it != held.constEnd()) {
        setup = &it.value();
    } else if (text.size() <= longestHeldSetup) {
        if (held.size() >= parsedSetupsHeld)
            held.clear();
        setup = &held.insert(text, parseSetup(text)).value();
    } else {
        own = parseSetup(text);
        setup = &own;
    }
    if (!setup->wellFormed) {
        type = TypeError;
        manualAck = true;
        message = text;
        returnMessage.clear();
        returnEnabled = false;
        return;
    }
    type = setup->type;
    manualAck = setup->manualAck;
    message = setup->message;
    if (setup->hasReturn) {
        returnEnabled = setup->returnEnabled;
        returnMessage = setup->returnMessage;
    }
}
