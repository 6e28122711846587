/*
 * Prepares, controls and destroys XACT cues taken from a sound bank. Each entry point that takes a
 * handle first asks usableBank for the bank, and lookup by name ends in prepare, so both routes
 * share one set of checks. A failed preparation leaves the wrapped pointer null, which the other
 * operations test.
 */
#include "framework/Audio/Cue.h"

namespace Game {
namespace {

constexpr DWORD largestCueIndex = 0xFFFE;

IXACT3SoundBank* usableBank(const SoundBankHandle& soundBank) {
    return soundBank.isLoaded() ? soundBank.getData()->bank : nullptr;
}

} // namespace

Cue::~Cue() {
    if (cue)
        cue->Destroy();
}

Cue* Cue::prepare(const SoundBankHandle& soundBank, DWORD cueIndex) {
    Cue* prepared = new Cue;
    IXACT3SoundBank* bank = usableBank(soundBank);
    // Checked before the cast to a 16-bit index, which would otherwise wrap: 0x10000 would become
    // cue 0.
    if (cueIndex > largestCueIndex || !bank)
        return prepared;
    IXACT3Cue* cue = nullptr;
    const HRESULT result = bank->Prepare(static_cast<XACTINDEX>(cueIndex), 0, 0, &cue);
    if (result == S_OK && cue)
        prepared->cue = cue;
    else if (cue)
        cue->Destroy();
    return prepared;
}

Cue* Cue::prepareByName(const char* cueName, const SoundBankHandle& soundBank) {
    // Above largestCueIndex, so a name that is not found makes prepare return an empty cue.
    DWORD cueIndex = 0xFFFFFFFF;
    if (IXACT3SoundBank* bank = usableBank(soundBank)) {
        const XACTINDEX found = bank->GetCueIndex(cueName);
        if (found != XACTINDEX_INVALID)
            cueIndex = found;
    }
    return prepare(soundBank, cueIndex);
}

bool Cue::setVariable(Cue* cue, const char* variableName, float value) {
    if (!cue || !cue->cue)
        return false;
    const XACTVARIABLEINDEX variable = cue->cue->GetVariableIndex(variableName);
    return variable != XACTVARIABLEINDEX_INVALID && cue->cue->SetVariable(variable, value) == S_OK;
}

void Cue::play() {
    if (cue)
        cue->Play();
}

void Cue::stop(DWORD flags) {
    if (cue)
        cue->Stop(flags);
}

bool playSoundBankCue(const char* cueName, const SoundBankHandle& soundBank) {
    IXACT3SoundBank* bank = usableBank(soundBank);
    if (!bank)
        return false;
    // The null last argument asks for no cue pointer back, so there is nothing here to destroy.
    const XACTINDEX cueIndex = bank->GetCueIndex(cueName);
    return cueIndex != XACTINDEX_INVALID && bank->Play(cueIndex, 0, 0, nullptr) == S_OK;
}

} // namespace Game
