/*
 * Turns a split tree, complete or still growing, into byte code. assemble fixes a grid over the
 * root box, then plan estimates the precision each subtree needs and marks rescales, cut moves box
 * cuts up to ancestors where they stay tight enough, and writeNode or assembleChunked emits the
 * bytes. Children go out before their parent and the code grows from its end towards its front, so
 * a node's codePosition counts from the end and its operations are pushed in the reverse of
 * reading order. Grid, key base and property state flow down through Context records made by
 * deriveContext.
 */
#include "Collide/Mopp/Builder/hkpMoppDefaultAssembler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <emmintrin.h>

// The loops over a node's three axes and two children are unrolled by pragma: -O2 leaves such short loops rolled,
// and every pass runs them for every node.

namespace {

// Grid coordinates stay far inside int range whatever the input, so sums of them cannot overflow.
constexpr int ASSEMBLER_GRID_LIMIT = 1 << 28;

// Bits needed to hold v: 0 gives 0, 255 gives 8 and 256 gives 9.
int assemblerBitLength(hkUint32 v) {
    return 32 - std::countl_zero(v);
}

// floor(v) as an int, clamped to the grid limit; NaN gives the lower limit.
int assemblerFloor(hkReal v) {
    // The test is negated so that NaN, which fails any comparison, takes this branch; converting
    // it to int below would be undefined.
    if (!(v > -hkReal(ASSEMBLER_GRID_LIMIT)))
        return -ASSEMBLER_GRID_LIMIT;
    if (v > hkReal(ASSEMBLER_GRID_LIMIT))
        return ASSEMBLER_GRID_LIMIT;
    // The truncation of a float is a float, so the comparison is exact; cheaper than a floor call per box bound.
    const int t = int(v);
    // Truncation moves negative values up, so 1 comes off there: -2.5 truncates to -2, which is
    // greater, and gives -3, while 2.5 stays 2.
    return t - (hkReal(t) > v ? 1 : 0);
}

// assemblerFloor of each lane of scale * (box - origin): a node's box turned to grid units three axes at once, lane by
// lane the same arithmetic and the same clamps.
__m128i assemblerFloorBox(__m128 box, const hkVector4& origin, hkReal scale) {
    const __m128 x = _mm_mul_ps(_mm_set1_ps(scale), _mm_sub_ps(box, origin.m_quad));
    // Lanes that are NaN or out of int range come back as 0x80000000; the two masks below
    // overwrite them with the limits.
    const __m128i t = _mm_cvttps_epi32(x);
    // Adding the all-ones mask takes 1 off where truncation rounded up.
    __m128i floor = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x)));
    const __m128 limit = _mm_set1_ps(hkReal(ASSEMBLER_GRID_LIMIT));
    // Not-greater-than is also true for NaN, so such a lane ends at the lower limit as in
    // assemblerFloor. The high mask is false for NaN and cannot undo that.
    const __m128i low = _mm_castps_si128(_mm_cmpngt_ps(x, _mm_sub_ps(_mm_setzero_ps(), limit)));
    const __m128i high = _mm_castps_si128(_mm_cmpgt_ps(x, limit));
    floor = _mm_or_si128(_mm_andnot_si128(low, floor), _mm_and_si128(low, _mm_set1_epi32(-ASSEMBLER_GRID_LIMIT)));
    return _mm_or_si128(_mm_andnot_si128(high, floor), _mm_and_si128(high, _mm_set1_epi32(ASSEMBLER_GRID_LIMIT)));
}

// The first three lanes into out.
void assemblerStoreThree(__m128i v, int* out) {
    // Writes exactly three ints: a full 16-byte store would run past the three-element arrays of
    // Context.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    out[2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2));
}

// A node's box bounds are read four floats at a time; the fourth lane, the next field's bits, is never used.
static_assert(offsetof(hkpMoppTreeNode, boxMax) == offsetof(hkpMoppTreeNode, boxMin) + 3 * sizeof(hkReal) &&
              offsetof(hkpMoppTreeNode, firstKey) == offsetof(hkpMoppTreeNode, boxMax) + 3 * sizeof(hkReal));

// v truncated towards 0, clamped to the grid limit.
int assemblerTruncate(hkReal v) {
    if (!(v > -hkReal(ASSEMBLER_GRID_LIMIT)))
        return -ASSEMBLER_GRID_LIMIT;
    if (v > hkReal(ASSEMBLER_GRID_LIMIT))
        return ASSEMBLER_GRID_LIMIT;
    // Unlike assemblerFloor this rounds negative values up, -2.5 to -2. It is used for lengths,
    // where assemblerFloor is used for positions.
    return int(v);
}

int assemblerClampByte(int v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : v;
}

// The fixed split directions with their penalties. The first three are the axes in order, and cut
// relies on that when it takes an index below 3 as the axis number.
struct AssemblerDirectionTable {
    hkpMoppSplitDirection records[hkpMoppDefaultAssembler::NUM_DIRECTIONS];

