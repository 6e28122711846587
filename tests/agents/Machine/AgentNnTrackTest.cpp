// The island track keeps its entries dense and both collidables' lists pointing at them through every create,
// remove, move between tracks and append.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"
#include "support/StarvedScratchMemory.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A stream agent with one word of data: the serial of its creation, so a moved entry can be recognised.
int trackTestSerial = 0;
// Claims 16 bytes: the serial goes in the first word, and the returned address is the end of the
// agent's data. The serial counter is not reset between tests, so a test compares serials with one
// it read earlier, not with fixed numbers.
hkpAgentData* trackTestCreate(const hkpAgent3Input&, hkpAgentEntry*, hkpAgentData* data) {
    *reinterpret_cast<int*>(data) = ++trackTestSerial;
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + 16);
}
// Counts destroy calls across the whole process, so SetUp puts it back to zero for each test.
int trackTestDestroyed = 0;
void trackTestDestroy(hkpAgentEntry*, hkpAgentData*, hkpContactMgr*, hkpConstraintOwner&, hkpCollisionDispatcher*) {
    ++trackTestDestroyed;
}
// Meaningful only for entries made by trackTestCreate, since it reads back the word written there.
int trackTestSerialOf(hkpAgentNnEntry* entry) {
    return *reinterpret_cast<int*>(entry->getAgentData());
}
// Reports the agent's data under its serial, so a report shows which entry it came from.
void trackTestStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput&,
                         hkStatisticsCollector* collector) {
    // Serial 7 is reported as "Agent7" with 16 bytes, the same amount trackTestCreate claims. The
    // string has to outlive the addChunk call, which is given a pointer into it.
    const std::string name = "Agent" + std::to_string(*reinterpret_cast<int*>(data));
    collector->addChunk(name.c_str(), data, 16, 16);
}

