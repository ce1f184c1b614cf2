#include "mainwindow/baseguiitemcaptionelement.h"

#include "db/lightschedulestore.h"

BaseGuiItemCaptionElement::BaseGuiItemCaptionElement(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

BaseGuiItemCaptionElement::~BaseGuiItemCaptionElement() = default;

void BaseGuiItemCaptionElement::setObject(IDBParamContainer *object)
{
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
    setText(m_object->getCaption());
    setStyleSheet(QStringLiteral("QLabel { color : %1; }").arg(rgbStringFromColor(getColor())));
}
