/*
 * Instantiates the shared bank templates for XACT wave banks, giving a manager whose handles lead
 * to the bank and its file.
 */
#pragma once
// Wave banks held in memory (".xwb") by file name.
#include "framework/Audio/BankResource.h"

namespace Game {

using WaveBankResourceData = BankResourceData<IXACT3WaveBank>;
using WaveBankHandle = ResourceHandle<WaveBankResourceData*>;

// Declared ahead of use so that including code picks these specialisations, not the general
// template.
template <> void ResourceEntry<WaveBankResourceData*>::load();
template <> void ResourceEntry<WaveBankResourceData*>::unload();

class WaveBankManager : public AudioBankManager<IXACT3WaveBank> {
public:
    using AudioBankManager::AudioBankManager;
    const char* getTypeName() const { return "WaveBankManager"; }

    WaveBankHandle getWaveBank(const char* path);
};

} // namespace Game
