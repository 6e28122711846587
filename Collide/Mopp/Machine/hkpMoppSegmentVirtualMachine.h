#pragma once
// The walk of a straight segment through a MOPP code, front to back, shared by the long-ray machine and the
// box-cast machine. It works in each node's local float space: the segment is rescaled with the node, clipped at
// every split and bound it crosses, and cut back to the best hit so far after each near child, so that a hit
// found early keeps far nodes from being visited. A swept box walks as its centre with every split and bound
// widened by the box's extent along that direction; a ray is a box of zero extent.
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"

class hkpMoppSegmentVirtualMachine : public hkpMoppVirtualMachine {
protected:
    struct PathState {
        hkVector4 origin;
        // The swept box's half extents in local units (zero for a ray).
        hkVector4 halfExtents;
        // How far the box reaches along a body diagonal, in local projection units.
        hkReal diagonalExtent;
        int shift;
        // Code scale / 65536 * 2^shift: collection units to local units.
        hkReal stateScale;
        hkUint32 primitiveOffset;
    };
    struct Segment {
        hkVector4 start;
        hkVector4 end;
    };

    hkpMoppSegmentVirtualMachine(const char* file, int line) : hkpMoppVirtualMachine(file, line) {}

    // Walks the code with the segment from -> to (collection space) and a box of the given half extents around it.
    void walk(const hkpMoppCodeRecord& code, const hkVector4& from, const hkVector4& to, const hkVector4& halfExtents);

    // Cuts segment's end back to the best hit so far when the machine's rule allows; true when it did.
    virtual bool shorten(const PathState& state, Segment& segment) = 0;
    // A terminal reached by the segment.
    virtual void hitChild(hkpShapeKey key) = 0;

    // The point at fraction f of the walked path, in the path state's local space.
    void pointAtFraction(const PathState& state, hkReal f, hkVector4& out) const;

    hkVector4 pathFrom;
    hkVector4 pathTo;
    hkReal inverseScale = 0.0f;

private:
    // How far the split limits of a direction widen for the swept box (0 for a ray).
    static hkReal splitReach(const PathState& state, int direction);
    void interpretNode(PathState state, int address, Segment segment, hkUint32 chunkOffset);
};

// The point where the segment crosses a plane at signed distances da (start) and db (end): the same
// interpolation for every machine and lane, so a bundle lane clips exactly like a single ray.
inline void hkpMoppCrossing(const hkVector4& start, const hkVector4& end, hkReal da, hkReal db, hkVector4& out) {
    const hkReal t = da / (da - db);
    out.setInterpolate4(start, end, t);
}
