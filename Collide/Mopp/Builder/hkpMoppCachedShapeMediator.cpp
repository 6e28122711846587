/*
 * Answers the splitter's questions about extents from a table filled once per child and direction.
 * The table is made in setSplitDirections, which therefore has to run before the first projection.
 * writePrimitives gives each record its child's position in the container's key order, and that
 * number stays with the record when the splitter reorders records, so projections can find the
 * table entry. This works only while table and records count the children alike, which canCache
 * checks beforehand.
 */
#include "Collide/Mopp/Builder/hkpMoppCachedShapeMediator.h"

#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <limits>

// The container is kept by pointer and its child count is read once, so it must outlive the
// mediator and keep its children unchanged during the build.
hkpMoppCachedShapeMediator::hkpMoppCachedShapeMediator(const hkpShapeContainer* shapeContainer)
    : container(shapeContainer), numChildShapes(shapeContainer->getNumChildShapes()) {}

// A missing child refuses the cache just as a non-convex one does; a container without children
// passes.
bool hkpMoppCachedShapeMediator::canCache(const hkpShapeContainer* shapeContainer) {
    hkpShapeKey key = shapeContainer->getFirstKey();
    const int numChildren = shapeContainer->getNumChildShapes();
    for (int i = 0; i < numChildren; i++) {
        hkpShapeBuffer buffer;
        const hkpShape* child = shapeContainer->getChildShape(key, buffer);
        if (!child || !child->isConvex())
            return false;
        key = shapeContainer->getNextKey(key);
    }
    return true;
}

void hkpMoppCachedShapeMediator::setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) {
    // Directions from index 13 on get no extents, so projections must stay below that index.
    const int numUsed = numDirections < MAX_DIRECTIONS ? numDirections : MAX_DIRECTIONS;
    cache.clear();
    hkpShapeKey key = container->getFirstKey();
    for (int i = 0; i < numChildShapes; i++, key = container->getNextKey(key)) {
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(key, buffer);
        // A skipped child adds no entry and moves all later entries down by one, which is why
        // canCache has to hold before this mediator is used.
        if (!child || !child->isConvex())
            continue;
        const auto* convex = static_cast<const hkpConvexShape*>(child);
        CacheEntry entry{};
        entry.key = key;
        const int numSpheres = convex->getNumCollisionSpheres();
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        // One vector more than there are spheres keeps the request above zero bytes for a shape
        // without any.
        auto* block = static_cast<hkVector4*>(memory.allocateStack((numSpheres + 1) * int(sizeof(hkVector4))));
        // Refused (the stack area full and its heap frame refused), the spheres go to the heap instead; without
        // any memory the child spans everything, so that no query misses it.
        hkArray<hkVector4> heapBlock;
        if (!block && heapBlock.setSize(numSpheres + 1) == HK_SUCCESS)
            block = heapBlock.begin();
        const hkVector4* spheres = block ? convex->getCollisionSpheres(block) : nullptr;
        for (int d = 0; d < numUsed && !spheres; d++) {
            entry.extent[d][0] = -std::numeric_limits<hkReal>::max();
            entry.extent[d][1] = std::numeric_limits<hkReal>::max();
        }
        for (int d = 0; d < numUsed && spheres; d++) {
            for (int s = 0; s < numSpheres; s++) {
                // A sphere's w is its radius, added unscaled, which fits directions of unit
                // length. Spheres projecting to 2 with radius 0.5 and to 3 with radius 0.25 give
                // 1.5..2.5 and 2.75..3.25, so the child's extent is 1.5..3.25.
                const hkReal centre = spheres[s].dot3(directions[d].direction);
                const hkReal low = centre - spheres[s](3), high = centre + spheres[s](3);
                // The first sphere sets both ends: the entry starts at zero, and a child lying
                // wholly above zero would otherwise keep 0 as its minimum.
                if (s == 0 || low < entry.extent[d][0])
                    entry.extent[d][0] = low;
                if (s == 0 || high > entry.extent[d][1])
                    entry.extent[d][1] = high;
            }
        }
        // The heap array is filled only on the fallback path, where the block is its storage and
        // must not go to the stack area.
        if (heapBlock.isEmpty())
            memory.deallocateStack(block);
        cache.pushBack(entry);
    }
}

hkUint32 hkpMoppCachedShapeMediator::writePrimitives(hkpMoppPrimitive* records) {
    hkpShapeKey key = container->getFirstKey();
    for (int i = 0; i < numChildShapes; i++) {
        records[i] = {key, hkUint32(i), 0.0f, 0.0f, 0};
        key = container->getNextKey(key);
    }
    // This is the key that follows the last child, or the first key when there are no children.
    return key;
}

// Only the direction's index matters here, since the extents are already computed. Each record's
// own extent is overwritten with the one along this direction, and the outputs cover the whole
// range of records.
void hkpMoppCachedShapeMediator::projectPrimitives(const hkVector4&, int directionIndex, hkpMoppPrimitive* records,
                                                   int numRecords, hkReal& minimumOut, hkReal& maximumOut) {
    hkpMoppFindFiniteExtent(
        numRecords,
        [&](int i, hkReal& minimum, hkReal& maximum) {
            const CacheEntry& entry = cache[int(records[i].cacheIndex)];
            minimum = records[i].extentMin = entry.extent[directionIndex][0];
            maximum = records[i].extentMax = entry.extent[directionIndex][1];
        },
        minimumOut, maximumOut);
}

// Measures the same range as projectPrimitives but leaves the records as they are, so extents
// stored by an earlier projection survive.
void hkpMoppCachedShapeMediator::findExtent(const hkVector4&, int directionIndex, const hkpMoppPrimitive* records,
                                            int numRecords, hkReal& minimumOut, hkReal& maximumOut) {
    hkpMoppFindFiniteExtent(
        numRecords,
        [&](int i, hkReal& minimum, hkReal& maximum) {
            const CacheEntry& entry = cache[int(records[i].cacheIndex)];
            minimum = entry.extent[directionIndex][0];
            maximum = entry.extent[directionIndex][1];
        },
        minimumOut, maximumOut);
}

// Every primitive reports one property of value 0, which is what lets hasUniformProperties answer
// true for this class.
int hkpMoppCachedShapeMediator::getPrimitiveProperties(const hkpMoppPrimitive&, hkUint32* valuesOut) {
    valuesOut[0] = 0;
    return 1;
}
