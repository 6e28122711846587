#pragma once
// The contact manager of reporting bodies: it tells the listeners about contacts without a constraint. Until the
// contact events exist, its factory hands out the null manager.
#include "Collide/Dispatch/hkpNullContactMgr.h"
#include "Collide/Agent/hkpContactMgrFactory.h"

class hkpWorld;

class hkpReportContactMgr {
public:
    class Factory : public hkpContactMgrFactory {
    public:
        HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

        explicit Factory(hkpWorld* w) : world(w) {}
        hkpContactMgr* createContactMgr(const hkpCollidable&, const hkpCollidable&, const hkpCollisionInput&) override {
            return &nullContactMgr;
        }

        hkpWorld* world; // not referenced
        hkpNullContactMgr nullContactMgr;
    };
};
