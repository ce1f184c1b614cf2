#pragma once

#include "model/dbparamcontainerlist.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"
#include "model/veltofile.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class SchemeItemModel;
class VeltoFile;

// A plant scheme: a named background picture (a stored file, bound by "scheme.imageID") on
// which its items show channel values, captions and state pictures. The scheme keeps the
// picture loaded as an image and knows its items; its side-list block and its editor come
// from the scheme forms through ObjectWindows<SchemeModel>.
class SchemeModel : public IDBParamContainer
{
    Q_OBJECT
public:
    SchemeModel();
    ~SchemeModel() override;

    static const QString &staticTypeName(); // "scheme"
    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return schemeName.value; }
    // Binds the items that name this scheme and arrived before it.
    void addToTypeList() override;
    // The items are deleted with the scheme through the application, each journaled; on a
    // client the server's own deletions follow.
    void afterDelete() override;
    void setOrder(int order) override { iOrder.setValue(order); }
    int getOrder() const override { return iOrder.value; }
    GuiItems getGuiItems() override { return Windows::guiItems(this, guiItems); }
    IBaseDialog *getDialog() override { return Windows::dialogFor(this); }
    DBParamContainerList *typeList() override { return &getList(); }
    static DBParamContainerListType<SchemeModel> &getList();
    using Windows = ObjectWindows<SchemeModel>;

    virtual QString getInfo();

    void setSchemeName(const QString &name) { schemeName.setValue(name); }
    int getKolVoZnakov() const { return kolVoZnakov.value; }
    // Journaled for the current session.
    void setKolVoZnakov(int digits) { kolVoZnakov.setValueByUser(digits); }
    // Makes the local file the picture (stored once per content); journaled when the
    // picture changes. A path that gives no stored file clears the picture.
    void setImageFile(const QString &path);
    int getImageId() const { return imageID.value; }
    VeltoFile *getImageFile() const { return imageFile; }
    const QImage &getImage() const { return image; }

    // Every item, over a copy: the function may attach or detach items.
    void forEachItem(const std::function<void(SchemeItemModel *)> &fn) const;
    int itemCount() const { return items.size(); }
    // The items in id order; updated() on every attach and detach.
    DBParamContainerList &getItemList() { return itemList; }
    void addItem(SchemeItemModel *item);
    void removeItem(SchemeItemModel *item);

public slots:
    void imageFileLoaded();

private:
    void bindImageFile(int id);

    Params::scheme_schemeName schemeName;
    Params::scheme_imageID imageID;
    Params::scheme_iOrder iOrder;
    Params::scheme_kolVoZnakov kolVoZnakov;

    QVector<SchemeItemModel *> items;
    DBParamContainerList itemList;
    QPointer<VeltoFile> imageFile;
    QImage image;
    GuiItems guiItems;
};
