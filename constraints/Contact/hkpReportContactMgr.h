#pragma once
// The contact manager of reporting bodies: it tells the listeners about contacts without a constraint. Until the
// contact events exist, its factory hands out the null manager.
#include "Collide/Dispatch/hkpNullContactMgrFactory.h"

class hkpWorld;

class hkpReportContactMgr {
public:
    class Factory : public hkpNullContactMgrFactory {
    public:
        HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

        explicit Factory(hkpWorld* w) : world(w) {}

        hkpWorld* world; // not referenced
    };
};
