/*
 * Casts rays against listed collidables, a broad phase or kd-trees, a batch of commands per job.
 * Each ray is moved into the space of a candidate's shape and cast there, and hits go into the
 * command's own buffer, which keeps the nearest once it is full. For the broad phase and the
 * trees, a collector sits between the walk and the shapes: it filters candidates, casts, and gives
 * back a fraction that can shorten the walk. The split step cuts queued jobs into pieces, and the
 * finish step counts them down until the last one signals. Kd-tree build jobs share the job type
 * and are handed on to their own functions.
 */
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/KdTree/hkKdTreeCast.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Job/hkKdTreeBuildJobs.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

namespace {

// Indexed by job subtype, so the order must follow the subtype values: the three ray casts first,
// then the kd-tree builds.
const hkJobQueue::ProcessJobFunc rayCastQueryJobFunctions[HK_RAYCAST_QUERY_NUM_SUBTYPES] = {
    hkpShapeRayCastJobFunc,
    hkpWorldRayCastJobFunc,
    hkpKdTreeRayCastJobFunc,
    hkKdTreeFastBuildJobFunc,
    hkKdTreeBuildDistributedJobFunc,
    hkKdTreeBuildDistributedSubJobFunc,
    hkKdTreeBuildSetupJobFunc,
    hkKdTreeBuildCoordinatorJobFunc,
};

// Both end points go through the same inverse transform, so a hit fraction means the same point of
// the ray in shape space and in world space. That is why fractions from different collidables can
// be compared directly.
void rayCastToShapeSpace(const hkTransform& transform, const hkVector4& from, const hkVector4& to,
                         hkpShapeRayInput& out) {
    out.from.setTransformedInversePos(transform, from);
    out.to.setTransformedInversePos(transform, to);
    out.from(3) = 0.0f;
    out.to(3) = 0.0f;
}

// A plain shape-space hit stored in a world record: normal to world space, root collidable set.
void rayCastStoreHit(hkpWorldRayHit& record, const hkpRayHit& hit, const hkpCollidable& collidable) {
    // The whole hit is copied first, because this also copies the shape-space normal; the rotated
    // normal must be written after it.
    static_cast<hkpRayHit&>(record) = hit;
    record.normal.setRotatedDir(collidable.getTransform().getRotation(), hit.normal);
    record.normal(3) = 0.0f;
    record.rootCollidable = &collidable;
}

// Keep-nearest insertion of a plain hit into a command's buffer; the slot, or null when dropped.
hkpWorldRayHit* rayCastInsertNearest(hkpWorldRayHit* results, int& count, int capacity, hkReal fraction,
                                     hkReal& replacedOut) {
    // With capacity 2 and stored fractions 0.3 and 0.7, a hit at 0.5 overwrites the 0.7 record and
    // replacedOut becomes 0.7. Another hit at 0.5 is then dropped, since only a strictly nearer
    // hit displaces one. The records are not sorted by fraction.
    const int slot = hkpKeepNearestSlot(
        count, capacity, fraction, [results](int i) { return results[i].hitFraction; }, replacedOut);
    return slot < 0 ? nullptr : results + slot;
}

// Fraction 1.0 stands for no hit, the full length of the ray, and the invalid first key marks an
// empty key path.
void rayCastResetHit(hkpRayHit& hit) {
    hit.hitFraction = 1.0f;
    hit.extraInfo = -1;
    hit.shapeKeys[0] = HK_INVALID_SHAPE_KEY;
    hit.shapeKeyIndex = 0;
}

void rayCastResetWorldHit(hkpWorldRayHit& hit) {
    rayCastResetHit(hit);
    hit.rootCollidable = nullptr;
}

} // namespace

void hkpInitShapeRayCastJob(hkpShapeRayCastJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_RAYCAST_QUERY, HK_RAYCAST_QUERY_SHAPE_RAYCAST);
}
void hkpInitWorldRayCastJob(hkpWorldRayCastJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_RAYCAST_QUERY, HK_RAYCAST_QUERY_WORLD_RAYCAST);
}
void hkpInitKdTreeRayCastJob(hkpKdTreeRayCastJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_RAYCAST_QUERY, HK_RAYCAST_QUERY_KD_TREE_RAYCAST);
}

