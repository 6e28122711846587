// Physics systems: the lists and their references, clones rewired to their own bodies and phantoms (and what a clone
// must leave out), moving a whole system, and a cloned system that simulates as its source.
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/hkpPhysicsSystem.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPath/hkpPointToPathConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/TestConstraintPaths.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/PhysicsTestContext.h"
#include "support/WorldTestContext.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// An action over given entities and phantoms whose clone keeps the lists it is given.
class PhysicsSystemTestAction : public hkpAction {
public:
    // Both lists hold raw pointers and take no references, so the action never shows up in a
    // reference count the tests check. Whatever it points at must outlive its use.
    PhysicsSystemTestAction(std::vector<hkpEntity*> entities, std::vector<hkpPhantom*> phantoms)
        : entities(std::move(entities)), phantoms(std::move(phantoms)) {}
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : entities)
            out.pushBack(e);
    }
    // Filling this list lets a clone see which phantoms the action depends on;
    // CloneLeavesOutWhatHasNoMemberToPointAt relies on that for a phantom outside the system.
    void getPhantoms(hkArray<hkpPhantom*>& out) override {
        for (hkpPhantom* p : phantoms)
            out.pushBack(p);
    }
    // The new lists are stored exactly as they are passed, in the same order, so a test can read
    // back which members the system handed over and in which sequence. The result comes from a
    // plain new, and the caller owns that reference.
    hkpAction* clone(const hkArray<hkpEntity*>& newEntities, const hkArray<hkpPhantom*>& newPhantoms) const override {
        return new PhysicsSystemTestAction(std::vector<hkpEntity*>(newEntities.begin(), newEntities.end()),
                                           std::vector<hkpPhantom*>(newPhantoms.begin(), newPhantoms.end()));
    }

    std::vector<hkpEntity*> entities;
    std::vector<hkpPhantom*> phantoms;
};

// An action of a kind that cannot be copied.
class PhysicsSystemTestFixedAction : public hkpAction {
public:
    void applyAction(const hkpStepInfo&) override {}
    // Reporting no entities means nothing of this action can lie outside a system, so a null in
    // the copy can only come from the missing clone, not from a member that was not found.
    void getEntities(hkArray<hkpEntity*>&) override {}
};

// A kind no copy exists for.
class PhysicsSystemTestContactData : public hkpConstraintData {
public:
    bool isValid() const override { return true; }
    // The type is what marks this data as a kind without a copy. The remaining overrides only make
    // the class concrete.
    ConstraintType getType() const override { return CONSTRAINT_TYPE_CONTACT; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo&) const override {}
    void getConstraintInfo(hkpConstraintInfo&) const override {}
};

// The box spans x0 to x1 along x and 0 to 1 along y and z, so two boxes with separate x ranges do
// not touch.
hkAabb physicsSystemBox(hkReal x0, hkReal x1) {
    hkAabb box;
    box.min.set(x0, 0.0f, 0.0f);
    box.max.set(x1, 1.0f, 1.0f);
    return box;
}

// Compares x, y and z and ignores the fourth component. A tolerance of 0 demands equal values,
// though 0 and -0 still count as equal.
bool physicsSystemSame3(const hkVector4& a, const hkVector4& b, hkReal tolerance) {
    // The negated comparison makes a NaN in either vector fail, since any comparison with NaN is
    // false; writing it as a plain "greater than" would let NaN pass.
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(a(k) - b(k)) <= tolerance))
            return false;
    return true;
}

// Fixture that owns what a test creates with new. Objects go through hold, which keeps their
// creation reference until tear-down, so in every count a test checks, a held object contributes
// exactly one reference for the test itself.
class PhysicsSystemTest : public WorldTestContext {
protected:
    // Joints and systems hold references to bodies, so they are released here before the base
    // class tears down. Walking the list backwards means an object made from an earlier one goes
    // first.
    void TearDown() override {
        // Last first: a phantom goes before its shape.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->removeReference();
        m_held.clear();
        WorldTestContext::TearDown();
    }
    // Released at the test's end.
    template <class T> T* hold(T* object) {
        // Takes over the creation reference and adds none, so a freshly held object still has a
        // count of 1. A test must not also release that reference itself, or tear-down would
        // release it a second time.
        m_held.push_back(object);
        return object;
    }
    // Places a body on the x axis with no rotation, so a moved or copied pose can be checked by
    // its translation alone.
    hkpRigidBody* bodyAt(hkReal x) {
        hkpRigidBody* body = makeBody();
        hkTransform pose = hkTransform::getIdentity();
        pose.getTranslation().set(x, 0.0f, 0.0f);
        body->setTransform(pose);
        return body;
    }
    // Entity B may be null for a joint attached to the world. The instance references both its
    // entities and its data, which the count checks depend on. The clone test compares the copied
    // priority with the one set here.
    hkpConstraintInstance* joint(hkpEntity* a, hkpEntity* b, hkpConstraintData* data) {
        return hold(new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_TOI_HIGHER));
    }
    // Counts only reports that match both the severity and the id of the skipped-member warning,
    // so an unrelated warning does not disturb the expected numbers. Each comparison adds 0 or 1.
    int warnings() const {
        int n = 0;
        for (const RecordingError::Report& r : reports())
            n += r.kind == hkError::MESSAGE_WARNING && r.id == hkUint32(HK_PHYSICS_SYSTEM_CLONE_SKIPPED_WARNING);
        return n;
    }

    // The order of insertion matters, because TearDown releases from the back: hold a shape before
    // the phantom that uses it.
    std::vector<hkReferencedObject*> m_held;
};

