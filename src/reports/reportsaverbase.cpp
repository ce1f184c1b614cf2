/*
 * Copies what a report header needs out of live series and channels into plain values, and gives
 * savers their creation time and user, either as fixed by setMaking or read at the moment of the
 * call.
 */
#include "reports/reportsaverbase.h"

#include "base/clock.h"
#include "channels/ichannel.h"
#include "graphs/seriesmodel.h"
#include "users/user.h"

ReportColumnInfo reportColumnOf(SeriesModel *series)
{
    ReportColumnInfo column;
    column.hasSeries = series != nullptr;
    if (!series)
        return column;
    column.caption = series->getCaption();
    column.channelId = series->getChannelID();
    // When the lookup finds no channel, channelId is still set and hasChannel stays false.
    if (IChannel *channel = IChannel::getChannelList()->getById(column.channelId)) {
        column.hasChannel = true;
        column.sensorId = channel->getSensorIdStrForDisplay();
        column.channelIndex = channel->getChannelIndex();
    }
    return column;
}

QVector<ReportColumnInfo> reportColumnsOf(const QList<SeriesModel *> &series)
{
    QVector<ReportColumnInfo> columns;
    // A null series still adds a column, so positions match the input list.
    for (SeriesModel *s : series)
        columns.append(reportColumnOf(s));
    return columns;
}

QDateTime ReportSaverBase::createdTime() const
{
    return makingSet ? madeAt : clockNow();
}

QString ReportSaverBase::userCaption() const
{
    return makingSet ? madeBy : User::currentUser()->getCaption();
}