// Called by shapes that report hits themselves, possibly several for one collidable. The normal is
// stored as it arrives, without the rotation rayCastStoreHit applies, and the key path is built
// from the reporting body, cut to HK_MAX_SHAPE_KEY_PATH. A dropped hit changes nothing.
void hkpFixedBufferRayHitCollector::addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) {
    hkReal replaced;
    hkpWorldRayHit* slot = rayCastInsertNearest(results, count, capacity, hit.hitFraction, replaced);
    if (!slot)
        return;
    nextFree = results + count;
    slot->hitFraction = hit.hitFraction;
    slot->normal = hit.normal;
    slot->extraInfo = hit.extraInfo;
    slot->rootCollidable = rootOverride ? rootOverride : cdBody.getRootCollidable();
    slot->shapeKeyIndex = hkpGetShapeKeyPath(slot->shapeKeys, HK_MAX_SHAPE_KEY_PATH, cdBody);
}

// Runs once for each collidable the broad-phase walk reports. It casts the command's ray against
// the shape and returns the fraction up to which the walk is still of interest. Without a filter
// every collidable with a shape is tried.
hkReal hkCpuWorldRayCastCollector::addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) {
    const hkpCollidable* collidable = hkpGetHandleCollidable(handle);
    hkpWorldRayCastCommand& cmd = *command;
    if (collidable->shape && !(filter && !filter->isCollisionEnabled(cmd.m_rayInput, *collidable))) {
        rayCastToShapeSpace(collidable->getTransform(), cmd.m_rayInput.from, cmd.m_rayInput.to, shapeInput);
        shapeInput.filterInfo = cmd.m_rayInput.collisionFilterInfo;
        if (fixedCollector) {
            collidable->shape->castRayWithCollector(shapeInput, *collidable, *fixedCollector);
            // The collector keeps its own count from 0, so it is copied to the command after each
            // collidable; the return line below depends on it. The plain path instead counts on
            // from the command's value, which therefore has to start at 0.
            cmd.m_numResults = fixedCollector->count;
        } else {
            hkpRayHit hit;
            rayCastResetHit(hit);
            if (collidable->shape->castRay(shapeInput, hit)) {
                hkReal replaced;
                if (hkpWorldRayHit* slot = rayCastInsertNearest(cmd.m_results, cmd.m_numResults,
                                                                cmd.m_resultsCapacity, hit.hitFraction, replaced))
                    rayCastStoreHit(*slot, hit, *collidable);
            }
        }
    }
    // With room for one hit only, the walk need not go beyond it.
    return cmd.m_resultsCapacity == 1 && cmd.m_numResults == 1 ? cmd.m_results[0].hitFraction : 1.0f;
}

// Handles one tree primitive: the id is turned into a collidable, and a failed lookup or a
// rejected collidable counts as no hit. hitOut is true only when the hit was stored, not when a
// full buffer dropped it.
void hkKdTreeCpuBroadphaseCastCollector::addPrimitive(hkBool& hitOut, hkUint32 primitiveId) {
    hitOut = false;
    const hkpCollidable* collidable = lookup ? hkpCollidableMediator::lookUpPrimitive(*lookup, primitiveId) : nullptr;
    hkpKdTreeRayCastCommand& cmd = *command;
    if (!collidable || collidable->forceCollideOntoPpu || !collidable->shape ||
        (filter && !filter->isCollisionEnabled(cmd.m_rayInput, *collidable)))
        return;
    hkpShapeRayInput shapeInput;
    rayCastToShapeSpace(collidable->getTransform(), cmd.m_rayInput.from, cmd.m_rayInput.to, shapeInput);
    shapeInput.filterInfo = cmd.m_rayInput.collisionFilterInfo;
    // The same filter also serves inside shape collections, but only when the command asks for it;
    // with no filter this stays null.
    shapeInput.rayShapeCollectionFilter = cmd.m_rayInput.useShapeCollectionFilter ? filter : nullptr;
    hkpRayHit local;
    rayCastResetHit(local);
    if (!collidable->shape->castRay(shapeInput, local))
        return;
    hkReal replaced;
    hkpWorldRayHit* slot =
        rayCastInsertNearest(cmd.m_results, cmd.m_numResults, cmd.m_resultsCapacity, local.hitFraction, replaced);
    if (!slot)
        return;
    rayCastStoreHit(*slot, local, *collidable);
    // The stored fraction becomes 0 in place of the real one, so no later hit can be strictly
    // nearer and displace this record. With a capacity of 1 it also becomes the early-out below.
    if (cmd.m_stopAtFirstHit)
        slot->hitFraction = 0.0f;
    // While free records remain, replaced is 1.0 and the walk is not shortened. Once full, it is
    // the fraction just overwritten, the largest in the buffer: replacing 0.9 in a buffer of 0.2,
    // 0.9 and 0.5 gives 0.9. The records left are no farther than that, so a hit that could still
    // be kept is not cut off.
    earlyOut = cmd.m_resultsCapacity == 1 ? slot->hitFraction : replaced;
    hit = true;
    hitOut = true;
}

