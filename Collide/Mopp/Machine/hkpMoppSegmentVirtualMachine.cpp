/*
 * Walks one segment, with or without a box around it, through the code so that the near side of a
 * split comes first. walk() stores the path and moves it into the top-level space; interpretNode
 * then follows one path in a loop and recurses only for near children. The derived machine
 * supplies the rest: hitChild() is called at terminals, and shorten() may cut the segment after a
 * near child, before the far one is tried.
 */
#include "Collide/Mopp/Machine/hkpMoppSegmentVirtualMachine.h"

#include <cmath>

namespace {

// The signed projection of p on a split direction, summed in component order.
hkReal segmentProjection(const hkVector4& p, int direction) {
    // Direction 4 is (0, 1, -1) and gives y - z, not normalised: the decoded hi and lo of diagonal
    // splits are in the same units.
    const int* dir = hkpMoppSplitDirections[direction];
    hkReal sum = 0.0f;
    for (int i = 0; i < 3; i++) {
        if (dir[i] > 0)
            sum += p(i);
        else if (dir[i] < 0)
            sum -= p(i);
    }
    return sum;
}

} // namespace

// For half extents (1, 2, 3) the y axis gives 2, the face diagonal y + z gives 2 * (2 + 3) = 10
// and a body diagonal 3 * 6 = 18.
hkReal hkpMoppSegmentVirtualMachine::splitReach(const PathState& state, int direction) {
    if (direction < 3)
        return state.halfExtents(direction);
    if (direction >= 9)
        return state.diagonalExtent;
    // Twice the box's reach along a face diagonal (and three times along a body diagonal): generous, never short.
    const int* dir = hkpMoppSplitDirections[direction];
    hkReal sum = 0.0f;
    for (int i = 0; i < 3; i++) {
        if (dir[i] != 0)
            sum += state.halfExtents(i);
    }
    return 2.0f * sum;
}

void hkpMoppSegmentVirtualMachine::walk(const hkpMoppCodeRecord& codeRecord, const hkVector4& from, const hkVector4& to,
                                        const hkVector4& halfExtents) {
    startQuery(codeRecord);
    pathFrom = from;
    pathTo = to;
    const hkReal scale = codeRecord.codeInfo(3);
    inverseScale = 1.0f / scale;
    PathState state;
    state.origin.setZero4();
    state.shift = 0;
    state.stateScale = scale * (1.0f / 65536.0f);
    state.primitiveOffset = 0;
    // Extents are lengths, so they take the scale but not the offset; a rescale likewise
    // multiplies them without the origin step.
    state.halfExtents.setMul4(state.stateScale, halfExtents);
    state.diagonalExtent = 3.0f * (state.halfExtents(0) + state.halfExtents(1) + state.halfExtents(2));
    Segment segment;
    segment.start.setSub4(from, codeRecord.codeInfo);
    segment.start.mul4(state.stateScale);
    segment.end.setSub4(to, codeRecord.codeInfo);
    segment.end.mul4(state.stateScale);
    interpretNode(state, 0, segment, 0);
}

// f is a fraction of the whole stored path, not of the clipped segment. The point takes the same
// steps as the segment's ends: offset, scale, then the origin gathered by the rescales.
void hkpMoppSegmentVirtualMachine::pointAtFraction(const PathState& state, hkReal f, hkVector4& out) const {
    hkVector4 p;
    p.setInterpolate4(pathFrom, pathTo, f);
    out.setSub4(p, code->codeInfo);
    out.mul4(state.stateScale);
    out.sub4(state.origin);
}

