#pragma once
// A thread pool of persistent workers (by default N of them, thread indices 1 to N). Each worker sets itself up as the
// main thread does at start-up (its own thread memory over the given main memory manager, a stack area, its monitor
// stream) once, then on each round runs the queue's processAllJobs. The round's job kind is ignored.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "Common/Base/Thread/Pool/hkThreadPool.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

class WorkerThreadPool : public hkThreadPool {
public:
    static constexpr int stackAreaBytes = 2 * 1024 * 1024;

    // A worker: its job-queue index, the first round it takes part in (rounds count from 1; it sits out the rounds
    // up to this one, and every round if negative) and how long it waits in each round before it looks for a job,
    // so that work is opened before it has fetched.
    struct Worker {
        int index;
        int firstRound = 0;
        int delayMicroseconds = 0;
    };

    WorkerThreadPool(hkMemory* mainMemory, int numWorkers) : WorkerThreadPool(mainMemory, onTime(numWorkers)) {}

    WorkerThreadPool(hkMemory* mainMemory, const std::vector<Worker>& workers) {
        for (const Worker& worker : workers)
            m_threads.emplace_back([this, mainMemory, worker] { workerMain(mainMemory, worker); });
    }

    // Workers 1 to n, each in every round from the first, without delay.
    static std::vector<Worker> onTime(int n) {
        std::vector<Worker> workers;
        for (int index = 1; index <= n; ++index)
            workers.push_back({index});
        return workers;
    }

    ~WorkerThreadPool() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_roundStarted.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    WorkerThreadPool(const WorkerThreadPool&) = delete;
    WorkerThreadPool& operator=(const WorkerThreadPool&) = delete;

    void processAllJobs(hkJobQueue* queue, int /*jobKind*/) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue = queue;
            m_workersInRound = static_cast<int>(m_threads.size());
            ++m_round;
        }
        m_roundStarted.notify_all();
    }

    void waitForCompletion() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_roundEnded.wait(lock, [this] { return m_workersInRound == 0; });
    }

    int numWorkers() const { return static_cast<int>(m_threads.size()); }

private:
    void workerMain(hkMemory* mainMemory, Worker worker) {
        hkThreadMemory* memory = new hkThreadMemory(mainMemory);
        void* stack = std::aligned_alloc(64, stackAreaBytes);
        memory->setStackArea(stack, stackAreaBytes);
        hkBaseSystem::initThread(memory);
        memory->removeReference(); // the installed instance keeps its own reference
        hkJobQueue::setThreadIndex(worker.index);

        unsigned roundsSeen = 0;
        for (;;) {
            hkJobQueue* queue;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_roundStarted.wait(lock, [&] { return m_quit || m_round != roundsSeen; });
                if (m_quit)
                    break;
                roundsSeen = m_round;
                queue = m_queue;
            }
            if (worker.firstRound >= 0 && int(roundsSeen) > worker.firstRound) {
                if (worker.delayMicroseconds > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(worker.delayMicroseconds));
                queue->processAllJobs();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_workersInRound;
            }
            m_roundEnded.notify_all();
        }
        hkBaseSystem::quitThread();
        std::free(stack);
    }

    std::mutex m_mutex;
    std::condition_variable m_roundStarted;
    std::condition_variable m_roundEnded;
    hkJobQueue* m_queue = nullptr;
    unsigned m_round = 0;
    int m_workersInRound = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};
