#pragma once

#include "dialogs/channelpage.h"

#include <QImage>
#include <QList>
#include <QPointer>

class IChannelIcon;
class QGridLayout;
class QLabel;
class VeltoFile;

// The pictures of the bound channel's states, each with the state's name under it. A user
// who may edit devices replaces a state's picture by pressing its picture or its name and
// choosing a JPEG or PNG file; the file becomes a stored file at once (the same content is
// stored once), but the channel points to it only at the window's save. The page works on
// the bound channel's icon side, not on the selection.
class ChannelIconsDialog : public ChannelPage
{
    Q_OBJECT
public:
    // The side of a shown picture, in pixels; the aspect ratio is not kept.
    static constexpr int pictureSide = 48;

    explicit ChannelIconsDialog(QWidget *parent = nullptr);
    ~ChannelIconsDialog() override;

    // Builds one entry per icon of the channel's icon side; a channel without one, or none,
    // leaves the page empty.
    void setChannel(IChannel *channel) override;
    // Whether a picture may be changed is decided at each press.
    void setEditable(bool) override { }
    // Takes the channel's icons that changed since they were last taken; a picture the user
    // chose stays until the save or the next binding.
    void refresh() override;
    // Refuses a set with a state that has no stored file once the user chose a picture.
    bool check() override;
    // Hands the chosen set to the channel; without a choice nothing is written.
    void save() override;

    int entryCount() const { return entries.size(); }
    QLabel *pictureLabel(int entry) const;
    QLabel *nameLabel(int entry) const;
    // The stored file the entry will give the channel at the save.
    VeltoFile *fileToSave(int entry) const;
    // Asks for a picture for the entry through the file seam and takes it as the user's
    // choice; false when nothing was taken (cancelled, refused, not stored).
    bool choosePicture(int entry);

    // The bytes of a picture file as they will be stored: empty, with the reason a user is
    // shown, when the file cannot be read, is not below VeltoFile::maxFileBytes or does not
    // decode as an image.
    static QByteArray readPicture(const QString &path, QString *refusal, QImage *image);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void fileLoaded();

private:
    struct Entry
    {
        // The file last taken from the channel, to notice that the channel's icon changed.
        QPointer<VeltoFile> taken;
        QPointer<VeltoFile> toSave;
        bool chosen = false;
        QLabel *picture = nullptr;
        QLabel *name = nullptr;
    };

    IChannelIcon *icons() const;
    void clearEntries();
    // Shows the file's picture once it is loaded; a file still loading is shown when it is.
    void showFile(Entry &entry, VeltoFile *file);
    static void showImage(QLabel *label, const QImage &image);

    QGridLayout *grid;
    QList<Entry> entries;
    // Counts the rebuilds, so that a choice made while the page was rebuilt is dropped.
    int generation = 0;
};
