#pragma once
// Internal: the reference counting of the objects a device creates. Each holds a reference on its device, so
// the device and its OpenGL context outlive it, and makes the context current before its OpenGL objects go.
#include "platform/d3d9.h"
#include "platform/ref_counted.h"

namespace platform::d3d9 {

class Device;

// Keeps the device alive and counts the resources of the default pool, which a Reset requires to be gone.
class DeviceLink {
public:
    DeviceLink(Device& device, D3DPOOL pool);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    Device& device;
    // Makes the device's context current; false once its window is gone.
    bool activate() const;

private:
    D3DPOOL pool;
};

template <class Interface> class DeviceResource : public RefCounted<Interface> {
public:
    DeviceResource(Device& device, D3DPOOL pool) : link(device, pool) {}

protected:
    ~DeviceResource() override = default;

    DeviceLink link;
};

} // namespace platform::d3d9
