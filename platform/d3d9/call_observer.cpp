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
    if (!deviceObserver())
        return;
    // A copy runs, so an observer that replaces or removes itself is not destroyed while it runs.
    const DeviceCallObserver running = deviceObserver();
    running(call);
}

} // namespace d3d9
} // namespace platform