    AssemblerDirectionTable() {
        struct Entry {
            hkReal x, y, z, cost;
        };
        // Axes first; the splitter tries the diagonals in this order while their penalty can still win.
        const Entry entries[hkpMoppDefaultAssembler::NUM_DIRECTIONS] = {
            {1, 0, 0, 0.0f},   {0, 1, 0, 0.0f},   {0, 0, 1, 0.0f},   {0, 1, 1, 0.2f},   {1, 0, 1, 0.2f},
            {1, 1, 0, 0.2f},   {0, 1, -1, 0.25f}, {1, 0, -1, 0.25f}, {1, -1, 0, 0.25f}, {1, 1, 1, 0.3f},
            {1, 1, -1, 0.32f}, {1, -1, 1, 0.32f}, {1, -1, -1, 0.34f}};
        for (int i = 0; i < hkpMoppDefaultAssembler::NUM_DIRECTIONS; i++) {
            records[i].direction.set(entries[i].x, entries[i].y, entries[i].z, 0.0f);
            // After this a diagonal's components are about 0.707 or 0.577 in size, well clear of
            // the 0.1 threshold by which getDirectionCode and computePlaneBytes tell a used axis
            // from an unused one.
            records[i].direction.normalize3();
            records[i].direction(3) = 0.0f;
            records[i].cost = entries[i].cost;
            records[i].index = i;
        }
    }
};

const AssemblerDirectionTable& assemblerDirections() {
    static const AssemblerDirectionTable table;
    return table;
}

} // namespace

hkpMoppDefaultAssembler::hkpMoppDefaultAssembler(const hkpMoppAssemblerParams& assemblerParams,
                                                 hkpMoppCodeGenerator* codeGenerator,
                                                 hkpMoppMediator* primitiveMediator)
    : mediator(primitiveMediator), generator(codeGenerator), codeInfo(0.0f, 0.0f, 0.0f, 0.0f), params(assemblerParams) {
    // Builds the shared table here, so its construction on first use does not fall into a later
    // call.
    assemblerDirections();
}

const hkpMoppSplitDirection* hkpMoppDefaultAssembler::getSplitDirections() const {
    return assemblerDirections().records;
}

// Puts the grid origin at the root's minimum corner and picks units per metre so that the longest
// side spans 254 cells of 65536 units. A 127 m root gets 254 / 127 * 65536 = 131072 units per
// metre and ends at 254 * 65536 = 16646144, which still fits in 24 bits.
void hkpMoppDefaultAssembler::computeCodeInfo(const hkpMoppTreeNode* root, hkVector4& out) const {
    hkReal e = root->boxMax[0] - root->boxMin[0];
    // A NaN extent becomes 0 here, and std::max below keeps e when its second argument is NaN, so
    // one broken axis does not spoil the scale.
    e = e > 0.0f ? e : 0.0f;
    for (int axis = 1; axis < 3; axis++)
        e = std::max(e, root->boxMax[axis] - root->boxMin[axis]);
    // A flat or broken root box would make the scale infinite: it spans one metre instead.
    if (!(e > 0.0f))
        e = 1.0f;
    out.set(root->boxMin[0], root->boxMin[1], root->boxMin[2], 254.0f / e * 65536.0f);
}

// Bits needed for the longest side of the node's grid box plus a margin of one unit in its fourth
// highest bit, at most 24. A side of 200 gives 200 + 16 = 216 and 8 bits; 250 gives 266 and so 9.
// Sides of 7 units or less return 24, which makes availableRefinement offer such tiny nodes the
// least.
int hkpMoppDefaultAssembler::computeBits(const Context& context) {
    int e = 0;
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; axis++)
        e = std::max(e, context.qmax[axis] - context.qmin[axis]);
    const int n = assemblerBitLength(hkUint32(e));
    if (n < 4)
        return 24;
    return std::min(assemblerBitLength(hkUint32(e) + (1u << (n - 4))), 24);
}

// Maps a direction to the number added to the split operation codes. This is not the table index:
// the two agree for the axes, but (1, 0, 1) stands at index 4 and has code 5, and (0, 1, -1)
// stands at index 6 and has code 4. Use this result for emitted bytes and the index only for table
// order.
int hkpMoppDefaultAssembler::getDirectionCode(const hkVector4& d) {
    auto sign = [](hkReal v) { return v > 0.1f ? 1 : v < -0.1f ? -1 : 0; };
    const int x = sign(d(0)), y = sign(d(1)), z = sign(d(2));
    if (x <= 0) {
        if (y <= 0)
            return 2;
        return z > 0 ? 3 : z < 0 ? 4 : 1;
    }
    if (y == 0)
        return z > 0 ? 5 : z < 0 ? 6 : 0;
    if (y > 0)
        return z > 0 ? 9 : z < 0 ? 10 : 7;
    return z > 0 ? 11 : z < 0 ? 12 : 8;
}

// Makes the state a node starts from. Shift, offset and key base are inherited, so a parent must
// have run applyRescale and applyTerminalBase on its own context before deriving its children's;
// otherwise they would be coded against cells or a base the reader does not have at that point.
// Without a parent it gives the root's state: cells of 65536 units at the grid origin and key base
// 0.
hkpMoppDefaultAssembler::Context hkpMoppDefaultAssembler::deriveContext(const Context* parent,
                                                                        const hkpMoppTreeNode* node) const {
    Context c;
    if (parent) {
        c = *parent;
        c.level = parent->level + 1;
    } else {
        c.level = 0;
        c.shift = 16;
        c.offset[0] = c.offset[1] = c.offset[2] = 0;
        c.terminalBase = 0;
    }
    // Reset after the copy, so that a child can open its own depth round or its own chunk although
    // its parent is already inside one.
    c.passFlag = false;
    c.keySpan = node->lastKey - node->firstKey;
    c.hasProperty = node->numProperties > 0;
    c.propertyValue = node->propertyMin;
    c.propertyRange = node->propertyMax - node->propertyMin;
    const hkReal scale = codeInfo(3);
    assemblerStoreThree(assemblerFloorBox(_mm_loadu_ps(node->boxMin), codeInfo, scale), c.qmin);
    // The added 1 makes qmax an exclusive bound: a maximum lying anywhere in unit 3 gives 4, so
    // the box keeps a positive size even when flat.
    assemblerStoreThree(
        _mm_add_epi32(assemblerFloorBox(_mm_loadu_ps(node->boxMax), codeInfo, scale), _mm_set1_epi32(1)), c.qmax);
    c.bits = computeBits(c);
    return c;
}

