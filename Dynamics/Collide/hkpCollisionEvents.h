#pragma once
// The events a pair's contact manager hands the collision listeners of the world and of the pair's two entities.
// firedFromEntity is null while the world's listeners run and the entity whose listeners run otherwise. Fields a
// listener may write: the added event's projectedVelocity (time-of-impact points), status and callbackDelay, and
// whatever it changes in the properties it is handed.
#include "Collide/Agent/hkpContactMgr.h"
#include "Common/Base/Types/hkBaseTypes.h"

class hkContactPoint;
class hkpCdBody;
class hkpCollidable;
class hkpConstraintOwner;
class hkpEntity;
class hkpGskCache;
class hkpSimpleContactConstraintData;
struct hkpContactPointPropertiesEntry;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;

enum hkpContactPointEventType : int {
    HK_CONTACT_POINT_TOI = 0,
    HK_CONTACT_POINT_MANIFOLD = 1,
};

struct hkpContactPointAddedEvent {
    enum Status : int { ACCEPT = 0, REJECT = 1 };

    const hkpCdBody* bodyA;
    const hkpCdBody* bodyB;
    int type; // hkpContactPointEventType
    hkpEntity* firedFromEntity;
    hkContactPoint* contactPoint;
    const hkpGskCache* agentCache;
    hkpContactPointPropertiesEntry* contactPointProperties; // null from a reporting manager
    hkReal projectedVelocity; // relative normal velocity at the point (m/s); a listener may change it for toi points
    int status;               // Status; a listener sets REJECT to drop the point
    hkpContactMgr* contactMgr;
    const hkpProcessCollisionInput* collisionInput;
    hkpProcessCollisionOutput* collisionOutput;
    hkContactPointId contactPointId; // manifold points
    hkUint16 callbackDelay;          // process callbacks to skip from now on; manifold points
    hkReal toi;                      // toi points: the time of impact (s)
};

struct hkpContactPointConfirmedEvent {
    const hkpCollidable* collidableA;
    const hkpCollidable* collidableB;
    hkpEntity* firedFromEntity;
    const hkContactPoint* contactPoint;
    hkpContactPointPropertiesEntry* contactPointProperties;
    hkReal rotateNormal;      // 0 for manifold points
    hkReal projectedVelocity; // (m/s)
    int type;                 // hkpContactPointEventType
    hkpSimpleContactConstraintData* contactData; // null from a reporting manager
};

struct hkpContactPointRemovedEvent {
    static constexpr hkContactPointId TOI_POINT_ID = 0xFFFF;

    hkContactPointId contactPointId;
    hkpContactPointPropertiesEntry* contactPointProperties; // null when the id named no point
    hkpEntity* entityA;
    hkpEntity* entityB;
    hkpEntity* firedFromEntity;
    hkpContactMgr* contactMgr;
    hkpConstraintOwner* constraintOwner;
};

struct hkpContactProcessEvent {
    static constexpr int MAX_POINTS = 256;

    const hkpCollidable* bodyA;
    const hkpCollidable* bodyB;
    hkpEntity* firedFromEntity;
    hkpProcessCollisionOutput* collisionOutput;
    // One per point of the output, in its order; null where the id names no point.
    hkpContactPointPropertiesEntry* contactPointProperties[MAX_POINTS];
    hkpContactMgr* contactMgr;
};
