#pragma once
// Internal: Direct3D caps of the OpenGL implementation.
#include "platform/d3d9.h"

namespace platform::d3d9 {

// The caps of the OpenGL context current on this thread.
D3DCAPS9 capsOfCurrentContext();
// The caps of the adapter, read once through a hidden window of its own; false without a usable OpenGL.
bool adapterCaps(D3DCAPS9& caps);
// The most samples a multisampled surface of the adapter can have; 0 without a usable OpenGL.
DWORD adapterMaxSamples();

} // namespace platform::d3d9