// The system is deliberately not held, because the test releases it by hand at the end, after its
// lists have been emptied.
TEST_F(PhysicsSystemTest, ListsHoldAReferenceAndRemovalMovesTheLastIntoTheGap) {
    auto* system = new hkpPhysicsSystem();
    EXPECT_TRUE(system->active);
    EXPECT_EQ(nullptr, system->name);
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    auto* data = hold(new hkpBallAndSocketConstraintData());
    // Three distinct joints make the move into the gap visible: with only two, the last would also
    // be the neighbour, and a shift would look the same as a swap. Body a is in each of the three,
    // which gives the count of 4 checked at the end.
    hkpConstraintInstance* c[3] = {joint(a, b, data), joint(b, a, data), joint(a, nullptr, data)};
    system->addRigidBody(nullptr);
    system->addRigidBody(a);
    system->addRigidBody(b);
    for (hkpConstraintInstance* instance : c)
        system->addConstraint(instance);
    EXPECT_EQ(2, system->rigidBodies.getSize()) << "a null object is not listed";
    // One reference is the test's and one the system's.
    EXPECT_EQ(2, c[0]->getReferenceCount());

    // Removing index 0 of {c0, c1, c2} puts c2 in slot 0 and leaves c1 in slot 1. Order is not
    // preserved, so an index into the list is stale after a removal.
    system->removeConstraint(0);
    ASSERT_EQ(2, system->constraints.getSize());
    EXPECT_EQ(c[2], system->constraints[0]);
    EXPECT_EQ(c[1], system->constraints[1]);
    EXPECT_EQ(1, c[0]->getReferenceCount());

    // A null action among the others: released are only the objects.
    auto* action = hold(new PhysicsSystemTestAction({a}, {}));
    system->addAction(action);
    // Pushed straight into the array, so the null is in the list whatever addAction does with one.
    // removeAll then has to step over it, since releasing a null object would crash.
    system->actions.pushBack(nullptr);
    auto* phantom = hold(new hkpAabbPhantom(physicsSystemBox(0.0f, 1.0f)));
    system->addPhantom(phantom);
    system->removeAll();
    EXPECT_TRUE(system->rigidBodies.isEmpty());
    EXPECT_TRUE(system->constraints.isEmpty());
    EXPECT_TRUE(system->actions.isEmpty());
    EXPECT_TRUE(system->phantoms.isEmpty());
    // Back to 1 means the system gave up its reference exactly once and only the test's is left.
    for (const hkReferencedObject* o :
         {static_cast<hkReferencedObject*>(c[1]), static_cast<hkReferencedObject*>(action),
          static_cast<hkReferencedObject*>(phantom)})
        EXPECT_EQ(1, o->getReferenceCount());
    // The makeBody reference plus one from each of c0, c1 and c2 makes 4. The system's own
    // reference is gone, and the action took none. The removed joint c0 still counts because the
    // test holds it.
    EXPECT_EQ(4, a->getReferenceCount()) << "the test's and the three joints'";
    // Drops the creation reference, which nothing else in the test releases.
    system->removeReference();
}

