#pragma once
// The compiler's view of the primitives it builds a tree over: how many there are, their keys, and their extents
// along the assembler's split directions. Primitives are never cut.
#include "Collide/Mopp/Builder/hkpMoppPrimitive.h"
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"

#include <cmath>
#include <limits>

// One of the assembler's split directions: the unit vector, the splitter's penalty for choosing it, its index.
struct alignas(16) hkpMoppSplitDirection {
    hkVector4 direction;
    hkReal cost;
    int index;
};
static_assert(sizeof(hkpMoppSplitDirection) == 32);

// The extent [minimumOut, maximumOut] of count children, boundsOf(i, minimum, maximum) giving the i-th child's,
// leaving out bounds that are infinite or not a number (NaN where none is left): one broken child must not stretch the
// tree's box, and with it the code's grid, over all space. Of equal bounds the first is kept, so +0 and -0 keep their
// order.
template <class Bounds>
void hkpMoppFindFiniteExtent(int count, Bounds boundsOf, hkReal& minimumOut, hkReal& maximumOut) {
    constexpr hkReal infinity = std::numeric_limits<hkReal>::infinity();
    hkReal low = infinity, high = -infinity;
    // NaN and bounds infinite towards the inside never win these comparisons, so the common set needs no test.
    for (int i = 0; i < count; i++) {
        hkReal minimum, maximum;
        boundsOf(i, minimum, maximum);
        low = minimum < low ? minimum : low;
        high = maximum > high ? maximum : high;
    }
    if (low == -infinity || high == infinity) {
        // A bound infinite outwards won: the extent is taken again without the infinite bounds.
        low = infinity;
        high = -infinity;
        for (int i = 0; i < count; i++) {
            hkReal minimum, maximum;
            boundsOf(i, minimum, maximum);
            low = std::isfinite(minimum) && minimum < low ? minimum : low;
            high = std::isfinite(maximum) && maximum > high ? maximum : high;
        }
    }
    minimumOut = low < infinity ? low : std::numeric_limits<hkReal>::quiet_NaN();
    maximumOut = high > -infinity ? high : std::numeric_limits<hkReal>::quiet_NaN();
}

class hkpMoppMediator : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_MOPP)

    // Given once, before any projection.
    virtual void setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) = 0;
    virtual int getNumPrimitives() = 0;
    // Fills one record per primitive; returns the key that follows the last.
    virtual hkUint32 writePrimitives(hkpMoppPrimitive* records) = 0;
    // Writes each record's extent along the direction and returns the extent of the whole set.
    virtual void projectPrimitives(const hkVector4& direction, int directionIndex, hkpMoppPrimitive* records,
                                   int numRecords, hkReal& minimumOut, hkReal& maximumOut) = 0;
    // The extent of the whole set without writing the records.
    virtual void findExtent(const hkVector4& direction, int directionIndex, const hkpMoppPrimitive* records,
                            int numRecords, hkReal& minimumOut, hkReal& maximumOut) = 0;
    // The extents projectPrimitives writes along the direction, a minimum and maximum for each cacheIndex below
    // numKeptOut, when the mediator keeps them in memory; null when it projects on demand. The splitter reads a kept
    // table itself instead of calling for every node.
    virtual const hkReal* getKeptExtents(const hkpMoppSplitDirection&, hkUint32& numKeptOut) const {
        numKeptOut = 0;
        return nullptr;
    }
    // Primitives are not cut: both sides of a plane get the whole record.
    virtual void splitPrimitive(const hkpMoppPrimitive& record, const hkVector4&, hkReal, int,
                                hkpMoppPrimitive& recordOut) {
        recordOut = record;
    }
    // Writes the primitive's property values; returns their number.
    virtual int getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) = 0;
    // True when every primitive has the same property values: the splitter then asks once per node, not once per
    // primitive at every level.
    virtual bool hasUniformProperties() const { return false; }
};
