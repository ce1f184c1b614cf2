#pragma once

#include <QList>
#include <QString>

class IChannel;

// The one selection of channels of the program: the channels the operator picked in the side
// lists, in the order of picking, all of one type. The channel editors apply an edit to all of
// them, a drag of several sensors hands them to the drop target, and the graph window draws
// the selected channels' curves bold.
//
// Until the application installs its own (over the channel group it keeps) a plain list
// serves, so that windows and tests work without one.
class ChannelSelection
{
public:
    virtual ~ChannelSelection();

    // The selected channels, in the order they were picked.
    virtual QList<IChannel *> channels() const;
    // The position of the channel, -1 when it is not selected.
    virtual int indexOf(IChannel *channel) const;
    // Appends the channel unless it is selected already.
    virtual void append(IChannel *channel);
    virtual void remove(IChannel *channel);
    virtual void clear();
    int count() const { return channels().size(); }
    bool contains(IChannel *channel) const { return indexOf(channel) >= 0; }

    // The type name of what is selected (a channel kind, or a series after a press on a
    // graph row); empty when nothing is selected yet. Only channels of this type may join.
    QString selectedTypeName() const { return typeName; }
    void setSelectedTypeName(const QString &name) { typeName = name; }

private:
    QList<IChannel *> plain;
    QString typeName;
};

// The program's selection: the installed one, else the plain list.
ChannelSelection *channelSelection();
// Installs the program's selection (not owned); null goes back to the plain list.
void setChannelSelection(ChannelSelection *selection);