// Everything of the copy is its own and points at the copy's members; a constraint between two members shares its
// data. Entity A of the joint is the second body, so an index taken from the wrong slot shows.
TEST_F(PhysicsSystemTest, CloneRewiresConstraintsAndActionsToTheNewMembers) {
    hkpRigidBody* a = bodyAt(1.0f);
    hkpRigidBody* b = bodyAt(2.0f);
    auto* phantom = hold(new hkpAabbPhantom(physicsSystemBox(0.0f, 1.0f)));
    auto* data = hold(new hkpBallAndSocketConstraintData());
    hkpConstraintInstance* between = joint(b, a, data);
    auto* action = hold(new PhysicsSystemTestAction({b, a}, {phantom}));
    // The later check compares the two char pointers, not the characters, so the clone is expected
    // to share the string rather than duplicate it. The string has to outlive both systems.
    const char* name = "pendulums";
    auto* system = hold(new hkpPhysicsSystem());
    system->name = name;
    system->userData = 99;
    // A new system starts out active, as the list test checks, so only a false value can show that
    // the flag was copied.
    system->active = false;
    system->addRigidBody(a);
    system->addRigidBody(b);
    system->addPhantom(phantom);
    system->addConstraint(between);
    // The null goes in ahead of the real action, so a clone that dropped it would move the real
    // one from index 1 to index 0 and fail the size check.
    system->actions.pushBack(nullptr);
    system->addAction(action);

    // The clone comes back with a count of 1 that belongs to the caller. This test releases it by
    // hand so it can look at the counts afterwards.
    hkpPhysicsSystem* copy = system->clone();
    EXPECT_EQ(1, copy->getReferenceCount());
    EXPECT_EQ(name, copy->name);
    EXPECT_EQ(99u, copy->userData);
    EXPECT_FALSE(copy->active);
    ASSERT_EQ(2, copy->rigidBodies.getSize());
    ASSERT_EQ(1, copy->phantoms.getSize());
    ASSERT_EQ(1, copy->constraints.getSize());
    ASSERT_EQ(2, copy->actions.getSize()) << "a null action is kept in its place";
    hkpRigidBody* newA = copy->rigidBodies[0];
    hkpRigidBody* newB = copy->rigidBodies[1];
    EXPECT_NE(a, newA);
    EXPECT_NE(b, newB);
    // Bodies keep their place in the list as well as their pose: b was at x = 2 in slot 1, and so
    // is its copy.
    EXPECT_EQ(2.0f, newB->getTransform().getTranslation()(0));
    EXPECT_NE(phantom, copy->phantoms[0]);
    // The copied system is the only holder. A count of 2 would mean the creation reference was
    // never dropped after listing the phantom, which would leak it.
    EXPECT_EQ(1, copy->phantoms[0]->getReferenceCount());
    // The new action also points at this body but adds no reference.
    EXPECT_EQ(2, newA->getReferenceCount()) << "the copy's and the new instance's";
    EXPECT_EQ(2, newB->getReferenceCount());

    hkpConstraintInstance* newJoint = copy->constraints[0];
    EXPECT_NE(between, newJoint);
    EXPECT_EQ(newB, newJoint->getEntityA());
    EXPECT_EQ(newA, newJoint->getEntityB());
    EXPECT_EQ(data, newJoint->getData());
    EXPECT_EQ(hkpConstraintInstance::PRIORITY_TOI_HIGHER, newJoint->priority);
    // The data is shared because both entities are members: each side is expressed in its own
    // body's space, so it holds equally for the new pair.
    EXPECT_EQ(3, data->getReferenceCount()) << "the test's, the source instance's and the copy's";
    EXPECT_EQ(1, newJoint->getReferenceCount());
    EXPECT_EQ(2, between->getReferenceCount()) << "the source keeps its counts";
    EXPECT_EQ(3, a->getReferenceCount()) << "the test's, the system's and the joint's";

    EXPECT_EQ(nullptr, copy->actions[0]) << "a null action stays null";
    auto* newAction = static_cast<PhysicsSystemTestAction*>(copy->actions[1]);
    ASSERT_NE(nullptr, newAction);
    EXPECT_NE(action, newAction);
    // The action reported b before a, and its copy must receive the new bodies in that same order,
    // not in the system's list order. An action that tells its entities apart by position would
    // otherwise have them swapped.
    EXPECT_EQ((std::vector<hkpEntity*>{newB, newA}), newAction->entities);
    EXPECT_EQ((std::vector<hkpPhantom*>{copy->phantoms[0]}), newAction->phantoms);
    EXPECT_EQ(0, warnings());
    // Releasing the copy must take its joint along, which lowers the count of the shared data from
    // 3 to 2 while the source keeps working.
    copy->removeReference();
    EXPECT_EQ(2, data->getReferenceCount());
}

// A constraint whose entity B is not a member (none, the world's fixed body, a body outside) gets a copy of its
// data and a null entity B, which the world it joins fills with its fixed body.
TEST_F(PhysicsSystemTest, CloneCopiesTheDataOfConstraintsAttachedOutsideTheSystem) {
    // The three joints share one hinge data and differ only in entity B: null, a body that is not
    // listed, and a world's fixed body. After cloning they must be indistinguishable.
    hkpWorld* world = makeWorld();
    hkpRigidBody* member = makeBody();
    hkpRigidBody* outsider = makeBody();
    auto* hinge = hold(new hkpHingeConstraintData());
    hinge->setFramesInBodySpace(hkVector4(0.5f, 0.0f, 0.0f), hkVector4(1.0f, 2.0f, 3.0f), hkVector4(0.0f, 0.0f, 1.0f),
                                hkVector4(0.0f, 1.0f, 0.0f));
    hinge->userData = 5;
    auto* system = hold(new hkpPhysicsSystem());
    system->addRigidBody(member);
    system->addConstraint(joint(member, nullptr, hinge));
    system->addConstraint(joint(member, outsider, hinge));
    // The member has to be in the world before the joint is added. The world then fills the empty
    // entity B with its fixed body, so the system lists a joint whose entity B is neither null nor
    // a member.
    world->addEntity(member);
    hkpConstraintInstance* toFixed = world->addConstraint(joint(member, nullptr, hinge));
    ASSERT_EQ(world->fixedRigidBody, toFixed->getEntityB());
    system->addConstraint(toFixed);

    hkpPhysicsSystem* copy = system->clone();
    ASSERT_EQ(3, copy->constraints.getSize());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        hkpConstraintInstance* c = copy->constraints[i];
        EXPECT_EQ(copy->rigidBodies[0], c->getEntityA());
        EXPECT_EQ(nullptr, c->getEntityB());
        auto* copied = static_cast<hkpHingeConstraintData*>(c->getData());
        EXPECT_NE(hinge, copied);
        EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_HINGE, copied->getType());
        // A count of 1 shows that the clone dropped its own reference once the instance had taken
        // one. It also shows that each of the three joints got a separate copy, although they
        // started from a single data.
        EXPECT_EQ(1, copied->getReferenceCount()) << "the instance holds the only one";
        // The atoms are compared byte by byte, so the copy must carry over the frames exactly
        // instead of rebuilding them with rounding.
        EXPECT_EQ(0, std::memcmp(&hinge->atoms, &copied->atoms, sizeof(hinge->atoms)));
    }
    EXPECT_EQ(0, warnings());

    // In a world, the empty slot is the fixed body's.
    hkpWorld* other = makeWorld();
    // The copy goes into a different world from the one the third joint came from, so a leftover
    // pointer to the first world's fixed body would be seen as wrong.
    other->addPhysicsSystem(copy);
    EXPECT_EQ(other->fixedRigidBody, copy->constraints[0]->getEntityB());
    other->removePhysicsSystem(copy);
    copy->removeReference();
    // This joint was added to the world directly, not through the system, so it is taken out of
    // the world here before tear-down releases it.
    world->removeConstraint(toFixed);
}

