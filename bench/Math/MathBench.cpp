// Throughput of the core vector and transform operations, over arrays large enough to defeat constant
// folding and small enough to stay in the first-level cache.
#include "Common/Base/Math/hkMath.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {
// Also the modulus for neighbour pairs and the item count of one iteration, so changing it keeps
// the reported items per second right.
constexpr int count = 1024;

struct Inputs {
    std::vector<hkVector4> a, b;
    std::vector<hkTransform> transforms;
    std::vector<hkQuaternion> rotations;

    Inputs() : a(count), b(count), transforms(count), rotations(count) {
        // The fixed seed gives the same inputs on every run of one build, so times from separate
        // runs can be compared.
        std::mt19937 engine(1);
        std::uniform_real_distribution<hkReal> value(-10.0f, 10.0f);
        for (int i = 0; i < count; i++) {
            a[i].set(value(engine), value(engine), value(engine), 0.0f);
            b[i].set(value(engine), value(engine), value(engine), 0.0f);
            // The axis is a copy: setAxisAngle needs unit length, while b[i] keeps its own length
            // for Cross and Dot3.
            hkVector4 axis = b[i];
            axis.normalize3();
            rotations[i].setAxisAngle(axis, value(engine));
            // The matrix comes from the same quaternion, so RotateByMatrix and RotateByQuaternion
            // do the same rotations on the same points and their times compare directly.
            transforms[i].m_rotation.set(rotations[i]);
            transforms[i].m_translation = a[i];
        }
    }
};

const Inputs& inputs() {
    // Built on the first call, which every benchmark makes before its timed loop starts. Being
    // const, it cannot be altered by one benchmark for the next.
    static const Inputs in;
    return in;
}

// Runs op(i, out) over the inputs once per iteration and reports items per second.
template <typename Result, typename Op> void run(benchmark::State& state, Op op) {
    std::vector<Result> out(count);
    for (auto _ : state) {
        for (int i = 0; i < count; i++) {
            op(i, out[i]);
        }
        // Letting the buffer's address escape and then clobbering memory forces the results to be
        // written; without the pair the compiler could drop the whole loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void TransformPoint(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkVector4>(state, [&](int i, hkVector4& r) { r.setTransformedPos(in.transforms[i], in.a[i]); });
}
BENCHMARK(TransformPoint);

void InverseTransformPoint(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkVector4>(state, [&](int i, hkVector4& r) { r.setTransformedInversePos(in.transforms[i], in.a[i]); });
}
BENCHMARK(InverseTransformPoint);

void RotateByMatrix(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkVector4>(state, [&](int i, hkVector4& r) { r.setRotatedDir(in.transforms[i].m_rotation, in.a[i]); });
}
BENCHMARK(RotateByMatrix);

void RotateByQuaternion(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkVector4>(state, [&](int i, hkVector4& r) { r.setRotatedDir(in.rotations[i], in.a[i]); });
}
BENCHMARK(RotateByQuaternion);

void Cross(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkVector4>(state, [&](int i, hkVector4& r) { r.setCross(in.a[i], in.b[i]); });
}
BENCHMARK(Cross);

void Dot3(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkReal>(state, [&](int i, hkReal& r) { r = in.a[i].dot3(in.b[i]); });
}
BENCHMARK(Dot3);

void Normalize3(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkVector4>(state, [&](int i, hkVector4& r) {
        // normalize3 works in place and the inputs are const, so the copy into r is part of the
        // measured time.
        r = in.a[i];
        r.normalize3();
    });
}
BENCHMARK(Normalize3);

void ComposeTransforms(benchmark::State& state) {
    const Inputs& in = inputs();
    // Each transform is multiplied by its neighbour; the modulus pairs the last one, 1023, with 0
    // instead of reading past the end.
    run<hkTransform>(state, [&](int i, hkTransform& r) { r.setMul(in.transforms[i], in.transforms[(i + 1) % count]); });
}
BENCHMARK(ComposeTransforms);

void InvertTransform(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkTransform>(state, [&](int i, hkTransform& r) { r.setInverse(in.transforms[i]); });
}
BENCHMARK(InvertTransform);

void MultiplyQuaternions(benchmark::State& state) {
    const Inputs& in = inputs();
    run<hkQuaternion>(state, [&](int i, hkQuaternion& r) { r.setMul(in.rotations[i], in.rotations[(i + 1) % count]); });
}
BENCHMARK(MultiplyQuaternions);
} // namespace
