#pragma once
// IXACT3WaveBank over the library's in-memory wave bank.
#include "platform/xact3/bank_layouts.h"
#include "platform/xact3/types.h"

struct FACTWaveBank;
class IXACT3Engine;

class IXACT3WaveBank {
public:
    IXACT3WaveBank(const IXACT3WaveBank&) = delete;
    IXACT3WaveBank& operator=(const IXACT3WaveBank&) = delete;

    // The library also destroys the cues playing from the bank: every cue that can play from it is
    // destroyed first, so no cue object keeps a dangling cue.
    HRESULT Destroy();

private:
    friend class IXACT3Engine;
    using LibraryBank = FACTWaveBank;

    IXACT3WaveBank(IXACT3Engine* engine, FACTWaveBank* bank, platform::xact3::WaveBankLayout layout)
        : engine(engine), bank(bank), layout(std::move(layout)) {}
    ~IXACT3WaveBank() = default;

    IXACT3Engine* engine;
    FACTWaveBank* bank;
    platform::xact3::WaveBankLayout layout;
};
