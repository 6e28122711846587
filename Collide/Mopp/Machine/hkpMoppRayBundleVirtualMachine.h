#pragma once
// Casts four rays through a MOPP code together: a node is decoded once for every ray that can reach it, and a
// terminal casts all active rays against the child in one bundle cast. Each ray is clipped and shortened as the
// long-ray machine does it. Rays that run against the order the bundle walks a split in are clipped on their own
// side and never pruned by a hit from the child they reach later, so every ray finds what a long-ray cast finds.
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

class hkpShapeContainer;
struct hkpRayHit;

class hkpMoppRayBundleVirtualMachine : public hkpMoppVirtualMachine {
public:
    hkpMoppRayBundleVirtualMachine();

    // Casts the rays whose bits (ray 0 is 8, ray 3 is 1) are in activeMask into hits; returns the bits of the rays
    // that hit a child. A null container casts nothing.
    int castRayBundle(const hkpShapeContainer* container, const hkpMoppCodeRecord& code, const hkpRayBundleInput& input,
                      hkpRayHit* hits, int activeMask);

private:
    struct PathState {
        hkReal origin[3];
        int shift;
        hkReal stateScale;
        hkUint32 primitiveOffset;
    };
    // The rays in the node's local space, by axis and lane.
    struct Bundle {
        hkReal start[3][4];
        hkReal end[3][4];
        int activeMask;
    };

    void interpretNode(PathState state, int address, Bundle bundle, hkUint32 chunkOffset);
    void split(const PathState& state, const hkpMoppInstruction& ins, Bundle& bundle, int& address,
               hkUint32 chunkOffset);
    // False when no lane is left.
    bool bound(const PathState& state, const hkpMoppInstruction& ins, Bundle& bundle) const;
    void hitChild(hkpShapeKey key, int activeMask);
    // Moves lane's start (or end) to where it crosses a plane at signed distances da and db.
    static void moveToCrossing(Bundle& bundle, int lane, hkReal da, hkReal db, bool moveStart);

    const hkpRayBundleInput* input = nullptr;
    hkpRayHit* hits = nullptr;
    const hkpShapeContainer* container = nullptr;
    int hitMask = 0;
    hkReal hitFractions[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    hkReal inverseScale = 0.0f;
};
