#pragma once
// Internal: the reference counting of the objects a device creates. Each holds a reference on its device, so
// the device and its OpenGL context outlive it, and makes the context current before its OpenGL objects go.
#include "platform/d3d9.h"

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

template <class Interface>
class DeviceResource : public Interface {
public:
    DeviceResource(Device& device, D3DPOOL pool) : link(device, pool) {}
    DeviceResource(const DeviceResource&) = delete;
    DeviceResource& operator=(const DeviceResource&) = delete;

    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        const ULONG remaining = --references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    ~DeviceResource() override = default;

    DeviceLink link;

private:
    ULONG references = 1;
};

} // namespace platform::d3d9
