// Pivots and frames read and written through any data kind, an instance's pivots in world space, and the closest
// leaf query's use of the dispatcher.
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Dynamics/Constraint/hkpConstraintUtils.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/WorldTestContext.h"

namespace {

// A kind whose atoms start with local translations, and one without pivots.
class ConstraintUtilsTranslationsData : public hkpConstraintData {
public:
    // The kind is a parameter so that the same atoms can pose as a constraint with pivots and as
    // one without. The tests then show that the type decides, not the data behind it.
    explicit ConstraintUtilsTranslationsData(ConstraintType type) : m_type(type) {}
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return m_type; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& out) const override { out.sizeOfRuntime = 0; }
    // The info points into this object, so it is usable only as long as the data lives.
    void getConstraintInfo(hkpConstraintInfo& out) const override {
        out.atoms = &translations;
        out.sizeOfAllAtoms = sizeof(translations);
    }

    hkpSetLocalTranslationsConstraintAtom translations;

private:
    ConstraintType m_type;
};

class ConstraintUtilsTest : public WorldTestContext {};

hkVector4 constraintUtilsVector(float x, float y, float z) {
    hkVector4 v;
    v.set(x, y, z, 0.0f);
    return v;
}

TEST_F(ConstraintUtilsTest, PivotsAndFramesByKind) {
    auto* prismatic = new hkpPrismaticConstraintData();
    auto* ball = new ConstraintUtilsTranslationsData(hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET);
    auto* limits = new ConstraintUtilsTranslationsData(hkpConstraintData::CONSTRAINT_TYPE_HINGE_LIMITS);
    EXPECT_TRUE(hkpConstraintDataSupportsPivots(prismatic));
    EXPECT_TRUE(hkpConstraintDataSupportsPivots(ball));
    EXPECT_FALSE(hkpConstraintDataSupportsPivots(limits));

    // Index 1 means body B and index 0 body A, here and in the transform calls below.
    hkpSetConstraintPivot(prismatic, constraintUtilsVector(1, 2, 3), 1);
    EXPECT_EQ(3.0f, prismatic->atoms.transforms.transformB.getTranslation()(2));
    // The getter returns the address of the stored translation and not a copy, so the pointer is
    // good while the data lives and shows later changes.
    EXPECT_EQ(&prismatic->atoms.transforms.transformB.getTranslation(), hkpGetConstraintPivotB(prismatic));

    // A kind keeping translations only gives the identity rotation and stores only the translation.
    hkTransform frame;
    frame.setIdentity();
    // A quarter turn about z, given by columns. Its element (0, 0) is 0 and (0, 1) is -1, where
    // the identity has 1 and 0, so the checks below can tell a kept rotation from a dropped one.
    frame.getRotation().setCols(constraintUtilsVector(0, 1, 0), constraintUtilsVector(-1, 0, 0),
                                constraintUtilsVector(0, 0, 1));
    frame.getTranslation() = constraintUtilsVector(4, 5, 6);
    hkpSetConstraintPivotTransform(ball, frame, 0);
    EXPECT_EQ(5.0f, ball->translations.translationA(1));
    hkTransform out;
    hkpGetConstraintPivotTransform(ball, 0, out);
    EXPECT_EQ(1.0f, out.getRotation()(0, 0));
    EXPECT_EQ(6.0f, out.getTranslation()(2));
    hkpSetConstraintPivotTransform(prismatic, frame, 0);
    hkpGetConstraintPivotTransform(prismatic, 0, out);
    EXPECT_EQ(-1.0f, out.getRotation()(0, 1)) << "a frame kind keeps the whole transform";

    // Without pivots: a zero vector, the identity, and setters that change nothing.
    limits->translations.translationA = constraintUtilsVector(7, 7, 7);
    hkpSetConstraintPivot(limits, constraintUtilsVector(9, 9, 9), 0);
    EXPECT_EQ(7.0f, limits->translations.translationA(0));
    EXPECT_EQ(0.0f, (*hkpGetConstraintPivotA(limits))(0));
    // out still holds the prismatic frame with x at 4, so the zero proves that the call overwrites
    // its result even for a kind without pivots.
    hkpGetConstraintPivotTransform(limits, 1, out);
    EXPECT_EQ(0.0f, out.getTranslation()(0));

    // In world space through the bodies' transforms.
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    // Body b is shifted by 10 along x, so its local pivot (0, 2, 0) ends at (10, 2, 0). Body a
    // stays at the origin, and its pivot reads the same in both spaces.
    b->getMotion()->motionState.transform.getTranslation() = constraintUtilsVector(10, 0, 0);
    ball->translations.translationA = constraintUtilsVector(1, 0, 0);
    ball->translations.translationB = constraintUtilsVector(0, 2, 0);
    hkpConstraintInstance instance(a, b, ball, hkpConstraintInstance::PRIORITY_PSI);
    hkVector4 pa, pb;
    instance.getPivotsInWorld(pa, pb);
    EXPECT_EQ(1.0f, pa(0));
    EXPECT_EQ(10.0f, pb(0));
    EXPECT_EQ(2.0f, pb(1));

    prismatic->removeReference();
    ball->removeReference();
    limits->removeReference();
}

