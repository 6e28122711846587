#pragma once
// Ties one constraint data to two entities. While the instance is in a world its island owns it (`owner`) and its
// master entity keeps a record for it (`internal`) whose runtime block holds the solver results and motor words.
#include "Common/Base/Container/Array/hkSmallArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpConstraintData;
class hkpConstraintListener;
class hkpConstraintOwner;
class hkpEntity;
struct hkpConstraintInternal;
struct hkpModifierConstraintAtom;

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
};
