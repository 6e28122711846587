#pragma once
// The inputs of collision queries and of the narrow phase, filled by the world and copied by value where a query
// changes a field.
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Common/Base/Math/Vector/hkVector4.h"

class hkpCollisionDispatcher;
class hkpCollisionFilter;
class hkpConvexListFilter;
struct hkpCollisionQualityRecord;

struct hkpCollisionInput {
    hkpCollisionDispatcher* dispatcher = nullptr;
    // Points farther apart than this are not reported (m).
    hkReal tolerance = 0.0f;
    const hkpCollisionFilter* filter = nullptr;
    const hkpConvexListFilter* convexListFilter = nullptr;
    // Non-zero: agents come from the dispatcher's predictive tables (0 in the discrete step).
    hkUint32 createPredictiveAgents = 0;
    // The float-to-integer box conversion of the broad phase: offset (low and high) and scale.
    hkVector4 aabb32Info[3];
};

// The linear-cast tuning of a world.
struct hkpCollisionAgentConfig {
    // Hit fraction below which an iterative cast stops refining.
    hkReal linearCastEarlyOutDistance = 0.01f;
    int linearCastMaxIterations = 20;
};

// The input of a linear cast: the world's collision input with the cast's start tolerance, and the path.
struct hkpLinearCastAgentInput : hkpCollisionInput {
    // Displacement of body A over the cast (m).
    hkVector4 path;
    // (m)
    hkReal extraPenetrationLimit = 0.0f;
    // Length of path (m).
    hkReal pathLength = 0.0f;
    const hkpCollisionAgentConfig* agentConfig = nullptr;
};

// The narrow phase's input, one per world.
struct hkpProcessCollisionInput : hkpCollisionInput {
    hkpStepInfo stepInfo;
    // The quality record in force for the pair being processed.
    const hkpCollisionQualityRecord* collisionQualityInfo = nullptr;
    // Keep points whose feature on body B is not a face back as potential contacts.
    hkUint8 deferNonFaceContacts = 0;
    // Read only by contact managers.
    hkUint8 contactMgrOption = 0;
    const hkpCollisionAgentConfig* collisionAgentConfig = nullptr;
};
