#pragma once
// The XACT3 engine with the game's global settings, its categories and periodic work. When any step of the
// set-up fails the engine stays off and every operation quietly does nothing: the game runs silently.
#include "framework/Core/DiskFile.h"
#include "framework/Core/ReferencedObject.h"
#include "platform/xact3.h"

namespace Game {

class AudioEngine : public ReferencedObject {
public:
    // Creates and initialises the engine with "Audio/DurIraz.xgs".
    AudioEngine();
    // Shuts the engine down and releases it before the settings file's memory is freed.
    ~AudioEngine() override;

    // Once per game update.
    void doWork();
    // Categories the settings do not know are left alone.
    void setCategoryVolume(const char* categoryName, float volume);

    bool isInitialised() const { return initialised; }
    // Null when the engine could not be created.
    IXACT3Engine* getEngine() const { return engine; }

private:
    IXACT3Engine* engine = nullptr;
    // Kept for the engine's lifetime: the engine may use the buffer in place. Settings files hold a few
    // categories and variables; 4 MiB is far above any real one.
    DiskFile settingsFile = DiskFile(std::uint64_t{4} << 20);
    bool initialised = false;
};

} // namespace Game
