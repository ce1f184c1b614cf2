/*
 * Shows the editor of the selected channel in a stacked widget, or the empty page when there is
 * none. setChannel adds each editor once and remembers the current one, which save then writes.
 */
#include "polling/forms/channeleditorarea.h"

#include "channels/ichannel.h"
#include "mainwindow/ibasedialog.h"

#include <QStackedWidget>

ChannelEditorArea::ChannelEditorArea(QStackedWidget *stack, QWidget *emptyPage)
    : m_stack(stack), m_emptyPage(emptyPage)
{ }

ChannelEditorArea::~ChannelEditorArea()
{
    if (!m_stack)
        return;
    // The editors are detached from the stack so that its destruction does not delete them as
    // children. The empty page stays, wherever it sits.
    while (m_stack->count() > 1) {
        QWidget *page = m_stack->widget(m_stack->count() - 1);
        if (page == m_emptyPage)
            page = m_stack->widget(0);
        m_stack->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
    }
}

void ChannelEditorArea::setChannel(IChannel *channel)
{
    IBaseDialog *editor = channel ? channel->getDialog() : nullptr;
    if (!editor) {
        m_editor = nullptr;
        m_stack->setCurrentWidget(m_emptyPage);
        return;
    }
    if (m_stack->indexOf(editor) < 0) {
        m_stack->addWidget(editor);
        editor->show();
    }
    m_stack->setCurrentWidget(editor);
    m_editor = editor;
}

void ChannelEditorArea::save()
{
    // Does nothing when no editor is current.
    if (auto *editor = qobject_cast<IBaseDialog *>(m_editor.data()))
        editor->save();
}
