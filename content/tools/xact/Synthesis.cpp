/*
 * Computes each sound as doubles at whatever level results, then hands it to toPcm, which scales
 * it to a chosen peak. Continuous sounds are made to loop: the engine by holding whole periods,
 * the tyre sounds by crossfading an extra tail into the head, the music by wrapping notes round
 * the end of its buffer. Noise starts from the same fixed seed in each function that creates one,
 * so the order of next() calls decides the samples.
 */
#include "content/tools/xact/Synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace Content::Xact {
namespace {

using std::numbers::pi;
constexpr double rate = soundRate;

// A fixed pseudo-random sequence (xorshift), uniform in [-1, 1].
class Noise {
public:
    // The seed is nonzero and the three steps turn no nonzero state into 0, where the sequence
    // would stick. Dividing by 2^31 gives values from just above 0 to just under 2, which the -1
    // centres on zero.
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state = 0x9E3779B9u;
};

// One-pole low-pass at the given corner (Hz).
class LowPass {
public:
    explicit LowPass(double corner) : gain(1.0 - std::exp(-2.0 * pi * corner / rate)) {}
    double operator()(double x) { return value += gain * (x - value); }

private:
    double gain;
    double value = 0.0;
};

// Scales to the given peak (fraction of full scale) and rounds to 16 bits.
std::vector<std::int16_t> toPcm(const std::vector<double>& signal, double peak) {
    double largest = 0.0;
    for (double x : signal)
        largest = std::max(largest, std::abs(x));
    // A silent signal gets scale 0 instead of a division by zero. The peak must not exceed 1, or
    // samples leave the 16-bit range; 0.7 puts the largest at 22937.
    const double scale = largest > 0.0 ? peak * 32767.0 / largest : 0.0;
    std::vector<std::int16_t> pcm(signal.size());
    std::transform(signal.begin(), signal.end(), pcm.begin(),
                   [scale](double x) { return static_cast<std::int16_t>(std::lround(x * scale)); });
    return pcm;
}

// Blends the signal's extra tail into its head, so that the last sample of the first `length` runs on into
// the first one: a loop without a click.
std::vector<double> crossfadeLoop(const std::vector<double>& signal, std::size_t length) {
    // The signal must be at least length long, with a tail no longer than length.
    const std::size_t fade = signal.size() - length;
    std::vector<double> loop(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(length));
    for (std::size_t i = 0; i < fade; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(fade);
        // At i = 0 the weight is all on signal[length], the sample that followed signal[length -
        // 1], so the wrap is as smooth as the signal itself; by the end of the fade the head is
        // nearly its own again.
        loop[i] = signal[i] * w + signal[length + i] * (1.0 - w);
    }
    return loop;
}

// Both filters see the same white sample; subtracting the lower one's output takes away most of
// what lies below low, leaving roughly the band between the corners.
std::vector<double> bandNoise(std::size_t count, double low, double high) {
    Noise noise;
    LowPass upper(high), lower(low);
    std::vector<double> signal(count);
    for (double& x : signal) {
        const double white = noise.next();
        x = upper(white) - lower(white);
    }
    return signal;
}

// Equal temperament from note 69 at 440 Hz; 12 notes less halves it, so 57 is 220 Hz.
double frequencyOf(int midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

} // namespace

std::vector<std::int16_t> engineTone() {
    constexpr int periods = 55;
    constexpr int harmonics = 24;
    // 55 * 400 = 22000 samples; a fraction of a period here would click at the loop point.
    std::vector<double> signal(static_cast<std::size_t>(enginePeriod) * periods);
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double cycle = static_cast<double>(n) / enginePeriod;
        double x = 0.0;
        for (int k = 1; k <= harmonics; ++k) {
            // Fixed, uneven phases give a buzz rather than a clean sawtooth.
            const double phase = 0.7 * k * k;
            x += std::pow(k, -0.8) * std::sin(2.0 * pi * k * cycle + phase);
        }
        signal[n] = x;
    }
    return toPcm(signal, 0.7);
}

std::vector<std::int16_t> tyreRoar() {
    const auto length = static_cast<std::size_t>(rate);
    return toPcm(crossfadeLoop(bandNoise(length + length / 8, 180.0, 1400.0), length), 0.6);
}

std::vector<std::int16_t> tyreSqueal() {
    const auto length = static_cast<std::size_t>(rate);
    std::vector<double> signal = bandNoise(length + length / 8, 600.0, 3000.0);
    for (double& x : signal)
        x *= 0.3;
    // 1100 Hz with a 6 Hz wobble of +-25 Hz: whole cycles of both in one second, so the tone loops too.
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        // The phase is the integral of the frequency 1100 + 25 sin(2 pi 6 t), hence the factor 25
        // / 6. As the tone repeats after a second, the crossfade changes only the noise.
        const double phase = 2.0 * pi * 1100.0 * t - (25.0 / 6.0) * std::cos(2.0 * pi * 6.0 * t);
        signal[n] += std::sin(phase) + 0.4 * std::sin(2.0 * phase) + 0.2 * std::sin(3.0 * phase);
    }
    return toPcm(crossfadeLoop(signal, length), 0.6);
}

std::vector<std::int16_t> impactThud() {
    const auto length = static_cast<std::size_t>(0.4 * rate);
    Noise noise;
    LowPass dull(900.0);
    std::vector<double> signal(length);
    double phase = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double frequency = 45.0 + 45.0 * std::exp(-t / 0.05); // falls from 90 to 45 Hz
        // Adding up the phase step by step makes the pitch follow the falling frequency; sin(2 pi
        // f(t) t) would sweep differently.
        phase += 2.0 * pi * frequency / rate;
        const double attack = std::min(1.0, t / 0.003);
        signal[n] = attack * (std::sin(phase) * std::exp(-t / 0.08) + 0.8 * dull(noise.next()) * std::exp(-t / 0.02));
    }
    return toPcm(signal, 0.9);
}

