#pragma once

#include "model/idbparamcontainer.h"

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QVector>

#include <functional>

class DBParamContainerList;
class QAction;
class QDrag;
class QGridLayout;
class QLabel;
class QMenu;
class QMimeData;
class QVBoxLayout;

// The side-list block of an object: a framed widget with the object's caption, the widgets
// put under it with insertWidget, and, once a child list is set, a grid with one row per
// child object made of the child's own side-list widgets. The caption follows the object's
// changed(), the rows follow the list's updated() and the children's deleted().
//
// The block never makes or deletes its children's widgets: it holds shared references to
// them, places them in its grid while the child is listed and gives them back (no parent,
// hidden) when the child leaves or the block goes.
//
// A press on a block makes it the current block of its side list, selects the channel (or
// the channel's row) under the mouse in the program's channel selection and opens the
// object's editor with the pressed child as its context. Shift adds channels of one type to
// the selection or takes them out; Ctrl starts a drag of the child under the mouse; the
// right button offers the blocks that may move (devices, graphs) a move up or down their
// list first.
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
    // The object's caption whole, also while the label shows it cut.
    QString captionText() const { return m_captionText; }
    // The widget that holds the child grid; it enters the block with setChildList.
    QWidget *childArea() const { return m_childArea; }

    // The child whose side-list widgets include that very widget; null for any other widget
    // (the caption, an inserted widget, the block itself) and for null.
    IDBParamContainer *objectOfWidget(QWidget *widget) const;

    // The look of a block that is not the current one of its side list, and of the current
    // one (a light blue-grey background).
    void setNormalLook();
    void setCurrentLook();
    bool hasCurrentLook() const { return m_current; }

    // The list in which the block's object may move up and down (the right button's menu);
    // null here: plain blocks do not move.
    virtual DBParamContainerList *moveList() const;
    // Whether the current user may move the object in that list.
    virtual bool mayMove() const;
    // The texts of the two move entries.
    virtual QString moveUpText() const;
    virtual QString moveDownText() const;

    // The drag of a child: with fewer than two channels selected the child itself (its id
    // as the data of "application/x-channel", its caption as text, copied), else the whole
    // selection (its count as the data, "MultiplySensorsDrag" as text, moved). The caller
    // owns the data.
    static QMimeData *channelDragData(IDBParamContainer *child, int selectedCount);
    static Qt::DropAction channelDragAction(int selectedCount);

    // The menu and the drag run nested event loops; tests put their own in place. The menu
    // runner gives the chosen entry (null for none), the drag runner the drop's outcome.
    // An empty function restores the real one.
    using MenuRunner = std::function<QAction *(QMenu *menu, const QPoint &globalPos)>;
    using DragRunner = std::function<Qt::DropAction(QDrag *drag, Qt::DropAction action)>;
    static void setMenuRunner(MenuRunner run);
    static void setDragRunner(DragRunner run);

    // The text shown when Shift would join channels of different types.
    static QString mixedSelectionText();

public slots:
    // The caption becomes the object's caption (empty without an object). Derived blocks
    // override it and call it as one of their steps.
    virtual void updateObject();
    // Brings the rows in line with the child list.
    virtual void childListUpdated();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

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

    // The steps of a press; see mousePressEvent.
    enum class MenuOutcome { Continue, EndPress };
    MenuOutcome runMoveMenu(const QPoint &globalPos);
    void startDrag(IDBParamContainer *child);
    // False when the block stands in no side list: the press then ends.
    bool selectOnPress(IDBParamContainer *child, bool shift, const QPoint &globalPos);
    // Unselects the rows of a sibling block of the same side list.
    void unselectChannelRows(bool leaveSelection);
    void unselectSeriesRows();
    void selectChannelRow(IDBParamContainer *child, bool shift, bool *mixedShown,
                          const QPoint &globalPos);
    void selectSeriesRow(IDBParamContainer *child, bool shift);

    QPointer<IDBParamContainer> m_object;
    QPointer<DBParamContainerList> m_childList;
    QLabel *m_caption = nullptr;
    QString m_captionText;
    QVBoxLayout *m_mainLayout = nullptr;
    // Position 0 is the caption.
    int m_insertIndex = 1;
    QWidget *m_childArea = nullptr;
    QGridLayout *m_childGrid = nullptr;
    QMap<IDBParamContainer *, Child> m_childWidgets;
    bool m_current = false;
    bool m_lookSet = false;
};
