#pragma once
// The collision query jobs (type 2): box queries against a MOPP code, closest points between given pairs or
// between collidables and the world, linear casts between given pairs or against the world, and box queries
// against kd-trees. Results go into caller buffers named by the commands; a full buffer keeps the nearest points.
// The caller sets every command's numResults to 0 and the job's pendingJobs to the number of pieces the job will
// be split into (1000000 for one world closest-points job, which counts the pair jobs it queues itself).
#include "Collide/Agent/hkContactPoint.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Job/hkpQueryJob.h"
#include "Collide/Shape/hkpShapeKey.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

class hkKdTree;
class hkpCollidable;
class hkpCollidableCollidableFilter;

enum hkpCollisionQueryJobSubType {
    HK_COLLISION_QUERY_MOPP_AABB = 0,
    HK_COLLISION_QUERY_PAIR_GET_CLOSEST_POINTS = 1,
    HK_COLLISION_QUERY_WORLD_GET_CLOSEST_POINTS = 2,
    HK_COLLISION_QUERY_PAIR_LINEAR_CAST = 3,
    HK_COLLISION_QUERY_WORLD_LINEAR_CAST = 4,
    HK_COLLISION_QUERY_KD_TREE_AABB = 5,
    HK_COLLISION_QUERY_NUM_SUBTYPES = 7,
};

// Keys a MOPP box command's buffer holds, the -1 end included.
inline constexpr int HK_MOPP_AABB_QUERY_RESULTS_CAPACITY = 4096;
// Points a pair command gathers before they are copied out; larger capacities are treated as this.
inline constexpr int HK_PAIR_QUERY_MAX_RESULTS = 16;
// What a world closest-points job adds to pendingJobs while it runs, so that the pair jobs it queues cannot
// complete the query before it has counted them.
inline constexpr int HK_WORLD_CLOSEST_POINTS_PENDING_BIAS = 1000000;
// Pair commands per pair job that a world closest-points job queues.
inline constexpr int HK_WORLD_CLOSEST_POINTS_PAIRS_PER_JOB = 256;

inline constexpr int HK_MOPP_AABB_QUERY_OVERFLOW_WARNING_ID = 0x3A7B19C2;

// A point with the outermost collidables of both bodies and the shape keys of the two leaf bodies.
struct hkpRootCdPoint {
    hkContactPoint m_contact;
    const hkpCollidable* m_rootCollidableA;
    hkpShapeKey m_shapeKeyA;
    const hkpCollidable* m_rootCollidableB;
    hkpShapeKey m_shapeKeyB;
};

struct hkpMoppAabbQueryCommand {
    hkAabb m_aabb;
    // HK_MOPP_AABB_QUERY_RESULTS_CAPACITY keys: those of the leaves the box overlaps, then -1.
    hkpShapeKey* m_results;
};

// Closest points between two collidables. Commands with the same sharedCount write into one results array:
// each reserves its points there, and writes nothing when they do not all fit.
struct hkpCollidablePairQuery {
    const hkpCollidable* m_collidableA;
    const hkpCollidable* m_collidableB;
    hkpRootCdPoint* m_results;
    int m_resultsCapacity;
    int m_numResults;
    int* m_sharedCount;
};

struct hkpWorldGetClosestPointsCommand {
    const hkpCollidable* m_collidable;
    hkpRootCdPoint* m_results;
    int m_resultsCapacity;
    // Also the shared count of the command's pairs.
    int m_numResults;
};

struct hkpPairLinearCastCommand {
    const hkpCollidable* m_collidableA;
    const hkpCollidable* m_collidableB;
    // The path of A (world space); A starts where its transform puts it.
    hkVector4 m_from;
    hkVector4 m_to;
    hkpRootCdPoint* m_results;
    int m_resultsCapacity;
    int m_numResults;
    // Or null: points within the tolerance at the start.
    hkpRootCdPoint* m_startResults;
    int m_startResultsCapacity;
    int m_numStartResults;
};

struct hkpWorldLinearCastCommand {
    hkpWorldLinearCastInput m_input;
    const hkpCollidable* m_collidable;
    hkpRootCdPoint* m_results;
    int m_resultsCapacity;
    int m_numResults;
};

struct hkpKdTreeAabbCommand {
    hkAabb m_aabb;
    int m_resultsCapacity;
    // Primitive ids (collidable serials).
    hkUint32* m_results;
    int m_numResults;
};

struct hkpMoppAabbQueryJob : hkpCollisionQueryJobHeader {
    // The code's offset and scale, its bytes and their count (reads are checked against it).
    hkpMoppCodeRecord m_moppCode;
    int m_numCommandsPerTask;
    hkpMoppAabbQueryCommand* m_commands;
    int m_numCommands;
};

