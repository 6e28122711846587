/*
 * Rebuilds a kd-tree from the world's current collidables and answers casts by walking it.
 * updateKdTree refills the collidable list, startTree lays a new mediator and an unbuilt tree over
 * it, and then either the calling thread or a chain of queued jobs fills the tree. List, mediator
 * and tree belong to the same build: the tree yields primitive ids and the mediator's lookup turns
 * them back into collidables. Listener callbacks set the dirty flag or blank a single entry, but
 * never rebuild. Casts return at once while no tree exists, so an update has to come first.
 */
#include "Dynamics/World/hkpKdTreeWorldManager.h"

#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/KdTree/Build/hkKdTreeBuilder.h"
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/KdTree/hkKdTreeCast.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Caster/hkpKdTreeCollidableRaycaster.h"
#include "Collide/Query/Caster/hkpKdTreeWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Query/Job/hkKdTreeBuildJobs.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Thread/Pool/hkThreadPool.h"
#include "Common/Base/Thread/Semaphore/hkSemaphore.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

#include <new>

// Starts dirty and without a tree, so the first update has to build one before any cast can report
// a hit.
hkpKdTreeWorldManager::hkpKdTreeWorldManager(hkpWorld* w, bool autoUpdateFlag)
    : world(w), tree(nullptr), dirty(true), autoUpdate(autoUpdateFlag), mediator(nullptr) {
    world->addEntityListener(this);
    world->addPhantomListener(this);
}

// The world is not referenced, so it must still be alive here. Leaving its listener lists first
// means no callback can reach a manager whose tree is already gone.
hkpKdTreeWorldManager::~hkpKdTreeWorldManager() {
    world->removeEntityListener(this);
    world->removePhantomListener(this);
    // The mediator reads the collidable list through a pointer, so it is let go before the list's
    // storage.
    freeTree();
    collidables.clear();
    hkArrayFreeStorage(collidables, sizeof(hkpCollidable*));
}

// The two members are tested separately because startTree can fail when the mediator exists and
// the tree does not. Both end up null, so a second call does nothing.
void hkpKdTreeWorldManager::freeTree() {
    if (mediator) {
        mediator->removeReference();
        mediator = nullptr;
    }
    if (!tree)
        return;
    hkKdTreeReleaseArrays(*tree);
    // The tree was constructed in a raw chunk, so its destructor is called by hand and the chunk
    // goes back with the same size and memory class it was taken with.
    tree->~hkKdTree();
    hkThreadMemory::getInstance().deallocateChunk(tree, int(sizeof(hkKdTree)), HK_MEMORY_CLASS_WORLD);
    tree = nullptr;
}

void hkpKdTreeWorldManager::gatherCollidables(hkArray<hkpCollidable*>& out) const {
    out.clear();
    out.reserve(world->broadPhase->getNumObjects());
    for (const hkArray<hkpSimulationIsland*>* islands :
         {&world->activeSimulationIslands, &world->inactiveSimulationIslands}) {
        for (const hkpSimulationIsland* island : *islands)
            for (hkpEntity* entity : island->entities)
                out.pushBack(entity->getCollidableRw());
    }
    // A phantom without a shape gets no entry. The phantom callbacks make the same test, so such a
    // phantom coming or going leaves the tree valid.
    for (hkpPhantom* phantom : world->phantoms)
        if (phantom->getShape())
            out.pushBack(phantom->getCollidableRw());
    for (hkpEntity* entity : world->fixedIsland->entities)
        if (entity != world->fixedRigidBody)
            out.pushBack(entity->getCollidableRw());
}

// No cast may run during an update: the list is refilled in place and the old tree is freed before
// the new one is complete.
void hkpKdTreeWorldManager::updateKdTree(hkJobQueue* jobQueue, hkThreadPool* threadPool) {
    hkMonitorStream::timerBeginList("LtkdTreeUpdate", "Stgather");
    gatherCollidables(collidables);
    hkMonitorStream::timerCommand("Strebuild");
    // Without a tree the world's queries must keep to the broad phase, so a build that got no memory stays dirty.
    dirty = !buildTree(jobQueue, threadPool);
    hkMonitorStream::timerCommand("lt");
}

