/*
 * Brings an editor page to the front for an object and keeps one pair of object and context that
 * the pages share. showObjectDialog asks the object for its page, hands the page the pair to
 * remember and bind, and only then shows it in the stack. Rights are asked through a virtual
 * method, so an editor can set its own.
 */
#include "mainwindow/ibasedialog.h"

#include "base/messageboxes.h"
#include "mainwindow/mainwindow.h"
#include "model/idbparamcontainer.h"
#include "users/user.h"

#include <QStackedWidget>

QPointer<IDBParamContainer> IBaseDialog::s_editObject;
QPointer<IDBParamContainer> IBaseDialog::s_editContext;

IBaseDialog::IBaseDialog(QWidget *parent) : QWidget(parent)
{
    // The slot is looked up by name at run time: a renamed onCurrentUserChanged() would still
    // compile but no longer be called.
    User::connectCurrentUserChanged(this, SLOT(onCurrentUserChanged()));
}

IBaseDialog::~IBaseDialog() = default;

void IBaseDialog::setEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    // Set before binding, so that an editor's bindEditObjects can already read the new pair
    // through editObject() and editContext().
    s_editObject = object;
    s_editContext = context;
    bindEditObjects(object, context);
}

void IBaseDialog::bindEditObjects(IDBParamContainer *, IDBParamContainer *) { }

bool IBaseDialog::currentUserMayEdit() const
{
    return true;
}

bool IBaseDialog::mayWriteNow()
{
    if (currentUserMayEdit())
        return true;
    User *user = User::currentUser();
    messageBoxes()->warning(
        this, QStringLiteral("Недостаточно прав"),
        QStringLiteral("У пользователя «%1» нет права изменять эти настройки. Изменения не "
                       "сохранены.")
            .arg(user ? user->getCaption() : QStringLiteral("Гость")));
    return false;
}

void IBaseDialog::followCurrentUser() { }

void IBaseDialog::onCurrentUserChanged()
{
    followCurrentUser();
}

IDBParamContainer *IBaseDialog::editObject()
{
    return s_editObject.data();
}

IDBParamContainer *IBaseDialog::editContext()
{
    return s_editContext.data();
}

namespace {

QStackedWidget *editorStack(QStackedWidget *stack)
{
    return stack ? stack : getMainWindow()->getCentralStackedWidget();
}

void showPage(QWidget *page, QStackedWidget *stack)
{
    stack->show();
    if (stack->indexOf(page) < 0)
        stack->addWidget(page);
    stack->setCurrentWidget(page);
    // Needed when the page is still the current one but was hidden for a null object:
    // setCurrentWidget then changes nothing and would leave it out of sight.
    page->show();
}

} // namespace

IBaseDialog *showObjectDialog(IDBParamContainer *object, IDBParamContainer *context,
                              QStackedWidget *stack)
{
    if (!object) {
        // No page is current: a stack that holds pages keeps its index, so the page shown
        // goes out of sight.
        QStackedWidget *shownIn = editorStack(stack);
        if (QWidget *shown = shownIn->currentWidget())
            shown->hide();
        shownIn->setCurrentIndex(-1);
        return nullptr;
    }
    IBaseDialog *dialog = object->getDialog();
    if (!dialog)
        return nullptr;
    // Bound before it is shown, so the page does not appear with the previous object's values.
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
