#pragma once

#include <QString>

// What the alarm pop-up and the levels page need of sound: one looping sound at a time,
// and one-shot playback of a chosen file. The program plays through Qt Multimedia; tests
// install a recorder and see what would have played.
class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    // Starts the file, looping until stop() when loop is true; replaces what plays now.
    virtual void play(const QString &fileName, bool loop) = 0;
    virtual void stop() = 0;
    // Plays the file once on a channel of its own: listening to a sound on the levels page
    // leaves a looping alarm playing.
    virtual void playPreview(const QString &fileName) = 0;
    virtual bool isPlaying() const = 0;
    // The file that plays now, empty when nothing does.
    virtual QString currentFile() const = 0;
};

// The player in use; the Qt Multimedia one unless a test installed its own.
ISoundPlayer *soundPlayer();
// Installs a player (not owned); null goes back to the built-in one.
void setSoundPlayer(ISoundPlayer *player);