// Casts four rays at once and keeps one nearest hit per ray, ray r writing only to m_results[r].
// The filter check, filter info and collection filter setting come from ray 0 alone, so the four
// rays of a command must agree on them.
void hkKdTreeCpuBroadphaseBundleCastCollector::addPrimitive(hkUint32 primitiveId, int rayMask) {
    const hkpCollidable* collidable = lookup ? hkpCollidableMediator::lookUpPrimitive(*lookup, primitiveId) : nullptr;
    hkpKdTreeRayBundleCastCommand& cmd = *command;
    if (!collidable || collidable->forceCollideOntoPpu || !collidable->shape ||
        (filter && !filter->isCollisionEnabled(cmd.m_rayInput[0], *collidable)))
        return;
    const hkTransform& transform = collidable->getTransform();
    hkpRayBundleInput bundle;
    for (int r = 0; r < 4; ++r) {
        hkVector4 from, to;
        from.setTransformedInversePos(transform, cmd.m_rayInput[r].from);
        to.setTransformedInversePos(transform, cmd.m_rayInput[r].to);
        for (int a = 0; a < 3; ++a) {
            // The layout is turned round: each vector holds one axis, with one ray per component.
            bundle.from[a](r) = from(a);
            bundle.to[a](r) = to(a);
        }
    }
    bundle.filterInfo = cmd.m_rayInput[0].collisionFilterInfo;
    bundle.rayShapeCollectionFilter = cmd.m_rayInput[0].useShapeCollectionFilter ? filter : nullptr;
    hkpRayHit local[4];
    for (hkpRayHit& h : local)
        rayCastResetHit(h);
    collidable->shape->castRayBundle(bundle, local, rayMask);
    for (int r = 0; r < 4; ++r) {
        // The local hits start at 1.0, so a ray that the shape left untouched is skipped here. A
        // ray that already has a hit takes only a strictly nearer one: against a stored 0.6, a hit
        // at 0.4 replaces it and another at 0.6 does not.
        if (!(local[r].hitFraction < 1.0f) || (hit[r] && !(local[r].hitFraction < cmd.m_results[r].hitFraction)))
            continue;
        rayCastStoreHit(cmd.m_results[r], local[r], *collidable);
        if (cmd.m_stopAtFirstHit)
            cmd.m_results[r].hitFraction = 0.0f;
        hit[r] = true;
    }
}

// Reads the live results, so every stored hit tightens its own ray's limit at once. The four
// fractions must be set to 1.0 before the walk starts, as the kd-tree job does.
void hkKdTreeCpuBroadphaseBundleCastCollector::getEarlyOutHitFractions(hkVector4& fractionsOut) const {
    const hkpWorldRayHit* r = command->m_results;
    fractionsOut.set(r[0].hitFraction, r[1].hitFraction, r[2].hitFraction, r[3].hitFraction);
}

