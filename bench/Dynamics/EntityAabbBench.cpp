// The per-step box recalculation of moving bodies: 1,000 boxes, and 1,000 lists of three boxes whose child boxes
// are cached, each moved and turned during the step, as after every island's integration.
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "support/BenchMemory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Scene shared by both benchmarks, built before they run. It holds one reference to each body, and
// the bodies in turn keep the shapes alive.
struct EntityAabbScene {
    static constexpr int NUM_BODIES = 1000;

    EntityAabbScene() {
        // A 2 km box mapped onto the integer range, as a world does.
        input.tolerance = 0.1f;
        // The scale is the integer range over the box's 2000 m: adding 1000 and multiplying takes
        // -1000 to 0 and 1000 to 2147352576, just below 2^31.
        input.aabb32Info[0] = hkVector4(1000, 1000, 1000, 0);
        input.aabb32Info[1] = hkVector4(1000, 1000, 1000, 0);
        input.aabb32Info[2].setAll(2147352576.0f / 2000.0f);

        hkpBoxShape* box = new hkpBoxShape(hkVector4(0.5f, 0.25f, 1.0f), 0.05f);
        const hkpShape* children[3];
        // Offsets of -1.5, 0 and 1.5 along x leave gaps between the children, whose half width is
        // 0.5.
        for (int i = 0; i < 3; i++)
            children[i] = new hkpConvexTranslateShape(box, hkVector4(1.5f * hkReal(i - 1), 0, 0));
        hkpListShape* list = new hkpListShape(children, 3);
        for (int i = 0; i < NUM_BODIES; i++) {
            boxes.push_back(makeBody(box, i));
            hkpRigidBody* listBody = makeBody(list, i);
            // The count has to match the list's three children. The destructor frees this storage
            // by hand.
            listBody->getCollidableRw()->boundingVolumeData.allocateChildCachedAabbs(3);
            lists.push_back(listBody);
        }
        // From here on the shapes live through the references of the list and the bodies.
        for (const hkpShape* c : children)
            c->removeReference();
        list->removeReference();
        box->removeReference();
    }
    ~EntityAabbScene() {
        // The caches go first, while the bodies that point to them still exist.
        for (hkpEntity* e : lists)
            e->getCollidableRw()->boundingVolumeData.deallocateChildCachedAabbs();
        for (std::vector<hkpEntity*>* v : {&boxes, &lists})
            for (hkpEntity* e : *v)
                e->removeReference();
    }

    // Spread over a grid, each moved by half a metre and turned by 0.1 rad during a 1/240 s step.
    static hkpRigidBody* makeBody(const hkpShape* shape, int i) {
        hkpRigidBodyCinfo info;
        info.shape = shape;
        // Rows of 32, 4 m apart: body 999 is at x = 7 * 4 = 28, y = 31 * 4 = 124.
        info.position = hkVector4(hkReal(i % 32) * 4.0f, hkReal(i / 32) * 4.0f, 0);
        hkpRigidBody* body = new hkpRigidBody(info);
        hkMotionState& ms = body->getMotion()->motionState;
        // Only the start of the sweep is moved back: body 1 goes from x = 3.5 to x = 4. The fourth
        // components are the start time, 0, and the inverse of the step length, 240.
        ms.sweptTransform.centerOfMass0 = hkVector4(info.position(0) - 0.5f, info.position(1), 0, 0);
        ms.sweptTransform.centerOfMass1(3) = 240.0f;
        // The fourth component is the length of the first three, so the two 0.1 values must change
        // together.
        ms.deltaAngle = hkVector4(0, 0.1f, 0, 0.1f);
        return body;
    }

    hkpCollisionInput input;
    std::vector<hkpEntity*> boxes;
    std::vector<hkpEntity*> lists;
};

// Both benchmarks read this without a null check, so it has to be set before they run.
EntityAabbScene* entityAabbScene = nullptr;

// Nothing moves the bodies between iterations, so each one recalculates from the same motion.
void entityAabbBenchRun(benchmark::State& state, std::vector<hkpEntity*>& bodies) {
    const hkpCollisionInput& input = entityAabbScene->input;
    for (auto _ : state) {
        hkpRecalcEntityAabbsBatch(input, bodies.data(), int(bodies.size()));
        benchmark::ClobberMemory();
    }
    // A list counts as one body, not as three child boxes.
    state.counters["bodies/s"] =
        benchmark::Counter(double(bodies.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RecalcBoxes(benchmark::State& state) {
    entityAabbBenchRun(state, entityAabbScene->boxes);
}
BENCHMARK(BM_RecalcBoxes)->Unit(benchmark::kMicrosecond);

void BM_RecalcListsWithChildCaches(benchmark::State& state) {
    entityAabbBenchRun(state, entityAabbScene->lists);
}
BENCHMARK(BM_RecalcListsWithChildCaches)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return runSceneBenchmarks(argc, argv, entityAabbScene);
}
