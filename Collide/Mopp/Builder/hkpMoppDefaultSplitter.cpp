#include "Collide/Mopp/Builder/hkpMoppDefaultSplitter.h"

#include "Collide/Mopp/Builder/hkpMoppPrimitiveSort.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <limits>
#include <new>

namespace {

int splitterBitLength(hkUint32 v) {
    return 32 - std::countl_zero(v);
}

// A child with non-finite vertices must not break the sorts' ordering: its extent counts as 0. Both bounds at once:
// the mask of the ordered lanes clears a NaN to +0 and leaves a number as it is. The cleared bounds are written back
// and returned in the two low lanes.
__m128 splitterClearBounds(hkpMoppPrimitive& record) {
    auto* bounds = reinterpret_cast<__m128i*>(&record.extentMin);
    const __m128 extent = _mm_castsi128_ps(_mm_loadl_epi64(bounds));
    const __m128 cleared = _mm_and_ps(extent, _mm_cmpord_ps(extent, extent));
    _mm_storel_epi64(bounds, _mm_castps_si128(cleared));
    return cleared;
}

// hkpMoppFindFiniteExtent of the records' kept extents (minimum and maximum by cacheIndex), copied into the records
// with NaN bounds cleared to +0 when COPY holds: the pass writes them anyway, so no later pass needs to. The extent is
// taken of the bounds as kept. The common pass holds the minimum and the negated maximum in one vector: a lane's
// minimum keeps the earlier of equal values and never takes NaN, as the plain comparisons do. Where an outward infinite
// bound won, the plain form takes the extent again.
template <bool COPY>
void splitterKeptExtent(const hkReal* kept, hkpMoppPrimitive* records, int count, hkReal& minimumOut,
                        hkReal& maximumOut) {
    constexpr hkReal infinity = std::numeric_limits<hkReal>::infinity();
    const __m128 negateMaximum = _mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f);
    __m128 extent = _mm_set1_ps(infinity);
    for (int i = 0; i < count; i++) {
        const __m128i bounds =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kept + 2 * hkInt64(records[i].cacheIndex)));
        if constexpr (COPY) {
            const __m128 raw = _mm_castsi128_ps(bounds);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&records[i].extentMin),
                             _mm_castps_si128(_mm_and_ps(raw, _mm_cmpord_ps(raw, raw))));
        }
        extent = _mm_min_ps(_mm_xor_ps(_mm_castsi128_ps(bounds), negateMaximum), extent);
    }
    const hkReal low = _mm_cvtss_f32(extent), high = -_mm_cvtss_f32(_mm_shuffle_ps(extent, extent, 1));
    if (low == -infinity || high == infinity) {
        hkpMoppFindFiniteExtent(
            count,
            [&](int i, hkReal& minimum, hkReal& maximum) {
                const hkReal* bounds = kept + 2 * hkInt64(records[i].cacheIndex);
                minimum = bounds[0];
                maximum = bounds[1];
            },
            minimumOut, maximumOut);
        return;
    }
    minimumOut = low < infinity ? low : std::numeric_limits<hkReal>::quiet_NaN();
    maximumOut = high > -infinity ? high : std::numeric_limits<hkReal>::quiet_NaN();
}

// projectUncleared of a node's two records from the kept extents, then the bounds cleared as the pair's sweep
// clears them: the lanes of splitterKeptExtent one by one (a bound replaces the running one only when below it, so
// NaN never does), without its loop and calls for every direction of the many two-primitive nodes.
void splitterKeptPair(const hkReal* kept, hkpMoppPrimitive* records, hkReal& lo, hkReal& hi) {
    constexpr hkReal infinity = std::numeric_limits<hkReal>::infinity();
    const hkReal* first = kept + 2 * hkInt64(records[0].cacheIndex);
    const hkReal* second = kept + 2 * hkInt64(records[1].cacheIndex);
    const hkReal min0 = first[0], max0 = first[1], min1 = second[0], max1 = second[1];
    hkReal low = min0 < infinity ? min0 : infinity;
    low = min1 < low ? min1 : low;
    hkReal negatedHigh = -max0 < infinity ? -max0 : infinity;
    negatedHigh = -max1 < negatedHigh ? -max1 : negatedHigh;
    hkReal high = -negatedHigh;
    if (low == -infinity || high == infinity) {
        splitterKeptExtent<false>(kept, records, 2, low, high);
        lo = low == low ? low : 0.0f;
        hi = high == high ? high : 0.0f;
    } else {
        lo = low < infinity ? low : 0.0f;
        hi = high > -infinity ? high : 0.0f;
    }
    auto cleared = [](hkReal bound) { return bound == bound ? bound : 0.0f; };
    records[0].extentMin = cleared(min0);
    records[0].extentMax = cleared(max0);
    records[1].extentMin = cleared(min1);
    records[1].extentMax = cleared(max1);
}

