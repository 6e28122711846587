#pragma once
// A cylinder between two end points, rounded by the convex radius. Convex algorithms see its rims through a virtual
// tessellation into side segments, so the support mapping is discrete and a vertex id names the same rim point from
// step to step. A vertex id is one byte:
//   bit 7: the rim around A (1) or B (0)
//   bit 6, bit 5: the signs of the perpendicular2 and perpendicular1 components (1: positive)
//   bit 4: the perpendicular1 component is the larger one
//   bits 3..0: the segment index within the octant
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpCylinderShape : public hkpConvexShape {
public:
    // vertexA, vertexB (m) end the axis; cylinderRadius (m) is the rims' radius, convexRadius (m) the rounding.
    hkpCylinderShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal cylinderRadius,
                     hkReal convexRadius = hkpDefaultConvexRadius);
    // Finishes a cylinder whose bytes were loaded in place; every loaded field is kept.
    explicit hkpCylinderShape(hkFinishLoadedObjectFlag flag);

    // Reports the object as a convex shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    // The box never collapses to zero thickness along an axis the cylinder's axis points along.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // Casts against a flat-capped cylinder of radius cylinderRadius + radius, the axis lengthened by radius at both
    // ends. A ray starting inside misses; the extra info is left as it was.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;

    int getNumCollisionSpheres() const override { return 18; }
    // Eight spheres on a ring around each end, then one on the axis near each end.
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    void getFirstVertex(hkVector4& vertex) const override { vertex = vertices[1]; }
    // The virtual rim vertex furthest along direction (the convex radius not added).
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertexOut) const override;
    // (A + B) / 2 on all four lanes.
    void getCentre(hkVector4& centre) const override;

    hkReal getCylinderRadius() const { return cylinderRadius; }
    // Also stores r + radius in the w lane of both end points.
    void setCylinderRadius(hkReal r);
    const hkVector4& getVertex(int i) const { return vertices[i]; }

    // Sets the number of virtual side segments of every cylinder (n / 8 per octant). The segment index must fit
    // four bits and be at least one per octant, so 8 <= n <= 135; any other n is refused with a Warning and
    // changes nothing. Returns whether n was taken.
    static hkBool setSideSegmentCount(int n);
    static hkReal getSideSegmentScale() { return sideSegmentScale; }
    static hkReal getSideSegmentScaleInverse() { return sideSegmentScaleInverse; }
    // Negative until the first cylinder is made.
    static hkReal getRoundingThreshold() { return roundingThreshold; }

    // The rim radius (m).
    hkReal cylinderRadius;
    // Scales the rings of the collision spheres of a long cylinder.
    hkReal ringRadiusFactor;
    // A then B (m), each with cylinderRadius + radius in w.
    hkVector4 vertices[2];
    // Unit vectors perpendicular to the axis and to each other; perpendicular2 = axis x perpendicular1.
    hkVector4 perpendicular1;
    hkVector4 perpendicular2;

private:
    void computePerpendiculars();
    // Computes roundingThreshold once for the process, whichever thread gets there first.
    static void ensureRoundingThreshold();

    static hkReal sideSegmentScale;
    static hkReal sideSegmentScaleInverse;
    // Subtracted before an integer conversion so that it rounds down whatever the rounding mode.
    static hkReal roundingThreshold;
};

inline constexpr int HK_CYLINDER_SEGMENT_COUNT_REFUSED_ID = 0x5C71D0E1;
