/*
 * Finds which children of two container bodies come near each other in a step and runs their child
 * agents through the sub-agent track. At most one tree is queried; the remaining children are
 * listed with their boxes. Both lists become records in the world's integer space, sorted by min x
 * for the one-axis sweep that pairs them. The pairs are then sorted by key, closed with an end
 * record and handed to the track's machine. All buffers come from one scratch object, and a failed
 * take ends the step with the track untouched.
 */
#include "agents/Collections/hkpCollectionCollectionAgent3.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Collide/Util/hkpSweptTransformSamples.h"
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Collections/hkBvTreeAgent3.h"
#include "agents/Collections/hkListAgent3.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

#include <algorithm>
#include <cmath>

// The sub-agent track merges pairs in this order.
static_assert(sizeof(hk1AxisSweepKeyPair) == sizeof(hkpShapeKeyPair));

namespace {
// This is 2^31 - 131072, which a float holds exactly, so a clamped value still fits a signed
// 32-bit integer after rounding.
constexpr hkReal COLLECTION3_MAX_INT = 2147352576.0f;

// Tests a bit of the inheritance mask registered for the type, so a type derived from the tree
// type counts as well as the tree type itself.
bool collection3IsTree(const hkpCollisionInput& input, const hkpShape* shape) {
    return (input.dispatcher->shapeInheritance[shape->getType()] >> HK_SHAPE_BV_TREE) & 1u;
}

// A root whose bounding-volume data holds a child-box cache.
bool collection3HasCache(const hkpCdBody& body) {
    // The parent test must come first: the cast to a collidable holds for a root body, not for a
    // child body.
    return !body.parent && static_cast<const hkpCollidable&>(body).boundingVolumeData.childShapeAabbs;
}

// The shape a tree wraps, when known.
const hkpShape* collection3TreeChild(const hkpShape* tree) {
    const auto* bvTree = static_cast<const hkpBvTreeShape*>(tree);
    // Other kinds of tree give null, and the choice in collection3QueryB then falls through to its
    // later rules.
    if (bvTree->bvTreeType == hkpBvTreeShape::BVTREE_MOPP)
        return static_cast<const hkpMoppBvTreeShape*>(tree)->child.childShape;
    return nullptr;
}

int collection3EnabledChildren(const hkpShape* list) {
    return static_cast<const hkpListShape*>(list)->getNumChildShapes();
}

// Which tree to query when both bodies are trees: B's (with A) when this returns true.
bool collection3QueryB(const hkpCdBody& a, const hkpCdBody& b) {
    // A side with cached child boxes is cheap to list, since buildChildBoxList copies them, so the
    // side without a cache is the one queried.
    const bool cachedA = collection3HasCache(a), cachedB = collection3HasCache(b);
    if (cachedA != cachedB)
        return cachedA;
    const hkpShape* childA = collection3TreeChild(a.shape);
    const hkpShape* childB = collection3TreeChild(b.shape);
    const bool listA = childA && childA->getType() == HK_SHAPE_LIST;
    const bool listB = childB && childB->getType() == HK_SHAPE_LIST;
    // The longer list is queried and the shorter one listed: with 12 children in A and 40 in B
    // this returns true. Equal counts query B.
    if (listA && listB)
        return collection3EnabledChildren(childA) <= collection3EnabledChildren(childB);
    // With one known list, that side is enumerated and the other tree is queried.
    if (listA || listB)
        return listA;
    // As a last resort the body with the larger radius is queried, because a small body's box
    // reaches fewer of its children. A tie queries B.
    return a.getRootCollidable()->getMotionState()->objectRadius <=
           b.getRootCollidable()->getMotionState()->objectRadius;
}

// Rounds to the nearest integer. Positions below the world's origin clamp to 0, and those beyond
// the far end clamp to the maximum instead of overflowing.
hkUint32 collection3ToInt(hkReal value) {
    return hkUint32(lrintf(std::clamp(value, 0.0f, COLLECTION3_MAX_INT)));
}

// The cached integer box, pushed out by its expansion bytes when continuous.
void collection3CachedRecord(const hkAabbUint32& box, bool continuous, hkpShapeKey key, hk1AxisSweepAabb& out) {
    for (int i = 0; i < 3; i++) {
        out.min[i] = box.min[i];
        out.max[i] = box.max[i];
        if (continuous) {
            // The bytes are stored scaled down by the shift: a byte of 3 with a shift of 4 moves
            // the bound by 48 units.
            out.min[i] -= hkUint32(box.expansionMin[i]) << box.expansionShift;
            out.max[i] += hkUint32(box.expansionMax[i]) << box.expansionShift;
        }
    }
    out.key = key;
    out.max[3] = 0;
}

// Missing quality information counts as not continuous.
bool collection3Continuous(const hkpProcessCollisionInput& input) {
    return input.collisionQualityInfo && input.collisionQualityInfo->continuousEnabled;
}

void collection3Sort(hk1AxisSweepAabb* list, int count) {
    // The sort takes an inclusive last index, so an empty list must not reach it with -1.
    if (count > 1)
        hkQuickSortInPlace(list, 0, count - 1,
                           [](const hk1AxisSweepAabb& x, const hk1AxisSweepAabb& y) { return x.min[0] < y.min[0]; });
}

} // namespace

