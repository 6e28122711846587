#pragma once
// The simulation kind whose steps run as jobs on several threads: initMtStep starts a step on the calling thread
// and queues one integrate job for every active island, the caller and a thread pool work through the islands'
// job chains (integrate, solve, broad phase, narrow phase), and finishMtStep ends the step on the calling thread.
//
// While the jobs run, a new pair of two bodies of different islands would join islands that other jobs are
// working on: such pairs are collected instead and turned into agents by finishMtStep, in uid order, after their
// islands are merged.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultithreadConfig.h"

class hkCriticalSection;
class hkJobQueue;
class hkThreadPool;
class hkpMultiThreadedSimulation;

class hkpMultiThreadedSimulation : public hkpContinuousSimulation {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    using MultithreadConfig = hkpMultithreadConfig;

    // Entity pairs of the world's broad phase; between initMtStep and finishMtStep those of two islands wait.
    class MtEntityEntityBroadPhaseListener : public hkpBroadPhaseListener {
    public:
        explicit MtEntityEntityBroadPhaseListener(hkpMultiThreadedSimulation* s) : simulation(s) {}
        void addPair(hkpBroadPhasePair& pair) override;
        // The pair's agent goes with its pending time-of-impact events.
        void removePair(hkpBroadPhasePair& pair) override;

        hkpMultiThreadedSimulation* simulation;
    };

    // Pairs with a phantom, and pairs with a border face: the world's own listeners' work, done under the
    // simulation's phantomLock, since the broad-phase jobs of several islands report pairs of one phantom.
    class MtPhantomBroadPhaseListener : public hkpBroadPhaseListener {
    public:
        explicit MtPhantomBroadPhaseListener(hkCriticalSection* lock) : criticalSection(lock) {}
        void addPair(hkpBroadPhasePair& pair) override;
        void removePair(hkpBroadPhasePair& pair) override;

        hkCriticalSection* criticalSection;
    };
    class MtBroadPhaseBorderListener : public hkpBroadPhaseListener {
    public:
        explicit MtBroadPhaseBorderListener(hkCriticalSection* lock) : criticalSection(lock) {}
        void addPair(hkpBroadPhasePair& pair) override;
        void removePair(hkpBroadPhasePair& pair) override;

        hkCriticalSection* criticalSection;
    };

    // Makes the world's broad phase lock itself and takes the entity, phantom and border slots of its dispatcher;
    // the destructor gives the slots back.
    explicit hkpMultiThreadedSimulation(hkpWorld* world);
    ~hkpMultiThreadedSimulation() override;

    // Single-threaded start of a step over [currentPsiTime, currentPsiTime + deltaTime]: maintenance without island
    // splits, dirty islands, actions (when the world applies them here) and one integrate job for every active
    // island (none without a queue). The world stays critical-operations locked until finishMtStep.
    void initMtStep(hkJobQueue* jobQueue, hkReal deltaTime);
    // Single-threaded end: the islands a split made, the collected inter-island pairs, the clock and the
    // post-collide listeners. With a job queue and a pool the pool helps until the step's last jobs are done; both
    // may be null.
    void finishMtStep(hkJobQueue* jobQueue, hkThreadPool* threadPool);

    // While finishMtStep advances the clock through the impacts (jobQueue set), the pairs of bodies an impact moved
    // are collided as narrow-phase jobs on the queue, and their constraint changes reach the island after the jobs;
    // otherwise as the continuous simulation collides them.
    void collideEntitiesNarrowPhaseToi(hkpEntity** entities, int numEntities, const hkpProcessCollisionInput& input,
                                       hkpPsiCollisionMap& psiMap) override;
    // The frame-marker collision, island by island: each active island's pairs as jobs, the fixed island's here.
    void recollideEntitiesAtPsi(const hkpProcessCollisionInput& input, hkpPsiCollisionMap& psiMap) override;
    // With qualityOverride every pair runs at the quality the impact handling collides with; without, each at its own,
    // and the impacts found are queued.
    void collideAgentsNarrowPhaseToi(hkpAgentNnEntry** entries, int numEntries, const hkpProcessCollisionInput& input,
                                     hkpSimulationIsland* island, bool qualityOverride) override;

    virtual void getMultithreadConfig(MultithreadConfig& config) const;
    virtual void setMultithreadConfig(const MultithreadConfig& config);

    MtEntityEntityBroadPhaseListener entityEntityListener;
    MtPhantomBroadPhaseListener phantomListener;
    MtBroadPhaseBorderListener borderListener;
    // The slot's listener before this simulation took it.
    hkpBroadPhaseListener* previousEntityEntityListener;
    // The same for the phantom slots (entity-phantom, phantom-entity, phantom-phantom) and then the border slots
    // (entity, phantom and border with a border, in both orders).
    hkpBroadPhaseListener* previousPairListeners[8];
    bool collectInterIslandPairs;
    hkArray<hkpBroadPhasePair> addedInterIslandPairs;
    hkCriticalSection* addedPairsLock;
    hkArray<hkpBroadPhasePair> removedInterIslandPairs;
    hkCriticalSection* removedPairsLock;
    MultithreadConfig multithreadConfig;
    hkInt32 numActiveIslandsAtStepStart;
    hkInt32 numInactiveIslandsAtStepStart;
    hkJobQueue* jobQueue; // null outside finishMtStep's time-of-impact phase
    hkCriticalSection* toiEventsLock;
    // Held by the phantom and border listeners while they change overlaps.
    hkCriticalSection* phantomLock;
};