enum SplitterSide : hkUint32 { SIDE_LEFT = 0, SIDE_STRADDLING = 1, SIDE_BAND = 2, SIDE_RIGHT = 3 };

// Moves the records for which keep holds to the front; returns their number.
template <typename Keep> int splitterPartition(hkpMoppPrimitive* records, int count, Keep keep) {
    int front = 0;
    for (int i = 0; i < count; i++) {
        if (keep(records[i]))
            std::swap(records[i], records[front++]);
    }
    return front;
}

// How many band primitives the sharing gives the left side, the sides holding numLeft and numRight so far.
int splitterBandLeftCount(int numLeft, int numRight, int numBand) {
    bool leftMode = numLeft < numRight;
    int taken = 0;
    for (int i = 0; i < numBand; i++) {
        const bool toLeft = leftMode ? numLeft < 4 * numRight : 4 * numLeft < numRight;
        if (toLeft) {
            numLeft++;
            taken++;
        } else {
            numRight++;
        }
        leftMode = toLeft;
    }
    return taken;
}

// The cost of a child reaching over the middle of the node; x is how far, scaled by the node's extent.
hkReal splitterExtentTerm(hkReal x, hkReal weight) {
    const hkReal q = x * x;
    return (3.0f * q * q + 2.9f * q + 1500.0f * q * q * q * q) * weight;
}

// The cost of candidate plane pairs along one direction of one node.
class SplitterPlaneCost {
public:
    SplitterPlaneCost(const hkpMoppCostParams& cost, hkReal directionCost, int count, hkReal lo, hkReal hi,
                      bool shallow)
        : m_cost(cost), m_directionCost(directionCost), m_count(count), m_shallow(shallow) {
        const hkReal e = hi - lo;
        m_inverseExtent = e >= 0.001f ? 1.0f / e : 1.0f;
        m_middle = (hi + lo) * 0.5f;
        m_extentScale = m_inverseExtent;
        if (shallow) {
            const hkReal sum = e + std::min(e, cost.extentClamp);
            m_extentScale = sum > 0.0f ? 1.0f / sum : 3.4028202e37f;
        }
    }

    // The part that depends only on where the right side starts (a) and the spread of the keys up to it.
    hkReal rightStartCost(hkReal a, hkUint32 keySpread) const {
        // The right child starting before the middle costs.
        const hkReal x = m_extentScale * (m_middle - a);
        hkReal fixed = m_directionCost + (x < 0.0f ? 0.0f : splitterExtentTerm(x, m_cost.extentWeight));
        if (keySpread < 16)
            fixed -= 0.03f * m_cost.keySpreadWeight;
        return fixed;
    }

    // The whole cost: the right side starting at a, the left ending at w, i primitives left of a of which
    // straddling also reach past w.
    hkReal pairCost(hkReal fixed, int i, int straddling, hkReal a, hkReal w) const {
        const int n = m_count;
        const hkReal balance = std::fabs(hkReal(i) - hkReal(n + straddling - i)) / hkReal(n);
        hkReal b;
        if (m_shallow) {
            b = 6.0f * (balance - 0.75f);
            b = b < 0.0f ? 0.0f : b;
        } else {
            b = balance * balance;
        }
        // Likewise the left child reaching past the middle; one that ends before it does not.
        const hkReal x = m_extentScale * (m_middle - w);
        const hkReal rightTerm = x > 0.0f ? 0.0f : splitterExtentTerm(x, m_cost.extentWeight);
        return fixed + b * b * b * b * m_cost.balanceWeight + rightTerm +
               hkReal(straddling) / hkReal(n) * 5.0f * m_cost.straddleWeight +
               (w - a) * m_inverseExtent * m_cost.planeDistanceWeight;
    }

private:
    const hkpMoppCostParams& m_cost;
    hkReal m_directionCost;
    int m_count;
    bool m_shallow;
    hkReal m_inverseExtent;
    hkReal m_middle;
    hkReal m_extentScale;
};

} // namespace

void hkpMoppDefaultSplitter::releaseNode(hkpMoppTreeNode* node) {
    if (!node)
        return;
    if (node->isTerminal) {
        node->parent = m_freeTerminal;
        m_freeTerminal = node;
        m_numFreeTerminal++;
    } else {
        node->parent = m_freeSplit;
        m_freeSplit = node;
        m_numFreeSplit++;
    }
}

