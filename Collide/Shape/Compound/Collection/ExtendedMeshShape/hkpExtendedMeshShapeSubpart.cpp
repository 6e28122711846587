// The shape subpart record: the owned array of child pointers and the references it holds.
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cmath>

namespace {
// A translation or rotation closer than this to none leaves the children unwrapped.
constexpr hkReal PLACEMENT_TOLERANCE = 0.001f;

int pointerArrayBytes(int numChildren) {
    return numChildren * static_cast<int>(sizeof(const hkpConvexShape*));
}
} // namespace

using ShapesSubpart = hkpExtendedMeshShape::ShapesSubpart;

// The flags are worked out last because they are derived from the placement members, which must be
// set by then.
ShapesSubpart::ShapesSubpart(const hkpConvexShape* const* children, int numChildren, const hkVector4& offset)
    : Subpart(SUBPART_SHAPE) {
    translation = offset;
    adoptChildren(children, numChildren);
    setPlacementFlags();
}

ShapesSubpart::ShapesSubpart(const hkpConvexShape* const* children, int numChildren, const hkTransform& transform)
    : Subpart(SUBPART_SHAPE) {
    rotation.setFromRotationAndNormalize(transform.getRotation());
    translation = transform.getTranslation();
    adoptChildren(children, numChildren);
    setPlacementFlags();
}

// The copy gets an array of its own and one more reference on each child, so either subpart can be
// destroyed first. The children themselves are shared.
ShapesSubpart::ShapesSubpart(const ShapesSubpart& other)
    : Subpart(other), isTranslated(other.isTranslated), isRotated(other.isRotated), rotation(other.rotation),
      translation(other.translation) {
    adoptChildren(other.childShapes, other.numChildShapes);
}

// Takes over the array together with its references, so no count changes. Clearing the source's
// ownership flag makes its destructor return at once instead of releasing the same children.
ShapesSubpart::ShapesSubpart(ShapesSubpart&& other) noexcept
    : Subpart(other), childShapes(other.childShapes), numChildShapes(other.numChildShapes),
      isTranslated(other.isTranslated), isRotated(other.isRotated), ownsChildShapes(other.ownsChildShapes),
      rotation(other.rotation), translation(other.translation) {
    other.childShapes = nullptr;
    other.numChildShapes = 0;
    other.ownsChildShapes = 0;
}

ShapesSubpart::~ShapesSubpart() {
    if (!ownsChildShapes)
        return;
    for (int i = 0; i < numChildShapes; i++) {
        if (childShapes[i])
            childShapes[i]->removeReference();
    }
    // The chunk is freed by size, so numChildShapes must still be the count it was allocated with.
    hkThreadMemory::getInstance().deallocateChunk(childShapes, pointerArrayBytes(numChildShapes),
                                                  HK_MEMORY_CLASS_SHAPE);
}

// The empty state is set first, so that empty input or a failed allocation leaves a valid subpart
// without children. An array already held is not released, which is why only constructors call
// this. Null children keep their slots, so element indices match the caller's array.
void ShapesSubpart::adoptChildren(const hkpConvexShape* const* children, int numChildren) {
    childShapes = nullptr;
    numChildShapes = 0;
    ownsChildShapes = 1;
    if (numChildren < 1 || !children)
        return;
    void* array = hkThreadMemory::getInstance().allocateChunk(pointerArrayBytes(numChildren), HK_MEMORY_CLASS_SHAPE);
    if (!array)
        return;
    childShapes = static_cast<const hkpConvexShape**>(array);
    numChildShapes = numChildren;
    for (int i = 0; i < numChildren; i++) {
        childShapes[i] = children[i];
        if (children[i])
            children[i]->addReference();
    }
}

// getChildShape picks its wrapper by these flags. An offset of 0.0005 on every axis counts as none
// and the child is handed out unmoved, while 0.002 on one axis sets isTranslated. The rotation is
// compared as a matrix.
void ShapesSubpart::setPlacementFlags() {
    isTranslated = std::fabs(translation(0)) > PLACEMENT_TOLERANCE || std::fabs(translation(1)) > PLACEMENT_TOLERANCE ||
                   std::fabs(translation(2)) > PLACEMENT_TOLERANCE;
    hkRotation r;
    r.set(rotation);
    isRotated = !r.isApproximatelyEqual(hkMatrix3::getIdentity(), PLACEMENT_TOLERANCE);
}

void ShapesSubpart::getTransform(hkTransform& out) const {
    out.getRotation().set(rotation);
    out.getTranslation() = translation;
}
