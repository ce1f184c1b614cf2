#pragma once

#include <QLabel>
#include <QPointer>

class IChannel;

// The label that shows one channel in a device block of the side lists: kind 0 its caption,
// kind 1 its value in the colours of its display state, kind 2 the value of the virtual
// channel computed from it. It follows the channel's changed() and valueUpdated(); a
// duplicate sensor serial is shown until the label is selected. The block that shows the
// label selects it (a press on the block); the label itself takes no mouse press.
// Its colours are its palette and its frame is drawn by the label, without a style sheet of
// its own: Qt polishes every widget that has one through the style sheet style as it is first
// shown, and a filter keystroke of a side list shows hundreds of labels never seen before.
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

    // A value label's size hints are measured again only when the length of its text, its
    // format, font or style change: values of one length take the same room (figures are
    // equally wide), and measuring thousands of new values each round lays out their text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // While one lives, the labels made (through the channels' label maker) are children of
    // the given widget from their start, instead of being made without a parent and moved
    // there: each move to another parent takes the new parent's palette and font through the
    // label again. The block that is about to place a device's channels in its grid holds one
    // around asking the channels for their labels.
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

    // While one lives, the labels made take their text at once and their look (colours and
    // frame) only when they are refreshed in sight (refreshIfStale): the side list holds one
    // while it makes the blocks that land below what is seen, and keeps those blocks out of
    // sight until they are scrolled to.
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
    void paintEvent(QPaintEvent *event) override;

public slots:
    // Restyles and refills the label from the channel.
    void channelUpdated();
    // Marks the label selected and clears the channel's duplicate-serial flag; the caller
    // restyles with channelUpdated().
    void channelSelected();
    void channelUnSelected();
    bool channelIsSelected() const { return selected; }

private:
    // What the label shows around its text: its own text colour (or the block's), its own
    // ground, plain or swept from left to right (or the block's), and the width of a blue
    // frame around it. The look of a label whose look waits is the block's alone.
    struct Look
    {
        bool ownText = false;
        quint32 text = 0;
        bool ownGround = false;
        quint32 left = 0;
        quint32 right = 0;
        int frame = 0;
        bool operator==(const Look &other) const
        {
            return ownText == other.ownText && text == other.text && ownGround == other.ownGround
                && left == other.left && right == other.right && frame == other.frame;
        }
        bool operator!=(const Look &other) const { return !(*this == other); }
        // Text and ground of their own, on a plain ground.
        static Look colours(quint32 text, quint32 background, int frame = 0);
        // The block's text on a plain ground of the label's own.
        static Look ground(quint32 background, int frame = 0);
    };

    // Text, look and tool tip are set only when they differ from what is shown; a new look
    // gives true.
    void setTextIfChanged(const QString &shown, Qt::TextFormat format);
    bool setLookIfChanged(const Look &look);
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
    Look shownLook;

    int kind = 0;
    bool selected = false;
    bool stale = false;
    // Set while the label takes its text without its look.
    bool lookWaits = false;
    mutable Hints hints;
    // The channel may go before the label (a side list may still hold it).
    QPointer<IChannel> channel;
};
