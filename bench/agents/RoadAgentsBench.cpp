// One narrow-phase step of the car on its road: the chassis (three convex boxes) against the track's MOPP strip
// through the collection-collection agent, and four one-ray wheels through the bridge and the tree stream agent.
// Standing still (every child agent kept, no tree query for the wheels) and driving along the strip at about
// 13 m/s (children come and go, the wheels re-query). A plain regression benchmark.
#include "scenes/RoadAgentScene.h"
#include "support/BenchMemory.h"

#include "Collide/Dispatch/hkpNullContactMgr.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Room for the container agents' key and pair buffers and the strip's MOPP build.
constexpr int ROAD_BENCH_STACK_AREA = 4 << 20;

// What a world's step has besides thread memory: a stack area, and the thread memory's manager as the memory
// instance (the tree stream agent asks it whether a new key list fits).
struct RoadBenchMemory {
    RoadBenchMemory() : area(std::make_unique_for_overwrite<char[]>(ROAD_BENCH_STACK_AREA)) {
        hkThreadMemory& thread = hkThreadMemory::getInstance();
        thread.setStackArea(area.get(), ROAD_BENCH_STACK_AREA);
        hkMemory::replaceInstance(thread.getMainMemoryManager());
    }
    ~RoadBenchMemory() { hkMemory::replaceInstance(nullptr); }
    RoadBenchMemory(const RoadBenchMemory&) = delete;
    RoadBenchMemory& operator=(const RoadBenchMemory&) = delete;
    std::unique_ptr<char[]> area;
};

struct RoadBenchScene {
    RoadBenchScene() : scene(MoppTestMesh::strip(50)) {
        chassis = &scene.addBody(scene.makeRowChassis(), hkVector4(0.0f, 0.0f, 0.0f));
        for (const hkVector4& offset : WHEEL_OFFSETS)
            wheels.push_back(&scene.addBody(scene.wheelShape, offset));
        // Ten poses per quad along the strip, the chassis lined up with the road and its bottom 2 cm above it.
        for (int quad = 10; quad < 40; quad++) {
            const hkVector4 from = scene.above(2 * quad, 0.0f), to = scene.above(2 * quad + 2, 0.0f);
            hkVector4 forward, side, up;
            forward.setSub4(to, from);
            forward(1) = 0.0f;
            forward.normalize3();
            hkVector4 e1, e2;
            e1.setSub4(scene.mesh.corner(2 * quad, 1), scene.mesh.corner(2 * quad, 0));
            e2.setSub4(scene.mesh.corner(2 * quad, 2), scene.mesh.corner(2 * quad, 0));
            up.setCross(e1, e2);
            if (up(1) < 0.0f)
                up.setNeg4(up);
            up.normalize3();
            side.setCross(forward, up);
            forward.setCross(up, side);
            hkRotation r;
            r.setCols(forward, up, side);
            hkQuaternion q;
            q.setFromRotationAndNormalize(r);
            for (int i = 0; i < 10; i++) {
                hkVector4 middle, corner;
                middle.setInterpolate4(from, to, hkReal(i) / 10.0f);
                corner.setRotatedDir(r, hkVector4(2.5f, -0.02f, 0.5f));
                hkTransform t;
                t.getRotation() = r;
                t.getTranslation().setSub4(middle, corner);
                poses.push_back({t, q});
            }
        }
        place(0);
        entries.push_back(scene.addPair(*chassis, *scene.road, &contactMgr));
        for (MotionBody* wheel : wheels)
            entries.push_back(scene.addPair(*wheel, *scene.road, &contactMgr));
    }

    // The world's next step with the car at the pose: the clock moves on by 1/60 s and every body sweeps from
    // where it was to the pose over the step, as integration leaves it, so the agents' separation estimates see
    // the motion.
    void place(size_t pose) {
        hkpStepInfo& step = scene.input.stepInfo;
        step.startTime = step.endTime;
        step.endTime = step.startTime + step.deltaTime;
        const Pose& p = poses[pose];
        sweepTo(*chassis, p.transform.getTranslation(), p.rotation, CHASSIS_RADIUS);
        for (size_t w = 0; w < wheels.size(); w++) {
            hkVector4 at;
            at.setTransformedPos(p.transform, WHEEL_OFFSETS[w]);
            sweepTo(*wheels[w], at, p.rotation, RoadAgentScene::RAY_LENGTH + RoadAgentScene::RAY_REACH);
        }
    }
    void sweepTo(MotionBody& body, const hkVector4& position, const hkQuaternion& rotation, hkReal radius) const {
        const hkpStepInfo& step = scene.input.stepInfo;
        const hkSweptTransform before = body.motion.sweptTransform;
        body.motion.init(position, rotation);
        hkSweptTransform& swept = body.motion.sweptTransform;
        swept.centerOfMass0 = before.centerOfMass1;
        swept.centerOfMass0(3) = step.startTime;
        swept.centerOfMass1(3) = step.invDeltaTime;
        swept.rotation0 = before.rotation1;
        const hkReal cosHalf = std::min(std::abs(before.rotation1.m_vec.dot4(rotation.m_vec)), 1.0f);
        body.motion.deltaAngle.set(0.0f, 0.0f, 0.0f, 2.0f * std::acos(cosHalf));
        body.motion.objectRadius = radius;
    }

    // One step of every pair; the points kept.
    int step() {
        int points = 0;
        for (hkpAgentNnEntry* entry : entries)
            points += scene.step(entry);
        return points;
    }

    // Round the chassis' origin, its centre of mass (m).
    static constexpr hkReal CHASSIS_RADIUS = 5.2f;
    // Wheels at the chassis' corners, 0.75 m above its bottom: their rays meet the road near the middle.
    static inline const hkVector4 WHEEL_OFFSETS[4] = {hkVector4(0.0f, 0.75f, 0.0f), hkVector4(5.0f, 0.75f, 0.0f),
                                                      hkVector4(0.0f, 0.75f, 1.0f), hkVector4(5.0f, 0.75f, 1.0f)};

    RoadBenchMemory memory;
    // Outlives the scene, whose agents drop their points into it.
    hkpNullContactMgr contactMgr;
    RoadAgentScene scene;
    MotionBody* chassis = nullptr;
    std::vector<MotionBody*> wheels;
    std::vector<hkpAgentNnEntry*> entries;
    struct Pose {
        hkTransform transform;
        hkQuaternion rotation;
    };
    std::vector<Pose> poses;
};
RoadBenchScene* theRoadBenchScene = nullptr;

void BM_RoadAgentsStepStanding(benchmark::State& state) {
    RoadBenchScene& s = *theRoadBenchScene;
    s.place(0);
    s.step();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.step());
    state.counters["points"] = s.step();
}
BENCHMARK(BM_RoadAgentsStepStanding);

void BM_RoadAgentsStepDriving(benchmark::State& state) {
    RoadBenchScene& s = *theRoadBenchScene;
    size_t pose = 0;
    int points = 0;
    for (auto _ : state) {
        pose = pose + 1 < s.poses.size() ? pose + 1 : 0;
        s.place(pose);
        points += s.step();
    }
    state.counters["points"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoadAgentsStepDriving);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, theRoadBenchScene, nullptr, [](RoadBenchScene& s) {
        // Every pair must be made, and the chassis and each wheel must touch the road, for the step to measure.
        for (hkpAgentNnEntry* entry : s.entries)
            if (!entry)
                return false;
        s.place(0);
        s.place(0);
        return s.step() >= 1 + 4;
    });
}
