/*
 * Implements an entity's life: building it fresh or over a loaded image, waking and resting its
 * island, its listeners, constraint lookups, cached child boxes and memory release. The motion
 * lives in a buffer inside the entity, so it is constructed in place and destroyed by hand.
 * Activation changes go through the request methods, which queue an operation while the world is
 * locked and otherwise act at once. Rarely needed listener lists sit in a separate block that is
 * allocated on first use and freed when both lists hold nothing.
 */
#include "Dynamics/Entity/hkpEntity.h"

#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/Motion/Rigid/hkpBoxMotion.h"
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <bit>

namespace {

// The value that makes the next deactivation test pass (the largest float below the maximum).
const hkReal entityDeactivationPassEnergy = std::bit_cast<hkReal>(0x7F7FFFEEu);

// Fills the first empty slot before growing the array, so listeners are not kept in the order they
// were added: adding D to A, null, C gives A, D, C. Duplicates are not checked for.
template <typename T> void entityAddListener(hkSmallArray<T*>& listeners, T* listener) {
    for (T*& slot : listeners) {
        if (!slot) {
            slot = listener;
            return;
        }
    }
    listeners.pushBack(listener);
}

// Empties the slot instead of closing the gap, so the other listeners keep their indices and the
// array does not shrink. Only the first match goes: a listener added twice stays once. An unknown
// listener changes nothing.
template <typename T> void entityRemoveListener(hkSmallArray<T*>& listeners, T* listener) {
    for (T*& slot : listeners) {
        if (slot == listener) {
            slot = nullptr;
            return;
        }
    }
}

// Removal leaves null slots behind, so a list without listeners can still have a size above zero.
// An empty array counts as all null too.
template <typename T> bool entityAllNull(const hkSmallArray<T*>& listeners) {
    for (T* slot : listeners) {
        if (slot)
            return false;
    }
    return true;
}

// Frees the storage of an array and leaves it empty and unowned, its other flag bits kept.
template <typename Array> void entityReleaseStorage(Array& array, int elementSize) {
    // The flags are saved before the storage goes, with the capacity and ownership bits masked
    // out. A two-byte size field marks a small array, which has its own free function.
    const int flags = array.getCapacityAndFlags() & ~(Array::CAPACITY_MASK | Array::DONT_DEALLOCATE_FLAG);
    if constexpr (sizeof(array.m_size) == 2)
        hkSmallArrayFreeStorage(array, elementSize);
    else
        hkArrayFreeStorage(array, elementSize);
    array.m_data = nullptr;
    array.m_size = 0;
    // With capacity 0 the next addition has to allocate, and the flag keeps a later destructor
    // from freeing the null data pointer.
    array.m_capacityAndFlags = static_cast<decltype(array.m_capacityAndFlags)>(flags | Array::DONT_DEALLOCATE_FLAG);
}

bool entityIsFixed(const hkpEntity& entity) {
    return entity.getMotion()->type == hkpMotion::MOTION_FIXED;
}

} // namespace

// A new entity starts outside any world, with no island and with placeholder indices and uid. Its
// motion is built in place with zero position and identity rotation.
hkpEntity::hkpEntity(const hkpShape* shape)
    : hkpWorldObject(shape, BROAD_PHASE_ENTITY), limitContactImpulseUtil(nullptr), damageMultiplier(1.0f),
      breakableBody(nullptr), solverData(0), storageIndex(0xFFFF), processContactCallbackDelay(0xFFFF),
      simulationIsland(nullptr), autoRemoveLevel(0), numUserDatasInContactPointProperties(0), uid(0xFFFFFFFFu),
      extendedListeners(nullptr), localFrame(nullptr) {
    material.responseType = hkpMaterial::RESPONSE_SIMPLE_CONTACT;
    material.friction = 0.5f;
    material.restitution = 0.4f;
    spuCollisionCallback.util = nullptr;
    spuCollisionCallback.capacity = 0;
    spuCollisionCallback.eventFilter = SPU_SEND_CONTACT_POINT_ADDED_OR_PROCESS;
    spuCollisionCallback.userFilter = 1;
    new (motion) hkpMaxSizeMotion(hkVector4::getZero(), hkQuaternion::getIdentity());
}

