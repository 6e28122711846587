#include "Collide/Query/Job/hkpRayCastQueryJobs.h"

#include "Collide/Query/Job/hkKdTreeBuildJobs.h"

namespace {

const hkJobQueue::ProcessJobFunc rayCastQueryJobFunctions[HK_RAYCAST_QUERY_NUM_SUBTYPES] = {
    nullptr,
    nullptr,
    nullptr,
    hkKdTreeFastBuildJobFunc,
    hkKdTreeBuildDistributedJobFunc,
    hkKdTreeBuildDistributedSubJobFunc,
    hkKdTreeBuildSetupJobFunc,
    hkKdTreeBuildCoordinatorJobFunc,
};

} // namespace

void hkpRegisterRayCastQueryJobFunctions(hkJobQueue& queue) {
    queue.registerJobHandler(HK_JOB_TYPE_RAYCAST_QUERY, rayCastQueryJobFunctions, HK_RAYCAST_QUERY_NUM_SUBTYPES,
                             hkpRayCastQueryJobSplit, hkpRayCastQueryJobFinish);
}

int hkpRayCastQueryJobSplit(hkJobQueue&, hkJobQueue::SharedData&, hkJobQueue::JobQueueEntry&,
                            hkJobQueue::JobQueueEntry&) {
    return 0;
}

int hkpRayCastQueryJobFinish(hkJobQueue&, hkJobQueue::SharedData&, const hkJobQueue::JobQueueEntry& finishedJob,
                             hkJobQueue::JobQueueEntry& followUp, hkJobQueue::JobPriority& followUpPriority) {
    const auto& header = hkpQueryJobCast<hkpRayCastQueryJobHeader>(finishedJob);
    if (header.m_jobSubType >= HK_KD_TREE_JOB_FAST_BUILD)
        return hkKdTreeBuildJobFinish(finishedJob, followUp, followUpPriority);
    if (--*header.m_pendingJobs == 0)
        hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
    return 1;
}
