#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/System/Error/hkErrStream.h"

namespace {
constexpr int ALTERNATE_TYPE_REFUSED_ID = 0x5E4345E5;

bool isTableType(hkpShapeType type) {
    return type < hkpCollisionDispatcher::MAX_SHAPE_TYPES;
}
} // namespace

hkpCollisionDispatcher::hkpCollisionDispatcher() {
    for (int t = 0; t < MAX_SHAPE_TYPES; t++)
        shapeInheritance[t] = 1u << t;
}

void hkpCollisionDispatcher::registerAlternateShapeType(hkpShapeType type, hkpShapeType alternate) {
    if (!isTableType(type) || !isTableType(alternate)) {
        HK_ERROR(ALTERNATE_TYPE_REFUSED_ID, "Alternate shape type pair ("
                                                << hkUint32(type) << ", " << hkUint32(alternate)
                                                << ") is outside the types 0 to 31; ignored.");
        return;
    }
    for (int i = shapeInheritanceArray.getSize() - 1; i >= 0; i--) {
        if (shapeInheritanceArray[i].type == type && shapeInheritanceArray[i].alternate == alternate)
            shapeInheritanceArray.removeAtAndCopy(i);
    }
    spreadInheritance(type, shapeInheritance[alternate]);
    shapeInheritanceArray.pushBack({type, alternate});
}

// A type that already has every bit passes nothing new on: its descendants got the bits when it did, which also
// ends the walk when declared pairs form a cycle.
void hkpCollisionDispatcher::spreadInheritance(hkpShapeType type, hkUint32 bits) {
    if ((shapeInheritance[type] | bits) == shapeInheritance[type])
        return;
    shapeInheritance[type] |= bits;
    for (const ShapeInheritance& pair : shapeInheritanceArray) {
        if (pair.alternate == type)
            spreadInheritance(pair.type, bits);
    }
}
