#pragma once
// The pool memory and a thread memory of a benchmark program, installed for the calling thread while it lives.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <benchmark/benchmark.h>

class BenchMemory {
public:
    BenchMemory() : m_pool(new hkPoolMemory(16)), m_threadMemory(new hkThreadMemory(m_pool)) {
        hkThreadMemory::replaceInstance(m_threadMemory);
    }
    ~BenchMemory() {
        hkThreadMemory::replaceInstance(nullptr);
        m_threadMemory->removeReference();
        m_pool->removeReference();
    }
    BenchMemory(const BenchMemory&) = delete;
    BenchMemory& operator=(const BenchMemory&) = delete;

private:
    hkPoolMemory* m_pool;
    hkThreadMemory* m_threadMemory;
};

// The main of a benchmark program whose benchmarks share one scene: reads the command line, installs thread memory,
// makes the scene in it (`scene` points to it while it lives), runs the benchmarks through `reporter` (the console's
// when null) and frees the scene before the memory goes. `accept` may turn the scene down before the run, which
// makes the exit code 1.
template <class Scene, class Accept>
int runSceneBenchmarks(int argc, char** argv, Scene*& scene, benchmark::BenchmarkReporter* reporter, Accept accept) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const BenchMemory memory;
    scene = new Scene;
    const bool accepted = accept(*scene);
    if (accepted)
        benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    delete scene;
    scene = nullptr;
    return accepted ? 0 : 1;
}

// The main of a benchmark program: reads the command line and runs the benchmarks through `reporter` (the console's
// when null) with thread memory installed; false, having run nothing, when the command line holds unknown words.
inline bool runMemoryBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    {
        const BenchMemory memory;
        benchmark::RunSpecifiedBenchmarks(reporter);
    }
    benchmark::Shutdown();
    return true;
}

// The same for a program that weighs its runs through its own reporter.
inline bool runMemoryBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    return runMemoryBenchmarks(argc, argv, &reporter);
}

template <class Scene>
int runSceneBenchmarks(int argc, char** argv, Scene*& scene, benchmark::BenchmarkReporter* reporter = nullptr) {
    return runSceneBenchmarks(argc, argv, scene, reporter, [](const Scene&) { return true; });
}
