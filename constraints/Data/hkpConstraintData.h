#pragma once
// The base of every constraint kind. A kind describes itself to the solver as a list of atoms; its info says how
// many Jacobian bytes, solver results and temporaries that list needs, its runtime info how big the runtime block
// is that every instance of it gets while in a world (the block starts with the rows' solver results).
#include "Common/Base/Object/hkReferencedObject.h"

class hkpConstraintInstance;
struct hkpConstraintAtom;
struct hkpSolverResult;
struct hkpSolverStepInput;

// The solver's size figures of one constraint, and its atom list.
struct hkpConstraintInfo {
    hkInt32 maxSizeOfSchema = 0; // largest Jacobian block it may write at once (bytes); 0 for plain atom lists
    hkInt32 sizeOfSchemas = 0;   // Jacobian bytes, header included
    hkInt32 numSolverResults = 0;
    hkInt32 numSolverElemTemps = 0;
    const hkpConstraintAtom* atoms = nullptr;
    hkInt32 sizeOfAllAtoms = 0; // bytes of the atom list
};

struct hkpConstraintRuntimeInfo {
    hkInt32 sizeOfRuntime = 0; // bytes
    hkInt32 numSolverResults = 0;
};

class hkpConstraintData : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    enum ConstraintType {
        CONSTRAINT_TYPE_BALLANDSOCKET = 0,
        CONSTRAINT_TYPE_HINGE = 1,
        CONSTRAINT_TYPE_LIMITEDHINGE = 2,
        CONSTRAINT_TYPE_POINTTOPATH = 3,
        CONSTRAINT_TYPE_PRISMATIC = 6,
        CONSTRAINT_TYPE_RAGDOLL = 7,
        CONSTRAINT_TYPE_STIFFSPRING = 8,
        CONSTRAINT_TYPE_WHEEL = 9,
        CONSTRAINT_TYPE_GENERIC = 10,
        CONSTRAINT_TYPE_CONTACT = 11,
        CONSTRAINT_TYPE_BREAKABLE = 12,
        CONSTRAINT_TYPE_MALLEABLE = 13,
        CONSTRAINT_TYPE_POINTTOPLANE = 14,
        CONSTRAINT_TYPE_PULLEY = 15,
        CONSTRAINT_TYPE_ROTATIONAL = 16,
        CONSTRAINT_TYPE_HINGE_LIMITS = 18,
        CONSTRAINT_TYPE_RAGDOLL_LIMITS = 19,
        CONSTRAINT_TYPE_CUSTOM = 20,
        BEGIN_CONSTRAINT_CHAIN_TYPES = 100,
        CONSTRAINT_TYPE_STIFF_SPRING_CHAIN = 100,
        CONSTRAINT_TYPE_BALL_SOCKET_CHAIN = 101,
        CONSTRAINT_TYPE_POWERED_CHAIN = 102,
    };

    hkpConstraintData() : userData(0) {}
    explicit hkpConstraintData(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}

    virtual void setMaximumLinearImpulse(hkReal maxImpulse);
    // 3.40282e38 unless the kind holds a ball-and-socket atom (N s).
    virtual hkReal getMaximumLinearImpulse() const;
    virtual void setBodyToNotify(int bodyIndex);
    // 255: no body is told.
    virtual hkUint8 getNotifiedBodyIndex() const;
    virtual bool isValid() const = 0;
    virtual ConstraintType getType() const = 0;
    virtual void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const = 0;
    // The solver results start the runtime block.
    virtual hkpSolverResult* getSolverResults(void* runtime) const;
    // Zeroes the block.
    virtual void initRuntime(hkpConstraintInstance* instance, void* runtime, int runtimeSize) const;
    // Kinds whose atom list is a bridge build their records here.
    virtual void buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const;
    virtual bool wantsSetupCallback() const;
    virtual void setupCallback(const hkpSolverStepInput& input);
    virtual void getConstraintInfo(hkpConstraintInfo& infoOut) const = 0;

    // Set by the constructors only: the finishing one keeps what was loaded.
    hkUlong userData; // free for the user; wide enough for a pointer
};

// The size accounting over an atom list: what its Jacobian records, solver results and temporaries take. A contact
// atom in first place is counted alone from its points; otherwise the walk counts every atom up to the list's end
// and stops early at a bridge or a modifier, whose builders count for themselves, and at a type no plain list holds.
void hkpGetConstraintInfoFromAtoms(const hkpConstraintAtom* atoms, int sizeOfAllAtoms, hkpConstraintInfo& infoOut);
