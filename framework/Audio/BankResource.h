#pragma once
// A sound or wave bank loaded through a resource manager: the bank file read whole and kept for as long as
// the bank exists (the engine may read a bank from the caller's buffer), and the bank over it. The managers
// hold a reference on the audio engine, so the engine outlives every bank.
#include "framework/Audio/AudioEngine.h"
#include "framework/Core/DiskFile.h"
#include "framework/Resources/LoadReport.h"
#include "framework/Resources/ResourceManager.h"

namespace Game {

template <class Bank> struct BankResourceData {
    DiskFile file =
        DiskFile(std::uint64_t{512} << 20); // wave banks hold their sounds: generous, and within the 32-bit size
    Bank* bank = nullptr;                   // null until created
};

// The manager's context, and every entry's, is the audio engine.
template <class Bank> class AudioBankManager : public ResourceManager<BankResourceData<Bank>*> {
public:
    explicit AudioBankManager(AudioEngine* audioEngine) : ResourceManager<BankResourceData<Bank>*>(audioEngine) {
        addReference(audioEngine);
    }
    // Entries left are destroyed here, before the engine reference goes, so that no bank outlives the engine.
    ~AudioBankManager() override {
        for (auto& [name, use] : this->names)
            delete use.second;
        this->names.clear();
        AudioEngine* audioEngine = getAudioEngine();
        releaseReference(audioEngine);
    }

    AudioEngine* getAudioEngine() const { return static_cast<AudioEngine*>(this->context); }
};

// Destroys the bank before its file's memory, then the record.
template <class Bank> void unloadBank(ResourceEntry<BankResourceData<Bank>*>& entry) {
    if (entry.data) {
        if (entry.data->bank)
            entry.data->bank->Destroy();
        delete entry.data;
    }
    entry.data = nullptr;
    entry.extra = nullptr;
    entry.loaded = false;
}

template <class Bank> using CreateBank = HRESULT (IXACT3Engine::*)(const void*, DWORD, DWORD, DWORD, Bank**);

// Reads the file named by the entry and creates the bank over it; nothing is read while the engine is off.
template <class Bank> void loadBank(ResourceEntry<BankResourceData<Bank>*>& entry, CreateBank<Bank> create) {
    unloadBank(entry);
    const auto* audioEngine = static_cast<const AudioEngine*>(entry.context);
    if (!audioEngine || !audioEngine->isInitialised())
        return;
    entry.data = new BankResourceData<Bank>;
    BankResourceData<Bank>& record = *entry.data;
    record.file.load(entry.name);
    // The engine takes the size as 32 bits.
    if (record.file.hasBlock() && record.file.getSize() != 0 && record.file.getSize() <= 0xFFFFFFFFu) {
        const HRESULT created = (audioEngine->getEngine()->*create)(
            record.file.getData(), static_cast<DWORD>(record.file.getSize()), 0, 0, &record.bank);
        if (created == S_OK && record.bank) {
            entry.loaded = true;
            return;
        }
    }
    const std::string problem = fileOpenProblem(entry.name);
    reportLoadFailure(entry.name, !problem.empty()         ? problem
                                  : record.file.hasBlock() ? "not a sound or wave bank the audio engine accepts"
                                                           : "the file is empty or too large");
    unloadBank(entry);
}

} // namespace Game