// The query is called through a plain function pointer that carries no state of its own, so what
// it saw is left in static members for the test to read.
struct ConstraintUtilsQuerySeen {
    static inline hkReal tolerance = 0.0f;
    static inline const hkpCollisionFilter* filter = nullptr;
    static inline const hkpCdBody* bodyB = nullptr;
};

// Reports a hit on leaf 5 of whatever it is asked about, and what it was asked with.
void constraintUtilsLeafFive(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                             hkpCdPointCollector& collector) {
    ConstraintUtilsQuerySeen::tolerance = input.tolerance;
    ConstraintUtilsQuerySeen::filter = input.filter;
    ConstraintUtilsQuerySeen::bodyB = &bodyB;
    // The leaf names the body asked about as its parent and 5 as its key. Leaf and point live on
    // this stack frame, so the collector has to take what it needs before addCdPoint returns.
    hkpCdBody leaf(bodyB.shape, bodyB.motion, &bodyB, 5);
    hkpCdPoint point;
    point.contact.position = bodyA.getTransform().getTranslation();
    // The fourth component is the distance, 0.5 along the y axis.
    point.contact.separatingNormal.set(0.0f, 1.0f, 0.0f, 0.5f);
    point.cdBodyA = &bodyA;
    point.cdBodyB = &leaf;
    collector.addCdPoint(point);
}

TEST_F(ConstraintUtilsTest, ClosestShapeKeyAsksTheDispatcherWithoutFilterOrTolerance) {
    hkpWorld* world = makeWorld();
    hkpBoxShape box(constraintUtilsVector(1, 1, 1), 0.0f);
    hkTransform at;
    at.setIdentity();
    hkpCollidable collidable(&box, &at);
    const hkVector4 position = constraintUtilsVector(0, 3, 0);
    // Without a hit the answer is 0, which is why the agent registered below reports leaf 5: the
    // two outcomes cannot be confused.
    EXPECT_EQ(0u, hkpFindClosestShapeKey(world, &collidable, position)) << "no agent for the pair: no hit";

    hkpCollisionAgentFuncs funcs;
    funcs.getClosestPointsFunc = constraintUtilsLeafFive;
    // The position is asked about as a sphere against the collidable's shape, so the agent is
    // registered for sphere first and box second. In the other order this query would not be the
    // one looked up for the pair.
    world->getCollisionDispatcher()->registerCollisionAgent(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_BOX);
    EXPECT_EQ(5u, hkpFindClosestShapeKey(world, &collidable, position));
    // About half the largest float, so no point is left out for being too far away. The null
    // filter likewise keeps collision filtering from hiding a leaf.
    EXPECT_EQ(1.70141e38f, ConstraintUtilsQuerySeen::tolerance);
    EXPECT_EQ(nullptr, ConstraintUtilsQuerySeen::filter);
    EXPECT_EQ(&collidable, ConstraintUtilsQuerySeen::bodyB);
}

} // namespace
