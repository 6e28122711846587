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
    walk(state);
}

inline void hkpMoppObbVirtualMachine::splitRange(const PathState& state, int direction, int& lowest, int& highest) {
    // Masks of the direction's positive and negative components: the projection of the box in local space without a
    // branch per component.
    struct Masks {
        constexpr Masks() : positive(), negative() {
            for (int d = 0; d < 13; d++) {
                for (int i = 0; i < 3; i++) {
                    positive[d][i] = hkpMoppSplitDirections[d][i] > 0 ? -1 : 0;
                    negative[d][i] = hkpMoppSplitDirections[d][i] < 0 ? -1 : 0;
                }
            }
        }
        int positive[13][3];
        int negative[13][3];
    };
    static constexpr Masks masks;
    const int* pos = masks.positive[direction];
    const int* neg = masks.negative[direction];
    const int* lo = state.localLower;
    const int* up = state.localUpper;
    lowest =
        (lo[0] & pos[0]) + (lo[1] & pos[1]) + (lo[2] & pos[2]) - (up[0] & neg[0]) - (up[1] & neg[1]) - (up[2] & neg[2]);
    highest =
        (up[0] & pos[0]) + (up[1] & pos[1]) + (up[2] & pos[2]) - (lo[0] & neg[0]) - (lo[1] & neg[1]) - (lo[2] & neg[2]);
}

void hkpMoppObbVirtualMachine::walk(PathState state) {
    // The walk decodes each instruction itself, one jump on the opcode, instead of through the shared decoder's
    // record, and keeps the second children it owes on a stack of its own instead of recursing: box queries run
    // for every body near a mesh every step. The splits and bounds take their length from the opcode, so the next
    // address does not wait for the operand table. Checks, budget, nesting limit and key order are the shared
    // decoder's and a recursive walk's: a pending second child is walked after everything below the first.
    struct Pending {
        PathState state;
        int address;
        hkUint32 chunkOffset;
    };
    Pending pending[HK_MOPP_MAX_NESTING];
    int numPending = 0;
    const hkpMoppCodeRecord& record = *code;
    int steps = record.size;
    int address = 0;
    hkUint32 chunkOffset = 0;
    for (;;) {
        int operandBytes;
        const hkUint8* instruction = hkpMoppFetchBytes(record, address, steps, operandBytes);
        if (!instruction) {
            stop();
            return;
        }
        const int op = instruction[0];
        const hkUint8* p = instruction + 1;
        const int at = address;
        address = at + 1 + operandBytes;
        // Set where the path ends: the walk goes on with the latest pending second child, if any.
        bool ends = false;
        // Set by a split: the two children and whether the box reaches each.
        bool split = false, first = false, second = false;
        int firstAddress = 0, secondAddress = 0;
        switch (op) {
        case 0x00:
            ends = true;
            break;
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04: {
            if (state.shift + op > HK_MOPP_MAX_SHIFT) {
                stop();
                return;
            }
            state.shift += op;
            const int origin[3] = {p[0], p[1], p[2]};
            for (int i = 0; i < 3; i++) {
                state.origin[i] = (state.origin[i] + origin[i]) << op;
                state.localLower[i] = (lower[i] >> (16 - state.shift)) - state.origin[i];
                state.localUpper[i] = (upper[i] >> (16 - state.shift)) - state.origin[i] + 1;
            }
            break;
        }
        case 0x05:
        case 0x06:
        case 0x07:
            address += int(hkpMoppReadBigEndian(p, operandBytes));
            break;
        case 0x09:
        case 0x0A:
            state.primitiveOffset += hkpMoppReadBigEndian(p, operandBytes);
            break;
        case 0x0B:
            state.primitiveOffset = hkpMoppReadBigEndian(p, 4);
            break;
        case 0x0C:
        case 0x70: {
            const hkUint32 offset = op == 0x0C ? hkpMoppReadBigEndian(p, 2) * 512u : hkpMoppReadBigEndian(p, 4);
            chunkOffset = offset;
            // A target outside the code fails at the next fetch; one beyond an int must not wrap into it.
            address = offset < hkUint32(record.size) ? int(offset) : record.size;
            break;
        }
        case 0x10 ... 0x1C: {
            const int direction = op - 0x10;
            int lowest, highest;
            splitRange(state, direction, lowest, highest);
            first = lowest < hkpMoppDiagonalValue(direction, p[0]);
            second = highest > hkpMoppDiagonalValue(direction, p[1]);
            firstAddress = at + 4;
            secondAddress = at + 4 + p[2];
            split = true;
            break;
        }
        case 0x20 ... 0x22: {
            const int direction = op - 0x20;
            first = state.localLower[direction] < p[0] + 1;
            second = state.localUpper[direction] > p[0];
            firstAddress = at + 3;
            secondAddress = at + 3 + p[1];
            split = true;
            break;
        }
        case 0x23 ... 0x25: {
            const int direction = op - 0x23;
            first = state.localLower[direction] < p[0];
            second = state.localUpper[direction] > p[1];
            firstAddress = at + 7 + int(hkpMoppReadBigEndian(p + 2, 2));
            secondAddress = at + 7 + int(hkpMoppReadBigEndian(p + 4, 2));
            split = true;
            break;
        }
        case 0x26 ... 0x28: {
            const int direction = op - 0x26;
            ends = state.localUpper[direction] < p[0] || state.localLower[direction] >= p[1];
            address = at + 3;
            break;
        }
        case 0x29 ... 0x2B: {
            const int direction = op - 0x29;
            ends = upper[direction] < int(hkpMoppReadBigEndian(p, 3)) ||
                   lower[direction] > int(hkpMoppReadBigEndian(p + 3, 3));
            address = at + 7;
            break;
        }
        case 0x30 ... 0x4F:
            output->pushBack(terminalKey(hkUint32(op - 0x30), state.primitiveOffset, chunkOffset));
            ends = true;
            break;
        case 0x50 ... 0x53:
            output->pushBack(terminalKey(hkpMoppReadBigEndian(p, operandBytes), state.primitiveOffset, chunkOffset));
            ends = true;
            break;
        default:
            // The chunk header (0x0D) and properties: nothing for a box query. Opcodes without an operand count
            // never get here.
            break;
        }
        if (split) {
            // The second child is owed only when both are reached; the walk goes on with the first reached child.
            if (first && second) {
                if (numPending >= HK_MOPP_MAX_NESTING) {
                    stop();
                    return;
                }
                pending[numPending++] = {state, secondAddress, chunkOffset};
            }
            address = first ? firstAddress : secondAddress;
            ends = !first && !second;
        }
        if (ends) {
            if (numPending == 0)
                return;
            const Pending& next = pending[--numPending];
            state = next.state;
            address = next.address;
            chunkOffset = next.chunkOffset;
        }
    }
}