// How many bits finer the cells can become while the node's extent still fits in about one byte of
// them. With shift 16 and 20 bits this is 16 - 12 = 4. Zero or less means no refinement, and
// applyRescale then skips its loop.
int hkpMoppDefaultAssembler::availableRefinement(const Context& parent, const Context& context) const {
    return parent.shift - std::max(context.bits - 8, 0);
}

// Moves the node's origin to the parent cell holding its minimum and makes cells up to 16 times
// finer, trying the largest step first. It starts again from the parent's shift and offset, so
// plan, cut and the writing pass get the same result for the same node. With shift 16, offset 0
// and qmin 688128, delta is 10 and the new offset 655360; a step of 4 then needs qmax less than
// 255 * 4096 units beyond it.
hkpMoppDefaultAssembler::Rescale hkpMoppDefaultAssembler::applyRescale(const Context& parent, Context& context) const {
    Rescale rescale;
    context.shift = parent.shift;
    std::copy(parent.offset, parent.offset + 3, context.offset);
    const int available = availableRefinement(parent, context);
    for (int s = std::min(available, 4); s > 0; s--) {
        bool fits = true;
#pragma GCC unroll 3
        for (int axis = 0; axis < 3; axis++) {
            const int d = (context.qmin[axis] - parent.offset[axis]) >> parent.shift;
            rescale.delta[axis] = d;
            context.offset[axis] = parent.offset[axis] + (d << parent.shift);
            // The new cells must be addressed by one byte, relative to an origin one byte away.
            fits =
                fits && d >= 0 && d <= 254 && ((context.qmax[axis] - context.offset[axis]) >> (parent.shift - s)) < 255;
        }
        if (fits) {
            context.shift = parent.shift - s;
            rescale.bits = s;
            return rescale;
        }
    }
    // Failed attempts have already overwritten the offset, so it is put back. The shift changes
    // only on success, and the empty Rescale makes emitSplit write no rescale operation.
    std::copy(parent.offset, parent.offset + 3, context.offset);
    return Rescale();
}

// Moves the key base to the node's first key when that lets the terminals below use a shorter
// form. The span limits 32, 256 and 0x10000 match the size classes in emitTerminal, and the change
// is made only where the span first drops under one of them. Keys 1000 to 1020 under a parent with
// span 40 and base 0 have reach 1020 and span 20, so the base becomes 1000 and those keys take one
// byte each.
void hkpMoppDefaultAssembler::applyTerminalBase(const hkpMoppTreeNode* node, const Context& parent,
                                                Context& context) const {
    context.terminalBase = parent.terminalBase;
    const hkUint32 first = node->firstKey, span = context.keySpan, parentSpan = parent.keySpan;
    const hkUint32 reach = first + span - parent.terminalBase;
    if (reach >= 32 && (span > 2 || reach >= 256) &&
        ((span < 32 && parentSpan > 31) || (span < 256 && parentSpan > 255) || (span < 0x10000 && parentSpan > 0xFFFF)))
        context.terminalBase = first;
}

// The box rounded outwards to whole cells, exactly what a local cut from emitCuts would bound.
// With shift 16 and offset 0, qmin 70000 goes down to 65536 and qmax 131072 goes up to 196608,
// matching the bytes 1 and 3 written there.
void hkpMoppDefaultAssembler::computeAlignedBox(Context& c) const {
    const int cell = 1 << c.shift;
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; axis++) {
        c.alignedMin[axis] = c.offset[axis] + (((c.qmin[axis] - c.offset[axis]) >> c.shift) << c.shift);
        c.alignedMax[axis] = c.offset[axis] + (((c.qmax[axis] + 1 - c.offset[axis] + cell - 1) >> c.shift) << c.shift);
    }
}

// Fixes the choices on the path to the root, because code already written below a node depends on
// the cells its ancestors set up; plan stops choosing cut kinds and rescales for frozen nodes. The
// walk can end at the first frozen node, since the call that marked it went on to its ancestors.
void hkpMoppDefaultAssembler::freeze(hkpMoppTreeNode* node) {
    for (; node && !node->frozen; node = node->parent)
        node->frozen = true;
}

