#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

class IDBParamContainer;
class QStackedWidget;

// The base of the editor pages shown in the main window's central area. The page that is
// shown for an object is handed the object (and the context it was opened from) through
// setEditObjects; each editor binds itself in bindEditObjects.
class IBaseDialog : public QWidget
{
    Q_OBJECT
public:
    explicit IBaseDialog(QWidget *parent = nullptr);
    ~IBaseDialog() override;

    // Writes the edited values into the bound object.
    virtual void save() = 0;
    // Remembers the object and its context for every page, then binds this page to them.
    virtual void setEditObjects(IDBParamContainer *object, IDBParamContainer *context);
    // Binds the page to the object; the base binds nothing.
    virtual void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context);

    // The one page of that class for the program, made on first request without a parent;
    // it is deleted while the application object still exists.
    template<typename Page> static Page *sharedInstance()
    {
        static QPointer<Page> page;
        if (!page) {
            page = new Page;
            qAddPostRoutine([] { delete page.data(); });
        }
        return page;
    }

    // The object and the context last handed to any page.
    static IDBParamContainer *editObject();
    static IDBParamContainer *editContext();

    // Whether the current user may write the object this editor shows; the base asks for
    // no right. An editor names the one right its object needs.
    virtual bool currentUserMayEdit() const;

protected:
    // Every write of an editor asks this as it acts, not only when the editor was opened: a
    // user who logged in since (the guest after the idle time included) writes only what
    // he may. False, after the refusal is shown through the message-box seam, when the
    // current user may not.
    bool mayWriteNow();
    // Runs at once when another user logs in, for an editor to set its controls for the new
    // user's rights; the base does nothing.
    virtual void followCurrentUser();

private slots:
    void onCurrentUserChanged();

private:
    // Guarded: the object last shown may be deleted since.
    static QPointer<IDBParamContainer> s_editObject;
    static QPointer<IDBParamContainer> s_editContext;
};

// Shows the object's editor, bound to the object and the context it was opened from (a
// device and the channel pressed in its block), as the current page of the stack: the main
// window's central page stack when none is given. Each editor is one page, added once; a
// second object of its class rebinds that page. A null object leaves the stack without a
// current page; an object without an editor leaves the stack as it is. Gives the editor, or
// null.
IBaseDialog *showObjectDialog(IDBParamContainer *object, IDBParamContainer *context = nullptr,
                              QStackedWidget *stack = nullptr);
// Shows a settings widget as the current page of the stack (the main window's central page
// stack when none is given), adding it once.
void showSetupWidget(QWidget *widget, QStackedWidget *stack = nullptr);
