/*
 * Keeps a scheme's background picture and its items in step with the ids that name them. A new
 * image id reaches bindImageFile through the validator, and the picture is read when the stored
 * file reports that it is loaded. Items attach and detach themselves through addItem and
 * removeItem, which also announce the change. Items already present are bound when the scheme
 * enters its type list, and deleting the scheme deletes its items.
 */
#include "scheme/schememodel.h"

#include "base/switches.h"
#include "channels/ichannel.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "model/veltofile.h"
#include "scheme/schemeitemmodel.h"

namespace {
NewObjectFactory<SchemeModel> __SchemeFactory;
}

SchemeModel::SchemeModel()
{
    addParam(&schemeName);
    addParam(&imageID);
    addParam(&iOrder);
    addParam(&kolVoZnakov);
    // After the defaults: a new scheme binds nothing.
    imageID.validator = [this](int id) {
        bindImageFile(id);
        return true;
    };
}

SchemeModel::~SchemeModel() = default;

const QString &SchemeModel::staticTypeName()
{
    static const QString key = QStringLiteral("scheme");
    return key;
}

DBParamContainerListType<SchemeModel> &SchemeModel::getList()
{
    return DBParamContainerListType<SchemeModel>::instance();
}

void SchemeModel::addToTypeList()
{
    IDBParamContainer::addToTypeList();
    // An item's scheme id of 0 means no scheme, so a scheme without a positive id has nothing to
    // match.
    if (getId() <= 0)
        return;
    const int schemeId = getId();
    // bindScheme finds the scheme by id and calls addItem on it; items already bound here are
    // skipped.
    SchemeItemModel::getItemList().forEachType([this, schemeId](SchemeItemModel *item) {
        if (item->getSchemeId() == schemeId && item->getScheme() != this && !item->isDeleted())
            item->bindScheme(schemeId);
    });
}

void SchemeModel::afterDelete()
{
    // On a client the serving workstation deletes the items and tells this one.
    if (clientMode || items.isEmpty())
        return;
    // A copy is needed: deleteItem sets the item's scheme id to 0, and its validator calls
    // removeItem, which shrinks items during the loop.
    const QVector<SchemeItemModel *> gone = items;
    for (SchemeItemModel *item : gone)
        item->deleteItem();
}

void SchemeModel::bindImageFile(int id)
{
    auto *file = qobject_cast<VeltoFile *>(VeltoFile::getFileList().getContainerById(id));
    if (isDeleted())
        return;
    // Having no file before and after is not enough to stop: the QPointer also turns null when its
    // file is destroyed, and the picture left behind must still be cleared.
    if (file == imageFile && (file || image.isNull()))
        return;
    // Keeps a late load of the old file from triggering a reread.
    if (imageFile)
        disconnect(imageFile, nullptr, this, nullptr);
    imageFile = file;
    if (!file) {
        imageFileLoaded();
        return;
    }
    connect(file, &VeltoFile::fileLoaded, this, &SchemeModel::imageFileLoaded,
            Qt::UniqueConnection);
    // Requested after connecting, so a load that ends within this call is still noticed.
    file->requestLoad();
}

void SchemeModel::imageFileLoaded()
{
    // The stored file's caption serves as the local path; without a file the picture becomes null.
    image = imageFile ? QImage(imageFile->getCaption()) : QImage();
    scheduleChanged();
}

void SchemeModel::setImageFile(const QString &path)
{
    VeltoFile *file = VeltoFile::newFile(path, VeltoFile::staticTypeName());
    if (file) {
        if (file->getId() != imageID.value)
            imageID.setValueByUser(file->getId());
        return;
    }
    if (imageID.value != 0)
        imageID.setValue(0);
}

void SchemeModel::forEachItem(const std::function<void(SchemeItemModel *)> &fn) const
{
    if (!fn)
        return;
    const QVector<SchemeItemModel *> snapshot = items;
    for (SchemeItemModel *item : snapshot) {
        if (item)
            fn(item);
    }
}

void SchemeModel::addItem(SchemeItemModel *item)
{
    if (!item || items.contains(item))
        return;
    // Both containers must change together: itemCount and forEachItem read the vector, getInfo
    // reads the list.
    items.append(item);
    itemList.addContainer(item, -1);
    scheduleChanged();
}

void SchemeModel::removeItem(SchemeItemModel *item)
{
    const int at = items.indexOf(item);
    if (at < 0)
        return;
    items.remove(at);
    itemList.removeContainer(item);
    scheduleChanged();
}

QString SchemeModel::getInfo()
{
    QString info = QStringLiteral("Схема: ") + getCaption() + QStringLiteral(" (")
        + QString::number(getId()) + QStringLiteral(")\n");
    info += QStringLiteral("Изображение: ") + (imageFile ? imageFile->getCaption() : QString())
        + QLatin1Char('\n');
    info += QStringLiteral("Список каналов на схеме: \n");
    itemList.forEach([&info](IDBParamContainer *object) {
        auto *item = qobject_cast<SchemeItemModel *>(object);
        IChannel *channel = item ? item->getChannel() : nullptr;
        info += QStringLiteral("    ") + (channel ? channel->getCaption() : QStringLiteral("-----"))
            + QLatin1Char('\n');
    });
    return info;
}
