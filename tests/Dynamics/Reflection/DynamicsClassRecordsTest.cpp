/*
 * Checks the hand-kept descriptions of the dynamics classes in two independent ways. The first
 * test walks a table that pairs each class record with the size and member offsets the compiler
 * gives, and compares them entry by entry. The second copies a live body's bytes into a raw
 * buffer, clears the table pointer, and has the type info finish the buffer in place. It then
 * checks which values came through and which pointers were renewed. The order there is fixed:
 * finish before reading the buffer as a body, and clean it up before the last shape reference
 * goes.
 */
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "support/BaseTestContext.h"

#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include "Common/Base/Reflection/hkClass.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Turns one member into its name and offset, so the record must spell the name just as the C++
// member does. The cast is needed because offsetof gives an unsigned size, which would narrow
// inside the braces. The warning is off around the table because these classes have bases and
// virtual functions, for which offsetof is only conditionally supported.
#define DYNAMICS_RECORD_MEMBER(TYPE, MEMBER) {#MEMBER, static_cast<int>(offsetof(TYPE, MEMBER))}

struct DynamicsRecord {
    // Not owned; it points at a record that lives as long as the program.
    const hkClass* record;
    // The full sizeof, with the base classes and any tail padding in it.
    int size;
    // Only the members the class itself declares, in the order of its record, since the test
    // matches them by index. Inherited ones belong to the base's entry; an empty list, as for
    // hkpRigidBody, demands that the record declares none.
    std::vector<std::pair<std::string, int>> members;
};

