#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QFont>
#include <QString>

#include <functional>

class IChannel;
class SchemeGui;
class SchemeItemGui;
class SchemeModel;

// One element of a plant scheme: a channel's value, caption or state picture at a place of the
// scheme's picture, given as fractions of the picture rectangle. The item knows the scheme it
// lies on and the channel it shows by id ("schItem.schemeID", "schItem.channelID"); their
// validators bind both whenever an id is set or loaded. The kinds (schemeitemkinds.h) say what
// is shown; the widgets and editor rows come from the scheme forms through the makers below.
class SchemeItemModel : public IDBParamContainer
{
    Q_OBJECT
public:
    SchemeItemModel();
    ~SchemeItemModel() override;

    static const QString &staticTypeName(); // "schemeItem"
    const QString &getTypeName() const override { return staticTypeName(); }
    // "SchemeItem" for every kind.
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int) override { }
    DBParamContainerList *typeList() override { return &getItemList(); }
    // The one list of all scheme items, ordered by id.
    static DBParamContainerListType<SchemeItemModel> &getItemList();

    // The widget of the item on a canvas and its editor row, made by what the scheme forms
    // installed for the item's type key; null without one.
    virtual SchemeItemGui *createItemGui(SchemeGui *canvas);
    virtual QWidget *createItemDialog(SchemeGui *canvas);
    using ItemGuiMaker = std::function<SchemeItemGui *(SchemeItemModel *, SchemeGui *)>;
    using ItemDialogMaker = std::function<QWidget *(SchemeItemModel *, SchemeGui *)>;
    static void setItemGuiMaker(const QString &typeKey, ItemGuiMaker maker);
    static void setItemDialogMaker(const QString &typeKey, ItemDialogMaker maker);

    // What the item shows: a text, or for the icon kind the local path of the picture.
    virtual QString getItemText() = 0;
    virtual QString getStateColor() { return QString(); }
    virtual QString getBkgColor() { return QString(); }
    virtual QString getFontColor() { return QString(); }

    // Attaches the item to the scheme; null detaches it and flags it deleted.
    void setParentScheme(SchemeModel *scheme);
    SchemeModel *getScheme() const { return scheme; }
    int getSchemeId() const { return schemeID.value; }
    // The key of the scheme's id, for a client's request of a new item.
    const QString &schemeIdKey() const { return schemeID.getName(); }
    // Binds the channel by id (null: none); the bound one is the channel of that id.
    virtual void setChannel(IChannel *channel);
    int getChannelId() const { return channelID.value; }
    IChannel *getChannel() const { return channel; }
    void setCoord(double x, double y);
    double getCoordX() const { return coordX.value; }
    double getCoordY() const { return coordY.value; }
    void setHeight(double height);
    double getHeight() const { return height.value; }
    void setFont(const QString &fontText);
    const QString &getFontText() const { return font.value; }
    // The font whose line height comes closest to height × pictureHeight from below.
    QFont getFont(int pictureHeight) const;
    // Stores the chosen font and the height it implies at that picture height; nothing is
    // stored for an empty picture (no height of 0 px divides anything).
    void setFontAndHeight(const QFont &chosen, int pictureHeight);
    // Detaches the item and deletes it through the application (journaled).
    void deleteItem();

    // Whether objects are being loaded, imported or mirrored: a scheme id that names no
    // object yet then deletes nothing.
    static bool objectsArriving();

protected:
    void bindScheme(int id);
    void bindChannel(int id);
    friend class SchemeModel;

    Params::schItem_schemeID schemeID;
    Params::schItem_channelID channelID;
    Params::schItem_coordX coordX;
    Params::schItem_coordY coordY;
    Params::schItem_height height;
    Params::schItem_font font;
    Params::schItem_text text;

private:
    IChannel *channel = nullptr;
    SchemeModel *scheme = nullptr;
    // getFont's last answer, by font text, height and picture height.
    mutable QString cachedFontKey;
    mutable QFont cachedFont;
};