// Runs the passes in their required order: the grid first, then plan, whose rescale marks shape
// the cells cut compares against, then writing. It returns the bytes added by this call, or -1
// when the root did not get written, in which case parts of the tree may still have been.
int hkpMoppDefaultAssembler::assemble(hkpMoppTreeNode* root, hkpMoppNodeMgr* manager, int budget) {
    nodeManager = manager;
    nodeBudget = budget;
    nodesWritten = 0;
    computeCodeInfo(root, codeInfo);
    const int period = std::max(params.depthPeriod, 1);
    maxDepth = assemblerBitLength(root->lastKey);
    halfDepth = maxDepth / 2;
    // Rounds the limit so that lowering it by whole periods ends at exactly -1, where even the
    // root at level 0 may be written. A last key of 1000 has 10 bits, and with period 5 the limit
    // is 5 * (2 + 2) - 1 = 19, followed by 14, 9, 4 and -1.
    maxDepth = period * (maxDepth / period + 2) - 1;

    Context parent = deriveContext(nullptr, root);
    parent.level = -1;
    const Context own = deriveContext(nullptr, root);
    // Each pass gets a fresh copy because applyRescale and applyTerminalBase change the root's
    // context in place.
    Context context = own;
    plan(root, parent, context);
    context = own;
    cut(root, parent, context);
    if (chunkSettings)
        return assembleChunked(root, parent, own);
    const int before = generator->getSize();
    context = own;
    writeNode(root, parent, context);
    return root->written ? generator->getSize() - before : -1;
}

// Estimates bottom up how many bits the finest cut in a subtree asks for, where a lower number
// asks for finer cells, and marks nodes that should rescale. A written node answers with its
// stored estimate, since its children may already have been released.
int hkpMoppDefaultAssembler::plan(hkpMoppTreeNode* node, const Context& parent, Context& context) {
    if (node->written)
        return node->planEstimate;
    const hkReal scale = codeInfo(3);
    if (node->isTerminal) {
        hkReal t = params.cutThreshold;
#pragma GCC unroll 3
        for (int axis = 0; axis < 3; axis++) {
            if (!node->frozen)
                node->cutKind[axis] = 1;
            const hkReal f = params.axisCutExtents(axis);
            const hkReal x = node->boxMax[axis] - node->boxMin[axis];
            if (x < f && f < t) {
                const int g = assemblerTruncate(f * scale);
                // A thin axis takes the absolute form when its threshold is small against the
                // node; otherwise the threshold tightens the estimate for local cells. At 131072
                // units per metre 0.05 m is 6553 units, times 128 is 838784: below 2^20, so a
                // 20-bit node gets kind 2, while a 19-bit node lowers t. The product is 64-bit
                // because g can reach 2^28.
                if (hkInt64(g) * 128 >= (hkInt64(1) << context.bits))
                    t = f;
                else if (!node->frozen)
                    node->cutKind[axis] = 2;
            }
        }
        const int size = assemblerTruncate(0.9f * scale * t);
        // With t at 1 m and 131072 units per metre, size is 117964, which has 17 bits, so the
        // result is at least 23.
        node->planEstimate = std::max(context.bits, 6 + assemblerBitLength(hkUint32(std::max(size, 0))));
        return node->planEstimate;
    }

    auto* split = static_cast<hkpMoppSplitNode*>(node);
    if (!node->frozen && context.level < halfDepth && availableRefinement(parent, context) > 2)
        node->rescale = true;
    if (node->rescale)
        applyRescale(parent, context);
    int estimate = context.bits + 2;
    int childEstimate[2] = {0, 0};
    hkpMoppTreeNode* children[2] = {split->left, split->right};
#pragma GCC unroll 2
    for (int side = 1; side >= 0; side--) {
        if (!children[side])
            continue;
        Context child = deriveContext(&context, children[side]);
        childEstimate[side] = plan(children[side], context, child);
        estimate = std::min(estimate, child.bits + 2);
    }
#pragma GCC unroll 2
    for (int side = 0; side < 2; side++) {
        hkpMoppTreeNode* child = children[side];
        if (!child)
            continue;
        if (!node->frozen) {
            // A child that wants finer cells than this node has rescales itself. If this node is
            // frozen its cells cannot change any more, so the test is made against the running
            // estimate instead, and only for children not yet frozen.
            if (childEstimate[side] < context.bits)
                child->rescale = true;
        } else if (!child->frozen && childEstimate[side] < estimate) {
            child->rescale = true;
        }
        // A child that rescales meets its own need, so it no longer pulls this node's estimate
        // down.
        if (!child->rescale)
            estimate = std::min(estimate, childEstimate[side]);
    }
    node->planEstimate = estimate;
    return estimate;
}

// Works out for each node how loose its cuts may be and lifts them to the parent where the
// parent's own box is tight enough, so that one operation serves both children. On a terminal,
// cutMin and cutMax are the box widened by the tolerance g; on a split node they are the overlap
// of the ranges of children that have no cut of their own left.
void hkpMoppDefaultAssembler::cut(hkpMoppTreeNode* node, const Context& parent, Context& context) {
    if (node->written)
        return;
    const hkReal scale = codeInfo(3);
    if (node->isTerminal) {
        // The cell size in metres, or the threshold where larger; the same for every axis.
        const hkReal cell = std::max(hkReal(1 << context.shift) / scale, params.cutThreshold);
#pragma GCC unroll 3
        for (int axis = 0; axis < 3; axis++) {
            hkReal m = cell;
            const hkReal f = params.axisCutExtents(axis);
            if (node->boxMax[axis] - node->boxMin[axis] < f && f <= m)
                m = f;
            const int g = std::max(assemblerTruncate(m * scale), 0);
            node->cutMin[axis] = context.qmin[axis] - g;
            node->cutMax[axis] = context.qmax[axis] + g + 1;
        }
        return;
    }

    auto* split = static_cast<hkpMoppSplitNode*>(node);
    if (node->rescale)
        applyRescale(parent, context);
    computeAlignedBox(context);
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; axis++) {
        // The widest range to start from; the max and min below narrow it for each child whose cut
        // is dropped or was absent.
        node->cutMin[axis] = 0;
        node->cutMax[axis] = 0x7FFFFFFF;
    }
    const int splitAxis = split->direction && split->direction->index < 3 ? split->direction->index : -1;
    hkpMoppTreeNode* children[2] = {split->right, split->left};
