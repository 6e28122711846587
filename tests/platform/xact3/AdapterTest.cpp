// The XACT3 adapter over the audio library, with SDL's dummy audio driver: written files are accepted and
// play, and every call the library would take unchecked is refused before it reaches the library.
#include "platform/xact3.h"
#include "support/TestBanks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::Bytes;
namespace Xact = Content::Xact;

// The adapter's calls into the library while it lives.
class LibraryCalls {
public:
    // The observer lambda holds this object's address, so the object must stay where it was built.
    // Calls are recorded from this moment on, which is why the tests declare it after their
    // preparation: what the fixture and the loading did is then not in the list.
    LibraryCalls() {
        // Each name is copied into a string of its own, so the list does not depend on how long
        // the viewed text lives.
        platform::setXact3CallObserver([this](std::string_view call) { calls.emplace_back(call); });
    }
    // Removing the observer is essential: TearDown runs after the test body's locals are gone and
    // calls the adapter again, which would otherwise append to a destroyed vector.
    ~LibraryCalls() { platform::setXact3CallObserver({}); }
    std::vector<std::string> calls;
};

// The caller owns the one reference it gets and must release it. A failed creation is recorded
// with EXPECT, since ASSERT cannot be used in a function that returns a value; the result is then
// still null, which SetUp checks.
IXACT3Engine* createEngine() {
    void* engine = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_XACTEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IXACT3Engine, &engine), S_OK);
    return static_cast<IXACT3Engine*>(engine);
}

// The result points into the given bytes and does not own them, so they must outlive its use. The
// non-const reference also keeps a temporary from being passed.
XACT_RUNTIME_PARAMETERS parametersFor(Bytes& settings) {
    XACT_RUNTIME_PARAMETERS parameters{};
    parameters.lookAheadTime = XACT_ENGINE_LOOKAHEAD_DEFAULT;
    parameters.pGlobalSettingsBuffer = settings.data();
    parameters.globalSettingsBufferSize = static_cast<DWORD>(settings.size());
    return parameters;
}

