#include "Dynamics/World/hkpPhysicsSystem.h"

#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "constraints/Instance/hkpConstraintInstance.h"

namespace {

template <typename T> void physicsSystemAdd(hkArray<T*>& array, T* object) {
    if (!object)
        return;
    object->addReference();
    array.pushBack(object);
}

template <typename T> void physicsSystemRemove(hkArray<T*>& array, int index) {
    if (array[index])
        array[index]->removeReference();
    array.removeAt(index);
}

template <typename T> void physicsSystemRelease(hkArray<T*>& array) {
    for (T* object : array) {
        if (object)
            object->removeReference();
    }
    array.clear();
}

} // namespace

hkpPhysicsSystem::~hkpPhysicsSystem() {
    removeAll();
}

void hkpPhysicsSystem::addRigidBody(hkpRigidBody* body) {
    physicsSystemAdd(rigidBodies, body);
}

void hkpPhysicsSystem::addPhantom(hkpPhantom* phantom) {
    physicsSystemAdd(phantoms, phantom);
}

void hkpPhysicsSystem::addConstraint(hkpConstraintInstance* constraint) {
    physicsSystemAdd(constraints, constraint);
}

void hkpPhysicsSystem::addAction(hkpAction* action) {
    physicsSystemAdd(actions, action);
}

void hkpPhysicsSystem::removeRigidBody(int index) {
    physicsSystemRemove(rigidBodies, index);
}

void hkpPhysicsSystem::removePhantom(int index) {
    physicsSystemRemove(phantoms, index);
}

void hkpPhysicsSystem::removeConstraint(int index) {
    physicsSystemRemove(constraints, index);
}

void hkpPhysicsSystem::removeAction(int index) {
    physicsSystemRemove(actions, index);
}

void hkpPhysicsSystem::removeAll() {
    physicsSystemRelease(rigidBodies);
    physicsSystemRelease(phantoms);
    physicsSystemRelease(constraints);
    physicsSystemRelease(actions);
}
