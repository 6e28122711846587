// The overlap lists of the two concrete phantoms outside a world, and the box phantom's queries in one.
#include "support/PhantomWorldTestContext.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"
#include "Dynamics/Phantom/hkpPhantomOverlapListener.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Both callbacks are empty, so attaching it only fills a slot in a phantom's overlap listener
// array; the clone and memory report tests need that slot and no reaction to overlaps.
struct PhantomSilentOverlapListener : hkpPhantomOverlapListener {
    void collidableAddedCallback(hkpPhantomOverlapAddedEvent&) override {}
    void collidableRemovedCallback(const hkpPhantomOverlapRemovedEvent&) override {}
};

class PhantomOverlapListTest : public PhantomWorldTestContext {
protected:
    // Reaches from -1 to 1 on each axis, which is where the clone test gets the 1.0 it expects
    // from max(2).
    hkAabb unitBox() const { return hkAabb(hkVector4(-1.0f, -1.0f, -1.0f), hkVector4(1.0f, 1.0f, 1.0f)); }
    // A body outside any world whose handle id the test chooses.
    hkpCollidable* collidableWithId(hkUint32 id, const hkpShape* shape) {
        hkpRigidBodyCinfo info;
        info.shape = shape;
        m_bodies.push_back(new hkpRigidBody(info));
        // The id is written straight into the handle, so a test can fix the sort key that
        // ensureDeterministicOrder goes by. Passing a null shape is allowed and gives a collidable
        // without one.
        m_bodies.back()->getCollidableRw()->broadPhaseHandle.id = id;
        return m_bodies.back()->getCollidableRw();
    }
};