// Tests a command's listed collidables one by one, with no broad phase and no collision filter
// check in this function. List entries must not be null, while collidables without a shape are
// passed over.
hkJobQueue::JobStatus hkpShapeRayCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryShapeRayCast");
    const hkpShapeRayCastJob& job = hkpQueryJobCast<hkpShapeRayCastJob>(entry);
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpShapeRayCastCommand& cmd = job.m_commands[c];
        hkpFixedBufferRayHitCollector collector(cmd.m_results, cmd.m_resultsCapacity);
        for (int i = 0; i < cmd.m_numCollidables; ++i) {
            const hkpCollidable* collidable = cmd.m_collidables[i];
            if (!collidable->shape)
                continue;
            // Copying the command's input carries its other settings along. The end points are
            // then rewritten from the world-space originals, so one collidable's transform never
            // builds on the previous one's.
            hkpShapeRayInput shapeInput = cmd.m_rayInput;
            rayCastToShapeSpace(collidable->getTransform(), cmd.m_rayInput.from, cmd.m_rayInput.to, shapeInput);
            if (cmd.m_useCollector) {
                collidable->shape->castRayWithCollector(shapeInput, *collidable, collector);
                continue;
            }
            hkpRayHit hit;
            rayCastResetHit(hit);
            if (!collidable->shape->castRay(shapeInput, hit))
                continue;
            hkReal replaced;
            if (hkpWorldRayHit* slot = rayCastInsertNearest(cmd.m_results, cmd.m_numResults, cmd.m_resultsCapacity,
                                                            hit.hitFraction, replaced))
                rayCastStoreHit(*slot, hit, *collidable);
        }
        if (cmd.m_useCollector)
            cmd.m_numResults = collector.count;
    }
    // The job reference is a view into entry, and this call may put the next job there, so nothing
    // may read job afterwards.
    return hkpQueryJobFinishAndNext(queue, entry);
}

hkJobQueue::JobStatus hkpWorldRayCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryWorldRayCast");
    const hkpWorldRayCastJob& job = hkpQueryJobCast<hkpWorldRayCastJob>(entry);
    const hkpCollisionFilter* filter = job.m_collisionInput ? job.m_collisionInput->filter : nullptr;
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpWorldRayCastCommand& cmd = job.m_commands[c];
        // Lets a caller read the first record even after a miss: it then holds fraction 1.0 and a
        // null root collidable. Further records are not reset, so m_numResults decides which of
        // them count.
        if (cmd.m_resultsCapacity > 0)
            rayCastResetWorldHit(cmd.m_results[0]);
        hkpFixedBufferRayHitCollector fixed(cmd.m_results, cmd.m_resultsCapacity);
        hkCpuWorldRayCastCollector collector;
        collector.filter = filter;
        collector.command = &cmd;
        collector.fixedCollector = cmd.m_useCollector ? &fixed : nullptr;
        // Set once per command, since addBroadPhaseHandle rewrites only the end points and the
        // filter info of shapeInput.
        collector.shapeInput.rayShapeCollectionFilter =
            cmd.m_rayInput.useShapeCollectionFilter && filter ? filter : nullptr;
        job.m_broadPhase->castRay(hkpMakeRayCastRequest(&cmd.m_rayInput, 1, nullptr), &collector, 0);
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

