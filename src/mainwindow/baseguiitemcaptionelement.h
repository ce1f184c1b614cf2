#pragma once

#include "model/idbparamcontainer.h"

#include <QColor>
#include <QLabel>
#include <QPointer>

class IChannel;

// A one-line label of a side list bound to an object: the object's caption in the colour the
// label gives (black here; derived rows give their own). It follows the object's changed().
//
// A row may stand for a channel (a graph's series row does): a press on the block selects
// the row and flags its channel. The label takes no mouse press itself.
class BaseGuiItemCaptionElement : public QLabel
{
    Q_OBJECT
public:
    explicit BaseGuiItemCaptionElement(QWidget *parent = nullptr);
    ~BaseGuiItemCaptionElement() override;

    // Binds the label to the object (or none): the previous object's signals no longer reach
    // it, and the object is shown at once.
    void setObject(IDBParamContainer *object);
    IDBParamContainer *object() const { return m_object.data(); }

    // The colour of the text.
    virtual QColor getColor() const;

    // The row's selection; none of these redraws: the caller runs updateObject().
    void setSelected() { selected = true; }
    void setUnselected() { selected = false; }
    bool isSelected() const { return selected; }
    // The channel the row stands for, whose selection flag follows the row's; null here.
    virtual IChannel *rowChannel() const;

public slots:
    // Text and colour from the object; without an object the label is left as it is.
    virtual void updateObject();

protected:
    // Shows the text whole, or cut with "…" and whole in the tool tip when the row is narrower
    // than it; again at every resize.
    void showCaption(const QString &text);
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_text;
    // Not owned; the object may go before the label (a side list may still hold it).
    QPointer<IDBParamContainer> m_object;
    bool selected = false;
};
