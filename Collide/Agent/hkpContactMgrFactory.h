#pragma once
// Makes the contact manager of a new pair; the dispatcher keeps one factory per pair of response types.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCollidable;
class hkpContactMgr;
struct hkpCollisionInput;

class hkpContactMgrFactory : public hkReferencedObject {
public:
    virtual hkpContactMgr* createContactMgr(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                                            const hkpCollisionInput& input) = 0;
};
