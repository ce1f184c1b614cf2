#include "mainwindow/ibasedialog.h"

#include "mainwindow/mainwindow.h"
#include "model/idbparamcontainer.h"

#include <QStackedWidget>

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

namespace {

QStackedWidget *editorStack(QStackedWidget *stack)
{
    return stack ? stack : getMainWindow()->getCentralStackedWidget();
}

void showPage(QWidget *page, QStackedWidget *stack)
{
    if (stack->indexOf(page) < 0)
        stack->addWidget(page);
    stack->setCurrentWidget(page);
    page->show();
}

} // namespace

IBaseDialog *showObjectDialog(IDBParamContainer *object, IDBParamContainer *context,
                              QStackedWidget *stack)
{
    if (!object) {
        editorStack(stack)->setCurrentIndex(-1);
        return nullptr;
    }
    IBaseDialog *dialog = object->getDialog();
    if (!dialog)
        return nullptr;
    dialog->setEditObjects(object, context);
    showPage(dialog, editorStack(stack));
    return dialog;
}

void showSetupWidget(QWidget *widget, QStackedWidget *stack)
{
    if (!widget)
        return;
    showPage(widget, editorStack(stack));
}
