#pragma once
// IXACT3Engine over the audio library's engine. The global settings and every bank are checked by our own
// readers before the library sees them, and the engine keeps what it learns from them to refuse calls the
// library would not check (category and variable indices, cues whose wave bank is missing).
#include "platform/xact3/bank_layouts.h"
#include "platform/xact3/types.h"

#include <optional>
#include <vector>

struct FACTAudioEngine;
class IXACT3SoundBank;
class IXACT3WaveBank;

class IXACT3Engine {
public:
    IXACT3Engine(const IXACT3Engine&) = delete;
    IXACT3Engine& operator=(const IXACT3Engine&) = delete;

    // Creates an engine with one reference, or fails with the library's result.
    static HRESULT create(IXACT3Engine** engine);

    ULONG Release();
    // Refuses a settings file our reader refuses, and fails without touching the device when there is none.
    HRESULT Initialize(const XACT_RUNTIME_PARAMETERS* parameters);
    // Destroys the banks and cues that are left; their objects stay valid and answer XACTENGINE_E_EXPIRED.
    HRESULT ShutDown();
    HRESULT DoWork();
    // The buffer is parsed and copied at once.
    HRESULT CreateSoundBank(const void* buffer, DWORD size, DWORD flags, DWORD allocAttributes,
                            IXACT3SoundBank** soundBank);
    // The buffer is used in place: keep it unchanged until the bank is destroyed.
    HRESULT CreateInMemoryWaveBank(const void* buffer, DWORD size, DWORD flags, DWORD allocAttributes,
                                   IXACT3WaveBank** waveBank);
    XACTCATEGORY GetCategory(PCSTR friendlyName);
    HRESULT SetVolume(XACTCATEGORY category, XACTVOLUME volume);

private:
    friend class IXACT3SoundBank;
    friend class IXACT3WaveBank;
    friend class IXACT3Cue;

    explicit IXACT3Engine(FACTAudioEngine* engine) : engine(engine) {}
    ~IXACT3Engine() = default;

    // Our reader checks the file, then the library creates the bank; the new object joins the list.
    template <class Bank, class Read, class Create>
    HRESULT createBank(Bank** created, std::vector<Bank*>& banks, Read read, Create create);
    // Whether every wave the cue can play lies in a wave bank that is loaded now.
    HRESULT checkWaves(const std::vector<platform::xact3::WaveReference>& waves) const;
    void forget(IXACT3SoundBank* soundBank);
    void forget(IXACT3WaveBank* waveBank);
    void detachAll();

    FACTAudioEngine* engine;
    ULONG references = 1;
    std::optional<platform::xact3::SettingsLayout> settings; // set once initialised
    // The library kept a freed device after a failed start; it must not be called again (its memory leaks).
    bool unusable = false;
    std::vector<IXACT3SoundBank*> soundBanks;
    std::vector<IXACT3WaveBank*> waveBanks;
};
