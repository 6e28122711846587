#pragma once
// A group of rigid bodies, constraints, actions and phantoms handed around as one: what the world exports of its
// contents and what it adds and removes in one call, cloned into an independent copy or moved as a whole. Holds one
// reference on every object it lists.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Object/hkReferencedObject.h"

// Reported once for each constraint or action clone leaves out (see clone).
inline constexpr int HK_PHYSICS_SYSTEM_CLONE_SKIPPED_WARNING = 0x3A5F0C17;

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

    // A copy in no world: new bodies and phantoms, constraints and actions rewired to them. A constraint whose
    // entity B is in the system shares its data; one attached to anything else (null, the world's fixed body, a
    // body outside the system) gets a copy of the data and a null entity B, which a world fills with its fixed
    // body. A constraint whose entity A, or an action one of whose entities or phantoms, is not in the system has
    // nothing to be rewired to: it is left out with a Warning, as is a constraint whose data kind has no copy. An
    // action whose kind has no copy is listed as null.
    virtual hkpPhysicsSystem* clone() const;
    // Moves the whole system by the rigid transform: every body and shape phantom to transform x its pose, every
    // AABB phantom's box by its translation, and the world side of every constraint whose entity B is null (a data
    // shared by several of them moves once).
    void transform(const hkTransform& transform);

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
