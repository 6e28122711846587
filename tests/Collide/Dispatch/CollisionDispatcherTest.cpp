// The dispatcher's tables: which record every pair of shape types gets after construction, after registrations
// through wildcards and declared alternates, and where the record arrays end.
#include "support/BaseTestContext.h"
#include "support/DispatcherDebugTables.h"

#include "Collide/Agent/hkpContactMgrFactory.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Dispatch/hkpNullContactMgrFactory.h"

#include <cmath>
#include <cstring>

namespace {

// Drives a hkpCollisionDispatcher through its registration calls and reads its public tables back.
// A table entry is an index into a record array: registering stores a record at the end and writes
// its index into the pair's cells, so the expected numbers follow from the order of calls. Object
// agents (agentTypes) and stream agents (agent3Types) have separate arrays, each with a second,
// predictive table. A refused call shows as unchanged tables plus a message in reports(). The
// fixture builds a new dispatcher for each test, so the indices start over.
hkpCollisionAgentFuncs dispatcherTestFuncs(bool predictive) {
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = hkpNullAgent::createNullAgent;
    funcs.isPredictive = predictive ? 1 : 0;
    return funcs;
}

class CollisionDispatcherTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    }
    void TearDown() override {
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }
    hkpCollisionDispatcher* dispatcher = nullptr;
};

TEST_F(CollisionDispatcherTest, AFreshDispatcherGivesTheNullAgentAndTheBridge) {
    EXPECT_EQ(dispatcher->numAgentFuncs, 1);
    EXPECT_EQ(dispatcher->numAgent3Funcs, 2);
    EXPECT_EQ(dispatcher->agentFuncs[0].createFunc, hkpNullAgent::createNullAgent);
    EXPECT_EQ(dispatcher->agentFuncs[0].isPredictive, 1);
    for (int a = 0; a < 32; a++) {
        for (int b = 0; b < 32; b++) {
            // Stream record 0 serves pairs with type 0 on either side, and record 1, the bridge,
            // serves the other pairs: [0][4] gives 0, [4][1] gives 1.
            const int stream = (a == 0 || b == 0) ? 0 : 1;
            ASSERT_EQ(dispatcher->agentTypes[a][b], 0) << a << "," << b;
            ASSERT_EQ(dispatcher->agentTypesPredictive[a][b], 0) << a << "," << b;
            ASSERT_EQ(dispatcher->agent3Types[a][b], stream) << a << "," << b;
            ASSERT_EQ(dispatcher->agent3TypesPredictive[a][b], stream) << a << "," << b;
        }
    }
}

TEST_F(CollisionDispatcherTest, AWildcardNeverWritesTypeZero) {
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(false);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_BOX);
    EXPECT_EQ(dispatcher->agentTypes[0][HK_SHAPE_BOX], 0);
    // Record 0 is taken by the null agent, so the first registration gets index 1. The wildcard
    // spreads it over rows 1 to 31 of the box column.
    for (int a = 1; a < 32; a++)
        EXPECT_EQ(dispatcher->agentTypes[a][HK_SHAPE_BOX], 1) << a;
    // Only the registered order is written: box against sphere is a different cell from sphere
    // against box and keeps the null agent.
    EXPECT_EQ(dispatcher->agentTypes[HK_SHAPE_BOX][HK_SHAPE_SPHERE], 0);
    EXPECT_EQ(dispatcher->agentTypesPredictive[HK_SHAPE_SPHERE][HK_SHAPE_BOX], 0) << "not predictive";
}