// Runs over an object whose bytes are already loaded. When the flag is not finishing, the motion
// is left as it is.
hkpEntity::hkpEntity(hkFinishLoadedObjectFlag flag) : hkpWorldObject(flag) {
    if (!flag.m_finishing)
        return;
    // The stored motion is read as raw data here. Its type has to be read before the in-place
    // construction, because it decides which class is built over the buffer.
    hkpMotion* stored = std::launder(reinterpret_cast<hkpMotion*>(motion));
    // Replaces whatever gravity factor was loaded, for every motion type.
    stored->gravityFactor = 0x3F80;
    switch (stored->type) {
    case hkpMotion::MOTION_SPHERE_INERTIA:
        new (motion) hkpSphereMotion(flag);
        break;
    case hkpMotion::MOTION_BOX_INERTIA:
        new (motion) hkpBoxMotion(flag);
        break;
    case hkpMotion::MOTION_KEYFRAMED:
        new (motion) hkpKeyframedRigidMotion(flag);
        break;
    case hkpMotion::MOTION_FIXED:
        new (motion) hkpFixedRigidMotion(flag);
        break;
    case hkpMotion::MOTION_THIN_BOX_INERTIA:
        new (motion) hkpThinBoxMotion(flag);
        break;
    case hkpMotion::MOTION_CHARACTER:
        new (motion) hkpCharacterMotion(flag);
        break;
    // Types without a case of their own are finished as the general motion.
    default:
        new (motion) hkpMaxSizeMotion(flag);
        break;
    }
}

// Ends the motion's life but keeps its buffer, and returns it so that another motion can be
// constructed there. Until that happens getMotion() must not be used.
void* hkpEntity::destroyMotion() {
    getMotion()->~hkpMotion();
    return motion;
}

hkpEntity::~hkpEntity() {
    hkpDropLeftOutNotes(this);
    // The utility is also a collision listener, so it is taken off the list before it is deleted.
    // Otherwise the list would hold a dangling pointer while the deletion callback below runs.
    if (limitContactImpulseUtil) {
        removeCollisionListener(limitContactImpulseUtil);
        delete limitContactImpulseUtil;
        limitContactImpulseUtil = nullptr;
    }
    // Fired while the listener block, local frame and motion still exist, so listeners can look at
    // the entity. Everything they might reach is torn down after this.
    hkpFireEntityDeletedOnEntity(this);
    if (extendedListeners) {
        // The block came from allocateChunk with an in-place construction, so it needs an explicit
        // destructor call and a deallocation with the same size and memory class.
        extendedListeners->~hkpEntityExtendedListeners();
        hkThreadMemory::getInstance().deallocateChunk(extendedListeners, sizeof(hkpEntityExtendedListeners),
                                                      HK_MEMORY_CLASS_BASE);
        extendedListeners = nullptr;
    }
    if (localFrame)
        localFrame->removeReference();
    destroyMotion();
}

// Most code paths test the pointer first; calling this is what makes the block exist. The pointer
// stays valid until deallocateInternalArrays or the destructor frees the block.
hkpEntityExtendedListeners* hkpEntity::getOrCreateExtendedListeners() {
    if (!extendedListeners) {
        void* block =
            hkThreadMemory::getInstance().allocateChunk(sizeof(hkpEntityExtendedListeners), HK_MEMORY_CLASS_BASE);
        extendedListeners = new (block) hkpEntityExtendedListeners();
    }
    return extendedListeners;
}

// Does nothing if the island already wants to be active, the entity is fixed or there is no world.
// It takes effect at once without checking the world's lock; requestActivation does that check.
void hkpEntity::activate() {
    if ((simulationIsland && simulationIsland->wantsActive) || entityIsFixed(*this) || !world)
        return;
    hkpMotion* m = getMotion();
    // Both inactivity counts restart at zero, so frames counted before the wake-up do not count
    // towards the next rest. Only this entity's motion is reset, although its whole island is
    // marked active.
    m->deactivationNumInactiveFrames[0] = m->deactivationNumInactiveFrames[1] = 0;
    hkpWorldOperationUtil::markIslandActive(world, simulationIsland);
    m->setDeactivationSelectBits(world->solverInfo.deactivationSelectFlags[0],
                                 world->solverInfo.deactivationSelectFlags[1],
                                 world->solverInfo.deactivationFrameCounter);
}

