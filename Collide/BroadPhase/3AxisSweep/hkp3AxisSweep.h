#pragma once
// Sweep and prune over boxes quantised to 16 bits per axis. Each object is a node whose six fields are the
// positions of its minimum and maximum in the three sorted endpoint arrays; two objects overlap when their
// endpoints interleave on all three axes. Minima are even and maxima odd, so a minimum never equals a maximum and
// the order of positions alone decides overlap. Optional markers (nodes spanning all of y and z at fixed x) remember
// which objects cover them, so that a query scans x from the nearest marker instead of from the start.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepIndex.h"
#include "Collide/BroadPhase/hkpBroadPhase.h"

#include <cstddef>
#include <cstring>

class hkp3AxisSweep : public hkpBroadPhase {
public:
    // Positions are indices into the axes and are compared through the sign of 16-bit differences, so an axis must
    // stay below 32768 entries: at most this many nodes (world node, markers and objects).
    static constexpr int MAX_NODES = 16383;
    static constexpr hkUint16 END_SENTINEL_VALUE = 0xFFFD;

    struct SweepNode {
        hkUint16 minY, minZ, maxY, maxZ, minX, maxX;
        // The object's handle, or (marker index << 1) | 1 for a marker, or 0 for the world node.
        hkUlong owner;

        hkUint32 yzMin() const { return hkUint32(minY) | hkUint32(minZ) << 16; }
        hkUint32 yzMax() const { return hkUint32(maxY) | hkUint32(maxZ) << 16; }
        bool isMarker() const { return (owner & 1) != 0; }
        int markerIndex() const { return int(owner >> 1); }
        hkpBroadPhaseHandle* handle() const { return reinterpret_cast<hkpBroadPhaseHandle*>(owner); }
        hkUint16& position(int axis, int isMax) { return this->*FIELD[axis][isMax]; }
        hkUint16 position(int axis, int isMax) const { return this->*FIELD[axis][isMax]; }

        // The same field for an axis known when compiling, the side given as 0 or 1: one store at a computed
        // offset, without a select between two addresses.
        template <int AXIS> void setPositionOn(hkUint32 isMax, hkUint16 position);

        static constexpr hkUint16 SweepNode::*FIELD[3][2] = {{&SweepNode::minX, &SweepNode::maxX},
                                                             {&SweepNode::minY, &SweepNode::maxY},
                                                             {&SweepNode::minZ, &SweepNode::maxZ}};
    };
    // 64-bit: the owner word is pointer-sized, so a node takes 24 bytes instead of 16.
    static_assert(sizeof(SweepNode) == 24);

    // Low 16 bits the quantised value, high 16 bits the node index.
    using SweepEndpoint = hkUint32;
    static hkUint16 valueOf(SweepEndpoint e) { return hkUint16(e & 0xFFFF); }
    static int nodeOf(SweepEndpoint e) { return int(e >> 16); }
    static SweepEndpoint makeEndpoint(hkUint32 value, hkUint32 node) { return value | node << 16; }

    struct SweepMarker {
        hkUint16 nodeIndex;
        // Its minimum on x; the maximum is value + 1.
        hkUint16 value;
        // False once an entry could not be added for want of memory: scans start at a marker below instead, until
        // the list is refilled from the positions.
        bool listComplete = true;
        // The objects whose x interval contains the marker.
        hkArray<hkUint16> overlaps;
    };

    // A node copied out for the batch operations, with its index; lists end with an entry whose minX is 0xFFFF.
    struct ListEntry {
        SweepNode node;
        int index;
    };

    hkp3AxisSweep(const hkVector4& worldMin, const hkVector4& worldMax, int numMarkers);
    ~hkp3AxisSweep() override;

    static hkpBroadPhase* create(const hkVector4& worldMin, const hkVector4& worldMax, int numMarkers);

