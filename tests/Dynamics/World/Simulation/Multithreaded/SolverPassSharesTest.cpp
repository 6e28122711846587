// The tasks of a solver pass are placed in shares, each preferred by one thread. Through a pass, a pile's bodies must
// mostly meet their rows in one share (each move takes a body's record to another core), every share must hold a
// fair part of the rows (or one thread solves most of the pass while the others take what it leaves), and on any
// thread count every thread must prefer some share and every share some thread.
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/WorldOwningTestContext.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr int MAX_SHARERS = 8;

// The rows of a pass and where they go when `sharers` threads share it, read from the island's tasks as its first
// pass of a step opens.
struct SharesLook {
    int tasks = 0;
    int rows = 0;
    int moves = 0; // rows whose body's row before (in the pass, or the pass before) is in another share
    int mostTaskRows = 0;
    std::array<int, MAX_SHARERS> rowsPerShare{};
};

std::array<SharesLook, MAX_SHARERS + 1> sharesLooks; // by the count of sharers
bool sharesLooking = false;

int sharesSlotOf(const hkpSolverBatchTask& task, int sharers) {
    int slot = 0;
    while (slot < sharers - 1 && !hkpSolverBatchShareIsOwn(task.m_shareGroup, slot, sharers))
        ++slot;
    return slot;
}

SharesLook sharesLookAt(const hkpIslandTaskHeader& header, int sharers) {
    SharesLook look;
    std::vector<int> first(size_t(header.numEntities) + 1, -1), last(first);
    for (const hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next) {
        ++look.tasks;
        const int share = sharesSlotOf(*t, sharers);
        const hkpJacobianTask& j = *t->m_jacobianTask;
        const int rowsBefore = look.rows;
        for (int i = 0; i < j.m_numConstraints; ++i)
            for (const int body : {int(j.m_entries[i].m_bodyRecordA), int(j.m_entries[i].m_bodyRecordB)}) {
                if (body < 1 || body > header.numEntities)
                    continue; // the fixed record and its copies
                ++look.rows;
                ++look.rowsPerShare[size_t(share)];
                look.moves += last[size_t(body)] >= 0 && last[size_t(body)] != share;
                if (first[size_t(body)] < 0)
                    first[size_t(body)] = share;
                last[size_t(body)] = share;
            }
        look.mostTaskRows = std::max(look.mostTaskRows, look.rows - rowsBefore);
    }
    for (size_t b = 0; b < first.size(); ++b)
        look.moves += first[b] >= 0 && first[b] != last[b];
    return look;
}

template <int SubType> hkJobQueue::JobStatus sharesRun(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    if constexpr (SubType == DYNJOB_SOLVE_BATCH) {
        const auto& solve = hkpJobAs<hkpSolveBatchJob>(job);
        if (sharesLooking && solve.m_stepIndex == 0 && solve.m_iterationIndex == 0)
            for (int sharers = 1; sharers <= MAX_SHARERS; ++sharers)
                sharesLooks[size_t(sharers)] = sharesLookAt(*solve.m_taskHeader, sharers);
    }
    return hkpGetDynamicsJobFunctions()[SubType](queue, job);
}

template <int... SubTypes>
constexpr std::array<hkJobQueue::ProcessJobFunc, DYNJOB_END> sharesTable(std::integer_sequence<int, SubTypes...>) {
    return {sharesRun<SubTypes>...};
}

const std::array<hkJobQueue::ProcessJobFunc, DYNJOB_END> sharesFunctions =
    sharesTable(std::make_integer_sequence<int, DYNJOB_END>{});

// An awake pile of `boxes` boxes, `side` x `side` a layer.
PhysicsScene sharesPile(int boxes, int side) {
    PhysicsScene scene = PhysicsScenes::pileInRows(boxes, side);
    scene.world.enableDeactivation = false;
    return scene;
}

class SolverPassSharesTest : public WorldOwningTestContext {};

