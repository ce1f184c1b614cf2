// How the views show a channel: colours per display state, style sheet, tool tip,
// information text, names and the widgets of the side lists.
#include "channels/ichannel.h"

quint32 IChannel::getBkgColor(int) const
{
    return 0;
}

quint32 IChannel::getFntColor(int) const
{
    return 0;
}

void IChannel::setBkgColor(quint32, int) { }

void IChannel::setFntColor(quint32, int) { }

quint32 IChannel::getCurrentBkgColor()
{
    return getBkgColor(getDisplayState());
}

quint32 IChannel::getCurrentFntColor()
{
    return getFntColor(getDisplayState());
}

QString IChannel::getStateColorName()
{
    return QString();
}

const QStringList &IChannel::getStateNames()
{
    static const QStringList names;
    return names;
}

QString IChannel::getStyleSheet()
{
    return QString();
}

QString IChannel::getToolTip()
{
    return QString();
}

QString IChannel::getInfoText()
{
    return QString();
}

QString IChannel::getDeviceName() const
{
    return QString();
}

QString IChannel::getFullName() const
{
    return QString();
}

void IChannel::setName(const QString &n)
{
    name.setValue(n);
}

ChannelLabel *IChannel::createCaptionLabel(const QFont *)
{
    return nullptr;
}

ChannelLabel *IChannel::createValueLabel(const QFont *)
{
    return nullptr;
}

ChannelLabel *IChannel::createVirtualValueLabel(const QFont *)
{
    return nullptr;
}

IDBParamContainer::GuiItems IChannel::getGuiItems()
{
    return guiItems;
}

QList<SchemeItemModel *> IChannel::createSchemeItems()
{
    return {};
}

IBaseDialog *IChannel::getDialog()
{
    return nullptr;
}
