#pragma once
// The kd-tree counterpart of the broad-phase world linear caster: the moving collidable's box is swept through
// the tree, and for each collidable it reaches (found by serial) the filter is asked and the dispatcher's linear
// cast for the two shape types runs. The hit collector's early-out distance bounds the sweep.
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/KdTree/hkKdTreeCastCollector.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"

class hkKdTree;

class hkpKdTreeWorldLinearCaster : public hkKdTreeCastCollector {
public:
    explicit hkpKdTreeWorldLinearCaster(const hkUint64HashMap* primitiveLookup) : lookup(primitiveLookup) {
        agentInput.extraPenetrationLimit = FLT_EPSILON;
    }

    // The collision input is the world's, its dispatcher set; a null filter allows every pair; the start
    // collector may be null.
    void linearCast(const hkKdTree& tree, const hkpCollidable* collidable, const hkpWorldLinearCastInput& castInput,
                    const hkpCollidableCollidableFilter* collidableFilter, const hkpCollisionInput& collisionInput,
                    const hkpCollisionAgentConfig* config, hkpCdPointCollector& castCollector,
                    hkpCdPointCollector* startPointCollector);

    void addPrimitive(hkBool& hitOut, hkUint32 primitiveId) override;
    void hasHit(hkBool& hitOut) const override;
    hkReal getEarlyOutHitFraction() const override;

    const hkpWorldLinearCastInput* input = nullptr;
    const hkpCollidableCollidableFilter* filter = nullptr;
    hkpCdPointCollector* hitCollector = nullptr;
    hkpCdPointCollector* startCollector = nullptr;
    const hkpCollidable* movingCollidable = nullptr;
    hkpShapeType movingShapeType = HK_SHAPE_INVALID;
    hkpLinearCastAgentInput agentInput;
    const hkUint64HashMap* lookup;
};
