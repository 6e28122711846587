// MOPP codes from outside: every machine reads only inside the code's bytes and ends, whatever the bytes say. The
// first byte picks the code's offset and scale (among them ones a broken build or file could hold), so deeper
// rescales and far ray ends are reached too; the rest is the code.
#include "support/HandAssembledMopp.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Mopp/Machine/hkpMoppAabbCastVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppLongRayVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppRayBundleVirtualMachine.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkError.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Corrupt code is expected here: reports are counted, never broken on.
class MoppFuzzErrors : public hkError {
public:
    // Answers 0 to every report, so a run carries on past corrupt code.
    int message(Message, int, const char*, const char*, int) override { return 0; }
    void setEnabled(int, bool) override {}
    bool isEnabled(int) override { return true; }
    void enableAll() override {}
    void sectionBegin(int, const char*) override {}
    void sectionEnd() override {}
};

class MoppFuzzRayCollector : public hkpRayHitCollector {
public:
    void addRayHit(const hkpCdBody&, const hkpRayHit&) override {}
};

class MoppFuzzPointCollector : public hkpCdPointCollector {
public:
    void addCdPoint(const hkpCdPoint&) override {}
};

// Holds what every run shares: memory, error handler, dispatcher and shape container. It is built
// once, with the memory system installed before the dispatcher is created.
struct MoppFuzzWorld {
    MoppFuzzWorld() {
        hkPoolMemory* pool = new hkPoolMemory(16);
        hkMemory::replaceInstance(pool);
        hkThreadMemory::replaceInstance(new hkThreadMemory(pool));
        hkError::replaceInstance(&errors);
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpCollisionAgentFuncs funcs;
        // The box cast hands its hits to the dispatcher's linear cast function. This one does
        // nothing and is registered for all pairs of shape types, so the run exercises the
        // machine's walk through the code and not the collision of shapes.
        funcs.linearCastFunc = [](const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&,
                                  hkpCdPointCollector&, hkpCdPointCollector*) {};
        dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_ALL);
        castInput.dispatcher = dispatcher;
    }
    MoppFuzzErrors errors;
    hkpCollisionDispatcher* dispatcher;
    hkpLinearCastAgentInput castInput;
    RecordingMoppContainer container;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MoppFuzzWorld world;
    if (size < 1)
        return 0;
    const hkReal inf = std::numeric_limits<hkReal>::infinity(), nan = std::numeric_limits<hkReal>::quiet_NaN();
    // Besides ordinary scales there are zero, infinite, NaN and negative ones, which turn up in
    // the machines' coordinate arithmetic.
    const hkReal scales[8] = {65536.0f, 1.0f, 1.0e6f, 1.0e-3f, 0.0f, inf, nan, -65536.0f};
    const hkReal offsets[4] = {0.0f, -1.0e30f, inf, nan};
    // Bits 0 to 2 choose the scale and bits 3 and 4 the offset; the upper three are ignored. A
    // first byte of 11 gives scale 3, which is 1.0e-3, and offset 1, which is -1.0e30. The offset
    // goes into x and z, while y stays 0.
    const hkReal offset = offsets[(data[0] >> 3) & 3];
    const hkVector4 info(offset, 0.0f, offset, scales[data[0] & 7]);
    // An input of one byte leaves an empty code, which the machines must survive too.
    const ExactMoppBytes bytes(std::vector<hkUint8>(data + 1, data + size), info);
    const hkpMoppCodeRecord code = bytes.record();
    const hkVector4 from(1, 2, 3), to(250, 240, 230);

    // The keys found are not looked at: here only the reads and the ending of each query matter.
    // The same machine object runs both box queries, so nothing left from the first may upset the
    // second.
    hkArray<hkpShapeKey> keys;
    hkpMoppObbVirtualMachine boxMachine;
    boxMachine.runAabbQuery(code, hkAabb(hkVector4(1, 1, 1), hkVector4(250, 250, 250)), keys);
    // A box turned by 0.7 radians about z, so that its axes do not line up with those of the code.
    hkTransform rotated;
    rotated.getRotation().setAxisAngle(hkVector4(0, 0, 1), 0.7f);
    rotated.getTranslation().set(100, 60, 30);
    boxMachine.runObbQuery(code, rotated, hkVector4(20, 5, 9), 0.5f, keys);

    hkpShapeRayInput ray;
    ray.from = from;
    ray.to = to;
    hkpMoppLongRayVirtualMachine rayMachine;
    hkpRayHit hit;
    rayMachine.castRayForHit(&world.container, code, ray, hit);
    const hkTransform identity = hkTransform::getIdentity();
    // The collector variant needs a body to report against; one with no shape and an identity
    // transform is enough, as the collector ignores its hits.
    const hkpCdBody body(nullptr, &identity);
    MoppFuzzRayCollector rayCollector;
    rayMachine.castRayToCollector(&world.container, code, ray, body, rayCollector);

    hkpRayBundleInput bundle;
    // Each vector holds one coordinate of all four rays, so k runs over x, y and z. Ray 0 goes
    // from (1, 2, 3) to (250, 240, 230) and ray 1 the opposite way; ray 2 goes from (8, 9, 10) to
    // the middle at 128, and ray 3 from the middle to (10, 11, 12). The bundle thus mixes
    // directions and lengths.
    for (int k = 0; k < 3; k++) {
        bundle.from[k].set(from(k), to(k), from(k) + 7, 128);
        bundle.to[k].set(to(k), from(k), 128, from(k) + 9);
    }
    hkpRayHit hits[4];
    hkpMoppRayBundleVirtualMachine bundleMachine;
    // 15 has the lowest four bits set, one for each ray and its entry in hits.
    bundleMachine.castRayBundle(&world.container, code, bundle, hits, 15);

    hkpMoppCode* moppCode = bytes.makeCode();
    {
        // The shape uses moppCode, so the block ends its life before the reference to the code is
        // dropped below.
        const hkpMoppBvTreeShape moppShape(&world.container, moppCode);
        const hkpSphereShape sphere(0.5f);
        const hkpCdBody castBody(&sphere, &identity);
        const hkpCdBody moppBody(&moppShape, &identity);
        // Not to be confused with world.castInput, the agent input that carries the dispatcher and
        // is passed on through collisionInput.
        hkpMoppAabbCastVirtualMachine::hkpAabbCastInput castInput;
        castInput.from = from;
        castInput.to = to;
        // The extents of the swept box are given by hand and differ on each axis; they are not
        // taken from the sphere, whose radius is 0.5.
        castInput.halfExtents.set(3, 1, 2);
        castInput.collisionInput = &world.castInput;
        castInput.castBody = &castBody;
        castInput.moppBody = &moppBody;
        MoppFuzzPointCollector castCollector;
        hkpMoppAabbCastVirtualMachine castMachine;
        castMachine.aabbCast(castInput, castCollector, nullptr);
    }
    moppCode->removeReference();
    // The container lives on in the static world, so its keys are emptied to keep one input from
    // adding to the next.
    world.container.keys.clear();
    return 0;
}
