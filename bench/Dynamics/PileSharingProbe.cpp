// Where the threads of the 1,000-box pile's solve write the same 64-byte lines: not a time but counts read from the
// jobs' own data. The pile (awake, as the threaded benchmark steps it) settles for a while, then on each of a few
// steps, as the step's first solver pass opens, the island's batch tasks are read: each task's result area, its
// Jacobian block (written by the build jobs), its slots of the constraint table, its own record (whose claim and
// solved marks every thread polls), the body records its rows write, and the island header's counters. A task is
// given to the thread whose share it falls in when four threads share the pass (the share each prefers); lines that
// tasks of two shares write, or that one share writes while the others read them, move between cores in every pass.
//   results / jacobians / table: lines holding the bytes of two tasks (of two shares: "...Shared")
//   taskMarkLines: task records whose claim and solved marks share a line with fields the other threads read
//   headerCounterLines: header lines with a per-task counter and fields every solving thread reads
//   bodyMoves: per pass, the times a body record's next row is in a task of another share (two lines move)
//   shareRowsMin / Max: the rows of the share with the fewest and with the most
//   bodyRecordsMisaligned: body records that straddle more lines than their size needs
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/BenchMemory.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int PROBE_SHARES = 4;
constexpr std::uintptr_t PROBE_LINE = 64;

struct PileSharingCounts {
    long long islands = 0, tasks = 0, passes = 0;
    long long resultLines = 0, resultsShared = 0, resultsSharedAcross = 0;
    long long jacobianLines = 0, jacobiansShared = 0, jacobiansSharedAcross = 0;
    long long tableLines = 0, tableShared = 0, tableSharedAcross = 0;
    long long taskMarkLines = 0;
    long long headerCounterLines = 0;
    long long bodyRows = 0, bodyMoves = 0;
    long long shareRowsMin = 0, shareRowsMax = 0; // the rows of the share with the fewest and the most
    long long bodyRecordsMisaligned = 0;
};

PileSharingCounts probeCounts;
bool probeLooking = false;

std::uintptr_t probeLineOf(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) / PROBE_LINE;
}

// Lines written by more than one task, and by tasks of more than one share, of the byte ranges given per task.
struct ProbeLineOwners {
    std::map<std::uintptr_t, std::pair<std::set<int>, std::set<int>>> lines; // line -> (tasks, shares)
    void add(const void* begin, std::size_t bytes, int task, int share) {
        if (!bytes)
            return;
        const char* b = static_cast<const char*>(begin);
        for (std::uintptr_t l = probeLineOf(b); l <= probeLineOf(b + bytes - 1); ++l) {
            lines[l].first.insert(task);
            lines[l].second.insert(share);
        }
    }
    void count(long long& all, long long& shared, long long& across) const {
        for (const auto& [line, owners] : lines) {
            ++all;
            shared += owners.first.size() > 1;
            across += owners.second.size() > 1;
        }
    }
};

bool probeSameLine(const void* a, const void* b) {
    return probeLineOf(a) == probeLineOf(b);
}

// Calls f() for each row of the task on one of the island's bodies.
template <class F> void jacobianRowsOf(const hkpSolverBatchTask& task, int numEntities, F f) {
    const hkpJacobianTask& j = *task.m_jacobianTask;
    for (int e = 0; e < j.m_numConstraints; ++e)
        for (const int body : {int(j.m_entries[e].m_bodyRecordA), int(j.m_entries[e].m_bodyRecordB)})
            if (body >= 1 && body <= numEntities)
                f();
}