void hkpCollectionCollectionAgent3::convertAabb(const hkpCollisionInput& input, const hkVector4& min,
                                                const hkVector4& max, hkpShapeKey key, hk1AxisSweepAabb& out) {
    const hkVector4* info = input.aabb32Info;
    for (int i = 0; i < 3; i++) {
        // Min and max have offsets of their own and share the scale. With an offset of 10 and a
        // scale of 100, a min of -2 becomes 800.
        out.min[i] = collection3ToInt((min(i) + info[0](i)) * info[2](i));
        out.max[i] = collection3ToInt((max(i) + info[1](i)) * info[2](i));
    }
    out.max[3] = collection3ToInt((max(3) + info[1](3)) * info[2](3));
    out.key = key;
}

// Without continuous quality this is the child's box with the tolerance. Otherwise the box centre
// is followed through the step's sampled poses, and the box round that path is grown by the half
// extents plus an allowance for turning.
void hkpCollectionCollectionAgent3::calcChildAabb(const hkpCdBody& body, const hkpShape* child,
                                                  const hkpProcessCollisionInput& input, hkVector4& minOut,
                                                  hkVector4& maxOut) {
    hkAabb box;
    child->getAabb(body.getTransform(), input.tolerance, box);
    // The outputs are filled before the early return. The continuous branch later replaces x, y
    // and z, and the w lanes keep these values.
    minOut = box.min;
    maxOut = box.max;
    if (!collection3Continuous(input))
        return;
    // The centre's path over the step, then room for the rotation about it.
    const hkMotionState* motion = body.getRootCollidable()->getMotionState();
    hkpSweptTransformSamples samples;
    hkpCalcSweptTransformSubSteps(motion, samples);
    hkVector4 centre, half;
    centre.setAdd4(box.min, box.max);
    centre.setMul4(0.5f, centre);
    half.setSub4(box.max, box.min);
    half.setMul4(0.5f, half);
    half(3) = 0.0f;
    // Half the diagonal: however the box turns about its centre, no corner gets further out than
    // this.
    const hkReal r = half.length3();
    hkVector4 bodyCentre;
    // In body space the centre is a fixed point, which can then be placed again at the start pose
    // and at the sampled poses.
    bodyCentre.setTransformedPos(samples.inverseTransform, centre);
    hkAabb path;
    path.setEmpty();
    path.includePoint(centre);
    hkVector4 p;
    p.setTransformedPos(samples.startTransform, bodyCentre);
    path.includePoint(p);
    const hkVector4& m = motion->sweptTransform.centerOfMassLocal;
    for (int s = 0; s < samples.numSamples; s++) {
        // A sample carries a factor in the w of its translation, which scales the point's offset
        // from the centre of mass: 1 leaves the point where it is, 0.5 puts it halfway to the
        // centre of mass. The w is cleared in the copy before that is used as a transform.
        const hkReal f = samples.samples[s].getTranslation()(3);
        hkVector4 local;
        local.setSub4(bodyCentre, m);
        local.setMul4(f, local);
        local.setAdd4(local, m);
        hkTransform t = samples.samples[s];
        t.getTranslation()(3) = 0.0f;
        p.setTransformedPos(t, local);
        path.includePoint(p);
    }
    const hkReal angle = motion->deltaAngle(3);
    for (int i = 0; i < 3; i++) {
        // Turning by an angle moves a point at distance r by at most r * angle, and r itself is
        // the upper limit. Half extents (3, 4, 0) give r = 5: an angle of 0.1 grows the axes by
        // 3.5, 4.5 and 0.5, while an angle of 1 grows all three by 5.
        const hkReal grow = std::min(half(i) + r * angle, r);
        minOut(i) = path.min(i) - grow;
        maxOut(i) = path.max(i) + grow;
    }
}

