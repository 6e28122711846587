#pragma once
// The world's linear cast through the broad phase: the moving collidable's box is swept along the path, and for
// each world object the swept box reaches the world filter is asked and the dispatcher's linear cast for the two
// shape types runs. Lives on the caller's stack for one query and holds no references.
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/Shape/hkpShapeType.h"

#include <cfloat>

class hkpCdPointCollector;
class hkpCollidable;
class hkpCollidableCollidableFilter;

struct hkpWorldLinearCastInput {
    // Where the moving collidable's origin ends up (world space).
    hkVector4 to;
    hkReal extraPenetrationLimit = 0.0f;
    // Points within this distance at the start go to the start collector (m).
    hkReal startTolerance = 0.0f;
};

class hkpWorldLinearCaster : public hkpBroadPhaseCastCollector {
public:
    hkpWorldLinearCaster() { agentInput.extraPenetrationLimit = FLT_EPSILON; }

    // The collision input is the world's, its dispatcher set; the start collector and the cache may be null, and a
    // null filter lets every object through.
    void linearCast(const hkpBroadPhase& broadPhase, const hkpCollidable* collidable,
                    const hkpWorldLinearCastInput& castInput, const hkpCollidableCollidableFilter* collidableFilter,
                    const hkpCollisionInput& collisionInput, const hkpCollisionAgentConfig* config,
                    const hkpBroadPhaseAxisCache* cache, hkpCdPointCollector& castCollector,
                    hkpCdPointCollector* startPointCollector);

    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) override;

    const hkpWorldLinearCastInput* input = nullptr;
    const hkpCollidableCollidableFilter* filter = nullptr;
    hkpCdPointCollector* hitCollector = nullptr;
    hkpCdPointCollector* startCollector = nullptr;
    const hkpCollidable* movingCollidable = nullptr;
    hkpShapeType movingShapeType = HK_SHAPE_INVALID;
    hkpLinearCastAgentInput agentInput;
};

// Shared by the broad-phase and kd-tree linear casters: fills the agent input for the cast (collision input,
// configuration, path, start tolerance, penetration limit) and gives the moving collidable's box, grown by the start
// tolerance, as a centre and half extents.
void hkpSetUpLinearCast(hkpLinearCastAgentInput& agentInput, const hkpCollidable& collidable,
                        const hkpWorldLinearCastInput& castInput, const hkpCollisionInput& collisionInput,
                        const hkpCollisionAgentConfig* config, hkVector4& centreOut, hkVector4& halfExtentsOut);