TEST_F(CollisionDispatcherTest, AlternatesGetTheEntryUntilAMoreSpecialisedAgentComes) {
    installDispatcherDebugTables(*dispatcher);
    // The first type becomes reachable through the second: what is registered for convex is also
    // entered for box.
    dispatcher->registerAlternateShapeType(HK_SHAPE_BOX, HK_SHAPE_CONVEX);
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(true);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX);
    // 4 is the box type and 17 the convex type. Each side is either direct or goes through the
    // alternate, so one registration fills 2 x 2 = 4 cells.
    const int pairs[4][2] = {{4, 4}, {4, 17}, {17, 4}, {17, 17}};
    for (const auto& p : pairs) {
        EXPECT_EQ(dispatcher->agentTypes[p[0]][p[1]], 1);
        EXPECT_EQ(dispatcher->agentTypesPredictive[p[0]][p[1]], 1);
    }
    const hkpCollisionDispatcher::DebugEntry& boxBox = (*dispatcher->debugTables[0])[4][4];
    EXPECT_EQ(boxBox.typeA, 17);
    // depth adds up the alternate steps of both sides: box to convex is one step on each, so 1 + 1
    // = 2. typeA names the type that was registered, not the cell's own.
    EXPECT_EQ(boxBox.depth, 2);

    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BOX, HK_SHAPE_BOX);
    // The direct registration has depth 0, less than 2, so it replaces the box-box cell. The three
    // other cells keep record 1.
    EXPECT_EQ(dispatcher->agentTypes[4][4], 2);
    EXPECT_EQ(dispatcher->agentTypes[4][17], 1);
    EXPECT_EQ(dispatcher->agentTypes[17][4], 1);
    EXPECT_EQ(dispatcher->agentTypes[17][17], 1);
    EXPECT_EQ((*dispatcher->debugTables[0])[4][4].depth, 0);
    EXPECT_TRUE(reports().empty()) << "the specialised agent came last";

    // The general agent again would now override the specialised one: reported while debug tables exist.
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
    EXPECT_NE(reports()[0].text.find("<HK_SHAPE_CONVEX-HK_SHAPE_CONVEX> would override more specialized agent "
                                     "<HK_SHAPE_BOX-HK_SHAPE_BOX>"),
              std::string::npos);
}

TEST_F(CollisionDispatcherTest, AnAgent3ForTwoTypesStoresASwappedTwin) {
    hkpAgent3Funcs funcs;
    funcs.isPredictive = 1;
    // Two different types take two records. The twin for the swapped order goes in first at 2 and
    // the record itself at 3, and the returned index is that of the record, not of the twin.
    const int index = dispatcher->registerAgent3(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_BOX);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(dispatcher->numAgent3Funcs, 4);
    EXPECT_EQ(dispatcher->agent3Types[HK_SHAPE_SPHERE][HK_SHAPE_BOX], 3);
    EXPECT_EQ(dispatcher->agent3TypesPredictive[HK_SHAPE_BOX][HK_SHAPE_SPHERE], 2);
    EXPECT_EQ(dispatcher->agent3Funcs[3].symmetric, hkpCollisionDispatcher::AGENT3_HAS_TWIN);
    EXPECT_EQ(dispatcher->agent3Funcs[2].symmetric, hkpCollisionDispatcher::AGENT3_IS_TWIN);

    // A reused record stores nothing new.
    funcs.reusePreviousEntry = 1;
    funcs.noSymmetricTwin = 1;
    // Returns the index of the earlier record, 3, and leaves the count at 4. Without a twin the
    // swapped order keeps the bridge at index 1.
    EXPECT_EQ(dispatcher->registerAgent3(&funcs, HK_SHAPE_CAPSULE, HK_SHAPE_BOX), 3);
    EXPECT_EQ(dispatcher->numAgent3Funcs, 4);
    EXPECT_EQ(dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_CAPSULE], 1) << "no twin";

    // Reusing with a twin: the new twin serves the swapped order, the pair keeps the previous registration's
    // record, never the twin just stored (that would swap its bodies too).
    funcs.noSymmetricTwin = 0;
    EXPECT_EQ(dispatcher->registerAgent3(&funcs, HK_SHAPE_CYLINDER, HK_SHAPE_BOX), 3);
    EXPECT_EQ(dispatcher->numAgent3Funcs, 5);
    EXPECT_EQ(dispatcher->agent3Types[HK_SHAPE_CYLINDER][HK_SHAPE_BOX], 3);
    EXPECT_EQ(dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_CYLINDER], 4);
    EXPECT_EQ(dispatcher->agent3Funcs[4].symmetric, hkpCollisionDispatcher::AGENT3_IS_TWIN);
}

