#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include "Common/Base/System/Error/hkError.h"

#include <atomic>

namespace {
constexpr int GSK_TIME_OF_IMPACT_MISSING_ID = 0x6B7A1F03;
std::atomic<bool> gskTimeOfImpactReported{false};
} // namespace

void hkpGskCheckTimeOfImpact(const hkpAgent3ProcessInput&, hkReal, hkReal, hkReal, hkpGskCache&, const hkVector4&,
                             hkpProcessCollisionOutput&) {
    if (!gskTimeOfImpactReported.exchange(true)) {
        hkErrorMessage(hkError::MESSAGE_ERROR, GSK_TIME_OF_IMPACT_MISSING_ID,
                       "Continuous collision of convex pairs is not available: no time of impact is reported", __FILE__,
                       __LINE__);
    }
}
