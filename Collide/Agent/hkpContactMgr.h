#pragma once
// The contact manager of one pair of collidables: agents hand it the pair's contact points and impacts, and it owns
// what the solver makes of them. Collision code sees only this interface; the managers themselves live with the
// constraints.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCdBody;
class hkpCollidable;
class hkpConstraintOwner;
class hkpGskCache;
class hkContactPoint;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;
struct hkpProcessCdPoint;
struct hkpContactPointProperties;

// Issued by addContactPoint; the low 16 bits of a point's id word.
using hkContactPointId = hkUint16;
// The id of a point that has none: refused, or only a potential contact.
constexpr hkContactPointId HK_INVALID_CONTACT_POINT = 0xFFFF;

class hkpContactMgr : public hkReferencedObject {
public:
    // The new point's id, or HK_INVALID_CONTACT_POINT when the point is refused.
    virtual hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                             const hkpGskCache* gskCache, hkpProcessCdPoint& point) = 0;
    // 0 when room for that many more points was reserved, 1 when not.
    virtual int reserveContactPoints(int numPoints) = 0;
    virtual void removeContactPoint(hkContactPointId id, hkpConstraintOwner& constraintOwner) = 0;
    // Once per pair and step, after the agent, only when the output holds at least one point.
    virtual void processContact(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                                const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) = 0;
    // 0 when the impact at `time` (s) is accepted; separatingVelocity (m/s) may be changed by the manager.
    virtual int addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                       hkpProcessCollisionOutput& output, hkReal time, hkContactPoint& point,
                       const hkpGskCache* gskCache, hkReal& separatingVelocity,
                       hkpContactPointProperties& properties) = 0;
    virtual void removeToi(hkpConstraintOwner& constraintOwner, hkpContactPointProperties& properties) = 0;
};
