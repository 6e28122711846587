/*
 * Wraps one library engine and guards the calls made into it. Initialize checks the settings file,
 * starts the library and keeps the layout in settings, whose presence then opens the other calls.
 * Banks made through createBank join soundBanks or waveBanks, and checkWaves searches the latter
 * by name before a cue starts. ShutDown and Release first detach what is left in both lists, so
 * objects still held by callers no longer point at the library. Once the library's start has
 * failed, the engine is marked unusable, and both methods leave the library alone.
 */
#include "platform/xact3/engine.h"

#include "platform/xact3/call_observer.h"
#include "platform/xact3/cue.h"
#include "platform/xact3/fact_result.h"
#include "platform/xact3/sound_bank.h"
#include "platform/xact3/wave_bank.h"

#include <FACT.h>
#include <algorithm>
#include <cmath>

using platform::xact3::bytesOf;
using platform::xact3::reportCall;
using platform::xact3::resultOf;

namespace {

// Engines the library left unusable are never called again, so never freed either; kept here, they are
// held on purpose rather than lost.
std::vector<FACTAudioEngine*>& unusableEngines() {
    static std::vector<FACTAudioEngine*> engines;
    return engines;
}

} // namespace

HRESULT IXACT3Engine::create(IXACT3Engine** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    FACTAudioEngine* engine = nullptr;
    reportCall("FACTCreateEngine");
    const std::uint32_t code = FACTCreateEngine(0, &engine);
    // A zero code without an engine is turned into E_FAIL, so S_OK always comes with an object.
    if (code != 0 || !engine)
        return code != 0 ? resultOf(code) : E_FAIL;
    *result = new IXACT3Engine(engine);
    return S_OK;
}

ULONG IXACT3Engine::Release() {
    if (--references > 0)
        return references;
    // Bank and cue objects that are left must lose their pointers before the engine goes, since
    // their owners may still call or destroy them.
    detachAll();
    if (!unusable) {
        reportCall("FACTAudioEngine_Release");
        FACTAudioEngine_Release(engine);
    }
    delete this;
    return 0;
}

HRESULT IXACT3Engine::Initialize(const XACT_RUNTIME_PARAMETERS* parameters) {
    if (!parameters)
        return E_POINTER;
    // settings holds a value only between a successful start and ShutDown, so a second start is
    // refused until then; an unusable engine is refused for good.
    if (settings || unusable)
        return XACTENGINE_E_ALREADYINITIALIZED;
    // Notifications, file callbacks, renderer choice and a caller's own mixer are not offered.
    if (parameters->globalSettingsFlags || parameters->globalSettingsAllocAttributes ||
        parameters->fileIOCallbacks.readFileCallback || parameters->fileIOCallbacks.getOverlappedResultCallback ||
        parameters->fnNotificationCallback || parameters->pRendererID || parameters->pXAudio2 ||
        parameters->pMasteringVoice)
        return E_INVALIDARG;
    auto layout = platform::xact3::readSettingsLayout(
        bytesOf(parameters->pGlobalSettingsBuffer, parameters->globalSettingsBufferSize));
    if (!layout)
        return XACTENGINE_E_INVALIDDATA;

    // Without a device the library frees its mixer on a failed start but keeps using it afterwards.
    std::uint16_t renderers = 0;
    reportCall("FACTAudioEngine_GetRendererCount");
    FACTAudioEngine_GetRendererCount(engine, &renderers);
    if (renderers == 0)
        return XACTENGINE_E_NOAUDIODEVICE;

    FACTRuntimeParameters runtime{};
    runtime.lookAheadTime = parameters->lookAheadTime;
    runtime.pGlobalSettingsBuffer = parameters->pGlobalSettingsBuffer;
    runtime.globalSettingsBufferSize = parameters->globalSettingsBufferSize;
    reportCall("FACTAudioEngine_Initialize");
    const std::uint32_t code = FACTAudioEngine_Initialize(engine, &runtime);
    if (code != 0) {
        // The device went away since it was counted: the same freed mixer, so the engine is never called again.
        unusable = true;
        unusableEngines().push_back(engine);
        return resultOf(code);
    }
    // Stored only after the library has started, because the other methods take a filled settings
    // as proof of an initialised engine.
    settings = std::move(*layout);
    return S_OK;
}

HRESULT IXACT3Engine::ShutDown() {
    detachAll();
    // Must follow detachAll, because attached cues read the variable count from settings. Once it
    // is empty, an engine that is still usable can be initialised again.
    settings.reset();
    if (unusable)
        return S_OK;
    reportCall("FACTAudioEngine_ShutDown");
    return resultOf(FACTAudioEngine_ShutDown(engine));
}

HRESULT IXACT3Engine::DoWork() {
    if (!settings)
        return XACTENGINE_E_NOTINITIALIZED;
    reportCall("FACTAudioEngine_DoWork");
    return resultOf(FACTAudioEngine_DoWork(engine));
}

