// Checking an object image before it is finished, over images of n pointer fields that each have a fix-up: an
// array of n non-null pointers (each fixed up to the object) and the fix-up of the array's storage. Reports the
// time per image and its growth with n (the check must stay near linear: images come with up to a million
// fix-ups).
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Copier/hkObjectImage.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "support/BenchMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using M = hkClassMember;

hkClassMember objectImageBenchMembers[] = {{"pointers", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_POINTER, 0, 0, 0}};
// The array header: data pointer, count, capacity word.
constexpr int OBJECT_IMAGE_BENCH_HEADER = 16;
const hkClass objectImageBenchClass("ObjectImageBenchHolder", nullptr, OBJECT_IMAGE_BENCH_HEADER, nullptr, 0, nullptr,
                                    0, objectImageBenchMembers, 1, nullptr);

void BM_ObjectImageCheck(benchmark::State& state) {
    const BenchMemory memory;
    const int n = int(state.range(0));
    std::vector<std::uint64_t> words(size_t(OBJECT_IMAGE_BENCH_HEADER / 8 + n), 0);
    char* image = reinterpret_cast<char*>(words.data());
    const std::int32_t count = n;
    const std::uint32_t capacity = std::uint32_t(n) | 0x80000000u; // storage not owned by the array
    std::memcpy(image + 8, &count, 4);
    std::memcpy(image + 12, &capacity, 4);
    hkRelocationInfo relocations;
    relocations.addLocal(0, OBJECT_IMAGE_BENCH_HEADER);
    for (int i = 0; i < n; ++i) {
        const int field = OBJECT_IMAGE_BENCH_HEADER + 8 * i;
        words[size_t(field / 8)] = 1; // not null: the check must find its fix-up
        relocations.addLocal(field, 0);
    }
    const int size = int(words.size() * 8);
    for (auto _ : state) {
        const hkResult result = hkObjectImage::check(image, size, 0, objectImageBenchClass, relocations);
        if (result != HK_SUCCESS) {
            state.SkipWithError("the image was refused");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(n);
    state.counters["fixups"] = double(n + 1);
}
BENCHMARK(BM_ObjectImageCheck)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

} // namespace
