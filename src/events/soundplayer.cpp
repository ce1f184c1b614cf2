#include "events/soundplayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace {

class MultimediaSoundPlayer : public ISoundPlayer
{
public:
    void play(const QString &fileName, bool loop) override
    {
        if (!effect)
            effect = new QSoundEffect;
        effect->stop();
        file = fileName;
        // Resource paths (":/Sounds/...") and files on disk both become URLs.
        const QUrl url = fileName.startsWith(QLatin1Char(':'))
            ? QUrl(QStringLiteral("qrc") + fileName)
            : QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
        effect->setSource(url);
        effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
        effect->play();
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
    QString file;
};

ISoundPlayer *installed = nullptr;

} // namespace

ISoundPlayer *soundPlayer()
{
    if (installed)
        return installed;
    static MultimediaSoundPlayer builtIn;
    return &builtIn;
}

void setSoundPlayer(ISoundPlayer *player)
{
    installed = player;
}
