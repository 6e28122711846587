// Reading a registry key file of many values. The duplicate-name check keeps the read linear in the number of
// values. The rate in values per second falls as the name set outgrows the caches, but 160,000 values read in a
// fraction of a second, where a check against every earlier name took 36 s.
#include "platform/win32.h"
#include "platform/win32/registry_file.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string keyFileOfValues(std::size_t count) {
    std::vector<platform::registry::Value> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back({"Value" + std::to_string(i), REG_SZ, "x"});
    return platform::registry::formatKeyFile(values);
}

void BM_ParseKeyFile(benchmark::State& state) {
    const std::string text = keyFileOfValues(static_cast<std::size_t>(state.range(0)));
    std::vector<platform::registry::Value> read;
    for (auto _ : state) {
        if (!platform::registry::parseKeyFile(text, read))
            state.SkipWithError("the key file was refused");
        benchmark::DoNotOptimize(read.data());
    }
    state.counters["values"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseKeyFile)->RangeMultiplier(4)->Range(2500, 160000)->Unit(benchmark::kMillisecond);

} // namespace
