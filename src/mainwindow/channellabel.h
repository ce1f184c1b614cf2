#pragma once

#include <QLabel>
#include <QPointer>

class IChannel;

// The label that shows one channel in a device block of the side lists: kind 0 its caption,
// kind 1 its value in the colours of its display state, kind 2 the value of the virtual
// channel computed from it. It follows the channel's changed() and valueUpdated(); a
// duplicate sensor serial is shown until the label is selected. The block that shows the
// label selects it (a press on the block); the label itself takes no mouse press.
class ChannelLabel : public QLabel
{
    Q_OBJECT
public:
    ChannelLabel(IChannel *channel, int kind, QWidget *parent = nullptr);
    ~ChannelLabel() override;

    int getKind() const { return kind; }
    IChannel *getChannel() const { return channel.data(); }
    void setFrameLineWidth(int width);

    // The tool tip of a duplicate sensor serial.
    static QString serialConflictToolTip();
    // The style of a label whose sensor serial is a duplicate.
    static QString serialConflictStyle();
    // The styles of a caption selected in its block and of one that is not.
    static QString selectedCaptionStyle();
    static QString plainCaptionStyle();

public slots:
    // Restyles and refills the label from the channel.
    void channelUpdated();
    // Marks the label selected and clears the channel's duplicate-serial flag; the caller
    // restyles with channelUpdated().
    void channelSelected();
    void channelUnSelected();
    bool channelIsSelected() const { return selected; }

private:
    // Text, style sheet and tool tip are set only when they differ from what is shown.
    void setTextIfChanged(const QString &shown);
    void setStyleIfChanged(const QString &style);
    void setToolTipIfChanged(const QString &tip);
    void updateCaption(IChannel *ch);
    void updateValue(IChannel *ch);
    void updateVirtualValue(IChannel *ch);

    int kind = 0;
    bool selected = false;
    // The channel may go before the label (a side list may still hold it).
    QPointer<IChannel> channel;
};
