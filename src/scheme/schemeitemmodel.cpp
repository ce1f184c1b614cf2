#include "scheme/schemeitemmodel.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "channels/channelwindows.h"
#include "channels/ichannel.h"
#include "events/wrapeventlogger.h"
#include "model/applicationhooks.h"
#include "scheme/schememodel.h"

#include <QFontMetrics>
#include <QHash>

#include <cmath>

namespace {
QHash<QString, SchemeItemModel::ItemGuiMaker> &guiMakers()
{
    static QHash<QString, SchemeItemModel::ItemGuiMaker> makers;
    return makers;
}
QHash<QString, SchemeItemModel::ItemDialogMaker> &dialogMakers()
{
    static QHash<QString, SchemeItemModel::ItemDialogMaker> makers;
    return makers;
}
// A NaN on either side counts as a difference.
bool sameDouble(double a, double b)
{
    return !std::isnan(a) && !std::isnan(b) && a == b;
}
} // namespace

SchemeItemModel::SchemeItemModel()
{
    addParam(&schemeID);
    addParam(&channelID);
    addParam(&coordX);
    addParam(&coordY);
    addParam(&height);
    addParam(&font);
    addParam(&text);
    // After the defaults: a new item binds nothing.
    schemeID.validator = [this](int id) {
        bindScheme(id);
        return true;
    };
    channelID.validator = [this](int id) {
        bindChannel(id);
        return true;
    };
}

SchemeItemModel::~SchemeItemModel() = default;

const QString &SchemeItemModel::staticTypeName()
{
    static const QString key = QStringLiteral("schemeItem");
    return key;
}

const QString &SchemeItemModel::getCaption() const
{
    static const QString caption = QStringLiteral("SchemeItem");
    return caption;
}

void SchemeItemModel::afterDelete() { }

DBParamContainerListType<SchemeItemModel> &SchemeItemModel::getItemList()
{
    return DBParamContainerListType<SchemeItemModel>::instance();
}

SchemeItemGui *SchemeItemModel::createItemGui(SchemeGui *canvas)
{
    const ItemGuiMaker maker = guiMakers().value(getTypeName());
    return maker ? maker(this, canvas) : nullptr;
}

QWidget *SchemeItemModel::createItemDialog(SchemeGui *canvas)
{
    const ItemDialogMaker maker = dialogMakers().value(getTypeName());
    return maker ? maker(this, canvas) : nullptr;
}

void SchemeItemModel::setItemGuiMaker(const QString &typeKey, ItemGuiMaker maker)
{
    if (maker)
        guiMakers().insert(typeKey, std::move(maker));
    else
        guiMakers().remove(typeKey);
}

void SchemeItemModel::setItemDialogMaker(const QString &typeKey, ItemDialogMaker maker)
{
    if (maker)
        dialogMakers().insert(typeKey, std::move(maker));
    else
        dialogMakers().remove(typeKey);
}

bool SchemeItemModel::objectsArriving()
{
    return WrapEventLogger::startupLoading || IDBParamContainer::isChangeNotifySuspended()
        || clientMode;
}

void SchemeItemModel::bindScheme(int id)
{
    if (scheme)
        scheme->removeItem(this);
    IDBParamContainer *object = lookupObject(id);
    if (!object) {
        scheme = nullptr;
        // While objects arrive, the scheme may come later: it binds the item then. A client's
        // items are the serving workstation's: it deletes them and says so, and a new item
        // arrives before the scheme it is given.
        if (!clientMode && (!objectsArriving() || id == 0))
            flagDeleted();
        return;
    }
    if (isDeleted()) {
        scheme = nullptr;
        return;
    }
    scheme = qobject_cast<SchemeModel *>(object);
    if (scheme)
        scheme->addItem(this);
}

void SchemeItemModel::bindChannel(int id)
{
    channel = id > 0 ? IChannel::getChannelList()->getById(id) : nullptr;
}

void SchemeItemModel::setParentScheme(SchemeModel *newScheme)
{
    if (newScheme) {
        schemeID.setValue(newScheme->getId());
        return;
    }
    qCCritical(logCategoryCritical())
        << "Error setting parametr setParentScheme schemeId, model not found, idThis=" << getId();
    if (schemeID.value != 0)
        schemeID.setValue(0);
}