#pragma GCC unroll 2
    for (int side = 0; side < 2; side++) {
        hkpMoppTreeNode* child = children[side];
        if (!child)
            continue;
        // A written child keeps its cuts; only its tolerance region is folded in below.
        if (!child->written) {
            Context childContext = deriveContext(&context, child);
            cut(child, context, childContext);
        }
        // The split plane bounds a child on the split axis already.
        if (splitAxis >= 0) {
            if (side == 0)
                child->cutMin[splitAxis] = 0;
            else
                child->cutMax[splitAxis] = 0x7FFFFFFF;
        }
#pragma GCC unroll 3
        for (int axis = 0; axis < 3; axis++) {
            // The parent's cell-aligned box lies within what the child tolerates, so the child's
            // cut moves up. The absolute form is not rounded to cells and is therefore compared
            // with the exact box in the next branch.
            if (child->cutKind[axis] == 1 && child->cutMin[axis] <= context.alignedMin[axis] &&
                child->cutMax[axis] >= context.alignedMax[axis]) {
                // The maximum keeps a 2 that the other child may already have placed here.
                node->cutKind[axis] = std::max<hkUint8>(node->cutKind[axis], 1);
                child->cutKind[axis] = 0;
            } else if (child->cutKind[axis] == 2 && child->cutMin[axis] <= context.qmin[axis] &&
                       child->cutMax[axis] >= context.qmax[axis]) {
                node->cutKind[axis] = 2;
                child->cutKind[axis] = 0;
            }
            if (child->cutKind[axis] == 0) {
                node->cutMin[axis] = std::max(node->cutMin[axis], child->cutMin[axis]);
                node->cutMax[axis] = std::min(node->cutMax[axis], child->cutMax[axis]);
            }
        }
    }
}

// Writes what the depth limit allows of a subtree and returns its byte count, 3 for one written
// earlier, or -1 while it is unfinished. Callers beyond assemble mainly care whether the result is
// negative.
int hkpMoppDefaultAssembler::writeNode(hkpMoppTreeNode* node, const Context& parent, Context& context) {
    if (node->written)
        return 3;
    const int period = std::max(params.depthPeriod, 1);
    if (context.level <= maxDepth && context.level % period == 0 && !context.passFlag) {
        // A depth round: the block below this node is written in one piece, its small subtrees first, with the
        // depth limit lowered until the node itself goes out.
        context.passFlag = true;
        const int savedMaxDepth = maxDepth;
        int result = -1;
        while (!node->written && !codeTooLarge) {
            Context round = context;
            result = writeNode(node, parent, round);
            // The budget is checked only between passes, so nodesWritten can end above it.
            if (nodesWritten > nodeBudget)
                break;
            // A pass writes everything its depth limit lets out, nested rounds included: another pass at the same
            // limit would write nothing, so the limit goes down at once.
            if (maxDepth < 0)
                break;
            maxDepth -= period;
        }
        maxDepth = savedMaxDepth;
        context.passFlag = false;
        return result;
    }

    const bool writable = node->numPrimitives < SMALL_NODE_PRIMITIVES || context.level > maxDepth;
    if (node->isTerminal) {
        // Done even when the terminal cannot go out yet, so its cut kinds and the rescales above
        // it stay as they are in later plans.
        freeze(node);
        if (!writable)
            return -1;
        nodesWritten++;
        const int bytes = emitTerminal(node, parent, context);
        node->codePosition = generator->getSize();
        node->written = true;
        return bytes;
    }

    auto* split = static_cast<hkpMoppSplitNode*>(node);
    const Rescale rescale = node->rescale ? applyRescale(parent, context) : Rescale();
    applyTerminalBase(node, parent, context);
    int results[2] = {-1, -1};
    hkpMoppTreeNode** children[2] = {&split->right, &split->left};
#pragma GCC unroll 2
    // The right child goes first so that the left one ends up directly after this node when read
    // forwards, where it can be reached without a jump.
    for (int side = 0; side < 2; side++) {
        hkpMoppTreeNode* child = *children[side];
        if (!child)
            continue;
        if (child->written) {
            results[side] = 3;
        } else {
            Context childContext = deriveContext(&context, child);
            results[side] = writeNode(child, context, childContext);
        }
        if (results[side] >= 0 && params.interleavedAssembly && !child->isTerminal) {
            // The child's code is final: its children's records go back to the pools.
            auto* written = static_cast<hkpMoppSplitNode*>(child);
            // The child's own record stays, because emitSplit still needs its codePosition. Its
            // emptied links are harmless to plan and cut, which return at a written node before
            // looking at children.
            nodeManager->releaseNode(written->left);
            nodeManager->releaseNode(written->right);
            written->left = written->right = nullptr;
        }
    }
    // A child still absent from the tree left its result at -1, so a split goes out only when both
    // sides are in the code.
    if (results[0] < 0 || results[1] < 0 || !writable || codeTooLarge)
        return -1;
    nodesWritten++;
    freeze(node);
    const int bytes = emitSplit(split, parent, context, rescale);
    node->codePosition = generator->getSize();
    node->written = true;
    return bytes + results[0] + results[1];
}