std::vector<std::int16_t> gearClick() {
    const auto length = static_cast<std::size_t>(0.04 * rate);
    Noise noise;
    std::vector<double> signal(length);
    for (double start : {0.0, 0.018}) {
        // The second click, from sample 396, adds onto the first one's tail and goes on with the
        // noise sequence.
        for (std::size_t n = static_cast<std::size_t>(start * rate); n < length; ++n) {
            const double t = static_cast<double>(n) / rate - start;
            signal[n] += std::sin(2.0 * pi * 2200.0 * t) * std::exp(-t / 0.003) +
                         0.6 * std::sin(2.0 * pi * 700.0 * t) * std::exp(-t / 0.006) +
                         0.2 * noise.next() * std::exp(-t / 0.002);
        }
    }
    return toPcm(signal, 0.8);
}

namespace {

constexpr double beat = 0.5; // (s), 120 beats a minute
constexpr int beatsPerBar = 4;

struct Chord {
    int bass;
    int tones[3];
};

// A minor, F, C, G; three times round.
constexpr Chord progression[] = {{45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}}};
constexpr int rounds = 3;

// Adds a note into the loop; a tail that runs past the end wraps round to the start.
class LoopMix {
public:
    explicit LoopMix(std::size_t length) : samples(length) {}

    // shape: harmonic amplitudes; decay (s) of the envelope after a 5 ms attack; length (s).
    void note(double start, double duration, double frequency, double volume, std::initializer_list<double> shape,
              double decay) {
        const auto first = static_cast<std::size_t>(start * rate);
        const auto count = static_cast<std::size_t>(duration * rate);
        for (std::size_t n = 0; n < count; ++n) {
            const double t = static_cast<double>(n) / rate;
            const double release = std::min(1.0, (duration - t) / 0.02);
            // Attack, decay and release multiply; the release nears 0 at the note's end, so
            // stopping there makes no click. With 10 ms left it is 0.5.
            const double envelope = std::min(1.0, t / 0.005) * std::exp(-t / decay) * release;
            double x = 0.0;
            int k = 1;
            for (double amplitude : shape)
                x += amplitude * std::sin(2.0 * pi * frequency * k++ * t);
            samples[(first + n) % samples.size()] += volume * envelope * x;
        }
    }

    void kick(double start) {
        const auto first = static_cast<std::size_t>(start * rate);
        double phase = 0.0;
        for (std::size_t n = 0; n < static_cast<std::size_t>(0.15 * rate); ++n) {
            const double t = static_cast<double>(n) / rate;
            phase += 2.0 * pi * (50.0 + 70.0 * std::exp(-t / 0.03)) / rate;
            samples[(first + n) % samples.size()] += 0.8 * std::sin(phase) * std::exp(-t / 0.05);
        }
    }

    void hat(double start, Noise& noise) {
        const auto first = static_cast<std::size_t>(start * rate);
        double previous = 0.0;
        for (std::size_t n = 0; n < static_cast<std::size_t>(0.05 * rate); ++n) {
            const double t = static_cast<double>(n) / rate;
            const double white = noise.next();
            // The difference of neighbouring noise samples weakens low frequencies and leaves the
            // hiss.
            samples[(first + n) % samples.size()] += 0.12 * (white - previous) * std::exp(-t / 0.012);
            previous = white;
        }
    }

    std::vector<double> samples;
};

} // namespace

std::vector<std::int16_t> musicLoop() {
    constexpr int bars = rounds * static_cast<int>(std::size(progression));
    constexpr double barLength = beat * beatsPerBar;
    // 12 bars of 2 s: 529200 samples.
    LoopMix mix(static_cast<std::size_t>(bars * barLength * rate));
    Noise noise;
    constexpr int arpeggio[] = {0, 1, 2, 3, 2, 1, 0, 1}; // 3: the root an octave up
    for (int bar = 0; bar < bars; ++bar) {
        const Chord& chord = progression[bar % std::size(progression)];
        const double start = bar * barLength;
        // These notes last 2.2 s and so overlap the next bar; those of the last bar start at 22 s
        // and wrap into the loop's first 0.2 s.
        for (int tone : chord.tones)
            mix.note(start, barLength + 0.2, frequencyOf(tone), 0.12, {1.0, 0.2}, 3.0);
        for (int b = 0; b < beatsPerBar; ++b) {
            const double at = start + b * beat;
            mix.note(at, beat, frequencyOf(chord.bass), 0.5, {1.0, 0.5, 0.33, 0.25, 0.2}, 0.35);
            if (b % 2 == 0)
                mix.kick(at);
            mix.hat(at + beat / 2, noise);
        }
        for (int step = 0; step < 8; ++step) {
            const int index = arpeggio[step];
            // Indexes 0 to 2 raise a chord tone by an octave, 3 raises the bass by two: in the
            // first bar 57 + 12 and 45 + 24 both give 69.
            const int tone = index < 3 ? chord.tones[index] + 12 : chord.bass + 24;
            mix.note(start + step * beat / 2, beat / 2, frequencyOf(tone), 0.25, {1.0, 0.0, 0.11, 0.0, 0.04}, 0.18);
        }
    }
    return toPcm(mix.samples, 0.6);
}

} // namespace Content::Xact
