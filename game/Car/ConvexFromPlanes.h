#pragma once
// Convex polyhedra described by their bounding planes: each plane is cut down to the face it contributes by
// clipping a large square on it against every other plane. The car's collision hull is read and prepared this way.
#include "game/Car/HullGeometry.h"

namespace Game {

class ConvexFromPlanes {
public:
    // Half the side (units) of the square every face starts from; pieces must lie well inside it.
    static constexpr float quadHalfSize = 5000.0f;
    // Points closer than this (units) to a plane's solid side count as outside it.
    static constexpr float clipTolerance = 0.001f;

    // False for 3 planes or fewer, or a plane with a non-finite d, a non-finite normal or the normal 0.
    static bool validatePlanes(const PlaneList& planes);
    // Unit normals closer than this count as the same direction when planes are compared.
    static constexpr float sameNormalTolerance = 1e-4f;

    // Keeps only the planes that bound a face, in their order, after dropping repeated planes; a list that
    // bounds nothing, or bounds no closed solid, becomes empty.
    static void removeUnusedPlanes(PlaneList& planes);
    // Drops every plane that repeats an earlier one: the same direction and offsets within clipTolerance. Each
    // of two such planes would clip the other's face away, leaving the piece open on that side.
    static void removeRepeatedPlanes(PlaneList& planes);
    // False when a face of the planes still has a point on the rim of its start square: only the square closed
    // it there.
    static bool isClosed(const PieceFaces& faces, const PlaneList& planes);
    static PieceFaces buildFaces(const PlaneList& planes);
    // A square around the foot point in the plane; all four corners on the foot point when the normal has three
    // equal components, which leaves no face.
    static HullPolygon makePlaneQuad(const Vector3& foot, const HullPlane& plane);
    // Keeps the part of the polygon on the plane's solid side.
    static void clipPolygonByPlane(HullPolygon& polygon, const HullPlane& plane);
    // More than two points, every coordinate finite.
    static bool isValidPolygon(const HullPolygon& polygon);
    // The plane's point nearest the origin.
    static Vector3 footPoint(const HullPlane& plane);
};

} // namespace Game
