#pragma once
// The bytes of bodies' transforms and velocities appended to an image, so that two runs can be compared bit for bit.
#include "Dynamics/Entity/hkpRigidBody.h"

#include <vector>

template <class Bodies> void appendBodyStateImage(std::vector<hkUint8>& image, const Bodies& bodies) {
    for (const hkpRigidBody* body : bodies) {
        const auto* t = reinterpret_cast<const hkUint8*>(&body->getTransform());
        image.insert(image.end(), t, t + sizeof(hkTransform));
        const auto* v = reinterpret_cast<const hkUint8*>(&body->getLinearVelocity());
        image.insert(image.end(), v, v + 12);
        const auto* w = reinterpret_cast<const hkUint8*>(&body->getAngularVelocity());
        image.insert(image.end(), w, w + 12);
    }
}
