#pragma once
// The simulated world object: a surface material, the constraints it takes part in, its island, an inline motion
// (rebuilt in place as the class its motion type asks for), listener lists, actions and an optional local frame.
#include "Common/Base/Container/Array/hkSmallArray.h"
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"
#include "Dynamics/Action/hkpActionTicket.h"
#include "Dynamics/Action/hkpLeftOutNote.h"
#include "Dynamics/Common/hkpMaterial.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/Motion/Rigid/hkpKeyframedRigidMotion.h"
#include "Dynamics/World/hkpWorldObject.h"

#include <new>

class hkpConstraintInstance;
class hkpContactMgr;
class hkpSimulationIsland;

// No member defaults, so that a loaded entity keeps what it stored.
struct hkpEntitySpuCollisionCallback {
    void* util;
    hkUint16 capacity;
    hkUint8 eventFilter; // SPU_SEND_CONTACT_POINT_ADDED_OR_PROCESS (3) for a new entity
    hkUint8 userFilter;
};

// Created on first use; its size is the compiler's (two small arrays).
struct hkpEntityExtendedListeners {
    hkSmallArray<hkpEntityActivationListener*> activationListeners;
    hkSmallArray<hkpEntityListener*> entityListeners;
};

class alignas(16) hkpEntity : public hkpWorldObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_RIGID_BODY)

    enum SpuCollisionCallbackEventFilter {
        SPU_SEND_NONE = 0,
        SPU_SEND_CONTACT_POINT_ADDED = 1,
        SPU_SEND_CONTACT_POINT_PROCESS = 2,
        SPU_SEND_CONTACT_POINT_REMOVED = 4,
        SPU_SEND_CONTACT_POINT_ADDED_OR_PROCESS = 3,
    };

    // The motion storage holds a keyframed-like placeholder until the body builds the real motion.
    explicit hkpEntity(const hkpShape* shape);
    // A loaded entity: its constraint, listener and action lists start empty; a finishing load also rebuilds its
    // motion as the class of its stored type (an unknown type keeps the placeholder class).
    explicit hkpEntity(hkFinishLoadedObjectFlag flag);
    ~hkpEntity() override;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    hkMotionState* getMotionState() override { return nullptr; }
    // Frees arrays that are empty (or hold only null listeners), for entities whose memory the heap does not own.
    virtual void deallocateInternalArrays();

    // Asks the island to become active; nothing outside a world, for a fixed motion or an island already active.
    void activate();
    // Asks the island to become inactive; nothing without an island or for an island already inactive.
    void deactivate();
    void requestActivation();
    void requestDeactivation();
    bool isActive() const;

    // A listener goes into the first null slot, else at the end; removal writes null (an unregistered listener is
    // ignored).
    void addCollisionListener(hkpCollisionListener* listener);
    void removeCollisionListener(hkpCollisionListener* listener);
    void addEntityListener(hkpEntityListener* listener);
    void removeEntityListener(hkpEntityListener* listener);
    void addActivationListener(hkpEntityActivationListener* listener);
    void removeActivationListener(hkpEntityActivationListener* listener);

    int getNumConstraints() const { return constraintsMaster.getSize() + constraintsSlave.getSize(); }
    // Masters first, then slaves.
    hkpConstraintInstance* getConstraint(int index) const;
    void getAllConstraints(hkArray<hkpConstraintInstance*>& constraintsOut) const;
    // The contact manager of the first collision entry whose partner is other's collidable, or null.
    hkpContactMgr* findContactMgrTo(const hkpEntity* other) const;
    // Fixed entities only: orders the slave constraints by instance uid, then by the other entity's uid, so that
    // the order no longer depends on the order of additions, and tells each master record its new slot.
    void sortConstraintsSlavesDeterministically();

    // Sets up the child-shape box cache for a collection (or, for a moving body, a tree) shape in a world.
    void setCachedShapeData(hkpWorld* world, const hkpShape* shape);
    void recalcAabbInWorld();

    hkpMotion* getMotion() { return std::launder(reinterpret_cast<hkpMotion*>(motion)); }
    const hkpMotion* getMotion() const { return std::launder(reinterpret_cast<const hkpMotion*>(motion)); }
    hkpSimulationIsland* getSimulationIsland() const { return simulationIsland; }
    hkUint32 getUid() const { return uid; }
    const hkpMaterial& getMaterial() const { return material; }

    hkpMaterial material;
    // A contact-impulse limiter that is also one of this entity's collision listeners; deleted with the entity.
    hkpCollisionListener* limitContactImpulseUtil;
    hkReal damageMultiplier;
    void* breakableBody;
    hkUint32 solverData;
    hkUint16 storageIndex;
    hkUint16 processContactCallbackDelay;
    const hkSmallArray<hkpConstraintInternal>& getConstraintMasters() const { return constraintsMaster; }
    const hkArray<hkpConstraintInstance*>& getConstraintSlaves() const { return constraintsSlave; }

    hkSmallArray<hkpConstraintInternal> constraintsMaster;
    hkArray<hkpConstraintInstance*> constraintsSlave;
    hkArray<hkUint8> constraintRuntime;
    hkpSimulationIsland* simulationIsland;
    hkInt8 autoRemoveLevel;
    hkUint8 numUserDatasInContactPointProperties;
    hkUint32 uid;
    hkpEntitySpuCollisionCallback spuCollisionCallback;
    hkpEntityExtendedListeners* extendedListeners;
    // The ticket of the body's construction; a body built fixed or keyframed rests since then. Each of this and
    // leftOutNotes fills a padding hole of the native layout, so a stored entity keeps its size.
    hkUint64 builtTicket = hkpNextActionTicket();
    // Storage of the motion object: every motion class is built here in place.
    alignas(16) unsigned char motion[sizeof(hkpMaxSizeMotion)];
    hkSmallArray<hkpCollisionListener*> collisionListeners;
    hkSmallArray<hkpAction*> actions;
    hkLocalFrame* localFrame;
    // What the worlds keep of the body for the actions that may have left it out, first of a list.
    hkpLeftOutNote* leftOutNotes = nullptr;

protected:
    // Destroys the motion in place (releasing a saved motion) and returns its storage.
    void* destroyMotion();
    hkpEntityExtendedListeners* getOrCreateExtendedListeners();
};