TEST_F(CollisionDispatcherTest, AFactoryForOneResponseTypeFillsItsRowAndColumn) {
    hkpNullContactMgrFactory* factoryObject = new hkpNullContactMgrFactory;
    hkpNullContactMgrFactory& factory = *factoryObject;
    dispatcher->registerContactMgrFactory(&factory, 3);
    int changed = 0;
    for (int a = 0; a < 8; a++) {
        for (int b = 0; b < 8; b++) {
            const bool expected = a == 3 || b == 3;
            EXPECT_EQ(dispatcher->contactMgrFactory[a][b] == &factory, expected) << a << "," << b;
            changed += dispatcher->contactMgrFactory[a][b] == &factory;
        }
    }
    // Row 3 and column 3 hold 8 cells each and share [3][3], so 8 + 8 - 1 = 15 cells change.
    EXPECT_EQ(changed, 15);
    // Each cell holds its own reference: 15 cells plus the one from new make 16. Clearing [3][3]
    // gives one back, and clearing the whole row and column gives back the other 14.
    EXPECT_EQ(factory.getReferenceCount(), 16);
    dispatcher->registerContactMgrFactoryForPair(nullptr, 3, 3);
    EXPECT_EQ(factory.getReferenceCount(), 15);
    dispatcher->registerContactMgrFactory(nullptr, 3);
    EXPECT_EQ(factory.getReferenceCount(), 1);
    factoryObject->removeReference();
}

TEST_F(CollisionDispatcherTest, ResponseTypesOutsideTheFactoryTableAreRefused) {
    hkpNullContactMgrFactory* factory = new hkpNullContactMgrFactory;
    // The table is 8 by 8, so 8 is the first index past the end and -1 lies before the start. Each
    // of the four calls has to leave one message.
    dispatcher->registerContactMgrFactory(factory, 8);
    dispatcher->registerContactMgrFactory(factory, -1);
    dispatcher->registerContactMgrFactoryForPair(factory, 0, 8);
    dispatcher->registerContactMgrFactoryForPair(factory, -1, 3);
    EXPECT_EQ(reports().size(), 4u);
    EXPECT_EQ(factory->getReferenceCount(), 1) << "no entry took it";
    for (auto& row : dispatcher->contactMgrFactory) {
        for (hkpContactMgrFactory* entry : row)
            EXPECT_EQ(entry, nullptr);
    }
    factory->removeReference();
}

hkpCollisionDispatcher::InitCollisionQualityInfo dispatcherTestQualities(bool continuous) {
    hkpCollisionDispatcher::InitCollisionQualityInfo info{};
    info.gravityLength = 9.81f;
    info.tolerance = 0.1f;
    info.minDeltaTime = 1.0f / 60.0f;
    info.maxLinearVelocity = 200.0f;
    for (int k = 0; k < 4; k++) {
        info.numToisTillAllowedPenetration[k] = 3.0f + k;
        // Gives 1, 3, 4, 5 for k = 0 to 3. The values differ, so a record's priority shows which
        // setting it was filled from.
        info.constraintPriority[k] = static_cast<hkUint16>(k == 0 ? 1 : k + 2);
    }
    info.continuousSimulation = continuous;
    info.generationLevel1 = 1;
    info.generationLevel2 = 1;
    info.weldRejection = 1;
    return info;
}

TEST_F(CollisionDispatcherTest, QualityRecordsFollowTheSettings) {
    dispatcher->initCollisionQualities(dispatcherTestQualities(false));
    // With continuous simulation off, the seven records share the first priority, 1, and none is
    // continuous.
    for (int r = 1; r <= 7; r++) {
        EXPECT_EQ(dispatcher->collisionQualities[r].constraintPriority, 1) << r;
        EXPECT_EQ(dispatcher->collisionQualities[r].continuousEnabled, 0) << r;
        EXPECT_EQ(dispatcher->collisionQualities[r].weldRejection, 1) << r;
    }
    const hkpCollisionQualityRecord& first = dispatcher->collisionQualities[1];
    // The two distances follow from gravity and the time step: 9.81 / 60 / 60 = 0.002725, and half
    // of it is 0.0013625, both taken negative.
    EXPECT_NEAR(first.distances[2], -0.0013625f, 1e-7f);
    EXPECT_NEAR(first.distances[3], -0.002725f, 1e-7f);
    EXPECT_EQ(dispatcher->collisionQualities[6].distances[2], 0.1f);
    hkUint32 largest;
    // Compared as bits, since a float comparison with tolerance could take a close neighbour for
    // it. The largest finite float is 0x7F7FFFFF, 17 steps higher.
    std::memcpy(&largest, &first.limits[7], 4);
    EXPECT_EQ(largest, 0x7F7FFFEEu);

    dispatcher->initCollisionQualities(dispatcherTestQualities(true));
    const hkpCollisionQualityRecord& second = dispatcher->collisionQualities[2];
    EXPECT_EQ(second.continuousEnabled, 1);
    EXPECT_EQ(second.flag, 1);
    EXPECT_FLOAT_EQ(second.limits[1], -0.25f);
    EXPECT_FLOAT_EQ(second.limits[8], 0.0025f);
    EXPECT_EQ(second.constraintPriority, 3);
    EXPECT_EQ(dispatcher->collisionQualities[4].constraintPriority, 4);
    EXPECT_FLOAT_EQ(dispatcher->collisionQualities[5].limits[1], -0.6f / 5.0f);
    EXPECT_EQ(dispatcher->collisionQualities[6].constraintPriority, 5);
    EXPECT_EQ(dispatcher->collisionQualities[6].distances[3], 0.1f);
    EXPECT_EQ(dispatcher->collisionQualities[7].continuousEnabled, 0);
    // The order of the two quality types must not matter, so the index table has to equal its
    // mirror image.
    for (int a = 0; a < 10; a++) {
        for (int b = 0; b < 10; b++)
            EXPECT_EQ(dispatcher->collisionQualityIndex[a][b], dispatcher->collisionQualityIndex[b][a]);
    }
    EXPECT_EQ(dispatcher->collisionQualityIndex[0][8], 6);
}

