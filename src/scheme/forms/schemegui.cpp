#include "scheme/forms/schemegui.h"

#include "base/switches.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "mainwindow/ibasedialog.h"
#include "model/applicationhooks.h"
#include "scheme/forms/schemeitemgui.h"
#include "scheme/schemeitemkinds.h"
#include "scheme/schemeitemmodel.h"
#include "scheme/schememodel.h"
#include "users/user.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <tuple>

namespace {
const QString channelMime = QStringLiteral("application/x-channel");
const QString severalSensors = QStringLiteral("MultiplySensorsDrag");
constexpr int margin = 20;
constexpr int leastPictureHeight = 60;

bool maySchemes()
{
    User *user = User::currentUser();
    return user && user->canEditSchemes();
}
} // namespace

SchemeGui::SchemeGui(SchemeModel *scheme, QWidget *parent) : BaseGuiItemBlock(parent)
{
    pictureLabel = new QLabel(this);
    pictureLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    pictureLabel->setAlignment(Qt::AlignCenter);
    // A thin frame on a light grey ground; drawn by the label itself, so that the hundreds of
    // item widgets on it do not go through a style sheet.
    pictureLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
    pictureLabel->setLineWidth(1);
    QPalette ground = pictureLabel->palette();
    ground.setColor(QPalette::Window, QColor(0xD3, 0xD3, 0xD3));
    pictureLabel->setPalette(ground);
    pictureLabel->setAutoFillBackground(true);
    insertWidget(pictureLabel);
    setAcceptDrops(true);
    setObject(scheme);
}

SchemeGui::~SchemeGui() = default;

SchemeModel *SchemeGui::getScheme() const
{
    return qobject_cast<SchemeModel *>(object());
}

void SchemeGui::updateObject()
{
    BaseGuiItemBlock::updateObject();
    SchemeModel *scheme = getScheme();
    if (!scheme)
        return;
    QMap<SchemeItemModel *, SchemeItemGui *> unmatched = itemMap;
    background = scheme->getImage();
    bool made = false;
    scheme->forEachItem([this, &unmatched, &made](SchemeItemModel *item) {
        auto found = unmatched.find(item);
        if (found != unmatched.end()) {
            SchemeItemGui *widget = found.value();
            unmatched.erase(found);
            widget->valueChanged();
            return;
        }
        if (SchemeItemGui *widget = item->createItemGui(this)) {
            itemMap.insert(item, widget);
            made = true;
            if (isVisible())
                widget->show();
        }
    });
    if (made)
        stackItems();
    for (auto it = unmatched.cbegin(); it != unmatched.cend(); ++it) {
        if (it.value() == selectedItem) {
            selectedItem = nullptr;
            emit itemSelect();
        }
        it.value()->deleteLater();
        itemMap.remove(it.key());
    }
    relayout();
}

void SchemeGui::stackItems()
{
    // Captions (the items of a non-zero order) lie beneath values and state pictures, which
    // a caption added later must not cover. Within each layer the items lie in the order they
    // were made, and the one a person moved last lies on top of its layer: an item put down
    // where another one stands is the one seen there, whatever the order of the item map (by
    // address) would give.
    QVector<SchemeItemGui *> order;
    order.reserve(itemMap.size());
    for (SchemeItemGui *widget : qAsConst(itemMap))
        order.append(widget);
    const auto rank = [this](const SchemeItemGui *widget) {
        const SchemeItemModel *item = widget->getModel();
        const int layer = item && item->getOrder() != 0 ? 0 : 1;
        const bool moved = item && item == lastMoved;
        return std::make_tuple(layer, moved, item ? item->getId() : 0);
    };
    std::stable_sort(
        order.begin(), order.end(),
        [&rank](const SchemeItemGui *a, const SchemeItemGui *b) { return rank(a) < rank(b); });
    for (SchemeItemGui *widget : qAsConst(order))
        widget->raise();
}

void SchemeGui::resizeEvent(QResizeEvent *event)
{
    BaseGuiItemBlock::resizeEvent(event);
    resizing = true;
    relayout();
    resizing = false;
}

void SchemeGui::setFixedHeight(bool fixed)
{
    fixedHeight = fixed;
    if (!fixed)
        takeRoomOfTheLayout();
}

void SchemeGui::takeRoomOfTheLayout()
{
    // A height fixed while the block followed the picture's aspect is given up again.
    if (heightFixedHere) {
        pictureLabel->setMinimumHeight(0);
        pictureLabel->setMaximumHeight(QWIDGETSIZE_MAX);
        heightFixedHere = false;
    }
    pictureLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // The picture takes the room it is given: a label's least height is its pixmap's, which
    // grew the main window past the screen; a small least of its own stands in for it.
    pictureLabel->setMinimumHeight(leastPictureHeight);
}