void hkpMoppDefaultAssembler::emitProperty(hkUint32 value) {
    if (value < 0x100)
        generator->pushOp8(0x60, value);
    else if (value < 0x10000)
        generator->pushOp16(0x64, value);
    else
        generator->pushOp32(0x68, value);
}

void hkpMoppDefaultAssembler::emitCuts(const hkpMoppTreeNode* node, const Context& c) {
#pragma GCC unroll 3
    for (int axis = 0; axis < 3; axis++) {
        int kind = node->cutKind[axis];
        if (kind == 0)
            continue;
        if (kind == 1) {
            // Hi is one past the last cell touched. With shift 16, offset 0, qmin 70000 and qmax
            // 131072 this gives lo 1 and hi 3, read forwards as operation, lo, hi.
            const int lo = (c.qmin[axis] - c.offset[axis]) >> c.shift;
            const int hi = ((c.qmax[axis] - c.offset[axis]) >> c.shift) + 1;
            if (lo >= 0 && hi <= 255) {
                generator->pushByte(hkUint8(hi));
                generator->pushByte(hkUint8(lo));
                generator->pushByte(hkUint8(0x26 + axis));
                continue;
            }
            // Outside the node's cells: the absolute form still bounds it.
        }
        generator->push24(hkUint32(std::clamp(c.qmax[axis] + 1, 0, 0xFFFFFF)));
        generator->push24(hkUint32(std::clamp(c.qmin[axis], 0, 0xFFFFFF)));
        generator->pushByte(hkUint8(0x29 + axis));
    }
}

int hkpMoppDefaultAssembler::emitTerminal(const hkpMoppTreeNode* node, const Context& parent, const Context& context) {
    const int start = generator->getSize();
    // The key relative to the base the reader holds here: key 1005 with base 1000 is 5 and becomes
    // the single byte 0x35. It is pushed first so that the property and cuts are read before the
    // key is reached.
    const hkUint32 v = node->firstKey - context.terminalBase;
    if (v < 32)
        generator->pushByte(hkUint8(0x30 + v));
    else if (v < 0x100)
        generator->pushOp8(0x50, v);
    else if (v <= 0xFFFF)
        generator->pushOp16(0x51, v);
    else if (v <= 0xFFFFFF)
        generator->pushOp24(0x52, v);
    else
        generator->pushOp32(0x53, v);
    // Needed only where the parent's values differ; when they are equal, an ancestor has dealt
    // with the value for the whole subtree.
    if (node->numProperties && node->propertyMin != 0 && parent.hasProperty && parent.propertyRange != 0)
        emitProperty(node->propertyMin);
    emitCuts(node, context);
    return generator->getSize() - start;
}

// Finds the two plane positions in the node's cells: lo where the right child starts and hi just
// past where the left one ends, rounded outwards and clamped to a byte.
void hkpMoppDefaultAssembler::computePlaneBytes(const hkpMoppSplitNode* node, const Context& c, int& hi,
                                                int& lo) const {
    const hkReal scale = codeInfo(3);
    const hkVector4& d = node->direction->direction;
    const int code = getDirectionCode(d);
    if (code < 3) {
        lo = (assemblerFloor(scale * (node->rightStart - codeInfo(code))) - c.offset[code]) >> c.shift;
        hi = ((assemblerFloor(scale * (node->leftEnd - codeInfo(code))) - c.offset[code]) >> c.shift) + 1;
    } else {
        int numComponents = 0, numNegative = 0;
        hkVector4 origin;
        for (int axis = 0; axis < 3; axis++) {
            numComponents += std::fabs(d(axis)) > 0.1f;
            numNegative += d(axis) < -0.1f;
            origin(axis) = codeInfo(axis) + hkReal(c.offset[axis]) / scale;
        }
        origin(3) = 0.0f;
        // Turns the normalized projection into an average of byte coordinates: r undoes the
        // normalization, k divides by the number of axes used, and 255 is added per negative axis
        // so the result stays in 0 to 255. For (1, -1, 0) a point at cells x = 100, y = 40 gives
        // 0.5 * (60 + 255) = 157.5, floored to 157.
        const hkReal k = numComponents == 2 ? 0.5f : 0.33333334f;
        const hkReal r = numComponents == 2 ? 1.4142135f : 1.7320508f;
        const hkReal projection = d.dot3(origin);
        const hkReal cellScale = scale / hkReal(1 << c.shift);
        const hkReal negative = 255.0f * hkReal(numNegative);
        lo = assemblerFloor(k * (r * (node->rightStart - projection) * cellScale + negative));
        hi = assemblerFloor(k * (r * (node->leftEnd - projection) * cellScale + negative)) + 1;
    }
    lo = assemblerClampByte(lo);
    hi = assemblerClampByte(hi);
}

