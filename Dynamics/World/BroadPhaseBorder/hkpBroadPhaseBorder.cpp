#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"

#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Phantom/hkpPhantom.h"

// The six face phantoms that detect crossings join the border with the world's phantom types; until then the border
// only records its reaction.
hkpBroadPhaseBorder::hkpBroadPhaseBorder(hkpWorld* w, int t, bool postpone)
    : world(w), phantoms{}, type(t), postponeAndSortCallbacks(postpone) {}

hkpBroadPhaseBorder::~hkpBroadPhaseBorder() {
    for (hkpPhantom*& phantom : phantoms) {
        if (phantom)
            phantom->removeReference();
        phantom = nullptr;
    }
    for (hkpEntity* entity : entitiesCrossingBorder)
        entity->removeReference();
}

void hkpBroadPhaseBorder::maxPositionExceededCallback(hkpEntity*) {}

void hkpBroadPhaseBorder::deactivate() {
    world = nullptr;
}