void SchemeGui::relayout()
{
    const int width = pictureLabel->width();
    const int height = pictureLabel->height();
    if (background.isNull()) {
        if (shownKey != 0 || shownPixmap.isNull()) {
            QPixmap white(800, 600);
            white.fill(Qt::white);
            showPixmap(white, 0);
        }
        if (fixedHeight) {
            pictureLabel->setFixedHeight(width);
            heightFixedHere = true;
            pictureRect = QRect(QPoint(0, 0), QPoint(width - 1, width - 1));
        } else {
            takeRoomOfTheLayout();
            const int side = qMin(width, height);
            const int left = (width - side) / 2;
            const int top = (height - side) / 2;
            pictureRect = QRect(QPoint(left, top), QPoint(left + side - 1, top + side - 1));
        }
    } else {
        int shownHeight = height;
        if (fixedHeight) {
            shownHeight = int(double(background.height()) / double(background.width())
                                  * double(width - margin)
                              + margin);
            pictureLabel->setFixedHeight(shownHeight);
            heightFixedHere = true;
        } else {
            takeRoomOfTheLayout();
        }
        // Scaled again only for another picture or another room: a layout of the same size
        // (each rebuild, each refresh of the scheme) keeps the pixmap shown.
        const QSize room(qMax(1, width - margin), qMax(1, shownHeight - margin));
        if (shownKey != background.cacheKey() || shownRoom != room || shownPixmap.isNull())
            showPixmap(QPixmap::fromImage(background)
                           .scaled(room, Qt::KeepAspectRatio, Qt::FastTransformation),
                       background.cacheKey());
        shownRoom = room;
        const QPixmap &scaled = shownPixmap;
        const int left = (width - scaled.width()) / 2;
        const int top = (shownHeight - scaled.height()) / 2;
        pictureRect = QRect(QPoint(left, top),
                            QPoint(left + scaled.width() - 1, top + scaled.height() - 1));
    }
    // A canvas not shown yet is resized when it is shown: its items are placed and sized
    // then, in the room it gets, and not first in the room of a widget just made.
    if (!resizing && !isVisible() && testAttribute(Qt::WA_PendingResizeEvent))
        return;
    for (SchemeItemGui *widget : qAsConst(itemMap))
        widget->updateView();
}

void SchemeGui::showPixmap(const QPixmap &pixmap, qint64 key)
{
    shownPixmap = pixmap;
    shownKey = key;
    pictureLabel->setPixmap(pixmap);
}

QList<IChannel *> SchemeGui::channelsFromMime(const QMimeData *data)
{
    if (!data || !maySchemes())
        return {};
    // A drag of several sensors carries their count, never an id: they are the selection.
    if (data->text() == severalSensors)
        return channelSelection()->channels();
    const QString text = QString::fromUtf8(data->data(channelMime));
    if (text.isEmpty())
        return {};
    bool ok = false;
    const int id = text.toInt(&ok);
    IChannel *channel = ok ? IChannel::getChannelList()->getById(id) : nullptr;
    if (!channel)
        return {};
    return {channel};
}

