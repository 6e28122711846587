// The world's listener registration. The world holds no reference on a listener. Removal writes null into the
// first slot holding it, so that a firing in progress keeps its indices; the next firing compacts the array.
#include "Dynamics/World/hkpWorld.h"

namespace {

// Clears the first slot whose pointer equals the listener and stops there, leaving the array's
// size and the other slots alone. With A, B, A registered, removing A gives null, B, A, so the
// second A goes on being listed until a further removal. A listener that is not in the array
// changes nothing.
template <typename T> void worldListenersRemove(hkArray<T*>& listeners, T* listener) {
    for (int i = 0; i < listeners.getSize(); ++i) {
        if (listeners[i] == listener) {
            listeners[i] = nullptr;
            return;
        }
    }
}

} // namespace

// Nothing checks for an earlier registration: adding the same listener twice gives it two slots,
// and it then takes two removals to be rid of it.
void hkpWorld::addActionListener(hkpActionListener* listener) {
    // Appending may move the array to larger storage, so code walking it while listeners can be
    // added must go by index and not hold a pointer to a slot.
    actionListeners.pushBack(listener);
}

void hkpWorld::removeActionListener(hkpActionListener* listener) {
    worldListenersRemove(actionListeners, listener);
}

void hkpWorld::addEntityListener(hkpEntityListener* listener) {
    entityListeners.pushBack(listener);
}

// The array stores the bare pointer, so a listener has to be removed here before it is destroyed.
void hkpWorld::removeEntityListener(hkpEntityListener* listener) {
    worldListenersRemove(entityListeners, listener);
}

void hkpWorld::addPhantomListener(hkpPhantomListener* listener) {
    phantomListeners.pushBack(listener);
}

void hkpWorld::removePhantomListener(hkpPhantomListener* listener) {
    worldListenersRemove(phantomListeners, listener);
}

void hkpWorld::addConstraintListener(hkpConstraintListener* listener) {
    constraintListeners.pushBack(listener);
}

// The array does not shrink here, so a size above zero does not prove that a listener is still
// registered.
void hkpWorld::removeConstraintListener(hkpConstraintListener* listener) {
    worldListenersRemove(constraintListeners, listener);
}

void hkpWorld::addWorldDeletionListener(hkpWorldDeletionListener* listener) {
    worldDeletionListeners.pushBack(listener);
}

void hkpWorld::removeWorldDeletionListener(hkpWorldDeletionListener* listener) {
    worldListenersRemove(worldDeletionListeners, listener);
}

// Registration is separate for each kind of listener: an object that implements several of these
// interfaces must be added, and later removed, once per interface.
void hkpWorld::addIslandActivationListener(hkpIslandActivationListener* listener) {
    islandActivationListeners.pushBack(listener);
}

void hkpWorld::removeIslandActivationListener(hkpIslandActivationListener* listener) {
    worldListenersRemove(islandActivationListeners, listener);
}

// A null slot left by a removal is not reused. With A and B listed, removing A and adding it again
// gives null, B, A, so A now comes after B.
void hkpWorld::addWorldPostSimulationListener(hkpWorldPostSimulationListener* listener) {
    worldPostSimulationListeners.pushBack(listener);
}

void hkpWorld::removeWorldPostSimulationListener(hkpWorldPostSimulationListener* listener) {
    worldListenersRemove(worldPostSimulationListeners, listener);
}

void hkpWorld::addWorldPostIntegrateListener(hkpWorldPostIntegrateListener* listener) {
    worldPostIntegrateListeners.pushBack(listener);
}

void hkpWorld::removeWorldPostIntegrateListener(hkpWorldPostIntegrateListener* listener) {
    worldListenersRemove(worldPostIntegrateListeners, listener);
}

void hkpWorld::addWorldPostCollideListener(hkpWorldPostCollideListener* listener) {
    worldPostCollideListeners.pushBack(listener);
}

void hkpWorld::removeWorldPostCollideListener(hkpWorldPostCollideListener* listener) {
    worldListenersRemove(worldPostCollideListeners, listener);
}

void hkpWorld::addIslandPostIntegrateListener(hkpIslandPostIntegrateListener* listener) {
    islandPostIntegrateListeners.pushBack(listener);
}

void hkpWorld::removeIslandPostIntegrateListener(hkpIslandPostIntegrateListener* listener) {
    worldListenersRemove(islandPostIntegrateListeners, listener);
}

void hkpWorld::addIslandPostCollideListener(hkpIslandPostCollideListener* listener) {
    islandPostCollideListeners.pushBack(listener);
}

void hkpWorld::removeIslandPostCollideListener(hkpIslandPostCollideListener* listener) {
    worldListenersRemove(islandPostCollideListeners, listener);
}

void hkpWorld::addCollisionListener(hkpCollisionListener* listener) {
    collisionListeners.pushBack(listener);
}

// Slots are matched by address, so the pointer given must be the same base pointer that was
// registered.
void hkpWorld::removeCollisionListener(hkpCollisionListener* listener) {
    worldListenersRemove(collisionListeners, listener);
}

void hkpWorld::addContactImpulseLimitBreachedListener(hkpContactImpulseLimitBreachedListener* listener) {
    contactImpulseLimitBreachedListeners.pushBack(listener);
}

void hkpWorld::removeContactImpulseLimitBreachedListener(hkpContactImpulseLimitBreachedListener* listener) {
    worldListenersRemove(contactImpulseLimitBreachedListeners, listener);
}
