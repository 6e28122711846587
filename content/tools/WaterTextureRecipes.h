#pragma once
// The reflection cube map that shiny surfaces (the car's paint, the water) mirror, and the water's maps. The
// water's maps tile seamlessly in both directions, since the surface repeats and scrolls them.
#include "content/tools/DdsWriter.h"

namespace content {

// A sky gradient from a pale horizon to a blue zenith over a darker, greenish-grey ground; faces +X, -X, +Y, -Y,
// +Z, -Z.
DdsLevel drawReflectionFace(unsigned face, unsigned edge);
// 256 x 256: blue-green water with soft lighter swirls.
DdsLevel drawWaterDiffuse();
// 256 x 256: tangent-space normals (x along u, y along v, z out of the surface) of gentle crossing ripples.
DdsLevel drawWaterNormal();

} // namespace content
