#pragma once
// The game's audio content: the global settings with its categories, cue variables and curves, the car's
// sounds and the music, as the five files of the data folder's "Audio" folder.
#include "content/tools/xact/XactBanks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Content::Xact {

// The curves of the global settings, in file order.
enum GameCurve { enginePitch, tyreSlipLinearVolume, tyreSlipAngularVolume, impactVolume };

GlobalSettings gameSettings();

struct AudioFile {
    std::string name; // in the "Audio" folder
    std::vector<std::uint8_t> bytes;
};

// "DurIraz.xgs", "Car.xwb", "Car.xsb", "Music.xwb", "Music.xsb".
std::vector<AudioFile> gameAudioFiles();

} // namespace Content::Xact
