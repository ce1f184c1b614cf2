#include "scheme/forms/schemeitemgui.h"

#include "channels/ichannel.h"
#include "model/gappsettings.h"
#include "scheme/forms/schemegui.h"
#include "scheme/schemeitemmodel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int refreshIntervalMs = 1000;

// The ground of an item that gives no colours of its own.
const QColor &plainGround()
{
    static const QColor grey(0xD3, 0xD3, 0xD3);
    return grey;
}

// A colour as the item models write it: "rgba(r,g,b,a)" with an alpha of 0 to 255, or a
// colour name. Invalid for anything else.
QColor itemColor(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("rgba("), Qt::CaseInsensitive)
        && trimmed.endsWith(QLatin1Char(')'))) {
        const QVector<QStringRef> parts = trimmed.midRef(5, trimmed.size() - 6).split(',');
        if (parts.size() != 4)
            return QColor();
        int value[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            value[i] = parts.at(i).trimmed().toInt(&ok);
            if (!ok || value[i] < 0 || value[i] > 255)
                return QColor();
        }
        return QColor(value[0], value[1], value[2], value[3]);
    }
    return QColor(trimmed);
}
} // namespace

SchemeItemGui::SchemeItemGui(SchemeItemModel *model, SchemeGui *canvas)
    : QLabel(canvas->getPictureLabel()), model(model), canvas(canvas)
{
    updateMargins();
    setLook(QColor(), QColor(), QColor());
    setText(QStringLiteral("Sensor"));
    connect(model, &IDBParamContainer::changed, this, &SchemeItemGui::modelChanged,
            Qt::UniqueConnection);
    modelChanged();
}

SchemeItemGui::~SchemeItemGui() = default;

void SchemeItemGui::updatePosition()
{
    // A refresh of the scheme while the item is dragged would put it back at its stored
    // place, and the release would store that place: the person's move lost.
    if (!model || canvas->isHeld(this))
        return;
    const QRect rect = canvas->getPictureRect();
    const double width = rect.width();
    const double height = rect.height();
    move(int(width * model->getCoordX() + rect.left()),
         int(height * model->getCoordY() + rect.top()));
    keepInside();
}

void SchemeItemGui::keepInside()
{
    // An item is shown whole on the picture: one placed at its right or lower edge (a drop
    // there, a longer text, a bigger font) is drawn moved in rather than cut off.
    const QRect rect = canvas->getPictureRect();
    if (!rect.isValid())
        return;
    const int x = qBound(rect.left(), this->x(), qMax(rect.left(), rect.right() + 1 - width()));
    const int y = qBound(rect.top(), this->y(), qMax(rect.top(), rect.bottom() + 1 - height()));
    if (x != this->x() || y != this->y())
        move(x, y);
}

void SchemeItemGui::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    keepInside();
}

void SchemeItemGui::storePosition()
{
    if (!model)
        return;
    const QRect rect = canvas->getPictureRect();
    // Nothing to divide by before the first layout.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    model->setCoord(double(x() - rect.left()) / rect.width(),
                    double(y() - rect.top()) / rect.height());
}

void SchemeItemGui::setSelected(bool chosen)
{
    if (selected == chosen)
        return;
    selected = chosen;
    updateMargins();
    adjustSize();
    update();
}

void SchemeItemGui::setLook(const QColor &text, const QColor &left, const QColor &right)
{
    const QColor first = left.isValid() ? left : plainGround();
    const QColor second = right.isValid() ? right : first;
    if (background.style() != Qt::NoBrush && text == textColor && first == backgroundLeft
        && second == backgroundRight)
        return;
    if (text != textColor) {
        QPalette shown;
        if (text.isValid()) {
            shown = palette();
            shown.setColor(QPalette::WindowText, text);
        }
        setPalette(shown);
        textColor = text;
    }
    backgroundLeft = first;
    backgroundRight = second;
    if (first == second) {
        background = QBrush(first);
    } else {
        // Stretched over the whole widget, frame included, whatever its size.
        QLinearGradient gradient(0, 0, 1, 0);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, first);
        gradient.setColorAt(1, second);
        background = QBrush(gradient);
    }
    update();
}

