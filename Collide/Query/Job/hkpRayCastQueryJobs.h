#pragma once
// The ray-cast query jobs (type 3): ray casts against given collidables, through the world's broad phase and
// through kd-trees, and the kd-tree build jobs. Registration gives the queue the function table, the split step
// that deals a batched job out in pieces and the finish step that counts the pieces down.
#include "Collide/Query/Job/hkpQueryJob.h"

enum hkpRayCastQueryJobSubType {
    HK_RAYCAST_QUERY_SHAPE_RAYCAST = 0,
    HK_RAYCAST_QUERY_WORLD_RAYCAST = 1,
    HK_RAYCAST_QUERY_KD_TREE_RAYCAST = 2,
    HK_RAYCAST_QUERY_NUM_SUBTYPES = 8,
};

void hkpRegisterRayCastQueryJobFunctions(hkJobQueue& queue);

int hkpRayCastQueryJobSplit(hkJobQueue& queue, hkJobQueue::SharedData& data, hkJobQueue::JobQueueEntry& queuedJob,
                            hkJobQueue::JobQueueEntry& jobOut);
int hkpRayCastQueryJobFinish(hkJobQueue& queue, hkJobQueue::SharedData& data,
                             const hkJobQueue::JobQueueEntry& finishedJob, hkJobQueue::JobQueueEntry& followUp,
                             hkJobQueue::JobPriority& followUpPriority);
