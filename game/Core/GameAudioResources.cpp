/*
 * Opens the music banks through two managers built on core->audioEngine, so the core must have
 * made its engine first; the destructor empties both handles while the managers that filled them
 * still exist.
 */
#include "game/Core/GameAudioResources.h"

#include "game/Core/GameCore.h"

namespace Game {

GameAudioResources::GameAudioResources(GameCore* core) : core(core) {
    waveBanks = GameCore::noteCreated(new WaveBankManager(core->audioEngine));
    soundBanks = GameCore::noteCreated(new SoundBankManager(core->audioEngine));
    musicWaveBank = waveBanks->getWaveBank("Audio/Music.xwb");
    musicSoundBank = soundBanks->getSoundBank("Audio/Music.xsb");
    instance = this;
}

GameAudioResources::~GameAudioResources() {
    if (instance == this)
        instance = nullptr;
    musicWaveBank = WaveBankHandle();
    musicSoundBank = SoundBankHandle();
    releaseReference(waveBanks);
    releaseReference(soundBanks);
}

} // namespace Game
