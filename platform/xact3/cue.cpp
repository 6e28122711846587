/*
 * Forwards cue calls to the library, each guarded by the cue pointer. IXACT3SoundBank creates
 * these objects, and its detach clears cue and soundBank together, so a non-null cue means that
 * the bank, its engine and the engine's settings can be reached. Destroy must be the last call, as
 * it deletes the object.
 */
#include "platform/xact3/cue.h"

#include "platform/xact3/call_observer.h"
#include "platform/xact3/engine.h"
#include "platform/xact3/fact_result.h"
#include "platform/xact3/sound_bank.h"

#include <FACT.h>
#include <cmath>

using platform::xact3::reportCall;
using platform::xact3::resultOf;

HRESULT IXACT3Cue::Play() {
    if (!cue)
        return XACTENGINE_E_EXPIRED;
    // Wave banks can come and go between Prepare and Play, so the waves are checked at each start.
    // The index was already within cueWaves when the bank made this cue.
    if (const HRESULT checked = soundBank->engine->checkWaves(soundBank->layout.cueWaves[index]); FAILED(checked))
        return checked;
    reportCall("FACTCue_Play");
    return resultOf(FACTCue_Play(cue));
}

HRESULT IXACT3Cue::Stop(DWORD flags) {
    if (!cue)
        return XACTENGINE_E_EXPIRED;
    reportCall("FACTCue_Stop");
    return resultOf(FACTCue_Stop(cue, flags));
}

HRESULT IXACT3Cue::GetState(DWORD* state) {
    if (!state)
        return E_POINTER;
    *state = 0;
    // The state is zeroed before this test, so an expired cue reports 0 along with the error.
    if (!cue)
        return XACTENGINE_E_EXPIRED;
    reportCall("FACTCue_GetState");
    return resultOf(FACTCue_GetState(cue, state));
}

XACTVARIABLEINDEX IXACT3Cue::GetVariableIndex(PCSTR friendlyName) {
    if (!cue || !friendlyName)
        return XACTVARIABLEINDEX_INVALID;
    reportCall("FACTCue_GetVariableIndex");
    return FACTCue_GetVariableIndex(cue, friendlyName);
}

HRESULT IXACT3Cue::SetVariable(XACTVARIABLEINDEX variable, XACTVARIABLEVALUE value) {
    if (!cue)
        return XACTENGINE_E_EXPIRED;
    // The library writes the cue's variable unchecked, and clamping lets a NaN through into pitch and volume.
    if (variable >= soundBank->engine->settings->variableCount)
        return XACTENGINE_E_INVALIDVARIABLEINDEX;
    if (std::isnan(value))
        return E_INVALIDARG;
    reportCall("FACTCue_SetVariable");
    return resultOf(FACTCue_SetVariable(cue, variable, value));
}

HRESULT IXACT3Cue::GetVariable(XACTVARIABLEINDEX variable, XACTVARIABLEVALUE* value) {
    if (!value)
        return E_POINTER;
    *value = 0.0f;
    if (!cue)
        return XACTENGINE_E_EXPIRED;
    if (variable >= soundBank->engine->settings->variableCount)
        return XACTENGINE_E_INVALIDVARIABLEINDEX;
    reportCall("FACTCue_GetVariable");
    return resultOf(FACTCue_GetVariable(cue, variable, value));
}

HRESULT IXACT3Cue::Destroy() {
    HRESULT result = S_OK;
    if (cue) {
        reportCall("FACTCue_Destroy");
        result = resultOf(FACTCue_Destroy(cue));
        // The cue must leave the bank's list before it is deleted; otherwise a later detach would
        // write to freed memory.
        soundBank->forget(this);
    }
    delete this;
    return result;
}
