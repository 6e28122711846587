#pragma once
// A prepared XACT cue of a loaded sound bank, and cue playback by name. A cue that could not be prepared is
// still a usable object whose operations do nothing.
#include "framework/Audio/SoundBankManager.h"

namespace Game {

class Cue : public ReferencedObject {
public:
    // Destroys the XACT cue.
    ~Cue() override;

    // A new cue (count 1), empty unless the handle's bank is loaded and has the cue (indices above 0xFFFE
    // give an empty cue).
    static Cue* prepare(const SoundBankHandle& soundBank, DWORD cueIndex);
    static Cue* prepareByName(const char* cueName, const SoundBankHandle& soundBank);
    // False for an empty cue, a variable the cue does not have, or a value the engine refuses.
    static bool setVariable(Cue* cue, const char* variableName, float value);

    void play();
    // flags: XACT_FLAG_STOP_IMMEDIATE stops at once, 0 as the sound was authored.
    void stop(DWORD flags);

    // Null for an empty cue.
    IXACT3Cue* getCue() const { return cue; }

private:
    Cue() = default;

    IXACT3Cue* cue = nullptr;
};

// Starts a cue that plays to its end on its own; true when the engine started it.
bool playSoundBankCue(const char* cueName, const SoundBankHandle& soundBank);

} // namespace Game
