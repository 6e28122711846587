#pragma once
// Sweeps an axis-aligned box along a straight path through a MOPP tree shape's code and runs, for every child the
// swept box can reach, the linear cast of the agent the dispatcher assigns to the pair (cast shape, child). The
// walk is the long-ray walk of the box's centre with every limit widened by the box; a path is cut back only when
// a cast lowered the early-out fraction since the last cut.
#include "Collide/Mopp/Machine/hkpMoppSegmentVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppVisitedKeys.h"

class hkpCdBody;
class hkpCdPointCollector;
class hkpShapeCollectionFilter;
class hkpShapeContainer;
struct hkpLinearCastAgentInput;

class hkpMoppAabbCastVirtualMachine : public hkpMoppSegmentVirtualMachine {
public:
    // In the MOPP shape's space.
    struct hkpAabbCastInput {
        hkVector4 from; // box centre at the start
        hkVector4 to;   // box centre at the end
        // The caller adds its collision tolerance.
        hkVector4 halfExtents;
        // Its dispatcher picks each pair's linear cast.
        const hkpLinearCastAgentInput* collisionInput = nullptr;
        // The world filter's shape-collection interface (the linear-cast record's filter seen through it); null
        // lets every child through.
        const hkpShapeCollectionFilter* filter = nullptr;
        // The body swept (its shape type selects the agent) and the body whose shape is the MOPP tree shape.
        const hkpCdBody* castBody = nullptr;
        const hkpCdBody* moppBody = nullptr;
    };

    hkpMoppAabbCastVirtualMachine();

    void aabbCast(const hkpAabbCastInput& input, hkpCdPointCollector& castCollector,
                  hkpCdPointCollector* startCollector);

private:
    bool shorten(const PathState& state, Segment& segment) override;
    void hitChild(hkpShapeKey key) override;

    const hkpAabbCastInput* input = nullptr;
    const hkpShapeContainer* container = nullptr;
    hkUint32 castShapeType = 0;
    hkReal hitFraction = 1.0f;
    hkReal fractionAtLastShortening = 1.0f;
    hkpCdPointCollector* castCollector = nullptr;
    hkpCdPointCollector* startCollector = nullptr;
    // The children cast so far: a child in two leaves of the path is cast once.
    hkpMoppVisitedKeys* castKeys = nullptr;
};
