#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class EventDialog;
class IChannel;
class QAbstractSpinBox;
class QDoubleSpinBox;
class VeltoEvent;
template<typename T> class DBParamByType;

// What every page of the channel windows shares. A page is bound to one channel (the channel
// whose editor was asked for last) and edits the whole channel selection. It is filled by
// refresh() under signal blockers, so every change signal a page reacts to comes from the
// user; fields the user changed are remembered as touched, and a save writes only those, so
// the values that differ among the selected channels, or that nobody edited, stay each
// channel's own.
//
// The window saves in two passes: every page's check() first (a page refuses there, tells
// the operator and puts the focus on the field), then, when none refused, every page's save().
class ChannelPage : public QWidget
{
    Q_OBJECT
public:
    using EventOf = std::function<DBParamByType<VeltoEvent> *(IChannel *channel)>;
    using EventChange = std::function<void(VeltoEvent &event)>;

    explicit ChannelPage(QWidget *parent = nullptr);
    ~ChannelPage() override;

    // Binds the page; a null channel leaves the editors as they are. Ends the editing
    // state: the touched fields are forgotten and the bound channel's edit flag is cleared.
    virtual void setChannel(IChannel *channel);
    IChannel *channel() const { return bound.data(); }
    virtual void setEditable(bool editable) = 0;
    // Fills the page from the bound channel and the selection; writes nothing.
    virtual void refresh() = 0;
    // False when the edits cannot be saved; the page has told the operator why.
    virtual bool check() { return true; }
    // Writes the touched fields into the selected channels.
    virtual void save() { }

    // The channels the page acts on: the selection, without null entries.
    static QList<IChannel *> selectedChannels();
    // Whether the current user may edit devices; asked at every write.
    static bool canEditDevices();
    // The refusal box of the channel pages, then the focus on the field.
    static void refuse(QWidget *field, const QString &text);
    // The style of a field whose shown value is not one settled value.
    static const QString &highlightStyle();
    static void setHighlighted(QWidget *field, bool highlighted);

    // Thresholds are hundredths of the unit: shown divided by 100, stored rounded.
    static double shownThreshold(int stored) { return stored / 100.0; }
    static int storedThreshold(double shown);
    // A program threshold box of a channel of that kind: -200..125 for temperatures, the
    // 16-bit range for the others.
    static void setProgramThresholdRange(QDoubleSpinBox *box, const IChannel *channel);
    // Highlights each of the five setup parts of the editor that differs among the events.
    static void highlightEventParts(EventDialog *editor, const QList<const VeltoEvent *> &events);
    // The five setup edits of an event editor, as changes of one event.
    static EventChange typeChange(const EventDialog *editor, int index);
    static EventChange autoAckChange(bool checked);
    static EventChange deactivateChange(bool checked);
    static EventChange messageChange(const QString &text);
    static EventChange deactivateMessageChange(const QString &text);

public slots:
    // The bound channel changed: refreshes when the page is in view.
    void channelChanged();

protected:
    // Remembers the field as touched whenever the user changes its value.
    void trackEdits(QAbstractSpinBox *box);
    bool isTouched(const QWidget *field) const { return touched.contains(field); }
    void markTouched(const QWidget *field) { touched.insert(field); }
    void forgetTouched() { touched.clear(); }
    bool anyTouched() const { return !touched.isEmpty(); }

    // Asks the bound channel's device to put off re-reading its settings while the user edits.
    void postponeSetupRead() const;
    // Watches the editors for the start of an edit (a mouse press or key press).
    void watch(const QList<QWidget *> &editors);
    // What the page does when an edit starts in a watched editor.
    virtual void editStarted() { }
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Changes one setup field of an event of every target channel in place: the stored event
    // keeps its state (a raised alarm stays raised); an equal value or one the parameter's
    // validator refuses leaves that channel's event alone. No journal line.
    static void changeEvents(const QList<IChannel *> &channels, const EventOf &eventOf,
                             const EventChange &change);

private:
    QPointer<IChannel> bound;
    QSet<const QWidget *> touched;
    QList<QWidget *> watched;
};
