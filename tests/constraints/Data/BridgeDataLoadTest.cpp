// The kinds whose atom list is a bridge to themselves, loaded from an image: finishing one points its bridge at the
// image and gives back the build function, and keeps every other byte as loaded.
#include "TestConstraintPaths.h"

#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPath/hkpPointToPathConstraintData.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

class BridgeDataLoadTest : public BaseTestContext {};

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Adds the two offsets because the bridge atom sits inside the atoms member, giving its distance
// in bytes from the start of T. The test applies that one number to the live object and to its
// copied image alike.
template <class T> std::size_t bridgeLoadOffset() {
    return offsetof(T, atoms) + offsetof(hkpBridgeAtoms, bridgeAtom);
}
#pragma GCC diagnostic pop

// Gives finishing through the type info the same signature as hkFinishVirtualObject, so one
// function pointer type in the case table holds both.
void bridgeLoadFinishBreakable(void* image, int finishing) {
    hkpBreakableConstraintDataTypeInfo.finishLoadedObject(image, finishing);
}

} // namespace

TEST_F(BridgeDataLoadTest, FinishingPointsTheBridgeAtTheLoadedObjectAndKeepsTheRest) {
    hkpHingeConstraintData hinge;
    TestSegmentPath segment(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f));
    hkpBreakableConstraintData breakable(&hinge);
    // The values set on the three sources go into the images byte for byte, so a finish that put
    // other values over them would fail the final comparison.
    breakable.solverResultLimit = 3.5f;
    breakable.removeWhenBroken = true;
    hkpMalleableConstraintData malleable(&hinge);
    malleable.setStrength(0.25f);
    hkpPointToPathConstraintData pointToPath;
    pointToPath.setInBodySpace(hkVector4(1.0f, 2.0f, 3.0f), hkVector4(4.0f, 5.0f, 6.0f), &segment);
    pointToPath.maxFrictionForce = 7.0f;
    pointToPath.orientationMode = 3;

    struct Case {
        const char* name;
        const hkpConstraintData* source;
        std::size_t size;
        std::size_t bridgeOffset;
        void (*finish)(void*, int);
    };
    const Case cases[] = {
        {"breakable", &breakable, sizeof(breakable), bridgeLoadOffset<hkpBreakableConstraintData>(),
         bridgeLoadFinishBreakable},
        {"malleable", &malleable, sizeof(malleable), bridgeLoadOffset<hkpMalleableConstraintData>(),
         hkFinishVirtualObject<hkpMalleableConstraintData>},
        {"point-to-path", &pointToPath, sizeof(pointToPath), bridgeLoadOffset<hkpPointToPathConstraintData>(),
         hkFinishVirtualObject<hkpPointToPathConstraintData>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const hkUint8*>(c.source);
        const auto& sourceBridge = *reinterpret_cast<const hkpBridgeConstraintAtom*>(bytes + c.bridgeOffset);
        // A live object's bridge names the object itself. Stopping here if it doesn't also guards
        // the writes below, which use the same offset into the image.
        ASSERT_EQ(c.source, sourceBridge.constraintData);
        // The image as loading leaves it: the build function is never saved, the data pointer is stale.
        std::vector<hkVector4> storage(c.size / sizeof(hkVector4) + 1);
        // Storage made of hkVector4 gives the image that type's alignment, and the extra element
        // covers the remainder of the division: with 16-byte vectors, 100 bytes get 7 elements, or
        // 112 bytes.
        auto* image = reinterpret_cast<hkUint8*>(storage.data());
        // A raw copy runs no constructor, and no destructor ever runs on the image, so the
        // references it appears to hold are neither counted nor released.
        std::memcpy(image, bytes, c.size);
        auto& bridge = *reinterpret_cast<hkpBridgeConstraintAtom*>(image + c.bridgeOffset);
        // Cleared so that the later match with the source's function can only come from finishing.
        bridge.buildJacobianFunc = nullptr;
        bridge.constraintData = const_cast<hkpConstraintData*>(c.source);

        c.finish(image, 1);
        EXPECT_EQ(static_cast<void*>(image), static_cast<void*>(bridge.constraintData));
        EXPECT_EQ(sourceBridge.buildJacobianFunc, bridge.buildJacobianFunc);
        // Everything else as loaded: the source's bytes with only the bridge's data pointer changed.
        std::vector<hkUint8> expected(bytes, bytes + c.size);
        hkpConstraintData* self = reinterpret_cast<hkpConstraintData*>(image);
        // Only the data pointer is patched into the expected bytes. The build function needs no
        // patch, since finishing has to bring back the value the source already holds.
        const std::size_t selfAt = std::size_t(reinterpret_cast<hkUint8*>(&bridge.constraintData) - image);
        std::memcpy(expected.data() + selfAt, &self, sizeof(self));
        EXPECT_EQ(expected, std::vector<hkUint8>(image, image + c.size));
    }
    // Drops the path while the segment, a local of this test, is still alive.
    pointToPath.setPath(nullptr);
}
