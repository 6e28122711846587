#pragma once
// Hands every pair the one embedded null manager, so that nothing is allocated per pair.
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "Collide/Dispatch/hkpNullContactMgr.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"

class hkpNullContactMgrFactory : public hkpContactMgrFactory {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkpContactMgr* createContactMgr(const hkpCollidable&, const hkpCollidable&, const hkpCollisionInput&) override {
        return &nullContactMgr;
    }
    // An empty group: the manager is embedded and nothing else is owned.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const override {
        collector->pushDir("hkpContactMgrFactory");
        collector->popDir();
    }

    hkpNullContactMgr nullContactMgr;
};