// The order of steps matters: read comes after the settings check because the sound-bank reader
// dereferences settings, and create runs only for a file that read accepted. The wrapper is made
// last, once the library bank exists, so *created stays null on each failure before it.
template <class Bank, class Read, class Create>
HRESULT IXACT3Engine::createBank(Bank** created, std::vector<Bank*>& banks, Read read, Create create) {
    if (!created)
        return E_POINTER;
    *created = nullptr;
    if (!settings)
        return XACTENGINE_E_NOTINITIALIZED;
    auto layout = read();
    if (!layout)
        return XACTENGINE_E_INVALIDDATA;
    typename Bank::LibraryBank* bank = nullptr;
    const std::uint32_t code = create(&bank);
    if (code != 0 || !bank)
        return code != 0 ? resultOf(code) : E_FAIL;
    banks.push_back(new Bank(this, bank, std::move(*layout)));
    *created = banks.back();
    return S_OK;
}

HRESULT IXACT3Engine::CreateSoundBank(const void* buffer, DWORD size, DWORD flags, DWORD allocAttributes,
                                      IXACT3SoundBank** soundBank) {
    return createBank(
        soundBank, soundBanks, [&] { return platform::xact3::readSoundBankLayout(bytesOf(buffer, size), *settings); },
        [&](FACTSoundBank** bank) {
            reportCall("FACTAudioEngine_CreateSoundBank");
            return FACTAudioEngine_CreateSoundBank(engine, buffer, size, flags, allocAttributes, bank);
        });
}

HRESULT IXACT3Engine::CreateInMemoryWaveBank(const void* buffer, DWORD size, DWORD flags, DWORD allocAttributes,
                                             IXACT3WaveBank** waveBank) {
    return createBank(
        waveBank, waveBanks, [&] { return platform::xact3::readWaveBankLayout(bytesOf(buffer, size)); },
        [&](FACTWaveBank** bank) {
            reportCall("FACTAudioEngine_CreateInMemoryWaveBank");
            return FACTAudioEngine_CreateInMemoryWaveBank(engine, buffer, size, flags, allocAttributes, bank);
        });
}

XACTCATEGORY IXACT3Engine::GetCategory(PCSTR friendlyName) {
    if (!settings || !friendlyName)
        return XACTCATEGORY_INVALID;
    reportCall("FACTAudioEngine_GetCategory");
    return FACTAudioEngine_GetCategory(engine, friendlyName);
}

HRESULT IXACT3Engine::SetVolume(XACTCATEGORY category, XACTVOLUME volume) {
    if (!settings)
        return XACTENGINE_E_NOTINITIALIZED;
    // The library writes the category's record unchecked.
    if (category >= settings->categoryCount)
        return XACTENGINE_E_INVALIDCATEGORY;
    // Written as a negated range test so that a NaN, which fails the comparisons, is refused as
    // well.
    if (!(volume >= FACTVOLUME_MIN && volume <= FACTVOLUME_MAX))
        return E_INVALIDARG;
    reportCall("FACTAudioEngine_SetVolume");
    return resultOf(FACTAudioEngine_SetVolume(engine, category, volume));
}

HRESULT IXACT3Engine::checkWaves(const std::vector<platform::xact3::WaveReference>& waves) const {
    // The library finds a wave bank by name when a sound starts; a missing one would leave it a null bank, or
    // the last bank created in its place.
    for (const platform::xact3::WaveReference& wave : waves) {
        bool found = false;
        // The search goes on after a match, because several loaded banks may share a name and each
        // must hold the wave. With two such banks of 8 and 4 waves, wave 5 is refused, since the
        // second only has waves 0 to 3.
        for (const IXACT3WaveBank* bank : waveBanks) {
            if (bank->layout.name != wave.waveBank)
                continue;
            found = true;
            if (wave.wave >= bank->layout.waveCount)
                return XACTENGINE_E_INVALIDWAVEINDEX;
        }
        if (!found)
            return XACTENGINE_E_NOWAVEBANK;
    }
    // An empty list also ends here: a cue without waves needs no wave bank.
    return S_OK;
}

void IXACT3Engine::forget(IXACT3SoundBank* soundBank) {
    std::erase(soundBanks, soundBank);
}

void IXACT3Engine::forget(IXACT3WaveBank* waveBank) {
    std::erase(waveBanks, waveBank);
}

void IXACT3Engine::detachAll() {
    // detach does not call forget, so the list does not change under this loop. A detached sound
    // bank is not deleted; its owner still does that through Destroy, which then skips both the
    // library and the engine.
    for (IXACT3SoundBank* soundBank : soundBanks)
        soundBank->detach();
    for (IXACT3WaveBank* waveBank : waveBanks) {
        waveBank->bank = nullptr;
        waveBank->engine = nullptr;
    }
    soundBanks.clear();
    waveBanks.clear();
}
