#pragma once
// Internal: the Direct3D formats that textures and surfaces can have here, and their OpenGL storage.
#include "platform/d3d9.h"

#include <epoxy/gl.h>

namespace platform::d3d9 {

struct FormatInfo {
    D3DFORMAT format;
    GLenum internalFormat;
    GLenum pixelFormat; // of the bytes handed to and read from OpenGL
    GLenum pixelType;
    unsigned bytesPerPixel; // of those bytes; block-compressed formats are stored decoded, 4 bytes a texel
    bool lockable;          // LockRect hands out the texels as they are stored
    bool renderTarget;
    bool depthStencil;
    bool opaque;   // sampled alpha is 1, whatever the stored byte
    bool rgOnly;   // sampled blue is 1, as Direct3D reads the missing channel of a two-channel format
};

// Null for a format not offered here.
const FormatInfo* findFormat(D3DFORMAT format);

} // namespace platform::d3d9
