#pragma once

#include "mainwindow/ibasedialog.h"
#include "model/applicationhooks.h"

#include <QWidget>

#include <memory>

class DBParamContainerList;
class ItemsScrollArea;
class QMenu;
class QPushButton;
class User;

// What the settings list pages share: one object list shown in a side list, and an add
// button that is enabled exactly while the current user holds the page's one right. A page
// either adds one kind of object itself or gives the button the type menu of a factory group,
// which it owns. Either way the right is asked again when the button or a menu entry is used:
// the page may not have seen a change of user yet.
class SetupListPage : public QWidget
{
    Q_OBJECT
public:
    using Right = bool (User::*)() const;

    ~SetupListPage() override;

    // Whether the current user holds the page's right.
    bool currentUserMayAdd() const;
    ItemsScrollArea *objectList() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    // The type menu of "addButton", or null for a page that adds one kind itself.
    QMenu *typeMenu() const { return m_menu.get(); }

public slots:
    // "addButton" is enabled exactly when the current user holds the page's right.
    void onUserChanged();

protected:
    SetupListPage(Right right, QWidget *parent);

    // Binds the page's form once it is built: the side list shows the objects (the list's
    // object name, set by the form, decides how), and the button follows the current user.
    void attach(ItemsScrollArea *list, DBParamContainerList *objects, QPushButton *add);
    // Gives "addButton" the type menu of the factory group; choosing an entry creates an
    // object of its type and shows its editor.
    void setTypeMenu(const QString &group);

    // Creates an object of the type through the application; when one of class T results,
    // names it and shows its editor. Null, with nothing named or shown, without the right,
    // when nothing was created or when another class came back.
    // On a client workstation the serving workstation makes the object (with the values name
    // gave it) and the new object arrives with its broadcast: null then.
    template<class T, class Name> T *addObject(const QString &typeKey, Name name)
    {
        if (!currentUserMayAdd())
            return nullptr;
        T *made = nullptr;
        IDBParamContainer *created
            = createObjectForUser(typeKey, [&made, &name](IDBParamContainer *object) {
                  if ((made = qobject_cast<T *>(object)))
                      name(made);
              });
        // The draft of a client is gone by now.
        if (!created || created != made)
            return nullptr;
        showObjectDialog(made);
        return made;
    }

private:
    Right m_right;
    ItemsScrollArea *m_list = nullptr;
    QPushButton *m_add = nullptr;
    std::unique_ptr<QMenu> m_menu;
};
