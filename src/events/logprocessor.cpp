#include "events/logprocessor.h"

#include "app/debuglog.h"
#include "users/session.h"

#include <QList>
#include <QMetaType>

LogProcessor logProcessor;

LogProcessor::LogProcessor(QObject *parent) : QObject(parent)
{
    // Types that travel in queued signals to the store.
    if (!QMetaType::type("QList<int>"))
        qRegisterMetaType<QList<int>>("QList<int>");
}

LogProcessor::~LogProcessor() = default;

void LogProcessor::addLog(int objectId, const QString &text, const QJsonObject &args,
                          Session *session, const QString &mesType, void *sender)
{
    if (!session)
        session = Session::current();
    int sessionId = 0;
    if (session && session->getId() != 0)
        sessionId = session->getId();
    else
        qCDebug(logCategoryDebug()) << "ZeroClient1.0";
    emit sigAddLog(objectId, text, args, sessionId, mesType, sender);
}

int LogProcessor::mesTypeToCode(const QString &mesType)
{
    if (mesType == QLatin1String("info"))
        return 0;
    if (mesType == QLatin1String("warning"))
        return 1;
    if (mesType == QLatin1String("user_log"))
        return 3;
    return 2;
}

QString LogProcessor::codeToMesType(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("info");
    case 1:
        return QStringLiteral("warning");
    case 3:
        return QStringLiteral("user_log");
    default:
        return QStringLiteral("error");
    }
}

QString LogProcessor::codeToLetter(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("I");
    case 1:
        return QStringLiteral("W");
    case 2:
        return QStringLiteral("E");
    default:
        return QStringLiteral("U");
    }
}

int LogProcessor::letterToCode(const QString &letter)
{
    if (letter == QLatin1String("I"))
        return 0;
    if (letter == QLatin1String("W"))
        return 1;
    if (letter == QLatin1String("E"))
        return 2;
    return 3;
}

QString LogProcessor::getMesTypeCaption(const QString &mesType)
{
    if (mesType == QLatin1String("warning"))
        return QStringLiteral("Внимание");
    if (mesType == QLatin1String("info"))
        return QStringLiteral("Информация");
    if (mesType == QLatin1String("user_log"))
        return QStringLiteral("Пользователь");
    return QStringLiteral("Авария");
}