    // The node array ("Nodes"), the three axes ("Axis"), the marker block and each marker's overlap list
    // ("Markers") and the query index's tree and leaves ("Index"), with the bytes in use and allocated.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    int getType() const override { return 0; }
    // Insertions beyond MAX_NODES are refused with an Error; the object stays out with id 0.
    void addObject(hkpBroadPhaseHandle* object, const hkAabb& aabb, hkArray<hkpBroadPhasePair>& newPairs) override;
    void addObjectQuantized(hkpBroadPhaseHandle* object, const hkAabbUint32& aabb,
                            hkArray<hkpBroadPhasePair>& newPairs) override;
    // A batch that would pass MAX_NODES is refused as a whole.
    void addObjectBatch(const hkArray<hkpBroadPhaseHandle*>& objects, const hkArray<hkAabb>& aabbs,
                        hkArray<hkpBroadPhasePair>& newPairs) override;
    // A handle with id 0 is not in the broad phase and is passed over. The removed handle's id becomes 0.
    void removeObject(hkpBroadPhaseHandle* object, hkArray<hkpBroadPhasePair>& lostPairs) override;
    void removeObjectBatch(const hkArray<hkpBroadPhaseHandle*>& objects,
                           hkArray<hkpBroadPhasePair>& lostPairs) override;
    int getNumObjects() const override { return nodes.getSize() - 1; }
    void updateAabbs(hkpBroadPhaseHandle* const* objects, const hkAabb* aabbs, int numObjects,
                     hkArray<hkpBroadPhasePair>& addedPairs, hkArray<hkpBroadPhasePair>& removedPairs) override;
    void updateAabbsQuantized(hkpBroadPhaseHandle* const* objects, const hkAabbUint32* aabbs, int numObjects,
                              hkArray<hkpBroadPhasePair>& addedPairs,
                              hkArray<hkpBroadPhasePair>& removedPairs) override;
    // Renumbers the nodes in x order of their minima.
    void defragment() override;
    void getAllAabbs(hkArray<hkAabb>& allAabbs) const override;
    // A handle with id 0 is not in the broad phase: its box is empty and it overlaps nothing.
    void getAabb(const hkpBroadPhaseHandle* object, hkAabb& aabb) const override;
    void getExtents(hkVector4& worldMinOut, hkVector4& worldMaxOut) const override;
    // Pairs (null, handle) for every object overlapping the box.
    void querySingleAabb(const hkAabb& aabb, hkArray<hkpBroadPhasePair>& pairsOut) const override;
    void queryAabbToCollector(const hkAabb& aabb, hkpBroadPhaseCastCollector* collector) const override;
    void queryObjectOverlaps(const hkpBroadPhaseHandle* object, hkArray<hkpBroadPhasePair>& pairsOut) const override;
    bool testOverlap(const hkpBroadPhaseHandle* a, const hkpBroadPhaseHandle* b) const override;
    // Moves every object by the shift rounded to an even number of quanta; objects pushed onto the border are
    // re-sorted there and may report new pairs.
    void shiftObjects(const hkVector4& shiftDistance, hkVector4& effectiveShiftDistanceOut,
                      hkArray<hkpBroadPhasePair>& newPairs) override;
    // Moves the world box instead, so that the objects keep their world positions.
    void shiftBox(const hkVector4& shiftDistance, hkVector4& effectiveShiftDistanceOut,
                  hkArray<hkpBroadPhasePair>& newPairs) override;
    void getQuantOffsets32(hkVector4& offsetOut, hkVector4& offsetMaxOut) const override;
    void setQuantization32(const hkVector4& offset, const hkVector4& offsetMax, const hkVector4& scale) override;

    // Objects are reported in the order the ray reaches their boxes, those containing the start first; the walk
    // stops once the next crossing lies beyond the smallest fraction a collector returned.
    void castRay(const hkpCastRayInput& input, hkpBroadPhaseCastCollector* collectors,
                 int collectorStriding) const override;
    // 64-bit: 16-byte array headers, so 24 bytes per node that is not a marker plus 48.
    int getAxisCacheSize() const override;
    void buildAxisCacheForCollidables(const hkArray<const hkpCollidable*>& collidables,
                                      void* cacheStorage) const override;
    void buildAxisCacheForAabb(const hkAabb& aabb, void* cacheStorage) const override;
    void buildAxisCache(const hkArray<int>& nodeList, void* cacheStorage) const;
    void castAabb(const hkpCastAabbInput& input, hkpBroadPhaseCastCollector& collector) const override;

    // 16-bit conversion of a float box: minima even, maxima odd, clamped onto the world box.
    void quantize(const hkAabb& aabb, hkUint16 minOut[3], hkUint16 maxOut[3]) const;
    // 32-bit conversion with the world's block, as addObject applies it.
    void quantize32(const hkAabb& aabb, hkAabbUint32& out) const;
    static void reduceTo16(const hkAabbUint32& aabb, hkUint16 minOut[3], hkUint16 maxOut[3]);
    hkReal dequantize(int axis, hkUint16 value) const;

    hkVector4 aabbMin;
    hkVector4 aabbMax;
    hkVector4 quantOffset;
    hkVector4 quantOffsetMax;
    // 65532 / world extent per axis, w 0.
    hkVector4 quantScale;
    hkVector4 quantOffset32;
    hkVector4 quantOffsetMax32;
    hkVector4 quantScale32;
    hkArray<SweepNode> nodes;
    hkArray<SweepEndpoint> axes[3];
    int numMarkers = 0;
    int markerShift = 0;
    SweepMarker* markers = nullptr;
    // How far the quantisation's rounding runs ahead of the true value (about -1/256 quantum).
    hkReal floorCorrection = 0.0f;

private:
    using BitSet = hkArray<hkUint32>;

    // Finds the candidates of box queries and uncached casts; the sweep's writers mark it stale.
    hkp3AxisSweepIndex index;
    // The quantised box: objects overlap it when their maximum lies at or above lo and their minimum below hi.
    // False for a box with a corner that is not a number: it overlaps nothing.
    bool queryBounds(const hkAabb& aabb, int lo[3], int hi[3]) const;
    void castRayThroughCache(const hkpCastRayInput& input, hkpBroadPhaseCastCollector* collectors,
                             int collectorStriding) const;
    void castAabbThroughCache(const hkpCastAabbInput& input, hkpBroadPhaseCastCollector& collector) const;