bool hkpKdTreeWorldManager::buildTree(hkJobQueue* jobQueue, hkThreadPool* threadPool) {
    // A queue without the coordinator's function would finish the job unrun and never release the semaphore.
    if (jobQueue && threadPool && jobQueue->getJobFunction(HK_JOB_TYPE_RAYCAST_QUERY, HK_KD_TREE_JOB_BUILD_COORDINATOR))
        return buildTreeDistributed(jobQueue, threadPool);
    return buildTreeSingleThreaded();
}

// On success the caller owns the build arrays and must free them with the tree's primitive count.
// The count comes from the mediator, not from the length of the list.
bool hkpKdTreeWorldManager::startTree(bool distributed, hkKdTreeBuildArrays& arrays) {
    // The old tree's lookup goes with it: the new mediator maps the new list. Made here on the calling thread, it
    // also gives unboxed collidables their boxes before any job reads them.
    freeTree();
    mediator = new hkpCollidableMediator(&collidables, world);

    hkKdTreeBuildParams params;
    hkKdTreeInitBuildParams(params);
    params.numPrimitives = mediator->getNumPrimitives();
    hkVector4 extentsMin, extentsMax;
    world->broadPhase->getExtents(extentsMin, extentsMax);
    // The tree's box is the broad phase's whole extent, not the tight bounds of the gathered
    // objects.
    params.aabb = hkAabb(extentsMin, extentsMax);
    params.distributed = distributed ? 1 : 0;
    void* storage = hkThreadMemory::getInstance().allocateChunk(int(sizeof(hkKdTree)), HK_MEMORY_CLASS_WORLD);
    // Cleared before the first failing return, so the caller never sees uninitialised array
    // pointers.
    arrays = {};
    if (!storage) {
        freeTree();
        return false;
    }
    tree = new (storage) hkKdTree();
    hkKdTreeConstruct(*tree, params);
    // Copied out because the failure path below still needs the count. With n = 0 null arrays
    // count as success, giving an empty tree and a clean flag; with n = 5 both arrays must be
    // there.
    const int n = tree->numPrimitives;
    hkKdTreeAllocBuildArrays(arrays, n);
    if (n == 0 || (arrays.source && arrays.other))
        return true;
    // Building into null scratch would write through it: no tree rather than a broken one.
    hkKdTreeFreeBuildArrays(arrays, n);
    freeTree();
    return false;
}

bool hkpKdTreeWorldManager::buildTreeSingleThreaded() {
    hkKdTreeBuildArrays arrays;
    if (!startTree(false, arrays))
        return false;
    const int n = tree->numPrimitives;
    HK_TIMER_BEGIN("buildTreeSingleThreaded");
    // The gather fills the source array for primitives 0 to n - 1, which the build then reads, so
    // these two calls cannot be swapped.
    hkKdTreeGatherPrimitives(*mediator, 0, n, arrays.source);
    hkKdTreeBuildFromArrays(arrays, *tree);
    hkKdTreeFreeBuildArrays(arrays, n);
    HK_TIMER_END();
    return true;
}

