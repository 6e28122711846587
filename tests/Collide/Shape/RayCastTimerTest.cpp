// Every ray cast of a shape is bracketed by its timer in the calling thread's monitor stream, on hits and misses.
#include "support/CollideTestUtil.h"
#include "scenes/ExtendedMeshTestUtil.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <string>
#include <vector>

namespace {

// Gives the monitor stream a buffer inside the fixture, so that a test can cast rays and then read
// back the entries they wrote, in order.
class RayCastTimerTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        hkMonitorStream::init();
        hkMonitorStream::getInstance().setStaticBuffer(m_buffer, sizeof(m_buffer));
    }
    void TearDown() override {
        // The stream is shut down before the base context, the reverse of SetUp.
        hkMonitorStream::quit();
        BaseTestContext::TearDown();
    }
    // The names of the timer entries written so far; emptied.
    std::vector<std::string> takeTimerNames() {
        hkMonitorStream& stream = hkMonitorStream::getInstance();
        std::vector<std::string> names;
        // Steps by the size of a timer command, so the stream may hold nothing but timer entries;
        // an entry of another size would put the later reads out of step.
        for (char* p = stream.m_start; p < stream.m_current; p += sizeof(hkMonitorStream::TimerCommand))
            names.push_back(reinterpret_cast<hkMonitorStream::TimerCommand*>(p)->m_commandAndMonitor);
        // Rewinds the stream so that the next call returns only what was written after this one.
        stream.reset();
        return names;
    }
    // Has to hold the entries written between two calls of takeTimerNames.
    alignas(16) char m_buffer[1024];
};

TEST_F(RayCastTimerTest, EachCastOpensAndClosesItsTimer) {
    const hkVector4 corners[4] = {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), hkVector4(0, 0, 1)};
    hkArray<hkVector4> planes;
    // A single face, y = 0, is enough here: the hitting ray crosses it halfway between y = 5 and y
    // = -5, while the missing ray starts below it and moves away.
    planes.pushBack(hkVector4(0, 1, 0, 0));
    const hkpSphereShape sphere(1.0f);
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    const hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(5, 5, 5));
    const hkpConvexVerticesShape hull({reinterpret_cast<const hkReal*>(corners), 4, int(sizeof(hkVector4))}, planes,
                                      0.0f);
    struct Case {
        const hkpShape* shape;
        const char* timer;
    };
    const Case cases[] = {{&sphere, "TtrcSphere"}, {&box, "TtrcBox"}, {&plane, "TtrcPlane"}, {&hull, "TtrcConvexVert"}};
    const hkpShapeRayInput hitting = makeRay(hkVector4(0.1f, 5, 0.1f), hkVector4(0.1f, -5, 0.1f));
    const hkpShapeRayInput missing = makeRay(hkVector4(0.1f, -5, 0.1f), hkVector4(0.1f, -8, 0.1f));
    for (const Case& c : cases) {
        hkpRayHit hit;
        EXPECT_TRUE(c.shape->castRay(hitting, hit)) << c.timer;
        EXPECT_FALSE(c.shape->castRay(missing, hit)) << c.timer;
        // Two casts give two pairs. A cast that returned early without closing its timer, on the
        // hit or on the miss, would leave an "Et" out of the sequence.
        EXPECT_EQ(takeTimerNames(), (std::vector<std::string>{c.timer, "Et", c.timer, "Et"}));
    }

    hkpRayBundleInput bundle;
    for (int k = 0; k < 3; k++) {
        bundle.from[k] = hitting.from;
        bundle.to[k] = hitting.to;
    }
    hkpRayHit hits[4];
    sphere.castRayBundle(bundle, hits, 15);
    // The sphere handles the bundle as one operation: a single pair under a name of its own, with
    // no "TtrcSphere" entry per ray.
    EXPECT_EQ(takeTimerNames(), (std::vector<std::string>{"TtrcSphereBundle", "Et"}));
}

