#pragma once
// Steps shared by the object and stream GSK agents: loading a simplex from a cache, the step's motion bound, the
// refresh of stored manifold points and the id operations on a manifold.
#include "agents/Convex/Gsk/hkpGskManifold.h"
#include "agents/Convex/Gsk/hkpGskSimplex.h"

class hkpCdBody;

// Dims, limits and vertices from the cache; A's vertices first, then B's.
void hkpGskAgentLoadSimplex(const hkpGskCache& cache, const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                            int stopOnPenetration, hkpGskSimplex& simplex);
// The smaller of the two root collidables' allowed penetration depths (m).
hkReal hkpGskAgentAllowedPenetration(const hkpCdBody& bodyA, const hkpCdBody& bodyB);
// How much nearer the pair can come in the step: xyz B's displacement relative to A (m), w the bound of the approach
// from rotation (m). Both bodies must run on motion states.
void hkpGskAgentCalcTimInfo(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal deltaTime, hkVector4& timInfo);
// Re-evaluates every stored point from its features at the bodies' current transforms, without a search.
void hkpGskAgentRefreshManifold(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                                const hkVector4& separatingNormal, hkpGskManifold& manifold,
                                hkpProcessCollisionOutput& output, hkpContactMgr* contactMgr);

// The id operations stop at the first point holding the id; none found changes nothing.
void hkpGskManifoldRemovePointWithId(hkpGskManifold& manifold, hkContactPointId id);
// Gives the id to the first potential point (one without an id).
void hkpGskManifoldCommitPotential(hkpGskManifold& manifold, hkContactPointId newId);
// The point keeps its id but loses its features, so the next refresh drops it.
void hkpGskManifoldCreateZombie(hkpGskManifold& manifold, hkContactPointId id);
