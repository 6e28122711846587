#pragma once
// A job queue set up for `processingThreads` threads, with the world's jobs registered on it.
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/hkpWorld.h"

#include <memory>

inline std::unique_ptr<hkJobQueue> worldJobQueue(int processingThreads) {
    hkJobQueue::Cinfo cinfo;
    cinfo.m_jobQueueHwSetup.m_numProcessingThreads = processingThreads;
    auto queue = std::make_unique<hkJobQueue>(cinfo);
    hkpWorld::registerWithJobQueue(queue.get());
    return queue;
}
