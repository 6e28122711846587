#pragma once
// The plain mediator: every projection asks the container for the child and takes its projections.
#include "Collide/Mopp/Builder/hkpMoppMediator.h"
#include "Collide/Shape/hkpShapeContainer.h"

class hkpMoppShapeMediator : public hkpMoppMediator {
public:
    explicit hkpMoppShapeMediator(const hkpShapeContainer* shapeContainer);

    void setSplitDirections(const hkpMoppSplitDirection*, int) override {}
    int getNumPrimitives() override { return numChildShapes; }
    hkUint32 writePrimitives(hkpMoppPrimitive* records) override;
    void projectPrimitives(const hkVector4& direction, int directionIndex, hkpMoppPrimitive* records, int numRecords,
                           hkReal& minimumOut, hkReal& maximumOut) override;
    void findExtent(const hkVector4& direction, int directionIndex, const hkpMoppPrimitive* records, int numRecords,
                    hkReal& minimumOut, hkReal& maximumOut) override;
    int getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) override;

    const hkpShapeContainer* container;
    int numChildShapes;

private:
    // The child's extent along the direction; [0, 0] for a key the container gives no child for.
    void childExtent(hkUint32 key, const hkVector4& direction, hkReal& minimum, hkReal& maximum) const;
};