bool hkpKdTreeWorldManager::buildTreeDistributed(hkJobQueue* jobQueue, hkThreadPool* threadPool) {
    hkKdTreeBuildArrays arrays;
    if (!startTree(true, arrays))
        return false;
    const int n = tree->numPrimitives;

    // The chain's counter, its two four-int result blocks and its semaphore must outlive every job of it.
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    const int blockBytes = 4 * int(sizeof(int));
    int* pendingJobs = static_cast<int*>(memory.allocateChunk(int(sizeof(int)), HK_MEMORY_CLASS_WORLD));
    int* depths = static_cast<int*>(memory.allocateChunk(blockBytes, HK_MEMORY_CLASS_WORLD));
    int* nodeCounts = static_cast<int*>(memory.allocateChunk(blockBytes, HK_MEMORY_CLASS_WORLD));
    void* semaphoreStorage = memory.allocateChunk(int(sizeof(hkSemaphore)), HK_MEMORY_CLASS_WORLD);
    // One missing block is enough to abandon the build: everything taken so far is returned, and
    // freeTree drops the tree and mediator that startTree made.
    if (!pendingJobs || !depths || !nodeCounts || !semaphoreStorage) {
        // No job is queued, so nothing waits on a signal or reads the blocks.
        memory.deallocateChunk(pendingJobs, int(sizeof(int)), HK_MEMORY_CLASS_WORLD);
        memory.deallocateChunk(depths, blockBytes, HK_MEMORY_CLASS_WORLD);
        memory.deallocateChunk(nodeCounts, blockBytes, HK_MEMORY_CLASS_WORLD);
        memory.deallocateChunk(semaphoreStorage, int(sizeof(hkSemaphore)), HK_MEMORY_CLASS_WORLD);
        hkKdTreeFreeBuildArrays(arrays, n);
        freeTree();
        return false;
    }
    *pendingJobs = 4;
    // Every slot gets a value before any job is queued, so the link step never reads raw memory.
    for (int k = 0; k < 4; ++k) {
        depths[k] = -1;
        nodeCounts[k] = 0;
    }
    // The count starts at 0, so the acquire below blocks until a job releases the semaphore.
    hkSemaphore* semaphore = new (semaphoreStorage) hkSemaphore(0, 1000);

    hkMonitorStream::timerBeginList("LtbuildTreeDistributed", "Stqueue");
    hkKdTreeBuildJobParams params;
    hkKdTreeInitBuildJobParams(params, *tree, arrays, depths, nodeCounts);
    hkKdTreeBuildCoordinatorJob job;
    // The job gets a raw pointer into the list's storage, so the list must not grow or be refilled
    // until the build has finished.
    hkKdTreeInitCoordinatorJob(job, params, collidables.begin());
    job.m_semaphore = semaphore;
    job.m_pendingJobs = pendingJobs;
    // Completion is reported through the semaphore alone.
    job.m_doneCounter = nullptr;
    jobQueue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);

    hkMonitorStream::timerCommand("Ststart");
    // The pool's threads are started before the calling thread joins in. The other way round, the
    // calling thread would work through the queue before they had begun.
    threadPool->processAllJobs(jobQueue, HK_JOB_TYPE_RAYCAST_QUERY);
    jobQueue->processAllJobs();
    hkMonitorStream::timerCommand("StwaitForCompletion");
    threadPool->waitForCompletion();
    // The last job's signal also orders its writes to the tree before the link reads them.
    hkMonitorStream::timerCommand("StwaitSemaphore");
    semaphore->acquire();
    hkMonitorStream::timerCommand("StfinishPpu");
    // Reads both result blocks, so it has to run after the semaphore is acquired and before the
    // blocks are freed.
    hkKdTreeLinkDistributedBuild(*tree, n, nodeCounts, depths);
    hkMonitorStream::timerCommand("lt");

    hkKdTreeFreeBuildArrays(arrays, n);
    memory.deallocateChunk(pendingJobs, int(sizeof(int)), HK_MEMORY_CLASS_WORLD);
    memory.deallocateChunk(depths, blockBytes, HK_MEMORY_CLASS_WORLD);
    memory.deallocateChunk(nodeCounts, blockBytes, HK_MEMORY_CLASS_WORLD);
    semaphore->~hkSemaphore();
    memory.deallocateChunk(semaphore, int(sizeof(hkSemaphore)), HK_MEMORY_CLASS_WORLD);
    return true;
}

// With autoUpdate and a built tree the flag is left as it was: a clean tree stays usable, and one
// already dirty stays dirty.
void hkpKdTreeWorldManager::objectRemoved(hkpCollidable* collidable) {
    const hkUint32 id = collidable->broadPhaseHandle.getSerial();
    // Whatever happens to the flag, the old tree must never lead a cast to this object again.
    if (mediator)
        mediator->forgetPrimitive(id);
    if (autoUpdate && tree)
        hkKdTreeInvalidatePrimitive(*tree, id);
    else
        dirty = true;
}

// A new entity has no entry in the tree and nothing here inserts one, so even autoUpdate needs a
// full rebuild.
void hkpKdTreeWorldManager::entityAddedCallback(hkpEntity*) {
    dirty = true;
}

