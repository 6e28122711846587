#pragma once
// The music: its wave and sound banks, loaded on the core's audio engine.
#include "framework/Audio/SoundBankManager.h"
#include "framework/Audio/WaveBankManager.h"
#include "framework/Core/ObjectBase.h"

namespace Game {

class GameCore;

class GameAudioResources final : public ObjectBase {
public:
    explicit GameAudioResources(GameCore* core);
    // The banks go before their managers.
    ~GameAudioResources() override;
    GameAudioResources(const GameAudioResources&) = delete;
    GameAudioResources& operator=(const GameAudioResources&) = delete;

    const char* getTypeName() const override { return "GameAudioResources"; }

    static inline GameAudioResources* instance = nullptr;

    GameCore* core;
    WaveBankManager* waveBanks = nullptr;
    SoundBankManager* soundBanks = nullptr;
    WaveBankHandle musicWaveBank;
    SoundBankHandle musicSoundBank; // not loaded when the engine is off or the file failed
};

} // namespace Game