// Sets up three island tracks that share one dispatcher, one sphere and one contact manager. Tests
// add entries through join and call expectLinked after a change to check tracks and lists against
// each other.
class AgentNnTrackTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpAgent3Funcs funcs;
        funcs.createFunc = trackTestCreate;
        funcs.destroyFunc = trackTestDestroy;
        funcs.calcStatisticsFunc = trackTestStatistics;
        // Sphere against sphere is the only pair registered here, so makeBodies gives every body
        // the same sphere. The returned type is what join passes on.
        agentType = dispatcher->registerAgent3(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        input.dispatcher = dispatcher;
        sphere = new hkpSphereShape(0.5f);
        trackTestDestroyed = 0;
        for (IslandDouble*& island : islands)
            island = new IslandDouble;
    }
    void TearDown() override {
        // Entries go first, while the bodies they are linked to and the dispatcher that finds
        // their destroy function still exist. Bodies go before the fixture gives up its reference
        // to their shape, and the dispatcher goes last before the base class.
        for (IslandDouble*& island : islands) {
            hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
            island->removeReference();
        }
        bodies.clear();
        sphere->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    // The handle id of each body equals its index, which a test may overwrite before it relies on
    // an order.
    void makeBodies(int n) {
        for (int i = 0; i < n; i++)
            bodies.push_back(std::make_unique<MotionBody>(sphere, hkVector4(0.0f, 0.0f, 0.0f), hkUint32(i)));
    }
    // Body a becomes collidableA and body b collidableB, so indexInA refers to a's list. Returns
    // null when the machine refuses the pair.
    hkpAgentNnEntry* join(hkpAgentNnTrack& track, int a, int b) {
        hkpLinkedCollidable* ca = &bodies[a]->collidable;
        hkpLinkedCollidable* cb = &bodies[b]->collidable;
        return hkpAgentNnMachineCreateAgent(track, ca, ca, cb, cb, 0, agentType, input, &contactMgr);
    }

    // Every entry sits at its indices in both lists with the right partner, and the lists hold nothing else.
    void expectLinked() {
        // Proves the links in both directions: each entry must find its own two records, and the
        // total must be twice the number of entries. With 5 entries there must be exactly 10
        // records, so a stale record left behind by a removal shows up as an eleventh.
        int records = 0;
        int entries = 0;
        for (IslandDouble* island : islands) {
            // All three tracks are walked because one body can have entries in several of them.
            hkpAgentNnMachineForEachEntry(island->track, [&](hkpAgentNnEntry* e) {
                ++entries;
                const auto& listA = e->collidableA->collisionEntries;
                const auto& listB = e->collidableB->collisionEntries;
                // The bounds are asserted before the lists are indexed. A failed ASSERT leaves
                // only this lambda, so the walk goes on with the next entry.
                ASSERT_LT(e->indexInA, listA.getSize());
                ASSERT_LT(e->indexInB, listB.getSize());
                EXPECT_EQ(listA[e->indexInA].agentEntry, e);
                EXPECT_EQ(listA[e->indexInA].partner, e->collidableB);
                EXPECT_EQ(listB[e->indexInB].agentEntry, e);
                EXPECT_EQ(listB[e->indexInB].partner, e->collidableA);
            });
        }
        // Only bodies in the fixture's vector are counted. A test that links local bodies cannot
        // use this check while those entries exist.
        for (const auto& body : bodies)
            records += body->collidable.collisionEntries.getSize();
        EXPECT_EQ(records, 2 * entries);
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    int agentType = 0;
    // Creating an agent also writes to this input: an accepted pair leaves its quality row in
    // collisionQualityInfo.
    hkpProcessCollisionInput input;
    hkpSphereShape* sphere = nullptr;
    RecordingContactMgr contactMgr;
    // From the thread memory, like the tracks they hold, so they go before it does.
    IslandDouble* islands[3] = {};
    // Held by pointer so that a collidable keeps its address when the vector grows; entries and
    // partner records point straight at it.
    std::vector<std::unique_ptr<MotionBody>> bodies;
};

TEST_F(AgentNnTrackTest, TheFifthEntryTakesASecondSectorAndGivesItBackWhenRemoved) {
    makeBodies(10);
    hkpAgentNnTrack& track = islands[0]->track;
    // An empty track counts as having a full last sector, 4 * 144 = 576 bytes, so the first entry
    // takes a new sector for the same reason as the fifth.
    EXPECT_EQ(track.bytesUsedInLastSector, 576);
    for (int i = 0; i < 4; i++)
        join(track, 2 * i, 2 * i + 1);
    EXPECT_EQ(track.sectors.getSize(), 1);
    EXPECT_EQ(track.bytesUsedInLastSector, 576);

    hkpAgentNnEntry* fifth = join(track, 8, 9);
    EXPECT_EQ(track.sectors.getSize(), 2);
    EXPECT_EQ(track.bytesUsedInLastSector, 144);
    // Entries start at the very beginning of a sector, with no header before them.
    EXPECT_EQ(static_cast<void*>(fifth), static_cast<void*>(track.sectors[1]));
    EXPECT_EQ(fifth->size, 144);

    // The second sector held only this entry, so it goes away and the count returns to 576 for the
    // full first sector, not to 0.
    hkpAgentNnMachineDestroyAgent(track, fifth, dispatcher, *islands[0]);
    EXPECT_EQ(track.sectors.getSize(), 1);
    EXPECT_EQ(track.bytesUsedInLastSector, 576);
    // Only the removed entry's agent is destroyed; the four others stay.
    EXPECT_EQ(trackTestDestroyed, 1);
    EXPECT_TRUE(bodies[8]->collidable.collisionEntries.isEmpty());
    expectLinked();
}

TEST_F(AgentNnTrackTest, RemovingAnEntryMovesTheLastIntoItsPlaceAndItsRecordsFollow) {
    makeBodies(4);
    hkpAgentNnTrack& track = islands[0]->track;
    // The three entries lie at offsets 0, 144 and 288 of one sector, which is why a single copy of
    // 288 bytes from the first covers the first two.
    hkpAgentNnEntry* first = join(track, 0, 1);
    join(track, 0, 2);
    hkpAgentNnEntry* last = join(track, 2, 3);
    const int lastSerial = trackTestSerialOf(last);

    // The last entry goes without touching the others.
    hkUint8 before[2 * 144];
    std::memcpy(before, first, sizeof(before));
    hkpAgentNnMachineDestroyAgent(track, last, dispatcher, *islands[0]);
    EXPECT_EQ(std::memcmp(before, first, sizeof(before)), 0);
    // Three entries used 432 bytes; taking one away leaves 2 * 144 = 288.
    EXPECT_EQ(track.bytesUsedInLastSector, 288);
    expectLinked();

    // Another one: the last entry is copied over it, and both of its collidables point at the new place.
    last = join(track, 2, 3);
    // After this call the pointer first addresses the entry that was moved there, while last
    // points past the used part of the sector and must not be read.
    hkpAgentNnMachineDestroyAgent(track, first, dispatcher, *islands[0]);
    // The pair was joined a second time, so its serial is one above the one noted before. Finding
    // it here shows that the agent's data moved along with the entry.
    EXPECT_EQ(trackTestSerialOf(first), lastSerial + 1);
    EXPECT_EQ(bodies[2]->collidable.collisionEntries[first->indexInA].agentEntry, first);
    EXPECT_EQ(bodies[3]->collidable.collisionEntries[first->indexInB].agentEntry, first);
    // Body 0 still has its entry with body 2, so the lookup has to compare partners and not just
    // find a list that isn't empty.
    EXPECT_EQ(hkpAgentNnMachineFindAgent(&bodies[0]->collidable, &bodies[1]->collidable), nullptr);
    // Asked with the bodies in the opposite order to the join: the lookup does not depend on which
    // one is collidableA.
    EXPECT_EQ(hkpAgentNnMachineFindAgent(&bodies[3]->collidable, &bodies[2]->collidable), first);
    expectLinked();
}

TEST_F(AgentNnTrackTest, APairTheEntryCannotIndexIsRefused) {
    // The quality table holds ten types a side, and an entry's place in a collidable's list is a 16-bit index.
    makeBodies(2);
    hkpAgentNnTrack& track = islands[0]->track;
    hkpLinkedCollidable& a = bodies[0]->collidable;
    hkpLinkedCollidable& b = bodies[1]->collidable;
    struct Case {
        const char* what;
        int qualityA;
        int qualityB;
        int recordsInA;
        bool accepted;
    };
    // A list of 0xFFFF records puts the new one at index 65535, the largest 16-bit value, while
    // 0x10000 records would need index 65536. Qualities 0 to 9 are valid on either side, so -1 and
    // 10 fall just outside.
    const Case cases[] = {
        {"quality types at the table's ends", 0, 9, 0, true},
        {"quality type never set", -1, 0, 0, false},
        {"quality type past the table", 0, 10, 0, false},
        {"the last index a list can hold", 0, 0, 0xFFFF, true},
        {"one past it", 0, 0, 0x10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.broadPhaseHandle.objectQualityType = static_cast<hkInt8>(c.qualityA);
        b.broadPhaseHandle.objectQualityType = static_cast<hkInt8>(c.qualityB);
        // Drops the filler of the row before. The other list needs no clearing, since an accepted
        // entry is destroyed and a refused one never linked.
        a.collisionEntries.clear();
        // Only the number of records matters here, so the filler has neither entry nor partner.
        for (int i = 0; i < c.recordsInA; i++)
            a.collisionEntries.pushBack({nullptr, nullptr});
        const size_t reportsBefore = reports().size();
        // Starts as null so that each row can tell whether the create call wrote it: a refused
        // pair must leave it alone.
        input.collisionQualityInfo = nullptr;

        hkpAgentNnEntry* entry = join(track, 0, 1);
        if (c.accepted) {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->indexInA, c.recordsInA);
            EXPECT_EQ(a.collisionEntries[entry->indexInA].agentEntry, entry);
            EXPECT_EQ(input.collisionQualityInfo, &dispatcher->collisionQualities[entry->qualityIndex]);
            // Leaves the track empty for the next row. The entry's record is the last in the list,
            // so no filler record has to move.
            hkpAgentNnMachineDestroyAgent(track, entry, dispatcher, *islands[0]);
        } else {
            // Nothing made, nothing linked, and the caller is told.
            EXPECT_EQ(entry, nullptr);
            EXPECT_TRUE(track.isEmpty());
            EXPECT_EQ(a.collisionEntries.getSize(), c.recordsInA);
            EXPECT_TRUE(b.collisionEntries.isEmpty());
            EXPECT_EQ(input.collisionQualityInfo, nullptr);
            // Exactly one report for each refused pair.
            ASSERT_EQ(reports().size(), reportsBefore + 1);
            EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
        }
    }
    a.collisionEntries.clear();

    // A collidable paired with itself would hold both of the entry's records in one list.
    const size_t reportsBefore = reports().size();
    // Body 1 has a valid quality type, 0 from the last row, and an empty list, so only the self
    // pairing can cause this refusal.
    EXPECT_EQ(join(track, 1, 1), nullptr);
    EXPECT_TRUE(track.isEmpty());
    EXPECT_TRUE(b.collisionEntries.isEmpty());
    EXPECT_EQ(reports().size(), reportsBefore + 1);
}

// A pair for which memory runs out, in either collidable's list or for a new sector, is made in full or not at all:
// a pair listed by one body only would later unlink the wrong record (past the end of the other's list).
TEST_F(AgentNnTrackTest, APairMemoryCannotHoldIsNotMadeAndLeavesEverythingAsItWas) {
    struct Case {
        const char* what;
        bool roomInA;
        bool roomInB;
        bool roomOnTrack;
    } cases[] = {
        {"A's list full", false, true, true},
        {"B's list full", true, false, true},
        {"the track's last sector full", true, true, false},
    };
    // Each row gets its own track and four bodies: the pair under test and two partners that fill
    // lists and track. Row 2, for example, uses bodies 8 to 11.
    makeBodies(4 * 3);
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const int a = 4 * k, b = a + 1, f1 = a + 2, f2 = a + 3;
        hkpAgentNnTrack& track = islands[k]->track;
        // Both lists and the track already hold something, so a half-made pair would disturb
        // existing entries and not just empty containers.
        join(track, a, f1);
        join(track, b, f2);
        // Two more entries bring the track to four, 4 * 144 = 576 bytes, so the next one needs a
        // new sector.
        if (!c.roomOnTrack) {
            join(track, f1, f2);
            join(track, a, f2);
        }
        hkArray<hkpCollisionEntry>& listA = bodies[a]->collidable.collisionEntries;
        hkArray<hkpCollisionEntry>& listB = bodies[b]->collidable.collisionEntries;
        // Trims the capacity to the current size, plus one where the row grants room. It comes
        // after all the filler joins, as they grow the lists. With no spare place, the next record
        // must ask for memory.
        ASSERT_EQ(listA.reserveExactly(listA.getSize() + (c.roomInA ? 1 : 0)), HK_SUCCESS);
        ASSERT_EQ(listB.reserveExactly(listB.getSize() + (c.roomInB ? 1 : 0)), HK_SUCCESS);
        const int sizeA = listA.getSize(), sizeB = listB.getSize();
        const int entries = track.getNumEntries(), sectors = track.sectors.getSize();
        {
            // Memory is starved only within this block, so the setup above and the retry below can
            // allocate.
            StarvedScratchMemory starved;
            const size_t reportsBefore = reports().size();
            EXPECT_EQ(join(track, a, b), nullptr);
            EXPECT_EQ(listA.getSize(), sizeA);
            EXPECT_EQ(listB.getSize(), sizeB);
            EXPECT_EQ(track.getNumEntries(), entries);
            EXPECT_EQ(track.sectors.getSize(), sectors);
            // The number of reports is left open; only the last one must be the machine's own
            // message.
            ASSERT_GT(reports().size(), reportsBefore);
            EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
            EXPECT_NE(reports().back().text.find("no agent made"), std::string::npos);
        }
        expectLinked();
        // The same pair succeeds once memory is back, so the refusal left nothing that stands in
        // its way.
        ASSERT_NE(join(track, a, b), nullptr);
        expectLinked();
    }
}

