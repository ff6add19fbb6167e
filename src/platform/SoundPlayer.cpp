#include "platform/SoundPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace platform {

SoundPlayer::SoundPlayer()
    : output(std::make_unique<QAudioOutput>()), player(std::make_unique<QMediaPlayer>()) {
    player->setAudioOutput(output.get());
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play(const std::string& file) {
    player->stop();
    player->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    player->play();
}

}  // namespace platform