TEST_F(SolverPassSharesTest, APilesBodiesMostlyStayInOneShareOfAPass) {
    const PhysicsScene description = sharesPile(1000, 10);
    PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
    hkJobQueue queue(hkJobQueue::Cinfo{});
    for (int type = 0; type < 2; ++type)
        queue.registerJobHandler(type, sharesFunctions.data(), DYNJOB_END, popDynamicsJob, finishDynamicsJob);
    constexpr int SETTLE = 100;
    for (int s = 0; s <= SETTLE; ++s) {
        sharesLooking = s == SETTLE;
        scene.world->stepMultithreaded(&queue, nullptr, scene.stepLength);
    }
    sharesLooking = false;
    for (int sharers = 2; sharers <= MAX_SHARERS; ++sharers) {
        SCOPED_TRACE(::testing::Message() << sharers << " sharers");
        const SharesLook& look = sharesLooks[size_t(sharers)];
        ASSERT_GT(look.tasks, 2 * sharers) << "the pile is cut into a few tasks a share";
        // Rows whose body last met a row in another share: each cut between shares moves the rows of the bodies
        // about it, so more shares move more (on 4, about one in twelve here); (n-1)/n if the shares were dealt out
        // at random, all but those of one share if every task went to it.
        EXPECT_LT(look.moves, look.rows * sharers / 32) << look.rows << " rows";
        // Each share holds its part of the rows, to within the rows of a task.
        for (int share = 0; share < sharers; ++share)
            EXPECT_LE(std::abs(look.rowsPerShare[size_t(share)] * sharers - look.rows), sharers * look.mostTaskRows)
                << "share " << share << " of " << look.rows << " rows, tasks of up to " << look.mostTaskRows;
    }
}

TEST(SolverPassShareOwners, EveryThreadPrefersAShareAndEveryShareAThread) {
    for (int sharers = 1; sharers <= 16; ++sharers) {
        SCOPED_TRACE(::testing::Message() << sharers << " sharers");
        std::vector<int> groupsOfSlot(size_t(sharers), 0);
        for (int group = 0; group < HK_SOLVER_BATCH_SHARE_GROUPS; ++group) {
            int owners = 0;
            for (int slot = 0; slot < sharers; ++slot)
                if (hkpSolverBatchShareIsOwn(group, slot, sharers)) {
                    ++owners;
                    ++groupsOfSlot[size_t(slot)];
                }
            EXPECT_GE(owners, 1) << "group " << group;
        }
        for (int slot = 0; slot < sharers; ++slot)
            EXPECT_GE(groupsOfSlot[size_t(slot)], 1) << "slot " << slot;
    }
}

// Each thread first solves the tasks of the shares it prefers (a share preferred by several is split between them);
// the others take its tasks, and with them its bodies' records, only once theirs are done. With the rows spread
// evenly over the shares, each thread on any count must prefer about its part of them, or the one preferring most
// loses its rows (and their cache lines) to the others in every pass.
TEST(SolverPassShareOwners, EveryThreadPrefersAboutItsPartOfEvenShares) {
    for (int sharers = 1; sharers <= 8; ++sharers) {
        SCOPED_TRACE(::testing::Message() << sharers << " sharers");
        std::vector<double> part(size_t(sharers), 0.0);
        for (int group = 0; group < HK_SOLVER_BATCH_SHARE_GROUPS; ++group) {
            int owners = 0;
            for (int slot = 0; slot < sharers; ++slot)
                owners += hkpSolverBatchShareIsOwn(group, slot, sharers);
            for (int slot = 0; slot < sharers; ++slot)
                if (hkpSolverBatchShareIsOwn(group, slot, sharers))
                    part[size_t(slot)] += 1.0 / (HK_SOLVER_BATCH_SHARE_GROUPS * owners);
        }
        for (int slot = 0; slot < sharers; ++slot) {
            EXPECT_GT(part[size_t(slot)] * sharers, 0.8) << "slot " << slot;
            EXPECT_LE(part[size_t(slot)] * sharers, 1.25) << "slot " << slot;
        }
    }
}

} // namespace