// What cannot be rewired is left out, one Warning each; the rest is cloned.
TEST_F(PhysicsSystemTest, CloneLeavesOutWhatHasNoMemberToPointAt) {
    // Three constraints and four actions go in; one constraint and two actions come out. The four
    // warnings belong to the joint with entity A outside, the joint with contact data, the action
    // with an outside entity and the action with an outside phantom.
    hkpRigidBody* member = makeBody();
    hkpRigidBody* outsider = makeBody();
    auto* insidePhantom = hold(new hkpAabbPhantom(physicsSystemBox(0.0f, 1.0f)));
    auto* outsidePhantom = hold(new hkpAabbPhantom(physicsSystemBox(2.0f, 3.0f)));
    auto* data = hold(new hkpBallAndSocketConstraintData());
    auto* contact = hold(new PhysicsSystemTestContactData());
    auto* system = hold(new hkpPhysicsSystem());
    system->addRigidBody(member);
    system->addPhantom(insidePhantom);
    system->addConstraint(joint(outsider, member, data)); // entity A outside
    system->addConstraint(joint(member, nullptr, data));
    system->addConstraint(joint(member, nullptr, contact)); // a kind without a copy
    system->addAction(hold(new PhysicsSystemTestAction({member, outsider}, {})));
    system->addAction(hold(new PhysicsSystemTestAction({member}, {outsidePhantom})));
    system->addAction(hold(new PhysicsSystemTestAction({member}, {insidePhantom})));
    // Its members are all in the system, but it has no copy: listed as null, without a Warning.
    system->addAction(hold(new PhysicsSystemTestFixedAction()));

    hkpPhysicsSystem* copy = system->clone();
    EXPECT_EQ(4, warnings());
    ASSERT_EQ(1, copy->constraints.getSize());
    EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET, copy->constraints[0]->getData()->getType());
    // The surviving joint has a null entity B, so its data is copied rather than shared.
    EXPECT_NE(data, copy->constraints[0]->getData());
    ASSERT_EQ(2, copy->actions.getSize());
    // Two actions before this one were left out, so it moves up from index 2 to index 0. An action
    // that is left out gets no null placeholder, unlike one that has no copy.
    EXPECT_EQ((std::vector<hkpPhantom*>{copy->phantoms[0]}),
              static_cast<PhysicsSystemTestAction*>(copy->actions[0])->phantoms);
    EXPECT_EQ(nullptr, copy->actions[1]);
    copy->removeReference();
}

