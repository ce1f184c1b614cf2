// Where the pop-up stands: the corner of the screen or the place the operator dragged it to,
// always inside the available area, and clear of the control under the pointer when it comes
// up, so that a click meant for that control does not acknowledge a row instead.

#include "base/settingsfile.h"
#include "events/forms/hintwindow.h"
#include "ui_hintwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace {

std::function<QPoint()> pointerSource;

QPoint pointerNow()
{
    return pointerSource ? pointerSource() : QCursor::pos();
}

QRect availableArea()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

const QString keptPlaceKey = QStringLiteral("StartAndClose/HintWindowCornerOffset");
const QString dragHint = QStringLiteral("Окно можно перетащить мышью");

// The room kept around the pointer, beyond the control under it.
constexpr int pointerRoom = 16;

} // namespace

void HintWindow::setPointerSource(std::function<QPoint()> source)
{
    pointerSource = std::move(source);
}

void HintWindow::loadKeptPlace()
{
    const QVariant kept = settingsStore()->value(keptPlaceKey);
    cornerOffset = kept.canConvert<QPoint>() ? kept.toPoint() : QPoint();
    if (cornerOffset.x() < 0 || cornerOffset.y() < 0)
        cornerOffset = QPoint();
}

void HintWindow::keepPlace()
{
    const QRect area = availableArea();
    const QRect frame = frameGeometry();
    cornerOffset = QPoint(qMax(0, area.right() - frame.width() - frame.left()),
                          qMax(0, area.bottom() - frame.height() - frame.top()));
    QSettings *settings = settingsStore();
    if (cornerOffset.isNull())
        settings->remove(keptPlaceKey);
    else
        settings->setValue(keptPlaceKey, cornerOffset);
    syncSettingsStore();
}

void HintWindow::resetKeptPlace()
{
    cornerOffset = QPoint();
    settingsStore()->remove(keptPlaceKey);
    syncSettingsStore();
    updateHeight();
}

QPoint HintWindow::targetPosition(const QSize &size) const
{
    const QRect area = availableArea();
    // The corner as the frame's right and bottom edges lie on the area's last column and
    // row, moved by the kept offset, and always inside the area.
    const int x = qBound(area.left(), area.right() - size.width() - cornerOffset.x(),
                         qMax(area.left(), area.right() - size.width()));
    const int y = qBound(area.top(), area.bottom() - size.height() - cornerOffset.y(),
                         qMax(area.top(), area.bottom() - size.height()));
    return avoidPointer(QRect(QPoint(x, y), size), area).topLeft();
}

QRect HintWindow::avoidPointer(const QRect &target, const QRect &area) const
{
    const QPoint pointer = pointerNow();
    // The operator reaches for the window: it stays where it is under the pointer.
    if (isVisible() && frameGeometry().contains(pointer))
        return target;
    QRect clear(pointer - QPoint(pointerRoom, pointerRoom),
                QSize(2 * pointerRoom + 1, 2 * pointerRoom + 1));
    if (QWidget *under = QApplication::widgetAt(pointer)) {
        if (under->window() != this) {
            const QRect control(under->mapToGlobal(QPoint(0, 0)), under->size());
            // A control, not a whole table or page: those cannot be kept clear of.
            if (control.width() <= area.width() / 3 && control.height() <= area.height() / 3)
                clear = clear.united(control.adjusted(-4, -4, 4, 4));
        }
    }
    if (!target.intersects(clear))
        return target;
    QList<QRect> places;
    QRect moved = target;
    moved.moveRight(clear.left() - 1);
    places << moved;
    moved = target;
    moved.moveLeft(clear.right() + 1);
    places << moved;
    moved = target;
    moved.moveBottom(clear.top() - 1);
    places << moved;
    moved = target;
    moved.moveTop(clear.bottom() + 1);
    places << moved;
    const auto distance = [&target](const QRect &place) {
        return (place.topLeft() - target.topLeft()).manhattanLength();
    };
    std::sort(places.begin(), places.end(),
              [&distance](const QRect &a, const QRect &b) { return distance(a) < distance(b); });
    for (const QRect &place : qAsConst(places))
        if (area.contains(place))
            return place;
    // No side has the room for the whole window: the one that leaves the pointer clear,
    // pushed inside the area as far as it takes.
    for (QRect place : qAsConst(places)) {
        place.moveLeft(
            qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width())));
        place.moveTop(
            qBound(area.top(), place.top(), qMax(area.top(), area.bottom() - place.height())));
        if (!place.contains(pointer))
            return place;
    }
    return target;
}

void HintWindow::makeDraggable(QWidget *widget)
{
    if (widget)
        widget->installEventFilter(this);
}

void HintWindow::setRowToolTip(QTrayButton *row, bool ofEvent)
{
    row->setToolTip((ofEvent ? QStringLiteral("Щелчок подтверждает событие")
                             : QStringLiteral("Щелчок убирает сообщение"))
                    + QStringLiteral("\n") + dragHint);
}

bool HintWindow::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *press = static_cast<QMouseEvent *>(e);
        if (press->button() == Qt::LeftButton) {
            pressed = true;
            dragging = false;
            pressPoint = press->globalPos();
            pressPlace = frameGeometry().topLeft();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *motion = static_cast<QMouseEvent *>(e);
        if (!pressed || !(motion->buttons() & Qt::LeftButton))
            break;
        const QPoint shift = motion->globalPos() - pressPoint;
        if (!dragging && shift.manhattanLength() < QApplication::startDragDistance())
            break;
        if (!dragging) {
            dragging = true;
            // A row pressed is let go: the release that ends the drag is no click.
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                button->setDown(false);
        }
        const QRect area = availableArea();
        const QSize size = frameGeometry().size();
        const QPoint place(qBound(area.left(), pressPlace.x() + shift.x(),
                                  qMax(area.left(), area.right() - size.width())),
                           qBound(area.top(), pressPlace.y() + shift.y(),
                                  qMax(area.top(), area.bottom() - size.height())));
        move(place);
        // The button under the pointer would take itself for pressed again.
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (pressed && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
            pressed = false;
            if (dragging) {
                dragging = false;
                if (auto *button = qobject_cast<QAbstractButton *>(watched))
                    button->setDown(false);
                keepPlace();
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}