// Puts the whole island to rest, not just this entity. An entity without an island, or in one that
// is already inactive, is left alone.
void hkpEntity::deactivate() {
    if (!simulationIsland || !simulationIsland->wantsActive)
        return;
    // A pending or possible split is carried out first, so that bodies no longer connected to this
    // entity need not be put to rest with it.
    if (simulationIsland->splitRequested || simulationIsland->sparse) {
        simulationIsland->sparse = 0;
        simulationIsland->splitRequested = 1;
        const hkReal minSize = world->minDesiredIslandSize;
        // The minimum island size is zero only during this split. It is put back right after, so
        // that later splits see the configured value.
        world->minDesiredIslandSize = 0.0f;
        hkpWorldOperationUtil::splitSimulationIsland(world, simulationIsland);
        world->minDesiredIslandSize = minSize;
    }
    // The island is read from the member again, since the split may have moved this entity to
    // another one. Both reference slots of each body get the passing energy, so the tests agree
    // with the forced rest.
    for (hkpEntity* e : simulationIsland->entities) {
        hkpMotion* m = e->getMotion();
        m->deactivationRefPosition[0](3) = entityDeactivationPassEnergy;
        m->deactivationRefPosition[1](3) = entityDeactivationPassEnergy;
    }
    hkpWorldOperationUtil::markIslandInactive(world, simulationIsland);
}

// While critical operations are locked the request is queued with this entity as its object, and
// the state does not change before the call returns. Outside a world it falls through to
// activate(), which then does nothing.
void hkpEntity::requestActivation() {
    if (world && world->areCriticalOperationsLocked()) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_ACTIVATE_ENTITY);
        op.objects.object = this;
        world->queueOperation(op);
        return;
    }
    activate();
}

// Follows the same path as requestActivation: queued under a lock, otherwise carried out
// immediately. Callers must not expect isActive() to change at once.
void hkpEntity::requestDeactivation() {
    if (world && world->areCriticalOperationsLocked()) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_DEACTIVATE_ENTITY);
        op.objects.object = this;
        world->queueOperation(op);
        return;
    }
    deactivate();
}

// Reports the state the island wants, which activate() and deactivate() test as well. Without an
// island the answer is false.
bool hkpEntity::isActive() const {
    return simulationIsland && simulationIsland->wantsActive;
}

// Collision listeners are kept in the entity itself, so unlike the entity and activation listeners
// they need no extended block.
void hkpEntity::addCollisionListener(hkpCollisionListener* listener) {
    entityAddListener(collisionListeners, listener);
}

void hkpEntity::removeCollisionListener(hkpCollisionListener* listener) {
    entityRemoveListener(collisionListeners, listener);
}

void hkpEntity::addEntityListener(hkpEntityListener* listener) {
    entityAddListener(getOrCreateExtendedListeners()->entityListeners, listener);
}

void hkpEntity::removeEntityListener(hkpEntityListener* listener) {
    entityRemoveListener(getOrCreateExtendedListeners()->entityListeners, listener);
}

void hkpEntity::addActivationListener(hkpEntityActivationListener* listener) {
    entityAddListener(getOrCreateExtendedListeners()->activationListeners, listener);
}

void hkpEntity::removeActivationListener(hkpEntityActivationListener* listener) {
    // Without the block there is nothing to remove, and none is allocated for it.
    if (extendedListeners)
        entityRemoveListener(extendedListeners->activationListeners, listener);
}

// Masters come first, then slaves. With 3 masters and 2 slaves, index 2 is the last master and
// index 3 is slave 0. The index must be below getNumConstraints(), as it is not checked here.
hkpConstraintInstance* hkpEntity::getConstraint(int index) const {
    const int masters = constraintsMaster.getSize();
    return index < masters ? constraintsMaster[index].constraint : constraintsSlave[index - masters];
}