// The simple shape phantom searches from the end, the box phantom from the front: with a collidable listed twice
// they take out different copies, and either moves its last entry into the gap.
TEST_F(PhantomOverlapListTest, RemovalMovesTheLastEntryInAndTheOrderIsRestoredByHandleId) {
    struct Case {
        const char* name;
        bool simple;
        // The list starts as {a, b, a, d}. Searching from the end takes out index 2 and d moves
        // there, leaving {a, b, d} = {0, 1, 3}. Searching from the front takes out index 0 and d
        // moves there, leaving {d, b, a} = {3, 1, 0}.
        std::vector<int> afterRemoval; // indices into {a, b, c, d}
    };
    const Case cases[] = {
        {"simple shape phantom", true, {0, 1, 3}},
        {"box phantom", false, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ids are deliberately out of order: after the removal the simple phantom holds 30,
        // 10, 20 and the box phantom 20, 10, 30, so neither list is already sorted when the
        // ordering step runs.
        hkpCollidable* cs[4] = {collidableWithId(30, sphere), collidableWithId(10, sphere),
                                collidableWithId(40, sphere), collidableWithId(20, sphere)};
        hkpSimpleShapePhantom simple(box, hkTransform::getIdentity());
        hkpAabbPhantom aabb(unitBox());
        hkpPhantom& phantom = c.simple ? static_cast<hkpPhantom&>(simple) : static_cast<hkpPhantom&>(aabb);
        // Each concrete class has its own overlappingCollidables, so the list is picked per case,
        // while the calls below go through the hkpPhantom base.
        hkArray<hkpCollidable*>& list = c.simple ? simple.overlappingCollidables : aabb.overlappingCollidables;
        for (hkpCollidable* x : {cs[0], cs[1], cs[0], cs[3]})
            phantom.addOverlappingCollidable(x);
        // Four entries, not three: adding cs[0] a second time is not filtered out.
        ASSERT_EQ(list.getSize(), 4);
        phantom.removeOverlappingCollidable(cs[0]);
        ASSERT_EQ(list.getSize(), int(c.afterRemoval.size()));
        for (int i = 0; i < list.getSize(); ++i)
            EXPECT_EQ(list[i], cs[c.afterRemoval[i]]) << i;
        // The one remaining copy of cs[0] leaves three distinct ids, so the order must be strictly
        // rising: 10, 20, 30.
        phantom.ensureDeterministicOrder();
        for (int i = 1; i < list.getSize(); ++i)
            EXPECT_LT(list[i - 1]->broadPhaseHandle.id, list[i]->broadPhaseHandle.id);
        // cs[3] is the entry that the removal moved, so finding it shows that it survived both the
        // move and the sort. cs[2] was never added.
        EXPECT_TRUE(phantom.isOverlappingCollidableAdded(cs[3]));
        EXPECT_FALSE(phantom.isOverlappingCollidableAdded(cs[2]));
    }
}

TEST_F(PhantomOverlapListTest, OnlyTheBoxPhantomListsCollidablesWithoutAShape) {
    hkpCollidable* shapeless = collidableWithId(1, nullptr);
    hkpSimpleShapePhantom simple(box, hkTransform::getIdentity());
    hkpAabbPhantom aabb(unitBox());
    // The simple shape phantom drops the null-shaped collidable without adding an entry; the box
    // phantom below keeps the same one.
    simple.addOverlappingCollidable(shapeless);
    aabb.addOverlappingCollidable(shapeless);
    EXPECT_EQ(simple.overlappingCollidables.getSize(), 0);
    EXPECT_EQ(aabb.overlappingCollidables.getSize(), 1);
}

TEST_F(PhantomOverlapListTest, ACloneSharesListenersAndSettingsButNoWorldOrOverlaps) {
    PhantomSilentOverlapListener overlapListener;
    hkpPhantomListener phantomListener;
    hkpAabbPhantom* original = new hkpAabbPhantom(unitBox(), 0x77);
    original->addOverlapListener(&overlapListener);
    original->addPhantomListener(&phantomListener);
    original->addProperty(5, 9);
    // The original enters the world first and then gains a body, so it has a world and one overlap
    // at the time of cloning. Without these, the null world and empty list checked on the copy
    // would prove nothing.
    world->addPhantom(original);
    addBody(hkVector4::getZero());
    ASSERT_EQ(original->overlappingCollidables.getSize(), 1);

    hkpAabbPhantom* copy = static_cast<hkpAabbPhantom*>(original->clone());
    EXPECT_EQ(copy->getWorld(), nullptr);
    EXPECT_EQ(copy->overlappingCollidables.getSize(), 0);
    EXPECT_EQ(copy->getCollidable()->broadPhaseHandle.collisionFilterInfo, 0x77u);
    EXPECT_EQ(copy->getCollidable()->broadPhaseHandle.getType(), hkpWorldObject::BROAD_PHASE_PHANTOM);
    EXPECT_EQ(copy->getAabb().max(2), 1.0f);
    ASSERT_EQ(copy->overlapListeners.getSize(), 1);
    EXPECT_EQ(copy->overlapListeners[0], &overlapListener);
    ASSERT_EQ(copy->phantomListeners.getSize(), 1);
    EXPECT_EQ(copy->phantomListeners[0], &phantomListener);
    // removeProperty hands back the stored value, so this one call shows that key 5 was copied
    // with its value 9.
    EXPECT_EQ(copy->removeProperty(5), 9u);
    // The copy holds the same listener pointers in its own arrays, so it has to be detached
    // separately from the original before its reference is dropped.
    copy->removeOverlapListener(&overlapListener);
    copy->removePhantomListener(&phantomListener);
    copy->removeReference();
    world->removePhantom(original);
    original->removePhantomListener(&phantomListener);
    original->removeReference();
}

// Removing a listener that is not there changes nothing; removing one during a firing skips nobody else.
TEST_F(PhantomOverlapListTest, AListenerThatRemovesItselfWhileFiredLeavesTheOthersCalledOnce) {
    // With removeSelf set, the listener edits the phantom's listener array from inside the
    // callback, while the phantom is still going through that array.
    struct Counting : hkpPhantomListener {
        void phantomAddedCallback(hkpPhantom* p) override {
            ++calls;
            if (removeSelf)
                p->removePhantomListener(this);
        }
        int calls = 0;
        bool removeSelf = false;
    } first, second, third;
    // The middle listener is the telling choice: if its removal closed the gap at once during a
    // forward walk, third would slide into the visited slot and miss its call.
    second.removeSelf = true;
    hkpAabbPhantom* phantom = new hkpAabbPhantom(unitBox());
    for (Counting* l : {&first, &second, &third})
        phantom->addPhantomListener(l);
    hkpPhantomListener stranger;
    phantom->removePhantomListener(&stranger);
    EXPECT_EQ(phantom->phantomListeners.getSize(), 3);
    // Adding the phantom to the world is what fires phantomAddedCallback on the three listeners.
    world->addPhantom(phantom);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(third.calls, 1);
    // Once the firing is over the removed entry is gone and the other two keep their relative
    // order. Only these two need detaching at the end.
    ASSERT_EQ(phantom->phantomListeners.getSize(), 2);
    EXPECT_EQ(phantom->phantomListeners[0], &first);
    EXPECT_EQ(phantom->phantomListeners[1], &third);
    world->removePhantom(phantom);
    phantom->removePhantomListener(&first);
    phantom->removePhantomListener(&third);
    phantom->removeReference();
}

TEST_F(PhantomOverlapListTest, TheBoxPhantomCastsRaysAtTheBodiesItOverlaps) {
    hkpAabbPhantom* phantom = new hkpAabbPhantom(hkAabb(hkVector4(-5.0f, -20.0f, -5.0f), hkVector4(5.0f, 20.0f, 5.0f)));
    world->addPhantom(phantom);
    // The phantom is already in the world, so each added body shows up in its overlap list, which
    // is what castRay works on.
    addBody(hkVector4::getZero(), box, hkpMotion::MOTION_FIXED);
    addBody(hkVector4(0.0f, -5.0f, 0.0f), box, hkpMotion::MOTION_FIXED);
    ASSERT_EQ(phantom->overlappingCollidables.getSize(), 2);

    hkpWorldRayInput ray;
    ray.from = hkVector4(0.0f, 10.0f, 0.0f);
    ray.to = hkVector4(0.0f, -10.0f, 0.0f);
    hkpWorldRayHit closest;
    phantom->castRay(ray, closest);
    // The ray runs 20 units down from y = 10, so 0.45 is 9 units, the top face at y = 1. The lower
    // body's top, at y = -4, would give 0.7 and loses.
    EXPECT_FLOAT_EQ(closest.hitFraction, 0.45f);
    EXPECT_EQ(closest.rootCollidable, m_bodies[0]->getCollidable());
    EXPECT_FLOAT_EQ(closest.normal(1), 1.0f);

    hkpAllRayHitCollector all;
    phantom->castRay(ray, all);
    // The collector overload keeps the farther hit too, where hkpWorldRayHit keeps just the
    // closest.
    EXPECT_EQ(all.getHits().getSize(), 2);

    hkpWorldRayInput miss;
    // At x = 4 the ray still passes through the phantom's own box, which reaches to 5, but beside
    // both bodies. The output must keep its initial null collidable and fraction of 1.
    miss.from = hkVector4(4.0f, 10.0f, 0.0f);
    miss.to = hkVector4(4.0f, -10.0f, 0.0f);
    hkpWorldRayHit untouched;
    phantom->castRay(miss, untouched);
    EXPECT_EQ(untouched.rootCollidable, nullptr);
    EXPECT_EQ(untouched.hitFraction, 1.0f);
    world->removePhantom(phantom);
    phantom->removeReference();
}

// A hit the caller's output already holds, nearer than any of the phantom's, comes back as it went in: its normal
// is not turned by the rotation of the collidable it names.
TEST_F(PhantomOverlapListTest, TheBoxPhantomLeavesANearerHitOfTheCallerAsItIs) {
    hkpAabbPhantom* phantom = new hkpAabbPhantom(hkAabb(hkVector4(-5.0f, -20.0f, -5.0f), hkVector4(5.0f, 20.0f, 5.0f)));
    world->addPhantom(phantom);
    hkpRigidBody* turned = addBody(hkVector4::getZero(), box, hkpMotion::MOTION_FIXED);
    hkQuaternion rotation;
    rotation.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.5f);
    turned->setRotation(rotation);

    hkpWorldRayInput ray;
    ray.from = hkVector4(0.0f, 10.0f, 0.0f);
    ray.to = hkVector4(0.0f, -10.0f, 0.0f);
    hkpWorldRayHit nearer;
    // A fraction of 0.1 lies at y = 8, above the body, whose own hit comes at about 0.44.
    nearer.hitFraction = 0.1f;
    nearer.normal = hkVector4(0.0f, 1.0f, 0.0f);
    // Naming the rotated body is what makes the check bite: turning the normal of whatever hit is
    // in the output would change (0, 1, 0) to about (-0.48, 0.88, 0).
    nearer.rootCollidable = turned->getCollidable();
    phantom->castRay(ray, nearer);
    EXPECT_EQ(nearer.hitFraction, 0.1f);
    EXPECT_EQ(nearer.normal(0), 0.0f);
    EXPECT_EQ(nearer.normal(1), 1.0f);
    EXPECT_EQ(nearer.normal(2), 0.0f);

    // A hit of its own is turned into world space.
    hkpWorldRayHit own;
    phantom->castRay(ray, own);
    EXPECT_EQ(own.rootCollidable, turned->getCollidable());
    // The local face normal (0, 1, 0) turned by 0.5 radians about z is (-sin 0.5, cos 0.5, 0).
    EXPECT_NEAR(own.normal(0), -std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(own.normal(1), std::cos(0.5f), 1e-5f);
    world->removePhantom(phantom);
    phantom->removeReference();
}

// Records the chunk names a memory report gives, in order.
struct PhantomStatisticsNames : hkStatisticsCollector {
    void addReferencedObject(const char*, const hkReferencedObject*, bool) override {}
    void addObject(const hkClass&, const char*, const void*, bool) override {}
    void addChunk(ChunkKind, const char* name, const void*, int, int) override { names.push_back(name); }
    void pushDir(const char*) override {}
    void popDir() override {}
    std::vector<std::string> names;
};

TEST_F(PhantomOverlapListTest, MemoryReportsNameTheListenerAndOverlapArrays) {
    PhantomSilentOverlapListener overlapListener;
    hkpPhantomListener phantomListener;
    hkpSimpleShapePhantom simple(box, hkTransform::getIdentity());
    hkpAabbPhantom aabb(unitBox());
    hkpPhantom* both[2] = {&simple, &aabb};
    // Each phantom gets one entry in each of its three arrays, so all three have contents to
    // report.
    for (hkpPhantom* p : both) {
        p->addOverlapListener(&overlapListener);
        p->addPhantomListener(&phantomListener);
        p->addOverlappingCollidable(collidableWithId(1, sphere));
    }
    PhantomStatisticsNames s;
    simple.calcContentStatistics(&s, nullptr);
    // The whole vector is compared, so order and count matter as well as the names. The two
    // phantom kinds differ only in the third name, that of their overlap array.
    EXPECT_EQ(s.names, (std::vector<std::string>{"OvrlapLisPtr", "PhantmLisPtr", "OverlapPtr"}));
    PhantomStatisticsNames a;
    aabb.calcContentStatistics(&a, nullptr);
    EXPECT_EQ(a.names, (std::vector<std::string>{"OvrlapLisPtr", "PhantmLisPtr", "OvrlpCollPtr"}));
    // The overlap listener stays attached: it is declared before the phantoms, so it is destroyed
    // after them.
    for (hkpPhantom* p : both)
        p->removePhantomListener(&phantomListener);
}

} // namespace
