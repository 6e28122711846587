#include "Collide/Mopp/Builder/hkpMoppShapeMediator.h"

#include "Collide/Shape/hkpShape.h"

#include <limits>

hkpMoppShapeMediator::hkpMoppShapeMediator(const hkpShapeContainer* shapeContainer)
    : container(shapeContainer), numChildShapes(shapeContainer->getNumChildShapes()) {}

hkUint32 hkpMoppShapeMediator::writePrimitives(hkpMoppPrimitive* records) {
    hkpShapeKey key = container->getFirstKey();
    for (int i = 0; i < numChildShapes; i++) {
        records[i] = {key, 0, 0.0f, 0.0f, 0};
        key = container->getNextKey(key);
    }
    return key;
}

void hkpMoppShapeMediator::childExtent(hkUint32 key, const hkVector4& direction, hkReal& minimum,
                                       hkReal& maximum) const {
    hkpShapeBuffer buffer;
    const hkpShape* child = container->getChildShape(key, buffer);
    if (!child) {
        minimum = maximum = 0.0f;
        return;
    }
    hkVector4 negated;
    negated.setNeg4(direction);
    maximum = child->getMaximumProjection(direction);
    minimum = -child->getMaximumProjection(negated);
}

void hkpMoppShapeMediator::projectPrimitives(const hkVector4& direction, int, hkpMoppPrimitive* records, int numRecords,
                                             hkReal& minimumOut, hkReal& maximumOut) {
    minimumOut = maximumOut = std::numeric_limits<hkReal>::quiet_NaN();
    for (int i = 0; i < numRecords; i++) {
        childExtent(records[i].id, direction, records[i].extentMin, records[i].extentMax);
        hkpMoppIncludeFiniteExtent(records[i].extentMin, records[i].extentMax, minimumOut, maximumOut);
    }
}

void hkpMoppShapeMediator::findExtent(const hkVector4& direction, int, const hkpMoppPrimitive* records, int numRecords,
                                      hkReal& minimumOut, hkReal& maximumOut) {
    minimumOut = maximumOut = std::numeric_limits<hkReal>::quiet_NaN();
    for (int i = 0; i < numRecords; i++) {
        hkReal minimum, maximum;
        childExtent(records[i].id, direction, minimum, maximum);
        hkpMoppIncludeFiniteExtent(minimum, maximum, minimumOut, maximumOut);
    }
}

int hkpMoppShapeMediator::getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) {
    valuesOut[0] = record.cacheIndex;
    return 1;
}
