#pragma once
// A group of rigid bodies, constraints, actions and phantoms handed around as one: what the world exports of its
// contents and what it adds and removes in one call. Holds one reference on every object it lists.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpAction;
class hkpConstraintInstance;
class hkpPhantom;
class hkpRigidBody;

class hkpPhysicsSystem : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    hkpPhysicsSystem() = default;
    ~hkpPhysicsSystem() override;
    hkpPhysicsSystem(const hkpPhysicsSystem&) = delete;
    hkpPhysicsSystem& operator=(const hkpPhysicsSystem&) = delete;

    // A null object is ignored.
    void addRigidBody(hkpRigidBody* body);
    void addPhantom(hkpPhantom* phantom);
    void addConstraint(hkpConstraintInstance* constraint);
    void addAction(hkpAction* action);
    // Release the element; the last one takes its slot.
    void removeRigidBody(int index);
    void removePhantom(int index);
    void removeConstraint(int index);
    void removeAction(int index);
    // Releases every object: bodies, phantoms, constraints, then actions.
    void removeAll();

    const hkArray<hkpRigidBody*>& getRigidBodies() const { return rigidBodies; }
    const hkArray<hkpConstraintInstance*>& getConstraints() const { return constraints; }
    const hkArray<hkpAction*>& getActions() const { return actions; }
    const hkArray<hkpPhantom*>& getPhantoms() const { return phantoms; }
    bool isActive() const { return active; }
    void setActive(bool a) { active = a; }

    hkArray<hkpRigidBody*> rigidBodies;
    hkArray<hkpConstraintInstance*> constraints;
    hkArray<hkpAction*> actions; // an entry may be null
    hkArray<hkpPhantom*> phantoms;
    const char* name = nullptr; // not owned
    hkUlong userData = 0;
    hkBool active = true;
};
