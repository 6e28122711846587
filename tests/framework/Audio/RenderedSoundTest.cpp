// What the game's sounds really sound like: the mixed output written by SDL's disk audio driver (32-bit float
// samples, channels interleaved), measured.
#include "content/tools/xact/GameAudio.h"
#include "support/GameAudio.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

namespace Game {
namespace {

using Testing::Held;
using Samples = std::vector<float>;

class RenderedSoundTest : public Testing::GameAudio {
protected:
    using Enough = std::function<bool(const Samples&)>;

    // Runs the scene with a fresh engine whose device writes to a file, and returns what it wrote. SDL's disk
    // driver writes in real time, so a loaded machine writes fewer samples in a given time: scenes wait for
    // samples (waitUntilWritten), never for a time.
    Samples render(const std::function<void()>& scene) {
        environment.set("SDL_AUDIODRIVER", "disk");
        environment.set("SDL_DISKAUDIOFILE", output);
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO)) << "audio already running keeps its driver instead of the disk";
        start();
        EXPECT_TRUE(audio->isInitialised());
        scene();
        waveBanks.reset();
        soundBanks.reset();
        audio.reset(); // the device closes with the engine
        Samples samples = written();
        std::filesystem::remove(output);
        return samples;
    }

    // What the device has written so far (the file may end in part of a sample, or lag behind by what the
    // writer still buffers).
    Samples written() const {
        std::ifstream file(output, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        Samples samples(bytes.size() / sizeof(float));
        if (!samples.empty()) // an empty vector's data may be null, which memcpy must not get
            std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    // Lets the device play until what it wrote is enough. The limit is reached only by a device that stopped
    // writing; the assertions on what was written then report it.
    void waitUntilWritten(const Enough& enough) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!enough(written()) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Plays a car cue from its start with the variable set just after, as the car does, until `enough` holds for
    // what the device wrote from the cue's start on. The engine's own thread starts a cue's wave at full volume
    // and applies the cue's variables to it a moment later; when that thread is held up in between (a loaded
    // machine), the mixer plays the wave's start unscaled. The mixer is therefore kept waiting until the engine
    // has had many turns after the start. The result begins where the mixer stopped: nothing before it can hold
    // the cue.
    Samples renderCarCue(const char* cueName, const char* variable, float value, const Enough& enough) {
        std::size_t mark = 0;
        const Enough fromMark = [&](const Samples& samples) {
            return samples.size() > mark &&
                   enough(Samples(samples.begin() + static_cast<std::ptrdiff_t>(mark), samples.end()));
        };
        Samples samples = render([&] {
            const WaveBankHandle waves = waveBanks->getWaveBank("Audio/Car.xwb");
            const SoundBankHandle sounds = soundBanks->getSoundBank("Audio/Car.xsb");
            Held<Cue> cue(Cue::prepareByName(cueName, sounds));
            ASSERT_NE(cue->getCue(), nullptr);
            const SDL_AudioDeviceID mixer = playingAudioDevice();
            ASSERT_NE(mixer, 0u);
            SDL_LockAudioDevice(mixer);
            mark = written().size();
            cue->play();
            EXPECT_TRUE(Cue::setVariable(cue.get(), variable, value));
            std::this_thread::sleep_for(engineTurns);
            SDL_UnlockAudioDevice(mixer);
            waitUntilWritten(fromMark);
        });
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(mark, samples.size())));
        return samples;
    }

    // The engine's thread runs about every 10 ms; this many of its turns are missed only by a thread that hangs.
    static constexpr std::chrono::milliseconds engineTurns{500};

    // The one output device the engine opened; 0 when none plays.
    static SDL_AudioDeviceID playingAudioDevice() {
        for (SDL_AudioDeviceID id = 1; id < 64; ++id)
            if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING)
                return id;
        return 0;
    }

    const std::string output = (std::filesystem::current_path() / "rendered.raw").string();
};

