#pragma once

#include "model/idbparamcontainer.h"

#include <QSharedPointer>
#include <QWidget>

#include <functional>

// The side-list block and the editor page of one object class. The windows live in folders
// above the objects', so those folders install how they are made; an object makes its one
// block on first use and keeps it.
template<class T> class ObjectWindows
{
public:
    using GuiItemMaker = std::function<QSharedPointer<QWidget>(T *)>;
    using DialogProvider = std::function<IBaseDialog *()>;
    // For classes whose one editor is bound to the object that asks for it.
    using BoundDialogProvider = std::function<IBaseDialog *(T *)>;

    static void setGuiItemMaker(GuiItemMaker maker) { guiItemMaker() = std::move(maker); }
    static void setDialogProvider(DialogProvider provider)
    {
        dialogProvider() = std::move(provider);
    }
    static void setBoundDialogProvider(BoundDialogProvider provider)
    {
        boundDialogProvider() = std::move(provider);
    }

    // The object's blocks in `held`, made by the installed maker when there are none yet.
    static IDBParamContainer::GuiItems guiItems(T *object, IDBParamContainer::GuiItems &held)
    {
        if (held.isEmpty() && guiItemMaker()) {
            QSharedPointer<QWidget> block = guiItemMaker()(object);
            if (block)
                held.append(block);
        }
        return held;
    }
    static IBaseDialog *dialog() { return dialogProvider() ? dialogProvider()() : nullptr; }
    // The editor bound to the object by the installed provider, null without one.
    static IBaseDialog *dialogFor(T *object)
    {
        return boundDialogProvider() ? boundDialogProvider()(object) : nullptr;
    }

private:
    static GuiItemMaker &guiItemMaker()
    {
        static GuiItemMaker maker;
        return maker;
    }
    static DialogProvider &dialogProvider()
    {
        static DialogProvider provider;
        return provider;
    }
    static BoundDialogProvider &boundDialogProvider()
    {
        static BoundDialogProvider provider;
        return provider;
    }
};
