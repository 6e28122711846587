#pragma once
// The terrain's textures: four diffuse layers (grass, dirt, rock, gravel), two normal maps (a coarse one at the
// layers' tiling and a fine one at the detail tiling, x along u, y along v, z out of the ground), a grey detail map
// around 0.5, all tiling seamlessly; and small maps for test levels: a 64 x 64 height map, four blend maps that
// give each quadrant one layer, and a light map with one dark stripe. Height and blend maps are A8R8G8B8, as the
// terrain reads only that.
#include "content/tools/DdsWriter.h"

namespace content {

DdsLevel drawTerrainGrass();
DdsLevel drawTerrainDirt();
DdsLevel drawTerrainRock();
DdsLevel drawTerrainGravel();
DdsLevel drawTerrainNormalCoarse();
DdsLevel drawTerrainNormalFine();
DdsLevel drawTerrainDetail();
// A low hill in the middle: red 0 at the edges, 40 at the top.
DdsLevel drawTerrainTestHeight();
// Quadrants in reading order from the top-left texel row: 1 grass, 2 dirt, 3 rock, 4 gravel.
DdsLevel drawTerrainTestBlend1();
DdsLevel drawTerrainTestBlend2();
DdsLevel drawTerrainTestBlend3();
DdsLevel drawTerrainTestBlend4();
// Full light with a dark band across the middle of v.
DdsLevel drawTerrainTestStripeLightMap();

} // namespace content
