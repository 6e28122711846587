#include "Collide/BroadPhase/hkpBroadPhaseHandle.h"

#include "Common/Base/System/Error/hkError.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<hkUint32> g_broadPhaseHandleSerials{1};

hkUint32 nextBroadPhaseHandleSerial() {
    return g_broadPhaseHandleSerials.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

hkpTypedBroadPhaseHandle::hkpTypedBroadPhaseHandle(int t)
    : type(static_cast<hkInt8>(t)), serial(nextBroadPhaseHandleSerial()) {}

hkpTypedBroadPhaseHandle::hkpTypedBroadPhaseHandle(void* owner, int t) : hkpTypedBroadPhaseHandle(t) {
    setOwner(owner);
}

hkpTypedBroadPhaseHandle::hkpTypedBroadPhaseHandle(const hkpTypedBroadPhaseHandle& other)
    : hkpBroadPhaseHandle(), type(other.type), ownerOffset(other.ownerOffset),
      objectQualityType(other.objectQualityType), collisionFilterInfo(other.collisionFilterInfo),
      serial(nextBroadPhaseHandleSerial()) {}

hkpTypedBroadPhaseHandle& hkpTypedBroadPhaseHandle::operator=(const hkpTypedBroadPhaseHandle& other) {
    // The id and serial belong to this handle's place in a broad phase, not to what it describes.
    type = other.type;
    ownerOffset = other.ownerOffset;
    objectQualityType = other.objectQualityType;
    collisionFilterInfo = other.collisionFilterInfo;
    return *this;
}

void hkpTypedBroadPhaseHandle::setOwner(void* owner) {
    const hkLong offset = static_cast<char*>(owner) - reinterpret_cast<char*>(this);
    // A distance that does not fit would point the pair dispatch at the wrong object.
    if (offset < -128 || offset > 127) {
        hkErrorMessage(hkError::MESSAGE_ASSERT, 0x5B1A0C21, "broad-phase handle too far from its owner", __FILE__,
                       __LINE__);
        std::abort();
    }
    ownerOffset = static_cast<hkInt8>(offset);
}
