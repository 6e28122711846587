#pragma once
// What a caller chooses about a MOPP build; hkpInitMoppBuildSettings gives the defaults the game builds with.
#include "Common/Base/Math/Vector/hkVector4.h"

struct hkpMoppBuildSettings {
    void setAssemblerValue0(hkReal v) { assemblerValue0 = v; }
    void setAssemblerValue1(hkReal v) { assemblerValue1 = v; }
    void setAssemblerValue2(hkReal v) { assemblerValue2 = v; }
    hkReal getAssemblerValue0() const { return assemblerValue0; }
    hkReal getAssemblerValue1() const { return assemblerValue1; }
    hkReal getAssemblerValue2() const { return assemblerValue2; }
    void setAssemblerAxisValues(const hkVector4& v) { assemblerAxisValues = v; }
    void getAssemblerAxisValues(hkVector4& out) const { out = assemblerAxisValues; }

    // The assembler's per-axis cut extents (m); w unused.
    hkVector4 assemblerAxisValues;
    hkReal assemblerValue0;
    hkReal assemblerValue1;
    // The assembler's cut threshold (m).
    hkReal assemblerValue2;
    // The splitter's cost prefers splits that keep nearby keys together; off in chunked builds.
    hkBool useSplitCostTerm;
    // Spare records that let a split give one primitive to both children.
    hkBool useExtraPrimitiveSlots;
    // Cuts the code into chunks joined by absolute jumps (code build type CODE_CHUNKED).
    hkBool buildChunked;
    // Writes finished subtrees while the tree grows, in fixed node pools; only without buildChunked.
    hkBool interleavedAssembly;
    // Projects children from extents cached once per split direction; only where every child is convex.
    hkBool cacheChildExtents;
};

void hkpInitMoppBuildSettings(hkpMoppBuildSettings& settings);
