#include "mainwindow/ibasedialog.h"

#include "model/idbparamcontainer.h"

IDBParamContainer *IBaseDialog::s_editObject = nullptr;
IDBParamContainer *IBaseDialog::s_editContext = nullptr;

IBaseDialog::IBaseDialog(QWidget *parent) : QWidget(parent) { }

IBaseDialog::~IBaseDialog() = default;

void IBaseDialog::setEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    s_editObject = object;
    s_editContext = context;
    bindEditObjects(object, context);
}

void IBaseDialog::bindEditObjects(IDBParamContainer *, IDBParamContainer *) { }

IDBParamContainer *IBaseDialog::editObject()
{
    return s_editObject;
}

IDBParamContainer *IBaseDialog::editContext()
{
    return s_editContext;
}

IBaseDialog *showObjectDialog(IDBParamContainer *object, IDBParamContainer *context)
{
    IBaseDialog *dialog = object ? object->getDialog() : nullptr;
    if (!dialog)
        return nullptr;
    dialog->setEditObjects(object, context);
    dialog->show();
    dialog->raise();
    return dialog;
}
