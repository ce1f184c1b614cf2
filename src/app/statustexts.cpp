/*
 * Builds two plain texts for display: the status summary and the list of user rights. Each has a
 * collecting half and a formatting half: statusText() reads the live values and passes them to
 * composeStatusText(), and userRightsText() gathers the users and passes them to
 * userRightsTextFor(). The formatting halves take their data as arguments, so the layout can be
 * produced from given values without the live lists.
 */
#include "app/statustexts.h"

#include "app/iveltoapplication.h"
#include "base/freememory.h"
#include "channels/ichannel.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "model/dbparamcontainerlist.h"
#include "net/server/pollserver.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "users/user.h"

DeviceStatusCounts deviceStatusCounts()
{
    // The list pointers and the poll server instance are used without a null check, so they must
    // exist before the first call.
    DeviceStatusCounts counts;
    counts.connections = IPollService::pollServiceList()->count();
    counts.devices = IDevice::getDeviceList()->count();
    counts.channels = IChannel::getChannelList()->count();
    counts.graphs = GraphModel::getList()->count();
    counts.series = SeriesModel::getList()->count();
    counts.remoteClients = PollServer::instance()->getClientCount();
    return counts;
}

QString composeStatusText(qint64 freeMemoryBytes, const QString &currentUserCaption, int userCount,
                          const DeviceStatusCounts &counts)
{
    // Whole units of 1,048,576 bytes, rounded down: 1,572,864 bytes give 1. The qint64 operand
    // keeps the division in 64 bits.
    const qint64 freeMb = freeMemoryBytes > 0 ? freeMemoryBytes / (qint64(1) << 20) : 0;
    QString text;
    text += QStringLiteral("Свободно памяти: ") + QString::number(freeMb) + QLatin1Char('\n');
    text += QStringLiteral("Пользователь: ") + currentUserCaption
        + QStringLiteral("; Всего пользователей в системе: ") + QString::number(userCount)
        + QLatin1Char('\n');
    text += QStringLiteral("Количество соединений: ") + QString::number(counts.connections)
        + QLatin1Char('\n');
    text += QStringLiteral("Количество графиков/линий: ") + QString::number(counts.graphs)
        + QLatin1Char('/') + QString::number(counts.series) + QLatin1Char('\n');
    text += QStringLiteral("Количество приборов/датчиков: ") + QString::number(counts.devices)
        + QLatin1Char('/') + QString::number(counts.channels) + QLatin1Char('\n');
    text += QStringLiteral("Количество подключенных удаленных клиентов: ")
        + QString::number(counts.remoteClients) + QLatin1Char('\n');
    return text;
}

QString statusText()
{
    // Needs a current user, since the caption is read straight from the returned pointer.
    return composeStatusText(freePhysicalMemoryBytes(), User::currentUser()->getCaption(),
                             User::getUserList().count(), deviceStatusCounts());
}

QString userRightsTextFor(const QList<const User *> &users, const AllowedTextFunction &allowed)
{
    // Calling an empty std::function throws, so an empty argument is replaced by the application's
    // own wording before the loop.
    const AllowedTextFunction word
        = allowed ? allowed : AllowedTextFunction(&IVeltoApplication::allowedText);
    using Right = bool (User::*)() const;
    // Pairs a label with the User getter that answers it. The row order is the output order, so a
    // further right needs just one more row.
    struct Line
    {
        // Holds UTF-8 bytes, which is why the loop decodes it with fromUtf8.
        const char *label;
        Right right;
    };
    // The settings-tab right comes before the system right here, unlike in User.
    static const Line lines[] = {
        {"Просмотр", &User::canView},
        {"Редактирование графиков", &User::canEditGraphs},
        {"Создание отчетов", &User::canEditReports},
        {"Редактирование устройств", &User::canEditDevices},
        {"Редактирование пользователей", &User::canEditUsers},
        {"Редактирование схем", &User::canEditSchemes},
        {"Редактирование расписаний", &User::canEditSchedules},
        {"Смена текущего дня в модулях освещения", &User::canModifyDay},
        {"Редактирование соединений", &User::canEditConnections},
        {"Закрытие программы", &User::canCloseProgram},
        {"Просмотр вкладки настроек", &User::canViewSetupTab},
        {"Редактирование свойств системы", &User::canEditSystem},
        {"Сброс фиксации дискретных датчиков", &User::canClearFixedDiscrete},
        {"Квитирование событий/Редактирование комментариев", &User::canConfirmEvents},
        {"Редактирование системы оповещения", &User::canEditInformers},
    };
    QString text;
    for (const User *user : users) {
        // A null entry leaves no trace in the text, not even the empty line that ends a block.
        if (!user)
            continue;
        text += user->getCaption() + QLatin1Char('\n');
        for (const Line &line : lines) {
            // The brackets around user->*line.right are required, because the call operator binds
            // tighter than ->*. A granted right gives a line such as "     Просмотр - Разрешено".
            text += QStringLiteral("     ") + QString::fromUtf8(line.label) + QStringLiteral(" - ")
                + word((user->*line.right)()) + QLatin1Char('\n');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QString userRightsText(const AllowedTextFunction &allowed)
{
    QList<const User *> users;
    DBParamContainerListIterator it(&User::getUserList());
    while (it.hasNext()) {
        // The cast gives null for an object of another class, so such objects never reach the
        // formatter.
        if (const auto *user = qobject_cast<const User *>(it.next()))
            users.append(user);
    }
    return userRightsTextFor(users, allowed);
}