    void addPairOrMarker(int node, int other, hkArray<hkpBroadPhasePair>& pairs);
    void removePairOrMarker(int node, int other, hkArray<hkpBroadPhasePair>& pairs);
    void addQuantized16(hkpBroadPhaseHandle* object, const hkUint16 lo[3], const hkUint16 hi[3],
                        hkArray<hkpBroadPhasePair>& newPairs);
    void updateOne(int n, const hkUint16 lo[3], const hkUint16 hi[3], hkArray<hkpBroadPhasePair>& added,
                   hkArray<hkpBroadPhasePair>& removed);
    void moveEndpoint(int axis, int n, int isMax, hkUint16 target, int direction, bool adding,
                      hkArray<hkpBroadPhasePair>& pairs);
    template <int AXIS, int DIRECTION>
    void moveEndpointAlong(int n, int isMax, hkUint16 target, bool adding, hkArray<hkpBroadPhasePair>& pairs);
    // How many endpoints one at `from` passes on its way to the key (value << 16 | node) `targetKey`; `last` is the
    // axis's end sentinel.
    template <int DIRECTION> static int countPassed(const SweepEndpoint* e, int from, int last, hkUint32 targetKey);
    template <int AXIS>
    void updateAxis(int n, hkUint16 lo, hkUint16 hi, hkArray<hkpBroadPhasePair>& added,
                    hkArray<hkpBroadPhasePair>& removed);
    bool overlapsOnOtherAxes(int axis, const SweepNode& a, const SweepNode& b) const;
    void getNodeAabb(int node, hkAabb& aabb) const;
    // A marker's list entry is the only node index a scan or a renumbering takes from outside the axes; one past
    // the node array would reach past the scan's bit set or the renumbering table, so it is reported and skipped.
    static bool listedNodeExists(int node, int numNodes);
    // False, with nothing collected, when the bit set cannot be had.
    bool collectXOverlaps(int key, BitSet& bits) const;
    // Markers included, so that a batch of new objects enters the lists of the markers it covers. False when the
    // scratch cannot be had.
    bool collectBoxCandidates(const hkUint16 lo[3], const hkUint16 hi[3], hkArray<int>& out) const;
    int findFirstNotBelow(int axis, int first, int last, hkUint16 value) const;
    void insertEndpointPair(int axis, int node, hkUint16 lo, hkUint16 hi, int& loPos, int& hiPos);
    void removeEndpointPair(int axis, int loPos, int hiPos);
    void sortTiesAfterRenumber(int node);
    void renumberInMarkers(int from, int to, int xMinValue, int xMaxValue, int xMinPos);
    void setEndpointPosition(int axis, int pos);
    void collideNewAgainstNew(const ListEntry* list, hkArray<hkpBroadPhasePair>& pairs) const;
    void collideNewAgainstOld(const ListEntry* fresh, const ListEntry* old, int markerMode,
                              hkArray<hkpBroadPhasePair>& pairs);
    void markerMeets(int markerNode, int node, int markerMode);
    // Lists the node in the marker's list, or marks the list incomplete when its storage is refused.
    void enterMarker(SweepMarker& marker, int node);
    // Lists anew, from the positions, the objects that contain the marker.
    void refillMarker(SweepMarker& marker);
    // Lists a new object in every marker it contains, for an addition whose scan was refused its scratch.
    void enterContainedMarkers(int node);
    // Refills the lists that lost an entry, so that scans start from their nearest marker again.
    void repairMarkerLists();
    // The marker a scan from x position `minX` starts at, counting from 1; 0 for the start of the axis.
    int scanMarker(int markerAbove, int minX) const;
};

template <int AXIS> inline void hkp3AxisSweep::SweepNode::setPositionOn(hkUint32 isMax, hkUint16 position) {
    constexpr std::size_t lo = AXIS == 0   ? offsetof(SweepNode, minX)
                               : AXIS == 1 ? offsetof(SweepNode, minY)
                                           : offsetof(SweepNode, minZ);
    constexpr std::size_t hi = AXIS == 0   ? offsetof(SweepNode, maxX)
                               : AXIS == 1 ? offsetof(SweepNode, maxY)
                                           : offsetof(SweepNode, maxZ);
    std::memcpy(reinterpret_cast<char*>(this) + lo + isMax * (hi - lo), &position, sizeof position);
}

// The broad phase the world creates: the 3-axis sweep unless a program installs another.
using hkpBroadPhaseCreateFunc = hkpBroadPhase* (*)(const hkVector4& worldMin, const hkVector4& worldMax,
                                                   int numMarkers);
extern hkpBroadPhaseCreateFunc hkpBroadPhaseFactory;