TEST_F(RayCastTimerTest, ContainersAndWrappersBracketTheirChildrensTimers) {
    using Names = std::vector<std::string>;
    const hkpSphereShape sphere(1.0f);
    // At z = 0.1 this triangle reaches from x = -0.45 to 0.45, so the ray at x = 0.1 passes
    // through its inside, away from the edges.
    const hkpTriangleShape triangle(hkVector4(-1, 0, -1), hkVector4(0, 0, 1), hkVector4(1, 0, -1));
    // The zero translation and the identity transform leave the sphere in place, so one ray serves
    // all the cases.
    const hkpConvexTranslateShape moved(&sphere, hkVector4(0, 0, 0));
    const hkpConvexTransformShape placed(&sphere, hkTransform::getIdentity());
    const hkpShape* children[] = {&sphere};
    const hkpListShape list(children, 1);
    const hkReal vertices[] = {-1, 0, -1, 0, 0, 1, 1, 0, -1};
    const hkUint8 indices[] = {0, 1, 2};
    hkpExtendedMeshShape mesh(0.05f, 12);
    mesh.addTrianglesSubpart(makeTrianglesSubpart(vertices, 3, indices, 1));
    // A tree of the one triangle.
    hkpMoppCode* code = new hkpMoppCode;
    code->data.pushBack(0x30);
    code->codeInfo.set(-4.0f, -4.0f, -4.0f, 32.0f * 65536.0f);
    const hkpMoppBvTreeShape mopp(&mesh, code);
    code->removeReference();
    // Drops whatever was written during construction, so that the first case starts from an empty
    // stream.
    takeTimerNames();

    struct Case {
        const hkpShape* shape;
        Names timers;
    };
    // The child's pair lies inside its parent's: outer start, inner start, inner end, outer end.
    // The translate and transform shapes share one name in castRay. The tree goes straight to the
    // triangle, so the mesh's own "TtrcShpCollect" does not appear under "TtrcMopp".
    const Case cases[] = {
        {&triangle, {"TtrcTriangle", "Et"}},
        {&moved, {"TtrcConvTransl", "TtrcSphere", "Et", "Et"}},
        {&placed, {"TtrcConvTransl", "TtrcSphere", "Et", "Et"}},
        {&list, {"TtrcList", "TtrcSphere", "Et", "Et"}},
        {&mesh, {"TtrcShpCollect", "TtrcTriangle", "Et", "Et"}},
        {&mopp, {"TtrcMopp", "TtrcTriangle", "Et", "Et"}},
    };
    const hkpShapeRayInput ray = makeRay(hkVector4(0.1f, 5, 0.1f), hkVector4(0.1f, -5, 0.1f));
    for (const Case& c : cases) {
        hkpRayHit hit;
        EXPECT_TRUE(c.shape->castRay(ray, hit)) << c.timers[0];
        EXPECT_EQ(takeTimerNames(), c.timers);
    }

    const hkpCollidable body(&placed, &hkTransform::getIdentity());
    RecordingRayHitCollector collector;
    placed.castRayWithCollector(ray, body, collector);
    // The collector cast of the transform shape has a name of its own, unlike its castRay above.
    EXPECT_EQ(takeTimerNames(), (Names{"TtrcCxTransform", "TtrcSphere", "Et", "Et"}));
    hkpRayBundleInput bundle;
    for (int k = 0; k < 3; k++) {
        // Copies one component into the four lanes, so the bundle is the same ray four times:
        // from[1] is 5 in all lanes and to[1] is -5.
        bundle.from[k].setAll(ray.from(k));
        bundle.to[k].setAll(ray.to(k));
    }
    hkpRayHit hits[4];
    triangle.castRayBundle(bundle, hits, 15);
    EXPECT_EQ(takeTimerNames(), (Names{"TtrayBundleTriangle", "Et"}));
    hkpRayHit moppHits[4];
    // The result is a mask of the rays that hit: 8 + 4 + 2 + 1 = 15 means all four.
    EXPECT_EQ(mopp.castRayBundle(bundle, moppHits, 15), 15);
    // The tree hands the triangle the whole bundle, so there is one inner pair rather than four.
    EXPECT_EQ(takeTimerNames(), (Names{"TtrcBundleMopp", "TtrayBundleTriangle", "Et", "Et"}));
    const hkpCollidable moppBody(&mopp, &hkTransform::getIdentity());
    mopp.castRayWithCollector(ray, moppBody, collector);
    // For the tree, the collector cast writes the same names as castRay.
    EXPECT_EQ(takeTimerNames(), (Names{"TtrcMopp", "TtrcTriangle", "Et", "Et"}));
}

} // namespace