hkpMoppTreeNode* hkpMoppDefaultSplitter::buildTree(hkpMoppMediator* mediator, const hkpMoppCostFunction* costFunction,
                                                   hkpMoppAssembler* assembler, const hkpMoppSplitParams& params,
                                                   const NodeBuffers& buffers) {
    m_mediator = mediator;
    m_assembler = assembler;
    m_params = params;
    m_cost = costFunction->params;
    m_uniformProperties = mediator->hasUniformProperties();
    m_numDirections = assembler->getNumSplitDirections();
    m_directions = assembler->getSplitDirections();
    m_root = nullptr;
    m_failed = false;
    m_freeSplit = m_freeTerminal = nullptr;
    // The pools' records are constructed as they are first taken: a small mesh uses a few of the thousands.
    m_unusedSplit = buffers.splitNodes;
    m_unusedTerminal = buffers.terminalNodes;
    m_numFreeSplit = m_numFreeTerminal = std::max(buffers.poolSize, 0);
    m_depthBits = splitterBitLength(hkUint32(buffers.numPrimitives));
    if (buffers.numPrimitives <= 0)
        return nullptr;
    takeKeptExtents(buffers);

    const int maxOpen = std::max(m_params.workListLength, 0);
    const int openBytes = (maxOpen + 2) * int(sizeof(hkReal));
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    m_open = static_cast<hkReal*>(memory.allocateChunk(openBytes, HK_MEMORY_CLASS_MOPP));
    // Refused, no node can be split: the build fails as when its pools run out.
    if (!m_open)
        return nullptr;
    const int numRecords = buffers.numPrimitives + std::max(m_params.extraPrimitiveSlots, 0);
    const int sortBytes = numRecords * int(sizeof(hkpMoppPrimitive));
    // Refused, the sorts only go slower.
    m_sortScratch = static_cast<hkpMoppPrimitive*>(memory.allocateChunk(sortBytes, HK_MEMORY_CLASS_MOPP));

    const PrimitiveList all = {buffers.primitives, buffers.numPrimitives, std::max(m_params.extraPrimitiveSlots, 0)};
    buildNode(all, nullptr, false, 0);
    if (!m_failed) {
        // The whole tree fits the budget; a second round only finishes what a first round's depth limits left.
        for (int round = 0; round < 4 && !m_root->written; round++)
            m_assembler->assemble(m_root, this, 2 * buffers.poolSize);
        m_failed = !m_root->written;
    }
    if (m_sortScratch)
        memory.deallocateChunk(m_sortScratch, sortBytes, HK_MEMORY_CLASS_MOPP);
    m_sortScratch = nullptr;
    memory.deallocateChunk(m_open, openBytes, HK_MEMORY_CLASS_MOPP);
    m_open = nullptr;
    return m_failed ? nullptr : m_root;
}

bool hkpMoppDefaultSplitter::refill(bool terminal) {
    const int& numFree = terminal ? m_numFreeTerminal : m_numFreeSplit;
    if (numFree == 0 && m_params.interleavedAssembly && m_root)
        m_assembler->assemble(m_root, this, INTERLEAVED_NODE_BUDGET);
    if (numFree == 0)
        m_failed = true;
    return numFree > 0;
}

hkpMoppTerminalNode* hkpMoppDefaultSplitter::takeTerminal() {
    if (!refill(true))
        return nullptr;
    // Given-back records first, as a pool filled in buffer order would hand them out.
    hkpMoppTreeNode* node = m_freeTerminal;
    if (node)
        m_freeTerminal = node->parent;
    else
        node = m_unusedTerminal++;
    m_numFreeTerminal--;
    auto* terminal = new (node) hkpMoppTerminalNode();
    terminal->isTerminal = true;
    return terminal;
}

hkpMoppSplitNode* hkpMoppDefaultSplitter::takeSplit() {
    if (!refill(false))
        return nullptr;
    hkpMoppTreeNode* node = m_freeSplit;
    if (node)
        m_freeSplit = node->parent;
    else
        node = m_unusedSplit++;
    m_numFreeSplit--;
    return new (node) hkpMoppSplitNode();
}

void hkpMoppDefaultSplitter::link(hkpMoppTreeNode* node, hkpMoppSplitNode* parent, bool rightSide) {
    node->parent = parent;
    if (!parent)
        m_root = node;
    else if (rightSide)
        parent->right = node;
    else
        parent->left = node;
}