// Pushes the split and then what must be read before it. Read forwards the order is rescale, cuts,
// property, key base, split, so each operation finds the cells and base it was computed with.
int hkpMoppDefaultAssembler::emitSplit(const hkpMoppSplitNode* node, const Context& parent, const Context& context,
                                       const Rescale& rescale) {
    hkpMoppCodeGenerator& g = *generator;
    const int start = g.getSize();
    int hi, lo;
    computePlaneBytes(node, context, hi, lo);
    const int code = getDirectionCode(node->direction->direction);
    // Distances from the current front of the code back to the front of each child; 0 means the
    // child is next.
    const int toLeft = start - node->left->codePosition;
    const int toRight = start - node->right->codePosition;
    if (code < 3 && (toLeft > 0 || toRight > 248) && toLeft < 0x10000 && toRight < 0x10000) {
        // Both children by 16-bit distances, no jumps.
        g.pushByte(hkUint8(toRight));
        g.pushByte(hkUint8(toRight >> 8));
        g.pushByte(hkUint8(toLeft));
        g.pushByte(hkUint8(toLeft >> 8));
        g.pushByte(hkUint8(lo));
        g.pushByte(hkUint8(hi));
        g.pushByte(hkUint8(0x23 + code));
    } else {
        // The left child follows (behind a jump when it is not next); the right child is reached by the skip,
        // through a jump of its own when the skip would not fit.
        const int direct = start + hkpMoppCodeGenerator::jumpSize(toLeft) - node->right->codePosition;
        int target = node->right->codePosition;
        if (direct > 251) {
            // The right child's jump must be pushed before the left's is measured, since it lies
            // between this node and the left child and adds to that distance. A jump that cannot
            // be encoded sets codeTooLarge, after which writeNode emits no further split nodes and
            // its rounds end.
            codeTooLarge |= !g.pushJump(g.getSize() - node->right->codePosition);
            target = g.getSize();
        }
        codeTooLarge |= !g.pushJump(g.getSize() - node->left->codePosition);
        const int skip = g.getSize() - target;
        g.pushByte(hkUint8(skip));
        // When both planes fall in the same cell one byte is enough: lo 120 and hi 121 are written
        // as 120 alone.
        if (code < 3 && hi == lo + 1) {
            g.pushByte(hkUint8(lo));
            g.pushByte(hkUint8(0x20 + code));
        } else {
            g.pushByte(hkUint8(lo));
            g.pushByte(hkUint8(hi));
            g.pushByte(hkUint8(0x10 + code));
        }
    }
    if (context.terminalBase != parent.terminalBase) {
        const hkUint32 change = context.terminalBase - parent.terminalBase;
        if (change < 0x100)
            g.pushOp8(0x09, change);
        else if (change <= 0xFFFF)
            g.pushOp16(0x0A, change);
        else
            g.pushOp32(0x0B, context.terminalBase); // sets the base itself
    }
    // The root has no ancestor whose values could differ, so it emits a uniform property when that
    // is not 0; lower nodes emit theirs only under a parent with mixed values.
    const bool isRoot = parent.level < 0;
    if (node->numProperties && node->propertyMin == node->propertyMax &&
        (isRoot ? node->propertyMin != 0 : parent.hasProperty && parent.propertyRange != 0))
        emitProperty(node->propertyMin);
    emitCuts(node, context);
    // Pushed last and so read first, because the cuts and planes above are already in the rescaled
    // cells. The axes run backwards so that x is read before y and z.
    if (rescale.bits > 0) {
        for (int axis = 2; axis >= 0; axis--)
            g.pushByte(hkUint8(rescale.delta[axis]));
        g.pushByte(hkUint8(rescale.bits));
    }
    return g.getSize() - start;
}

// The emission order shared by measure and writeChunked, so that both passes make the same
// choices. It has no depth limit or budget and needs both children of each split to exist. Right
// is slot 0 of childResults, left is slot 1, and a terminal leaves both untouched.
template <class WriteChild>
int hkpMoppDefaultAssembler::writeWhole(hkpMoppTreeNode* node, const Context& parent, Context& context,
                                        WriteChild writeChild, int childResults[2]) {
    int own;
    if (node->isTerminal) {
        own = emitTerminal(node, parent, context);
    } else {
        auto* split = static_cast<hkpMoppSplitNode*>(node);
        const Rescale rescale = node->rescale ? applyRescale(parent, context) : Rescale();
        applyTerminalBase(node, parent, context);
        hkpMoppTreeNode* children[2] = {split->right, split->left};
#pragma GCC unroll 2
        for (int side = 0; side < 2; side++) {
            Context childContext = deriveContext(&context, children[side]);
            childResults[side] = writeChild(children[side], context, childContext);
        }
        own = emitSplit(split, parent, context, rescale);
    }
    node->codePosition = generator->getSize();
    node->written = true;
    return own;
}