// Gives the same order as getConstraint. The output is resized to the exact count and overwritten,
// not appended to; if the resize fails, nothing is written.
void hkpEntity::getAllConstraints(hkArray<hkpConstraintInstance*>& constraintsOut) const {
    const int n = getNumConstraints();
    if (constraintsOut.setSize(n) != HK_SUCCESS)
        return;
    int i = 0;
    for (const hkpConstraintInternal& c : constraintsMaster)
        constraintsOut[i++] = c.constraint;
    for (hkpConstraintInstance* c : constraintsSlave)
        constraintsOut[i++] = c;
}

// Partners are compared by the address of their collidable, which is a member of the entity, so
// the other entity must not be null. The result is null when the two share no collision entry.
hkpContactMgr* hkpEntity::findContactMgrTo(const hkpEntity* other) const {
    for (const hkpCollisionEntry& e : collidable.collisionEntries) {
        if (e.partner == &other->collidable)
            return e.agentEntry->contactMgr;
    }
    return nullptr;
}

// Orders a fixed entity's slaves by constraint uid, then by the uid of the body at the other end.
// Slaves with uids 7, 3, 3 whose other bodies are 1, 9, 5 end up as 3 (body 5), 3 (body 9), 7
// (body 1).
void hkpEntity::sortConstraintsSlavesDeterministically() {
    if (!entityIsFixed(*this))
        return;
    const int n = constraintsSlave.getSize();
    // The sort takes an inclusive last index, so lists of zero or one element skip it.
    if (n >= 2) {
        const hkpEntity* self = this;
        auto otherUid = [self](const hkpConstraintInstance* c) {
            return (c->entities[0] == self ? c->entities[1] : c->entities[0])->uid;
        };
        hkQuickSortInPlace(constraintsSlave.begin(), 0, n - 1,
                           [&otherUid](const hkpConstraintInstance* a, const hkpConstraintInstance* b) {
                               if (a->uid != b->uid)
                                   return a->uid < b->uid;
                               return otherUid(a) < otherUid(b);
                           });
    }
    // The sort moves instances, so each record's index into this list is written again. A stale
    // index would point at another constraint's slot.
    for (int i = 0; i < n; ++i) {
        if (hkpConstraintInternal* record = constraintsSlave[i]->internal)
            record->slaveIndex = static_cast<hkUint16>(i);
    }
}

// Rebuilds the child box cache for a shape. The old cache is freed before any early return, so
// passing a null world or shape simply clears it.
void hkpEntity::setCachedShapeData(hkpWorld* w, const hkpShape* shape) {
    hkpCollidableBoundingVolumeData& bv = collidable.boundingVolumeData;
    if (bv.hasAllocations())
        bv.deallocateChildCachedAabbs();
    if (!w || !shape || !w->collisionDispatcher)
        return;
    const hkUint32 inheritance = w->collisionDispatcher->shapeInheritance[shape->getType()];
    const int motionType = getMotion()->type;
    const bool fixedOrKeyframed = motionType == hkpMotion::MOTION_FIXED || motionType == hkpMotion::MOTION_KEYFRAMED;
    // Collections get a cache on any body, but trees only on bodies that are neither fixed nor
    // keyframed. A keyframed body with a tree that is not also a collection therefore gets none.
    const bool useContainer = (inheritance & (1u << HK_SHAPE_COLLECTION)) ||
                              ((inheritance & (1u << HK_SHAPE_BV_TREE)) && !fixedOrKeyframed);
    const hkpShapeContainer* container = useContainer ? shape->getContainer() : nullptr;
    if (!container)
        return;
    // Room is made for one box per child. If the allocation fails, the entity goes on without
    // being filled here.
    if (bv.allocateChildCachedAabbs(container->getNumChildShapes()) != HK_SUCCESS)
        return;
    // The fresh boxes hold no computed values yet, so they are marked invalid before anything can
    // use them.
    bv.invalidate();
    // A fixed body is never swept by the step, so its cache is filled now; the world may not be set on it yet.
    if (motionType == hkpMotion::MOTION_FIXED && w->collisionInput) {
        hkpEntity* self = this;
        hkpRecalcEntityAabbsBatch(*w->collisionInput, &self, 1);
    }
}

// Recomputes the boxes through the batch function with a batch of one. Without a world or its
// collision input the old boxes stay.
void hkpEntity::recalcAabbInWorld() {
    if (!world || !world->collisionInput)
        return;
    hkpEntity* self = this;
    hkpRecalcEntityAabbsBatch(*world->collisionInput, &self, 1);
}

