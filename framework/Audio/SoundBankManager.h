/*
 * Instantiates the shared bank templates for XACT sound banks, giving a manager whose handles lead
 * to the bank and its file.
 */
#pragma once
// Sound banks (".xsb") by file name.
#include "framework/Audio/BankResource.h"

namespace Game {

using SoundBankResourceData = BankResourceData<IXACT3SoundBank>;
using SoundBankHandle = ResourceHandle<SoundBankResourceData*>;

// Declared ahead of use so that including code picks these specialisations, not the general
// template.
template <> void ResourceEntry<SoundBankResourceData*>::load();
template <> void ResourceEntry<SoundBankResourceData*>::unload();

class SoundBankManager : public AudioBankManager<IXACT3SoundBank> {
public:
    using AudioBankManager::AudioBankManager;
    const char* getTypeName() const { return "SoundBankManager"; }

    SoundBankHandle getSoundBank(const char* path);
};

} // namespace Game
