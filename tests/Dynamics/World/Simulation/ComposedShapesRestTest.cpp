// Bodies whose shapes are built of other shapes (a list of convex pieces, a cluster of spheres, a child inside a
// bounding shape) go through agents that run child agents of their own; inside world steps those must still give a
// falling body a floor to land and rest on.
#include "support/PhysicsTestContext.h"
#include "support/TestConvexListShape.h"
#include "support/TestMultiSphereShape.h"

#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Misc/Bv/hkpBvShape.h"
#include "Dynamics/Entity/hkpEntityListener.h"

#include <cmath>
#include <memory>

namespace {

// A child box inside a bounding sphere.
class ComposedRestBvShape : public hkpBvShape {
public:
    ComposedRestBvShape(const hkpShape* bounding, const hkpShape* child) : bounding(bounding), child(child) {}
    const hkpShape* getBoundingVolumeShape() const override { return bounding; }
    const hkpShape* getChildShape() const override { return child; }
    void getAabb(const hkTransform& t, hkReal tolerance, hkAabb& out) const override {
        bounding->getAabb(t, tolerance, out);
    }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
    const hkpShape* bounding;
    const hkpShape* child;
};

// Takes the body out of the world at its first contact, in the middle of the step that found it.
struct ComposedRestRemover : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent&) override {
        if (body && !removed) {
            removed = true;
            world->removeEntity(body);
        }
    }
    hkpWorld* world = nullptr;
    hkpRigidBody* body = nullptr;
    bool removed = false;
};

class ComposedShapesRestTest : public PhysicsTestContext {
protected:
    // A body of the shape, mass as a box of the half extents, dropped from the height (m) onto the floor at y = 0;
    // returns its lowest-point height above the floor after two seconds and its speed then.
    void dropAndSettle(const hkpShape* shape, const hkVector4& halfExtents, hkReal bottom, hkReal& gapOut,
                       hkReal& speedOut, ComposedRestRemover* remover = nullptr) {
        makeWorld();
        addBox(hkVector4(20.0f, 1.0f, 20.0f), 0.0f, hkVector4(0.0f, -1.0f, 0.0f), hkpMotion::MOTION_FIXED);
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(halfExtents, 1.0f, mp);
        hkpRigidBodyCinfo info;
        info.shape = shape;
        info.setMassProperties(mp);
        info.position.set(0.0f, 1.5f, 0.0f);
        info.motionType = hkpMotion::MOTION_BOX_INERTIA;
        hkpRigidBody* body = new hkpRigidBody(info);
        world->addEntity(body);
        if (remover) {
            remover->world = world;
            remover->body = body;
            world->addCollisionListener(remover);
        }
        EXPECT_TRUE(frames(120));
        if (remover)
            world->removeCollisionListener(remover);
        gapOut = body->getTransform().getTranslation()(1) - bottom;
        speedOut = body->getLinearVelocity().length3();
        body->removeReference();
        // The shapes live on the caller's stack: the world lets go of them now.
        world->removeReference();
        world = nullptr;
    }
};

TEST_F(ComposedShapesRestTest, ComposedBodiesLandOnTheFloorAndRest) {
    hkpBoxShape piece(hkVector4(0.3f, 0.25f, 0.3f), 0.0f);
    std::vector<std::unique_ptr<hkpConvexTranslateShape>> pieces;
    for (int i = 0; i < 3; i++)
        pieces.push_back(std::make_unique<hkpConvexTranslateShape>(&piece, hkVector4(0.6f * hkReal(i - 1), 0, 0),
                                                                   hkpShapeContainer::REFERENCE_POLICY_IGNORE));
    TestConvexListShape list({pieces[0].get(), pieces[1].get(), pieces[2].get()}, 0.0f);
    hkpConvexTranslateShape single(&piece, hkVector4(0, 0, 0), hkpShapeContainer::REFERENCE_POLICY_IGNORE);
    TestConvexListShape oneChild({&single}, 0.0f);
    TestMultiSphereShape spheres({hkVector4(-0.5f, 0, 0, 0.25f), hkVector4(0.5f, 0, 0, 0.25f),
                                  hkVector4(0, 0, 0.5f, 0.25f), hkVector4(0, 0, -0.5f, 0.25f)});
    hkpSphereShape bounding(0.8f);
    hkpBoxShape boxChild(hkVector4(0.4f, 0.25f, 0.4f), 0.0f);
    ComposedRestBvShape bv(&bounding, &boxChild);

    struct Case {
        const char* name;
        const hkpShape* shape;
        hkVector4 halfExtents; // for the mass (m)
        hkReal bottom;         // lowest point below the body's origin (m)
    };
    const Case cases[] = {
        {"convex list of three boxes", &list, hkVector4(0.9f, 0.25f, 0.3f), 0.25f},
        {"convex list of one box", &oneChild, hkVector4(0.3f, 0.25f, 0.3f), 0.25f},
        {"multi-sphere", &spheres, hkVector4(0.75f, 0.25f, 0.75f), 0.25f},
        {"bounding volume", &bv, hkVector4(0.4f, 0.25f, 0.4f), 0.25f},
    };
    for (const Case& c : cases) {
        hkReal gap = 0.0f, speed = 0.0f;
        dropAndSettle(c.shape, c.halfExtents, c.bottom, gap, speed);
        EXPECT_TRUE(std::isfinite(gap)) << c.name;
        EXPECT_NEAR(gap, 0.0f, 0.05f) << c.name << ": rests at its lowest point";
        EXPECT_LT(speed, 0.1f) << c.name;
        // Their agents torn down by the body's removal from inside the step that made the first contact.
        ComposedRestRemover remover;
        dropAndSettle(c.shape, c.halfExtents, c.bottom, gap, speed, &remover);
        EXPECT_TRUE(remover.removed) << c.name;
    }
}

} // namespace
