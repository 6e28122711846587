#pragma once
// The car's body and wheel models and the texture of its lights. Their bounding boxes size the car's chassis
// and wheels, so the body's box and the wheel's height are part of the car's tuning.
#include "content/tools/ModelRecipes.h"

namespace content {

// A low body in paint, glass and lights around the origin, narrower than the wheel track, +z forward: x within 8,
// y from -3 to 5, z within 20.2.
MeshRecord buildCarBody();
// A wheel of radius 2.1 and width 1.6, a cylinder along x centred on the origin: tyre tread and rims.
MeshRecord buildCarWheel();
DdsLevel drawCarLights();

} // namespace content