int hkpCollectionCollectionAgent3::convertHitList(const hkpCdBody& body, const hkpShapeKey* keys, int count,
                                                  const hkpProcessCollisionInput& input, hk1AxisSweepAabb* out) {
    const hkpShapeContainer* container = body.shape->getContainer();
    for (int i = 0; i < count; i++) {
        // The child may be built inside this buffer, so its box is taken before the iteration
        // ends.
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(keys[i], buffer);
        hkVector4 min, max;
        calcChildAabb(body, child, input, min, max);
        convertAabb(input, min, max, keys[i], out[i]);
    }
    // The sort loses the order of the keys, which is harmless because each record carries its own
    // key.
    collection3Sort(out, count);
    return count;
}

// Uses the cheapest source there is: cached child boxes, then the body's own broad-phase box when
// an override body stands in, and otherwise a walk over the container's keys that computes each
// child's box.
int hkpCollectionCollectionAgent3::buildChildBoxList(const hkpCdBody& body, const hkpCdBody* overrideBody,
                                                     const hkpShapeContainer* container,
                                                     const hkpProcessCollisionInput& input, hk1AxisSweepAabb* out) {
    const bool continuous = collection3Continuous(input);
    int count = 0;
    const auto& volume = static_cast<const hkpCollidable&>(body).boundingVolumeData;
    // The volume belongs to a root body, so the parent test has to stay ahead of the reads.
    if (!body.parent && volume.isValid() && volume.childShapeAabbs) {
        for (int i = 0; i < volume.numChildShapeAabbs; i++)
            collection3CachedRecord(volume.childShapeAabbs[i], continuous, volume.childShapeKeys[i], out[count++]);
    } else if (!body.parent && volume.isValid() && overrideBody) {
        // The whole body becomes one record with key 0. The key is a filler: with an override
        // body, process passes on the B keys alone.
        hkAabbUint32 own{};
        std::copy(volume.min, volume.min + 3, own.min);
        std::copy(volume.max, volume.max + 3, own.max);
        std::copy(volume.expansionMin, volume.expansionMin + 3, own.expansionMin);
        std::copy(volume.expansionMax, volume.expansionMax + 3, own.expansionMax);
        own.expansionShift = volume.expansionShift;
        collection3CachedRecord(own, continuous, 0, out[count++]);
    } else {
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = container->getNextKey(key)) {
            hkpShapeBuffer buffer;
            hkVector4 min, max;
            calcChildAabb(body, container->getChildShape(key, buffer), input, min, max);
            convertAabb(input, min, max, key, out[count++]);
        }
    }
    collection3Sort(out, count);
    return count;
}

namespace {
// Records for the enumerated side of a body.
int collection3ListCapacity(const hkpCdBody& body, const hkpShapeContainer* container) {
    const auto& volume = static_cast<const hkpCollidable&>(body).boundingVolumeData;
    const int cached = body.parent ? 0 : volume.numChildShapeAabbs;
    // The cache may hold more boxes than the container has children, and the 1 leaves room for the
    // single record of an override body.
    return std::max({container->getNumChildShapes(), cached, 1});
}
} // namespace