hkJobQueue::JobStatus hkpKdTreeRayCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeRayCast");
    const hkpKdTreeRayCastJob& job = hkpQueryJobCast<hkpKdTreeRayCastJob>(entry);
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpKdTreeRayCastCommand& cmd = job.m_commands[c];
        // One collector serves all trees of a command, so the early-out reached in one tree
        // carries over to the next, and the results are the nearest across all of them.
        hkKdTreeCpuBroadphaseCastCollector collector;
        collector.filter = job.m_filter;
        collector.lookup = job.m_primitiveLookup;
        collector.command = &cmd;
        for (int t = 0; t < job.m_numTrees; ++t) {
            if (!job.m_trees[t])
                continue;
            hkBool result;
            hkKdTreeCastRayIterative(result, *job.m_trees[t], cmd.m_rayInput.from, cmd.m_rayInput.to, collector);
        }
    }
    for (int c = 0; c < job.m_numBundleCommands; ++c) {
        hkpKdTreeRayBundleCastCommand& cmd = job.m_bundleCommands[c];
        // The collector reads these fractions as early-out limits and compares new hits with them,
        // so they must be set before the first tree. The other fields stay as they were for a ray
        // that misses; m_rayHit tells whether they are valid.
        for (int r = 0; r < 4; ++r)
            cmd.m_results[r].hitFraction = 1.0f;
        hkVector4 from[3], to[3];
        for (int r = 0; r < 4; ++r)
            for (int a = 0; a < 3; ++a) {
                from[a](r) = cmd.m_rayInput[r].from(a);
                to[a](r) = cmd.m_rayInput[r].to(a);
            }
        hkKdTreeCpuBroadphaseBundleCastCollector collector;
        collector.filter = job.m_filter;
        collector.lookup = job.m_primitiveLookup;
        collector.command = &cmd;
        for (int t = 0; t < job.m_numTrees; ++t) {
            if (!job.m_trees[t])
                continue;
            hkBool result;
            hkKdTreeCastRayBundle(result, *job.m_trees[t], from, to, collector);
        }
        for (int r = 0; r < 4; ++r)
            cmd.m_rayHit[r] = collector.hit[r] ? 1 : 0;
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

void hkpRegisterRayCastQueryJobFunctions(hkJobQueue& queue) {
    queue.registerJobHandler(HK_JOB_TYPE_RAYCAST_QUERY, rayCastQueryJobFunctions, HK_RAYCAST_QUERY_NUM_SUBTYPES,
                             hkpRayCastQueryJobSplit, hkpRayCastQueryJobFinish);
}

// Only counts are written to jobOut, never its command pointers, so it must arrive as a copy of
// the queued job. The queued job then moves past the commands dealt out. A result of 0 means this
// piece takes all that was left.
int hkpRayCastQueryJobSplit(hkJobQueue&, hkJobQueue::SharedData&, hkJobQueue::JobQueueEntry& queuedJob,
                            hkJobQueue::JobQueueEntry& jobOut) {
    switch (queuedJob.job().m_jobSubType) {
    case HK_RAYCAST_QUERY_SHAPE_RAYCAST:
        return hkpQueryJobSplitBatch(hkpQueryJobCast<hkpShapeRayCastJob>(queuedJob),
                                    hkpQueryJobCast<hkpShapeRayCastJob>(jobOut));
    case HK_RAYCAST_QUERY_WORLD_RAYCAST:
        return hkpQueryJobSplitBatch(hkpQueryJobCast<hkpWorldRayCastJob>(queuedJob),
                                    hkpQueryJobCast<hkpWorldRayCastJob>(jobOut));
    case HK_RAYCAST_QUERY_KD_TREE_RAYCAST: {
        hkpKdTreeRayCastJob& queued = hkpQueryJobCast<hkpKdTreeRayCastJob>(queuedJob);
        hkpKdTreeRayCastJob& out = hkpQueryJobCast<hkpKdTreeRayCastJob>(jobOut);
        // At least one command of each kind that remains, so every piece makes progress.
        const int singles = hkpQueryJobShare(queued.m_numCommandsPerTask);
        // A bundle holds four rays, so its share is a quarter. With 8 commands per task, 20 single
        // and 5 bundle commands go out as 8 and 2, 8 and 2, then 4 and 1: three pieces. With 2 per
        // task the quarter rounds to 0 and is raised to 1.
        const int bundles = hkpQueryJobShare(queued.m_numCommandsPerTask / 4);
        out.m_numCommands = queued.m_numCommands < singles ? queued.m_numCommands : singles;
        out.m_numBundleCommands = queued.m_numBundleCommands < bundles ? queued.m_numBundleCommands : bundles;
        queued.m_commands += out.m_numCommands;
        queued.m_numCommands -= out.m_numCommands;
        queued.m_bundleCommands += out.m_numBundleCommands;
        queued.m_numBundleCommands -= out.m_numBundleCommands;
        return queued.m_numCommands > 0 || queued.m_numBundleCommands > 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Each finished piece takes one off the count, and the piece that brings it to 0 signals the
// query. With three pieces it goes 3, 2, 1, 0, so a starting count that differs from the number of
// pieces would signal early or not at all.
int hkpRayCastQueryJobFinish(hkJobQueue&, hkJobQueue::SharedData&, const hkJobQueue::JobQueueEntry& finishedJob,
                             hkJobQueue::JobQueueEntry& followUp, hkJobQueue::JobPriority& followUpPriority) {
    const auto& header = hkpQueryJobCast<hkpRayCastQueryJobHeader>(finishedJob);
    // Relies on the build subtypes being numbered after the ray casts. Builds leave here before
    // the countdown and have their own finish step, which may use the follow-up job.
    if (header.m_jobSubType >= HK_KD_TREE_JOB_FAST_BUILD)
        return hkKdTreeBuildJobFinish(finishedJob, followUp, followUpPriority);
    // A plain decrement is enough because finish steps run under the queue's lock.
    if (--*header.m_pendingJobs == 0)
        hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
    return 1;
}