// Gives each test its own initialised engine and keeps track of the banks the test loads. Cues are
// not tracked: a test destroys the ones it prepares.
class Xact3AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the engine is created, so that SDL finds the dummy driver when audio
        // starts. The 1 overwrites a value already set in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        engine = createEngine();
        ASSERT_NE(engine, nullptr);
        const XACT_RUNTIME_PARAMETERS parameters = parametersFor(settings);
        ASSERT_EQ(engine->Initialize(&parameters), S_OK);
    }
    // Banks outlive the engine's shut-down as objects that answer "expired": they are destroyed here.
    void TearDown() override {
        // Sound banks go before the wave banks their cues may still be playing from, and both go
        // before the engine. A bank that a test has destroyed must have left these lists by now,
        // or it would be destroyed twice.
        for (IXACT3SoundBank* soundBank : soundBanks)
            soundBank->Destroy();
        for (IXACT3WaveBank* waveBank : waveBanks)
            waveBank->Destroy();
        // In the test that shuts the engine down itself, this is the second shut-down of the same
        // engine.
        engine->ShutDown();
        engine->Release();
    }

    // The buffer stays with the fixture, alive until after the engine's shut-down.
    HRESULT loadWaveBank(const Xact::WaveBank& bank, IXACT3WaveBank** waveBank) {
        // The written file is stored before the engine sees it, so the pointer passed on refers to
        // the fixture's copy and not to a temporary.
        const Bytes& file = waveFiles.emplace_back(Xact::writeWaveBank(bank));
        const HRESULT result =
            engine->CreateInMemoryWaveBank(file.data(), static_cast<DWORD>(file.size()), 0, 0, waveBank);
        // Only a bank that was created is registered for TearDown. The caller must pass a pointer
        // that starts as null, or a refused file could leave a stray value to be registered.
        if (*waveBank)
            waveBanks.push_back(*waveBank);
        return result;
    }
    // Shorthand for tests in which loading must succeed; a refusal is recorded as a failure here.
    IXACT3WaveBank* loadWaveBank(const char* name) {
        IXACT3WaveBank* waveBank = nullptr;
        EXPECT_EQ(loadWaveBank(testing_support::testWaveBank(name), &waveBank), S_OK);
        return waveBank;
    }
    IXACT3SoundBank* loadSoundBank(const Xact::SoundBank& bank) {
        // Unlike the wave files, these bytes are freed on return, so the tests depend on the sound
        // bank not needing its buffer once it is created.
        const Bytes file = Xact::writeSoundBank(bank);
        IXACT3SoundBank* soundBank = nullptr;
        EXPECT_EQ(engine->CreateSoundBank(file.data(), static_cast<DWORD>(file.size()), 0, 0, &soundBank), S_OK);
        soundBanks.push_back(soundBank);
        return soundBank;
    }
    HRESULT destroy(IXACT3SoundBank* soundBank) {
        // The bank leaves the list before it is destroyed, so TearDown does not destroy it again.
        // Tests therefore call this helper and not the bank's own Destroy.
        std::erase(soundBanks, soundBank);
        return soundBank->Destroy();
    }
    HRESULT destroy(IXACT3WaveBank* waveBank) {
        std::erase(waveBanks, waveBank);
        return waveBank->Destroy();
    }
    // A misspelt cue name shows up here: GetCueIndex answers XACTINDEX_INVALID, Prepare refuses
    // that index, and the expectation fails. The caller has to destroy the cue.
    IXACT3Cue* prepare(IXACT3SoundBank* soundBank, const char* cueName) {
        IXACT3Cue* cue = nullptr;
        EXPECT_EQ(soundBank->Prepare(soundBank->GetCueIndex(cueName), 0, 0, &cue), S_OK);
        return cue;
    }

    // The engine is given a pointer to these bytes, and as a member they last until after
    // TearDown. Tests that need damaged settings change a copy.
    Bytes settings = testing_support::gameSettingsFile().bytes;
    // A list leaves its elements in place when another is added, so the reference taken in
    // loadWaveBank and the addresses given to the engine stay valid.
    std::list<Bytes> waveFiles;
    IXACT3Engine* engine = nullptr;
    std::vector<IXACT3SoundBank*> soundBanks;
    std::vector<IXACT3WaveBank*> waveBanks;
};

// Names that differ only in case must not match: "Music" is category 2 while "music" is invalid,
// and "loop" is cue 0 while "Loop" is invalid.
TEST_F(Xact3AdapterTest, FindsCategoriesCuesAndVariablesByTheirExactNames) {
    loadWaveBank("Car");
    IXACT3SoundBank* soundBank = loadSoundBank(testing_support::testSoundBank("Car"));
    EXPECT_EQ(engine->GetCategory("Default"), 1);
    EXPECT_EQ(engine->GetCategory("Music"), 2);
    EXPECT_EQ(engine->GetCategory("music"), XACTCATEGORY_INVALID);
    EXPECT_EQ(soundBank->GetCueIndex("loop"), 0);
    EXPECT_EQ(soundBank->GetCueIndex("plain"), 2);
    EXPECT_EQ(soundBank->GetCueIndex("Loop"), XACTINDEX_INVALID);

    IXACT3Cue* cue = prepare(soundBank, "once");
    // The indices are positions in the settings' variable list, and variables are looked up
    // through a cue, so one has to be prepared first.
    const std::pair<const char*, XACTVARIABLEINDEX> variables[] = {{"EngineSndPitch", 1},
                                                                   {"TyreSlipLinear", 2},
                                                                   {"TyreSlipAngular", 3},
                                                                   {"ImpactVolume", 4},
                                                                   {"impactvolume", XACTVARIABLEINDEX_INVALID},
                                                                   {"NoSuchVariable", XACTVARIABLEINDEX_INVALID}};
    for (const auto& [name, index] : variables)
        EXPECT_EQ(cue->GetVariableIndex(name), index) << name;
    cue->Destroy();
}

