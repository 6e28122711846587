#pragma once
// Base of the GPU resources that live in the device's default pool. Each links itself into its display's
// list, so that the display can release them all before a device reset and create them again afterwards.
#include "framework/Core/ObjectBase.h"

struct IDirect3DDevice9;

namespace Game {

class Display;

class DisplayEvictable : public ObjectBase {
public:
    // Reference count 1, not valid, newest at the head of the display's list; holds a reference on the
    // display's device so that the device outlives every evictable.
    explicit DisplayEvictable(Display* display);
    // Leaves the display's list, unless the display went first and detached it; then gives back its device
    // reference.
    ~DisplayEvictable() override;
    DisplayEvictable(const DisplayEvictable&) = delete;
    DisplayEvictable& operator=(const DisplayEvictable&) = delete;

    const char* getTypeName() const override = 0;
    // Releases the device object; called before a device reset, only while valid.
    virtual void evict() = 0;
    // Creates the device object and sets valid when that worked; every derived constructor calls it (through
    // createUnlessReleased), and the display calls it again after every successful reset for each evictable
    // that is not valid.
    virtual void create() = 0;

    bool valid = false;
    Display* display; // null once the display has gone
    DisplayEvictable* next = nullptr;
    DisplayEvictable* prev = nullptr;

protected:
    // What derived constructors call: create at once, unless the display's evictables are released awaiting a
    // successful Reset. A device object made then would make that Reset fail; the restore creates it instead.
    void createUnlessReleased();

private:
    // The device referenced at construction, kept here so that it can be given back without the display.
    IDirect3DDevice9* heldDevice;
};

} // namespace Game
