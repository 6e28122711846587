// Allocation and free of a random mix of 16- to 512-byte blocks through thread memory (over a pool with the game's
// free-list cap of 16), through the C library's malloc and free and, for reference, through mimalloc, in the same
// run, freed in LIFO and in random order. mimalloc's library defines malloc and free itself, so it is opened at run
// time with its names kept to itself: linked in, it would stand in for the C library's malloc here. Three cases,
// each on the sides:
// - one thread, warm: an untimed pass first fills the free lists and touches the blocks' memory, so each timed pass
//   is served from caches (the allocator's and the processor's); the best case, and the one-thread figure;
// - the cold first pass: each pass in a freshly started copy of this program, with thread memory and pool made anew,
//   so both sides take their memory from the system and touch it for the first time, as at a program's start;
// - four threads, warm, each with a thread memory of its own over the one shared pool (as the game's threads are
//   set up) against malloc's per-thread arenas and mimalloc's per-thread heaps: every refill or spill of a thread
//   memory goes to the pool, to the free lists of the stripe the thread keeps for life.
// - large blocks, one thread and four: 64 blocks of 8 to 64 KiB through thread memory (the pool keeps freed ones for
//   the next request of their size class) against malloc and mimalloc, freed in random order.
// The run ends with the ratio of malloc's and mimalloc's time to thread memory's for each case and order.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "support/BenchComparison.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int NUM_BLOCKS = 1024;
constexpr int FREE_LIST_CAP = 16;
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

// The main memory manager that every benchmark thread's thread memory draws from.
hkPoolMemory& sharedPool() {
    static hkPoolMemory* pool = [] {
        auto* pool = new hkPoolMemory(FREE_LIST_CAP);
        hkMemory::replaceInstance(pool);
        pool->removeReference();
        return pool;
    }();
    return *pool;
}

// One pass of the workload: every block allocated and written to, then all freed.
void threadMemoryPass(hkThreadMemory& memory, const Workload& w) {
    void* blocks[NUM_BLOCKS];
    for (int i = 0; i < NUM_BLOCKS; ++i) {
        blocks[i] = memory.allocateChunk(w.sizes[i], HK_MEMORY_CLASS_ARRAY);
        static_cast<char*>(blocks[i])[0] = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i : w.freeOrder)
        memory.deallocateChunk(blocks[i], w.sizes[i], HK_MEMORY_CLASS_ARRAY);
}

void mallocPass(const Workload& w) {
    void* blocks[NUM_BLOCKS];
    for (int i = 0; i < NUM_BLOCKS; ++i) {
        blocks[i] = std::malloc(w.sizes[i]);
        static_cast<char*>(blocks[i])[0] = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i : w.freeOrder)
        std::free(blocks[i]);
}

