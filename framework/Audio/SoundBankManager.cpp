/*
 * Connects sound-bank entries to the shared bank loader, with CreateSoundBank as the engine call
 * that builds the bank.
 */
#include "framework/Audio/SoundBankManager.h"

namespace Game {

template <> void ResourceEntry<SoundBankResourceData*>::load() {
    loadBank(*this, &IXACT3Engine::CreateSoundBank);
}

template <> void ResourceEntry<SoundBankResourceData*>::unload() {
    unloadBank(*this);
}

// A null path becomes the empty name.
SoundBankHandle SoundBankManager::getSoundBank(const char* path) {
    SoundBankHandle handle(this, path ? path : "");
    return handle;
}

} // namespace Game
