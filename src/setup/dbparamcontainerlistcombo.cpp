/*
 * Offers the objects of a container list in a combo box and tells the chosen one by its id, 0
 * meaning none. The first setContainerList makes the model and later calls reuse it; the model
 * calls getCurrentId and setCurrentId to keep the choice across a reload.
 */
#include "setup/dbparamcontainerlistcombo.h"

#include "model/dbparamcontainerlistmodel.h"
#include "model/idbparamcontainer.h"

#include <QAbstractItemView>
#include <QScrollBar>

DBParamContainerListCombo::DBParamContainerListCombo(QWidget *parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    connect(this, &QComboBox::currentTextChanged, this, &QWidget::setToolTip);
}

DBParamContainerListCombo::~DBParamContainerListCombo() = default;

void DBParamContainerListCombo::setContainerList(DBParamContainerList *list)
{
    if (listModel) {
        listModel->setContainerList(list);
        return;
    }
    listModel = new DBParamContainerListModel(list, this);
    setModel(listModel);
    // A reset would make the first row current; the combo connected to the reset before us,
    // so this runs after it and puts the chosen object back.
    listModel->keepChosenAcrossReload(
        this, [this] { return getCurrentId(); }, [this](int id) { setCurrentId(id); });
}

int DBParamContainerListCombo::getCurrentId() const
{
    if (currentIndex() < 0)
        return 0;
    return currentData(Qt::UserRole).toInt();
}

void DBParamContainerListCombo::setCurrentId(int id)
{
    // Id 0 or a combo without a model gives row -1, which leaves nothing current.
    const int row = (listModel && id != 0) ? listModel->rowOfId(id) : -1;
    setCurrentIndex(row);
}

void DBParamContainerListCombo::showPopup()
{
    QAbstractItemView *list = view();
    // Row width plus both frame edges and the scroll bar, so the popup can be wider than the
    // combo, whose own size hint follows 16 characters.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth()
                          + list->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}

void DBParamContainerListCombo::setCurrentObject(IDBParamContainer *object)
{
    setCurrentId(object ? object->getId() : 0);
}