// A twin agent type serves the exchanged order only: given with the bodies as they come (a list against a sphere),
// the pair is refused with an Error instead of running the list agent on the sphere. Exchanged, as
// hkpAgentNnMachineGetAgentType says, it is made.
TEST_F(AgentNnTrackTest, ATwinAgentTypeWithTheBodiesAsTheyComeIsRefused) {
    // A second dispatcher is needed because the fixture's knows only the sphere pair with its test
    // agent.
    hkpCollisionDispatcher* all = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    hkpRegisterAllCollisionAgents(all);
    hkpProcessCollisionInput allInput;
    allInput.dispatcher = all;
    const hkpShape* children[] = {sphere, sphere};
    auto* list = new hkpListShape(children, 2);
    {
        // These bodies live in an inner block so that they are gone before the list shape and the
        // dispatcher are released.
        MotionBody listBody(list, hkVector4(0.0f, 0.0f, 0.0f), 1);
        // Half a unit from the list's spheres, whose radii add up to 1, so the agent has a real
        // overlap to process.
        MotionBody ball(sphere, hkVector4(0.0f, 0.5f, 0.0f), 2);
        hkpAgentNnTrack& track = islands[0]->track;
        const int twin = all->agent3TypesPredictive[HK_SHAPE_LIST][HK_SHAPE_SPHERE];
        // The rest of the test means nothing unless this order of shapes really maps to a twin, so
        // that is asserted first.
        ASSERT_EQ(all->agent3Funcs[twin].symmetric, hkpCollisionDispatcher::AGENT3_IS_TWIN);
        const size_t reportsBefore = reports().size();
        EXPECT_EQ(hkpAgentNnMachineCreateAgent(track, &listBody.collidable, &listBody.collidable, &ball.collidable,
                                               &ball.collidable, 0, twin, allInput, &contactMgr),
                  nullptr);
        EXPECT_TRUE(track.isEmpty());
        EXPECT_TRUE(listBody.collidable.collisionEntries.isEmpty());
        EXPECT_TRUE(ball.collidable.collisionEntries.isEmpty());
        ASSERT_EQ(reports().size(), reportsBefore + 1);
        EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);

        int type = -1;
        bool swap = false;
        // Makes the lookup use the predictive table, the same one the twin type was read from.
        allInput.createPredictiveAgents = true;
        hkpAgentNnMachineGetAgentType(listBody.collidable, ball.collidable, allInput, type, swap);
        ASSERT_TRUE(swap);
        hkpAgentNnEntry* entry =
            hkpAgentNnMachineCreateAgent(track, &ball.collidable, &ball.collidable, &listBody.collidable,
                                         &listBody.collidable, 0, type, allInput, &contactMgr);
        ASSERT_NE(entry, nullptr);
        hkpProcessCollisionOutput output(islands[0]);
        // Running the agent shows that the exchanged order hands it the shapes it expects.
        hkpAgentNnMachineProcessAgent(entry, allInput, output);
        // Must happen here: TearDown would use the fixture's dispatcher, which does not know this
        // agent type, and the entry's bodies end with this block.
        hkpAgentNnMachineDestroyAll(track, all, *islands[0]);
    }
    list->removeReference();
    all->removeReference();
}

