/*
 * Sets up the XACT engine over a settings file held in memory and guards each later use of it. The
 * constructor starts COM, loads the settings, creates the debug or the regular engine, and
 * initialises it, in that order. Only the last step sets the initialised flag, which doWork and
 * setCategoryVolume test, so they need no knowledge of which step failed.
 */
#include "framework/Audio/AudioEngine.h"

#include "platform/win32.h"

#include <limits>

namespace Game {
namespace {

constexpr const char* settingsPath = "Audio/DurIraz.xgs";

// The debug engine is wanted when the machine's XACT switch reads as a 32-bit value other than 0.
bool debugEngineWanted() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\XACT", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0;
    // Goes in as the room available in value, so longer registry data fails the query instead of
    // writing past the variable.
    DWORD size = sizeof value;
    const bool read = RegQueryValueExA(key, "DebugEngine", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return read && value != 0;
}

// On failure the caller's pointer ends null, so the same pointer can be passed again for another
// engine class.
HRESULT createEngine(REFCLSID engineClass, IXACT3Engine** engine) {
    void* created = nullptr;
    const HRESULT result = CoCreateInstance(engineClass, nullptr, CLSCTX_INPROC_SERVER, IID_IXACT3Engine, &created);
    *engine = static_cast<IXACT3Engine*>(created);
    if (FAILED(result) && *engine) {
        (*engine)->Release();
        *engine = nullptr;
    }
    return result;
}

} // namespace

AudioEngine::AudioEngine() {
    // A thread where COM already runs answers S_FALSE, which is success too.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return;
    settingsFile.load(settingsPath);
    // The engine takes the size as 32 bits.
    if (!settingsFile.isValid() || settingsFile.getSize() > std::numeric_limits<DWORD>::max())
        return;
    // Starting as a failure sends both cases, debug engine not wanted and debug engine not
    // creatable, to the regular engine below.
    HRESULT created = E_FAIL;
    if (debugEngineWanted())
        created = createEngine(CLSID_XACTDebugEngine, &engine);
    if (FAILED(created))
        created = createEngine(CLSID_XACTEngine, &engine);
    if (FAILED(created))
        return;

    XACT_RUNTIME_PARAMETERS parameters{};
    parameters.lookAheadTime = XACT_ENGINE_LOOKAHEAD_DEFAULT;
    parameters.pGlobalSettingsBuffer = settingsFile.getData();
    parameters.globalSettingsBufferSize = static_cast<DWORD>(settingsFile.getSize());
    if (engine->Initialize(&parameters) == S_OK) {
        initialised = true;
    } else {
        // The pointer is cleared after the release, because the destructor shuts down and releases
        // whatever engine is still set.
        engine->ShutDown();
        engine->Release();
        engine = nullptr;
    }
}

AudioEngine::~AudioEngine() {
    if (engine) {
        engine->ShutDown();
        engine->Release();
    }
}

void AudioEngine::doWork() {
    if (initialised)
        engine->DoWork();
}

void AudioEngine::setCategoryVolume(const char* categoryName, float volume) {
    if (!initialised)
        return;
    const XACTCATEGORY category = engine->GetCategory(categoryName);
    if (category < XACTCATEGORY_INVALID)
        engine->SetVolume(category, volume);
}

} // namespace Game