void SchemeItemModel::setChannel(IChannel *newChannel)
{
    channelID.setValue(newChannel ? newChannel->getId() : 0);
}

void SchemeItemModel::setCoord(double x, double y)
{
    if (!sameDouble(coordX.value, x))
        coordX.setValue(x);
    if (!sameDouble(coordY.value, y))
        coordY.setValue(y);
}

void SchemeItemModel::setHeight(double newHeight)
{
    if (!sameDouble(height.value, newHeight))
        height.setValue(newHeight);
}

void SchemeItemModel::setFont(const QString &fontText)
{
    font.setValue(fontText);
}

namespace {
// The font of the text whose line height comes closest to target pixels from below.
QFont fittedFont(const QString &fontText, int target)
{
    QFont result;
    if (!fontText.isEmpty())
        result.fromString(fontText);
    else
        result.setFamily(QStringLiteral("Arial"));
    int lineHeight = QFontMetrics(result).height();
    // Line heights grow about in proportion to the size: the search starts near the answer,
    // as every size tried loads a font of its own.
    if (target > 0 && lineHeight > 0 && result.pointSize() > 0) {
        const int guess = qMax(1, int(double(result.pointSize()) * target / lineHeight));
        if (guess != result.pointSize()) {
            result.setPointSize(guess);
            lineHeight = QFontMetrics(result).height();
        }
    }
    while (lineHeight < target) {
        result.setPointSize(result.pointSize() + 1);
        const int grown = QFontMetrics(result).height();
        if (grown == lineHeight)
            break;
        lineHeight = grown;
    }
    while (lineHeight > target && result.pointSize() > 1) {
        result.setPointSize(result.pointSize() - 1);
        lineHeight = QFontMetrics(result).height();
    }
    return result;
}

// Fitted fonts by font text and target height, shared by all items: the items of a scheme
// mostly share one font and height, and the fitting measures the font once per size tried.
// Bounded; GUI thread only, as the font metrics are.
const QFont &sharedFittedFont(const QString &fontText, int target)
{
    static QHash<QString, QFont> fitted;
    constexpr int maxFitted = 1024;
    const QString key = fontText + QLatin1Char('|') + QString::number(target);
    auto found = fitted.constFind(key);
    if (found != fitted.cend())
        return found.value();
    if (fitted.size() >= maxFitted)
        fitted.clear();
    return fitted.insert(key, fittedFont(fontText, target)).value();
}
} // namespace

QFont SchemeItemModel::getFont(int pictureHeight) const
{
    const QString key = font.value + QLatin1Char('|') + QString::number(height.value, 'g', 17)
        + QLatin1Char('|') + QString::number(pictureHeight);
    if (key == cachedFontKey)
        return cachedFont;
    cachedFont = sharedFittedFont(font.value, int(double(pictureHeight) * height.value));
    cachedFontKey = key;
    return cachedFont;
}

void SchemeItemModel::setFontAndHeight(const QFont &chosen, int pictureHeight)
{
    if (pictureHeight <= 0)
        return;
    const QString fontText = chosen.toString();
    if (fontText != font.value)
        font.setValue(fontText);
    setHeight(double(QFontMetrics(chosen).height()) / double(pictureHeight));
}

void SchemeItemModel::deleteItem()
{
    setParentScheme(nullptr);
    removeApplicationObject(this);
}

namespace {
// Channels make their scheme items here: a new registered object of the type key, bound to
// the channel.
const bool schemeItemMakerRegistered = [] {
    setChannelSchemeItemMaker([](const QString &typeKey, IChannel *channel) -> SchemeItemModel * {
        if (!hasApplicationHooks())
            return nullptr;
        if (clientMode) {
            // The serving workstation makes a client's items: a draft carries the values.
            IDBParamContainer *draft = makeDraft(typeKey);
            auto *item = qobject_cast<SchemeItemModel *>(draft);
            if (!item) {
                delete draft;
                return nullptr;
            }
            item->setChannel(channel);
            return item;
        }
        auto *item = qobject_cast<SchemeItemModel *>(createApplicationObject(typeKey));
        if (item)
            item->setChannel(channel);
        return item;
    });
    return true;
}();
} // namespace
