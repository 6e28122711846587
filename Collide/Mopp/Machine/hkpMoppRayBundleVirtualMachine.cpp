/*
 * Casts up to four rays in one walk of the code. castRayBundle stores the input, hit array and
 * container, moves the rays into the code's top-level space and starts interpretNode, which
 * follows one path in a loop. At a split, split() recurses into the near child with a copy of the
 * bundle and hands the far child back to the loop. hitChild stores the fractions of lanes that hit
 * in hitFractions, and split() reads them after the near child to cut rays back, so that order
 * matters.
 */
#include "Collide/Mopp/Machine/hkpMoppRayBundleVirtualMachine.h"
#include "Collide/Filter/hkpRayShapeCollectionFilter.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"

namespace {

constexpr int RAY_BUNDLE_MACHINE_REPORT_LINE = 838;

int laneBit(int lane) {
    return hkpRayBundleInput::rayBit(lane);
}

int countLanes(int mask) {
    return ((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
}

} // namespace

hkpMoppRayBundleVirtualMachine::hkpMoppRayBundleVirtualMachine()
    : hkpMoppVirtualMachine(__FILE__, RAY_BUNDLE_MACHINE_REPORT_LINE) {}

int hkpMoppRayBundleVirtualMachine::castRayBundle(const hkpShapeContainer* shapeContainer,
                                                  const hkpMoppCodeRecord& codeRecord,
                                                  const hkpRayBundleInput& bundleInput, hkpRayHit* rayHits,
                                                  int activeMask) {
    startQuery(codeRecord);
    input = &bundleInput;
    hits = rayHits;
    container = shapeContainer;
    hitMask = 0;
    const hkReal scale = codeRecord.codeInfo(3);
    inverseScale = 1.0f / scale;
    PathState state;
    state.shift = 0;
    // Collection units to top-level units, where one unit is 65536 steps of the 24-bit space; a
    // rescale by n bits multiplies this by 2^n.
    state.stateScale = scale * (1.0f / 65536.0f);
    state.primitiveOffset = 0;
    Bundle bundle;
    // Bits above the four lanes must go: split() compares its lane masks with activeMask for
    // equality, and a stray bit would keep them from matching.
    bundle.activeMask = activeMask & 0xF;
    for (int k = 0; k < 3; k++) {
        state.origin[k] = 0.0f;
        for (int lane = 0; lane < 4; lane++) {
            hitFractions[lane] = 1.0f;
            bundle.start[k][lane] = (bundleInput.from[k](lane) - codeRecord.codeInfo(k)) * state.stateScale;
            bundle.end[k][lane] = (bundleInput.to[k](lane) - codeRecord.codeInfo(k)) * state.stateScale;
        }
    }
    // With no lane active, split() would find 0 == 0 and follow first children down to a terminal.
    if (bundle.activeMask)
        interpretNode(state, 0, bundle, 0);
    return hitMask;
}

// Callers pass distances of opposite sign, so da - db is not zero: da = -2 and db = 6 give t =
// 0.25, a quarter of the way from start to end. Both ends are read before one is overwritten, so
// the update works in place.
void hkpMoppRayBundleVirtualMachine::moveToCrossing(Bundle& bundle, int lane, hkReal da, hkReal db, bool moveStart) {
    const hkReal t = da / (da - db);
    const hkReal u = 1.0f - t;
    for (int k = 0; k < 3; k++) {
        const hkReal p = u * bundle.start[k][lane] + t * bundle.end[k][lane];
        (moveStart ? bundle.start : bundle.end)[k][lane] = p;
    }
}

// State and bundle come by value: whatever the near child's walk rescales, clips or drops leaves
// the caller's copy whole for the far child.
void hkpMoppRayBundleVirtualMachine::interpretNode(PathState state, int address, Bundle bundle, hkUint32 chunkOffset) {
    hkpMoppInstruction ins;
    for (;;) {
        if (!nextInstruction(address, ins, state.primitiveOffset, chunkOffset, state.shift))
            return;
        switch (ins.kind) {
        case hkpMoppInstruction::RESCALE: {
            const int n = int(ins.value);
            const hkReal factor = hkReal(1 << n);
            const int steps[3] = {ins.a, ins.b, ins.c};
            for (int k = 0; k < 3; k++) {
                for (int lane = 0; lane < 4; lane++) {
                    bundle.start[k][lane] = (bundle.start[k][lane] - hkReal(steps[k])) * factor;
                    bundle.end[k][lane] = (bundle.end[k][lane] - hkReal(steps[k])) * factor;
                }
                // Keeps local = (collection - offset) * stateScale - origin true after the
                // rescale; split() and bound() rely on it to bring points and 24-bit limits into
                // this node.
                state.origin[k] = (state.origin[k] + hkReal(steps[k])) * factor;
            }
            state.stateScale *= factor;
            break;
        }
        case hkpMoppInstruction::SPLIT:
            split(state, ins, bundle, address, chunkOffset);
            if (address < 0)
                return;
            break;
        case hkpMoppInstruction::BOUND:
        case hkpMoppInstruction::BOUND_FULL:
            if (!bound(state, ins, bundle))
                return;
            break;
        case hkpMoppInstruction::TERMINAL:
            hitChild(terminalKey(ins.value, state.primitiveOffset, chunkOffset), bundle.activeMask);
            return;
        default:
            return;
        }
    }
}

// Walks the near child of a split and leaves in address the child to continue with, or -1 when the path ends.
void hkpMoppRayBundleVirtualMachine::split(const PathState& state, const hkpMoppInstruction& ins, Bundle& bundle,
                                           int& address, hkUint32 chunkOffset) {
    const int* dir = hkpMoppSplitDirections[ins.direction];
    const hkReal hi = hkReal(ins.hi), lo = hkReal(ins.lo);
    hkReal a[4], b[4];
    int firstOnly = 0, secondOnly = 0, forward = 0;
    for (int lane = 0; lane < 4; lane++) {
        a[lane] = b[lane] = 0.0f;
        for (int k = 0; k < 3; k++) {
            if (dir[k] > 0) {
                a[lane] += bundle.start[k][lane];
                b[lane] += bundle.end[k][lane];
            } else if (dir[k] < 0) {
                a[lane] -= bundle.start[k][lane];
                b[lane] -= bundle.end[k][lane];
            }
        }
        const int bit = laneBit(lane);
        if (!(bundle.activeMask & bit))
            continue;
        // Both ends below lo: the first child is enough. Where lo lies above hi, a lane wholly in
        // the gap gets both bits, which keeps it out of both child masks below, as with hi = 10,
        // lo = 20 and ends 12 and 15.
        if (lo > a[lane] && lo > b[lane])
            firstOnly |= bit;
        if (a[lane] > hi && b[lane] > hi)
            secondOnly |= bit;
        if (a[lane] < b[lane])
            forward |= bit;
    }
    if (firstOnly == bundle.activeMask) {
        address = ins.first;
        return;
    }
    if (secondOnly == bundle.activeMask) {
        address = ins.second;
        return;
    }
    // Both children; the one most lanes meet first is walked first.
    const bool firstIsNear = 2 * countLanes(forward) >= countLanes(bundle.activeMask);
    // Lanes that meet the children in the walk's order.
    const int inOrder = firstIsNear ? forward : (bundle.activeMask & ~forward);
    const int firstMask = bundle.activeMask & ~secondOnly;
    const int secondMask = bundle.activeMask & ~firstOnly;

    // Each lane keeps the part of its ray on the child's side of the child's limit: below hi for the first child,
    // above lo for the second.
    auto clipToChild = [&](Bundle& b2, bool first) {
        const hkReal limit = first ? hi : lo;
        for (int lane = 0; lane < 4; lane++) {
            if (!(b2.activeMask & laneBit(lane)))
                continue;
            // a and b were measured on the unclipped bundle and hold for both calls, because the
            // first call clips a copy. With hi = 10, a = 4 and b = 16, the first child gets da =
            // -6 and db = 6, and the end moves to the middle.
            const hkReal da = a[lane] - limit, db = b[lane] - limit;
            if (!(da * db < 0.0f))
                continue;
            // The start lies beyond the child's limit when the ray runs into the child.
            const bool startOutside = first ? da > 0.0f : da < 0.0f;
            moveToCrossing(b2, lane, da, db, startOutside);
        }
    };

    Bundle nearBundle = bundle;
    nearBundle.activeMask = firstIsNear ? firstMask : secondMask;
    clipToChild(nearBundle, firstIsNear);
    if (enterChild()) {
        interpretNode(state, firstIsNear ? ins.first : ins.second, nearBundle, chunkOffset);
        leaveChild();
    }
    if (stopped) {
        address = -1;
        return;
    }

    bundle.activeMask = firstIsNear ? secondMask : firstMask;
    clipToChild(bundle, !firstIsNear);
    const bool axis = ins.direction < 3;
    for (int lane = 0; lane < 4; lane++) {
        const int bit = laneBit(lane);
        // Only a lane that met the near child first can cut its ray back to a hit found there.
        if (!(bundle.activeMask & bit & inOrder) || !(hitFractions[lane] < 1.0f))
            continue;
        // The fraction runs along the whole input ray, not the clipped piece, so the new end is
        // found from input and then taken into this node's space.
        const hkReal f = hitFractions[lane];
        for (int k = 0; k < 3; k++) {
            const hkReal p = (1.0f - f) * input->from[k](lane) + f * input->to[k](lane);
            bundle.end[k][lane] = (p - code->codeInfo(k)) * state.stateScale - state.origin[k];
        }
        if (axis) {
            // On an axis, one coordinate of the cut end shows whether the lane still gets to the
            // far child: with the first child near and lo = 100, an end at 80 drops it.
            const hkReal e = bundle.end[ins.direction][lane];
            if (firstIsNear ? lo > e : hi < e)
                bundle.activeMask &= ~bit;
        }
    }
    address = bundle.activeMask ? (firstIsNear ? ins.second : ins.first) : -1;
}

bool hkpMoppRayBundleVirtualMachine::bound(const PathState& state, const hkpMoppInstruction& ins,
                                           Bundle& bundle) const {
    const int axis = ins.direction;
    hkReal lo = hkReal(ins.lo), hi = hkReal(ins.hi);
    if (ins.kind == hkpMoppInstruction::BOUND_FULL) {
        // At the top level inverseScale * stateScale is 1/65536 and the origin is 0, so a 24-bit
        // limit of 655360 becomes 10.
        lo = lo * inverseScale * state.stateScale - state.origin[axis];
        hi = hi * inverseScale * state.stateScale - state.origin[axis];
    }
    for (int lane = 0; lane < 4; lane++) {
        const int bit = laneBit(lane);
        if (!(bundle.activeMask & bit))
            continue;
        hkReal a = bundle.start[axis][lane], b = bundle.end[axis][lane];
        const bool forward = a < b;
        // The lane misses when its larger end is below lo or its smaller end above hi; an end
        // exactly on a limit still counts as reaching the slab.
        if ((forward ? b < lo : a < lo) || (forward ? a : b) > hi) {
            bundle.activeMask &= ~bit;
            continue;
        }
        if ((a - hi) * (b - hi) < 0.0f) {
            moveToCrossing(bundle, lane, a - hi, b - hi, !forward);
            // The clip at lo needs the ends as they now stand, since moveToCrossing interpolates
            // between the stored ends.
            a = bundle.start[axis][lane];
            b = bundle.end[axis][lane];
        }
        if ((a - lo) * (b - lo) < 0.0f)
            moveToCrossing(bundle, lane, a - lo, b - lo, forward);
    }
    return bundle.activeMask != 0;
}

void hkpMoppRayBundleVirtualMachine::hitChild(hkpShapeKey key, int activeMask) {
    hkpShapeBuffer buffer;
    const hkpShape* child = getChild(container, key, buffer);
    if (!child)
        return;
    if (input->rayShapeCollectionFilter) {
        // The filter decides from the filter information; the bundle's rays are not one ray.
        hkpShapeRayInput filterInput;
        filterInput.from.setZero4();
        filterInput.to.setZero4();
        filterInput.filterInfo = input->filterInfo;
        if (!input->rayShapeCollectionFilter->isCollisionEnabled(filterInput, *child, *container, key))
            return;
    }
    // The key index is one higher during the child's cast and back before setShapeKey, so this
    // level's key is set at the index the hit came in with. All four lanes move together, active
    // or not.
    for (int lane = 0; lane < 4; lane++)
        hits[lane].shapeKeyIndex++;
    const int childMask = child->castRayBundle(*input, hits, activeMask);
    for (int lane = 0; lane < 4; lane++)
        hits[lane].shapeKeyIndex--;
    for (int lane = 0; lane < 4; lane++) {
        if (!(childMask & laneBit(lane)))
            continue;
        // Only lanes the child reports as hit take a new fraction and key; the others keep what an
        // earlier terminal gave them.
        hitFractions[lane] = hits[lane].hitFraction;
        hits[lane].setShapeKey(key);
    }
    hitMask |= childMask;
}
