#pragma once
// Where a kd-tree build takes its primitives from: a count, an id per index and a 16-bit box per id in the
// tree's quantised space.
#include "Collide/KdTree/hkKdTree.h"
#include "Common/Base/Object/hkReferencedObject.h"

namespace hkKdTreeBuildInput {

class Mediator : public hkReferencedObject {
public:
    virtual int getNumPrimitives() const = 0;
    virtual hkUint32 getPrimitiveId(int index) const = 0;
    // Fills the six bounds; the builder overwrites the id lanes.
    virtual void getPrimitiveBox(hkUint32 id, hkKdTreePrimitive& entryOut) const = 0;
};

} // namespace hkKdTreeBuildInput