// A pure translation moves every body, the world side of a world-attached joint and both corners of an AABB
// phantom's box; a joint between two members, in their own spaces, keeps its frames.
TEST_F(PhysicsSystemTest, TransformByATranslationMovesBodiesWorldSidesAndBoxes) {
    // The offsets are sums of small multiples of one half, which floats represent exactly, so the
    // positions can be checked with a tolerance of 0.
    hkpRigidBody* a = bodyAt(1.0f);
    hkpRigidBody* b = bodyAt(2.0f);
    auto* sphere = hold(new hkpSphereShape(0.5f));
    auto* shapePhantom = hold(new hkpSimpleShapePhantom(sphere, hkTransform::getIdentity()));
    auto* aabbPhantom = hold(new hkpAabbPhantom(physicsSystemBox(0.0f, 1.0f)));
    auto* toWorld = hold(new hkpPrismaticConstraintData());
    toWorld->setFramesInBodySpace(hkVector4(0.0f, -0.5f, 0.0f), hkVector4(1.0f, 0.5f, 0.0f),
                                  hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                                  hkVector4(1.0f, 0.0f, 0.0f));
    // Given the same frames as toWorld, so the only thing that separates the two joints is whether
    // entity B is a member.
    auto* between = hold(new hkpPrismaticConstraintData());
    between->setFramesInBodySpace(hkVector4(0.0f, -0.5f, 0.0f), hkVector4(1.0f, 0.5f, 0.0f),
                                  hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                                  hkVector4(1.0f, 0.0f, 0.0f));
    // A path kept in world space stays where it is: only the kinds with a body-space setter move.
    auto* onPath = hold(new hkpPointToPathConstraintData());
    // The path data keeps its own reference, so the creation one can be dropped as soon as the
    // path is set.
    auto* path =
        new TestSegmentPath(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f));
    onPath->setInBodySpace(hkVector4(0.0f, 0.5f, 0.0f), hkVector4(2.0f, 0.0f, 0.0f), path);
    path->removeReference();
    // These are copies by value, taken before the move. Pointers or references to the atoms would
    // compare the moved data with itself.
    const hkTransform onPathB = onPath->transformB;
    const hkpPrismaticConstraintData::Atoms toWorldBefore = toWorld->atoms;
    const hkpPrismaticConstraintData::Atoms betweenBefore = between->atoms;
    auto* system = hold(new hkpPhysicsSystem());
    system->addRigidBody(a);
    system->addRigidBody(b);
    system->addPhantom(shapePhantom);
    system->addPhantom(aabbPhantom);
    system->addConstraint(joint(a, nullptr, toWorld));
    system->addConstraint(joint(a, b, between));
    system->addConstraint(joint(b, nullptr, onPath));

    hkTransform shift = hkTransform::getIdentity();
    shift.getTranslation().set(10.0f, -2.0f, 0.5f);
    // Body a goes from x = 1 to 11 and b from 2 to 12. The box corners go from (0, 0, 0) and (1,
    // 1, 1) to (10, -2, 0.5) and (11, -1, 1.5).
    system->transform(shift);
    EXPECT_TRUE(physicsSystemSame3(hkVector4(11.0f, -2.0f, 0.5f), a->getTransform().getTranslation(), 0.0f));
    EXPECT_TRUE(physicsSystemSame3(hkVector4(12.0f, -2.0f, 0.5f), b->getTransform().getTranslation(), 0.0f));
    EXPECT_TRUE(physicsSystemSame3(hkVector4(10.0f, -2.0f, 0.5f), shapePhantom->getTransform().getTranslation(), 0.0f));
    EXPECT_TRUE(physicsSystemSame3(hkVector4(10.0f, -2.0f, 0.5f), aabbPhantom->getAabb().min, 0.0f));
    EXPECT_TRUE(physicsSystemSame3(hkVector4(11.0f, -1.0f, 1.5f), aabbPhantom->getAabb().max, 0.0f));

    // Pivot B was (1, 0.5, 0) and the shift is (10, -2, 0.5), which gives (11, -1.5, 0.5). Pivot A
    // is in the space of body a, which moves itself, so shifting it too would apply the move
    // twice.
    EXPECT_TRUE(
        physicsSystemSame3(hkVector4(11.0f, -1.5f, 0.5f), toWorld->atoms.transforms.transformB.getTranslation(), 0.0f));
    EXPECT_EQ(0, std::memcmp(&toWorldBefore.transforms.transformA, &toWorld->atoms.transforms.transformA,
                             sizeof(hkTransform)));
    // The shift has no rotation, so the axes on the world side must keep their exact bits.
    EXPECT_EQ(0, std::memcmp(&toWorldBefore.transforms.transformB.getRotation(),
                             &toWorld->atoms.transforms.transformB.getRotation(), sizeof(hkRotation)));
    EXPECT_EQ(0, std::memcmp(&betweenBefore, &between->atoms, sizeof(betweenBefore)));
    EXPECT_EQ(0, std::memcmp(&onPathB, &onPath->transformB, sizeof(hkTransform)));
}

// A data shared by several world-attached constraints, directly or through a wrapper, has one world side: it moves
// once, not once per constraint.
TEST_F(PhysicsSystemTest, TransformMovesASharedDataOnce) {
    // Four constraints lead to the same data, two directly and two through one breakable wrapper.
    // Pivot B starts at x = 1 and must end at 11; moving it once per constraint would put it at
    // 41, and once directly plus once through the wrapper at 21.
    auto* data = hold(new hkpBallAndSocketConstraintData());
    data->setPivotsInBodySpace(hkVector4::getZero(), hkVector4(1.0f, 0.0f, 0.0f));
    auto* breakable = hold(new hkpBreakableConstraintData(data));
    auto* system = hold(new hkpPhysicsSystem());
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    system->addRigidBody(a);
    system->addRigidBody(b);
    system->addConstraint(joint(a, nullptr, data));
    system->addConstraint(joint(b, nullptr, data));
    system->addConstraint(joint(b, nullptr, breakable));
    system->addConstraint(joint(a, nullptr, breakable));
    hkTransform shift = hkTransform::getIdentity();
    shift.getTranslation().set(10.0f, 0.0f, 0.0f);
    system->transform(shift);
    EXPECT_TRUE(physicsSystemSame3(hkVector4(11.0f, 0.0f, 0.0f), data->atoms.pivots.translationB, 0.0f));
}

// The world side of a frame, as each kind keeps it: pivots and the axes its setter takes.
struct WorldFrame {
    // Entries of axesA are expected to stay as they were and entries of axesB to turn with the
    // transform, so a reader chooses the list by the behaviour it expects.
    hkVector4 pivotA, pivotB;
    std::vector<hkVector4> axesA, axesB;
};

