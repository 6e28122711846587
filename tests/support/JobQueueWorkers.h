#pragma once
// Worker threads for a job queue: each installs a thread memory of its own over the given main memory manager,
// names its thread index (1 and up unless told otherwise), runs the loop (processAllJobs by default) and keeps
// what the loop returned. join() waits for every worker and gives the results in thread-index order.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"

#include <functional>
#include <thread>
#include <vector>

class JobQueueWorkers {
public:
    using Loop = std::function<int(hkJobQueue&)>;

    static int processAll(hkJobQueue& queue) { return queue.processAllJobs(); }

    // Worker i gets thread index threadIndices[i].
    JobQueueWorkers(hkJobQueue& queue, hkMemory* mainMemory, std::vector<int> threadIndices, Loop loop = processAll)
        : m_results(threadIndices.size(), -1) {
        for (std::size_t i = 0; i < threadIndices.size(); ++i) {
            m_threads.emplace_back([this, &queue, mainMemory, loop, i, index = threadIndices[i]] {
                hkThreadMemory* memory = new hkThreadMemory(mainMemory);
                hkThreadMemory::replaceInstance(memory);
                hkJobQueue::setThreadIndex(index);
                m_results[i] = loop(queue);
                memory->releaseCachedMemory();
                hkThreadMemory::replaceInstance(nullptr);
                memory->removeReference();
            });
        }
    }
    // Workers with thread indices 1 to count.
    JobQueueWorkers(hkJobQueue& queue, hkMemory* mainMemory, int count, Loop loop = processAll)
        : JobQueueWorkers(queue, mainMemory, firstIndices(count), std::move(loop)) {}

    ~JobQueueWorkers() { join(); }
    JobQueueWorkers(const JobQueueWorkers&) = delete;
    JobQueueWorkers& operator=(const JobQueueWorkers&) = delete;

    const std::vector<int>& join() {
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
        return m_results;
    }

private:
    static std::vector<int> firstIndices(int count) {
        std::vector<int> indices;
        for (int i = 1; i <= count; ++i)
            indices.push_back(i);
        return indices;
    }

    std::vector<int> m_results;
    std::vector<std::thread> m_threads;
};
