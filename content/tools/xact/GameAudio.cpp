#include "content/tools/xact/GameAudio.h"

#include "content/tools/xact/Synthesis.h"

namespace Content::Xact {
namespace {

constexpr std::uint16_t defaultCategory = 1;
constexpr std::uint16_t musicCategory = 2;
constexpr std::uint16_t engineSndPitch = 1, tyreSlipLinear = 2, tyreSlipAngular = 3, impactVolumeVariable = 4;
constexpr float silent = -9600.0f; // (hundredths of a dB)

Wave mono(std::vector<std::int16_t> samples, bool loops) {
    return Wave{1, soundRate, std::move(samples), loops};
}

} // namespace

GlobalSettings gameSettings() {
    GlobalSettings settings;
    // Default and Music are siblings: setting a parent's volume would compound into its children.
    settings.categories = {{"Global", noParent}, {"Default", 0}, {"Music", 0}};
    // Index 0 is the cue's instance count whatever its name, so it keeps that name and no game value.
    // Ranges leave room for overshoot; each curve saturates at its last point anyway.
    settings.variables = {
        {"NumCueInstances", variablePublic | variableReadOnly | variableCueInstance, 0.0f, 0.0f, 1024.0f},
        {"EngineSndPitch", variablePublic | variableCueInstance, 0.25f, 0.0f, 4.0f},
        {"TyreSlipLinear", variablePublic | variableCueInstance, 0.0f, 0.0f, 10.0f},
        {"TyreSlipAngular", variablePublic | variableCueInstance, 0.0f, 0.0f, 10.0f},
        // Starts silent: the car sets it just after starting the cue.
        {"ImpactVolume", variablePublic | variableCueInstance, 0.0f, 0.0f, 10.0f},
    };
    // The engine's frequency in proportion to its revolutions: 0.25 at idle plays the recording as it is,
    // twice that an octave up, the rev limit at 1.0 two octaves up.
    const Curve pitch{engineSndPitch, CurveParameter::pitch, {{0.25f, 0.0f}, {0.5f, 1200.0f}, {1.0f, 2400.0f}}};
    // Tyre noise from silence at no slip to full volume at 1.5, quickly audible once slipping at all.
    const std::vector<CurvePoint> slipLoudness{{0.0f, silent}, {0.05f, -2400.0f}, {1.5f, 0.0f}};
    const Curve linear{tyreSlipLinear, CurveParameter::volume, slipLoudness};
    const Curve angular{tyreSlipAngular, CurveParameter::volume, slipLoudness};
    const Curve impact{impactVolumeVariable, CurveParameter::volume, {{0.0f, silent}, {0.02f, -3600.0f}, {1.0f, 0.0f}}};
    settings.curves = {pitch, linear, angular, impact};
    return settings;
}

std::vector<AudioFile> gameAudioFiles() {
    const WrittenSettings settings = writeGlobalSettings(gameSettings());
    const auto code = [&](GameCurve curve) { return settings.curveCodes.at(curve); };

    const WaveBank carWaves{"Car",
                            {mono(engineTone(), true), mono(tyreRoar(), true), mono(tyreSqueal(), true),
                             mono(impactThud(), false), mono(gearClick(), false)}};
    SoundBank carSounds{"Car", {"Car"}, {}, {}};
    carSounds.sounds = {
        {defaultCategory, 0, 0, true, {code(enginePitch)}},
        {defaultCategory, 1, 0, true, {code(tyreSlipLinearVolume)}},
        {defaultCategory, 2, 0, true, {code(tyreSlipAngularVolume)}},
        {defaultCategory, 3, 0, false, {code(impactVolume)}},
        {defaultCategory, 4, 0, false, {}},
    };
    carSounds.cues = {
        {"engine", 0}, {"tyre_slip_linear", 1}, {"tyre_slip_angular", 2}, {"car_impact", 3}, {"gearshift", 4}};

    const WaveBank musicWaves{"Music", {mono(musicLoop(), true)}};
    const SoundBank musicSounds{"Music", {"Music"}, {{musicCategory, 0, 0, true, {}}}, {{"Music", 0}}};

    return {{"DurIraz.xgs", settings.bytes},
            {"Car.xwb", writeWaveBank(carWaves)},
            {"Car.xsb", writeSoundBank(carSounds)},
            {"Music.xwb", writeWaveBank(musicWaves)},
            {"Music.xsb", writeSoundBank(musicSounds)}};
}

} // namespace Content::Xact