// The records of the classes the dynamics library builds, against the compiler's layout of those classes.
const std::vector<DynamicsRecord>& dynamicsRecords() {
    // Built on the first call and kept, so the returned reference stays good. A member added to,
    // moved within or dropped from one of these classes needs the same change here and in its
    // record. The last entry is written out by hand because its record names leave off the m_ of
    // the C++ members, which the macro would keep.
    static const std::vector<DynamicsRecord> records = {
        {&hkpWorldObjectClass,
         sizeof(hkpWorldObject),
         {DYNAMICS_RECORD_MEMBER(hkpWorldObject, world), DYNAMICS_RECORD_MEMBER(hkpWorldObject, userData),
          DYNAMICS_RECORD_MEMBER(hkpWorldObject, collidable), DYNAMICS_RECORD_MEMBER(hkpWorldObject, multiThreadCheck),
          DYNAMICS_RECORD_MEMBER(hkpWorldObject, name), DYNAMICS_RECORD_MEMBER(hkpWorldObject, properties),
          DYNAMICS_RECORD_MEMBER(hkpWorldObject, aiData)}},
        {&hkpEntityClass,
         sizeof(hkpEntity),
         {DYNAMICS_RECORD_MEMBER(hkpEntity, material), DYNAMICS_RECORD_MEMBER(hkpEntity, limitContactImpulseUtil),
          DYNAMICS_RECORD_MEMBER(hkpEntity, damageMultiplier), DYNAMICS_RECORD_MEMBER(hkpEntity, breakableBody),
          DYNAMICS_RECORD_MEMBER(hkpEntity, solverData), DYNAMICS_RECORD_MEMBER(hkpEntity, storageIndex),
          DYNAMICS_RECORD_MEMBER(hkpEntity, processContactCallbackDelay),
          DYNAMICS_RECORD_MEMBER(hkpEntity, constraintsMaster), DYNAMICS_RECORD_MEMBER(hkpEntity, constraintsSlave),
          DYNAMICS_RECORD_MEMBER(hkpEntity, constraintRuntime), DYNAMICS_RECORD_MEMBER(hkpEntity, simulationIsland),
          DYNAMICS_RECORD_MEMBER(hkpEntity, autoRemoveLevel),
          DYNAMICS_RECORD_MEMBER(hkpEntity, numUserDatasInContactPointProperties),
          DYNAMICS_RECORD_MEMBER(hkpEntity, uid), DYNAMICS_RECORD_MEMBER(hkpEntity, spuCollisionCallback),
          DYNAMICS_RECORD_MEMBER(hkpEntity, extendedListeners), DYNAMICS_RECORD_MEMBER(hkpEntity, motion),
          DYNAMICS_RECORD_MEMBER(hkpEntity, collisionListeners), DYNAMICS_RECORD_MEMBER(hkpEntity, actions),
          DYNAMICS_RECORD_MEMBER(hkpEntity, localFrame)}},
        {&hkpRigidBodyClass, sizeof(hkpRigidBody), {}},
        {&hkpPhantomClass,
         sizeof(hkpPhantom),
         {DYNAMICS_RECORD_MEMBER(hkpPhantom, overlapListeners), DYNAMICS_RECORD_MEMBER(hkpPhantom, phantomListeners)}},
        {&hkpMotionClass,
         sizeof(hkpMotion),
         {DYNAMICS_RECORD_MEMBER(hkpMotion, type), DYNAMICS_RECORD_MEMBER(hkpMotion, deactivationIntegrateCounter),
          DYNAMICS_RECORD_MEMBER(hkpMotion, deactivationNumInactiveFrames),
          DYNAMICS_RECORD_MEMBER(hkpMotion, motionState), DYNAMICS_RECORD_MEMBER(hkpMotion, inertiaAndMassInv),
          DYNAMICS_RECORD_MEMBER(hkpMotion, linearVelocity), DYNAMICS_RECORD_MEMBER(hkpMotion, angularVelocity),
          DYNAMICS_RECORD_MEMBER(hkpMotion, deactivationRefPosition),
          DYNAMICS_RECORD_MEMBER(hkpMotion, deactivationRefOrientation),
          DYNAMICS_RECORD_MEMBER(hkpMotion, savedMotion), DYNAMICS_RECORD_MEMBER(hkpMotion, savedQualityTypeIndex),
          DYNAMICS_RECORD_MEMBER(hkpMotion, gravityFactor)}},
        {&hkpKeyframedRigidMotionClass, sizeof(hkpKeyframedRigidMotion), {}},
        {&hkpMaxSizeMotionClass, sizeof(hkpMaxSizeMotion), {}},
        {&hkpPropertyClass,
         sizeof(hkpProperty),
         {DYNAMICS_RECORD_MEMBER(hkpProperty, key), DYNAMICS_RECORD_MEMBER(hkpProperty, alignmentPadding),
          DYNAMICS_RECORD_MEMBER(hkpProperty, value)}},
        {&hkpPropertyValueClass, sizeof(hkpPropertyValue), {DYNAMICS_RECORD_MEMBER(hkpPropertyValue, data)}},
        {&hkpMaterialClass,
         sizeof(hkpMaterial),
         {DYNAMICS_RECORD_MEMBER(hkpMaterial, responseType), DYNAMICS_RECORD_MEMBER(hkpMaterial, friction),
          DYNAMICS_RECORD_MEMBER(hkpMaterial, restitution)}},
        {&hkpEntitySpuCollisionCallbackClass,
         sizeof(hkpEntitySpuCollisionCallback),
         {DYNAMICS_RECORD_MEMBER(hkpEntitySpuCollisionCallback, util),
          DYNAMICS_RECORD_MEMBER(hkpEntitySpuCollisionCallback, capacity),
          DYNAMICS_RECORD_MEMBER(hkpEntitySpuCollisionCallback, eventFilter),
          DYNAMICS_RECORD_MEMBER(hkpEntitySpuCollisionCallback, userFilter)}},
        {&hkpEntityExtendedListenersClass,
         sizeof(hkpEntityExtendedListeners),
         {DYNAMICS_RECORD_MEMBER(hkpEntityExtendedListeners, activationListeners),
          DYNAMICS_RECORD_MEMBER(hkpEntityExtendedListeners, entityListeners)}},
        {&hkpSimulationClass,
         sizeof(hkpSimulation),
         {DYNAMICS_RECORD_MEMBER(hkpSimulation, determinismCheckFrameCounter),
          DYNAMICS_RECORD_MEMBER(hkpSimulation, world), DYNAMICS_RECORD_MEMBER(hkpSimulation, lastProcessingStep),
          DYNAMICS_RECORD_MEMBER(hkpSimulation, currentTime), DYNAMICS_RECORD_MEMBER(hkpSimulation, currentPsiTime),
          DYNAMICS_RECORD_MEMBER(hkpSimulation, physicsDeltaTime),
          DYNAMICS_RECORD_MEMBER(hkpSimulation, simulateUntilTime),
          DYNAMICS_RECORD_MEMBER(hkpSimulation, frameMarkerPsiSnap),
          DYNAMICS_RECORD_MEMBER(hkpSimulation, previousStepResult)}},
        {&hkpEntitySmallArraySerializeOverrideTypeClass,
         sizeof(hkSmallArray<void*>),
         {{"data", static_cast<int>(offsetof(hkSmallArrayBase, m_data))},
          {"size", static_cast<int>(offsetof(hkSmallArrayBase, m_size))},
          {"capacityAndFlags", static_cast<int>(offsetof(hkSmallArrayBase, m_capacityAndFlags))}}},
    };
    return records;
}
#pragma GCC diagnostic pop

