#include "scheme/forms/schemeitemgui.h"

#include "channels/ichannel.h"
#include "model/gappsettings.h"
#include "scheme/forms/schemegui.h"
#include "scheme/schemeitemmodel.h"

#include <QDateTime>
#include <QFileInfo>

namespace {
constexpr int refreshIntervalMs = 1000;
}

SchemeItemGui::SchemeItemGui(SchemeItemModel *model, SchemeGui *canvas)
    : QLabel(canvas->getPictureLabel()), model(model), canvas(canvas)
{
    setText(QStringLiteral("Sensor"));
    connect(model, &IDBParamContainer::changed, this, &SchemeItemGui::modelChanged,
            Qt::UniqueConnection);
    modelChanged();
}

SchemeItemGui::~SchemeItemGui() = default;

void SchemeItemGui::updatePosition()
{
    if (!model)
        return;
    const QRect rect = canvas->getPictureRect();
    const double width = rect.width();
    const double height = rect.height();
    move(int(width * model->getCoordX() + rect.left()),
         int(height * model->getCoordY() + rect.top()));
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
{ }

bool SchemeItemGuiText::setStyleIfChanged(const QString &style)
{
    if (styleSheet() == style)
        return false;
    setStyleSheet(style);
    return true;
}

void SchemeItemGuiText::valueChanged()
{
    if (!isVisible())
        return;
    refreshTimer.stop();
    if (!model)
        return;
    const QString text = model->getItemText();
    bool resized = false;
    if (this->text() != text) {
        setText(text);
        resized = true;
    }
    GAppSettings *settings = GAppSettings::instance();
    if (kind == QLatin1String("Value") && settings && settings->getAnimatedColorAlarmDelay()) {
        if (IChannel *bound = model->getChannel())
            resized = setStyleIfChanged(bound->getStyleSheet()) || resized;
    } else {
        const QString background = model->getBkgColor();
        resized = setStyleIfChanged(background.isEmpty()
                                        ? QString()
                                        : QStringLiteral("color : ") + model->getFontColor()
                                            + QStringLiteral("; background-color :") + background
                                            + QStringLiteral(";"))
            || resized;
    }
    // The same text in the same style keeps its size: a refresh of an unchanged value costs no
    // text measuring.
    if (resized || !sized)
        adjustSize();
    sized = true;
}

void SchemeItemGuiText::updateView()
{
    updatePosition();
    if (!model)
        return;
    QFont chosen = model->getFont(canvas->getPictureRect().height());
    if (chosen.family().isEmpty())
        chosen.setFamily(QStringLiteral("Arial"));
    // Measured again only for another font: the text and style measured last are unchanged.
    if (font() == chosen && sized)
        return;
    if (font() != chosen)
        setFont(chosen);
    adjustSize();
    sized = true;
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
