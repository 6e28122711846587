// The world's stepping entry, its two locks and the running of deferred operations.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Common/Base/Thread/Pool/hkThreadPool.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/Memory/hkpMemoryWatchDog.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/hkpKdTreeWorldManager.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

namespace {

// Bytes the solver needs per island beyond its schemas and temporaries.
constexpr int WORLD_SOLVER_BYTES_PER_ENTITY = 128;
constexpr int WORLD_SOLVER_BYTES_PER_TEMP = 4;
constexpr int WORLD_SOLVER_FIXED_BYTES = 168;

// After a successful step: when the memory system can no longer promise the watchdog its minimum, it frees some.
void worldStepRunWatchDog(hkpWorld* world) {
    hkpMemoryWatchDog* watchDog = world->memoryWatchDog;
    if (!watchDog)
        return;
    hkMemory* memory = hkMemory::getInstancePtr();
    if (memory && memory->hasMemoryAvailable(watchDog->minMemoryAvailable))
        return;
    HK_TIMER_BEGIN("WatchDog:FreeMem");
    watchDog->freeMemory(world);
    HK_TIMER_END();
}

// Reported when a multithreaded step or setting is asked of a world of another simulation kind.
constexpr int HK_WORLD_NOT_MULTITHREADED_ERROR = 0x6D1A3F07;

hkpMultiThreadedSimulation* worldStepMtSimulation(const hkpWorld* world) {
    auto* simulation = dynamic_cast<hkpMultiThreadedSimulation*>(world->simulation);
    if (!simulation)
        HK_ERROR(HK_WORLD_NOT_MULTITHREADED_ERROR, "The world's simulation is not multithreaded");
    return simulation;
}

// The step's jobs have nowhere to go without a queue: such a step is refused and the world left as it was.
bool worldStepHasQueue(const hkJobQueue* jobQueue) {
    if (!jobQueue)
        HK_ERROR(HK_WORLD_NOT_MULTITHREADED_ERROR, "A multithreaded step needs a job queue");
    return jobQueue != nullptr;
}

// The queue gives no job to a thread that never named its index, so the step's jobs would stay queued and run in a
// later step on top of its own: such a step is refused and the world left as it was.
bool worldStepThreadTakesJobs() {
    const bool named = hkJobQueue::getThreadIndex() != hkJobQueue::UNSET_THREAD_INDEX;
    if (!named)
        HK_ERROR(HK_WORLD_NOT_MULTITHREADED_ERROR, "A multithreaded step runs on the thread that built its job queue "
                                                   "or on one that named its job-queue thread index");
    return named;
}

} // namespace

void hkpWorld::lock() {
    hkReferencedObject::lockAll();
    ++isLocked;
}

void hkpWorld::unlock() {
    --isLocked;
    hkReferencedObject::unlockAll();
}

hkpStepResult hkpWorld::stepDeltaTime(hkReal deltaTime) {
    if (!hkpSimulation::isValidDeltaTime(deltaTime))
        return HK_STEP_RESULT_INVALID_DELTA_TIME;
    lock();
    const hkpStepResult result = simulation->stepDeltaTime(deltaTime);
    if (result == HK_STEP_RESULT_SUCCESS)
        worldStepRunWatchDog(this);
    // Even a failed step may have moved bodies, so the tree follows every step.
    if (kdTreeManager) {
        if (autoUpdateKdTree)
            kdTreeManager->updateKdTree(nullptr, nullptr);
        else
            kdTreeManager->setDirty();
    }
    unlock();
    return result;
}

void hkpWorld::stepMultithreaded(hkJobQueue* jobQueue, hkThreadPool* threadPool, hkReal deltaTime) {
    if (!worldStepMtSimulation(this) || !worldStepHasQueue(jobQueue) || !worldStepThreadTakesJobs() ||
        !hkpSimulation::isValidDeltaTime(deltaTime) || deltaTime == 0.0f)
        return;
    // Divided as the single-threaded step divides it; a resumed collide or time-of-impact solve integrates nothing.
    const hkUint32 previous = simulation->previousStepResult;
    const int steps = previous == HK_STEP_RESULT_SUCCESS || previous == HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION
                          ? hkpSimulation::stepsForDeltaTime(this, deltaTime)
                          : 1;
    hkReal start = simulation->currentPsiTime;
    for (int i = 1; i <= steps; ++i) {
        if (i > 1 && simulation->previousStepResult != HK_STEP_RESULT_SUCCESS)
            return;
        const hkReal end = steps == 1 ? start + deltaTime : hkpSimulation::dividedStepEnd(start, deltaTime, i, steps);
        initMtStep(jobQueue, steps == 1 ? deltaTime : end - simulation->currentPsiTime);
        // Without an active island the step queued no job: waking the pool would only send every thread a round trip.
        const bool poolHasWork = threadPool && !activeSimulationIslands.isEmpty();
        if (poolHasWork)
            threadPool->processAllJobs(jobQueue, 9);
        jobQueue->processAllJobs();
        if (poolHasWork)
            threadPool->waitForCompletion();
        finishMtStep(jobQueue, threadPool);
        // Maintenance moved the world's clock back: the rest of the frame moves with it.
        if (simulation->previousStepResult == HK_STEP_RESULT_SUCCESS)
            start += simulation->currentPsiTime - end;
    }
}

