/*
 * Ties a side list and an add button to one right, held as a pointer to a member function of User.
 * attach binds the form, onUserChanged keeps the button in step, and setTypeMenu must follow
 * attach, because it reaches the button only through m_add.
 */
#include "mainwindow/setuplistpage.h"

#include "mainwindow/itemsscrollarea.h"
#include "model/objectfactoryregistry.h"
#include "users/user.h"

#include <QMenu>
#include <QPushButton>

SetupListPage::SetupListPage(Right right, QWidget *parent) : QWidget(parent), m_right(right) { }

SetupListPage::~SetupListPage()
{
    // The button must not keep a menu that is going.
    if (m_add && m_menu)
        m_add->setMenu(nullptr);
    m_menu.reset();
}

bool SetupListPage::currentUserMayAdd() const
{
    User *user = User::currentUser();
    return user && (user->*m_right)();
}

void SetupListPage::attach(ItemsScrollArea *list, DBParamContainerList *objects, QPushButton *add)
{
    m_list = list;
    m_add = add;
    m_list->setContainerList(objects);
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    // The connection reports later changes only, so this call sets the button's first state.
    onUserChanged();
}

void SetupListPage::setTypeMenu(const QString &group)
{
    m_menu.reset(
        objectFactoryRegistry()->createGroupMenu(group, [this] { return currentUserMayAdd(); }));
    if (m_add)
        m_add->setMenu(m_menu.get());
}

void SetupListPage::onUserChanged()
{
    if (m_add)
        m_add->setEnabled(currentUserMayAdd());
}