bool SchemeItemGui::setItemFont(const QFont &chosen)
{
    // Compared with the font asked for last: the widget's own font is the chosen one resolved
    // against its parent's, which need not compare equal to it.
    if (fontChosen && chosen == chosenFont)
        return false;
    setFont(chosen);
    chosenFont = chosen;
    fontChosen = true;
    updateTextRoom();
    return true;
}

void SchemeItemGui::updateTextRoom()
{
    // A framed text keeps the width of an "x" beside it inside the frame: half before the
    // text, the rest after it.
    const int x = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    if (indent() != x / 2)
        setIndent(x / 2);
    if (textRoomRight != x - x / 2) {
        textRoomRight = x - x / 2;
        updateMargins();
    }
}

void SchemeItemGui::updateMargins()
{
    const int b = borderWidth();
    setContentsMargins(b, b, b + textRoomRight, b);
}

void SchemeItemGui::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        const QRect all = rect();
        painter.fillRect(all, background);
        const int b = qMin(borderWidth(), qMin(all.width(), all.height()) / 2);
        if (b > 0) {
            const QColor ink = parentWidget()
                ? parentWidget()->palette().color(QPalette::WindowText)
                : QColor(Qt::black);
            const int w = all.width();
            const int h = all.height();
            painter.fillRect(0, 0, w, b, ink);
            painter.fillRect(0, h - b, w, b, ink);
            painter.fillRect(0, b, b, h - 2 * b, ink);
            painter.fillRect(w - b, b, b, h - 2 * b, ink);
        }
    }
    // The text or picture as any label draws it, inside the frame.
    QLabel::paintEvent(event);
}

void SchemeItemGui::modelChanged()
{
    if (!model)
        return;
    updateView();
    IChannel *bound = model->getChannel();
    if (bound == channel)
        return;
    if (channel)
        disconnect(channel, nullptr, this, nullptr);
    channel = bound;
    if (!channel)
        return;
    connect(channel, &IChannel::valueUpdated, this, &SchemeItemGui::valueChanged,
            Qt::UniqueConnection);
    connect(channel, &IDBParamContainer::changed, this, &SchemeItemGui::valueChanged,
            Qt::UniqueConnection);
    connect(&refreshTimer, &QTimer::timeout, this, &SchemeItemGui::valueChanged,
            Qt::UniqueConnection);
    refreshTimer.setInterval(refreshIntervalMs);
    refreshTimer.start();
}

SchemeItemGuiText::SchemeItemGuiText(SchemeItemModel *model, SchemeGui *canvas, const QString &kind)
    : SchemeItemGui(model, canvas), kind(kind)
{
    updateTextRoom();
}

void SchemeItemGuiText::valueChanged()
{
    if (!isVisible())
        return;
    refreshTimer.stop();
    if (!model)
        return;
    const QString text = model->getItemText();
    const bool resized
        = text != wholeText || !sized || fittedWidth != canvas->getPictureRect().width();
    GAppSettings *settings = GAppSettings::instance();
    if (kind == QLatin1String("Value") && settings && settings->getAnimatedColorAlarmDelay()) {
        // The background moves from the state's colour to the alarm's while the alarm delay
        // runs.
        if (IChannel *bound = model->getChannel()) {
            quint32 font = 0;
            quint32 left = 0;
            quint32 right = 0;
            bound->getStyleColors(font, left, right);
            setLook(QColor::fromRgba(font), QColor::fromRgba(left), QColor::fromRgba(right));
            colorsRead = false;
        }
    } else {
        const QString background = model->getBkgColor();
        const QString fontColor = background.isEmpty() ? QString() : model->getFontColor();
        // Read again only when the model gives other colours.
        if (background != shownBackground || fontColor != shownFontColor || !colorsRead) {
            const QColor ground = itemColor(background);
            setLook(background.isEmpty() ? QColor() : itemColor(fontColor), ground, ground);
            shownBackground = background;
            shownFontColor = fontColor;
            colorsRead = true;
        }
    }
    // Colours leave the size alone; the same text keeps its size: a refresh of an unchanged
    // value costs no text measuring.
    if (resized)
        showText(text);
}