struct Mimalloc {
    void* (*allocate)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

// Empty when the library is not installed: its cases then report an error and are left out of the ratios.
const Mimalloc& mimalloc() {
    static const Mimalloc functions = [] {
        Mimalloc m;
        if (void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
            m.allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
            m.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
        return m;
    }();
    return functions;
}

void mimallocPass(const Mimalloc& m, const Workload& w) {
    void* blocks[NUM_BLOCKS];
    for (int i = 0; i < NUM_BLOCKS; ++i) {
        blocks[i] = m.allocate(w.sizes[i]);
        static_cast<char*>(blocks[i])[0] = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i : w.freeOrder)
        m.free(blocks[i]);
}

constexpr int NUM_LARGE_BLOCKS = 64;

const Workload& largeWorkload() {
    static const Workload w = [] {
        Workload each;
        std::mt19937 random(2025);
        std::uniform_int_distribution<int> size(8193, 65536);
        each.sizes.resize(NUM_LARGE_BLOCKS);
        for (int& s : each.sizes)
            s = size(random);
        each.freeOrder.resize(NUM_LARGE_BLOCKS);
        std::iota(each.freeOrder.begin(), each.freeOrder.end(), 0);
        std::shuffle(each.freeOrder.begin(), each.freeOrder.end(), random);
        return each;
    }();
    return w;
}

// One pass over the large blocks through the given allocate and free; each block is written at both ends.
template <class Allocate, class Free>
void largePass(const Workload& w, const Allocate& allocate, const Free& free) {
    void* blocks[NUM_LARGE_BLOCKS];
    for (int i = 0; i < NUM_LARGE_BLOCKS; ++i) {
        blocks[i] = allocate(w.sizes[i]);
        static_cast<char*>(blocks[i])[0] = 1;
        static_cast<char*>(blocks[i])[w.sizes[i] - 1] = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i : w.freeOrder)
        free(blocks[i], w.sizes[i]);
}

// Argument: 0 thread memory, 1 malloc, 2 mimalloc.
void BM_LargeBlocks(benchmark::State& state) {
    const Workload& w = largeWorkload();
    const Mimalloc& m = mimalloc();
    if (state.range(0) == 2 && (!m.allocate || !m.free)) {
        state.SkipWithError("libmimalloc.so.2 could not be opened");
        return;
    }
    auto* memory = new hkThreadMemory(&sharedPool());
    const auto pass = [&] {
        if (state.range(0) == 0)
            largePass(
                w, [&](int n) { return memory->allocateChunk(n, HK_MEMORY_CLASS_ARRAY); },
                [&](void* p, int n) { memory->deallocateChunk(p, n, HK_MEMORY_CLASS_ARRAY); });
        else if (state.range(0) == 1)
            largePass(
                w, [](int n) { return std::malloc(size_t(n)); }, [](void* p, int) { std::free(p); });
        else
            largePass(
                w, [&](int n) { return m.allocate(size_t(n)); }, [&](void* p, int) { m.free(p); });
    };
    pass();
    for (auto _ : state)
        pass();
    state.SetItemsProcessed(state.iterations() * NUM_LARGE_BLOCKS);
    memory->removeReference();
}

void BM_ThreadMemory(benchmark::State& state) {
    const Workload& w = workload(Order(state.range(0)));
    // Each benchmark thread has a thread memory of its own over the shared pool.
    auto* memory = new hkThreadMemory(&sharedPool());
    threadMemoryPass(*memory, w);
    for (auto _ : state)
        threadMemoryPass(*memory, w);
    state.SetItemsProcessed(state.iterations() * NUM_BLOCKS);
    memory->removeReference();
}

void BM_Malloc(benchmark::State& state) {
    const Workload& w = workload(Order(state.range(0)));
    mallocPass(w);
    for (auto _ : state)
        mallocPass(w);
    state.SetItemsProcessed(state.iterations() * NUM_BLOCKS);
}

void BM_Mimalloc(benchmark::State& state) {
    const Mimalloc& m = mimalloc();
    if (!m.allocate || !m.free) {
        state.SkipWithError("libmimalloc.so.2 could not be opened");
        return;
    }
    const Workload& w = workload(Order(state.range(0)));
    mimallocPass(m, w);
    for (auto _ : state)
        mimallocPass(m, w);
    state.SetItemsProcessed(state.iterations() * NUM_BLOCKS);
}

// The cold first pass runs in a freshly started copy of this program, given this option, which prints the pass's
// time in nanoseconds: only there do both sides meet what a program meets on its first allocations (an empty heap,
// memory taken from the system and touched for the first time, cold processor caches).
constexpr const char* COLD_PASS_OPTION = "--cold-first-pass=";
constexpr const char* COLD_PASS_ARGUMENTS = "%d,%d"; // side, order
enum Side { THREAD_MEMORY = 0, MALLOC = 1 };

long long coldPassNanoseconds(Side side, Order order) {
    const Workload& w = workload(order);
    hkPoolMemory* pool = nullptr;
    hkThreadMemory* memory = nullptr;
    if (side == THREAD_MEMORY) {
        pool = new hkPoolMemory(FREE_LIST_CAP);
        memory = new hkThreadMemory(pool);
    }
    const auto start = std::chrono::steady_clock::now();
    if (memory)
        threadMemoryPass(*memory, w);
    else
        mallocPass(w);
    const auto time = std::chrono::steady_clock::now() - start;
    if (memory) {
        memory->removeReference();
        pool->removeReference();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
}

void BM_ColdFirstPass(benchmark::State& state) {
    const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' " +
                                COLD_PASS_OPTION + std::to_string(state.range(0)) + "," +
                                std::to_string(state.range(1));
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        long long nanoseconds = -1;
        const bool read = child && std::fscanf(child, "%lld", &nanoseconds) == 1;
        if (child)
            pclose(child);
        if (!read || nanoseconds < 0) {
            state.SkipWithError("the cold pass's program gave no time");
            break;
        }
        state.SetIterationTime(double(nanoseconds) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * NUM_BLOCKS);
    state.SetLabel(state.range(0) == THREAD_MEMORY ? "thread memory" : "malloc");
}

BENCHMARK(BM_ThreadMemory)->ArgName("random")->Arg(LIFO)->Arg(RANDOM);
BENCHMARK(BM_Malloc)->ArgName("random")->Arg(LIFO)->Arg(RANDOM);
BENCHMARK(BM_Mimalloc)->ArgName("random")->Arg(LIFO)->Arg(RANDOM);
// A program start per pass: a fixed count keeps the run short.
BENCHMARK(BM_ColdFirstPass)
    ->ArgNames({"side", "random"})
    ->ArgsProduct({{THREAD_MEMORY, MALLOC}, {LIFO, RANDOM}})
    ->UseManualTime()
    ->Iterations(10);
// Wall-clock time, since threads waiting for a lock use none of the processor's.
BENCHMARK(BM_ThreadMemory)->ArgName("random")->Arg(LIFO)->Arg(RANDOM)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc)->ArgName("random")->Arg(LIFO)->Arg(RANDOM)->Threads(4)->UseRealTime();
BENCHMARK(BM_Mimalloc)->ArgName("random")->Arg(LIFO)->Arg(RANDOM)->Threads(4)->UseRealTime();

BENCHMARK(BM_LargeBlocks)->ArgName("side")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LargeBlocks)->ArgName("side")->Arg(0)->Arg(1)->Arg(2)->Threads(4)->UseRealTime();

// For each case and order, malloc's time over thread memory's; for the warm cases also mimalloc's.
void printThreadMemoryRatios(const BenchComparison& comparison) {
    for (const char* order : {"random:0", "random:1"}) {
        const std::string orderName = order[7] == '0' ? "LIFO" : "random";
        const std::pair<std::string, std::string> cases[] = {{"BM_ThreadMemory/", "BM_Malloc/"},
                                                             {"BM_ColdFirstPass/side:0/", "BM_ColdFirstPass/side:1/"},
                                                             {"BM_ThreadMemory/", "BM_Malloc/"}};
        const char* const suffixes[] = {"", "/iterations:10/manual_time", "/real_time/threads:4"};
        const char* const caseNames[] = {"one thread, warm", "cold first pass", "4 threads, warm"};
        for (int c = 0; c < 3; ++c) {
            comparison.printRatio(std::string("malloc/free over thread memory, ") + caseNames[c] + ", " + orderName +
                                      " order",
                                  cases[c].first + order + suffixes[c], cases[c].second + order + suffixes[c]);
            if (c != 1)
                comparison.printRatio(
                    std::string("mimalloc over thread memory, ") + caseNames[c] + ", " + orderName + " order",
                    cases[c].first + order + suffixes[c], std::string("BM_Mimalloc/") + order + suffixes[c]);
        }
    }
    for (const char* suffix : {"", "/real_time/threads:4"}) {
        const std::string threads = *suffix ? "4 threads" : "one thread";
        comparison.printRatio("malloc/free over thread memory, large blocks, " + threads,
                              std::string("BM_LargeBlocks/side:0") + suffix, std::string("BM_LargeBlocks/side:1") + suffix);
        comparison.printRatio("mimalloc over thread memory, large blocks, " + threads,
                              std::string("BM_LargeBlocks/side:0") + suffix, std::string("BM_LargeBlocks/side:2") + suffix);
    }
}

} // namespace

int main(int argc, char** argv) {
    int side = 0, order = 0;
    const std::string option = COLD_PASS_OPTION;
    if (argc == 2 && option.compare(0, option.size(), argv[1], std::min(option.size(), std::strlen(argv[1]))) == 0 &&
        std::sscanf(argv[1] + option.size(), COLD_PASS_ARGUMENTS, &side, &order) == 2) {
        std::printf("%lld\n", coldPassNanoseconds(Side(side), Order(order)));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchComparison comparison;
    benchmark::RunSpecifiedBenchmarks(&comparison);
    printThreadMemoryRatios(comparison);
    benchmark::Shutdown();
    return 0;
}
