#pragma once
// IXACT3Cue over the library's cue. A cue whose bank or wave bank was destroyed stays a valid object that
// answers XACTENGINE_E_EXPIRED until it is destroyed.
#include "platform/xact3/types.h"

struct FACTCue;
class IXACT3SoundBank;

class IXACT3Cue {
public:
    IXACT3Cue(const IXACT3Cue&) = delete;
    IXACT3Cue& operator=(const IXACT3Cue&) = delete;

    HRESULT Play();
    HRESULT Stop(DWORD flags);
    HRESULT GetState(DWORD* state);
    XACTVARIABLEINDEX GetVariableIndex(PCSTR friendlyName);
    // Refuses an index the settings do not define and a value that is not a number.
    HRESULT SetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE value);
    // The value the cue holds now, after clamping to the variable's range.
    HRESULT GetVariable(XACTVARIABLEINDEX index, XACTVARIABLEVALUE* value);
    HRESULT Destroy();

private:
    friend class IXACT3SoundBank;
    friend class IXACT3WaveBank;
    friend class IXACT3Engine;

    IXACT3Cue(IXACT3SoundBank* soundBank, FACTCue* cue, XACTINDEX index)
        : soundBank(soundBank), cue(cue), index(index) {}
    ~IXACT3Cue() = default;

    IXACT3SoundBank* soundBank;
    FACTCue* cue;
    XACTINDEX index;
};
