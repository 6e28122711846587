#pragma once
// The plain records of the chassis hull: plane lists, the polygons cut from them and the faces of a piece.
#include "framework/Math/Vector3.h"
#include "framework/Math/Vector4.h"

#include <cstdint>
#include <vector>

namespace Game {

// A plane (nx, ny, nz, d) in x, y, z, w: p lies on it when n . p + d = 0; the solid is where n . p + d < 0, so
// normals point out of the piece.
using HullPlane = Vector4;
// The bounding planes of one convex piece, in file order.
using PlaneList = std::vector<HullPlane>;
// Points in order around a face.
using HullPolygon = std::vector<Vector3>;

// The faces of one piece: polygon k was cut from plane planeIndices[k] of the list.
struct PieceFaces {
    std::vector<HullPolygon> polygons;
    std::vector<std::int32_t> planeIndices;
};

} // namespace Game