void hkpMoppDefaultSplitter::project(const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal& lo,
                                     hkReal& hi) {
    if (!projectUncleared(direction, list, lo, hi))
        clearBounds(list);
}

void hkpMoppDefaultSplitter::takeKeptExtents(const NodeBuffers& buffers) {
    std::fill(std::begin(m_kept), std::end(m_kept), nullptr);
    hkUint32 lastIndex = 0;
    for (int i = 0; i < buffers.numPrimitives; i++)
        lastIndex = std::max(lastIndex, buffers.primitives[i].cacheIndex);
    for (int d = 0; d < std::min(m_numDirections, int(MAX_KEPT_DIRECTIONS)); d++) {
        hkUint32 numKept = 0;
        const hkReal* kept =
            m_directions[d].index == d ? m_mediator->getKeptExtents(m_directions[d], numKept) : nullptr;
        m_kept[d] = lastIndex < numKept ? kept : nullptr;
    }
}

bool hkpMoppDefaultSplitter::projectUncleared(const hkpMoppSplitDirection& direction, const PrimitiveList& list,
                                              hkReal& lo, hkReal& hi) {
    const hkReal* kept = keptExtents(direction);
    if (kept)
        splitterKeptExtent<true>(kept, list.records, list.count, lo, hi);
    else
        m_mediator->projectPrimitives(direction.direction, direction.index, list.records, list.count, lo, hi);
    lo = lo == lo ? lo : 0.0f;
    hi = hi == hi ? hi : 0.0f;
    return kept != nullptr;
}

void hkpMoppDefaultSplitter::clearBounds(const PrimitiveList& list) {
    for (int i = 0; i < list.count; i++)
        splitterClearBounds(list.records[i]);
}

void hkpMoppDefaultSplitter::findExtent(const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal& lo,
                                        hkReal& hi) {
    if (const hkReal* kept = keptExtents(direction)) {
        splitterKeptExtent<false>(kept, list.records, list.count, lo, hi);
    } else {
        m_mediator->findExtent(direction.direction, direction.index, list.records, list.count, lo, hi);
    }
    lo = lo == lo ? lo : 0.0f;
    hi = hi == hi ? hi : 0.0f;
}

void hkpMoppDefaultSplitter::terminalBox(hkpMoppTerminalNode& terminal) {
    const PrimitiveList list = {terminal.primitive, 1, 0};
    for (int axis = 0; axis < 3; axis++) {
        const hkReal* kept = keptExtents(m_directions[axis]);
        if (!kept) {
            findExtent(m_directions[axis], list, terminal.boxMin[axis], terminal.boxMax[axis]);
            continue;
        }
        // The extent of one primitive: its bounds, each taken as 0 where it is not finite.
        const hkReal* extent = kept + 2 * hkInt64(terminal.primitive->cacheIndex);
        terminal.boxMin[axis] = std::isfinite(extent[0]) ? extent[0] : 0.0f;
        terminal.boxMax[axis] = std::isfinite(extent[1]) ? extent[1] : 0.0f;
    }
}

