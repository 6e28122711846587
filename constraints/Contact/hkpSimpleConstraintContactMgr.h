#pragma once
// The contact manager that turns a pair's contact points into a contact constraint. Until the contact constraint
// exists, its factory hands out the null manager, so pairs keep no contact points.
#include "Collide/Dispatch/hkpNullContactMgrFactory.h"

class hkpWorld;

class hkpSimpleConstraintContactMgr {
public:
    class Factory : public hkpNullContactMgrFactory {
    public:
        HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

        explicit Factory(hkpWorld* w) : world(w) {}

        hkpWorld* world; // not referenced
    };
};
