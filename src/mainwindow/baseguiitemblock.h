#pragma once

#include "model/idbparamcontainer.h"

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QVector>

class DBParamContainerList;
class QGridLayout;
class QLabel;
class QVBoxLayout;

// The side-list block of an object: a framed widget with the object's caption in bold, the
// widgets put under it with insertWidget, and, once a child list is set, a grid with one row
// per child object made of the child's own side-list widgets. The caption follows the
// object's changed(), the rows follow the list's updated() and the children's deleted().
//
// The block never makes or deletes its children's widgets: it holds shared references to
// them, places them in its grid while the child is listed and gives them back (no parent,
// hidden) when the child leaves or the block goes.
class BaseGuiItemBlock : public QFrame
{
    Q_OBJECT
public:
    explicit BaseGuiItemBlock(QWidget *parent = nullptr);
    ~BaseGuiItemBlock() override;

    // Binds the block to the object (or none): the previous object's signals no longer
    // reach it, and the object's caption is shown at once.
    void setObject(IDBParamContainer *object);
    IDBParamContainer *object() const { return m_object.data(); }

    // Shows the list's objects as rows of the child grid, under everything else.
    void setChildList(DBParamContainerList *list);
    DBParamContainerList *childList() const { return m_childList.data(); }

    // Puts the widget under the caption and under the widgets inserted before it.
    void insertWidget(QWidget *widget);

    QLabel *captionLabel() const { return m_caption; }
    // The widget that holds the child grid; it enters the block with setChildList.
    QWidget *childArea() const { return m_childArea; }

public slots:
    // The caption becomes the object's caption (empty without an object). Derived blocks
    // override it and call it as one of their steps.
    virtual void updateObject();
    // Brings the rows in line with the child list.
    virtual void childListUpdated();

private:
    // What the block holds of one child taken in. The guards see an object or a widget that
    // went behind the block's back.
    struct Child
    {
        QPointer<IDBParamContainer> alive;
        IDBParamContainer::GuiItems widgets;
        QVector<QPointer<QWidget>> widgetGuards;
    };
    // Takes the child's widgets out of this block (only those still placed here) and hides
    // them; they stay their object's.
    void releaseWidgets(const Child &child);

    QPointer<IDBParamContainer> m_object;
    QPointer<DBParamContainerList> m_childList;
    QLabel *m_caption = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    // Position 0 is the caption.
    int m_insertIndex = 1;
    QWidget *m_childArea = nullptr;
    QGridLayout *m_childGrid = nullptr;
    QMap<IDBParamContainer *, Child> m_childWidgets;
};