void hkpWorld::initMtStep(hkJobQueue* jobQueue, hkReal deltaTime) {
    if (hkpMultiThreadedSimulation* mt = worldStepMtSimulation(this))
        mt->initMtStep(jobQueue, deltaTime);
}

void hkpWorld::finishMtStep(hkJobQueue* jobQueue, hkThreadPool* threadPool) {
    hkpMultiThreadedSimulation* mt = worldStepMtSimulation(this);
    if (!mt)
        return;
    mt->finishMtStep(jobQueue, threadPool);
    worldStepRunWatchDog(this);
    if (kdTreeManager) {
        if (autoUpdateKdTree)
            kdTreeManager->updateKdTree(jobQueue, threadPool);
        else
            kdTreeManager->setDirty();
    }
}

void hkpWorld::getMultithreadConfig(hkpMultithreadConfig& config) const {
    if (const hkpMultiThreadedSimulation* mt = worldStepMtSimulation(this))
        mt->getMultithreadConfig(config);
}

void hkpWorld::setMultithreadConfig(const hkpMultithreadConfig& config) {
    if (hkpMultiThreadedSimulation* mt = worldStepMtSimulation(this))
        mt->setMultithreadConfig(config);
}

hkpStepResult hkpWorld::integrate(hkReal deltaTime) {
    lock();
    const hkpStepResult result = simulation->integrate(deltaTime);
    unlock();
    return result;
}

hkpStepResult hkpWorld::collide() {
    lock();
    const hkpStepResult result = simulation->collide();
    unlock();
    return result;
}

hkpStepResult hkpWorld::advanceTime() {
    lock();
    const hkpStepResult result = simulation->advanceTime();
    unlock();
    if (result == HK_STEP_RESULT_SUCCESS)
        worldStepRunWatchDog(this);
    return result;
}

void hkpWorld::markKdTreeDirty() {
    if (kdTreeManager)
        kdTreeManager->setDirty();
}

void hkpWorld::updateKdTree(hkJobQueue* jobQueue, hkThreadPool* threadPool) {
    if (kdTreeManager)
        kdTreeManager->updateKdTree(jobQueue, threadPool);
}

bool hkpWorld::isKdTreeUpToDate() const {
    return kdTreeManager && !kdTreeManager->isDirty();
}

int hkpWorld::calcRequiredSolverBufferSize() const {
    int required = 0;
    for (const hkpSimulationIsland* island : activeSimulationIslands) {
        const int size =
            island->constraintInfo.sizeOfSchemas + WORLD_SOLVER_BYTES_PER_ENTITY * island->entities.getSize() +
            WORLD_SOLVER_BYTES_PER_TEMP * island->constraintInfo.numSolverElemTemps + WORLD_SOLVER_FIXED_BYTES;
        if (size > required)
            required = size;
    }
    return required;
}

void hkpWorld::unlockAndAttemptToExecutePendingOperations() {
    --criticalOperationsLockCount;
    attemptToExecutePendingOperations();
}

void hkpWorld::attemptToExecutePendingOperations() {
    if (criticalOperationsLockCount != 0 || blockExecutingPendingOperations)
        return;
    if (pendingOperationsCount != 0)
        executePendingOperations();
    // Body operations wait for the outermost run of the queue.
    if (pendingOperationQueueCount == 1 && pendingBodyOperationsCount != 0)
        executePendingBodyOperations();
}

void hkpWorld::executePendingOperations() {
    pendingOperationsCount = 0;
    pendingOperations->executeAllPending();
}

void hkpWorld::executePendingBodyOperations() {
    pendingBodyOperationsCount = 0;
    pendingOperations->executeAllPendingBodyOperations();
}

void hkpWorld::queueOperation(const hkpWorldOperation::BaseOperation& operation) {
    pendingOperations->queueOperation(operation);
}

void hkpWorld::queueBodyOperation(hkpEntity* entity, hkpBodyOperation* operation, hkUint32 priority, hkUint32 hint) {
    pendingOperations->queueBodyOperation(entity, operation, priority, hint);
}

void hkpWorld::enterModifyConstraintSection() {
    if (modifyConstraintCriticalSection)
        modifyConstraintCriticalSection->enter();
}

void hkpWorld::leaveModifyConstraintSection() {
    if (modifyConstraintCriticalSection)
        modifyConstraintCriticalSection->leave();
}
