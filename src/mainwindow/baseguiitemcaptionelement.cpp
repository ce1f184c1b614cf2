/*
 * Keeps a side-list label showing its object's caption at whatever width it gets. A changed()
 * signal runs updateObject(), which passes the caption to showCaption(); that stores the whole
 * text, from which later resizes and shows cut again.
 */
#include "mainwindow/baseguiitemcaptionelement.h"

#include "db/lightschedulestore.h"
#include "mainwindow/elidedcaption.h"

BaseGuiItemCaptionElement::BaseGuiItemCaptionElement(QWidget *parent) : QLabel(parent)
{
    // The width comes from the side list, so a long caption cannot widen it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

BaseGuiItemCaptionElement::~BaseGuiItemCaptionElement() = default;

void BaseGuiItemCaptionElement::setObject(IDBParamContainer *object)
{
    // Must come before m_object is replaced, while the old object can still be reached.
    if (m_object)
        disconnect(m_object, nullptr, this, nullptr);
    m_object = object;
    if (object)
        connect(object, &IDBParamContainer::changed, this, &BaseGuiItemCaptionElement::updateObject,
                Qt::UniqueConnection);
    updateObject();
}

QColor BaseGuiItemCaptionElement::getColor() const
{
    return QColor(Qt::black);
}

IChannel *BaseGuiItemCaptionElement::rowChannel() const
{
    return nullptr;
}

void BaseGuiItemCaptionElement::updateObject()
{
    if (!m_object)
        return;
    showCaption(m_object->getCaption());
    setStyleSheet(QStringLiteral("QLabel { color : %1; }").arg(rgbStringFromColor(getColor())));
}

void BaseGuiItemCaptionElement::showCaption(const QString &text)
{
    m_text = text;
    showWholeOrCut(this, m_text, this);
}

void BaseGuiItemCaptionElement::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Until a caption has been given there is nothing to cut, and the label is left alone.
    if (!m_text.isEmpty())
        showWholeOrCut(this, m_text, this);
}

void BaseGuiItemCaptionElement::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (!m_text.isEmpty())
        showWholeOrCut(this, m_text, this);
}
