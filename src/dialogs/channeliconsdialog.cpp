/*
 * Shows the pictures of the bound channel's states in a grid and lets a user replace them. Binding
 * rebuilds the entries, refresh() fills them from the channel's icon list, a press goes through
 * choosePicture() to a new file in the entry, and save() hands the whole list back to the channel.
 * Entries and the channel's icons are matched by index alone. A file may finish loading after it
 * was taken, so fileLoaded() paints it later.
 */
#include "dialogs/channeliconsdialog.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "channels/ichannelicon.h"
#include "model/veltofile.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace {
const QString &loadErrorTitle()
{
    static const QString title = QStringLiteral("Ошибка загрузки файла");
    return title;
}
} // namespace

ChannelIconsDialog::ChannelIconsDialog(QWidget *parent)
    : ChannelPage(parent), grid(new QGridLayout(this))
{
    // The pictures and names stay at the top, the space below them is left empty.
    grid->setRowStretch(2, 1);
    grid->setHorizontalSpacing(18);
}

ChannelIconsDialog::~ChannelIconsDialog() = default;

IChannelIcon *ChannelIconsDialog::icons() const
{
    // A dynamic_cast of null gives null, so one test by the callers covers both no bound channel
    // and a channel without icons.
    return dynamic_cast<IChannelIcon *>(channel());
}

QLabel *ChannelIconsDialog::pictureLabel(int entry) const
{
    return entry >= 0 && entry < entries.size() ? entries.at(entry).picture : nullptr;
}

QLabel *ChannelIconsDialog::nameLabel(int entry) const
{
    return entry >= 0 && entry < entries.size() ? entries.at(entry).name : nullptr;
}

// Null for an index out of range, for a state without a file, and once the file object was
// destroyed, since the entry holds it through a QPointer.
VeltoFile *ChannelIconsDialog::fileToSave(int entry) const
{
    return entry >= 0 && entry < entries.size() ? entries.at(entry).toSave.data() : nullptr;
}

void ChannelIconsDialog::clearEntries()
{
    ++generation;
    for (Entry &entry : entries) {
        for (QLabel *label : {entry.picture, entry.name}) {
            // The labels leave the grid and the screen at once, so they do not overlap the new
            // ones; deleteLater() destroys them only when control is back in the event loop.
            grid->removeWidget(label);
            label->hide();
            label->deleteLater();
        }
        // After a choice the two pointers differ, so both files are disconnected; otherwise a late
        // load would still call this page for entries it no longer has.
        for (VeltoFile *file : {entry.taken.data(), entry.toSave.data()}) {
            if (file)
                disconnect(file, nullptr, this, nullptr);
        }
    }
    // The stretched column is the one after the last entry, so it is reset while the count is
    // still known. After three icons column 3 is stretched; left so, it would pull apart the row
    // of a channel with five.
    if (!entries.isEmpty())
        grid->setColumnStretch(entries.size(), 0);
    entries.clear();
}

void ChannelIconsDialog::setChannel(IChannel *newChannel)
{
    // The entries must exist before the base class binds, because its setChannel() calls
    // refresh(), which only fills entries and adds none.
    clearEntries();
    if (auto *side = dynamic_cast<IChannelIcon *>(newChannel)) {
        const QList<VeltoFile *> files = side->getStateIcons();
        QStringList names = side->getStateNames();
        // Padding the names to the number of icons keeps names.at(i) below in range.
        while (names.size() < files.size())
            names.append(QStringLiteral("Неизвестное имя"));
        for (int i = 0; i < files.size(); ++i) {
            Entry entry;
            // The taken pointer stays null here on purpose of the comparison in refresh(): a real
            // file then differs from it and is shown, while a null icon equals it and leaves the
            // picture blank.
            entry.toSave = files.at(i);
            entry.picture = new QLabel(this);
            entry.picture->setObjectName(QStringLiteral("iconPicture%1").arg(i));
            entry.picture->setFixedSize(pictureSide, pictureSide);
            entry.name = new QLabel(names.at(i), this);
            entry.name->setObjectName(QStringLiteral("iconName%1").arg(i));
            grid->addWidget(entry.picture, 0, i, Qt::AlignHCenter | Qt::AlignBottom);
            grid->addWidget(entry.name, 1, i, Qt::AlignHCenter | Qt::AlignTop);
            entry.picture->show();
            entry.name->show();
            entries.append(entry);
        }
        // The states stand side by side from the left, however wide the window is.
        grid->setColumnStretch(files.size(), 1);
    }
    // Binds and fills the pictures (refresh).
    ChannelPage::setChannel(newChannel);
}

