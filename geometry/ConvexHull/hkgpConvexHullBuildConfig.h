#pragma once
// What a hull build does besides the hull itself; copied whole into the hull by every build.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkgpConvexHullBuildConfig {
    // Retry a build that finds no volume as a planar hull in the plane of the first non-degenerate triple.
    hkBool allowPlanarFallback = false;
    // Adjacent triangles whose unit normals' dot product is at least this share one bounding plane.
    hkReal minCosAngle = 0.9999f;
    // Input point i's w becomes the bit pattern i | 0x3F000000, so that vertices remember their input index.
    hkBool setSourceIndices = false;
    hkBool buildIndices = true;
    hkBool buildMassProperties = false;
    // Sort the grid points before a solid build.
    hkBool sortInputs = true;
    // Input coordinates are grid coordinates already.
    hkBool prequantizedInputs = false;
    // Push bounding planes out until every stored vertex position is on or behind them.
    hkBool ensurePlaneEnclosing = false;
};
static_assert(sizeof(hkgpConvexHullBuildConfig) == 16, "the configuration record is 16 bytes");
