#pragma once
// What a hull simplification removes and whether it rebuilds.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkgpConvexHullSimplifyConfig {
    // From 4 up: the hull is first reduced to at most this many vertices; below 4 no reduction.
    hkInt32 maxVertices = -1;
    // The reduced hull still contains the vertices it removed.
    hkBool keepContaining = true;
    // Triangles with an area below this (stored positions) lose a vertex; 0 keeps them all.
    hkReal minArea = 0.0f;
    // Part of the record's layout; no operation reads it.
    hkReal reserved = 0.0f;
    // Vertices on no face outline (inside a merged face) are removed.
    hkBool removeUnreferencedVertices = false;
    // The final rebuild runs even when nothing changed.
    hkBool forceRebuild = false;
};
static_assert(sizeof(hkgpConvexHullSimplifyConfig) == 20, "the simplification record is 20 bytes");
