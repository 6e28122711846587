#include "Collide/Shape/hkpShapeContainer.h"

int hkpShapeContainer::getNumChildShapes() const {
    int count = 0;
    for (hkpShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key))
        count++;
    return count;
}
