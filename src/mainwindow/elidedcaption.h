#pragma once

#include <QFontMetrics>
#include <QLabel>

// Shows the text on the one-line label whole when it fits, else cut with "…" and whole in the
// tool tip of tipOwner (the label itself, or the block around it when the label keeps a tool
// tip of its own). A label not yet laid out shows the text whole.
inline void showWholeOrCut(QLabel *label, const QString &text, QWidget *tipOwner)
{
    const QFontMetrics metrics(label->font());
    const int room = label->contentsRect().width() - 2 * qMax(label->indent(), 0);
    const bool cut = label->isVisible() && room > 0 && metrics.horizontalAdvance(text) > room;
    const QString shown = cut ? metrics.elidedText(text, Qt::ElideRight, room) : text;
    if (label->text() != shown)
        label->setText(shown);
    const QString tip = cut ? text : QString();
    if (tipOwner->toolTip() != tip)
        tipOwner->setToolTip(tip);
}
