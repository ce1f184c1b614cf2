#pragma once

#include <QPointer>
#include <QWidget>

class IChannel;
class QStackedWidget;

// The lower area of a device editor: a stack with an empty page and the editors of the
// channels shown there. The channel editors belong to their channels' editor singletons, so
// the area hands them back (hidden, without parent) when it goes instead of deleting them.
class ChannelEditorArea
{
public:
    ChannelEditorArea(QStackedWidget *stack, QWidget *emptyPage);
    ~ChannelEditorArea();
    ChannelEditorArea(const ChannelEditorArea &) = delete;
    ChannelEditorArea &operator=(const ChannelEditorArea &) = delete;

    // Shows the channel's editor (added once, then shown again); without a channel or an
    // editor of it, the empty page.
    void setChannel(IChannel *channel);
    // The channel editor shown; null while the empty page is shown.
    QWidget *editor() const { return m_editor.data(); }
    // The shown channel editor's save, when one is shown.
    void save();

private:
    QPointer<QStackedWidget> m_stack;
    QWidget *m_emptyPage;
    QPointer<QWidget> m_editor;
};