void probeIsland(const hkpIslandTaskHeader& header) {
    PileSharingCounts& c = probeCounts;
    ++c.islands;
    std::vector<const hkpSolverBatchTask*> tasks;
    std::vector<int> shares;
    for (const hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next) {
        tasks.push_back(t);
        int share = 0;
        while (share < PROBE_SHARES - 1 && !hkpSolverBatchShareIsOwn(t->m_shareGroup, share, PROBE_SHARES))
            ++share;
        shares.push_back(share);
    }
    c.tasks += long(tasks.size());
    ++c.passes;

    ProbeLineOwners results, jacobians, table;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const hkpSolverBatchTask& t = *tasks[i];
        const int share = shares[i];
        results.add(t.m_results, std::size_t((t.m_resultsSize + 15) & ~15), int(i), share);
        jacobians.add(t.m_jacobians, std::size_t(t.m_jacobiansSize), int(i), share);
        const hkpJacobianTask& j = *t.m_jacobianTask;
        table.add(header.tableEntries + j.m_firstTableEntry,
                  sizeof(hkpSolverConstraintTable::Entry) * std::size_t(j.m_endTableEntry - j.m_firstTableEntry),
                  int(i), share);
        // The marks are written once per pass by the solving thread and polled by every other one; every other
        // byte on their line is read on each poll.
        const void* marks[2] = {&t.m_claimedPass, &t.m_solvedPass};
        const void* read[] = {&t.m_next,      &t.m_lastInSet, &t.m_numTasksInNextSet, &t.m_after,     &t.m_numAfter,
                              &t.m_jacobians, &t.m_results,   &t.m_bodyRecords,       &t.m_taskHeader};
        bool mixed = false;
        for (const void* m : marks)
            for (const void* r : read)
                mixed = mixed || probeSameLine(m, r);
        for (std::size_t k = 0; k < tasks.size() && !mixed; ++k)
            mixed = k != i && (probeSameLine(&t.m_claimedPass, tasks[k]) ||
                               probeSameLine(&t.m_claimedPass, reinterpret_cast<const char*>(tasks[k] + 1) - 1));
        c.taskMarkLines += mixed;
    }
    results.count(c.resultLines, c.resultsShared, c.resultsSharedAcross);
    jacobians.count(c.jacobianLines, c.jacobiansShared, c.jacobiansSharedAcross);
    table.count(c.tableLines, c.tableShared, c.tableSharedAcross);

    const void* counters[] = {&header.batchTasksClaimed, &header.passTasksDone, &header.tailPass,
                              &header.tailChunksTaken};
    const void* read[] = {&header.bodyRecords,     &header.numTasksInFirstSet, &header.startRecords,
                          &header.solverStepInput, &header.hasContactGroups,   &header.tableEntries};
    std::set<std::uintptr_t> mixedLines;
    for (const void* m : counters)
        for (const void* r : read)
            if (probeSameLine(m, r))
                mixedLines.insert(probeLineOf(m));
    c.headerCounterLines += long(mixedLines.size());

    // Each body's rows in pass order: a row in a task of another share than the body's last row moves its record.
    std::vector<int> lastShare(std::size_t(header.numEntities) + 2, -1), firstShare(lastShare);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const hkpJacobianTask& j = *tasks[i]->m_jacobianTask;
        for (int e = 0; e < j.m_numConstraints; ++e)
            for (const int body : {int(j.m_entries[e].m_bodyRecordA), int(j.m_entries[e].m_bodyRecordB)}) {
                if (body == 0 || body > header.numEntities)
                    continue; // the fixed record and each task's copy of it
                ++c.bodyRows;
                if (lastShare[std::size_t(body)] >= 0 && lastShare[std::size_t(body)] != shares[i])
                    ++c.bodyMoves;
                if (firstShare[std::size_t(body)] < 0)
                    firstShare[std::size_t(body)] = shares[i];
                lastShare[std::size_t(body)] = shares[i];
            }
    }
    std::array<long long, PROBE_SHARES> shareRows{};
    for (std::size_t i = 0; i < tasks.size(); ++i)
        jacobianRowsOf(*tasks[i], header.numEntities, [&] { ++shareRows[std::size_t(shares[i])]; });
    c.shareRowsMin += *std::min_element(shareRows.begin(), shareRows.end());
    c.shareRowsMax += *std::max_element(shareRows.begin(), shareRows.end());
    // From one pass to the next.
    for (std::size_t b = 0; b < lastShare.size(); ++b)
        c.bodyMoves += firstShare[b] >= 0 && firstShare[b] != lastShare[b];
    for (int r = 0; r < header.numEntities + 2 + header.numJacobianTasks; ++r) {
        const hkpVelocityAccumulator* record = header.bodyRecords + r;
        const std::uintptr_t lines =
            probeLineOf(reinterpret_cast<const char*>(record + 1) - 1) - probeLineOf(record) + 1;
        c.bodyRecordsMisaligned += lines > sizeof(hkpVelocityAccumulator) / PROBE_LINE;
    }
}

