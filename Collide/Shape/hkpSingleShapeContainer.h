#pragma once
// A container of one child under key 0, embedded in wrapper shapes. It owns one reference on the child.
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"

class hkpSingleShapeContainer : public hkpShapeContainer {
public:
    // With REFERENCE_POLICY_INCREMENT a reference is added to the child; otherwise the caller's is taken over.
    hkpSingleShapeContainer(const hkpShape* child, ReferencePolicy referencePolicy) : childShape(child) {
        if (childShape && referencePolicy == REFERENCE_POLICY_INCREMENT)
            childShape->addReference();
    }
    // Keeps the loaded child pointer.
    explicit hkpSingleShapeContainer(hkFinishLoadedObjectFlag) {}
    ~hkpSingleShapeContainer() override {
        if (childShape)
            childShape->removeReference();
    }
    hkpSingleShapeContainer(const hkpSingleShapeContainer&) = delete;
    hkpSingleShapeContainer& operator=(const hkpSingleShapeContainer&) = delete;

    int getNumChildShapes() const override { return 1; }
    hkpShapeKey getFirstKey() const override { return 0; }
    hkpShapeKey getNextKey(hkpShapeKey) const override { return HK_INVALID_SHAPE_KEY; }
    const hkpShape* getChildShape(hkpShapeKey, hkpShapeBuffer&) const override { return childShape; }

    const hkpShape* childShape;
};