TEST_F(Xact3AdapterTest, RefusesDamagedFilesBeforeTheLibrarySeesThem) {
    Bytes waves = Xact::writeWaveBank(testing_support::testWaveBank("Car"));
    // Changes the first byte of the file's signature; the rest of the wave bank stays valid.
    waves[0] = 'X';
    Bytes sounds = Xact::writeSoundBank(testing_support::testSoundBank("Car"));
    // One missing byte at the end is enough for the sound bank to be refused.
    sounds.pop_back();
    LibraryCalls library;
    IXACT3WaveBank* waveBank = nullptr;
    IXACT3SoundBank* soundBank = nullptr;
    EXPECT_EQ(engine->CreateInMemoryWaveBank(waves.data(), static_cast<DWORD>(waves.size()), 0, 0, &waveBank),
              XACTENGINE_E_INVALIDDATA);
    EXPECT_EQ(engine->CreateSoundBank(sounds.data(), static_cast<DWORD>(sounds.size()), 0, 0, &soundBank),
              XACTENGINE_E_INVALIDDATA);
    EXPECT_EQ(engine->CreateSoundBank(nullptr, 0, 0, 0, &soundBank), XACTENGINE_E_INVALIDDATA);
    // Both pointers began as null, so this shows that no refused call handed out an object.
    EXPECT_EQ(waveBank, nullptr);
    EXPECT_EQ(soundBank, nullptr);

    // A second engine is needed because the fixture's is already initialised and would be refused
    // for that reason, whatever its settings.
    IXACT3Engine* second = createEngine();
    Bytes damagedSettings = settings;
    damagedSettings.back() = 'X'; // the last name loses its terminating zero
    const XACT_RUNTIME_PARAMETERS parameters = parametersFor(damagedSettings);
    EXPECT_EQ(second->Initialize(&parameters), XACTENGINE_E_INVALIDDATA);
    second->Release();
    // Creating and releasing the second engine are the only calls that got through; the three bank
    // creations and the initialisation left no trace.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"FACTCreateEngine", "FACTAudioEngine_Release"}));
}

// The test bank has cues 0 to 2, so 3 is the first index past the end; the other two values are at
// the top of the index range.
TEST_F(Xact3AdapterTest, CueIndexBeyondTheBankIsRefusedWithoutReachingTheLibrary) {
    loadWaveBank("Car");
    IXACT3SoundBank* soundBank = loadSoundBank(testing_support::testSoundBank("Car"));
    LibraryCalls library;
    for (XACTINDEX index : {XACTINDEX(3), XACTINDEX(0xFFFE), XACTINDEX_INVALID}) {
        // Starts as a non-null junk value to prove that Prepare itself writes null on refusal.
        // With a null start the check below would pass even if nothing was written.
        IXACT3Cue* cue = reinterpret_cast<IXACT3Cue*>(1);
        EXPECT_EQ(soundBank->Prepare(index, 0, 0, &cue), XACTENGINE_E_INVALIDCUEINDEX);
        EXPECT_EQ(cue, nullptr);
        EXPECT_EQ(soundBank->Play(index, 0, 0, nullptr), XACTENGINE_E_INVALIDCUEINDEX);
    }
    EXPECT_TRUE(library.calls.empty());
}