TEST_F(CollisionDispatcherTest, RecordsBeyondTheArraysAreRefused) {
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(true);
    // Index 0 is the null agent, so 63 registrations fill records 1 to 63 of 64 without a message.
    // Registering the same pair again still takes a new record each time.
    for (int i = 1; i < 64; i++)
        dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
    EXPECT_TRUE(reports().empty());
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BOX, HK_SHAPE_BOX);
    EXPECT_EQ(dispatcher->numAgentFuncs, 64);
    // The refused call must not write its table cell either, or the cell would point past the
    // array.
    EXPECT_EQ(dispatcher->agentTypes[HK_SHAPE_BOX][HK_SHAPE_BOX], 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);

    hkpAgent3Funcs stream;
    // Records 0 and 1 are taken at construction. A pair of one type needs no twin, so each call
    // uses one record and the 13 calls fill 2 to 14.
    for (int i = 2; i < 15; i++)
        EXPECT_EQ(dispatcher->registerAgent3(&stream, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE), i);
    // One record left, a pair of two types needs two: nothing is entered.
    EXPECT_EQ(dispatcher->registerAgent3(&stream, HK_SHAPE_SPHERE, HK_SHAPE_BOX), -1);
    EXPECT_EQ(dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_SPHERE], 1);
    // The failed pair used nothing up, so the last record, 15, still goes to a pair that needs
    // only one.
    EXPECT_EQ(dispatcher->registerAgent3(&stream, HK_SHAPE_BOX, HK_SHAPE_BOX), 15);
    EXPECT_EQ(dispatcher->registerAgent3(&stream, HK_SHAPE_CAPSULE, HK_SHAPE_CAPSULE), -1);
    EXPECT_EQ(dispatcher->numAgent3Funcs, 16);
    EXPECT_EQ(reports().size(), 3u);
}

TEST_F(CollisionDispatcherTest, TypesOutsideTheTablesAreRefused) {
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(true);
    const hkpAgent3Funcs stream;
    // 32 is the first value past the 32 by 32 tables. The last one would be -2 as a signed
    // integer, so a signed test against the upper bound alone would let it through.
    const hkpShapeType outside[] = {hkpShapeType(32), hkpShapeType(255), hkpShapeType(0xFFFFFFFEu)};
    int expectedReports = 0;
    for (hkpShapeType type : outside) {
        dispatcher->registerCollisionAgent(&funcs, type, HK_SHAPE_BOX);
        dispatcher->registerCollisionAgentNoDebugTable(&funcs, HK_SHAPE_BOX, type);
        EXPECT_EQ(dispatcher->registerAgent3(&stream, type, HK_SHAPE_SPHERE), -1) << hkUint32(type);
        EXPECT_EQ(dispatcher->registerAgent3(&stream, HK_SHAPE_SPHERE, type), -1) << hkUint32(type);
        expectedReports += 4;
    }
    EXPECT_EQ(dispatcher->numAgentFuncs, 1);
    EXPECT_EQ(dispatcher->numAgent3Funcs, 2);
    ASSERT_EQ(static_cast<int>(reports().size()), expectedReports);
    for (const auto& report : reports())
        EXPECT_EQ(report.kind, hkError::MESSAGE_ERROR);
    // The whole tables are scanned because a stray write could land in another row: [4][32] is the
    // address of [5][0].
    for (int a = 0; a < 32; a++) {
        for (int b = 0; b < 32; b++) {
            ASSERT_EQ(dispatcher->agentTypes[a][b], 0) << a << "," << b;
            ASSERT_EQ(dispatcher->agent3Types[a][b], (a == 0 || b == 0) ? 0 : 1) << a << "," << b;
        }
    }
}

