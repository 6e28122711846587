// Which bodies an impact's response names to move again: by the signs of the two relative normal velocities
// (each body's swept motion against the other's new velocity) and by which bodies are fixed or keyframed; and an
// exceeded impulse limit, which names none and tells the breach listeners.
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cstddef>
#include <cstring>
#include <string>

enum ContinuousResolveKind { RESOLVE_DYNAMIC, RESOLVE_KEYFRAMED, RESOLVE_FIXED };

// Along x: A at -1, B at +1, the contact normal pointing at A. The new velocities separate the pair (A at -1
// m/s, B at +1 m/s), so the response leaves them as they are; the swept velocities then set the two relative
// velocities: a = vB - sweepA, b = sweepB - vA (m/s).
struct ContinuousResolveCase {
    const char* name;
    ContinuousResolveKind kindA, kindB;
    hkReal sweepA, sweepB; // swept velocities along x (m/s)
    const char* listed;    // "A", "B", "AB", "BA" or ""
};

namespace {

const ContinuousResolveCase resolveCases[] = {
    // a < 0, b < 0: both unless static.
    {"BothNegativeBothMoving", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 3.0f, -3.0f, "AB"},
    {"BothNegativeAKeyframed", RESOLVE_KEYFRAMED, RESOLVE_DYNAMIC, 3.0f, -3.0f, "B"},
    {"BothNegativeBKeyframed", RESOLVE_DYNAMIC, RESOLVE_KEYFRAMED, 3.0f, -3.0f, "A"},
    // a < 0, b >= 0: A, or B when A is static.
    {"OnlyANegative", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 3.0f, 0.0f, "A"},
    {"OnlyANegativeAKeyframed", RESOLVE_KEYFRAMED, RESOLVE_DYNAMIC, 3.0f, 0.0f, "B"},
    {"OnlyANegativeBZero", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 3.0f, -1.0f, "A"},
    // a >= 0, b < 0: B, or A when B is static.
    {"OnlyBNegative", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 0.0f, -3.0f, "B"},
    {"OnlyBNegativeBKeyframed", RESOLVE_DYNAMIC, RESOLVE_KEYFRAMED, 0.0f, -3.0f, "A"},
    {"OnlyBNegativeAZero", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 1.0f, -3.0f, "B"},
    // a >= 0, b >= 0: the static one's partner, else the body with the larger value, A on a tie.
    {"NoneNegativeAKeyframed", RESOLVE_KEYFRAMED, RESOLVE_DYNAMIC, 0.0f, 0.0f, "B"},
    {"NoneNegativeBKeyframed", RESOLVE_DYNAMIC, RESOLVE_KEYFRAMED, 0.0f, 0.0f, "A"},
    {"NoneNegativeEqual", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 0.0f, 0.0f, "A"},
    {"NoneNegativeBSmaller", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 0.0f, -0.5f, "B"},
    {"NoneNegativeASmaller", RESOLVE_DYNAMIC, RESOLVE_DYNAMIC, 0.5f, 0.0f, "A"},
    // A fixed floor under a body that runs into it: a < 0 names the body.
    {"FixedBAndANegative", RESOLVE_DYNAMIC, RESOLVE_FIXED, 3.0f, 0.0f, "A"},
};

struct ResolveBreaches : hkpContactImpulseLimitBreachedListener {
    void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo* infos,
                                             int count) override {
        for (int i = 0; i < count; ++i)
            records.push_back(infos[i]);
        ++calls;
    }
    std::vector<hkpContactImpulseLimitBreachedListenerInfo> records;
    int calls = 0;
};

} // namespace

class ContinuousResolveToiContactTest : public ContinuousSimulationTestContext,
                                        public ::testing::WithParamInterface<ContinuousResolveCase> {
protected:
    hkpRigidBody* addBody(ContinuousResolveKind kind, hkReal x, hkReal velocity, hkReal sweep) {
        const int motion = kind == RESOLVE_FIXED       ? hkpMotion::MOTION_FIXED
                           : kind == RESOLVE_KEYFRAMED ? hkpMotion::MOTION_KEYFRAMED
                                                       : hkpMotion::MOTION_BOX_INERTIA;
        hkpRigidBody* body = addMovingBox(hkVector4(x, 0.0f, 0.0f), motion);
        if (kind == RESOLVE_FIXED)
            return body;
        hkpMotion* m = body->getMotion();
        m->linearVelocity.set(velocity, 0.0f, 0.0f, 0.0f);
        m->angularVelocity.setZero4();
        // A step of 1 s from time 0 that ends at the body's place.
        hkSweptTransform& st = m->motionState.sweptTransform;
        st.centerOfMass1.set(x, 0.0f, 0.0f, 1.0f);
        st.centerOfMass0.set(x - sweep, 0.0f, 0.0f, 0.0f);
        m->motionState.deltaAngle.setZero4();
        return body;
    }
    hkpTimeOfImpactEvent makeContactEvent(hkpRigidBody* a, hkpRigidBody* b, hkpDynamicsContactMgr* mgr,
                                          hkReal projectedVelocity, hkUint8 maxImpulse) {
        hkpTimeOfImpactEvent event = makeEvent(0.5f, a, b, mgr);
        event.projectedVelocity = projectedVelocity;
        event.contactPoint.position.setZero4();
        event.contactPoint.separatingNormal.set(-1.0f, 0.0f, 0.0f, 0.0f);
        hkContactPointMaterial material{};
        material.maxImpulse = maxImpulse;
        std::memcpy(reinterpret_cast<char*>(&event.properties) + offsetof(hkpContactPointPropertiesEntry, material),
                    &material, sizeof(material));
        return event;
    }
};

