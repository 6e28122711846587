#pragma once
// The road's and the guard rail's textures, and a small light map for test levels. Road textures run u across
// the road (x) and v along it (y); rail textures run u along the rail (x) and v from its foot (y = top row) up.
// All tile seamlessly along v (road) and u (rail), since the track repeats them along its length.
#include "content/tools/DdsWriter.h"

namespace content {

// Grey asphalt grain with white edge lines along v near both edges and a dashed centre line.
DdsLevel drawRoadDiffuse();
// Tangent-space normals (x across, y along, z out of the surface) of the asphalt grain; the lines are flat.
DdsLevel drawRoadNormal();
// Low gloss on asphalt, more on the painted lines.
DdsLevel drawRoadSpecular();
// A steel band with two ridges on the upper half, dark posts at regular steps along u.
DdsLevel drawRailDiffuse();
// The band's ridges as normals across v; flat elsewhere.
DdsLevel drawRailNormal();
// Bright metal gloss on the band, little on the posts.
DdsLevel drawRailSpecular();
// 64 x 64: full light with a few soft darker patches, so a lit road shows where the map lies.
DdsLevel drawTestLightMap();

} // namespace content
