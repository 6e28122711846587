#pragma once
// The game's sounds, synthesized: nothing recorded or downloaded. Every function is deterministic, so the
// content build gives the same files each time. Mono 16-bit samples at soundRate.
#include <cstdint>
#include <vector>

namespace Content::Xact {

constexpr std::uint32_t soundRate = 22050; // (Hz)

// The engine's period at its recorded speed (samples); the wave holds whole periods, so it loops seamlessly.
constexpr int enginePeriod = 400;

// A looping engine note rich in harmonics, fundamental soundRate / enginePeriod (about 55 Hz).
std::vector<std::int16_t> engineTone();
// Looping tyre noise: the broad roar of sliding along, and the squeal of a tyre turned across its path.
std::vector<std::int16_t> tyreRoar();
std::vector<std::int16_t> tyreSqueal();
// A one-shot thud of a body hitting something (about 0.4 s).
std::vector<std::int16_t> impactThud();
// A short mechanical click (about 40 ms).
std::vector<std::int16_t> gearClick();
// A music loop of 24 s: four chords over bass, arpeggio and pad, ending where it starts.
std::vector<std::int16_t> musicLoop();

} // namespace Content::Xact