hkpMoppTreeNode* hkpMoppDefaultSplitter::buildNode(const PrimitiveList& list, hkpMoppSplitNode* parent, bool rightSide,
                                                   int depth) {
    if (m_failed)
        return nullptr;
    hkUint32 properties[4];
    if (list.count == 1) {
        hkpMoppTerminalNode* terminal = takeTerminal();
        if (!terminal)
            return nullptr;
        link(terminal, parent, rightSide);
        terminal->primitive = list.records;
        terminal->numPrimitives = 1;
        terminal->firstKey = terminal->lastKey = list.records->id;
        if (m_mediator->getPrimitiveProperties(*list.records, properties) > 0) {
            terminal->numProperties = 1;
            terminal->propertyMin = terminal->propertyMax = properties[0];
        }
        terminalBox(*terminal);
        return terminal;
    }

    hkpMoppSplitNode* node = takeSplit();
    if (!node)
        return nullptr;
    link(node, parent, rightSide);
    node->numPrimitives = list.count;
    if (parent) {
        std::memcpy(node->boxMin, parent->boxMin, sizeof(node->boxMin));
        std::memcpy(node->boxMax, parent->boxMax, sizeof(node->boxMax));
    } else {
        for (int axis = 0; axis < 3; axis++) {
            hkReal& lo = node->boxMin[axis];
            hkReal& hi = node->boxMax[axis];
            findExtent(m_directions[axis], list, lo, hi);
        }
    }

    // Axes by extent, the parent's split axis made to look shorter so that children prefer another one.
    const int parentAxis = parent && parent->direction && parent->direction->index < 3 ? parent->direction->index : -1;
    hkReal extent[3];
    for (int axis = 0; axis < 3; axis++) {
        const hkReal e = node->boxMax[axis] - node->boxMin[axis];
        extent[axis] = (e > 0.0f ? e : 0.0f) * (axis == parentAxis ? 0.66f : 1.0f);
    }
    int order[3];
    order[0] = extent[1] > extent[0] ? (extent[2] > extent[1] ? 2 : 1) : (extent[2] > extent[0] ? 2 : 0);
    order[1] = (order[0] + 1) % 3;
    order[2] = (order[0] + 2) % 3;
    if (extent[order[2]] > extent[order[1]])
        std::swap(order[1], order[2]);
    const hkReal largest = extent[order[0]];
    hkReal penalty[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 1; k < 3; k++) {
        if (largest > 0.0f) {
            const hkReal r = (largest - extent[order[k]]) / largest;
            penalty[k] = 0.05f * 16.0f * r * r * r;
        }
    }

    int lastProjected = -1;
    for (int k = 0; k < 3; k++) {
        const hkpMoppSplitDirection& direction = m_directions[order[k]];
        if (node->bestCost < penalty[k] + direction.cost) {
            // This axis can no longer win: only complete the box, leaving the records as they are.
            for (int j = k; j < 3; j++)
                findExtent(m_directions[order[j]], list, node->boxMin[order[j]], node->boxMax[order[j]]);
            break;
        }
        projectAndFindSplit(node, direction, list, node->boxMin[order[k]], node->boxMax[order[k]], depth);
        lastProjected = order[k];
    }
    for (int d = 3; d < m_numDirections; d++) {
        const hkpMoppSplitDirection& direction = m_directions[d];
        if (node->bestCost < direction.cost)
            break;
        hkReal lo, hi;
        projectAndFindSplit(node, direction, list, lo, hi, depth);
        lastProjected = d;
    }

    // In locals: the node's fields would be stored at every record.
    hkUint32 firstKey = 0xFFFFFFFFu, lastKey = 0;
    for (int i = 0; i < list.count; i++) {
        firstKey = std::min(firstKey, list.records[i].id);
        lastKey = std::max(lastKey, list.records[i].id);
    }
    node->firstKey = firstKey;
    node->lastKey = lastKey;
    for (int i = 0; i < (m_uniformProperties ? 1 : list.count); i++) {
        if (m_mediator->getPrimitiveProperties(list.records[i], properties) > 0) {
            node->propertyMin = node->numProperties ? std::min(node->propertyMin, properties[0]) : properties[0];
            node->propertyMax = node->numProperties ? std::max(node->propertyMax, properties[0]) : properties[0];
            node->numProperties = 1;
        }
    }

    if (!node->direction) {
        // No candidate had a finite cost (degenerate input): split along the longest axis by halves.
        node->direction = &m_directions[order[0]];
    }
    if (node->direction->index != lastProjected) {
        hkReal lo, hi;
        project(*node->direction, list, lo, hi);
    }
    PrimitiveList left, right;
    partition(node, list, left, right);
    buildNode(right, node, true, depth + 1);
    buildNode(left, node, false, depth + 1);
    return node;
}

bool hkpMoppDefaultSplitter::consider(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, hkReal cost,
                                      hkReal a, hkReal w) {
    if (cost < node->bestCost) {
        node->bestCost = cost;
        node->direction = &direction;
        node->rightStart = a;
        node->leftEnd = w;
        return true;
    }
    return false;
}

void hkpMoppDefaultSplitter::projectAndFindSplit(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction,
                                                 const PrimitiveList& list, hkReal& lo, hkReal& hi, int depth) {
    const hkReal* kept = keptExtents(direction);
    if (kept && list.count == 2 && list.spare >= 0) {
        splitterKeptPair(kept, list.records, lo, hi);
        pairCandidate(node, direction, list.records, lo, hi, depth);
        return;
    }
    const bool cleared = projectUncleared(direction, list, lo, hi);
    findSplit(node, direction, list, lo, hi, depth, cleared);
}

void hkpMoppDefaultSplitter::findSplit(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction,
                                       const PrimitiveList& list, hkReal lo, hkReal hi, int depth, bool cleared) {
    if (list.count > EXACT_SWEEP_LIMIT) {
        if (cleared)
            binnedSweep<true>(node, direction, list, lo, hi, depth);
        else
            binnedSweep<false>(node, direction, list, lo, hi, depth);
        return;
    }
    if (list.count == 2 && list.spare >= 0) {
        sweepPair(node, direction, list, lo, hi, depth);
        return;
    }
    if (!cleared)
        clearBounds(list);
    hkpMoppSortByExtentMin(list.records, list.count, m_sortScratch);
    sweep(node, direction, list, lo, hi, depth);
}

