#pragma once
// Depth and direction of least penetration of two convex cores, by an expanding polytope on their Minkowski
// difference A - B (in A's space): a tetrahedron around the origin grows face by face toward the boundary until the
// face nearest the origin stops moving. Numerical trouble is met by restarting, then by small pseudo-random shifts of
// B, and at last by a direct search over directions, so an answer always comes back. No heap allocation.
#include "Collide/Shape/Convex/hkpConvexShape.h"

enum hkpPenetrationStatus {
    PENETRATION_OK = 0,
    PENETRATION_FALLBACK = 1, // the direction search answered
    PENETRATION_LIMIT = 2,    // vertex or face capacity reached; the answer comes from the last expanded face
    PENETRATION_FAILED = 3,   // internal: degenerate, leads to a retry
};

struct hkpPenetrationResult {
    hkVector4 normal;   // unit, from B toward A, A's space
    hkVector4 pointOnA; // witness point in A's space
    hkReal distance;    // (m), negative for overlapping cores
};

// One point of the Minkowski difference: M = a - aTb b, with M's w copied from a (A's vertex id); a in A's space,
// b in B's own space, both with their ids in w.
struct hkpPenetrationSupport {
    hkVector4 M;
    hkVector4 a;
    hkVector4 b;
};

struct hkpPolytopeFace;
struct hkpPolytopeVertex;

struct hkpPolytopeEdge {
    hkpPolytopeVertex* vertex; // start vertex
    hkpPolytopeEdge* next;     // next half-edge of the same face
    hkpPolytopeEdge* twin;     // opposite half-edge on the neighbouring face
    hkpPolytopeFace* face;
};

struct hkpPolytopeVertex : hkpPenetrationSupport {
    hkpPolytopeEdge* link; // the horizon edge starting here, while a horizon is traced
};

struct hkpPolytopeFace {
    enum { UNVISITED = 0, VISIBLE = 1, NOT_VISIBLE = 2, WALKED = 3, AMBIGUOUS = 4 };
    hkVector4 normal; // unit, outward; zero when degenerate
    hkpPolytopeEdge edges[3];
    hkReal distance; // normal . V0; 3.40282e38 once deleted
    int mark;
};

// A face's plane and its three support records, kept apart from the polytope so that slot reuse cannot touch it.
struct hkpPenetrationFaceCopy {
    hkVector4 normal;
    hkReal distance;
    hkpPenetrationSupport vertices[3];
};

class hkpPenetrationPolytope {
public:
    static constexpr int MAX_VERTICES = 55;
    static constexpr int MAX_FACES = 100;

    // From four start points around the origin; all faces turned outward.
    void init(const hkpPenetrationSupport* points);
    hkpPolytopeFace* findClosestFace();
    // Floods the faces visible from w, starting at face; false on failure (face not visible, an ambiguous face, a
    // full free stack). The horizon edges are linked from their start vertices.
    bool findHorizon(hkpPolytopeFace* face, const hkVector4& w, hkpPolytopeEdge*& horizonStart, int& horizonCount);
    // One new face per horizon edge, joined to w (the last vertex); false on a degenerate face or a broken loop.
    bool addCone(hkpPolytopeEdge* horizonStart, int horizonCount, hkpPolytopeVertex* w);
    hkpPolytopeFace* walkTowardOrigin(hkpPolytopeFace* face);
    void clearMarks();

    hkReal visibilityEpsilon;
    hkReal minVisibleDistance;
    int vertexCount;
    int freeFaceCount;
    int faceCount; // faces ever allocated
    hkpPolytopeVertex vertices[MAX_VERTICES];
    hkpPolytopeFace* freeFaces[MAX_FACES];
    hkpPolytopeFace faces[MAX_FACES];

private:
    bool classify(hkpPolytopeFace* face, const hkVector4& w);
    bool flood(hkpPolytopeFace* face, const hkVector4& w, hkpPolytopeEdge*& horizonStart, int& horizonCount);
    static void setPlane(hkpPolytopeFace* face);
    // clearMarks for a cone that closed its horizon in one loop, touching only what the flood marked.
    void clearHorizonMarks(hkpPolytopeEdge* horizonStart, int horizonCount);
};

class hkpPenetrationDepthSolver {
public:
    hkpPenetrationStatus solve(hkpPenetrationPolytope& polytope, hkpPenetrationResult& result);
    // Resumes at state pointCount; returns true when it finished by itself (status set: a touching result or a
    // failure), false when four start points enclose a volume.
    bool buildStartSimplex(hkpPenetrationResult& result, hkpPenetrationStatus& status);
    void getMinkowskiSupport(const hkVector4& direction, hkpPenetrationSupport& out) const;
    void getTwoSidedSupport(const hkVector4& direction, const hkVector4& reference, hkpPenetrationSupport& out,
                            hkReal& extent) const;
    void addStartPoint(const hkpPenetrationSupport& point);
    // Returns true when the expansion ended (status set), false when another step is needed.
    bool expand(hkpPenetrationPolytope& polytope, hkpPolytopeFace* face, hkpPenetrationStatus& status);
    // From a face of the polytope (walking toward the origin first) or from a copy.
    void computeResult(hkpPenetrationPolytope& polytope, hkpPolytopeFace* face, hkpPenetrationResult& result);
    void computeResult(const hkpPenetrationFaceCopy& face, hkpPenetrationResult& result);

    hkTransform aTb; // private copy: its translation is shifted on retries
    hkVector4 tolerance;
    hkReal toleranceSquared;
    const hkpConvexShape* shapeA;
    const hkpConvexShape* shapeB;
    int retryCounter;
    hkVector4* pointsA;
    hkVector4* pointsB;
    hkVector4* pointsM;
    int pointCount; // start-simplex points held, also the builder's resume state
};

// Fills the witness arrays' first three entries (the first only after the fallback); count start points (0 to 4)
// may be passed in them.
hkpPenetrationStatus hkpCalcPenetrationDepth(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                                             const hkTransform& aTb, hkReal tolerance, hkVector4* pointsA,
                                             hkVector4* pointsB, hkVector4* pointsM, int count,
                                             hkpPenetrationResult& result);

// Searches directions for the one of least penetration: the six axes, then ten refinement passes.
void hkpPenetrationDepthFallback(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb,
                                 hkVector4* pointsA, hkVector4* pointsB, hkpPenetrationResult& result);

// (((12345 - seed * 1043968403) mod 2^32) & 0x7FFFFFFF) * 2^-31, in [0, 1).
hkReal hkpPenetrationRandom(int seed);

class hkContactPoint;

// One direction that moves A out of two convex children at once (count 2), for two conflicting contacts of A.
// aTb takes the children's space into A's. Returns 0 and writes both contact points (world), or 1 and writes
// nothing when fewer than two children stay in play, no pair of faces qualifies, an expansion fails or no scratch
// memory is to be had.
int hkpCalcPenetrationDepthPair(const hkTransform& transformA, const hkpConvexShape* shapeA,
                                const hkpConvexShape* const* childShapes, int count, const hkTransform& aTb,
                                hkContactPoint* contactPoints);
