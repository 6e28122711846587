#pragma once
// Two boxes (each rounded by its convex radius) tested on their fifteen candidate separating axes; the least
// penetrating axis becomes one contact, a vertex against a face or an edge against an edge, named by a feature pair
// so that the manifold can find and recompute it in later steps. The record is filled by the agent on its stack
// before each call.
#include "Collide/Agent/hkContactPoint.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "agents/Convex/BoxBox/hkpBoxBoxManifold.h"

class hkpCdBody;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;
struct hkpProcessCdPoint;

// One contact of a feature pair, in A's frame.
struct hkpFeatureContactPoint {
    // The vertex of the face contact, or the point on A's edge.
    hkVector4 contactPointA;
    // The vertex in B's frame, or for an edge pair the contact normal (from B towards A).
    hkVector4 contactPointB;
    // +1 or -1: the face's side (face contacts only).
    hkReal faceSign;
    // (m), negative when overlapping.
    hkReal distance;
    hkpBoxBoxManifoldPoint feature;
};

struct hkpBoxBoxCollisionDetection {
    enum FeaturePairResult { NO_FEATURE = 0, FEATURE_HELD = 1, FEATURE_NEW = 2 };

    // Fills everything the routines read but the two translations and the separations. input, contactMgr and
    // output are null for the queries; the tolerance (m) is the collision input's.
    hkpBoxBoxCollisionDetection(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput* input,
                                hkpContactMgr* contactMgr, hkpProcessCollisionOutput* output, hkReal tolerance);
    // The same with B in A's space given by the caller (a track entry has it already), or computed when null.
    hkpBoxBoxCollisionDetection(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput* input,
                                hkpContactMgr* contactMgr, hkpProcessCollisionOutput* output, hkReal tolerance,
                                const hkTransform* aTb);

    void initRelativeTranslations();
    // 1 when some axis separates the boxes by more than its threshold (face axes: the given lanes; edge axes:
    // the tolerance), else 0 with the separations filled.
    int separatingAxisTest(const hkVector4& thresholds);
    FeaturePairResult findFeaturePair(const hkpBoxBoxManifold& manifold, hkpBoxBoxManifoldPoint& featureOut,
                                      hkpFeatureContactPoint& contactOut);
    // The contact of the edge pair named by contact.feature, when its closest points lie inside both edges and
    // within the tolerance.
    bool calcEdgeEdgeContact(hkpFeatureContactPoint& contact) const;
    // The nearest contact in world space, position on B's surface; false when none is within the tolerance.
    bool calcClosestPoint(hkContactPoint& pointOut);
    // Refreshes, prunes and extends the manifold and writes its points, with their ids, into the output.
    void calcManifold(hkpBoxBoxManifold& manifold);

    // Adds the edge pair when its contact lies nearer than 0.999 x the distance (m); false otherwise.
    bool addEdgePairIfCloser(hkpBoxBoxManifold& manifold, const hkpBoxBoxManifoldPoint& edgePair, hkReal distance);
    // Tries the edge pair of A's axis and B's axis facing each other along the normal (A's frame) and the three
    // pairs with one or both edges moved to the neighbouring parallel edge, each through addEdgePairIfCloser.
    void addEdgePairsAround(hkpBoxBoxManifold& manifold, int axisA, int axisB, const hkVector4& normal,
                            hkReal distance);

    // Recomputes the held point's contact; false when the feature pair no longer holds, or its vertex has come out
    // behind the face's box.
    bool calcFeatureContact(const hkpBoxBoxManifoldPoint& feature, hkpFeatureContactPoint& contact) const;
    // The contact as a world-space point on B's surface, normal from B towards A.
    void getWorldContact(const hkpFeatureContactPoint& contact, hkContactPoint& pointOut) const;