// Steps: choose the side to query, build both box lists, sweep them, sort the pairs, run the child
// agents. Every way out goes through finish.
hkpAgentData* hkpCollectionCollectionAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry*,
                                                     hkpAgentData* data, hkVector4*,
                                                     hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("CollColl3", "Init");
    const hkpProcessCollisionInput& world = *input.input;
    const hkpCdBody& a = *input.bodyA;
    const hkpCdBody& b = *input.bodyB;
    const bool treeA = collection3IsTree(world, a.shape), treeB = collection3IsTree(world, b.shape);
    // If one side is a tree, that one is queried; if both are, collection3QueryB decides. With no
    // tree the value is not used.
    const bool queryB = treeA != treeB ? treeB : (treeA ? collection3QueryB(a, b) : false);
    const hkpShapeContainer* containerA = a.shape->getContainer();
    const hkpShapeContainer* containerB = b.shape->getContainer();

    // Also the way out when the scratch has no room: the children then keep their state until a step that has it.
    auto finish = [data] {
        // Closes the timer list opened above and returns the stream position just behind this
        // agent's data, which the caller needs even when the step was cut short.
        HK_TIMER_END_LIST();
        return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + hkListAgent3::DATA_SIZE);
    };
    hkpAgentScratch scratch;
    auto* pairs = scratch.take<hk1AxisSweepKeyPair>(int(sizeof(hk1AxisSweepKeyPair)) * (MAX_PAIRS + 1));
    if (!pairs)
        return finish();
    hk1AxisSweepAabb* listA = nullptr;
    hk1AxisSweepAabb* listB = nullptr;
    int countA = 0, countB = 0;
    constexpr int RECORD = int(sizeof(hk1AxisSweepAabb));
    // Room behind each list for the sweep's end markers, needed even when the list is empty.
    constexpr int ENDS = HK_1AXIS_SWEEP_END_MARKERS + 1;

    if (!treeA && !treeB) {
        listA = scratch.take<hk1AxisSweepAabb>((collection3ListCapacity(a, containerA) + ENDS) * RECORD);
        if (!listA)
            return finish();
        countA = buildChildBoxList(a, input.overrideBodyA, containerA, world, listA);
        // With no records in A there can be no pair, so B gets room for its markers alone and its
        // boxes are not computed.
        listB = scratch.take<hk1AxisSweepAabb>(((countA ? collection3ListCapacity(b, containerB) : 0) + ENDS) * RECORD);
        if (!listB)
            return finish();
        countB = countA ? buildChildBoxList(b, nullptr, containerB, world, listB) : 0;
    } else {
        HK_TIMER_SPLIT_LIST("queryTree");
        auto* keys = scratch.take<hkpShapeKey>(int(sizeof(hkpShapeKey)) * (hkBvTreeAgent3::MAX_KEYS + 1));
        if (!keys)
            return finish();
        const hkpCdBody& q = queryB ? a : b;
        const hkpCdBody& t = queryB ? b : a;
        // The query wants the placement of q in the space of t. aTb places B in A, so it serves as
        // it is when B is q and is inverted when A is q.
        hkTransform qInT;
        hkVector4 timInfo = input.timInfo;
        if (queryB) {
            qInT.setInverse(input.aTb);
        } else {
            qInT = input.aTb;
            // The motion is given for A relative to B; with B as the moving side it changes sign.
            for (int i = 0; i < 3; i++)
                timInfo(i) = -timInfo(i);
        }
        int hits = hkBvTreeAgent3::queryTree(q, t, qInT, timInfo, world, nullptr, keys, hkBvTreeAgent3::MAX_KEYS);
        // A negative result is handled as no hits, so the sizes and loops below never see a
        // negative count.
        hits = std::max(hits, 0);
        HK_TIMER_SPLIT_LIST("ConvertHitlist");
        hk1AxisSweepAabb* treeList = scratch.take<hk1AxisSweepAabb>((hits + ENDS) * RECORD);
        if (!treeList)
            return finish();
        HK_TIMER_SPLIT_LIST("SortHitList");
        const int treeCount = convertHitList(t, keys, hits, world, treeList);
        const hkpShapeContainer* otherContainer = queryB ? containerA : containerB;
        hk1AxisSweepAabb* otherList = scratch.take<hk1AxisSweepAabb>(
            ((treeCount ? collection3ListCapacity(q, otherContainer) : 0) + ENDS) * RECORD);
        if (!otherList)
            return finish();
        // The tree side goes first so that an empty query skips this work. The override body
        // stands for A, so it is passed only when A is the enumerated side.
        const int otherCount =
            treeCount ? buildChildBoxList(q, queryB ? input.overrideBodyA : nullptr, otherContainer, world, otherList)
                      : 0;
        // Puts the lists back in A, B order, so that keyA in a pair belongs to body A whichever
        // tree was queried.
        listA = queryB ? otherList : treeList;
        countA = queryB ? otherCount : treeCount;
        listB = queryB ? treeList : otherList;
        countB = queryB ? treeCount : otherCount;
    }

    HK_TIMER_SPLIT_LIST("1-Axis");
    hk1AxisSweepSetEndMarkers(listA, countA);
    hk1AxisSweepSetEndMarkers(listB, countB);
    int missed = 0;
    const int numPairs = hk1AxisSweepCollideTwoLists(listA, countA, listB, countB, pairs, MAX_PAIRS, missed);
    HK_TIMER_SPLIT_LIST("SortHits");
    // The sweep finds pairs by position along x, while the track needs an order by key. As (keyA,
    // keyB), the pairs (7,2), (1,5), (3,2) become (3,2), (7,2), (1,5).
    if (numPairs > 1)
        hkQuickSortInPlace(pairs, 0, numPairs - 1, [](const hk1AxisSweepKeyPair& x, const hk1AxisSweepKeyPair& y) {
            return x.keyB != y.keyB ? x.keyB < y.keyB : x.keyA < y.keyA;
        });
    // numPairs can reach MAX_PAIRS, and this record then takes the extra slot reserved in the
    // buffer.
    pairs[numPairs] = {HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY};
    HK_MONITOR_ADD_VALUE("NumHits", hkReal(numPairs));

    HK_TIMER_SPLIT_LIST("Narrow");
    hkpAgent1nTrack& track = hkListAgent3::getTrack(data);
    // The narrow step also runs with no pairs, so the machine still receives the empty list for
    // the agents held from earlier steps.
    if (!input.overrideBodyA) {
        hkpAgent1nMachineProcessPairs(track, nullptr, input, containerA, containerB,
                                      reinterpret_cast<const hkpShapeKeyPair*>(pairs), output);
    } else if (auto* keysB = scratch.take<hkpShapeKey>(int(sizeof(hkpShapeKey)) * (numPairs + 1))) {
        // The one-child side stands for the real body: key the children by B alone and run them against it.
        for (int i = 0; i <= numPairs; i++)
            keysB[i] = pairs[i].keyB;
        // Works on a copy: the real body takes A's place and the override is cleared, leaving the
        // caller's input as it was.
        hkpAgent3ProcessInput single = input;
        single.bodyA = input.overrideBodyA;
        single.overrideBodyA = nullptr;
        hkpAgent1nMachineProcess(track, nullptr, single, containerB, keysB, output);
    }
    return finish();
}

