#include "events/veltoevent.h"

#include "model/idbparamcontainer.h"

#include <QStringList>

namespace {
const QString &defaultReturnMessage()
{
    static const QString text = QStringLiteral("Восстановление ");
    return text;
}

// Plain literals: events are built during static initialisation (the catalogue defaults),
// before any QString global of this file would be.
constexpr QLatin1String escapedUnderscore("___1___", 7);
constexpr QLatin1String escapedBar("___2___", 7);
} // namespace

VeltoEvent::VeltoEvent() : returnMessage(defaultReturnMessage())
{
    delayTimer.setSingleShot(true);
}

VeltoEvent::VeltoEvent(const QString &setupString) : VeltoEvent()
{
    fromSetupString(setupString);
}

VeltoEvent::VeltoEvent(const QString &levelName, const QString &message,
                       const QString &returnMessage)
    : VeltoEvent()
{
    if (levelName == QLatin1String("warning"))
        type = TypeWarning;
    else if (levelName == QLatin1String("info"))
        type = TypeLog;
    else if (levelName == QLatin1String("none"))
        type = TypeNone;
    else if (levelName == QLatin1String("unknown"))
        type = TypeDefault;
    else
        type = TypeError;
    this->message = message;
    manualAck = true;
    this->returnMessage = returnMessage;
    returnEnabled = !returnMessage.isEmpty();
}

VeltoEvent::VeltoEvent(int type, const QString &message, bool manualAck,
                       const QString &returnMessage, bool returnEnabled)
    : VeltoEvent()
{
    this->type = type;
    this->message = message;
    this->manualAck = manualAck;
    this->returnMessage = returnMessage;
    this->returnEnabled = returnEnabled;
}

VeltoEvent::VeltoEvent(const VeltoEvent &other)
    : QObject(nullptr),
      type(other.type),
      message(other.message),
      manualAck(other.manualAck),
      returnMessage(other.returnMessage),
      returnEnabled(other.returnEnabled)
{
    delayTimer.setSingleShot(true);
}

VeltoEvent::~VeltoEvent()
{
    delayTimer.stop();
}

VeltoEvent &VeltoEvent::operator=(const VeltoEvent &other)
{
    if (this == &other)
        return *this;
    message = other.message;
    type = other.type;
    manualAck = other.manualAck;
    returnMessage = other.returnMessage;
    returnEnabled = other.returnEnabled;
    state = other.state;
    activeShown = other.activeShown;
    normalShown = other.normalShown;
    if (getEffectiveType() == TypeNone)
        switchInactive();
    return *this;
}

void VeltoEvent::switchInactive()
{
    // A condition update that is not active while the event cannot be raised: the state
    // goes back to idle and a pending delayed raise is cancelled. An owner that is not
    // active (a switched-off channel) ignores conditions; only the arguments are kept.
    arguments = QJsonObject();
    if (owner && !owner->isActive())
        return;
    state = StateOff;
    delayTimer.stop();
}

bool VeltoEvent::operator==(const VeltoEvent &other) const
{
    return message == other.message && type == other.type && manualAck == other.manualAck
        && returnMessage == other.returnMessage && returnEnabled == other.returnEnabled;
}

bool VeltoEvent::operator!=(const VeltoEvent &other) const
{
    return !(*this == other);
}

QString VeltoEvent::getTypeName(int type)
{
    switch (type) {
    case TypeNone:
        return QStringLiteral("Не активно");
    case TypeDefault:
        return QStringLiteral("По умолчанию");
    case TypeLog:
        return QStringLiteral("Журнал");
    case TypeInfo:
        return QStringLiteral("Информация");
    case TypeWarning:
        return QStringLiteral("Предупреждение");
    case TypeError:
        return QStringLiteral("Авария");
    default:
        return QStringLiteral("Неизвестный тип события");
    }
}

int VeltoEvent::getEffectiveType() const
{
    if (type != TypeDefault)
        return type;
    return defaultEvent ? defaultEvent->type : TypeNone;
}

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

void VeltoEvent::fromSetupString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() >= 2 && parts.at(0).size() >= 2) {
        const QString &head = parts.at(0);
        switch (head.at(0).unicode()) {
        case 'E':
            type = TypeError;
            break;
        case 'I':
            type = TypeInfo;
            break;
        case 'L':
            type = TypeLog;
            break;
        case 'N':
            type = TypeNone;
            break;
        case 'W':
            type = TypeWarning;
            break;
        default:
            type = TypeDefault;
            break;
        }
        manualAck = head.at(1) != QLatin1Char('A');
        message = unescapeSetupText(parts.at(1));
        if (parts.size() >= 4) {
            returnEnabled = parts.at(2).startsWith(QLatin1Char('E'));
            returnMessage = unescapeSetupText(parts.at(3));
        }
        return;
    }
    type = TypeError;
    manualAck = true;
    message = text;
    returnMessage.clear();
    returnEnabled = false;
}
