#pragma once
// The managers of Direct3D resources hold the display's device as their entries' context, with one reference
// for as long as they live.
#include "framework/Graphics/Display.h"
#include "framework/Resources/ResourceManager.h"

namespace Game {

template <class T>
class DeviceResourceManager : public ResourceManager<T> {
public:
    explicit DeviceResourceManager(Display* display)
        : ResourceManager<T>(display ? display->getDevice() : nullptr) {
        if (IDirect3DDevice9* device = getDevice())
            device->AddRef();
    }
    // The device goes before the entries that the base destroys; each of them holds its own reference.
    ~DeviceResourceManager() override {
        if (IDirect3DDevice9* device = getDevice())
            device->Release();
    }

    IDirect3DDevice9* getDevice() const { return static_cast<IDirect3DDevice9*>(this->context); }
};

} // namespace Game
