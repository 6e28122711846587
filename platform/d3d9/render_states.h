#pragma once
// Internal: the device's render and sampler states, their Direct3D defaults and their OpenGL effect.
#include "platform/d3d9.h"

#include <array>

namespace platform::d3d9 {

struct DeviceStates {
    std::array<DWORD, D3DRS_COUNT> render{};
    std::array<std::array<DWORD, D3DSAMP_COUNT>, D3DSAMPLER_COUNT> sampler{};
};

// The states of a new or reset device; depth testing starts on only with an automatic depth buffer.
DeviceStates defaultStates(bool autoDepthStencil);
// Puts one render state into effect on the current OpenGL context. The alpha-test states have no OpenGL
// counterpart: the shaders read them.
void applyRenderState(const DeviceStates& states, D3DRENDERSTATETYPE state);
void applyAllRenderStates(const DeviceStates& states);

} // namespace platform::d3d9
