// A continuous world stepped as jobs, with the reference lock that job threads queue their operations through.
#pragma once

#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "support/WorkerThreadPool.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <memory>

class JobThreadsTestContext : public ContinuousSimulationTestContext {
protected:
    // As hkBaseSystem::init makes it: operations queued from the job threads go through the reference lock.
    void SetUp() override {
        ContinuousSimulationTestContext::SetUp();
        hkReferencedObject::setLockModeAndCreateLock(hkReferencedObject::LOCK_MODE_AUTO);
    }
    void TearDown() override {
        pool.reset();
        queue.reset();
        // The lock lives in the test's pool: it goes first.
        hkReferencedObjectLock::replaceInstance(nullptr);
        ContinuousSimulationTestContext::TearDown();
    }
    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
};