void hkpMoppDefaultSplitter::sweepPair(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction,
                                       const PrimitiveList& list, hkReal lo, hkReal hi, int depth) {
    splitterClearBounds(list.records[0]);
    splitterClearBounds(list.records[1]);
    pairCandidate(node, direction, list.records, lo, hi, depth);
}

void hkpMoppDefaultSplitter::pairCandidate(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction,
                                           hkpMoppPrimitive* records, hkReal lo, hkReal hi, int depth) {
    if (records[1].extentMin < records[0].extentMin)
        std::swap(records[0], records[1]);
    // The sweep's one candidate: the right side starts at the second minimum, the left ends at the first maximum.
    // With the two overlapping it is tried only where the sweep's own test and search window reach it.
    const hkReal a = records[1].extentMin, w = records[0].extentMax;
    const SplitterPlaneCost cost(m_cost, direction.cost, 2, lo, hi, depth < m_depthBits);
    const hkReal fixed =
        cost.rightStartCost(a, std::max(records[0].id, records[1].id) - std::min(records[0].id, records[1].id));
    const bool windowReaches = m_params.useSearchWindow <= 0 || m_params.searchWindow / 2 >= 1;
    if (w < a || (windowReaches && !(node->bestCost < fixed)))
        consider(node, direction, cost.pairCost(fixed, 1, 0, a, w), a, w);
}

void hkpMoppDefaultSplitter::sweep(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction,
                                   const PrimitiveList& list, hkReal lo, hkReal hi, int depth) {
    const int n = list.count;
    const SplitterPlaneCost cost(m_cost, direction.cost, n, lo, hi, depth < m_depthBits);
    const int maxOpen = std::min(list.spare, std::max(m_params.workListLength, 0));
    const bool useWindow = m_params.useSearchWindow > 0;
    const int halfWindow = m_params.searchWindow / 2;
    int window = 0;
    hkUint32 minKey = 0xFFFFFFFFu, maxKey = 0;
    // The open list in locals: kept in members, every store into it would reload them.
    hkReal* const open = m_open;
    int numOpen = 0;
    // The maximum of the primitive that left the open list last, if any did.
    hkReal lastClosedMax = 0.0f;
    bool hasClosed = false;

    for (int i = 0; i < n; i++) {
        const hkpMoppPrimitive* primitive = &list.records[i];
        const hkReal a = primitive->extentMin;
        while (numOpen > 0 && open[numOpen - 1] < a) {
            lastClosedMax = open[--numOpen];
            hasClosed = true;
        }
        if (numOpen > maxOpen + 1) {
            // The smallest maxima leave first; the last to leave is the one that stays behind the kept ones.
            lastClosedMax = open[maxOpen + 1];
            numOpen = maxOpen + 1;
            hasClosed = true;
        }
        minKey = std::min(minKey, primitive->id);
        maxKey = std::max(maxKey, primitive->id);
        const hkReal fixed = cost.rightStartCost(a, maxKey - minKey);

        if (numOpen == 0) {
            if (hasClosed) {
                const hkReal w = lastClosedMax;
                consider(node, direction, cost.pairCost(fixed, i, 0, a, w), a, w);
                window = -1;
            }
        } else if (!(node->bestCost < fixed)) {
            const int top = (useWindow ? std::min(numOpen, window + halfWindow) : numOpen) - 1;
            int bottom = useWindow ? std::max(window - halfWindow, 0) : 0;
            if (top < bottom) {
                window--;
            } else {
                hkReal bestHere = 0.0f;
                int bestIndex = top;
                for (int j = top; j >= bottom; j--) {
                    const hkReal w = open[j];
                    const hkReal c = cost.pairCost(fixed, i, j, a, w);
                    if (j == top || c < bestHere) {
                        bestHere = c;
                        bestIndex = j;
                    }
                    if (consider(node, direction, c, a, w) && useWindow)
                        bottom = std::min(bottom, std::max(j - halfWindow, 0));
                }
                window = bestIndex - 1;
            }
        }

        // Into the open list, behind the entries with the same or a larger maximum.
        int at = numOpen;
        while (at > 0 && open[at - 1] < primitive->extentMax) {
            open[at] = open[at - 1];
            at--;
        }
        open[at] = primitive->extentMax;
        numOpen++;
    }
}

