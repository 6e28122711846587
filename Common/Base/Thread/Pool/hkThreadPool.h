#pragma once
// Threads that help the calling thread work through a job queue. The engine only calls it; the application
// supplies the implementation. A round starts with processAllJobs and ends with waitForCompletion.
class hkJobQueue;

class hkThreadPool {
public:
    virtual ~hkThreadPool() = default;

    // Starts every thread of the pool on the queue's jobs and returns at once. The value names the work of the
    // round (9 for a step, 3 for a kd-tree build); what it means is the implementation's choice.
    virtual void processAllJobs(hkJobQueue* queue, int jobKind) = 0;
    // Returns when every thread of the pool has left the round.
    virtual void waitForCompletion() = 0;
};
