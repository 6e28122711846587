#pragma once
// Finds the children of a MOPP code whose boxes may overlap a query box. The box is turned once into the code's
// integer space (an oriented box into the axis-aligned box around it) and the walk uses integer tests only.
// Keys are appended in depth-first order, first child before second.
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

class hkpMoppObbVirtualMachine : public hkpMoppVirtualMachine {
public:
    hkpMoppObbVirtualMachine();

    // The box of the given half extents under transform, grown by tolerance on every axis.
    void runObbQuery(const hkpMoppCodeRecord& code, const hkTransform& transform, const hkVector4& halfExtents,
                     hkReal tolerance, hkArray<hkpShapeKey>& keys);
    void runAabbQuery(const hkpMoppCodeRecord& code, const hkAabb& box, hkArray<hkpShapeKey>& keys);

private:
    struct PathState {
        int localUpper[3]; // exclusive
        int localLower[3]; // inclusive
        int origin[3];
        hkUint32 primitiveOffset;
        int shift;
    };

    // minimum and maximum in the code's integer space, not yet rounded.
    void run(const hkpMoppCodeRecord& code, const hkVector4& minimum, const hkVector4& maximum,
             hkArray<hkpShapeKey>& keys);
    // Walks the code from its start in the given state, appending the keys of the terminals the box reaches.
    void walk(PathState state);
    // The box's projection onto a split direction in the node's local space: lowest inclusive, highest exclusive.
    [[gnu::always_inline]] static void splitRange(const PathState& state, int direction, int& lowest, int& highest);

    hkArray<hkpShapeKey>* output = nullptr;
    // The query in the full 24-bit space, one unit wider than the rounded box on each side.
    int upper[3] = {0, 0, 0};
    int lower[3] = {0, 0, 0};
};
