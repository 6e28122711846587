// The instance's modifier chain inside and outside a world, its own listeners, and the figures a modifier adds to
// the island and the record.
#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "support/WorldTestContext.h"

#include <cstring>
#include <new>
#include <string>

namespace {

class ConstraintInstanceTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        world = makeWorld();
        body = makeBody();
        world->addEntity(body);
        data = new hkpPrismaticConstraintData();
        hkpConstraintInfo info;
        data->getConstraintInfo(info);
        prismaticSchemas = info.sizeOfSchemas;
    }
    void TearDown() override {
        data->removeReference();
        WorldTestContext::TearDown();
    }
    hkpConstraintInstance* makeInstance() {
        return new hkpConstraintInstance(body, nullptr, data, hkpConstraintInstance::PRIORITY_PSI);
    }

    hkpWorld* world = nullptr;
    hkpRigidBody* body = nullptr;
    hkpPrismaticConstraintData* data = nullptr;
    int prismaticSchemas = 0;
};

// Outside a world there is no owner to ask: the chain alone changes, and a later addition finds it as left.
TEST_F(ConstraintInstanceTest, EnableAndDisableOutsideAWorldEditTheChain) {
    hkpConstraintInstance* c = makeInstance();
    c->disable();
    EXPECT_FALSE(c->isEnabled());
    ASSERT_NE(nullptr, c->constraintModifiers);
    EXPECT_EQ(hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT, c->constraintModifiers->type);
    c->setEnabled(false);
    EXPECT_FALSE(c->constraintModifiers->child->isModifierType()) << "disabling twice keeps one ignore modifier";
    // A modifier added to a disabled chain goes behind the ignore modifier, which stays the head.
    hkVector4 one;
    one.set(1.0f, 1.0f, 1.0f, 1.0f);
    c->setMassChangerFactors(one, one);
    EXPECT_EQ(hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT, c->constraintModifiers->type);
    EXPECT_EQ(hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER, c->constraintModifiers->child->type);
    c->enable();
    EXPECT_TRUE(c->isEnabled());
    EXPECT_EQ(hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER, c->constraintModifiers->type);
    hkpRemoveModifier(c, c->owner, hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    EXPECT_EQ(nullptr, c->constraintModifiers);

    ASSERT_EQ(c, world->addConstraint(c));
    EXPECT_TRUE(c->isEnabled());
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    EXPECT_EQ(info.atoms, c->getInternal()->atoms);
    EXPECT_EQ(prismaticSchemas, c->getSimulationIsland()->constraintInfo.sizeOfSchemas);
    world->removeConstraint(c);
    c->removeReference();
}

// A disabled constraint costs the solver nothing; enabling it in the world counts it again and clears the results
// that went stale meanwhile.
TEST_F(ConstraintInstanceTest, DisabledConstraintAddedAndEnabledInTheWorld) {
    hkpConstraintInstance* c = makeInstance();
    c->setEnabled(false);
    world->addConstraint(c);
    hkpConstraintInternal* record = c->getInternal();
    hkpSimulationIsland* island = c->getSimulationIsland();
    EXPECT_EQ(c->constraintModifiers, record->atoms);
    EXPECT_EQ(c->constraintModifiers->modifierAtomSize, record->atomsSize);
    EXPECT_EQ(0, record->sizeOfSchemas);
    EXPECT_EQ(0, record->numSolverResults);
    EXPECT_EQ(0, island->constraintInfo.sizeOfSchemas);

    hkUint8* runtime = static_cast<hkUint8*>(record->runtime);
    std::memset(runtime, 0x5A, record->runtimeSize);
    c->setEnabled(true);
    EXPECT_EQ(prismaticSchemas, record->sizeOfSchemas);
    EXPECT_EQ(prismaticSchemas, island->constraintInfo.sizeOfSchemas);
    EXPECT_EQ(nullptr, c->constraintModifiers);
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    EXPECT_EQ(info.atoms, record->atoms);
    for (int i = 0; i < record->runtimeSize; ++i)
        ASSERT_EQ(i < 64 ? 0 : 0x5A, runtime[i]) << i;
    world->removeConstraint(c);
    c->removeReference();
}

TEST_F(ConstraintInstanceTest, MassChangerIsCreatedOnceAndCounted) {
    hkpConstraintInstance* c = makeInstance();
    world->addConstraint(c);
    hkVector4 half, twice;
    half.set(0.5f, 0.5f, 0.5f, 0.5f);
    twice.set(2.0f, 2.0f, 2.0f, 2.0f);
    c->setMassChangerFactors(half, twice);
    c->setMassChangerFactors(twice, half);
    auto* changer = static_cast<hkpMassChangerModifierConstraintAtom*>(c->constraintModifiers);
    ASSERT_NE(nullptr, changer);
    EXPECT_EQ(nullptr, hkpFindModifier(c, hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT));
    EXPECT_EQ(changer, hkpFindLastModifier(c));
    EXPECT_EQ(2.0f, changer->factorA(0));
    EXPECT_EQ(0.5f, changer->factorB(3));
    EXPECT_EQ(prismaticSchemas + 80, c->getInternal()->sizeOfSchemas);
    EXPECT_EQ(changer, c->getInternal()->atoms);

    // Disabling puts the ignore modifier in front and takes out the prismatic atoms' figures but not the changer's.
    c->disable();
    EXPECT_EQ(hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT, c->constraintModifiers->type);
    EXPECT_EQ(changer, c->constraintModifiers->child);
    EXPECT_EQ(80, c->getInternal()->sizeOfSchemas);
    // A moving surface goes last, in front of the data's atoms.
    void* memory = hkThreadMemory::getInstance().allocateChunk(sizeof(hkpMovingSurfaceModifierConstraintAtom),
                                                               HK_MEMORY_CLASS_CONSTRAINT);
    auto* surface = new (memory) hkpMovingSurfaceModifierConstraintAtom();
    hkpAddModifier(c, c->owner, surface);
    EXPECT_EQ(surface, changer->child);
    EXPECT_EQ(surface, hkpFindLastModifier(c));
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    EXPECT_EQ(info.atoms, surface->child);
    EXPECT_EQ(160, c->getInternal()->sizeOfSchemas);

    hkpRemoveModifier(c, c->owner, hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    EXPECT_EQ(surface, c->constraintModifiers->child);
    EXPECT_EQ(80, c->getInternal()->sizeOfSchemas);
    c->enable();
    EXPECT_EQ(surface, c->constraintModifiers);
    EXPECT_EQ(surface, c->getInternal()->atoms);
    EXPECT_EQ(prismaticSchemas + 80, c->getInternal()->sizeOfSchemas);
    world->removeConstraint(c);
    EXPECT_EQ(0, c->getSimulationIsland()->constraintInfo.sizeOfSchemas);
    c->removeReference(); // frees the remaining modifier
}

// A removed modifier's figures leave the island's sums and the record's counters; the island's largest schema stays
// (another constraint may still hold it). A constraint outside a world has no record, and taking figures out for it
// changes nothing.
TEST_F(ConstraintInstanceTest, RemovingAModifierTakesItsFiguresOutButKeepsTheLargestSchema) {
    hkpConstraintInstance* c = makeInstance();
    world->addConstraint(c);
    hkpSimulationIsland* island = c->getSimulationIsland();
    const hkpConstraintOwnerInfo before = island->constraintInfo;
    const hkpConstraintInternal record = *c->getInternal();
    hkVector4 half;
    half.set(0.5f, 0.5f, 0.5f, 0.5f);
    c->setMassChangerFactors(half, half);
    const int largest = island->constraintInfo.maxSizeOfSchema;
    ASSERT_GT(island->constraintInfo.sizeOfSchemas, before.sizeOfSchemas);

    hkpRemoveModifier(c, c->owner, hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    EXPECT_EQ(before.sizeOfSchemas, island->constraintInfo.sizeOfSchemas);
    EXPECT_EQ(before.numSolverResults, island->constraintInfo.numSolverResults);
    EXPECT_EQ(before.numSolverElemTemps, island->constraintInfo.numSolverElemTemps);
    EXPECT_EQ(largest, island->constraintInfo.maxSizeOfSchema);
    EXPECT_EQ(record.sizeOfSchemas, c->getInternal()->sizeOfSchemas);
    EXPECT_EQ(record.numSolverResults, c->getInternal()->numSolverResults);
    EXPECT_EQ(record.numSolverElemTemps, c->getInternal()->numSolverElemTemps);

    hkpConstraintInstance* outside = makeInstance();
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    const hkpConstraintOwnerInfo kept = island->constraintInfo;
    island->subtractConstraintInfo(outside, info);
    EXPECT_EQ(0, std::memcmp(&kept, &island->constraintInfo, sizeof(kept)));
    outside->removeReference();
    world->removeConstraint(c);
    c->removeReference();
}

class ConstraintInstanceRecordingListener : public hkpConstraintListener {
public:
    ConstraintInstanceRecordingListener(std::string* log, char name) : m_log(log), m_name(name) {}
    void constraintDeleted(hkpConstraintInstance* constraint) override {
        *m_log += m_name;
        if (removeSelf) {
            EXPECT_EQ(1, constraint->removeConstraintListener(this));
        }
    }
    bool removeSelf = false;

private:
    std::string* m_log;
    char m_name;
};

TEST_F(ConstraintInstanceTest, ListenersAreCalledLastFirstAndMayRemoveThemselves) {
    std::string log;
    ConstraintInstanceRecordingListener a(&log, 'a'), b(&log, 'b'), c(&log, 'c');
    hkpConstraintInstance* instance = makeInstance();
    for (auto* l : {&a, &b, &c})
        instance->addConstraintListener(l);
    ConstraintInstanceRecordingListener stranger(&log, 'x');
    EXPECT_EQ(-1, instance->removeConstraintListener(&stranger)) << "not registered: nothing changes";
    EXPECT_EQ(3, instance->listeners.getSize());
    b.removeSelf = true;
    hkpFireInstanceConstraintDeleted(instance);
    EXPECT_EQ("cba", log);
    ASSERT_EQ(2, instance->listeners.getSize());
    EXPECT_EQ(&a, instance->listeners[0]);
    EXPECT_EQ(&c, instance->listeners[1]);

    // A freed slot is filled before the list grows.
    EXPECT_EQ(0, instance->removeConstraintListener(&a));
    instance->addConstraintListener(&b);
    EXPECT_EQ(&b, instance->listeners[0]);
    EXPECT_EQ(2, instance->listeners.getSize());

    // The destructor tells them too.
    b.removeSelf = false;
    log.clear();
    instance->removeReference();
    EXPECT_EQ("cb", log);
}

} // namespace

namespace {

// A stored instance comes back with its binding and its virtual table; what is not stored starts as in a new one.
TEST_F(ConstraintInstanceTest, ALoadedInstanceKeepsItsBinding) {
    hkpConstraintInstance* source = makeInstance();
    source->disable();
    source->name = "strut";
    source->userData = 99;
    source->uid = 1234;
    source->destructionRemapInfo = hkpConstraintInstance::ON_DESTRUCTION_REMOVE;

    alignas(hkpConstraintInstance) unsigned char image[sizeof(hkpConstraintInstance)];
    std::memcpy(image, static_cast<const void*>(source), sizeof(image));
    std::memset(image, 0, sizeof(void*)); // a file holds no virtual table
    hkpConstraintInstanceTypeInfo.finishLoadedObject(image, 1);
    const auto* loaded = std::launder(reinterpret_cast<const hkpConstraintInstance*>(image));
    const void* table;
    std::memcpy(&table, image, sizeof(table));
    EXPECT_NE(nullptr, table);
    EXPECT_EQ(table, hkpConstraintInstanceTypeInfo.getVtable());
    EXPECT_EQ(data, loaded->getData());
    EXPECT_EQ(body, loaded->getEntityA());
    EXPECT_EQ(source->constraintModifiers, loaded->constraintModifiers);
    EXPECT_EQ(hkpConstraintInstance::PRIORITY_PSI, loaded->priority);
    EXPECT_EQ(hkpConstraintInstance::ON_DESTRUCTION_REMOVE, loaded->destructionRemapInfo);
    EXPECT_STREQ("strut", loaded->name);
    EXPECT_EQ(99u, loaded->userData);
    EXPECT_EQ(hkpConstraintInstance::UNASSIGNED_UID, loaded->uid);
    EXPECT_EQ(nullptr, loaded->owner);
    EXPECT_TRUE(loaded->listeners.isEmpty());
    EXPECT_FALSE(loaded->isEnabled());
    // The image shares the source's chain and references: it is dropped without its cleanup.
    source->removeReference();
}

} // namespace