struct hkpPairGetClosestPointsJob : hkpCollisionQueryJobHeader {
    // (m)
    hkReal m_tolerance;
    int m_numCommandsPerTask;
    hkpCollidablePairQuery* m_commands;
    int m_numCommands;
};

struct hkpWorldGetClosestPointsJob : hkpCollisionQueryJobHeader {
    const hkpBroadPhase* m_broadPhase;
    // (m)
    hkReal m_tolerance;
    // Or null: room for the pairs handed to follow-up pair jobs. Without room the pairs run at once.
    hkpCollidablePairQuery* m_pairBuffer;
    int m_pairBufferCapacity;
    hkpWorldGetClosestPointsCommand* m_commands;
    int m_numCommands;
    int m_numSpawnedJobs;
};

struct hkpPairLinearCastJob : hkpCollisionQueryJobHeader {
    // (m)
    hkReal m_tolerance;
    // (m)
    hkReal m_extraPenetrationLimit;
    hkpCollisionAgentConfig m_agentConfig;
    int m_numCommandsPerTask;
    hkpPairLinearCastCommand* m_commands;
    int m_numCommands;
};

struct hkpWorldLinearCastJob : hkpCollisionQueryJobHeader {
    int m_numCommandsPerTask;
    hkpWorldLinearCastCommand* m_commands;
    int m_numCommands;
    const hkpBroadPhase* m_broadPhase;
};

struct hkpKdTreeAabbJob : hkpCollisionQueryJobHeader {
    hkpKdTreeAabbCommand* m_commands;
    int m_numCommands;
    int m_numTrees;
    // Absent trees are null.
    const hkKdTree* m_trees[4];
};

// Headers set (type 2, subtype, size, marker), everything else zero.
void hkpInitMoppAabbQueryJob(hkpMoppAabbQueryJob& job);
void hkpInitPairGetClosestPointsJob(hkpPairGetClosestPointsJob& job);
void hkpInitWorldGetClosestPointsJob(hkpWorldGetClosestPointsJob& job);
void hkpInitPairLinearCastJob(hkpPairLinearCastJob& job);
void hkpInitWorldLinearCastJob(hkpWorldLinearCastJob& job);
void hkpInitKdTreeAabbJob(hkpKdTreeAabbJob& job);

// Collects into a fixed buffer, keeping the points of smallest distance once it is full, and lowers the
// early-out distance to the smallest distance seen.
class hkpFixedBufferCdPointCollector : public hkpCdPointCollector {
public:
    hkpFixedBufferCdPointCollector(hkpRootCdPoint* buffer, int bufferCapacity)
        : results(buffer), nextFree(buffer), capacity(bufferCapacity) {}
    void addCdPoint(const hkpCdPoint& point) override;

    hkpRootCdPoint* results;
    hkpRootCdPoint* nextFree;
    int capacity;
    int count = 0;
};

// The broad-phase side of a world linear-cast command: each collidable the swept box meets, other than the moving
// one and shape-less ones, is cast against when the filter (if any) allows the pair.
class hkCpuWorldLinearCastCollector : public hkpBroadPhaseCastCollector {
public:
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) override;

    const hkpCollidableCollidableFilter* filter = nullptr;
    hkpCdPointCollector* hitCollector = nullptr;
    const hkpCollidable* movingCollidable = nullptr;
    hkpShapeType movingShapeType = HK_SHAPE_INVALID;
    hkpLinearCastAgentInput agentInput;
};

// Runs pair commands on the calling thread with the dispatcher and filter of collisionInput and the given
// tolerance (m).
void hkpCollQueryPairClosestPointsKernel(const hkpCollisionInput& collisionInput, hkReal tolerance,
                                         hkpCollidablePairQuery* commands, int numCommands);

hkJobQueue::JobStatus hkpMoppAabbQueryJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpPairGetClosestPointsJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpWorldGetClosestPointsJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpPairLinearCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpWorldLinearCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkpKdTreeAabbJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);

void hkpRegisterCollisionQueryJobFunctions(hkJobQueue& queue);

int hkpCollisionQueryJobSplit(hkJobQueue& queue, hkJobQueue::SharedData& data, hkJobQueue::JobQueueEntry& queuedJob,
                              hkJobQueue::JobQueueEntry& jobOut);
int hkpCollisionQueryJobFinish(hkJobQueue& queue, hkJobQueue::SharedData& data,
                               const hkJobQueue::JobQueueEntry& finishedJob, hkJobQueue::JobQueueEntry& followUp,
                               hkJobQueue::JobPriority& followUpPriority);
