#include "game/Car/CarSounds.h"

#include "Dynamics/Entity/hkpRigidBody.h"
#include "framework/Audio/Cue.h"
#include "framework/Settings/SettingsStore.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/CarVectors.h"
#include "game/Core/GameAudioResources.h"

#include <algorithm>
#include <cmath>

namespace Game {

namespace {

// Cue index of a name in a loaded bank; -1 (no cue) otherwise.
DWORD carSoundCueIndex(const SoundBankHandle& bank, const char* name) {
    if (!bank.isLoaded() || !bank.getData()->bank)
        return 0xFFFFFFFF;
    const XACTINDEX index = bank.getData()->bank->GetCueIndex(name);
    return index == XACTINDEX_INVALID ? 0xFFFFFFFF : index;
}

// The smoothed level's next value, or the level unchanged when the vehicle model gave a reading that is not a
// number or infinite: smoothed in, such a value would stay for good and freeze the loop's sound even after the
// model has been reset.
float carSoundSmoothed(float level, float next) {
    return std::isfinite(next) ? next : level;
}

void playCarLoop(Cue* cue) {
    if (cue && cue->getCue())
        cue->play();
}

} // namespace

CarSounds::CarSounds(Car* owner) : owner(owner), soundEnabled(SettingsStore::getBool("Sound")) {
    if (soundEnabled)
        loadAndStart();
}

CarSounds::~CarSounds() {
    releaseReference(engineCue);
    releaseReference(linearSlipCue);
    releaseReference(angularSlipCue);
    releaseReference(impactCue);
    soundBank = SoundBankHandle();
    waveBank = WaveBankHandle();
}

void CarSounds::loadAndStart() {
    if (GameAudioResources* audio = GameAudioResources::instance) {
        waveBank = audio->waveBanks->getWaveBank("Audio/Car.xwb");
        soundBank = audio->soundBanks->getSoundBank("Audio/Car.xsb");
    }
    engineCue = Cue::prepare(soundBank, carSoundCueIndex(soundBank, "engine"));
    linearSlipCue = Cue::prepare(soundBank, carSoundCueIndex(soundBank, "tyre_slip_linear"));
    angularSlipCue = Cue::prepare(soundBank, carSoundCueIndex(soundBank, "tyre_slip_angular"));
    playCarLoop(engineCue);
    playCarLoop(linearSlipCue);
    playCarLoop(angularSlipCue);
}

float CarSounds::forwardSpeed() const {
    const Vector3 v = carVectorOf(owner->dynamics->chassis->getLinearVelocity());
    return std::fabs(dotCarVectors(v, matrixRow(owner->rotation, 2)));
}

void CarSounds::update() {
    if (!soundEnabled || !owner->dynamics->chassis)
        return;
    const float speed = forwardSpeed();
    updateEngine();
    updateTyreSlip(speed);
    updateImpact(speed);
    // An unusable reading is not remembered, so the next drop is measured from the last real speed.
    if (std::isfinite(speed))
        previousForwardSpeed = speed;
}

void CarSounds::updateEngine() {
    enginePitch = carSoundSmoothed(enginePitch, enginePitch * 0.95f + owner->dynamics->engineRpm * 0.0500000119f);
    Cue::setVariable(engineCue, "EngineSndPitch", enginePitch * 0.00025f);
}

void CarSounds::updateTyreSlip(float speed) {
    // Slip is heard only once the car moves: A fades the longitudinal squeal in up to 300 units/s, B the lateral
    // one up to 20.
    const float a = speed < 300.0f ? 1.5f * speed / 300.0f : 1.5f;
    const float b = speed < 20.0f ? speed * 0.05f : 1.0f;
    const CarDynamics& model = *owner->dynamics;
    const float angles = model.axleSlipAngle(CarDynamics::steeredAxle) + model.axleSlipAngle(CarDynamics::drivenAxle);
    angularSlipLevel =
        carSoundSmoothed(angularSlipLevel, 0.35f * angularSlipLevel + 0.65f * (3.0f * b * std::fabs(angles)));
    const float pedal = std::max(owner->filteredThrottle, owner->filteredBrake);
    linearSlipLevel = carSoundSmoothed(linearSlipLevel, 0.75f * linearSlipLevel +
                                                            0.25f * (pedal * std::fabs(model.drivenSlipRatio()) * a));
    Cue::setVariable(linearSlipCue, "TyreSlipLinear", linearSlipLevel);
    Cue::setVariable(angularSlipCue, "TyreSlipAngular", angularSlipLevel);
}

void CarSounds::updateImpact(float speed) {
    if (impactCooldown > 0) {
        --impactCooldown;
        return;
    }
    const float drop = previousForwardSpeed - speed;
    if (!(drop > impactThreshold))
        return;
    if (impactCue)
        impactCue->stop(XACT_FLAG_STOP_IMMEDIATE);
    releaseReference(impactCue);
    impactCue = Cue::prepareByName("car_impact", soundBank);
    impactCue->play();
    Cue::setVariable(impactCue, "ImpactVolume", (drop - impactThreshold) * 0.1f);
    impactCooldown = impactCooldownUpdates;
}

void CarSounds::playGearShift() {
    if (soundEnabled)
        playSoundBankCue("gearshift", soundBank);
}

} // namespace Game
