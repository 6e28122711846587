/*
 * Finds, prepares and plays cues by index, and keeps the cue objects it hands out in cues.
 * checkCue tests the bank pointer and the index before the library is asked to prepare or play.
 * The list lets detach cut off those objects when the library bank goes, whether through Destroy
 * here or the engine's detachAll; a cue destroyed earlier leaves it through forget.
 */
#include "platform/xact3/sound_bank.h"

#include "platform/xact3/call_observer.h"
#include "platform/xact3/cue.h"
#include "platform/xact3/engine.h"
#include "platform/xact3/fact_result.h"

#include <FACT.h>
#include <algorithm>

using platform::xact3::reportCall;
using platform::xact3::resultOf;

XACTINDEX IXACT3SoundBank::GetCueIndex(PCSTR friendlyName) {
    if (!bank || !friendlyName)
        return XACTINDEX_INVALID;
    reportCall("FACTSoundBank_GetCueIndex");
    return FACTSoundBank_GetCueIndex(bank, friendlyName);
}

HRESULT IXACT3SoundBank::Prepare(XACTINDEX cueIndex, DWORD flags, XACTTIME timeOffset, IXACT3Cue** cue) {
    if (!cue)
        return E_POINTER;
    *cue = nullptr;
    if (const HRESULT checked = checkCue(cueIndex); FAILED(checked))
        return checked;
    // The waves are not checked here but in IXACT3Cue::Play, so the adapter lets a cue be prepared
    // before its wave bank is loaded.
    FACTCue* prepared = nullptr;
    reportCall("FACTSoundBank_Prepare");
    const std::uint32_t code = FACTSoundBank_Prepare(bank, cueIndex, flags, timeOffset, &prepared);
    if (code != 0 || !prepared)
        return code != 0 ? resultOf(code) : E_FAIL;
    cues.push_back(new IXACT3Cue(this, prepared, cueIndex));
    *cue = cues.back();
    return S_OK;
}

HRESULT IXACT3SoundBank::Play(XACTINDEX cueIndex, DWORD flags, XACTTIME timeOffset, IXACT3Cue** cue) {
    if (cue)
        *cue = nullptr;
    if (const HRESULT checked = checkCue(cueIndex); FAILED(checked))
        return checked;
    if (const HRESULT checked = engine->checkWaves(layout.cueWaves[cueIndex]); FAILED(checked))
        return checked;
    FACTCue* playing = nullptr;
    reportCall("FACTSoundBank_Play");
    // Without a cue argument the library gets null and no wrapper is made, so the caller has no
    // object through which to stop the sound.
    const std::uint32_t code = FACTSoundBank_Play(bank, cueIndex, flags, timeOffset, cue ? &playing : nullptr);
    if (code != 0 || !cue)
        return resultOf(code);
    if (!playing)
        return E_FAIL;
    cues.push_back(new IXACT3Cue(this, playing, cueIndex));
    *cue = cues.back();
    return S_OK;
}

HRESULT IXACT3SoundBank::Destroy() {
    HRESULT result = S_OK;
    if (bank) {
        // detach clears both members, so they are saved first for the library call and for forget.
        IXACT3Engine* owner = engine;
        FACTSoundBank* destroyed = bank;
        detach(); // the library destroys the bank's cues with it
        reportCall("FACTSoundBank_Destroy");
        result = resultOf(FACTSoundBank_Destroy(destroyed));
        owner->forget(this);
    }
    delete this;
    return result;
}

HRESULT IXACT3SoundBank::checkCue(XACTINDEX cueIndex) const {
    // The layout outlives detach, so the index test alone would not notice a destroyed bank.
    if (!bank)
        return XACTENGINE_E_EXPIRED;
    // The library takes any index and reads past its cue table.
    if (cueIndex >= layout.cueWaves.size())
        return XACTENGINE_E_INVALIDCUEINDEX;
    return S_OK;
}

void IXACT3SoundBank::forget(IXACT3Cue* cue) {
    std::erase(cues, cue);
}

void IXACT3SoundBank::detach() {
    // The cue objects stay allocated, since their owners still have to call Destroy on them; only
    // their pointers are cleared.
    for (IXACT3Cue* cue : cues) {
        cue->cue = nullptr;
        cue->soundBank = nullptr;
    }
    cues.clear();
    bank = nullptr;
    engine = nullptr;
}
