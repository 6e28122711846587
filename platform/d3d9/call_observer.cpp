#include "platform/d3d9/call_observer.h"

#include <utility>

namespace platform {
namespace {

DeviceCallObserver& deviceObserver() {
    static DeviceCallObserver current;
    return current;
}

} // namespace

void setDeviceCallObserver(DeviceCallObserver replacement) {
    deviceObserver() = std::move(replacement);
}

namespace d3d9 {

bool deviceCallsObserved() {
    return static_cast<bool>(deviceObserver());
}

void reportDeviceCall(const DeviceCall& call) {
    if (deviceObserver())
        deviceObserver()(call);
}

} // namespace d3d9
} // namespace platform