// Writes the tree into a scratch generator to learn its sizes and decides which subtrees become
// chunks of their own. The result is the size the subtree takes within its parent's chunk, with
// separated children counted as 5-byte jumps.
int hkpMoppDefaultAssembler::measure(hkpMoppTreeNode* node, const Context& parent, Context& context) {
    int sizes[2] = {0, 0};
    const int own = writeWhole(
        node, parent, context, [this](hkpMoppTreeNode* c, const Context& p, Context& q) { return measure(c, p, q); },
        sizes);
    if (node->isTerminal)
        return own;
    auto* split = static_cast<hkpMoppSplitNode*>(node);
    int& rightSize = sizes[0];
    int& leftSize = sizes[1];

    const int limit = chunkSettings->maxChunkSize - chunkSettings->chunkReserve;
    bool rightCut = false, leftCut = false;
    int size = rightSize + leftSize + own;
    while (size >= limit && !(rightCut && leftCut)) {
        // Takes the larger child first and the other one only if that was not enough. With a limit
        // of 1000, right 300, left 900 and own 7, the total 1207 is too large; cutting the left
        // leaves 5 + 300 + 7 = 312 and the loop ends.
        const bool takeLeft = rightSize < leftSize ? !leftCut : rightCut;
        hkpMoppTreeNode* child = takeLeft ? split->left : split->right;
        int& childSize = takeLeft ? leftSize : rightSize;
        child->chunkIndex = chunkSettings->chunks.getSize();
        chunkSettings->chunks.pushBack({nullptr, chunkSettings->chunkReserve + childSize + 5});
        // From now on the child stands as a 5-byte jump: what was written after it moves up.
        const int removed = childSize - 5;
        child->codePosition -= removed;
        if (!takeLeft)
            split->left->codePosition -= removed;
        node->codePosition -= removed;
        // The scratch bytes no longer match the tree after this. Only sizes and direct children's
        // positions are used from here on, for choosing jump forms further up.
        generator->setSize(generator->getSize() - removed);
        childSize = 5;
        (takeLeft ? leftCut : rightCut) = true;
        size = rightCut && leftCut ? own + 10 : own + 5 + (takeLeft ? rightSize : leftSize);
    }
    return size;
}

// Undoes the positions and written marks left by measure before the real pass. Chunk indices, cuts
// and rescales are kept, since the second pass depends on them.
void hkpMoppDefaultAssembler::clearWritten(hkpMoppTreeNode* node) {
    node->written = false;
    node->codePosition = -1;
    if (!node->isTerminal) {
        auto* split = static_cast<hkpMoppSplitNode*>(node);
        clearWritten(split->right);
        clearWritten(split->left);
    }
}

void hkpMoppDefaultAssembler::appendChunkCode(hkpMoppCodeGenerator& from, hkpMoppCodeGenerator& to) {
    // Read forwards the chunk is its code, then padding to whole words.
    const int padding = (4 - from.getSize() % 4) % 4;
    to.pad(padding);
    const hkUint8* code = from.getCode();
    for (int i = from.getSize() - 1; i >= 0; i--)
        to.pushByte(code[i]);
    // Positions count from the end of the code, so padding there shifts them: 10 bytes get 2 of
    // padding and a relocation at 7 moves to 9. The size of the target is not added, so it must
    // start empty.
    for (const hkpMoppCodeGenerator::ChunkRelocation& relocation : from.chunkRelocations)
        to.chunkRelocations.pushBack({relocation.codePosition + padding, relocation.chunkIndex});
}

// Writes the tree for real, sending each subtree marked by measure to its own generator. On the
// second entry passFlag tells the method that it is already inside that chunk and should write the
// node instead of splitting it off again; deriveContext clears the flag, so chunks can nest.
int hkpMoppDefaultAssembler::writeChunked(hkpMoppTreeNode* node, const Context& parent, Context& context) {
    if (node->chunkIndex >= 1 && !context.passFlag) {
        const int index = node->chunkIndex;
        hkpMoppCodeGenerator* outer = generator;
        auto* scratch = new hkpMoppCodeGenerator(chunkSettings->chunks[index].size);
        generator = scratch;
        Context inner = context;
        inner.passFlag = true;
        writeChunked(node, parent, inner);
        generator = outer;
        auto* chunk = new hkpMoppCodeGenerator(chunkSettings->chunks[index].size);
        appendChunkCode(*scratch, *chunk);
        scratch->removeReference();
        // The list takes over the reference from new, so it is not released here.
        chunkSettings->chunks[index] = {chunk, chunk->getSize()};
        // In the parent's code the chunk is an absolute jump whose operand the front end sets to its offset.
        outer->pushOp32(0x70, hkUint32(index));
        // Replaces the position taken in the scratch generator: for the parent's distances the
        // node now begins at the jump in the outer code.
        node->codePosition = outer->getSize();
        node->written = true;
        outer->chunkRelocations.pushBack({outer->getSize(), index});
        return 5;
    }
    int childBytes[2] = {0, 0};
    const int own = writeWhole(
        node, parent, context,
        [this](hkpMoppTreeNode* c, const Context& p, Context& q) { return writeChunked(c, p, q); }, childBytes);
    return own + childBytes[0] + childBytes[1];
}

// Builds chunked code in two passes, one to place the chunk borders and one to write. Entry 0 is
// reserved for the root's chunk, so separated subtrees are numbered from 1, which is what
// writeChunked tests for.
int hkpMoppDefaultAssembler::assembleChunked(hkpMoppTreeNode* root, const Context& parent, const Context& own) {
    hkpMoppCodeGenerator* target = generator;
    root->chunkIndex = 0;
    chunkSettings->chunks.clear();
    chunkSettings->chunks.pushBack({nullptr, 0});

    auto* scratch = new hkpMoppCodeGenerator(0x100000);
    generator = scratch;
    Context context = own;
    measure(root, parent, context);
    scratch->removeReference();
    clearWritten(root);

    scratch = new hkpMoppCodeGenerator(0x100000);
    generator = scratch;
    context = own;
    writeChunked(root, parent, context);
    generator = target;
    appendChunkCode(*scratch, *target);
    scratch->removeReference();
    // The target belongs to the caller as well, so the chunk list needs a reference of its own.
    target->addReference();
    chunkSettings->chunks[0] = {target, target->getSize()};
    return target->getSize();
}
