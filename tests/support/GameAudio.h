#pragma once
// Test fixture: the game's audio files in the scratch folder, and an audio engine with its two bank managers,
// each held with one reference like the game's audio resources hold them.
#include "framework/Audio/Cue.h"
#include "support/HeadlessAudio.h"
#include "framework/Audio/SoundBankManager.h"
#include "framework/Audio/WaveBankManager.h"

#include <memory>

namespace Game::Testing {

struct ReleaseReference {
    void operator()(ReferencedObject* object) const { releaseReference(object); }
};
template <class T> using Held = std::unique_ptr<T, ReleaseReference>;

class GameAudio : public HeadlessAudio {
protected:
    GameAudio() { installShippedAudio({"DurIraz.xgs", "Car.xwb", "Car.xsb", "Music.xwb", "Music.xsb"}); }

    // Starts the engine as the game core does: both categories at full volume.
    void start() {
        audio.reset(new AudioEngine);
        audio->setCategoryVolume("Default", 1.0f);
        audio->setCategoryVolume("Music", 1.0f);
        soundBanks.reset(new SoundBankManager(audio.get()));
        waveBanks.reset(new WaveBankManager(audio.get()));
    }

    Held<AudioEngine> audio;
    Held<SoundBankManager> soundBanks;
    Held<WaveBankManager> waveBanks;
};

} // namespace Game::Testing