// One way for a cue's waves to be absent, with the error that playing must then give.
struct MissingWaves {
    const char* name;
    const char* loadedWaveBank; // null: none
    // The loaded bank is cut to this many waves; without a bank the number is not used.
    std::size_t waveCount;
    HRESULT expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace. It
// makes failures show the case name instead of raw bytes.
void PrintTo(const MissingWaves& c, std::ostream* out) {
    *out << c.name;
}

// Uses WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and must not inherit it a second time.
class CueWithoutItsWavesTest : public Xact3AdapterTest, public ::testing::WithParamInterface<MissingWaves> {};

// The library would find no bank and play from a null one, or fall back to another bank, or read past its
// entries.
TEST_P(CueWithoutItsWavesTest, DoesNotPlay) {
    if (GetParam().loadedWaveBank) {
        Xact::WaveBank bank = testing_support::testWaveBank(GetParam().loadedWaveBank);
        // The bank is shortened before it is written, so the file itself is valid and loads; only
        // the cue's reference goes past its end.
        bank.waves.resize(GetParam().waveCount);
        IXACT3WaveBank* waveBank = nullptr;
        ASSERT_EQ(loadWaveBank(bank, &waveBank), S_OK);
    }
    // Neither loading the sound bank nor preparing the cue needs the waves. They are checked when
    // playing starts, both through a cue and directly through the bank.
    IXACT3SoundBank* soundBank = loadSoundBank(testing_support::testSoundBank("Car"));
    IXACT3Cue* cue = prepare(soundBank, "once");
    LibraryCalls library;
    EXPECT_EQ(cue->Play(), GetParam().expected);
    EXPECT_EQ(soundBank->Play(soundBank->GetCueIndex("plain"), 0, 0, nullptr), GetParam().expected);
    // The one recorded call comes from looking up "plain" in the line above. Neither attempt to
    // play reached the library.
    EXPECT_EQ(library.calls, std::vector<std::string>{"FACTSoundBank_GetCueIndex"});
    cue->Destroy();
}

// The second case has enough waves under the wrong bank name. The third has the right name but a
// single wave, so index 0 is the only one left and both cues refer past it.
INSTANTIATE_TEST_SUITE_P(Waves, CueWithoutItsWavesTest,
                         ::testing::Values(MissingWaves{"noWaveBank", nullptr, 0, XACTENGINE_E_NOWAVEBANK},
                                           MissingWaves{"otherName", "Music", 2, XACTENGINE_E_NOWAVEBANK},
                                           MissingWaves{"tooFewWaves", "Car", 1, XACTENGINE_E_INVALIDWAVEINDEX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xact3AdapterTest, VariablesAndVolumesOutsideTheSettingsAreRefused) {
    loadWaveBank("Car");
    IXACT3Cue* cue = prepare(loadSoundBank(testing_support::testSoundBank("Car")), "loop");
    // The settings hold five variables, 0 to 4, so 5 is the first index refused.
    EXPECT_EQ(cue->SetVariable(5, 1.0f), XACTENGINE_E_INVALIDVARIABLEINDEX);
    EXPECT_EQ(cue->SetVariable(XACTVARIABLEINDEX_INVALID, 1.0f), XACTENGINE_E_INVALIDVARIABLEINDEX);
    // NaN compares false with both ends of a range, so it has no clamped value and is refused,
    // unlike the infinity in the next line.
    EXPECT_EQ(cue->SetVariable(1, NAN), E_INVALIDARG);
    EXPECT_EQ(cue->SetVariable(1, INFINITY), S_OK); // clamped to the variable's range
    EXPECT_EQ(cue->SetVariable(1, 0.5f), S_OK);
    // There are three categories, 0 to 2, so 3 is the first one refused. Volumes below zero are
    // refused too, not clamped.
    EXPECT_EQ(engine->SetVolume(3, 1.0f), XACTENGINE_E_INVALIDCATEGORY);
    EXPECT_EQ(engine->SetVolume(XACTCATEGORY_INVALID, 1.0f), XACTENGINE_E_INVALIDCATEGORY);
    EXPECT_EQ(engine->SetVolume(2, NAN), E_INVALIDARG);
    EXPECT_EQ(engine->SetVolume(2, -1.0f), E_INVALIDARG);
    EXPECT_EQ(engine->SetVolume(2, 0.5f), S_OK);
    cue->Destroy();
}

// The engine plays in real time, on threads a busy machine holds up: the limit is for a cue that never gets there.
bool reachesState(IXACT3Cue* cue, DWORD wanted) {
    // The steady clock is used so that a change of the system time cannot shorten or lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    DWORD state = 0;
    // The state is a set of bits, so it is tested with a mask. Polling every 10 ms ends at the
    // first of three events: GetState fails, the wanted bit appears, or the time runs out.
    while (cue->GetState(&state) == S_OK && !(state & wanted) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return state & wanted;
}

// The loop's wave lasts 0.1 s, the one-shot's 0.02 s.
TEST_F(Xact3AdapterTest, LoopsPlayOnUntilStoppedAndOneShotsEndByThemselves) {
    loadWaveBank("Car");
    IXACT3SoundBank* soundBank = loadSoundBank(testing_support::testSoundBank("Car"));
    IXACT3Cue* loop = prepare(soundBank, "loop");
    // Despite the variable's name this is the cue "plain", not the cue "once".
    IXACT3Cue* once = prepare(soundBank, "plain");
    ASSERT_EQ(loop->Play(), S_OK);
    ASSERT_EQ(once->Play(), S_OK);
    EXPECT_TRUE(reachesState(once, XACT_CUESTATE_STOPPED));
    // Three times the length of the loop's wave: had it been played a single time, it would have
    // ended by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DWORD state = 0;
    EXPECT_EQ(loop->GetState(&state), S_OK);
    // Compares the whole value and not just one bit, so a loop that is also stopping or paused
    // would fail.
    EXPECT_EQ(state, XACT_CUESTATE_PLAYING);
    EXPECT_EQ(loop->Stop(XACT_FLAG_STOP_IMMEDIATE), S_OK);
    // Polled instead of read once, so the test does not depend on the state having changed by the
    // time Stop returns.
    EXPECT_TRUE(reachesState(loop, XACT_CUESTATE_STOPPED));
    loop->Destroy();
    once->Destroy();
}

// The library destroys a bank's cues with it: the cue objects stay and answer that they expired.
TEST_F(Xact3AdapterTest, DestroyingASoundBankExpiresItsCues) {
    loadWaveBank("Car");
    IXACT3SoundBank* soundBank = loadSoundBank(testing_support::testSoundBank("Car"));
    IXACT3Cue* cue = prepare(soundBank, "loop");
    ASSERT_EQ(cue->Play(), S_OK);
    EXPECT_EQ(destroy(soundBank), S_OK);
    // Starts after the bank is gone, so the list covers only what is asked of the expired cue.
    LibraryCalls library;
    DWORD state = 0;
    EXPECT_EQ(cue->Play(), XACTENGINE_E_EXPIRED);
    EXPECT_EQ(cue->Stop(XACT_FLAG_STOP_IMMEDIATE), XACTENGINE_E_EXPIRED);
    EXPECT_EQ(cue->SetVariable(1, 0.5f), XACTENGINE_E_EXPIRED);
    EXPECT_EQ(cue->GetState(&state), XACTENGINE_E_EXPIRED);
    // This method returns an index and no HRESULT, so expiry shows as the invalid index.
    EXPECT_EQ(cue->GetVariableIndex("EngineSndPitch"), XACTVARIABLEINDEX_INVALID);
    // An expired cue must still be destroyed by its owner, and that succeeds without a call to the
    // library.
    EXPECT_EQ(cue->Destroy(), S_OK);
    EXPECT_TRUE(library.calls.empty());
}

// The library also destroys every cue playing from a wave bank it destroys; the cues that can play from it
// are destroyed first, the others are kept.
TEST_F(Xact3AdapterTest, DestroyingAWaveBankDestroysTheCuesThatPlayFromItFirst) {
    IXACT3WaveBank* first = loadWaveBank("First");
    loadWaveBank("Second");
    // Each sound bank takes its waves from the wave bank of the same name, so the two cues depend
    // on different wave banks.
    IXACT3Cue* fromFirst = prepare(loadSoundBank(testing_support::testSoundBank("First")), "loop");
    IXACT3Cue* fromSecond = prepare(loadSoundBank(testing_support::testSoundBank("Second")), "loop");
    ASSERT_EQ(fromFirst->Play(), S_OK);
    ASSERT_EQ(fromSecond->Play(), S_OK);
    {
        // The block ends the recording before the cues are used again below.
        LibraryCalls library;
        EXPECT_EQ(destroy(first), S_OK);
        // Both the count and the order matter: one cue is destroyed, not two, and this happens
        // before its wave bank goes.
        EXPECT_EQ(library.calls, (std::vector<std::string>{"FACTCue_Destroy", "FACTWaveBank_Destroy"}));
    }
    EXPECT_EQ(fromFirst->Play(), XACTENGINE_E_EXPIRED);
    // The other cue still obeys, so it was neither expired nor destroyed along with the first
    // bank.
    EXPECT_EQ(fromSecond->Stop(XACT_FLAG_STOP_IMMEDIATE), S_OK);
    fromFirst->Destroy();
    fromSecond->Destroy();
}

TEST_F(Xact3AdapterTest, ShutDownExpiresEveryBankAndCue) {
    IXACT3WaveBank* waveBank = loadWaveBank("Car");
    IXACT3SoundBank* soundBank = loadSoundBank(testing_support::testSoundBank("Car"));
    IXACT3Cue* cue = prepare(soundBank, "loop");
    // Called while the banks and the cue still exist, so that they outlive the engine's work.
    EXPECT_EQ(engine->ShutDown(), S_OK);
    LibraryCalls library;
    IXACT3Cue* another = nullptr;
    EXPECT_EQ(soundBank->GetCueIndex("loop"), XACTINDEX_INVALID);
    EXPECT_EQ(soundBank->Prepare(0, 0, 0, &another), XACTENGINE_E_EXPIRED);
    EXPECT_EQ(cue->Play(), XACTENGINE_E_EXPIRED);
    // The engine object itself answers "not initialised", whereas its banks and cues answer
    // "expired".
    EXPECT_EQ(engine->DoWork(), XACTENGINE_E_NOTINITIALIZED);
    EXPECT_EQ(engine->GetCategory("Music"), XACTCATEGORY_INVALID);
    EXPECT_EQ(cue->Destroy(), S_OK);
    // The objects can still be destroyed after the shut-down, and the helper takes them off the
    // fixture's lists.
    EXPECT_EQ(destroy(soundBank), S_OK);
    EXPECT_EQ(destroy(waveBank), S_OK);
    EXPECT_TRUE(library.calls.empty());
}

TEST_F(Xact3AdapterTest, InitialisingAgainOrWithParametersNotOfferedIsRefused) {
    const XACT_RUNTIME_PARAMETERS parameters = parametersFor(settings);
    // These are the parameters SetUp succeeded with, so the refusal can only come from the
    // engine's state.
    EXPECT_EQ(engine->Initialize(&parameters), XACTENGINE_E_ALREADYINITIALIZED);

    IXACT3Engine* second = createEngine();
    XACT_RUNTIME_PARAMETERS withCallback = parametersFor(settings);
    int notified = 0;
    // The variable merely supplies a non-null address. A fresh engine with otherwise valid
    // parameters leaves the callback as the one reason to refuse.
    withCallback.fnNotificationCallback = &notified;
    EXPECT_EQ(second->Initialize(&withCallback), E_INVALIDARG);
    second->Release();
}

TEST(Xact3ComTest, InitialisingTwiceOnAThreadAnswersAlreadyInitialised) {
    // COM is initialised per thread, so a new thread guarantees that the first call really is the
    // first, whatever the test runner's thread has done.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    }).join();
}

TEST(Xact3ComTest, CreatesTheEngineForItsClassesAndInterfaceOnly) {
    // This test does not use the fixture, so it has to select the dummy driver itself.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    constexpr GUID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IXACT3Engine, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_XACTEngine, nullptr, CLSCTX_INPROC_SERVER, other, &object), E_NOINTERFACE);
    // Any non-null outer object asks for aggregation, which is refused; its address is all that
    // matters here.
    int outer = 0;
    EXPECT_EQ(CoCreateInstance(CLSID_XACTEngine, &outer, CLSCTX_INPROC_SERVER, IID_IXACT3Engine, &object),
              CLASS_E_NOAGGREGATION);
    // Checked after the three refusals together: none of them may have stored an object.
    EXPECT_EQ(object, nullptr);
    for (const CLSID& engineClass : {CLSID_XACTEngine, CLSID_XACTDebugEngine}) {
        ASSERT_EQ(CoCreateInstance(engineClass, nullptr, CLSCTX_INPROC_SERVER, IID_IXACT3Engine, &object), S_OK);
        // Release returns the references that remain, so 0 proves that creation hands out exactly
        // one.
        EXPECT_EQ(static_cast<IXACT3Engine*>(object)->Release(), 0u);
    }
}

} // namespace
