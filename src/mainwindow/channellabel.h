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

    // A value label's size hints are measured again only when the length of its text, its
    // format, font or style change: values of one length take the same room (figures are
    // equally wide), and measuring thousands of new values each round lays out their text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // While one lives, the labels made (through the channels' label maker) are children of
    // the given widget from their start, instead of being made without a parent and moved
    // there: a label carries a style sheet of its own, and each move to another parent
    // polishes it and parses that style sheet again. The block that is about to place a
    // device's channels in its grid holds one around asking the channels for their labels.
    class ParentForNewLabels
    {
    public:
        explicit ParentForNewLabels(QWidget *parent);
        ~ParentForNewLabels();
        ParentForNewLabels(const ParentForNewLabels &) = delete;
        ParentForNewLabels &operator=(const ParentForNewLabels &) = delete;

    private:
        QWidget *previous;
    };

    // While one lives, the labels made take their text at once and their look (the style
    // sheet, which Qt parses anew for every label) only when they are refreshed in sight
    // (refreshIfStale): the side list holds one while it makes the blocks that land below
    // what is seen, and keeps those blocks out of sight until they are scrolled to.
    class LooksWaitForSight
    {
    public:
        LooksWaitForSight();
        ~LooksWaitForSight();
        LooksWaitForSight(const LooksWaitForSight &) = delete;
        LooksWaitForSight &operator=(const LooksWaitForSight &) = delete;

    private:
        bool previous;
    };

    // A label whose block is out of sight (its side list lets it take no repaint requests)
    // is refreshed when it comes into sight, not at every value: values arrive for thousands
    // of labels that nobody sees. The side list calls this as the block comes into sight.
    void refreshIfStale();

protected:
    void changeEvent(QEvent *event) override;

public slots:
    // Restyles and refills the label from the channel.
    void channelUpdated();
    // Marks the label selected and clears the channel's duplicate-serial flag; the caller
    // restyles with channelUpdated().
    void channelSelected();
    void channelUnSelected();
    bool channelIsSelected() const { return selected; }

private:
    // Text, style sheet and tool tip are set only when they differ from what is shown; a
    // new style sheet gives true.
    void setTextIfChanged(const QString &shown, Qt::TextFormat format);
    bool setStyleIfChanged(const QString &style);
    void setToolTipIfChanged(const QString &tip);
    void raiseWhenRestyled(bool restyled);
    void updateCaption(IChannel *ch);
    void updateValue(IChannel *ch);
    void updateVirtualValue(IChannel *ch);

    // The measured hints of a value label and what they were measured for.
    struct Hints
    {
        int textLength = -1;
        Qt::TextFormat format = Qt::PlainText;
        QSize hint;
        QSize minimum;
    };
    void measureHints() const;
    void forgetHints() { hints.textLength = -1; }
    // What a value label's plain style was made of, so that an unchanged look is not
    // written out again for every value: 0 none (another style is shown), 1 plain,
    // 2 selected, with the state's colours.
    struct PlainLook
    {
        int kind = 0;
        quint32 text = 0;
        quint32 background = 0;
        bool operator==(const PlainLook &other) const
        {
            return kind == other.kind && text == other.text && background == other.background;
        }
    };
    PlainLook shownLook;

    int kind = 0;
    bool selected = false;
    bool stale = false;
    // Set while the label takes its text without its look.
    bool lookWaits = false;
    mutable Hints hints;
    // The channel may go before the label (a side list may still hold it).
    QPointer<IChannel> channel;
};
