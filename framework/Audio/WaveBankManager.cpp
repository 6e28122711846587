/*
 * Connects wave-bank entries to the shared bank loader, with CreateInMemoryWaveBank as the engine
 * call that builds the bank.
 */
#include "framework/Audio/WaveBankManager.h"

namespace Game {

template <> void ResourceEntry<WaveBankResourceData*>::load() {
    loadBank(*this, &IXACT3Engine::CreateInMemoryWaveBank);
}

template <> void ResourceEntry<WaveBankResourceData*>::unload() {
    unloadBank(*this);
}

// A null path becomes the empty name.
WaveBankHandle WaveBankManager::getWaveBank(const char* path) {
    WaveBankHandle handle(this, path ? path : "");
    return handle;
}

} // namespace Game
