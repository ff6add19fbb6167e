#include "platform/SoundPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace platform {

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const std::string& file) {
    // Made at the first sound only: connecting to the audio system costs time and complains on
    // stderr where there is none, which a program that never plays a sound need not suffer.
    if (!player) {
        output = std::make_unique<QAudioOutput>();
        player = std::make_unique<QMediaPlayer>();
        player->setAudioOutput(output.get());
    }
    player->stop();
    player->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    player->play();
}

}  // namespace platform
