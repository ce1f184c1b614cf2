#pragma once

#include "mainwindow/baseguiitemblock.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class IChannel;
class QLabel;
class QMimeData;
class SchemeItemGui;
class SchemeItemModel;
class SchemeModel;

// One plant scheme drawn as a block: the scheme's picture scaled into the picture label, one
// item widget per item on it. Channels dropped on it join the scheme at the drop point; with
// move mode 2 a pressed item follows the mouse and stores its place on release.
class SchemeGui : public BaseGuiItemBlock
{
    Q_OBJECT
public:
    explicit SchemeGui(SchemeModel *scheme, QWidget *parent = nullptr);
    ~SchemeGui() override;

    SchemeModel *getScheme() const;
    SchemeModel *getSchemeModel() const { return getScheme(); }
    QRect getPictureRect() const { return pictureRect; }
    QLabel *getPictureLabel() const { return pictureLabel; }
    const QMap<SchemeItemModel *, SchemeItemGui *> &getItemMap() const { return itemMap; }
    void setMoveMode(int mode) { moveMode = mode; }
    // True: the picture label's height follows the picture at the block's width (the side
    // list); false: the label takes the room the layout gives (the window).
    void setFixedHeight(bool fixed);
    SchemeItemGui *getSelectedItem() const { return selectedItem; }
    // Whether the item is in a person's hand: taken up and not let go yet.
    bool isHeld(const SchemeItemGui *item) const
    {
        return item && item == selectedItem && !dragOrigin.isNull();
    }

    // The channel's items at the point (canvas coordinates; (0, 0): the picture's centre),
    // journaled. Refused without the scheme right, and while the picture rectangle is empty.
    void addChannelItems(IChannel *channel, QPoint point);
    // The channels a drag names: one by id, or the program-wide selection for a drag of
    // several sensors; none without the scheme right.
    static QList<IChannel *> channelsFromMime(const QMimeData *data);

    // Lays the picture and the items out again (also run on every resize).
    void relayout();
    // Puts captions beneath the other items (run whenever item widgets are made).
    void stackItems();

signals:
    void schemeSelect();
    void itemSelect();

public slots:
    void updateObject();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The room an item takes on the picture, in pixels, before its widget is made.
    QSizeF itemRoom(SchemeItemModel *item) const;
    // The first place, as fractions of the picture, from the wanted one on where the items
    // stacked one under the other cover no item of the scheme; the wanted place when none is.
    QPointF freePlace(const QPointF &wanted, const QList<SchemeItemModel *> &items) const;
    void takeRoomOfTheLayout();
    // Shows the pixmap in the picture label; key: the picture's cache key, 0 for the blank.
    void showPixmap(const QPixmap &pixmap, qint64 key);

    QMap<SchemeItemModel *, SchemeItemGui *> itemMap;
    // The item a person moved last on this canvas: it lies on top of its layer.
    QPointer<SchemeItemModel> lastMoved;
    QLabel *pictureLabel = nullptr;
    SchemeItemGui *selectedItem = nullptr;
    QRect pictureRect;
    QImage background;
    QPixmap shownPixmap;
    qint64 shownKey = 0;
    QSize shownRoom;
    int moveMode = 0;
    QPoint dragOrigin;
    bool fixedHeight = true;
    bool heightFixedHere = false;
    bool resizing = false;
};

// The scheme's block in the side list of schemes: a press opens the scheme's window.
class SchemeIcon : public SchemeGui
{
    Q_OBJECT
public:
    explicit SchemeIcon(SchemeModel *scheme, QWidget *parent = nullptr);
    DBParamContainerList *moveList() const override;
    bool mayMove() const override;
    QString moveUpText() const override;
    QString moveDownText() const override;

public slots:
    void schemeSelected();

protected:
    // The right button brings the block's move menu; every press opens the scheme's window.
    void mousePressEvent(QMouseEvent *event) override;
};