void ChannelIconsDialog::refresh()
{
    IChannelIcon *side = icons();
    if (!side)
        return;
    const QList<VeltoFile *> files = side->getStateIcons();
    // The loop stops at the shorter list, as the channel's icons may have changed in number since
    // the entries were built.
    for (int i = 0; i < entries.size() && i < files.size(); ++i) {
        Entry &entry = entries[i];
        VeltoFile *file = files.at(i);
        // Compared with the file last taken, not with the one to save. With A taken and B chosen,
        // a refresh that still finds A keeps B; one that finds C drops B.
        if (file == entry.taken.data())
            continue;
        // The channel's icon changed: it replaces what the entry held, a choice included.
        entry.taken = file;
        entry.toSave = file;
        entry.chosen = false;
        showFile(entry, file);
    }
}

void ChannelIconsDialog::showImage(QLabel *label, const QImage &image)
{
    label->setPixmap(QPixmap::fromImage(
        image.scaled(pictureSide, pictureSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// UniqueConnection leaves one connection per file even when several entries share it or it is
// taken again.
void ChannelIconsDialog::showFile(Entry &entry, VeltoFile *file)
{
    if (!file)
        return;
    // A file still loading (from the database or the serving workstation) shows when it is.
    connect(file, &VeltoFile::fileLoaded, this, &ChannelIconsDialog::fileLoaded,
            Qt::UniqueConnection);
    if (!file->isLoaded())
        return;
    QImage image;
    if (image.loadFromData(file->getData()))
        showImage(entry.picture, image);
}

void ChannelIconsDialog::fileLoaded()
{
    auto *file = qobject_cast<VeltoFile *>(sender());
    if (!file || !file->isLoaded())
        return;
    for (Entry &entry : entries) {
        // Matching the file to save keeps a late load of a replaced file from painting over the
        // user's choice. The loop does not stop at the first match, since two states may share one
        // file.
        if (entry.toSave.data() != file)
            continue;
        QImage image;
        if (image.loadFromData(file->getData()))
            showImage(entry.picture, image);
    }
}

QByteArray ChannelIconsDialog::readPicture(const QString &path, QString *refusal, QImage *image)
{
    // Returns the empty array that callers read as failure; the image is written only on success.
    const auto refuse = [refusal](const QString &text) {
        if (refusal)
            *refusal = text;
        return QByteArray();
    };
    const QString tooLarge = QStringLiteral("Размер файла ограничен 500кБ");
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("Файл не удалось прочитать"));
    // A file of exactly the limit is refused too. This test spares reading a file already known to
    // be too large.
    if (source.size() >= VeltoFile::maxFileBytes)
        return refuse(tooLarge);
    // Never more than the limit in memory, even from a file that grows while it is read.
    const QByteArray bytes = source.read(VeltoFile::maxFileBytes);
    if (source.error() != QFileDevice::NoError)
        return refuse(QStringLiteral("Файл не удалось прочитать"));
    // The read is capped at the limit, so a full buffer means the file reached it after the size
    // was asked.
    if (bytes.size() >= VeltoFile::maxFileBytes)
        return refuse(tooLarge);
    QImage decoded;
    // The content decides whether it is an image; the name's suffix is not consulted.
    if (bytes.isEmpty() || !decoded.loadFromData(bytes))
        return refuse(QStringLiteral("Файл не является изображением"));
    if (image)
        *image = decoded;
    return bytes;
}

bool ChannelIconsDialog::choosePicture(int index)
{
    if (index < 0 || index >= entries.size() || !canEditDevices())
        return false;
    // An index check alone would miss a rebuild, because another channel can have an entry at the
    // same index.
    const int asked = generation;
    const QString path = messageBoxes()->getOpenFileName(this, tr("Open File"), QString(),
                                                         tr("JPEG (*.jpg *.jpeg);;PNG (*.png)"));
    if (path.isEmpty())
        return false;
    // The chooser runs its own event loop: the page may have been rebound meanwhile, and the
    // user may have lost the right.
    if (asked != generation || index >= entries.size() || !canEditDevices())
        return false;
    QString refusal;
    QImage image;
    const QByteArray bytes = readPicture(path, &refusal, &image);
    if (bytes.isEmpty()) {
        messageBoxes()->information(nullptr, loadErrorTitle(), refusal);
        return false;
    }
    VeltoFile *file = VeltoFile::newFileFromData(bytes, QFileInfo(path).completeSuffix(),
                                                 VeltoFile::staticTypeName());
    if (!file) {
        writeDebugLog(QStringLiteral("Channel icon not stored: ") + path, DebugLogs::error(), 0);
        return false;
    }
    // The reference is taken only after the file chooser has closed: a rebuild during it clears
    // the list and would leave an earlier reference dangling.
    Entry &entry = entries[index];
    entry.toSave = file;
    entry.chosen = true;
    connect(file, &VeltoFile::fileLoaded, this, &ChannelIconsDialog::fileLoaded,
            Qt::UniqueConnection);
    // The decoded image is shown directly, without waiting for the stored file to load. The taken
    // pointer is left as it was, so refresh() keeps the choice.
    showImage(entry.picture, image);
    return true;
}

void ChannelIconsDialog::mousePressEvent(QMouseEvent *event)
{
    ChannelPage::mousePressEvent(event);
    if (!canEditDevices())
        return;
    // Null when the press missed the labels.
    QWidget *pressed = childAt(event->pos());
    for (int i = 0; i < entries.size(); ++i) {
        if (pressed && (pressed == entries.at(i).picture || pressed == entries.at(i).name)) {
            choosePicture(i);
            // The loop must end here, since the entries may have been rebuilt while the chooser
            // was open.
            return;
        }
    }
}

bool ChannelIconsDialog::check()
{
    bool anyChosen = false;
    for (const Entry &entry : qAsConst(entries))
        anyChosen = anyChosen || entry.chosen;
    // Without a choice a missing file does not block the window's save. If the second of three
    // states has no file, choosing a picture for the first brings a refusal naming the second.
    if (!anyChosen || !icons())
        return true;
    for (const Entry &entry : qAsConst(entries)) {
        if (!entry.toSave) {
            refuse(entry.picture,
                   QStringLiteral("Нет изображения для состояния \"%1\": выберите файл")
                       .arg(entry.name->text()));
            return false;
        }
    }
    return true;
}

void ChannelIconsDialog::save()
{
    IChannelIcon *side = icons();
    if (!side || !canEditDevices())
        return;
    bool anyChosen = false;
    QList<VeltoFile *> files;
    for (const Entry &entry : qAsConst(entries)) {
        anyChosen = anyChosen || entry.chosen;
        // A hole is refused by check(); the set is never handed over with one.
        if (!entry.toSave)
            return;
        // The list keeps the entry order and includes the states nobody changed, as the channel
        // receives the set as a whole.
        files.append(entry.toSave.data());
    }
    if (!anyChosen)
        return;
    side->setStateIcons(files);
    // With the flags cleared, another save writes nothing until the next choice.
    for (Entry &entry : entries)
        entry.chosen = false;
}
