#pragma once
// The contact manifold of a convex pair: up to four points, each kept as the features (vertices of A and of B) that
// produced it rather than as a position, so every step re-evaluates the old points exactly from the current vertex
// positions and only the newest point costs a GSK search. The record lives inside agent data and track entries, so
// its bytes are a fixed format: a 4-byte header, 8-byte point records, then the 16-bit vertex ids, A's first.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Gsk/hkpGskCache.h"

#include <cstddef>

struct hkpGskManifold {
    static constexpr int MAX_POINTS = 4;
    static constexpr int MAX_VERTICES = 16;

    struct ContactPoint {
        // Vertices of the feature on A (1 point, 2 edge, 3 triangle) and on B; both 0 mark a point without
        // geometry, which the next refresh removes.
        hkUint8 dimA;
        hkUint8 dimB;
        // HK_INVALID_CONTACT_POINT while the point is only a potential contact.
        hkUint16 contactPointId;
        // Per feature vertex, A's first: 16 x its index in the vertex list (A's ids first, B's after), which is also
        // its byte offset in the refresh input's vertices.
        hkUint8 vertexOffsets[4];
    };

    void init() {
        numVertsA = 0;
        numVertsB = 0;
        numContactPoints = 0;
        reserved = 0;
    }

    // The vertex ids follow the used point records and move whenever the number of points changes.
    hkpVertexId* getVertexIds() { return reinterpret_cast<hkpVertexId*>(contactPoints + numContactPoints); }
    const hkpVertexId* getVertexIds() const {
        return reinterpret_cast<const hkpVertexId*>(contactPoints + numContactPoints);
    }
    int getNumVertexIds() const { return numVertsA + numVertsB; }
    // Bytes in use: header, point records and ids (68 at most).
    int getTotalSizeInBytes() const {
        return 4 + int(sizeof(ContactPoint)) * numContactPoints + int(sizeof(hkpVertexId)) * getNumVertexIds();
    }
    // Bytes a stream agent needs for its 12-byte GSK cache followed by this manifold, rounded up to 16 (80 at most).
    int getStreamAgentDataSize() const { return (int(sizeof(hkpGskCache)) + getTotalSizeInBytes() + 15) & ~15; }

    hkUint8 numVertsA;
    hkUint8 numVertsB;
    hkUint8 numContactPoints;
    hkUint8 reserved;
    ContactPoint contactPoints[MAX_POINTS];
    // Room for the ids when all four points are used; with fewer points the ids start earlier.
    hkpVertexId vertexIdStorage[MAX_VERTICES];
};
static_assert(sizeof(hkpGskManifold::ContactPoint) == 8);
static_assert(sizeof(hkpGskManifold) == 68 && alignof(hkpGskManifold) == 2);
static_assert(offsetof(hkpGskManifold, numContactPoints) == 2 && offsetof(hkpGskManifold, contactPoints) == 4);
static_assert(sizeof(hkpVertexId) == 2);

// What the refresh reads: the manifold's vertices in world space (A's stored ids first, then B's, in list order),
// the separating normal of this step and the radii.
struct alignas(16) hkpGskManifoldRefreshInput {
    hkVector4 vertices[hkpGskManifold::MAX_VERTICES];
    // xyz: unit normal from B towards A; w: distance (m).
    hkVector4 separatingNormal;
    // (m)
    hkReal radiusA;
    hkReal radiusB;
    hkReal tolerance;
    // (radiusA + tolerance + radiusB)^2 (m^2): how far apart two vertices of a point-point feature may be.
    hkReal radiusSumSquared;
    // Set when the separating normal is a triangle's face that A lies on: only points of A's vertices against
    // that face are kept.
    bool alongNormalOnly = false;
};

// One stored point evaluated from its features.
struct alignas(16) hkpGskManifoldPointEval {
    // On A's feature (core, radius not added).
    hkVector4 point;
    // A's feature point minus B's (m).
    hkVector4 separation;
    hkVector4 normal;
};

enum hkpGskManifoldAddStatus {
    // 0 to 3: the new point replaced that point.
    HK_GSK_MANIFOLD_POINT_ADDED = 4,
    HK_GSK_MANIFOLD_POINT_REJECTED = 5,
    // The contact manager refused the point that was to replace another; the manifold lost one point.
    HK_GSK_MANIFOLD_POINT_REPLACE_FAILED = 6,
};

// Bit of the agent's flags byte: the next step must run a full update (a welded point was modified).
constexpr hkUint8 HK_GSK_MANIFOLD_FLAG_FULL_UPDATE = 0x10;

// One step of a pair the caller found may be touching: the GSK point of the step, the stored points refreshed behind
// it, welding on triangles, and the point added with the replacement rule. entry and agentData may be null (object
// agents); with both set a deferred point becomes a potential contact of the output. Writes the step's separating
// normal (world, w distance).
void hkpGskManifoldProcess(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* agentData, hkUint8& flags,
                           hkpGskCache& cache, hkpGskManifold& manifold, hkVector4& separatingNormalOut,
                           hkpProcessCollisionOutput& output);

// The refresh input of a manifold's stored vertices, moved to world space with the bodies' transforms.
hkpGskManifoldRefreshInput hkpGskManifoldBuildRefreshInput(const hkpGskManifold& manifold, const hkpCdBody& bodyA,
                                                           const hkpCdBody& bodyB, const hkVector4& normal,
                                                           hkReal tolerance);

// Re-evaluates points firstPoint and later; valid points are written to the output in order, the others are removed
// (their ids given back to the contact manager).
void hkpGskManifoldRefresh(hkpGskManifold& manifold, const hkpGskManifoldRefreshInput& input, int firstPoint,
                           hkpProcessCollisionOutput& output, hkpContactMgr* contactMgr);

// Adds the point of `cache` whose output record is newPoint; firstPoint is this manifold's first record in the
// output, its points' records following in point order. Returns the replaced point's index (0 to 3) or an
// hkpGskManifoldAddStatus. With deferNonFaceContacts set a point not on a face of B gets no id yet.
int hkpGskManifoldAddPoint(hkpGskManifold& manifold, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                           const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                           const hkpGskCache& cache, hkpProcessCdPoint* newPoint, hkpProcessCdPoint* firstPoint,
                           hkpContactMgr* contactMgr, bool deferNonFaceContacts);

// Which of the four stored points (0 to 3) or the new one (4) to drop to keep the widest, deepest set.
int hkpGskManifoldChoosePointToDrop(const hkContactPoint* const points[5]);

// Removes point i from the manifold only (its id is the caller's business).
void hkpGskManifoldRemovePoint(hkpGskManifold& manifold, int i);
// Drops the ids no point uses and renumbers the offsets.
void hkpGskManifoldCompactVertexIds(hkpGskManifold& manifold);

// 0 when the point is still valid (eval written), non-zero when it must be dropped.
int hkpGskManifoldEvaluatePoint(const hkpGskManifold::ContactPoint& point, const hkpGskManifoldRefreshInput& input,
                                hkpGskManifoldPointEval& eval);
// True when a point has exactly the cache's features; it is moved to the front. Otherwise a point sharing the
// cache's single A or B vertex is marked dead.
bool hkpGskManifoldFindPointForCache(hkpGskManifold& manifold, const hkpGskCache& cache);
// Gives every id back to the contact manager and empties the manifold.
void hkpGskManifoldRemoveAllPoints(hkpGskManifold& manifold, hkpContactMgr* contactMgr,
                                   hkpConstraintOwner& constraintOwner);