TEST(DynamicsClassRecordsTest, RecordsDescribeTheClassesAsTheCompilerLaysThemOut) {
    for (const DynamicsRecord& r : dynamicsRecords()) {
        // Puts the class name on each failure below, as the loop itself would not tell which
        // record was wrong.
        SCOPED_TRACE(r.record->getName());
        EXPECT_EQ(r.record->getObjectSize(), r.size);
        // An ASSERT, because the loop below indexes the record by the table's count and would run
        // past a shorter record. A mismatch therefore ends the test, and the records after this
        // one are not compared in that run.
        ASSERT_EQ(r.record->getNumDeclaredMembers(), static_cast<int>(r.members.size()));
        for (std::size_t m = 0; m < r.members.size(); ++m) {
            EXPECT_STREQ(r.record->getDeclaredMember(static_cast<int>(m)).getName(), r.members[m].first.c_str());
            // Offsets count from the start of the whole object, not of the declaring class's own
            // part. The first member of hkpEntity thus lies beyond everything hkpWorldObject
            // holds.
            EXPECT_EQ(r.record->getDeclaredMember(static_cast<int>(m)).getOffset(), r.members[m].second)
                << r.members[m].first;
        }
    }
}

class DynamicsLoadedBodyTest : public BaseTestContext {};

// A body's bytes as a file would hold them, finished in place: the stored data stays, the run-time parts are new.
TEST_F(DynamicsLoadedBodyTest, AFinishedBodyKeepsItsDataAndRebuildsItsMotionClass) {
    hkpSphereShape* shape = new hkpSphereShape(0.5f);
    hkpRigidBodyCinfo info;
    info.shape = shape;
    info.motionType = hkpMotion::MOTION_BOX_INERTIA;
    // A value set apart from the rest of the tensor, so that the read-back at the end can be
    // traced to this entry.
    info.inertiaTensor(2, 2) = 4.0f;
    info.friction = 0.9f;
    info.collisionFilterInfo = 0x1234;
    info.gravityFactor = 0.5f;
    hkpRigidBody* body = new hkpRigidBody(info);

    // A plain byte array has no alignment to speak of, and the finished body is used right here,
    // so the array takes the body's own.
    alignas(hkpRigidBody) unsigned char image[sizeof(hkpRigidBody)];
    // A bitwise copy runs no constructor: pointers still lead to the original body's parts, and
    // the shape is not counted for the image. The cast tells the compiler that copying a class
    // with virtual functions this way is meant.
    std::memcpy(image, static_cast<const void*>(body), sizeof(image));
    // Clearing the pointer also gives the check below its force: a table found there afterwards
    // can only have been written by the finishing.
    std::memset(image, 0, sizeof(void*)); // a file holds no virtual table
    shape->addReference();                // the image's own reference, given back by its cleanup

    hkpRigidBodyTypeInfo.finishLoadedObject(image, 1);
    // The body was brought to life inside a byte array, so launder is needed for a pointer that
    // may be used as one.
    const hkpRigidBody* loaded = std::launder(reinterpret_cast<const hkpRigidBody*>(image));
    const void* table;
    // Copied out as bytes, since the table pointer is no named member that could be read.
    std::memcpy(&table, image, sizeof(table));
    EXPECT_EQ(table, hkpRigidBodyTypeInfo.getVtable());
    // Without this, the comparison above would also hold if both pointers were null.
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(loaded->getShape(), shape);
    // Compared exactly: the stored float is carried over and not computed anew.
    EXPECT_EQ(loaded->getMaterial().friction, 0.9f);
    EXPECT_EQ(loaded->collidable.broadPhaseHandle.collisionFilterInfo, 0x1234u);
    EXPECT_EQ(loaded->collidable.broadPhaseHandle.objectQualityType, 2);
    // The image began as a copy, serial included, so the two differ only if finishing gave it a
    // new one.
    EXPECT_NE(loaded->collidable.broadPhaseHandle.getSerial(), body->collidable.broadPhaseHandle.getSerial());
    // The copied pointer led into the original body's motion. It must now lead into the image's
    // own, or the image would follow another body's transform and dangle once that body is gone.
    EXPECT_EQ(loaded->collidable.motion, &loaded->getMotion()->motionState.transform);
    EXPECT_EQ(loaded->collidable.broadPhaseHandle.getOwner(), &loaded->collidable);
    EXPECT_FALSE(loaded->collidable.boundingVolumeData.isValid());
    EXPECT_EQ(loaded->getMotion()->gravityFactor, 0x3F80);
    hkMatrix3 inertia;
    loaded->getMotion()->getInertiaLocal(inertia);
    // The motion keeps inverses (inertiaAndMassInv): 4 is held as 0.25 and inverted again on
    // reading, hence the comparison with a tolerance.
    EXPECT_FLOAT_EQ(inertia(2, 2), 4.0f); // the box class's read-back
    EXPECT_EQ(loaded->getMotion()->type, hkpMotion::MOTION_BOX_INERTIA);

    // Cleans up in place and frees no memory, as the image is on the stack. The shape has three
    // references by now, from new, the body and the image. This call and the two after it give
    // them back one each, so the shape goes last.
    hkpRigidBodyTypeInfo.cleanupLoadedObject(image);
    body->removeReference();
    shape->removeReference();
}

} // namespace