TEST_P(ContinuousResolveToiContactTest, ListsTheBodiesToMoveAgain) {
    const ContinuousResolveCase& c = GetParam();
    makeWorld();
    hkpRigidBody* a = addBody(c.kindA, -1.0f, -1.0f, c.sweepA);
    hkpRigidBody* b = addBody(c.kindB, 1.0f, c.kindB == RESOLVE_FIXED ? 0.0f : 1.0f, c.sweepB);
    std::vector<int> log;
    ContinuousLoggingContactMgr mgr(0, &log);
    hkpTimeOfImpactEvent event = makeContactEvent(a, b, &mgr, 0.5f, 0);
    hkArray<hkpEntity*> listed;
    hkpResolveToiContact(world, event, 0.0f, listed);
    std::string names;
    for (hkpEntity* e : listed)
        names += e == a ? "A" : e == b ? "B" : "?";
    EXPECT_EQ(c.listed, names);
    if (c.kindA != RESOLVE_FIXED) {
        EXPECT_EQ(-1.0f, a->getLinearVelocity()(0)) << "a separating pair takes no impulse";
    }
}

INSTANTIATE_TEST_SUITE_P(Signs, ContinuousResolveToiContactTest, ::testing::ValuesIn(resolveCases),
                         [](const ::testing::TestParamInfo<ContinuousResolveCase>& info) { return info.param.name; });

class ContinuousResolveBreachTest : public ContinuousSimulationTestContext {};

TEST_F(ContinuousResolveBreachTest, PastTheImpulseLimitListsNothingAndTellsTheBreachOnce) {
    makeWorld();
    ResolveBreaches breaches;
    world->addContactImpulseLimitBreachedListener(&breaches);
    // Approaching head-on at 2 m/s with a limit of the smallest code.
    hkpRigidBody* a = addMovingBox(hkVector4(-1.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    hkpRigidBody* b = addMovingBox(hkVector4(1.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    a->getMotion()->linearVelocity.set(1.0f, 0.0f, 0.0f, 0.0f);
    b->getMotion()->linearVelocity.set(-1.0f, 0.0f, 0.0f, 0.0f);
    std::vector<int> log;
    ContinuousLoggingContactMgr mgr(0, &log);
    int instance = 0;
    mgr.instance = reinterpret_cast<hkpConstraintInstance*>(&instance);
    hkpTimeOfImpactEvent event = makeEvent(0.5f, a, b, &mgr);
    event.projectedVelocity = -2.0f;
    event.contactPoint.separatingNormal.set(-1.0f, 0.0f, 0.0f, 0.0f);
    hkContactPointMaterial material{};
    material.maxImpulse = 1;
    std::memcpy(reinterpret_cast<char*>(&event.properties) + offsetof(hkpContactPointPropertiesEntry, material),
                &material, sizeof(material));
    hkArray<hkpEntity*> listed;
    hkpResolveToiContact(world, event, 0.0f, listed);
    world->removeContactImpulseLimitBreachedListener(&breaches);

    EXPECT_EQ(0, listed.getSize());
    EXPECT_EQ(1, breaches.calls);
    ASSERT_EQ(1u, breaches.records.size());
    const hkpContactImpulseLimitBreachedListenerInfo& r = breaches.records[0];
    EXPECT_EQ(hkpImpulseLimitBreachedElem::SOURCE_TOI, r.source);
    EXPECT_EQ(hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT, r.kind);
    EXPECT_EQ(mgr.instance, r.constraintInstance);
    EXPECT_EQ(static_cast<void*>(&event.properties), static_cast<void*>(r.properties));
    EXPECT_EQ(&event.contactPoint, r.contactPoint);
}