// make returns a new data whose reference the caller owns. read casts to the concrete type without
// a check, so the two functions of one case must name the same kind.
struct WorldFrameCase {
    const char* name;
    std::function<hkpConstraintData*()> make;
    std::function<WorldFrame(const hkpConstraintData*)> read;
};

// The table is built on the first call and kept. Its lambdas therefore capture the local vectors
// and the transforms helper by value; captured by reference they would dangle once this function
// returns.
const std::vector<WorldFrameCase>& worldFrameCases() {
    // No pivot component is zero and the two pivots differ, so a swapped side, a lost component or
    // a wrong sign changes the result.
    const hkVector4 pa(0.25f, -0.5f, 0.75f), pb(1.0f, 2.0f, -3.0f);
    const hkVector4 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    // Reads only the rotation columns it is asked for. A setter that takes one axis per side does
    // not determine the other two columns, so the hinge and point-to-plane cases compare column 0
    // alone, while kinds given a second axis also compare column 1.
    auto transforms = [](const hkpSetLocalTransformsConstraintAtom& t, std::vector<int> columns) {
        WorldFrame f{t.transformA.getTranslation(), t.transformB.getTranslation(), {}, {}};
        for (int c : columns) {
            f.axesA.push_back(t.transformA.getRotation().getColumn(c));
            f.axesB.push_back(t.transformB.getRotation().getColumn(c));
        }
        return f;
    };
    static const std::vector<WorldFrameCase> cases = {
        {"ball-and-socket",
         [=] {
             auto* d = new hkpBallAndSocketConstraintData();
             d->setPivotsInBodySpace(pa, pb);
             return d;
         },
         [](const hkpConstraintData* d) {
             const auto& p = static_cast<const hkpBallAndSocketConstraintData*>(d)->atoms.pivots;
             return WorldFrame{p.translationA, p.translationB, {}, {}};
         }},
        {"hinge",
         [=] {
             auto* d = new hkpHingeConstraintData();
             d->setFramesInBodySpace(pa, pb, y, z);
             return d;
         },
         [=](const hkpConstraintData* d) {
             return transforms(static_cast<const hkpHingeConstraintData*>(d)->atoms.transforms, {0});
         }},
        {"limited hinge",
         [=] {
             auto* d = new hkpLimitedHingeConstraintData();
             // Each side gets a perpendicular pair, y with x for A and z with y for B. The pairs
             // differ, so writing the frame of one side into the other is noticed.
             d->setFramesInBodySpace(pa, pb, y, z, x, y);
             return d;
         },
         [=](const hkpConstraintData* d) {
             return transforms(static_cast<const hkpLimitedHingeConstraintData*>(d)->atoms.transforms, {0, 1});
         }},
        {"prismatic",
         [=] {
             auto* d = new hkpPrismaticConstraintData();
             d->setFramesInBodySpace(pa, pb, y, z, x, y);
             return d;
         },
         [=](const hkpConstraintData* d) {
             return transforms(static_cast<const hkpPrismaticConstraintData*>(d)->atoms.transforms, {0, 1});
         }},
        {"ragdoll",
         [=] {
             auto* d = new hkpRagdollConstraintData();
             d->setFramesInBodySpace(pa, pb, y, z, x, y);
             return d;
         },
         [=](const hkpConstraintData* d) {
             return transforms(static_cast<const hkpRagdollConstraintData*>(d)->atoms.transforms, {0, 1});
         }},
        {"stiff spring",
         [=] {
             auto* d = new hkpStiffSpringConstraintData();
             d->setInBodySpace(pa, pb, 1.5f);
             return d;
         },
         [](const hkpConstraintData* d) {
             const auto& atoms = static_cast<const hkpStiffSpringConstraintData*>(d)->atoms;
             // The length travels as the x of a vector in axesA, the list that must not change. In
             // axesB the test would expect it to be rotated.
             const hkVector4 length(atoms.spring.length, 0.0f, 0.0f);
             // The length is frame-free: it must come through unchanged on both sides.
             return WorldFrame{atoms.pivots.translationA, atoms.pivots.translationB, {length}, {}};
         }},
        {"wheel",
         [=] {
             auto* d = new hkpWheelConstraintData();
             d->setFramesInBodySpace(pa, pb, x, z, y, x);
             return d;
         },
         [](const hkpConstraintData* d) {
             // The wheel spreads its world side over two atoms: the suspension transform and the
             // steering base. Columns of both are read, because turning one without the other
             // would leave the steering out of line with the suspension.
             const auto& atoms = static_cast<const hkpWheelConstraintData*>(d)->atoms;
             const auto& suspension = atoms.suspensionBase;
             return WorldFrame{suspension.transformA.getTranslation(),
                               suspension.transformB.getTranslation(),
                               {atoms.steeringBase.rotationA.getColumn(0)},
                               {suspension.transformB.getRotation().getColumn(0),
                                atoms.steeringBase.rotationB.getColumn(0), atoms.steeringBase.rotationB.getColumn(1)}};
         }},
        {"point-to-plane",
         [=] {
             auto* d = new hkpPointToPlaneConstraintData();
             d->setFramesInBodySpace(pa, pb, z);
             return d;
         },
         [=](const hkpConstraintData* d) {
             return transforms(static_cast<const hkpPointToPlaneConstraintData*>(d)->atoms.transforms, {0});
         }},
        // The wrappers move the frames of what they wrap, at any depth.
        {"breakable ball-and-socket",
         [=] {
             auto* inner = new hkpBallAndSocketConstraintData();
             inner->setPivotsInBodySpace(pa, pb);
             auto* d = new hkpBreakableConstraintData(inner);
             // The wrapper holds its own reference to the inner data, so after this release the
             // wrapper is the sole owner and freeing it frees both.
             inner->removeReference();
             return d;
         },
         [](const hkpConstraintData* d) {
             const auto* inner = static_cast<const hkpBreakableConstraintData*>(d)->getWrappedConstraintData();
             const auto& p = static_cast<const hkpBallAndSocketConstraintData*>(inner)->atoms.pivots;
             return WorldFrame{p.translationA, p.translationB, {}, {}};
         }},
        {"malleable of a breakable hinge",
         [=] {
             auto* hinge = new hkpHingeConstraintData();
             hinge->setFramesInBodySpace(pa, pb, y, z);
             auto* breakable = new hkpBreakableConstraintData(hinge);
             hinge->removeReference();
             // Two levels of wrapping: the malleable data owns the breakable one, which owns the
             // hinge. The reader below unwraps them in the same order, and its casts must follow
             // any change made here.
             auto* d = new hkpMalleableConstraintData(breakable);
             breakable->removeReference();
             return d;
         },
         [=](const hkpConstraintData* d) {
             const auto* breakable = static_cast<const hkpMalleableConstraintData*>(d)->getWrappedConstraintData();
             const auto* hinge = static_cast<const hkpBreakableConstraintData*>(breakable)->getWrappedConstraintData();
             return transforms(static_cast<const hkpHingeConstraintData*>(hinge)->atoms.transforms, {0});
         }},
    };
    return cases;
}

