/*
 * Supplies what three kinds of scheme item show: a channel's value with its colours, a channel's
 * caption, or the path of its state picture. The channel is read anew on each call, and a missing
 * one gives a fixed placeholder or, for the picture, an empty text.
 */
#include "scheme/schemeitemkinds.h"

#include "channels/ichannel.h"
#include "channels/ichannelicon.h"
#include "model/ibaseobjectfactory.h"
#include "model/veltofile.h"
#include "scheme/schememodel.h"

namespace {
NewObjectFactory<SchemeItemAnalogSensorModel> __SchemeItemAnalogSensorFactory;
NewObjectFactory<SchemeItemSensorCaptionModel> __SchemeItemCaptionFactory;
NewObjectFactory<SchemeItemIconSensorModel> __SchemeItemIconSensorFactory;
} // namespace

const QString &SchemeItemAnalogSensorModel::staticTypeName()
{
    static const QString key = QStringLiteral("scheme_item_analog");
    return key;
}

QString SchemeItemAnalogSensorModel::getItemText()
{
    IChannel *channel = getChannel();
    if (!channel)
        return QStringLiteral("-E-");
    // An item that lies on no scheme falls back to 2 digits.
    return channel->getValueText(getScheme() ? getScheme()->getKolVoZnakov() : 2);
}

QString SchemeItemAnalogSensorModel::getStateColor()
{
    IChannel *channel = getChannel();
    return channel ? channel->getStateColorName() : QStringLiteral("red");
}

QString SchemeItemAnalogSensorModel::getBkgColor()
{
    IChannel *channel = getChannel();
    return channel ? IChannel::colorToRgbaString(channel->getCurrentBkgColor())
                   : QStringLiteral("red");
}

QString SchemeItemAnalogSensorModel::getFontColor()
{
    IChannel *channel = getChannel();
    return channel ? IChannel::colorToRgbaString(channel->getCurrentFntColor())
                   : QStringLiteral("black");
}

const QString &SchemeItemSensorCaptionModel::staticTypeName()
{
    static const QString key = QStringLiteral("scheme_item_caption");
    return key;
}

QString SchemeItemSensorCaptionModel::getItemText()
{
    IChannel *channel = getChannel();
    return channel ? channel->getCaption() : QStringLiteral("-----");
}

const QString &SchemeItemIconSensorModel::staticTypeName()
{
    static const QString key = QStringLiteral("scheme_item_icon");
    return key;
}

QString SchemeItemIconSensorModel::getItemText()
{
    // Looked up by id among the icon channels alone; any other id gives null and so an empty text.
    IChannelIcon *icons = IChannelIcon::iconChannels().value(getChannelId());
    if (!icons)
        return QString();
    VeltoFile *file = icons->getStateIcon();
    // iconFile changes only when the new file is loaded or null. Until then each call enters this
    // branch again.
    if (file != iconFile) {
        // Drops the connection of an earlier file or call, so the item waits for one file at most.
        disconnect(iconConnection);
        if (file && !file->isLoaded()) {
            // One connection however often it is asked while the file loads.
            iconConnection = connect(file, &VeltoFile::fileLoaded, this,
                                     &IDBParamContainer::scheduleChanged, Qt::UniqueConnection);
            if (!file->isLoaded())
                file->requestLoad();
            // Tested again in case the request loaded the file at once. Otherwise iconFile stays
            // as it was, and the next call retries.
            if (!file->isLoaded())
                return QString();
        }
        iconFile = file;
    }
    return file ? file->getCaption() : QString();
}
