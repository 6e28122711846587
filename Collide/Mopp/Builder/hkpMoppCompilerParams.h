#pragma once
// The three parameter records the compile hands to the splitter, the cost function and the assembler, and the
// cost function built from the cost record. Values and defaults are the compiler's; the build settings decide
// which of them the front end changes.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"

struct hkpMoppSplitParams {
    // Mode 0, 1 or anything else: three tunings of the first value and the work list.
    explicit hkpMoppSplitParams(int mode = 2) {
        if (mode == 0)
            splitRatio = 0.2f;
        else if (mode == 1) {
            splitRatio = 0.05f;
            workListLength = 30;
        }
    }

    // Kept for the record's layout; the splitter does not read it.
    hkReal splitRatio = 0.1f;
    // Records reserved beyond the primitive count for primitives that a split shares between both children.
    int extraPrimitiveSlots = 1000;
    // The most primitives kept open (straddling a candidate plane) during a sweep.
    int workListLength = 10;
    // Width of the candidate window in the sweep's open list, and whether the window is used (above 0).
    int searchWindow = 5;
    int useSearchWindow = 5;
    // Node pools of 4096 records, with finished subtrees written out while the tree is built.
    hkBool interleavedAssembly = true;
};

struct hkpMoppCostParams {
    hkReal straddleWeight = 1.0f;
    hkReal planeDistanceWeight = 1.0f;
    hkReal balanceWeight = 1.0f;
    hkReal extentWeight = 1.0f;
    hkReal keySpreadWeight = 1.0f;
    hkReal extentClamp = 0.5f; // (m)
};

struct hkpMoppAssemblerParams {
    // Two values no assembler decision uses.
    hkReal value0 = 0.5f;
    hkReal value1 = 0.2f;
    // Size (m) above which a terminal's bounding cut is kept in the local 8-bit form.
    hkReal cutThreshold = 1.0f;
    // Per-axis extents (m) below which a thin terminal may take an absolute 24-bit cut; w unused.
    hkVector4 axisCutExtents = hkVector4(0.2f, 0.2f, 0.05f, 0.0f);
    // Levels between the depth rounds of the writing pass.
    int depthPeriod = 5;
    // Written subtrees give their nodes back to the splitter's pools (interleaved assembly).
    hkBool interleavedAssembly = true;
};

class hkpMoppCostFunction : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_MOPP)

    explicit hkpMoppCostFunction(const hkpMoppCostParams& costParams) : params(costParams) {}

    hkpMoppCostParams params;
};
