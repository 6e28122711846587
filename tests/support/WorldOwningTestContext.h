#pragma once
// A test context that installs a stack area for the thread, so island solves do not take heap frames, and owns a
// world and the bodies and shapes made for it: the world is released first at tear-down, then one reference of each
// body and shape.
#include "Collide/Shape/hkpShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "support/BaseTestContext.h"

#include <vector>

class WorldOwningTestContext : public BaseTestContext {
protected:
    static constexpr int STACK_AREA_BYTES = 1 << 20;

    void SetUp() override {
        BaseTestContext::SetUp();
        m_stackArea.resize(STACK_AREA_BYTES / sizeof(hkVector4));
        installStackArea();
    }
    void installStackArea() { m_threadMemory->setStackArea(m_stackArea.data(), STACK_AREA_BYTES); }
    void TearDown() override {
        if (world)
            world->removeReference();
        world = nullptr;
        for (hkpRigidBody* b : m_bodies)
            b->removeReference();
        m_bodies.clear();
        for (hkpShape* s : m_shapes)
            s->removeReference();
        m_shapes.clear();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    hkpWorld* world = nullptr;
    std::vector<hkpRigidBody*> m_bodies; // one reference each
    std::vector<hkpShape*> m_shapes;     // one reference each

private:
    std::vector<hkVector4> m_stackArea;
};