// Gives back the storage of arrays that hold nothing; an array still in use keeps its storage and
// contents. The contact impulse utility is deleted in any case.
void hkpEntity::deallocateInternalArrays() {
    if (limitContactImpulseUtil) {
        // Coming off the list here leaves a null slot, so the utility does not keep the listener
        // array alive in the test further down.
        removeCollisionListener(limitContactImpulseUtil);
        delete limitContactImpulseUtil;
        limitContactImpulseUtil = nullptr;
    }
    if (collidable.collisionEntries.isEmpty())
        entityReleaseStorage(collidable.collisionEntries, sizeof(hkpCollisionEntry));
    if (constraintsMaster.isEmpty())
        entityReleaseStorage(constraintsMaster, sizeof(hkpConstraintInternal));
    if (constraintsSlave.isEmpty())
        entityReleaseStorage(constraintsSlave, sizeof(hkpConstraintInstance*));
    if (constraintRuntime.isEmpty())
        entityReleaseStorage(constraintRuntime, 1);
    if (actions.isEmpty())
        entityReleaseStorage(actions, sizeof(hkpAction*));
    // Listener arrays are tested for null slots rather than size, because removal never shrinks
    // them.
    if (entityAllNull(collisionListeners))
        entityReleaseStorage(collisionListeners, sizeof(hkpCollisionListener*));
    if (extendedListeners) {
        const bool activationEmpty = entityAllNull(extendedListeners->activationListeners);
        const bool entityEmpty = entityAllNull(extendedListeners->entityListeners);
        if (activationEmpty)
            entityReleaseStorage(extendedListeners->activationListeners, sizeof(hkpEntityActivationListener*));
        if (entityEmpty)
            entityReleaseStorage(extendedListeners->entityListeners, sizeof(hkpEntityListener*));
        // The block goes only when both lists are free of listeners. If just one is, that list
        // loses its storage and the block stays for the other; a later addition builds a new block
        // when needed.
        if (activationEmpty && entityEmpty) {
            extendedListeners->~hkpEntityExtendedListeners();
            hkThreadMemory::getInstance().deallocateChunk(extendedListeners, sizeof(hkpEntityExtendedListeners),
                                                          HK_MEMORY_CLASS_BASE);
            extendedListeners = nullptr;
        }
    }
}

void hkpEntity::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    // The entity's own reflected members; the world object reports its own below.
    collector->calcMemberStatistics(this, hkpEntityClass);
    // Only arrays that own their storage are reported. The used size counts elements and the
    // allocated size counts capacity: with 8-byte pointers, 3 listeners in room for 4 use 24
    // bytes, and the allocated figure is worked out from 32.
    if (collisionListeners.ownsStorage())
        collector->addChunk("CollisionListnr", collisionListeners.begin(),
                            collisionListeners.getSize() * int(sizeof(void*)),
                            hkMemoryGetAllocatedSize(collisionListeners.getCapacity() * int(sizeof(void*))));
    if (extendedListeners) {
        collector->addChunk("ExtendedListenersStruct", extendedListeners, int(sizeof(hkpEntityExtendedListeners)));
        const auto& entityListeners = extendedListeners->entityListeners;
        if (entityListeners.ownsStorage())
            collector->addChunk("EntityListeners", entityListeners.begin(),
                                entityListeners.getSize() * int(sizeof(void*)),
                                hkMemoryGetAllocatedSize(entityListeners.getCapacity() * int(sizeof(void*))));
        const auto& activationListeners = extendedListeners->activationListeners;
        if (activationListeners.ownsStorage())
            collector->addChunk("ActivatonListners", activationListeners.begin(),
                                activationListeners.getSize() * int(sizeof(void*)),
                                hkMemoryGetAllocatedSize(activationListeners.getCapacity() * int(sizeof(void*))));
    }
    if (getMotion()->savedMotion)
        collector->addReferencedObject("SavedMotion", hkpSavedMotionObject(getMotion()->savedMotion), false);
    hkpWorldObject::calcContentStatistics(collector, klass);
}
