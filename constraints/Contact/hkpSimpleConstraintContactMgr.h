#pragma once
// The contact manager that turns a pair's contact points into a contact constraint. Until the contact constraint
// exists, its factory hands out the null manager, so pairs keep no contact points.
#include "Collide/Dispatch/hkpNullContactMgr.h"
#include "Collide/Agent/hkpContactMgrFactory.h"

class hkpWorld;

class hkpSimpleConstraintContactMgr {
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
