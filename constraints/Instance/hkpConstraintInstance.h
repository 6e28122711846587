#pragma once
// Ties one constraint data to two entities. While the instance is in a world its island owns it (`owner`) and its
// master entity keeps a record for it (`internal`) whose runtime block holds the solver results and motor words.
#include "Common/Base/Container/Array/hkSmallArray.h"
#include "Common/Base/Math/Vector/hkVector4.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "constraints/Atom/hkpConstraintAtom.h"

class hkpConstraintData;
class hkpConstraintListener;
class hkpConstraintOwner;
class hkpEntity;
class hkpSimulationIsland;
class hkpWorld;
struct hkpConstraintBrokenEvent;
struct hkpConstraintInternal;

class hkpConstraintInstance : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    enum ConstraintPriority : hkUint8 {
        PRIORITY_INVALID = 0,
        PRIORITY_PSI = 1,
        PRIORITY_SIMPLIFIED_TOI_UNUSED = 2,
        PRIORITY_TOI = 3,
        PRIORITY_TOI_HIGHER = 4,
        PRIORITY_TOI_FORCED = 5,
    };
    enum InstanceType {
        TYPE_NORMAL = 0,
        TYPE_CHAIN = 1,
    };
    enum AddReferences {
        DO_NOT_ADD_REFERENCES = 0,
        DO_ADD_REFERENCES = 1,
    };
    enum CloningMode {
        CLONE_INSTANCES_ONLY = 0,
        CLONE_DATAS_WITH_MOTORS = 1,
    };
    enum OnDestructionRemapInfo : hkUint8 {
        ON_DESTRUCTION_REMAP = 0,
        ON_DESTRUCTION_REMOVE = 1,
        ON_DESTRUCTION_RESET_REMOVE = 2,
    };

    // The uid until a world gives one.
    static constexpr hkUint32 UNASSIGNED_UID = 0xFFFFFFF0u;

    // The form contact managers embed: no data, no entities, no references taken.
    explicit hkpConstraintInstance(ConstraintPriority p) : priority(p) {}
    // A loaded instance keeps its binding; what is not stored (owner, record, listeners, uid) starts as in a new one.
    explicit hkpConstraintInstance(hkFinishLoadedObjectFlag flag);
    // Takes a reference to entity A, to entity B when given, and to the data; A and the data must be given.
    hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data, ConstraintPriority p);
    // Tells its own listeners first, then releases the entities, frees the modifier chain and releases the data.
    ~hkpConstraintInstance() override;
    hkpConstraintInstance(const hkpConstraintInstance&) = delete;
    hkpConstraintInstance& operator=(const hkpConstraintInstance&) = delete;

    // A new instance between the given entities with this one's priority; the data is shared, or with
    // CLONE_DATAS_WITH_MOTORS copied with its motors where the kind owns motors.
    hkpConstraintInstance* clone(hkpEntity* entityA, hkpEntity* entityB, CloningMode mode) const;

    // Also the record's copy; the master's records are not re-sorted until the next addition.
    void setPriority(ConstraintPriority p);
    void replaceEntity(hkpEntity* oldEntity, hkpEntity* newEntity);

    // Enabled while the chain holds no ignore modifier. Outside a world these edit the chain alone.
    bool isEnabled() const;
    void enable();
    void disable();
    void setEnabled(bool enabled);
    // Scales the bodies' inverse masses and inertias in the solver; creates the mass changer when missing.
    void setMassChangerFactors(const hkVector4& factorA, const hkVector4& factorB);

    // Entity A's island, or entity B's when A is fixed.
    hkpSimulationIsland* getSimulationIsland() const;
    // The data's pivots moved by the entities' current transforms.
    void getPivotsInWorld(hkVector4& pivotAOut, hkVector4& pivotBOut) const;

    // Fills the first free slot, else appends.
    void addConstraintListener(hkpConstraintListener* listener);
    // Nulls the listener's slot (firing compacts the list later) and returns its index; -1 when not registered.
    int removeConstraintListener(hkpConstraintListener* listener);

    // Empty entity slots take the fixed body of the other entity's world while the instance is in it.
    void setNullEntitiesToFixedBody();
    void releaseFixedBodyEntities(hkpWorld* world);

    // Takes the instance out of the entity's world at once when it is in one.
    virtual void entityRemovedCallback(hkpEntity* entity);
    virtual InstanceType getType() const { return TYPE_NORMAL; }

    hkpConstraintData* getData() const { return data; }
    hkpConstraintInternal* getInternal() const { return internal; }
    hkpEntity* getEntityA() const { return entities[0]; }
    hkpEntity* getEntityB() const { return entities[1]; }

    hkpConstraintOwner* owner = nullptr;                      // the island (or a deferring owner) while in a world
    hkpConstraintData* data = nullptr;                        // one reference
    hkpModifierConstraintAtom* constraintModifiers = nullptr; // head of the modifier chain
    hkpEntity* entities[2] = {nullptr, nullptr};              // one reference each
    hkUint8 priority = PRIORITY_INVALID;                      // ConstraintPriority
    hkBool wantRuntime = true;
    hkUint8 destructionRemapInfo = ON_DESTRUCTION_REMAP; // OnDestructionRemapInfo
    hkSmallArray<hkpConstraintListener*> listeners;
    const char* name = nullptr; // not owned
    hkUlong userData = 0;
    hkpConstraintInternal* internal = nullptr; // the master entity's record while in an island
    hkUint32 uid = UNASSIGNED_UID;

private:
    struct LoadedBinding;
    hkpConstraintInstance(hkFinishLoadedObjectFlag flag, const LoadedBinding& loaded);
};

// The modifier chain sits in front of the data's own atoms; the first atom of a type below the modifiers ends it.
hkpModifierConstraintAtom* hkpFindModifier(const hkpConstraintInstance* instance, hkpConstraintAtom::AtomType type);
// The modifier whose child is the data's atoms, or null without modifiers.
hkpModifierConstraintAtom* hkpFindLastModifier(const hkpConstraintInstance* instance);
// Links the modifier into the chain (the instance owns it from now on) and, in a world, counts its solver figures.
void hkpAddModifier(hkpConstraintInstance* instance, hkpConstraintOwner* owner, hkpModifierConstraintAtom* modifier);
// Unlinks and frees the first modifier of the type; nothing when there is none. owner may be null outside a world.
void hkpRemoveModifier(hkpConstraintInstance* instance, hkpConstraintOwner* owner, hkpConstraintAtom::AtomType type);
// Points the chain (or the record) at the data's atoms after they moved.
void hkpRelinkConstraintAtoms(hkpConstraintInstance* instance, const hkpConstraintAtom* oldAtoms,
                              hkpConstraintAtom* newAtoms, int newSize);

// The instance's own listeners, last first; a listener may remove itself while it is called.
void hkpFireInstanceConstraintAdded(hkpConstraintInstance* instance);
void hkpFireInstanceConstraintRemoved(hkpConstraintInstance* instance);
void hkpFireInstanceConstraintDeleted(hkpConstraintInstance* instance);
void hkpFireInstanceConstraintBroken(const hkpConstraintBrokenEvent& event);
void hkpFireInstanceConstraintRepaired(const hkpConstraintBrokenEvent& event);
// Drops the null slots, keeping the order of the others.
void hkpCompactConstraintListeners(hkSmallArray<hkpConstraintListener*>& listeners);