template <bool CLEARED>
void hkpMoppDefaultSplitter::binnedSweep(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction,
                                         const PrimitiveList& list, hkReal lo, hkReal hi, int depth) {
    // Primitives go to bins by their minimum; a candidate right side starts at the first minimum of a bin and
    // the left side ends at the largest maximum of the bins before it, nothing straddling.
    struct Bin {
        int count;
        hkReal firstMin;
        hkReal lastMax;
        hkUint32 minKey;
        hkUint32 maxKey;
    };
    Bin bins[NUM_BINS];
    for (Bin& bin : bins)
        bin = {0, 0.0f, 0.0f, 0xFFFFFFFFu, 0};
    const hkReal e = hi - lo;
    // Minima are clamped to the node's extent first: a scale that overflows or a NaN cannot index out of range.
    const hkReal binScale = e > 0.0f ? hkReal(NUM_BINS) / e : 0.0f;
    for (int i = 0; i < list.count; i++) {
        hkpMoppPrimitive& p = list.records[i];
        const __m128 bounds = CLEARED
                                  ? _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.extentMin)))
                                  : splitterClearBounds(p);
        const hkReal minimum = _mm_cvtss_f32(bounds);
        const hkReal maximum = _mm_cvtss_f32(_mm_shuffle_ps(bounds, bounds, 1));
        const hkReal at = (std::min(std::max(minimum, lo), hi) - lo) * binScale;
        const int index = at < hkReal(NUM_BINS - 1) ? int(at) : NUM_BINS - 1;
        Bin& bin = bins[index];
        bin.firstMin = bin.count ? std::min(bin.firstMin, minimum) : minimum;
        bin.lastMax = bin.count ? std::max(bin.lastMax, maximum) : maximum;
        bin.minKey = std::min(bin.minKey, p.id);
        bin.maxKey = std::max(bin.maxKey, p.id);
        bin.count++;
    }

    const SplitterPlaneCost cost(m_cost, direction.cost, list.count, lo, hi, depth < m_depthBits);
    int numLeft = 0;
    hkReal leftEnd = 0.0f;
    hkUint32 minKey = 0xFFFFFFFFu, maxKey = 0;
    for (const Bin& bin : bins) {
        if (bin.count == 0)
            continue;
        if (numLeft > 0) {
            const hkReal a = bin.firstMin;
            // The key spread up to this bin's smallest key (the exact sweep takes the plane's first primitive's);
            // only the cost estimate reads it.
            const hkUint32 spread = std::max(maxKey, bin.minKey) - std::min(minKey, bin.minKey);
            const hkReal fixed = cost.rightStartCost(a, spread);
            if (!(node->bestCost < fixed))
                consider(node, direction, cost.pairCost(fixed, numLeft, 0, a, leftEnd), a, leftEnd);
        }
        leftEnd = numLeft ? std::max(leftEnd, bin.lastMax) : bin.lastMax;
        minKey = std::min(minKey, bin.minKey);
        maxKey = std::max(maxKey, bin.maxKey);
        numLeft += bin.count;
    }
}