// A rotation and a translation: the world side moves with them, frame A stays where it was in body A.
TEST_F(PhysicsSystemTest, TransformMovesTheWorldSideOfEachAttachedKind) {
    // The axis has unit length, 0.36 + 0.64 = 1, and lies along none of the coordinate axes, so
    // the x, y and z directions used in the cases all change under the rotation.
    hkTransform t;
    t.getRotation().setAxisAngle(hkVector4(0.0f, 0.6f, 0.8f), 0.7f);
    t.getTranslation().set(3.0f, -1.0f, 2.0f);
    for (const WorldFrameCase& kind : worldFrameCases()) {
        SCOPED_TRACE(kind.name);
        // Each kind gets its own data, system and body, so a failure in one case cannot carry over
        // into the next.
        hkpConstraintData* data = hold(kind.make());
        auto* system = hold(new hkpPhysicsSystem());
        hkpRigidBody* body = makeBody();
        system->addRigidBody(body);
        system->addConstraint(joint(body, nullptr, data));
        const WorldFrame before = kind.read(data);

        system->transform(t);
        const WorldFrame after = kind.read(data);
        // Pivot A must come back exactly, while the axes of A below are allowed a rounding error
        // of 1e-6.
        EXPECT_TRUE(physicsSystemSame3(before.pivotA, after.pivotA, 0.0f));
        hkVector4 movedPivot;
        // A pivot is a point, so it is rotated and then translated. The axes further down are
        // directions and take the rotation only.
        movedPivot.setTransformedPos(t, before.pivotB);
        EXPECT_TRUE(physicsSystemSame3(movedPivot, after.pivotB, 1e-5f));
        ASSERT_EQ(before.axesA.size(), after.axesA.size());
        for (size_t i = 0; i < before.axesA.size(); ++i)
            EXPECT_TRUE(physicsSystemSame3(before.axesA[i], after.axesA[i], 1e-6f)) << "axis A " << i;
        for (size_t i = 0; i < before.axesB.size(); ++i) {
            hkVector4 moved;
            moved.setRotatedDir(t.getRotation(), before.axesB[i]);
            EXPECT_TRUE(physicsSystemSame3(moved, after.axesB[i], 1e-5f)) << "axis B " << i;
        }
    }
}