void hkpCollectionCollectionAgent3::updateFilter(hkpAgentEntry*, hkpAgentData* data, const hkpCdBody& bodyA,
                                                 const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                                 hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner) {
    // Neither a tree query nor a box list is needed: the machine works on the pairs the track
    // already holds, and takes both containers because a pair has a key in each.
    hkpAgent1nMachineFilterContext context{
        &bodyA, &bodyB, bodyA.shape->getContainer(), bodyB.shape->getContainer(), &input, contactMgr, &constraintOwner};
    hkpAgent1nMachineUpdateFilterPairs(hkListAgent3::getTrack(data), context);
}

void hkpCollectionCollectionAgent3::calcStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input,
                                                   hkStatisticsCollector* collector) {
    hkListAgent3::calcStatisticsNamed("hkpCollectionCollectionAgent3", data, input, collector);
}

void hkpCollectionCollectionAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    // Starts from the list agent's functions, which work on the same track data, and replaces the
    // three that must know about pairs.
    hkpAgent3Funcs funcs = hkListAgent3::makeSharedFuncs();
    funcs.updateFilterFunc = updateFilter;
    funcs.calcStatisticsFunc = calcStatistics;
    funcs.processFunc = process;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_BV_TREE, HK_SHAPE_BV_TREE);
    // The flags are set after the (tree, tree) registration so that it goes without them. The
    // three calls below reuse the entry made before them, so nothing may be registered in between.
    funcs.noSymmetricTwin = 1;
    funcs.reusePreviousEntry = 1;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_COLLECTION, HK_SHAPE_BV_TREE);
    dispatcher->registerAgent3(&funcs, HK_SHAPE_BV_TREE, HK_SHAPE_COLLECTION);
    dispatcher->registerAgent3(&funcs, HK_SHAPE_COLLECTION, HK_SHAPE_COLLECTION);
}