void hkpMoppDefaultSplitter::partition(hkpMoppSplitNode* node, const PrimitiveList& list, PrimitiveList& left,
                                       PrimitiveList& right) {
    hkpMoppPrimitive* records = list.records;
    const int n = list.count;
    const hkReal a = node->rightStart;
    auto classify = [&](hkReal w) {
        int straddling = 0;
        for (int i = 0; i < n; i++) {
            hkpMoppPrimitive& p = records[i];
            const bool below = p.extentMin<a, beyond = p.extentMax> w;
            p.splitterData = below ? (beyond ? SIDE_STRADDLING : SIDE_LEFT) : (beyond ? SIDE_RIGHT : SIDE_BAND);
            straddling += p.splitterData == SIDE_STRADDLING;
        }
        return straddling;
    };
    int numStraddling = classify(node->leftEnd);
    // A primitive given to both children must be covered by the union of their ranges, and each needs a spare
    // record: otherwise the left range grows over it instead.
    if (numStraddling > 0 && (numStraddling > list.spare || node->leftEnd < a)) {
        hkReal w = node->leftEnd;
        for (int i = 0; i < n; i++) {
            if (records[i].splitterData == SIDE_STRADDLING)
                w = std::max(w, records[i].extentMax);
        }
        node->leftEnd = w;
        numStraddling = classify(w);
    }

    const int numLeftOnly =
        splitterPartition(records, n, [](const hkpMoppPrimitive& p) { return p.splitterData == SIDE_LEFT; });
    const int frontEnd = numLeftOnly + splitterPartition(records + numLeftOnly, n - numLeftOnly, [](const auto& p) {
                             return p.splitterData == SIDE_STRADDLING;
                         });
    const int numBand = splitterPartition(records + frontEnd, n - frontEnd,
                                          [](const hkpMoppPrimitive& p) { return p.splitterData == SIDE_BAND; });
    const int numRightOnly = n - frontEnd - numBand;
    const int numBandLeft = splitterBandLeftCount(numLeftOnly + numStraddling, numRightOnly + numStraddling, numBand);
    const int numLeft = frontEnd + numBandLeft;
    const int numRight = n - numLeft + numStraddling;

    if (numLeft == 0 || numRight == 0 || numLeft >= n || numRight >= n) {
        // No progress from these planes: halves by the projection along the split direction, no sharing.
        hkpMoppSortByExtentMin(records, n, m_sortScratch);
        const int half = n / 2;
        hkReal w = records[0].extentMax;
        for (int i = 1; i < half; i++)
            w = std::max(w, records[i].extentMax);
        node->leftEnd = w;
        node->rightStart = records[half].extentMin;
        const int spareLeft = int(hkInt64(half) * list.spare / n);
        left = {records, half, spareLeft};
        right = {records + half + spareLeft, n - half, list.spare - spareLeft};
        std::memmove(static_cast<void*>(right.records), records + half, sizeof(hkpMoppPrimitive) * (n - half));
        return;
    }

    if (numBand > 0) {
        // The band goes by its order along the longest other axis.
        const int splitAxis = node->direction->index;
        int axis = 0;
        hkReal best =
            (splitAxis == 0 || !(node->boxMax[0] - node->boxMin[0] > 0.0f)) ? 0.0f : node->boxMax[0] - node->boxMin[0];
        for (int i = 1; i < 3; i++) {
            const hkReal e = node->boxMax[i] - node->boxMin[i];
            if (splitAxis != i && e > best) {
                best = e;
                axis = i;
            }
        }
        hkpMoppPrimitive* band = records + frontEnd;
        const PrimitiveList bandList = {band, numBand, 0};
        hkReal lo, hi;
        project(m_directions[axis], bandList, lo, hi);
        hkpMoppSortByExtentMin(band, numBand, m_sortScratch);
        shareBand(band, numBand, numLeftOnly + numStraddling, numRightOnly + numStraddling);
        splitterPartition(band, numBand, [](const hkpMoppPrimitive& p) { return p.splitterData == SIDE_LEFT; });
    }

    // Left: [0, numLeft). Right: the rest, moved behind the left list's spare records, then the shared copies.
    const int spareLeftOver = list.spare - numStraddling;
    const int spareLeft = int(hkInt64(numLeft) * spareLeftOver / n);
    hkpMoppPrimitive* rightRecords = records + numLeft + spareLeft;
    const int numRightMoved = n - numLeft;
    std::memmove(static_cast<void*>(rightRecords), records + numLeft, sizeof(hkpMoppPrimitive) * numRightMoved);
    hkVector4 negated;
    negated.setNeg4(node->direction->direction);
    const hkReal middle = (node->rightStart + node->leftEnd) * 0.5f;
    for (int i = 0; i < numStraddling; i++) {
        hkpMoppPrimitive& shared = records[numLeftOnly + i];
        m_mediator->splitPrimitive(shared, node->direction->direction, middle, 0, rightRecords[numRightMoved + i]);
        m_mediator->splitPrimitive(shared, negated, -middle, 0, shared);
    }
    left = {records, numLeft, spareLeft};
    right = {rightRecords, numRight, spareLeftOver - spareLeft};
}

void hkpMoppDefaultSplitter::shareBand(hkpMoppPrimitive* band, int numBand, int numLeft, int numRight) {
    // The left side takes from the back, the right from the front; a taken back record is swapped to the
    // front, so the records taken so far sit at the front in order and the first untaken one moves to the back.
    bool leftMode = numLeft < numRight;
    int first = 0;
    const int last = numBand - 1;
    while (first <= last) {
        const bool toLeft = leftMode ? numLeft < 4 * numRight : 4 * numLeft < numRight;
        if (toLeft) {
            std::swap(band[first], band[last]);
            band[first].splitterData = SIDE_LEFT;
            numLeft++;
        } else {
            band[first].splitterData = SIDE_RIGHT;
            numRight++;
        }
        leftMode = toLeft;
        first++;
    }
}
