#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"

#include <cmath>

namespace {

constexpr int OBB_MACHINE_REPORT_LINE = 459;

// Nearest integer, ties to even; far values are held at 16 times the code's space, where a body diagonal's sum of
// three local bounds still fits an int, and a NaN counts as the low limit, which no node reaches.
int roundToCodeSpace(hkReal v) {
    constexpr hkReal LIMIT = 268435456.0f; // 2^28
    return int(lrintf(std::fmin(std::fmax(v, -LIMIT), LIMIT)));
}

} // namespace

hkpMoppObbVirtualMachine::hkpMoppObbVirtualMachine() : hkpMoppVirtualMachine(__FILE__, OBB_MACHINE_REPORT_LINE) {}

void hkpMoppObbVirtualMachine::runObbQuery(const hkpMoppCodeRecord& codeRecord, const hkTransform& transform,
                                           const hkVector4& halfExtents, hkReal tolerance, hkArray<hkpShapeKey>& keys) {
    const hkRotation& r = transform.getRotation();
    hkVector4 e, minimum, maximum, d;
    for (int i = 0; i < 3; i++) {
        e(i) = std::fabs(halfExtents(0) * r.getColumn(0)(i)) + std::fabs(halfExtents(1) * r.getColumn(1)(i)) +
               std::fabs(halfExtents(2) * r.getColumn(2)(i)) + tolerance;
    }
    const hkReal scale = codeRecord.codeInfo(3);
    for (int i = 0; i < 3; i++) {
        d(i) = transform.getTranslation()(i) - codeRecord.codeInfo(i);
        maximum(i) = (d(i) + e(i)) * scale;
        minimum(i) = (d(i) - e(i)) * scale;
    }
    run(codeRecord, minimum, maximum, keys);
}

void hkpMoppObbVirtualMachine::runAabbQuery(const hkpMoppCodeRecord& codeRecord, const hkAabb& box,
                                            hkArray<hkpShapeKey>& keys) {
    const hkReal scale = codeRecord.codeInfo(3);
    hkVector4 minimum, maximum;
    for (int i = 0; i < 3; i++) {
        minimum(i) = (box.min(i) - codeRecord.codeInfo(i)) * scale;
        maximum(i) = (box.max(i) - codeRecord.codeInfo(i)) * scale;
    }
    run(codeRecord, minimum, maximum, keys);
}

void hkpMoppObbVirtualMachine::run(const hkpMoppCodeRecord& codeRecord, const hkVector4& minimum,
                                   const hkVector4& maximum, hkArray<hkpShapeKey>& keys) {
    output = &keys;
    PathState state;
    for (int i = 0; i < 3; i++) {
        // One unit wider on each side, so a box lying exactly on a split plane reaches both children.
        lower[i] = roundToCodeSpace(minimum(i)) - 1;
        upper[i] = roundToCodeSpace(maximum(i)) + 1;
        state.localUpper[i] = (upper[i] >> 16) + 1;
        state.localLower[i] = lower[i] >> 16;
        state.origin[i] = 0;
    }
    state.primitiveOffset = 0;
    state.shift = 0;
    startQuery(codeRecord);
    interpretNode(state, 0, 0);
}

void hkpMoppObbVirtualMachine::interpretNode(PathState state, int address, hkUint32 chunkOffset) {
    hkpMoppInstruction ins;
    for (;;) {
        if (!nextInstruction(address, ins, state.primitiveOffset, chunkOffset, state.shift))
            return;
        switch (ins.kind) {
        case hkpMoppInstruction::RESCALE: {
            const int n = int(ins.value);
            const int steps[3] = {ins.a, ins.b, ins.c};
            for (int i = 0; i < 3; i++) {
                state.origin[i] = (state.origin[i] + steps[i]) << n;
                state.localLower[i] = (lower[i] >> (16 - state.shift)) - state.origin[i];
                state.localUpper[i] = (upper[i] >> (16 - state.shift)) - state.origin[i] + 1;
            }
            break;
        }
        case hkpMoppInstruction::SPLIT: {
            int lowest = 0, highest = 0;
            const int* dir = hkpMoppSplitDirections[ins.direction];
            if (ins.direction < 3) {
                lowest = state.localLower[ins.direction];
                highest = state.localUpper[ins.direction];
            } else {
                for (int i = 0; i < 3; i++) {
                    if (dir[i] > 0) {
                        lowest += state.localLower[i];
                        highest += state.localUpper[i];
                    } else if (dir[i] < 0) {
                        lowest -= state.localUpper[i];
                        highest -= state.localLower[i];
                    }
                }
            }
            const bool first = lowest < ins.hi;
            const bool second = highest > ins.lo;
            if (first && second) {
                if (enterChild()) {
                    interpretNode(state, ins.first, chunkOffset);
                    leaveChild();
                }
                address = ins.second;
            } else if (first) {
                address = ins.first;
            } else if (second) {
                address = ins.second;
            } else {
                return;
            }
            break;
        }
        case hkpMoppInstruction::BOUND:
            if (state.localUpper[ins.direction] < ins.lo || state.localLower[ins.direction] >= ins.hi)
                return;
            break;
        case hkpMoppInstruction::BOUND_FULL:
            if (upper[ins.direction] < ins.lo || lower[ins.direction] > ins.hi)
                return;
            break;
        case hkpMoppInstruction::TERMINAL:
            output->pushBack(terminalKey(ins.value, state.primitiveOffset, chunkOffset));
            return;
        default:
            return;
        }
    }
}