double rms(Samples::const_iterator begin, Samples::const_iterator end) {
    if (begin >= end)
        return 0.0;
    const double sum = std::accumulate(begin, end, 0.0, [](double total, float x) { return total + double(x) * x; });
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// From the first audible sample on.
Samples::const_iterator onset(const Samples& samples) {
    return std::find_if(samples.begin(), samples.end(), [](float x) { return std::abs(x) > 1e-3f; });
}

// The period of the strongest repetition (in samples of the interleaved stream), from the normalised
// autocorrelation: past its first fall below zero, the first peak within 10 % of the highest, refined by a
// parabola through its neighbours. The channel count scales both measured periods alike.
double period(Samples::const_iterator begin, std::size_t window, std::size_t longest) {
    std::vector<double> correlation(longest + 1);
    for (std::size_t lag = 0; lag <= longest; ++lag) {
        double product = 0, first = 0, second = 0;
        for (std::size_t i = 0; i < window; ++i) {
            product += double(begin[i]) * begin[i + lag];
            first += double(begin[i]) * begin[i];
            second += double(begin[i + lag]) * begin[i + lag];
        }
        correlation[lag] = product / std::sqrt(first * second + 1e-30);
    }
    std::size_t lag = 1;
    while (lag < longest && correlation[lag] > 0)
        ++lag;
    const double highest = *std::max_element(correlation.begin() + static_cast<std::ptrdiff_t>(lag), correlation.end());
    for (; lag < longest; ++lag) {
        if (correlation[lag] >= 0.9 * highest && correlation[lag] >= correlation[lag - 1] &&
            correlation[lag] >= correlation[lag + 1]) {
            const double a = correlation[lag - 1], b = correlation[lag], c = correlation[lag + 1];
            return static_cast<double>(lag) + 0.5 * (a - c) / (a - 2 * b + c);
        }
    }
    return 0.0;
}

// The pitch curve's value (cents) at x: linear between its points, its end values beyond them.
double curveCents(const Content::Xact::Curve& curve, float x) {
    const auto& points = curve.points;
    if (x <= points.front().x)
        return points.front().y;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (x <= points[i].x)
            return points[i - 1].y +
                   (x - points[i - 1].x) / (points[i].x - points[i - 1].x) * (points[i].y - points[i - 1].y);
    return points.back().y;
}

// The car drives EngineSndPitch from 0.25 at idle to 1.0 at the rev limit.
TEST_F(RenderedSoundTest, EnginePitchRisesByTheFactorOfItsCurve) {
    const Content::Xact::Curve pitch = Content::Xact::gameSettings().curves.at(Content::Xact::enginePitch);
    const double expected = std::exp2((curveCents(pitch, 1.0f) - curveCents(pitch, 0.25f)) / 1200.0);

    constexpr std::size_t settle = 8192, window = 16384, longest = 4096;
    const auto heard = [](const Samples& samples) {
        return samples.end() - onset(samples) >= static_cast<std::ptrdiff_t>(settle + window + longest);
    };
    double periods[2];
    const float values[2] = {0.25f, 1.0f};
    for (int i = 0; i < 2; ++i) {
        const Samples samples = renderCarCue("engine", "EngineSndPitch", values[i], heard);
        const auto start = onset(samples);
        ASSERT_TRUE(heard(samples)) << values[i] << ": " << samples.end() - start << " samples heard";
        periods[i] = period(start + settle, window, longest);
        ASSERT_GT(periods[i], 0.0) << values[i];
    }
    EXPECT_NEAR(periods[0] / periods[1], expected, 0.05 * expected);
}

// Over the first 400 ms of the cue (two channels at 48 kHz).
TEST_F(RenderedSoundTest, ImpactVolumeZeroIsSilentAndOneIsAudible) {
    constexpr std::ptrdiff_t span = 38400;
    const auto spanWritten = [](const Samples& samples) { return samples.size() >= std::size_t(span); };
    const Samples silent = renderCarCue("car_impact", "ImpactVolume", 0.0f, spanWritten);
    const Samples loud = renderCarCue("car_impact", "ImpactVolume", 1.0f, spanWritten);
    ASSERT_TRUE(spanWritten(silent)) << silent.size();
    ASSERT_TRUE(spanWritten(loud)) << loud.size();
    EXPECT_LT(rms(silent.begin(), silent.end()), 1e-4);
    EXPECT_GT(rms(loud.begin(), loud.begin() + span), 0.02);
}

// The music plays, then its category is turned down to 0 while it goes on. The mixer waits while the engine's
// thread applies the new volume, so everything written after it goes on is silent; the check leaves a margin
// of a few of the device's buffers after that point all the same.
TEST_F(RenderedSoundTest, MusicCategoryAtVolumeZeroSilencesTheMusic) {
    constexpr std::ptrdiff_t loudSpan = 38400, margin = 16384, quietSpan = 57600;
    std::size_t turnedDown = 0;
    const Samples samples = render([&] {
        const WaveBankHandle waves = waveBanks->getWaveBank("Audio/Music.xwb");
        const SoundBankHandle sounds = soundBanks->getSoundBank("Audio/Music.xsb");
        Held<Cue> music(Cue::prepareByName("Music", sounds));
        music->play();
        waitUntilWritten([](const Samples& sofar) { return sofar.end() - onset(sofar) >= loudSpan; });
        const SDL_AudioDeviceID mixer = playingAudioDevice();
        ASSERT_NE(mixer, 0u);
        SDL_LockAudioDevice(mixer);
        audio->setCategoryVolume("Music", 0.0f);
        std::this_thread::sleep_for(engineTurns);
        turnedDown = written().size();
        SDL_UnlockAudioDevice(mixer);
        waitUntilWritten([&](const Samples& sofar) { return sofar.size() >= turnedDown + margin + quietSpan; });
        DWORD state = 0;
        EXPECT_EQ(music->getCue()->GetState(&state), S_OK);
        EXPECT_EQ(state, XACT_CUESTATE_PLAYING);
    });
    const auto start = onset(samples);
    ASSERT_GE(samples.end() - start, loudSpan);
    ASSERT_GE(samples.size(), turnedDown + margin + quietSpan);
    EXPECT_GT(rms(start, start + loudSpan), 0.02);
    const auto quiet = samples.begin() + static_cast<std::ptrdiff_t>(turnedDown) + margin;
    EXPECT_LT(rms(quiet, samples.end()), 1e-4);
}

} // namespace
} // namespace Game
