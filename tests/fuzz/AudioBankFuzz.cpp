// Global settings, sound banks and wave banks through the XACT3 adapter: our checks first, then, for what they
// accept, the audio library itself, which must accept it too and play it without fault. The first byte picks
// the kind of file (0 settings, 1 sound bank, 2 wave bank); the rest is the file.
#include "platform/xact3.h"
#include "support/TestBanks.h"
#include "platform/xact3/bank_layouts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using testing_support::Bytes;
namespace Xact = Content::Xact;

// Sound banks play from a wave bank named "Car"; wave banks named "Fuzz" are played by a bank of their own.
struct Audio {
    IXACT3Engine* engine = nullptr;
    Bytes settings = testing_support::gameSettingsFile().bytes;
    Bytes carWaves =
        Xact::writeWaveBank({"Car", {testing_support::testWave(64, true), testing_support::testWave(16, false)}});
    Bytes fuzzSounds = Xact::writeSoundBank(testing_support::testSoundBank("Fuzz"));
    IXACT3WaveBank* carBank = nullptr;
};

void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

IXACT3Engine* startEngine(Bytes& settings) {
    void* created = nullptr;
    require(CoCreateInstance(CLSID_XACTEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IXACT3Engine, &created) == S_OK);
    auto* engine = static_cast<IXACT3Engine*>(created);
    XACT_RUNTIME_PARAMETERS parameters{};
    parameters.lookAheadTime = XACT_ENGINE_LOOKAHEAD_DEFAULT;
    parameters.pGlobalSettingsBuffer = settings.data();
    parameters.globalSettingsBufferSize = static_cast<DWORD>(settings.size());
    const HRESULT started = engine->Initialize(&parameters);
    if (started != S_OK) {
        require(started == XACTENGINE_E_INVALIDDATA);
        engine->Release();
        return nullptr;
    }
    return engine;
}

void stopEngine(IXACT3Engine* engine) {
    engine->ShutDown();
    engine->Release();
}

Audio& audio() {
    static Audio instance;
    return instance;
}

void startGameEngine() {
    Audio& a = audio();
    a.engine = startEngine(a.settings);
    require(a.engine && a.engine->CreateInMemoryWaveBank(a.carWaves.data(), static_cast<DWORD>(a.carWaves.size()), 0, 0,
                                                         &a.carBank) == S_OK);
}

// Every cue prepared, given each variable, started and stopped.
void playEveryCue(IXACT3SoundBank* bank) {
    for (XACTINDEX index = 0;; ++index) {
        IXACT3Cue* cue = nullptr;
        if (bank->Prepare(index, 0, 0, &cue) != S_OK)
            return;
        for (XACTVARIABLEINDEX variable = 0; variable < 6; ++variable)
            cue->SetVariable(variable, 0.5f);
        cue->Play();
        cue->Stop(XACT_FLAG_STOP_IMMEDIATE);
        cue->Destroy();
    }
}

// Settings our checks refuse never reach the library; those they accept, the library must start with.
void fuzzSettings(Bytes& file) {
    if (!platform::xact3::readSettingsLayout(file)) {
        require(startEngine(file) == nullptr);
        return;
    }
    Audio& a = audio();
    a.carBank->Destroy();
    stopEngine(a.engine); // SDL's dummy driver opens one device at a time
    IXACT3Engine* engine = startEngine(file);
    require(engine != nullptr);
    engine->SetVolume(1, 0.5f);
    stopEngine(engine);
    startGameEngine();
}

void fuzzSoundBank(const Bytes& file) {
    IXACT3SoundBank* bank = nullptr;
    if (audio().engine->CreateSoundBank(file.data(), static_cast<DWORD>(file.size()), 0, 0, &bank) != S_OK)
        return;
    playEveryCue(bank);
    bank->Destroy();
}

void fuzzWaveBank(const Bytes& file) {
    Audio& a = audio();
    IXACT3WaveBank* waves = nullptr;
    if (a.engine->CreateInMemoryWaveBank(file.data(), static_cast<DWORD>(file.size()), 0, 0, &waves) != S_OK)
        return;
    IXACT3SoundBank* sounds = nullptr;
    require(a.engine->CreateSoundBank(a.fuzzSounds.data(), static_cast<DWORD>(a.fuzzSounds.size()), 0, 0, &sounds) ==
            S_OK);
    playEveryCue(sounds);
    sounds->Destroy();
    waves->Destroy();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    startGameEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // A buffer of exactly the file's size, so that any read past it is caught.
    Bytes file(data + 1, data + size);
    switch (data[0] % 3) {
    case 0:
        fuzzSettings(file);
        break;
    case 1:
        fuzzSoundBank(file);
        break;
    default:
        fuzzWaveBank(file);
        break;
    }
    return 0;
}
