#pragma once
// Hands every pair the one embedded null manager, so that nothing is allocated per pair.
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "Collide/Dispatch/hkpNullContactMgr.h"

class hkpNullContactMgrFactory : public hkpContactMgrFactory {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkpContactMgr* createContactMgr(const hkpCollidable&, const hkpCollidable&, const hkpCollisionInput&) override {
        return &nullContactMgr;
    }

    hkpNullContactMgr nullContactMgr;
};