    const hkpCdBody* bodyA;
    const hkpCdBody* bodyB;
    const hkpProcessCollisionInput* input;
    hkpContactMgr* contactMgr;
    hkpProcessCollisionOutput* output;
    const hkTransform* transformA;
    const hkTransform* transformB;
    // B in A's space.
    hkTransform aTb;
    // Half extents + convex radius (m), all four lanes.
    hkVector4 extentsA;
    hkVector4 extentsB;
    hkVector4 tolerance4;
    hkVector4 extentsPlusTolA;
    hkVector4 extentsPlusTolB;
    hkReal tolerance;
    // Edge pairs whose cross product is below this times the product of their full lengths count as parallel.
    hkReal minEdgeCross;
    // B's centre relative to A in A's frame, and the same vector in B's frame.
    hkVector4 translationA;
    hkVector4 translationB;
    // A's axes, B's axes, then the edge axes A-x, A-y, A-z crossed with B's x, y, z; lane 3 unused.
    hkVector4 separations[5];
    // The rows of aTb's rotation (lane j of row k holding R_kj), kept by separatingAxisTest.
    __m128 rotationRows[3];
    // (m) How far B reaches from its centre along A's x, y, z, and A along B's, kept by separatingAxisTest.
    hkVector4 reachOfBAlongA;
    hkVector4 reachOfAAlongB;
    // The output record at which this call's points start: a container runs several children into one output.
    hkpProcessCdPoint* firstRecord = nullptr;

private:
    // (m^2) Vertex points nearer each other than its root are one point: the tolerance, but at most the smallest
    // half extent of either box, so that two corners of one box (twice that apart at least) stay two points. A box
    // narrower than the tolerance would otherwise rest on two corners across a diagonal and roll about it. Worked
    // out once, where a new point is first offered: most calls end before.
    hkReal nearVertexSquared() const;
    // Axis a of the fifteen in the order of the separations (lane 3 of each group skipped).
    hkReal separationOf(int a) const { return reinterpret_cast<const hkReal*>(separations)[4 * (a / 3) + a % 3]; }
    // The separations as the axis scan reads them, and whether none is a NaN.
    struct AxisScan {
        __m128 groups[5];
        bool ordered;
    };
    void prepareAxisScan(AxisScan& scan) const;
    // The side of face axis 0..5 on which the other box's centre lies: +1 or -1.
    hkReal faceAxisSide(int axis) const;
    // The vertex-face pair of face axis 0..5 on side s: the other box's vertex deepest along the axis.
    void faceAxisPairOnSide(int axis, hkReal s, int& featureA, int& featureB) const;
    // After separatingAxisTest found the boxes apart: the manifold's crossedFace for the face axis that keeps them
    // apart the most, or 0 when only an edge axis does.
    int separatingFace(const hkVector4& thresholds) const;
    // The contact of the vertex that went in through the face crossedFace names (the manifold's encoding), when it
    // lies behind that face and over it.
    FeaturePairResult crossedFaceContact(int crossedFace, hkpFeatureContactPoint& contactOut) const;
    // The feature pair's contact as the axis search takes it: a vertex however deep behind the face.
    [[gnu::always_inline]] inline bool featureContact(const hkpBoxBoxManifoldPoint& feature,
                                                      hkpFeatureContactPoint& contact) const;
    // The axis of the largest separation; on equal separations the earlier axis (A's faces first) wins.
    [[gnu::always_inline]] inline int leastPenetratingAxis(const AxisScan& scan) const;
    // The feature pair must not be held yet. world: its contact as getWorldContact gives it.
    [[gnu::always_inline]] inline bool addManifoldPoint(hkpBoxBoxManifold& manifold,
                                                        const hkpBoxBoxManifoldPoint& feature,
                                                        const hkContactPoint& world, bool& endUpdate);
    // calcFeatureContact and getWorldContact as the refresh runs them for every held point of every pair: inlined
    // there, where a call each would cost as much as the work.
    [[gnu::always_inline]] inline bool heldFeatureContact(const hkpBoxBoxManifoldPoint& feature,
                                                          hkpFeatureContactPoint& contact) const;
    [[gnu::always_inline]] inline void worldContact(const hkpFeatureContactPoint& contact,
                                                    hkContactPoint& pointOut) const;
    // The world normal of a vertex-face contact on the given side of featureA's face.
    [[gnu::always_inline]] inline hkVector4 faceNormal(int featureA, hkReal faceSign) const;
    struct FaceVertexContacts {
        hkVector4 positions[4];
        // The same positions one coordinate per vector, lane f holding vertex f.
        __m128 x, y, z;
        hkVector4 normal;
        alignas(16) hkReal distances[4];
    };
    // Bit f set when vertex f of a face (sign bits signBits ^ the face's flip f) passes featureContact's inside
    // test for a feature pair with this featureA; for those, the distance and world contact that featureContact
    // and getWorldContact would give: the same floats, four vertices at once. Nothing is filled when none is inside.
    int faceVertexContacts(int featureA, int signBits, int faceAxis, FaceVertexContacts& out) const;
    // nearSquared: nearVertexSquared().
    bool nearHeldVertex(const hkpBoxBoxManifold& manifold, const hkVector4& position, hkReal nearSquared) const;
    // Bit f set when vertex f lies as near the position as nearHeldVertex's test asks.
    static int verticesNear(const FaceVertexContacts& vertices, const hkVector4& position, hkReal nearSquared);
    void removeRefreshedPoint(hkpBoxBoxManifold& manifold, int index);
};
