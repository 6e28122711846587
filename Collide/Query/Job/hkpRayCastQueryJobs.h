#pragma once
// The ray-cast query jobs (type 3): ray casts against given collidables, through the world's broad phase and
// through kd-trees, and the kd-tree build jobs. Registration gives the queue the function table, the split step
// that deals a batched job out in pieces and the finish step that counts the pieces down. Results go into caller
// buffers named by the commands; a full buffer keeps the nearest hits. The caller sets every command's numResults
// to 0 and the job's pendingJobs to the number of pieces it will be split into.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/KdTree/hkKdTreeCastCollector.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Query/Job/hkpQueryJob.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

class hkKdTree;
class hkpCollidable;
class hkpCollisionFilter;
class hkUint64HashMap;
struct hkpCollisionInput;

enum hkpRayCastQueryJobSubType {
    HK_RAYCAST_QUERY_SHAPE_RAYCAST = 0,
    HK_RAYCAST_QUERY_WORLD_RAYCAST = 1,
    HK_RAYCAST_QUERY_KD_TREE_RAYCAST = 2,
    HK_RAYCAST_QUERY_NUM_SUBTYPES = 8,
};

// A ray (world space) against given collidables.
struct hkpShapeRayCastCommand {
    hkpShapeRayInput m_rayInput;
    const hkpCollidable* const* m_collidables;
    int m_numCollidables;
    hkpWorldRayHit* m_results;
    int m_resultsCapacity;
    int m_numResults;
    // Every hit goes through the shapes' collector casts (all hits, key paths of nested bodies), not only the
    // nearest per collidable.
    hkBool m_useCollector;
};

struct hkpWorldRayCastCommand {
    hkpWorldRayInput m_rayInput;
    hkpWorldRayHit* m_results;
    int m_resultsCapacity;
    int m_numResults;
    hkBool m_useCollector;
};

struct hkpKdTreeRayCastCommand {
    hkpWorldRayInput m_rayInput;
    // A hit is stored with fraction 0, which ends the walk once the buffer is full.
    hkBool m_stopAtFirstHit;
    hkpWorldRayHit* m_results;
    int m_resultsCapacity;
    int m_numResults;
};

// Four rays cast together; results holds four hits, one per ray.
struct hkpKdTreeRayBundleCastCommand {
    hkpWorldRayInput m_rayInput[4];
    hkBool m_stopAtFirstHit;
    hkpWorldRayHit* m_results;
    // 1 when the ray hit.
    int m_rayHit[4];
};

struct hkpShapeRayCastJob : hkpRayCastQueryJobHeader {
    int m_numCommandsPerTask;
    hkpShapeRayCastCommand* m_commands;
    int m_numCommands;
};

struct hkpWorldRayCastJob : hkpRayCastQueryJobHeader {
    int m_numCommandsPerTask;
    hkpWorldRayCastCommand* m_commands;
    int m_numCommands;
    // Its filter is asked about every collidable.
    const hkpCollisionInput* m_collisionInput;
    const hkpBroadPhase* m_broadPhase;
};

struct hkpKdTreeRayCastJob : hkpRayCastQueryJobHeader {
    int m_numCommandsPerTask;
    hkpKdTreeRayCastCommand* m_commands;
    int m_numCommands;
    hkpKdTreeRayBundleCastCommand* m_bundleCommands;
    int m_numBundleCommands;
    int m_numTrees;
    const hkKdTree* m_trees[4];
    // Or null. Asked about every collidable, and about the children of shape collections for a ray that asks for
    // the shape-collection filter, as the world ray-cast job does.
    const hkpCollisionFilter* m_filter;
    // Primitive id (collidable serial) to collidable, built with the trees; an id with no entry is skipped.
    const hkUint64HashMap* m_primitiveLookup;
};

// Headers set (type 3, subtype, size, marker), everything else zero.
void hkpInitShapeRayCastJob(hkpShapeRayCastJob& job);
void hkpInitWorldRayCastJob(hkpWorldRayCastJob& job);
void hkpInitKdTreeRayCastJob(hkpKdTreeRayCastJob& job);

// Collects into a fixed buffer, keeping the nearest hits once it is full. The early-out fraction stays 1.
class hkpFixedBufferRayHitCollector : public hkpRayHitCollector {
public:
    hkpFixedBufferRayHitCollector(hkpWorldRayHit* buffer, int bufferCapacity)
        : results(buffer), nextFree(buffer), capacity(bufferCapacity) {}
    void addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) override;

    hkpWorldRayHit* results;
    hkpWorldRayHit* nextFree;
    int capacity;
    int count = 0;
    // Reported as the root of every hit, or null for the outermost body of the hit's chain.
    const hkpCollidable* rootOverride = nullptr;
};

// The broad-phase side of a world ray-cast command.
class hkCpuWorldRayCastCollector : public hkpBroadPhaseCastCollector {
public:
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) override;

    const hkpCollisionFilter* filter = nullptr;
    hkpWorldRayCastCommand* command = nullptr;
    hkpShapeRayInput shapeInput;
    hkpFixedBufferRayHitCollector* fixedCollector = nullptr;
};

// One kd-tree ray command's hits: keep-nearest into the command's results.
class hkKdTreeCpuBroadphaseCastCollector : public hkKdTreeCastCollector {
public:
    void addPrimitive(hkBool& hitOut, hkUint32 primitiveId) override;
    void hasHit(hkBool& hitOut) const override { hitOut = hit; }
    hkReal getEarlyOutHitFraction() const override { return earlyOut; }

    const hkpCollisionFilter* filter = nullptr;
    const hkUint64HashMap* lookup = nullptr;
    hkReal earlyOut = 1.0f;
    hkBool hit = false;
    hkpKdTreeRayCastCommand* command = nullptr;
};

class hkKdTreeCpuBroadphaseBundleCastCollector : public hkKdTreeBundleCastCollector {
public:
    void addPrimitive(hkUint32 primitiveId, int rayMask) override;
    void getEarlyOutHitFractions(hkVector4& fractionsOut) const override;

    const hkpCollisionFilter* filter = nullptr;
    const hkUint64HashMap* lookup = nullptr;
    hkpKdTreeRayBundleCastCommand* command = nullptr;
    hkBool hit[4] = {false, false, false, false};
};

hkJobQueue::JobStatus hkpShapeRayCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpWorldRayCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpKdTreeRayCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);

void hkpRegisterRayCastQueryJobFunctions(hkJobQueue& queue);

int hkpRayCastQueryJobSplit(hkJobQueue& queue, hkJobQueue::SharedData& data, hkJobQueue::JobQueueEntry& queuedJob,
                            hkJobQueue::JobQueueEntry& jobOut);
int hkpRayCastQueryJobFinish(hkJobQueue& queue, hkJobQueue::SharedData& data,
                             const hkJobQueue::JobQueueEntry& finishedJob, hkJobQueue::JobQueueEntry& followUp,
                             hkJobQueue::JobPriority& followUpPriority);