TEST_F(CollisionDispatcherTest, CyclicAlternatesEndAndReachEveryTypeOnce) {
    installDispatcherDebugTables(*dispatcher);
    // USER0 and USER1 are alternates of each other, sphere hangs on USER1, and box is an alternate
    // of itself, so a walk without memory of visited types would go round for ever.
    dispatcher->registerAlternateShapeType(HK_SHAPE_USER0, HK_SHAPE_USER1);
    dispatcher->registerAlternateShapeType(HK_SHAPE_USER1, HK_SHAPE_USER0);
    dispatcher->registerAlternateShapeType(HK_SHAPE_SPHERE, HK_SHAPE_USER1);
    dispatcher->registerAlternateShapeType(HK_SHAPE_BOX, HK_SHAPE_BOX);
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(false);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_USER0, HK_SHAPE_BOX);
    const int types[3] = {HK_SHAPE_USER0, HK_SHAPE_USER1, HK_SHAPE_SPHERE};
    for (int a : types)
        EXPECT_EQ(dispatcher->agentTypes[a][HK_SHAPE_BOX], 1) << a;
    EXPECT_EQ(dispatcher->agentTypes[HK_SHAPE_BOX][HK_SHAPE_USER0], 0);
    // Going round the cycle leads back to USER0 at depth 2, but the directly registered cell has
    // to keep depth 0.
    EXPECT_EQ((*dispatcher->debugTables[0])[HK_SHAPE_USER0][HK_SHAPE_BOX].depth, 0);
    EXPECT_EQ((*dispatcher->debugTables[0])[HK_SHAPE_SPHERE][HK_SHAPE_BOX].depth, 2);
}

TEST_F(CollisionDispatcherTest, DenselyCyclicAlternatesVisitEachPairOnce) {
    // Nine types each declared an alternate of every other (and of itself): the chains through them number in
    // the hundreds of thousands per side, so following each chain never finishes.
    const int first = 20, last = 28;
    for (int a = first; a <= last; a++) {
        for (int b = first; b <= last; b++)
            dispatcher->registerAlternateShapeType(hkpShapeType(a), hkpShapeType(b));
    }
    installDispatcherDebugTables(*dispatcher);
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(false);
    // The nine types link only among themselves, so this call reaches 9 cells in the box column,
    // and the next one 9 x 9 = 81 cells with record 2.
    dispatcher->registerCollisionAgent(&funcs, hkpShapeType(first), HK_SHAPE_BOX);
    dispatcher->registerCollisionAgent(&funcs, hkpShapeType(first), hkpShapeType(first + 1));
    for (int a = first; a <= last; a++) {
        EXPECT_EQ(dispatcher->agentTypes[a][HK_SHAPE_BOX], 1) << a;
        for (int b = first; b <= last; b++)
            EXPECT_EQ(dispatcher->agentTypes[a][b], 2) << a << "," << b;
    }
    EXPECT_EQ(dispatcher->agentTypes[HK_SHAPE_BOX][first], 0);
    EXPECT_EQ((*dispatcher->debugTables[0])[first][first + 1].depth, 0) << "the registered pair last";
}

TEST_F(CollisionDispatcherTest, DebugPrintListsTheWrittenEntries) {
    dispatcher->debugPrintTable();
    EXPECT_TRUE(reports().empty()) << "no tables, nothing printed";

    installDispatcherDebugTables(*dispatcher);
    const hkpCollisionAgentFuncs funcs = dispatcherTestFuncs(true);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_BOX);
    dispatcher->debugPrintTable();
    // Two tables, 32 row titles each, one written entry each.
    ASSERT_EQ(reports().size(), 66u);
    EXPECT_EQ(reports()[0].text, "\nEntries for (continuous)");
    EXPECT_EQ(reports()[2].text, "vs                   HK_SHAPE_BOX <0:HK_SHAPE_SPHERE-HK_SHAPE_BOX>");
    EXPECT_EQ(reports()[33].text, "\nEntries for (discrete)");
    dispatcher->freeDebugTables();
    EXPECT_EQ(dispatcher->debugTables[3], nullptr);
}

} // namespace
