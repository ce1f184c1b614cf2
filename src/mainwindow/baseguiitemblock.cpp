#include "mainwindow/baseguiitemblock.h"

#include "model/idbparamcontainer.h"

#include <QLabel>
#include <QVBoxLayout>

BaseGuiItemBlock::BaseGuiItemBlock(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("captionLabel"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    layout->addWidget(m_caption);
    m_children = new QVBoxLayout;
    m_children->setObjectName(QStringLiteral("childArea"));
    m_children->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_children);
}

BaseGuiItemBlock::~BaseGuiItemBlock() = default;

void BaseGuiItemBlock::setObject(IDBParamContainer *object)
{
    if (m_object)
        disconnect(m_object, nullptr, this, nullptr);
    m_object = object;
    if (object)
        connect(object, &IDBParamContainer::changed, this, &BaseGuiItemBlock::updateCaption,
                Qt::UniqueConnection);
    updateCaption();
}

void BaseGuiItemBlock::updateCaption()
{
    m_caption->setText(m_object ? m_object->getCaption() : QString());
}
