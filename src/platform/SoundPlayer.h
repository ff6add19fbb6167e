// Plays a sound file without waiting for its end; opening a file stops the previous sound.
// Without an audio device, or with a file that is not a sound, nothing plays and nothing fails.
#pragma once

#include <QObject>

#include <memory>
#include <string>

class QAudioOutput;
class QMediaPlayer;

namespace platform {

class SoundPlayer {
  public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    void Play(const std::string& file);

  private:
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
};

}  // namespace platform
