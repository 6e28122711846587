#pragma once
// A shape placed under a rigid transform inside its body. The engine makes none itself; the agent tracks unwrap any
// such shape into a child body (its own motion state, the transform applied) before an agent sees the pair, so this
// base holds only what that unwrapping reads. Concrete shapes add the queries and keep their child alive.
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

class hkpTransformShape : public hkpShape {
public:
    hkpTransformShape(const hkpShape* child, const hkTransform& childTransform)
        : hkpShape(HK_SHAPE_TRANSFORM), childShape(child), transform(childTransform) {
        rotation.setFromRotation(childTransform.getRotation());
    }

    const hkpShape* getChildShape() const { return childShape; }
    const hkTransform& getTransform() const { return transform; }
    // The rotation of transform as a quaternion.
    const hkQuaternion& getRotation() const { return rotation; }

protected:
    const hkpShape* childShape;
    hkTransform transform;
    hkQuaternion rotation;
};