// The dynamics handlers, each behind a look at a solver pass's first job of a step.
template <int SubType> hkJobQueue::JobStatus probeRun(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job) {
    if constexpr (SubType == DYNJOB_SOLVE_BATCH) {
        const auto& solve = hkpJobAs<hkpSolveBatchJob>(job);
        if (probeLooking && solve.m_stepIndex == 0 && solve.m_iterationIndex == 0 &&
            solve.m_currentTask == solve.m_taskHeader->firstBatchSet)
            probeIsland(*solve.m_taskHeader);
    }
    return hkpGetDynamicsJobFunctions()[SubType](queue, job);
}

template <int... SubTypes>
constexpr std::array<hkJobQueue::ProcessJobFunc, DYNJOB_END> probeTable(std::integer_sequence<int, SubTypes...>) {
    return {probeRun<SubTypes>...};
}

const std::array<hkJobQueue::ProcessJobFunc, DYNJOB_END> probeFunctions =
    probeTable(std::make_integer_sequence<int, DYNJOB_END>{});

// Steps to settle first: a short run (KORVALDE_BENCH_FRAMES) looks at the pile early.
int probeSettleSteps() {
    const char* frames = std::getenv("KORVALDE_BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    return n > 0 && n < 60 ? 4 * n : 240;
}

void BM_PileSharing(benchmark::State& state) {
    PhysicsScene description = PhysicsScenes::pile();
    description.world.continuous = true;
    description.world.enableDeactivation = false;
    std::vector<hkVector4> stack(std::size_t(16 << 20) / sizeof(hkVector4));
    hkThreadMemory::getInstance().setStackArea(stack.data(), 16 << 20);
    constexpr int LOOKED_AT_STEPS = 8;
    for (auto _ : state) {
        PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
        hkJobQueue queue(hkJobQueue::Cinfo{});
        for (int type = 0; type < 2; ++type)
            queue.registerJobHandler(type, probeFunctions.data(), DYNJOB_END, popDynamicsJob, finishDynamicsJob);
        probeCounts = {};
        const int settle = probeSettleSteps();
        for (int s = 0; s < settle + LOOKED_AT_STEPS; ++s) {
            probeLooking = s >= settle;
            scene.world->initMtStep(&queue, scene.stepLength);
            queue.processAllJobs();
            scene.world->finishMtStep(&queue, nullptr);
        }
        probeLooking = false;
    }
    hkThreadMemory::getInstance().setStackArea(nullptr, 0);
    const PileSharingCounts& c = probeCounts;
    const double passes = c.passes > 0 ? double(c.passes) : 1.0;
    state.counters["tasks"] = double(c.tasks) / passes;
    state.counters["resultLines"] = double(c.resultLines) / passes;
    state.counters["resultsShared"] = double(c.resultsShared) / passes;
    state.counters["resultsSharedAcross"] = double(c.resultsSharedAcross) / passes;
    state.counters["jacobianLines"] = double(c.jacobianLines) / passes;
    state.counters["jacobiansShared"] = double(c.jacobiansShared) / passes;
    state.counters["jacobiansSharedAcross"] = double(c.jacobiansSharedAcross) / passes;
    state.counters["tableLines"] = double(c.tableLines) / passes;
    state.counters["tableShared"] = double(c.tableShared) / passes;
    state.counters["tableSharedAcross"] = double(c.tableSharedAcross) / passes;
    state.counters["taskMarkLines"] = double(c.taskMarkLines) / passes;
    state.counters["headerCounterLines"] = double(c.headerCounterLines) / passes;
    state.counters["bodyRows"] = double(c.bodyRows) / passes;
    state.counters["bodyMoves"] = double(c.bodyMoves) / passes;
    state.counters["shareRowsMin"] = double(c.shareRowsMin) / passes;
    state.counters["shareRowsMax"] = double(c.shareRowsMax) / passes;
    state.counters["bodyRecordsMisaligned"] = double(c.bodyRecordsMisaligned) / passes;
}

BENCHMARK(BM_PileSharing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        const BenchMemory memory;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
