// Allocation and free of a random mix of 16- to 512-byte blocks through thread memory (over a pool with the game's
// free-list cap of 16) and through the C library's malloc and free, in the same run, freed in LIFO and in random
// order. The run ends with the ratio of malloc's time to thread memory's for each order.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int NUM_BLOCKS = 1024;
enum Order { LIFO = 0, RANDOM = 1 };

struct Workload {
    std::vector<int> sizes;
    std::vector<int> freeOrder;
};

const Workload& workload(Order order) {
    static const std::array<Workload, 2> workloads = [] {
        std::array<Workload, 2> w;
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> size(16, 512);
        for (Workload& each : w) {
            each.sizes.resize(NUM_BLOCKS);
            for (int& s : each.sizes)
                s = size(random);
            each.freeOrder.resize(NUM_BLOCKS);
            std::iota(each.freeOrder.rbegin(), each.freeOrder.rend(), 0);
        }
        std::shuffle(w[RANDOM].freeOrder.begin(), w[RANDOM].freeOrder.end(), random);
        return w;
    }();
    return workloads[order];
}

hkThreadMemory& threadMemory() {
    static hkThreadMemory* memory = [] {
        auto* pool = new hkPoolMemory(16);
        auto* memory = new hkThreadMemory(pool);
        hkMemory::replaceInstance(pool);
        pool->removeReference();
        hkThreadMemory::replaceInstance(memory);
        memory->removeReference();
        return memory;
    }();
    return *memory;
}

void BM_ThreadMemory(benchmark::State& state) {
    const Workload& w = workload(Order(state.range(0)));
    hkThreadMemory& memory = threadMemory();
    void* blocks[NUM_BLOCKS];
    for (auto _ : state) {
        for (int i = 0; i < NUM_BLOCKS; ++i) {
            blocks[i] = memory.allocateChunk(w.sizes[i], HK_MEMORY_CLASS_ARRAY);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (int i : w.freeOrder)
            memory.deallocateChunk(blocks[i], w.sizes[i], HK_MEMORY_CLASS_ARRAY);
    }
    state.SetItemsProcessed(state.iterations() * NUM_BLOCKS);
}

void BM_Malloc(benchmark::State& state) {
    const Workload& w = workload(Order(state.range(0)));
    void* blocks[NUM_BLOCKS];
    for (auto _ : state) {
        for (int i = 0; i < NUM_BLOCKS; ++i) {
            blocks[i] = std::malloc(w.sizes[i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (int i : w.freeOrder)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * NUM_BLOCKS);
}

BENCHMARK(BM_ThreadMemory)->ArgName("random")->Arg(LIFO)->Arg(RANDOM);
BENCHMARK(BM_Malloc)->ArgName("random")->Arg(LIFO)->Arg(RANDOM);

// The console report, then malloc's time over thread memory's for each order.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        for (const char* order : {"random:0", "random:1"}) {
            const auto mine = m_times.find(std::string("BM_ThreadMemory/") + order);
            const auto theirs = m_times.find(std::string("BM_Malloc/") + order);
            if (mine == m_times.end() || theirs == m_times.end())
                continue;
            std::printf("malloc/free over thread memory, %s order: %.2fx\n", order[7] == '0' ? "LIFO" : "random",
                        theirs->second / mine->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