void hkpKdTreeWorldManager::entityRemovedCallback(hkpEntity* entity) {
    objectRemoved(entity->getCollidableRw());
}

void hkpKdTreeWorldManager::phantomAddedCallback(hkpPhantom* phantom) {
    if (phantom->getShape())
        dirty = true;
}

void hkpKdTreeWorldManager::phantomRemovedCallback(hkpPhantom* phantom) {
    if (phantom->getShape())
        objectRemoved(phantom->getCollidableRw());
}

// Without a tree the output stays untouched, which looks the same to the caller as a ray that hit
// nothing.
void hkpKdTreeWorldManager::castRay(const hkpWorldRayInput& input, const hkpCollisionFilter* filter,
                                    hkpWorldRayHit& output) const {
    if (!tree)
        return;
    hkpKdTreeCollidableRaycaster caster(&mediator->getPrimitiveLookup());
    caster.filter = filter;
    // The filter reaches into shape collections only when the input asks for it; otherwise it is
    // applied to whole collidables alone.
    caster.shapeCollectionFilter = input.useShapeCollectionFilter ? filter : nullptr;
    hkBool result;
    caster.castRay(result, *tree, input, output);
}

void hkpKdTreeWorldManager::castRay(const hkpWorldRayInput& input, const hkpCollisionFilter* filter,
                                    hkpRayHitCollector& collector) const {
    if (!tree)
        return;
    // Without an output of its own the caster's early-out stays at 1, so the walk reaches every box on the ray
    // and the collector decides which hits it keeps.
    hkpKdTreeCollidableRaycaster caster(&mediator->getPrimitiveLookup());
    // The walk below is given only the ray's end points, so the caster needs the full input set by
    // hand.
    caster.input = &input;
    caster.filter = filter;
    caster.shapeCollectionFilter = input.useShapeCollectionFilter ? filter : nullptr;
    caster.collector = &collector;
    HK_TIMER_BEGIN("KdTreeCastRayIter");
    hkBool result;
    hkKdTreeCastRayIterative(result, *tree, input.from, input.to, caster);
    HK_TIMER_END();
}

// A collidable without a shape has nothing to sweep, so neither collector is called for it.
void hkpKdTreeWorldManager::linearCast(const hkpCollidable* collidable, const hkpWorldLinearCastInput& input,
                                       const hkpCollidableCollidableFilter* filter,
                                       const hkpCollisionInput& collisionInput, const hkpCollisionAgentConfig* config,
                                       hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const {
    if (!tree || !collidable->shape)
        return;
    hkpKdTreeWorldLinearCaster caster(&mediator->getPrimitiveLookup());
    caster.linearCast(*tree, collidable, input, filter, collisionInput, config, castCollector, startCollector);
}

// Array chunks are reported as bytes in use and bytes reserved: 10 pointers of 8 bytes in an array
// with room for 16 give 80 and 128. Arrays that do not own their storage are left out.
void hkpKdTreeWorldManager::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    const int pointerBytes = int(sizeof(void*));
    if (collidables.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "Collidables", collidables.begin(),
                            collidables.getSize() * pointerBytes, collidables.getCapacity() * pointerBytes);
    // Reported before the tree test, since it does not depend on a tree being there.
    if (mediator)
        collector->addReferencedObject("Mediator", mediator, false);
    if (!tree)
        return;
    const int treeBytes = int(sizeof(hkKdTree));
    collector->addChunk(hkStatisticsCollector::MEMORY_NORMAL, "KdTree", tree, treeBytes,
                        hkMemoryGetAllocatedSize(treeBytes));
    const int nodeBytes = int(sizeof(hkKdTreeNode));
    const int primitiveBytes = int(sizeof(hkKdTreePrimitive));
    if (tree->nodes.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "KdTreeNodes", tree->nodes.begin(),
                            tree->nodes.getSize() * nodeBytes, tree->nodes.getCapacity() * nodeBytes);
    if (tree->primitives.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "KdTreePrimitives", tree->primitives.begin(),
                            tree->primitives.getSize() * primitiveBytes,
                            tree->primitives.getCapacity() * primitiveBytes);
}
