#include "game/Car/CarRenderer.h"

#include <cmath>

namespace Game {

namespace {
constexpr float carRendererTwoPi = 6.2831855f;
}

void CarRenderer::render(Camera3D*) {}

void CarRenderer::renderDepth(Camera3D*, GameSceneShader_Depth*) {}

void CarRenderer::setSteeredWheelSpinAngle(float angle) {
    steeredWheelAngle = std::fmod(angle, carRendererTwoPi);
}

void CarRenderer::setDrivenWheelSpinAngle(float angle) {
    drivenWheelAngle = std::fmod(angle, carRendererTwoPi);
}

} // namespace Game
