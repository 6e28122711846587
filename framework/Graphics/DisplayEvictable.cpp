/*
 * Keeps the display's doubly linked list correct as resources come and go, and gives each resource
 * a device reference of its own.
 */
#include "framework/Graphics/DisplayEvictable.h"
#include "framework/Graphics/Display.h"

namespace Game {

DisplayEvictable::DisplayEvictable(Display* owner) : display(owner), heldDevice(owner->getDevice()) {
    if (heldDevice)
        heldDevice->AddRef();
    next = display->evictableHead;
    if (next)
        next->prev = this;
    else
        display->evictableTail = this;
    display->evictableHead = this;
}

// create is virtual, so this belongs in the derived constructor's body; while the base constructor
// runs, the derived create cannot be reached yet.
void DisplayEvictable::createUnlessReleased() {
    if (!display->evictablesReleased)
        create();
}

DisplayEvictable::~DisplayEvictable() {
    if (display) {
        if (prev)
            prev->next = next;
        else
            display->evictableHead = next;
        if (next)
            next->prev = prev;
        else
            display->evictableTail = prev;
    }
    if (heldDevice)
        heldDevice->Release();
}

} // namespace Game
