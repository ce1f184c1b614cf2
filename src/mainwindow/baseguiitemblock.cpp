#include "mainwindow/baseguiitemblock.h"

#include "model/dbparamcontainerlist.h"

#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QVBoxLayout>

BaseGuiItemBlock::BaseGuiItemBlock(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    m_mainLayout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("captionLabel"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_mainLayout->addWidget(m_caption);
    m_childArea = new QWidget(this);
    m_childArea->setObjectName(QStringLiteral("childArea"));
    m_childArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    m_childGrid = new QGridLayout(m_childArea);
    m_childGrid->setContentsMargins(0, 0, 0, 0);
    // Outside the layout until a child list is set.
    m_childArea->hide();
}

BaseGuiItemBlock::~BaseGuiItemBlock()
{
    // The children's widgets are Qt children of the child area while they are placed; give
    // them back first, so that the child area does not delete widgets their objects hold.
    for (const Child &child : qAsConst(m_childWidgets))
        releaseWidgets(child);
    m_childWidgets.clear();
}

void BaseGuiItemBlock::setObject(IDBParamContainer *object)
{
    if (m_object)
        disconnect(m_object, nullptr, this, nullptr);
    m_object = object;
    if (object)
        connect(object, &IDBParamContainer::changed, this, &BaseGuiItemBlock::updateObject,
                Qt::UniqueConnection);
    updateObject();
}

void BaseGuiItemBlock::setChildList(DBParamContainerList *list)
{
    if (m_childList)
        disconnect(m_childList, nullptr, this, nullptr);
    if (m_mainLayout->indexOf(m_childArea) < 0)
        m_mainLayout->addWidget(m_childArea);
    m_childArea->show();
    m_childList = list;
    if (list)
        connect(list, &DBParamContainerList::updated, this, &BaseGuiItemBlock::childListUpdated,
                Qt::UniqueConnection);
    childListUpdated();
}

void BaseGuiItemBlock::insertWidget(QWidget *widget)
{
    if (!widget)
        return;
    m_mainLayout->insertWidget(m_insertIndex, widget);
    ++m_insertIndex;
}

void BaseGuiItemBlock::updateObject()
{
    m_caption->setText(m_object ? m_object->getCaption() : QString());
}

void BaseGuiItemBlock::childListUpdated()
{
    if (!m_childList)
        return;

    // The grid is laid out anew; its widgets stay where they are until placed again.
    while (QLayoutItem *item = m_childGrid->takeAt(0))
        delete item;

    QList<IDBParamContainer *> departing = m_childWidgets.keys();
    QList<IDBParamContainer *> listed;
    m_childList->forEach([&](IDBParamContainer *object) {
        if (!object)
            return;
        listed.append(object);
        // A child taken in before keeps its widgets; only a new one is asked for them.
        if (departing.removeOne(object))
            return;
        const IDBParamContainer::GuiItems widgets = object->getGuiItems();
        if (widgets.isEmpty())
            return;
        Child child;
        child.alive = object;
        child.widgets = widgets;
        for (const QSharedPointer<QWidget> &widget : widgets)
            child.widgetGuards.append(widget.data());
        m_childWidgets.insert(object, child);
        connect(object, &IDBParamContainer::deleted, this, &BaseGuiItemBlock::childListUpdated,
                Qt::UniqueConnection);
    });

    for (IDBParamContainer *gone : qAsConst(departing)) {
        const Child child = m_childWidgets.take(gone);
        // A child destroyed behind the block's back has already lost its connections.
        if (child.alive)
            disconnect(child.alive, nullptr, this, nullptr);
        releaseWidgets(child);
    }
    if (!departing.isEmpty())
        m_mainLayout->update();

    int row = 0;
    for (IDBParamContainer *object : qAsConst(listed)) {
        Child &child = m_childWidgets[object];
        if (!child.alive)
            child.alive = object;
        for (int column = 0; column < child.widgetGuards.size(); ++column) {
            QWidget *widget = child.widgetGuards.at(column);
            if (!widget)
                continue;
            m_childGrid->addWidget(widget, row, column);
            widget->show();
        }
        ++row;
    }
}

void BaseGuiItemBlock::releaseWidgets(const Child &child)
{
    for (const QPointer<QWidget> &widget : child.widgetGuards) {
        // A widget that another block placed meanwhile is that block's to show.
        if (!widget || widget->parentWidget() != m_childArea)
            continue;
        m_childGrid->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
    }
}