TEST_F(AgentNnTrackTest, AppendingMovesEverySectorOrFillsTheLastOne) {
    makeBodies(12);
    hkpAgentNnTrack& track = islands[0]->track;
    hkpAgentNnTrack& other = islands[1]->track;
    // Five entries make one full sector and a second with 144 bytes used.
    for (int i = 0; i < 5; i++)
        join(track, i, i + 1);

    // Nothing to append: nothing changes.
    std::vector<hkpAgentNnSector*> sectors(track.sectors.begin(), track.sectors.end());
    hkpAgentNnMachineAppendTrack(track, other);
    EXPECT_EQ(std::vector<hkpAgentNnSector*>(track.sectors.begin(), track.sectors.end()), sectors);
    EXPECT_EQ(track.bytesUsedInLastSector, 144);

    // Into an empty track: it takes over every sector as it is.
    hkpAgentNnMachineAppendTrack(other, track);
    // The sector addresses are the same as before, so the entries were not copied and the lists'
    // pointers to them stay valid.
    EXPECT_EQ(std::vector<hkpAgentNnSector*>(other.sectors.begin(), other.sectors.end()), sectors);
    EXPECT_EQ(other.bytesUsedInLastSector, 144);
    EXPECT_TRUE(track.isEmpty());
    EXPECT_EQ(track.bytesUsedInLastSector, 576);
    expectLinked();

    // Into a partly filled last sector: the other track's last entries fill it, its remaining sectors follow.
    for (int i = 6; i < 11; i++)
        join(track, i, i + 1);
    // Both tracks hold 4 + 1 entries. The last sector here has room for three: one comes from the
    // other track's second sector and two from its first. That gives 4 + 4 + 2 entries, so three
    // sectors with 2 * 144 = 288 bytes in the last.
    hkpAgentNnMachineAppendTrack(other, track);
    EXPECT_EQ(other.getNumEntries(), 10);
    EXPECT_EQ(other.sectors.getSize(), 3);
    EXPECT_EQ(other.bytesUsedInLastSector, 288);
    EXPECT_TRUE(track.isEmpty());
    expectLinked();
}

