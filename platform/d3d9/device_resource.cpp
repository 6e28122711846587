/*
 * Ties a created object to its device by registering its pool on construction and dropping the
 * same pool on destruction.
 */
#include "platform/d3d9/device_resource.h"
#include "platform/d3d9/device.h"

namespace platform::d3d9 {

DeviceLink::DeviceLink(Device& device, D3DPOOL pool) : device(device), pool(pool) { device.addResource(pool); }

// As a member of the DeviceResource base, the link is destroyed after the derived destructor has
// run, so that destructor can still use the device.
DeviceLink::~DeviceLink() { device.dropResource(pool); }

bool DeviceLink::activate() const { return device.makeCurrent(); }

} // namespace platform::d3d9