// A steered wheel moved keeps steering from its unsteered axle: the same angle again gives the moved steered axle.
TEST_F(PhysicsSystemTest, TransformKeepsAWheelsSteeringBase) {
    // If the move took the already steered axle as the new base, setting 0.4 again would steer to
    // 0.8 in total. With the base kept, the axle ends where the transform alone would carry the
    // first steered one.
    auto* wheel = hold(new hkpWheelConstraintData());
    wheel->setFramesInBodySpace(hkVector4::getZero(), hkVector4(1.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                                hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
    wheel->setSteeringAngle(0.4f);
    // Copied by value, because both the move and the second steering call rewrite this column.
    const hkVector4 steered = wheel->atoms.steeringBase.rotationB.getColumn(0);
    auto* system = hold(new hkpPhysicsSystem());
    hkpRigidBody* body = makeBody();
    system->addRigidBody(body);
    system->addConstraint(joint(body, nullptr, wheel));
    hkTransform t;
    t.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.5f);
    t.getTranslation().set(1.0f, 2.0f, 3.0f);

    system->transform(t);
    // The angle is set from the unsteered base rather than added to the current one, so repeating
    // the same value must not turn the wheel further.
    wheel->setSteeringAngle(0.4f);
    hkVector4 expected;
    expected.setRotatedDir(t.getRotation(), steered);
    EXPECT_TRUE(physicsSystemSame3(expected, wheel->atoms.steeringBase.rotationB.getColumn(0), 1e-5f));
}

// Two pendulums (one hung from the world, one from the first) cloned into a second world swing exactly as the
// source: the world-side joint copied, the body-to-body joint shared.
class PhysicsSystemSceneTest : public PhysicsTestContext {};

// Both worlds must start from the same state and take the same steps in the same number; any
// difference in the order of bodies or joints, or in the copied frames, could change the last bits
// of the result.
TEST_F(PhysicsSystemSceneTest, AClonedSystemSimulatesBitForBitAsItsSource) {
    hkpWorld* first = makeWorld();
    auto* sphere = new hkpSphereShape(0.1f);
    auto* system = new hkpPhysicsSystem();
    auto* worldJoint = new hkpBallAndSocketConstraintData();
    auto* bodyJoint = new hkpBallAndSocketConstraintData();
    hkpRigidBody* bodies[2];
    for (int i = 0; i < 2; ++i) {
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(0.1f, 1.0f, mp);
        hkpRigidBodyCinfo info;
        info.shape = sphere;
        info.setMassProperties(mp);
        info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
        // The bodies start at x = 1 and x = 2, and only the first has a sideways velocity, 1 along
        // z. The second is set swinging through the joint, so its motion also tests the
        // body-to-body link.
        info.position.set(1.0f + hkReal(i), 0.0f, 0.0f);
        info.linearVelocity.set(0.0f, 0.0f, 1.0f - hkReal(i));
        bodies[i] = new hkpRigidBody(info);
        system->addRigidBody(bodies[i]);
        // From here the system's reference keeps the body alive, so the pointers in the array are
        // valid only as long as the system is.
        bodies[i]->removeReference();
    }
    // The transforms are passed in the order of the instance's entities, A then B. The world has
    // no body to give, so identity stands for side B and the pivot is the world origin, 1 m from
    // the first body.
    worldJoint->setInWorldSpace(bodies[0]->getTransform(), hkTransform::getIdentity(), hkVector4::getZero());
    // Body 1 is entity A here, so its transform comes first. The pivot lies halfway between the
    // two centres.
    bodyJoint->setInWorldSpace(bodies[1]->getTransform(), bodies[0]->getTransform(), hkVector4(1.5f, 0.0f, 0.0f));
    for (auto* instance :
         {new hkpConstraintInstance(bodies[0], nullptr, worldJoint, hkpConstraintInstance::PRIORITY_PSI),
          new hkpConstraintInstance(bodies[1], bodies[0], bodyJoint, hkpConstraintInstance::PRIORITY_PSI)}) {
        system->addConstraint(instance);
        instance->removeReference();
    }
    // Adding the system fills the empty entity B of the world joint with the first world's fixed
    // body. The clone is therefore made from a joint attached to a non-member, not from a null
    // one, and before any step, so both systems start in the same state.
    first->addPhysicsSystem(system);
    hkpPhysicsSystem* copy = system->clone();
    hkpWorldCinfo info;
    setGameSettings(info);
    // Created by hand, so the test owns this world and releases it itself. It also has to register
    // the collision agents here, before anything is added.
    auto* second = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
    hkpRegisterAllCollisionAgents(second->getCollisionDispatcher());
    second->addPhysicsSystem(copy);

    for (int i = 0; i < 2 * 240; ++i) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, first->stepDeltaTime(STEP));
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, second->stepDeltaTime(STEP));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const hkTransform& source = system->rigidBodies[i]->getTransform();
        const hkTransform& cloned = copy->rigidBodies[i]->getTransform();
        // A byte comparison is stricter than comparing values: even 0 against -0 would fail. It
        // covers the rotation as well as the position.
        EXPECT_EQ(0, std::memcmp(&source, &cloned, sizeof(hkTransform)));
        hkVector4 travelled = source.getTranslation();
        // Subtracts the starting x of 1 or 2 to leave the displacement. It must be more than 0.1
        // m, 0.01 being its square, because two systems that never moved would also match bit for
        // bit.
        travelled(0) -= 1.0f + hkReal(i);
        EXPECT_GT(travelled.lengthSquared3(), 0.01f) << "it swung";
    }
    // The pendulums held: the first body 1 m from the world pivot.
    EXPECT_NEAR(1.0f, std::sqrt(system->rigidBodies[0]->getTransform().getTranslation().lengthSquared3()), 0.05f);

    // The second world goes first and the copy after it. The first world is still in use by the
    // fixture, so the system is removed from it before its last reference here is dropped. The
    // joint data and the shape come last, once their users have let go.
    second->removeReference();
    copy->removeReference();
    first->removePhysicsSystem(system);
    system->removeReference();
    worldJoint->removeReference();
    bodyJoint->removeReference();
    sphere->removeReference();
}

} // namespace