TEST_F(AgentNnTrackTest, RandomOperationsKeepTheListsAndTheLookupTrue) {
    const int numBodies = 50;
    // A fixed seed lets a failing run be repeated with the same library. The generator gives the
    // same numbers everywhere, but std::shuffle may use them differently in another standard
    // library.
    std::mt19937 random(1234);
    // Handle ids in a shuffled order, so that sorting a list really reorders it.
    std::vector<hkUint32> ids(numBodies);
    // The ids are distinct, 3, 10, 17 up to 346, which the strict comparison after sorting depends
    // on.
    for (int i = 0; i < numBodies; i++)
        ids[i] = hkUint32(i * 7 + 3);
    std::shuffle(ids.begin(), ids.end(), random);
    for (int i = 0; i < numBodies; i++)
        bodies.push_back(std::make_unique<MotionBody>(sphere, hkVector4(0.0f, 0.0f, 0.0f), ids[i]));

    // The model to compare with: pairs that should have an entry, in whichever track it lies.
    // Moving, appending and sorting must not change it.
    std::map<std::pair<int, int>, bool> live;
    // Puts the smaller index first, so (7, 3) and (3, 7) both become (3, 7).
    auto key = [](int a, int b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
    auto indexOf = [&](const hkpLinkedCollidable* c) {
        for (int i = 0; i < numBodies; i++)
            if (&bodies[i]->collidable == c)
                return i;
        return -1;
    };
    // Needs n above zero, as the remainder by zero is undefined; callers check for an empty track
    // before choosing an entry.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Picks a sector, then a slot among those in use. A last sector with 288 bytes used offers
    // slots 0 and 1, at offsets 0 and 144.
    auto anyEntry = [&](hkpAgentNnTrack& track) {
        const int s = pick(track.sectors.getSize());
        return track.sectors[s]->getEntryAt(hkpAgentNnEntry::ENTRY_SIZE *
                                            pick(track.getSectorSize(s) / hkpAgentNnEntry::ENTRY_SIZE));
    };

    for (int op = 0; op < 2000; op++) {
        // Out of ten, four create, three destroy, and one each moves, appends or sorts, so the
        // tracks tend to fill while still losing entries often.
        const int kind = pick(10);
        hkpAgentNnTrack& track = islands[pick(3)]->track;
        if (kind < 4) {
            const int a = pick(numBodies);
            const int b = pick(numBodies);
            // The model has room for one entry per pair, so a pair that is already live is not
            // joined again.
            if (a == b || live.count(key(a, b)))
                continue;
            // Either order of the pair; the lookup must not care.
            join(track, a, b);
            live[key(a, b)] = true;
        } else if (kind < 7) {
            if (track.isEmpty())
                continue;
            hkpAgentNnEntry* e = anyEntry(track);
            // The collidables are read before the destroy call, because afterwards the slot may
            // hold another entry or its sector may be gone.
            live.erase(key(indexOf(e->collidableA), indexOf(e->collidableB)));
            hkpAgentNnMachineDestroyAgent(track, e, dispatcher, *islands[0]);
        } else if (kind < 8) {
            // An entry moves to another island: copied there, then removed here.
            hkpAgentNnTrack& to = islands[pick(3)]->track;
            if (track.isEmpty() || &to == &track)
                continue;
            // Half of the moves take the last entry on purpose, the case where no other entry has
            // to fill the gap.
            hkpAgentNnEntry* e = pick(2) ? hkpAgentNnMachineGetLastEntry(track) : anyEntry(track);
            // The copy must come first, as removal overwrites or frees the source. The agent
            // itself lives on in the new track, so the pair stays in the model.
            hkpAgentNnMachineCopyEntryToTrack(to, e);
            hkpAgentNnMachineRemoveEntryFromTrack(track, e);
        } else if (kind < 9) {
            // The second pick can be the same track, so appending a track to itself is exercised
            // as well.
            hkpAgentNnMachineAppendTrack(track, islands[pick(3)]->track);
        } else {
            hkpLinkedCollidable& c = bodies[pick(numBodies)]->collidable;
            c.sortEntries();
            for (int i = 1; i < c.collisionEntries.getSize(); i++)
                EXPECT_LT(c.collisionEntries[i - 1].partner->broadPhaseHandle.id,
                          c.collisionEntries[i].partner->broadPhaseHandle.id);
        }
        // After a sort this also shows that each entry's two indices followed its records to their
        // new places.
        expectLinked();
        // Stops at the first broken operation, since later ones would work on damaged links and
        // bury the cause.
        if (HasFailure())
            return;
        // Looking up all 50 * 49 / 2 = 1225 pairs is costly, so it is done at operations 49, 99
        // and so on, unless that operation was skipped.
        if (op % 50 != 49)
            continue;
        for (int a = 0; a < numBodies; a++) {
            for (int b = a + 1; b < numBodies; b++) {
                hkpAgentNnEntry* found = hkpAgentNnMachineFindAgent(&bodies[a]->collidable, &bodies[b]->collidable);
                // Checked both ways: a live pair must be found, and a removed or never joined one
                // must not.
                ASSERT_EQ(found != nullptr, live.count(key(a, b)) == 1) << a << " " << b;
                if (found) {
                    EXPECT_EQ(key(indexOf(found->collidableA), indexOf(found->collidableB)), key(a, b));
                }
            }
        }
    }
    int entries = 0;
    for (IslandDouble* island : islands)
        entries += island->track.getNumEntries();
    // Catches a duplicate or lost entry that a lookup by pair could miss.
    EXPECT_EQ(entries, int(live.size()));
}

// Stands in for the question whether an owner is fixed; only the body given id 100 counts as such.
bool trackTestOwnerIsFixed(const hkpLinkedCollidable& c) {
    return c.broadPhaseHandle.id == 100;
}

TEST_F(AgentNnTrackTest, StatisticsReportEachSectorWithItsAgentsAndTheSectorListOnlyWhenOwned) {
    makeBodies(6);
    hkpAgentNnTrack& track = islands[0]->track;
    std::vector<std::string> agents;
    // Five pairs fill the first sector and start a second, so both a full and a partly used one
    // are reported.
    for (const auto& [a, b] : {std::pair{0, 1}, {2, 3}, {4, 5}, {0, 3}, {1, 4}})
        agents.push_back("chunk 1 Agent" + std::to_string(trackTestSerialOf(join(track, a, b))) + " 16 16");
    // An entry the machine does not know is walked past, not handed to an agent's function.
    hkpAgentNnMachineGetLastEntry(track)->kind = 0x13;

    RecordingStatisticsCollector sectors;
    hkpAgentNnMachineCalcSectorStatistics(track, input, &sectors);
    // Each sector reports the bytes used and its full size, followed by its entries in order. The
    // last sector shows only its own line, because its single entry has the unknown kind.
    EXPECT_EQ(sectors.m_lines, (std::vector<std::string>{"chunk 1 Sector 576 576", agents[0], "ref ContactMgr",
                                                         agents[1], "ref ContactMgr", agents[2], "ref ContactMgr",
                                                         agents[3], "ref ContactMgr", "chunk 1 Sector 144 576"}));
    // The kind is put back so that the track statistics and TearDown find an ordinary entry again.
    hkpAgentNnMachineGetLastEntry(track)->kind = hkpAgentNnEntry::AGENTNN_PLAIN;

    // Two sectors outgrow the list's place in the track: its storage is then owned and reported.
    RecordingStatisticsCollector owned;
    hkpAgentNnMachineCalcTrackStatistics(track, &owned);
    // One line for the sector list and one contact manager reference for each of the five entries.
    // Two sector pointers of 8 bytes are 16 bytes in use, out of whatever capacity the array has.
    std::vector<std::string> expected(6, "ref ContactMgr");
    expected[0] = "chunk 1 Sectors 16 " + std::to_string(track.sectors.getCapacity() * 8);
    EXPECT_EQ(owned.m_lines, expected);

    // One sector stays in the track's own place.
    hkpAgentNnTrack& small = islands[1]->track;
    join(small, 0, 5);
    RecordingStatisticsCollector inPlace;
    hkpAgentNnMachineCalcTrackStatistics(small, &inPlace);
    EXPECT_EQ(inPlace.m_lines, std::vector<std::string>{"ref ContactMgr"});
}

TEST_F(AgentNnTrackTest, ASortedCopyIsSortedOnlyForAFixedOwner) {
    makeBodies(4);
    bodies[0]->collidable.broadPhaseHandle.id = 100;
    bodies[1]->collidable.broadPhaseHandle.id = 30;
    bodies[2]->collidable.broadPhaseHandle.id = 10;
    bodies[3]->collidable.broadPhaseHandle.id = 20;
    // Body 0 lists its partners in join order, ids 30, 10, 20, which is neither ascending nor
    // descending.
    for (int i = 1; i < 4; i++)
        join(islands[0]->track, 0, i);
    // A static hook shared by every collidable, so it has to be set back to null before the test
    // ends.
    hkpLinkedCollidable::s_isOwnerFixed = trackTestOwnerIsFixed;

    struct Case {
        int body;
        std::vector<hkUint32> partnerIds;
    };
    // Body 0 has the fixed id and must come out in ascending order. Body 1 has one partner, so it
    // checks the copy and its capacity rather than the sorting.
    const Case cases[] = {{0, {10, 20, 30}}, {1, {100}}};
    for (const Case& c : cases) {
        // An owned buffer too small for the copy is replaced by one of exactly the size needed.
        hkArray<hkpCollisionEntry> out;
        out.reserveExactly(1);
        bodies[c.body]->collidable.getCollisionEntriesSorted(out);
        std::vector<hkUint32> got;
        for (const hkpCollisionEntry& e : out)
            got.push_back(e.partner->broadPhaseHandle.id);
        EXPECT_EQ(got, c.partnerIds);
        // Body 0 needs three places, so capacity 1 becomes 3; body 1 needs one and keeps the
        // capacity it had.
        EXPECT_EQ(out.getCapacity(), std::max<int>(1, int(c.partnerIds.size())));
    }
    // A moving owner keeps the order of its list.
    hkpLinkedCollidable::s_isOwnerFixed = nullptr;
    hkArray<hkpCollisionEntry> out;
    bodies[0]->collidable.getCollisionEntriesSorted(out);
    ASSERT_EQ(out.getSize(), 3);
    // Id 30 was joined first and would come last in a sorted copy. Finding it in front also shows
    // that the sorted copy made earlier left the body's own list in its order.
    EXPECT_EQ(out[0].partner->broadPhaseHandle.id, 30u);
    expectLinked();
}

} // namespace
