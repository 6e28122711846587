#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"

bool hkpRunsIslandChainInOneJob(const hkpIslandTaskHeader& header) {
    return !header.solveAsOneStream && header.numJacobianTasks == 1 &&
           header.numEntities <= HK_DYNAMICS_JOB_ENTITIES_PER_PART;
}

bool hkpIntegratesMotionsInPassTail(const hkpIslandTaskHeader& header) {
    return !header.solveAsOneStream && !hkpRunsIslandChainInOneJob(header);
}

void hkpRunIslandChain(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry first,
                       hkJobQueue::JobQueueEntry& broadPhase) {
    hkJobQueue::JobQueueEntry queued = first;
    for (bool more = true; more;) {
        hkJobQueue::JobQueueEntry part;
        more = hkpCutDynamicsJob(queue, queued, part) == 1;
        hkpRunDynamicsJobWork(data, part);
        hkJobQueue::JobQueueEntry followUp;
        if (hkpFinishDynamicsJobPart(queue, part, followUp) != 0)
            continue;
        // A follow-up comes only from a job's last part, except the broad phase: the island's export entry may
        // still hold parts when its last integrate part finishes.
        if (hkpJobAs<hkpDynamicsJob>(followUp).m_jobSubType == DYNJOB_BROAD_PHASE) {
            broadPhase = followUp;
        } else {
            queued = followUp;
            more = true;
        }
    }
}