void SchemeGui::dragEnterEvent(QDragEnterEvent *event)
{
    if (channelsFromMime(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void SchemeGui::dropEvent(QDropEvent *event)
{
    const QList<IChannel *> channels = channelsFromMime(event->mimeData());
    if (channels.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    for (IChannel *channel : channels)
        addChannelItems(channel, event->pos());
}

void SchemeGui::addChannelItems(IChannel *channel, QPoint point)
{
    SchemeModel *scheme = getScheme();
    if (!scheme || !channel || !maySchemes())
        return;
    const double width = pictureRect.width();
    const double height = pictureRect.height();
    double x = 0.5;
    double y = 0.5;
    if (!point.isNull()) {
        if (width <= 0 || height <= 0)
            return;
        x = (point.x() - pictureLabel->x() - pictureRect.left()) / width;
        y = (point.y() - pictureLabel->y() - pictureRect.top()) / height;
    }
    const QList<SchemeItemModel *> items = channel->createSchemeItems();
    // The items of the channel stand one under the other, at the first free place from the
    // point on: new items do not cover the ones there, nor each other.
    const QPointF place = freePlace(QPointF(x, y), items);
    double top = place.y();
    for (SchemeItemModel *item : items) {
        item->setCoord(place.x(), top);
        top += itemRoom(item).height() / qMax(1.0, double(pictureRect.height()));
        if (clientMode && item->getId() < 1) {
            // A client's items are drafts: the serving workstation makes them on its scheme,
            // and they arrive with its broadcast.
            askServerToAdd(item, {{item->schemeIdKey(), QString::number(scheme->getId())}});
            delete item;
            continue;
        }
        item->setParentScheme(scheme);
    }
    logProcessor.addLog(channel->getId(),
                        QStringLiteral("Добавление датчика на схему ") + scheme->getCaption(),
                        QJsonObject(), nullptr, QString());
}

QSizeF SchemeGui::itemRoom(SchemeItemModel *item) const
{
    // A text item is as high as its font, a picture as its height; at least the width of a
    // value with its unit. A text item is as wide as its text in its font: a caption longer
    // than that least, placed by it, lay over the start of the caption beside it. No item is
    // shown wider than the picture.
    const double height = qMax(18.0, double(pictureRect.height()) * item->getHeight() + 6.0);
    double width = qMax(110.0, 5.0 * height);
    if (item->getTypeName() != SchemeItemIconSensorModel::staticTypeName())
        width = qMax(
            width,
            double(SchemeItemGuiText::itemWidth(
                SchemeItemGuiText::itemFont(item, pictureRect.height()), item->getItemText())));
    return QSizeF(qMin(width, qMax(1.0, double(pictureRect.width()))), height);
}

QPointF SchemeGui::freePlace(const QPointF &wanted, const QList<SchemeItemModel *> &items) const
{
    const double width = pictureRect.width();
    const double height = pictureRect.height();
    if (width <= 0 || height <= 0 || items.isEmpty())
        return wanted;
    QSizeF block(0, 0);
    for (SchemeItemModel *item : items) {
        const QSizeF room = itemRoom(item);
        block = QSizeF(qMax(block.width(), room.width()), block.height() + room.height());
    }
    QList<QRectF> taken;
    for (const SchemeItemGui *widget : itemMap)
        if (widget->getModel() && !widget->getModel()->isDeleted())
            taken << QRectF(widget->geometry()).adjusted(-2, -2, 2, 2);
    const QPointF origin(pictureRect.left(), pictureRect.top());
    const auto freeAt = [&](const QPointF &at) {
        const QRectF rect(origin + QPointF(at.x() * width, at.y() * height), block);
        if (rect.right() > pictureRect.right() + 1 || rect.bottom() > pictureRect.bottom() + 1)
            return false;
        for (const QRectF &other : qAsConst(taken))
            if (other.intersects(rect))
                return false;
        return true;
    };
    if (freeAt(wanted))
        return wanted;
    // Down the column from the point, then the next columns to the right, then from the
    // picture's left edge.
    const double stepX = block.width() / width;
    const double stepY = block.height() / height;
    for (double column = wanted.x(); column < 1.0; column += stepX)
        for (double row = wanted.y(); row < 1.0; row += stepY / 2)
            if (freeAt(QPointF(column, row)))
                return QPointF(column, row);
    for (double column = 0; column < wanted.x(); column += stepX)
        for (double row = 0; row < 1.0; row += stepY / 2)
            if (freeAt(QPointF(column, row)))
                return QPointF(column, row);
    return wanted;
}

void SchemeGui::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    QWidget *hit = childAt(event->pos());
    auto *label = qobject_cast<QLabel *>(hit);
    if (label) {
        emit schemeSelect();
        selectedItem = qobject_cast<SchemeItemGui *>(label);
    } else {
        selectedItem = nullptr;
    }
    emit itemSelect();
    if (!selectedItem)
        return;
    dragOrigin = moveMode == 2 ? event->pos() : QPoint();
    // The item taken up is drawn over the items it passes and is put down on.
    if (!dragOrigin.isNull())
        selectedItem->raise();
    IChannel *channel = selectedItem->getModel() ? selectedItem->getModel()->getChannel() : nullptr;
    QToolTip::showText(mapToGlobal(event->pos()),
                       channel ? channel->getToolTip() : QStringLiteral("Неверный канал датчика."),
                       this);
}

void SchemeGui::mouseMoveEvent(QMouseEvent *event)
{
    if (dragOrigin.isNull() || !selectedItem)
        return;
    // Checked as it acts: the right may have gone since the press.
    if (!maySchemes()) {
        dragOrigin = QPoint();
        return;
    }
    selectedItem->move(selectedItem->pos() + event->pos() - dragOrigin);
    dragOrigin = event->pos();
}

void SchemeGui::mouseReleaseEvent(QMouseEvent *)
{
    if (!dragOrigin.isNull() && selectedItem && maySchemes()) {
        selectedItem->storePosition();
        lastMoved = selectedItem->getModel();
        stackItems();
    }
    dragOrigin = QPoint();
    QToolTip::showText(QPoint(), QString(), this);
}

SchemeIcon::SchemeIcon(SchemeModel *scheme, QWidget *parent) : SchemeGui(scheme, parent)
{
    connect(this, &SchemeGui::schemeSelect, this, &SchemeIcon::schemeSelected,
            Qt::UniqueConnection);
}

DBParamContainerList *SchemeIcon::moveList() const
{
    return &SchemeModel::getList();
}

bool SchemeIcon::mayMove() const
{
    return maySchemes();
}

QString SchemeIcon::moveUpText() const
{
    return QStringLiteral("Переместить схему выше в списке");
}

QString SchemeIcon::moveDownText() const
{
    return QStringLiteral("Переместить схему ниже в списке");
}

void SchemeIcon::schemeSelected()
{
    if (SchemeModel *scheme = getSchemeModel())
        showObjectDialog(scheme);
}

void SchemeIcon::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        BaseGuiItemBlock::mousePressEvent(event);
        return;
    }
    SchemeGui::mousePressEvent(event);
}