void SchemeItemGuiText::updateView()
{
    updatePosition();
    if (!model)
        return;
    if (setItemFont(itemFont(model, canvas->getPictureRect().height())))
        sized = false;
    // A picture of another width may take a text whole that it had to cut, or the other way
    // round.
    if (sized && fittedWidth == canvas->getPictureRect().width())
        return;
    showText(model->getItemText());
}

QFont SchemeItemGuiText::itemFont(const SchemeItemModel *model, int pictureHeight)
{
    QFont chosen = model->getFont(pictureHeight);
    if (chosen.family().isEmpty())
        chosen.setFamily(QStringLiteral("Arial"));
    return chosen;
}

int SchemeItemGuiText::itemWidth(const QFont &font, const QString &text)
{
    // The text, the width of an "x" kept beside it and the widest frame, that of a chosen item.
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(text) + metrics.horizontalAdvance(QLatin1Char('x'))
        + 2 * chosenBorderWidth;
}

void SchemeItemGuiText::showText(const QString &whole)
{
    wholeText = whole;
    // The model's text first, so that the first measuring is of what is shown.
    if (text() != whole)
        setText(whole);
    // Measured once shown: a canvas lays its items out several times before it is first shown.
    if (!isVisible())
        return;
    const int pictureWidth = canvas->getPictureRect().width();
    // Room for the frame of a chosen item too: choosing an item leaves it on the picture.
    const int room = pictureWidth - 2 * (chosenBorderWidth - borderWidth());
    QString shown = whole;
    if (pictureWidth > 0 && sizeHint().width() > room) {
        // Too wide for the picture: it would lie over the picture's edge, where the text is cut
        // or covered. It shows its start, cut where it reaches the picture's right edge.
        const QFontMetrics metrics = fontMetrics();
        int width = room - (sizeHint().width() - metrics.horizontalAdvance(whole));
        for (int tries = 0; tries < 4; ++tries) {
            shown = metrics.elidedText(whole, Qt::ElideRight, qMax(0, width));
            setText(shown);
            const int over = sizeHint().width() - room;
            if (over <= 0)
                break;
            width -= over;
        }
    }
    const QString tip = shown == whole ? QString() : whole;
    if (toolTip() != tip)
        setToolTip(tip);
    adjustSize();
    sized = true;
    fittedWidth = pictureWidth;
}

void SchemeItemGuiText::showEvent(QShowEvent *event)
{
    SchemeItemGui::showEvent(event);
    if (!sized)
        updateView();
}

SchemeItemGuiImage::SchemeItemGuiImage(SchemeItemModel *model, SchemeGui *canvas)
    : SchemeItemGui(model, canvas)
{ }

void SchemeItemGuiImage::updateView()
{
    updatePosition();
    pixmapCache.clear();
    showIcon();
}

void SchemeItemGuiImage::valueChanged()
{
    refreshTimer.stop();
    showIcon();
}

void SchemeItemGuiImage::showIcon()
{
    if (!model)
        return;
    const QString path = model->getItemText();
    // A file loaded anew under the same path is another picture.
    const QFileInfo info(path);
    const QString key = path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
    auto image = imageCache.find(key);
    if (image == imageCache.end())
        image = imageCache.insert(key, path.isEmpty() ? QImage() : QImage(path));
    auto pixmap = pixmapCache.find(key);
    if (pixmap == pixmapCache.end()) {
        const int side = int(canvas->getPictureRect().height() * model->getHeight());
        QPixmap scaled;
        if (!image->isNull() && side > 0)
            scaled = QPixmap::fromImage(*image).scaled(side, side, Qt::KeepAspectRatio,
                                                       Qt::FastTransformation);
        pixmap = pixmapCache.insert(key, scaled);
    }
    setPixmap(*pixmap);
    adjustSize();
}
