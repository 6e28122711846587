#pragma once
// The collision dispatcher: which agent handles a pair of shape types. So far it holds the shape-type inheritance
// that alternate types declare; the agent tables, contact-manager factories and collision qualities come with the
// narrow phase.
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCollisionDispatcher : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    static constexpr int MAX_SHAPE_TYPES = 32;

    // A declared pair: a shape of `type` may be handled by an agent registered for `alternate`.
    struct ShapeInheritance {
        hkpShapeType type;
        hkpShapeType alternate;
    };
    static_assert(sizeof(ShapeInheritance) == 8);

    // Every type counts only as itself.
    hkpCollisionDispatcher();

    // Declares the pair once (an earlier equal declaration is dropped) and spreads the alternate's inheritance bits
    // to the type and to every type that reaches it through declared pairs. Types outside 0 to 31 are refused with
    // a report.
    void registerAlternateShapeType(hkpShapeType type, hkpShapeType alternate);

    // Bit k of entry t: a shape of type t counts as type k.
    hkUint32 shapeInheritance[MAX_SHAPE_TYPES];
    // The declared pairs, in declaration order.
    hkArray<ShapeInheritance> shapeInheritanceArray;

private:
    void spreadInheritance(hkpShapeType type, hkUint32 bits);
};
