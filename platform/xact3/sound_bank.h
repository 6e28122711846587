#pragma once
// IXACT3SoundBank over the library's sound bank: cue indices are checked against the bank's cues, and a cue
// plays only when the waves it needs are loaded.
#include "platform/xact3/bank_layouts.h"
#include "platform/xact3/types.h"

#include <vector>

struct FACTSoundBank;
class IXACT3Engine;
class IXACT3Cue;

class IXACT3SoundBank {
public:
    IXACT3SoundBank(const IXACT3SoundBank&) = delete;
    IXACT3SoundBank& operator=(const IXACT3SoundBank&) = delete;

    XACTINDEX GetCueIndex(PCSTR friendlyName);
    HRESULT Prepare(XACTINDEX cueIndex, DWORD flags, XACTTIME timeOffset, IXACT3Cue** cue);
    // Without a cue to return, the cue is released by the engine when it ends.
    HRESULT Play(XACTINDEX cueIndex, DWORD flags, XACTTIME timeOffset, IXACT3Cue** cue);
    // Destroys the bank's cues with it; their objects stay valid and answer XACTENGINE_E_EXPIRED.
    HRESULT Destroy();

private:
    friend class IXACT3Engine;
    using LibraryBank = FACTSoundBank;
    friend class IXACT3WaveBank;
    friend class IXACT3Cue;

    IXACT3SoundBank(IXACT3Engine* engine, FACTSoundBank* bank, platform::xact3::SoundBankLayout layout)
        : engine(engine), bank(bank), layout(std::move(layout)) {}
    ~IXACT3SoundBank() = default;

    HRESULT checkCue(XACTINDEX cueIndex) const;
    void forget(IXACT3Cue* cue);
    // The library destroyed the bank and its cues.
    void detach();

    IXACT3Engine* engine;
    FACTSoundBank* bank;
    platform::xact3::SoundBankLayout layout;
    std::vector<IXACT3Cue*> cues;
};
