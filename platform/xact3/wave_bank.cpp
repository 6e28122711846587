/*
 * Destroys a wave bank together with the cues that depend on it, across the sound banks in the
 * engine's list: those cues first, then the library's bank, then this object.
 */
#include "platform/xact3/wave_bank.h"

#include "platform/xact3/call_observer.h"
#include "platform/xact3/cue.h"
#include "platform/xact3/engine.h"
#include "platform/xact3/fact_result.h"
#include "platform/xact3/sound_bank.h"

#include <FACT.h>
#include <algorithm>

using platform::xact3::reportCall;
using platform::xact3::resultOf;

namespace {

bool playsFrom(const std::vector<platform::xact3::WaveReference>& waves, const std::string& waveBank) {
    return std::any_of(waves.begin(), waves.end(),
                       [&](const platform::xact3::WaveReference& wave) { return wave.waveBank == waveBank; });
}

} // namespace

HRESULT IXACT3WaveBank::Destroy() {
    HRESULT result = S_OK;
    if (bank) {
        for (IXACT3SoundBank* soundBank : engine->soundBanks) {
            std::erase_if(soundBank->cues, [&](IXACT3Cue* cue) {
                // One wave from this bank is enough to lose the cue, even when its other waves
                // come from banks that stay loaded.
                if (!playsFrom(soundBank->layout.cueWaves[cue->index], layout.name))
                    return false;
                reportCall("FACTCue_Destroy");
                FACTCue_Destroy(cue->cue);
                cue->cue = nullptr;
                cue->soundBank = nullptr;
                return true;
            });
        }
        reportCall("FACTWaveBank_Destroy");
        result = resultOf(FACTWaveBank_Destroy(bank));
        engine->forget(this);
    }
    // Reached with S_OK when the library's bank was already gone; the object is freed either way.
    delete this;
    return result;
}