void hkpMoppSegmentVirtualMachine::interpretNode(PathState state, int address, Segment segment, hkUint32 chunkOffset) {
    hkpMoppInstruction ins;
    for (;;) {
        if (!nextInstruction(address, ins, state.primitiveOffset, chunkOffset, state.shift))
            return;
        switch (ins.kind) {
        case hkpMoppInstruction::RESCALE: {
            const int n = int(ins.value);
            const hkReal factor = hkReal(1 << n);
            const hkVector4 step(hkReal(ins.a), hkReal(ins.b), hkReal(ins.c), 0.0f);
            segment.start.sub4(step);
            segment.start.mul4(factor);
            segment.end.sub4(step);
            segment.end.mul4(factor);
            state.origin.add4(step);
            state.origin.mul4(factor);
            state.stateScale *= factor;
            state.halfExtents.mul4(factor);
            state.diagonalExtent *= factor;
            break;
        }
        case hkpMoppInstruction::SPLIT: {
            const int dir = ins.direction;
            // Only an axis split can check the shortened end by a single component. shorten()
            // stands first in that condition below, so that diagonal splits get the cut as well.
            const bool axis = dir < 3;
            // Widening both limits lets the box's centre stand for the box: hi = 10 and lo = 8
            // with a reach of 2 become 12 and 6.
            const hkReal widen = splitReach(state, dir);
            const hkReal hi = hkReal(ins.hi) + widen;
            const hkReal lo = hkReal(ins.lo) - widen;
            const hkReal a = segmentProjection(segment.start, dir);
            const hkReal b = segmentProjection(segment.end, dir);
            if (lo > b && lo > a) {
                address = ins.first;
                break;
            }
            if (a > hi && b > hi) {
                address = ins.second;
                break;
            }
            // Both children, the near one first with the segment cut at its far limit.
            const bool forward = b > a;
            const hkReal nearLimit = forward ? hi : lo;
            const hkReal farLimit = forward ? lo : hi;
            // The far child still needs the rest of the segment, so the near cut goes into a copy.
            // With nearLimit = 12, a = 4 and b = 20, the near end lands halfway.
            Segment nearSegment = segment;
            if ((a - nearLimit) * (b - nearLimit) < 0.0f)
                hkpMoppCrossing(segment.start, segment.end, a - nearLimit, b - nearLimit, nearSegment.end);
            if (enterChild()) {
                interpretNode(state, forward ? ins.first : ins.second, nearSegment, chunkOffset);
                leaveChild();
            }
            if (stopped)
                return;
            // This clip must come before shorten(), because a and b are projections of the ends as
            // they were before that cut.
            if ((a - farLimit) * (b - farLimit) < 0.0f) {
                hkVector4 crossing;
                hkpMoppCrossing(segment.start, segment.end, a - farLimit, b - farLimit, crossing);
                segment.start = crossing;
            }
            // A segment cut short of the far child's slab cannot reach it.
            if (shorten(state, segment) && axis &&
                (forward ? farLimit > segment.end(dir) : farLimit < segment.end(dir)))
                return;
            address = forward ? ins.second : ins.first;
            break;
        }
        case hkpMoppInstruction::BOUND:
        case hkpMoppInstruction::BOUND_FULL: {
            const int axis = ins.direction;
            hkReal lo = hkReal(ins.lo), hi = hkReal(ins.hi);
            if (ins.kind == hkpMoppInstruction::BOUND_FULL) {
                lo = lo * inverseScale * state.stateScale - state.origin(axis);
                hi = hi * inverseScale * state.stateScale - state.origin(axis);
            }
            // Widening waits until 24-bit limits have been made local, since halfExtents is in
            // local units.
            lo -= state.halfExtents(axis);
            hi += state.halfExtents(axis);
            hkReal a = segment.start(axis), b = segment.end(axis);
            const bool forward = a < b;
            if (forward ? b < lo : a < lo)
                return;
            if ((forward ? a : b) > hi)
                return;
            if ((a - hi) * (b - hi) < 0.0f) {
                hkVector4 crossing;
                hkpMoppCrossing(segment.start, segment.end, a - hi, b - hi, crossing);
                (forward ? segment.end : segment.start) = crossing;
                // The clip at lo must measure from the moved end, not the old one.
                a = segment.start(axis);
                b = segment.end(axis);
            }
            if ((a - lo) * (b - lo) < 0.0f) {
                hkVector4 crossing;
                hkpMoppCrossing(segment.start, segment.end, a - lo, b - lo, crossing);
                (forward ? segment.start : segment.end) = crossing;
            }
            break;
        }
        case hkpMoppInstruction::TERMINAL:
            hitChild(terminalKey(ins.value, state.primitiveOffset, chunkOffset));
            return;
        default:
            return;
        }
    }
}
