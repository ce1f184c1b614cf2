/*
 * Plays sounds through Qt Multimedia on two independent channels, one for play() and one for
 * previews, and hands out either that built-in player or one installed in its place. The file name
 * that play() keeps and stop() clears is what isPlaying() and currentFile() report; previews do
 * not touch it.
 */
#include "base/soundplayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace {

// Resource paths (":/Sounds/...") and files on disk both become URLs.
QUrl soundUrl(const QString &fileName)
{
    // ":/Sounds/a.wav" becomes "qrc:/Sounds/a.wav"; a relative path on disk is resolved against
    // the working directory.
    return fileName.startsWith(QLatin1Char(':'))
        ? QUrl(QStringLiteral("qrc") + fileName)
        : QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
}

class MultimediaSoundPlayer : public ISoundPlayer
{
public:
    void play(const QString &fileName, bool loop) override
    {
        if (!effect)
            effect = new QSoundEffect;
        effect->stop();
        file = fileName;
        effect->setSource(soundUrl(fileName));
        effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
        effect->play();
    }
    void playPreview(const QString &fileName) override
    {
        if (!preview)
            preview = new QSoundEffect;
        preview->stop();
        preview->setSource(soundUrl(fileName));
        preview->setLoopCount(1);
        preview->play();
    }
    void stop() override
    {
        if (effect)
            effect->stop();
        file.clear();
    }
    bool isPlaying() const override { return !file.isEmpty(); }
    QString currentFile() const override { return file; }

private:
    // Made on first use: a sound device is only looked for when something plays.
    QSoundEffect *effect = nullptr;
    QSoundEffect *preview = nullptr;
    QString file;
};

ISoundPlayer *installed = nullptr;

} // namespace

ISoundPlayer *soundPlayer()
{
    if (installed)
        return installed;
    // Built by the first call that finds no installed player, then kept until the program ends.
    static MultimediaSoundPlayer builtIn;
    return &builtIn;
}

void setSoundPlayer(ISoundPlayer *player)
{
    installed = player;
}
