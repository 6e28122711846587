#pragma once
// The broad phase: keeps one box per world object and reports the pairs of handles whose boxes start or stop
// overlapping. Not locked internally; a multithreaded simulation makes the optional critical section and
// enters it around its updates.
#include "Collide/BroadPhase/hkpBroadPhaseHandle.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabbUint32.h"

class hkCriticalSection;
class hkpCollidable;

// The sorted endpoints of a chosen set of objects, which a cast walks instead of the broad phase's own axes. Built
// by the broad phase into caller storage of getAxisCacheSize bytes; the arrays use the storage right after them.
class hkpBroadPhaseAxisCache {
public:
    hkArray<hkUint32> axes[3];
};
static_assert(sizeof(hkpBroadPhaseAxisCache) == 48);

// Two handles whose boxes overlap. a is the handle the operation added, removed or moved.
struct hkpBroadPhasePair {
    hkpBroadPhaseHandle* a;
    hkpBroadPhaseHandle* b;

    bool operator==(const hkpBroadPhasePair&) const = default;
};

// Receives each object a query or cast meets; the answer is the fraction from which on later hits do not matter.
class hkpBroadPhaseCastCollector {
public:
    virtual ~hkpBroadPhaseCastCollector() = default;
    virtual hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) = 0;
};

class hkpBroadPhase : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BROAD_PHASE)

    // Rays from one start point; ray i ends at the point toStriding * i bytes after to.
    struct hkpCastRayInput {
        hkVector4 from;
        int numCasts = 1;
        const hkVector4* to = nullptr;
        int toStriding = int(sizeof(hkVector4));
        const hkpBroadPhaseAxisCache* cache = nullptr;
    };
    // A box of the given half extents moved from one centre to another.
    struct hkpCastAabbInput {
        hkVector4 from;
        hkVector4 to;
        hkVector4 halfExtents;
        const hkpBroadPhaseAxisCache* cache = nullptr;
    };

    // Checks stay disabled until the simulation turns multithreaded.
    hkpBroadPhase() { multiThreadCheck.disableChecks(); }
    ~hkpBroadPhase() override;

    // Creates the critical section (once) with the given spin count and turns the access checks on.
    void enableMultiThreading(int spinCount);
    // Only valid once enableMultiThreading made the section; callers test getCriticalSection first.
    void lock();
    void unlock();
    hkCriticalSection* getCriticalSection() const { return criticalSection; }

    virtual int getType() const = 0;
    virtual void addObject(hkpBroadPhaseHandle* object, const hkAabb& aabb, hkArray<hkpBroadPhasePair>& pairsOut) = 0;
    virtual void addObjectQuantized(hkpBroadPhaseHandle* object, const hkAabbUint32& aabb,
                                    hkArray<hkpBroadPhasePair>& pairsOut) = 0;
    virtual void addObjectBatch(const hkArray<hkpBroadPhaseHandle*>& objects, const hkArray<hkAabb>& aabbs,
                                hkArray<hkpBroadPhasePair>& newPairs) = 0;
    virtual void removeObject(hkpBroadPhaseHandle* object, hkArray<hkpBroadPhasePair>& pairsOut) = 0;
    virtual void removeObjectBatch(const hkArray<hkpBroadPhaseHandle*>& objects,
                                   hkArray<hkpBroadPhasePair>& delPairsOut) = 0;
    virtual int getNumObjects() const = 0;
    virtual void updateAabbs(hkpBroadPhaseHandle* const* objects, const hkAabb* aabbs, int numObjects,
                             hkArray<hkpBroadPhasePair>& addedPairs, hkArray<hkpBroadPhasePair>& removedPairs) = 0;
    virtual void updateAabbsQuantized(hkpBroadPhaseHandle* const* objects, const hkAabbUint32* aabbs, int numObjects,
                                      hkArray<hkpBroadPhasePair>& addedPairs,
                                      hkArray<hkpBroadPhasePair>& removedPairs) = 0;
    virtual void defragment() = 0;
    virtual void getAllAabbs(hkArray<hkAabb>& allAabbs) const = 0;
    virtual void getAabb(const hkpBroadPhaseHandle* object, hkAabb& aabb) const = 0;
    virtual void getExtents(hkVector4& worldMinOut, hkVector4& worldMaxOut) const = 0;
    virtual void querySingleAabb(const hkAabb& aabb, hkArray<hkpBroadPhasePair>& pairsOut) const = 0;
    virtual void queryAabbToCollector(const hkAabb& aabb, hkpBroadPhaseCastCollector* collector) const = 0;
    virtual void queryObjectOverlaps(const hkpBroadPhaseHandle* object, hkArray<hkpBroadPhasePair>& pairsOut) const = 0;
    virtual bool testOverlap(const hkpBroadPhaseHandle* a, const hkpBroadPhaseHandle* b) const = 0;
    virtual void shiftObjects(const hkVector4& shiftDistance, hkVector4& effectiveShiftDistanceOut,
                              hkArray<hkpBroadPhasePair>& newCollisionPairs) = 0;
    virtual void shiftBox(const hkVector4& shiftDistance, hkVector4& effectiveShiftDistanceOut,
                          hkArray<hkpBroadPhasePair>& newCollisionPairs) = 0;
    virtual void getQuantOffsets32(hkVector4& offsetOut, hkVector4& offsetMaxOut) const = 0;
    // Ray i reports to the collector collectorStriding * i bytes after the first, with cast index i.
    virtual void castRay(const hkpCastRayInput& input, hkpBroadPhaseCastCollector* collectors,
                         int collectorStriding) const = 0;
    virtual int getAxisCacheSize() const = 0;
    virtual void buildAxisCacheForCollidables(const hkArray<const hkpCollidable*>& collidables,
                                              void* cacheStorage) const = 0;
    virtual void buildAxisCacheForAabb(const hkAabb& aabb, void* cacheStorage) const = 0;
    virtual void castAabb(const hkpCastAabbInput& input, hkpBroadPhaseCastCollector& collector) const = 0;
    virtual void setQuantization32(const hkVector4& offset, const hkVector4& offsetMax, const hkVector4& scale) = 0;

    hkMultiThreadCheck multiThreadCheck;
    hkCriticalSection* criticalSection = nullptr;
};
