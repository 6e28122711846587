#include "constraints/Solver/hkpContactGroups.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <utility>
#include <vector>

namespace {

const hkVector4 groupsUp(0.0f, 1.0f, 0.0f);
const hkVector4 groupsNone(0.0f, 0.0f, 0.0f);

enum class GroupsBody { Leaning, Jointed, Character, Keyframed };

// An island of the given bodies after record 0 (the fixed world); a leaning body is one contacts alone join.
TestIsland groupsIsland(const std::vector<GroupsBody>& bodies) {
    TestIsland island(int(bodies.size()));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        hkpVelocityAccumulator& r = island[int(i) + 1];
        r.leansOnContacts = bodies[i] == GroupsBody::Leaning ? 1 : 0;
        if (bodies[i] == GroupsBody::Character)
            r.type = hkpVelocityAccumulator::ACCUMULATOR_CHARACTER;
        if (bodies[i] == GroupsBody::Keyframed)
            r.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
    }
    return island;
}

struct GroupsLinkCase {
    const char* name;
    std::vector<GroupsBody> bodies;
    std::vector<std::pair<int, int>> headers;
};

struct GroupsLinked {
    bool any;
    std::vector<std::pair<int, int>> groupAndDriven; // per record
};

GroupsLinked groupsResult(TestIsland& island, bool any) {
    GroupsLinked linked{any, {}};
    for (const hkpVelocityAccumulator& r : island.records)
        linked.groupAndDriven.emplace_back(r.contactGroup, r.drivenTogether);
    return linked;
}

} // namespace

class ContactGroupsTest : public BaseTestContext {};

// The set-up links each header as it writes it instead of walking the stream afterwards: both must give the same
// groups, the same marks on groups a joint or an action also drives, and the same answer whether any record linked.
TEST_F(ContactGroupsTest, HeadersLinkedAsWrittenMatchTheStreamWalk) {
    using B = GroupsBody;
    const GroupsLinkCase cases[] = {
        {"a stack on the floor", {B::Leaning, B::Leaning, B::Leaning}, {{1, 0}, {2, 1}, {3, 2}}},
        {"two stacks joined last", {B::Leaning, B::Leaning, B::Leaning, B::Leaning}, {{4, 3}, {2, 1}, {3, 2}}},
        {"a group touching a jointed body", {B::Leaning, B::Leaning, B::Jointed}, {{1, 2}, {2, 3}}},
        {"a group touching a character", {B::Character, B::Leaning, B::Leaning}, {{2, 3}, {1, 3}}},
        {"a keyframed body holds no group together", {B::Leaning, B::Keyframed, B::Leaning}, {{1, 2}, {3, 2}}},
        {"a record number past the island", {B::Leaning, B::Leaning}, {{1, 2}, {2, 7}}},
        {"no body leans", {B::Jointed, B::Jointed}, {{1, 2}}},
    };
    for (const GroupsLinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        JacobianStreamBuilder stream;
        for (const auto& [a, b] : c.headers) {
            stream.header(a, b);
            stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT,
                       makeTestLinearRow(groupsUp, 0.0f, groupsNone, 1.0f, groupsNone));
        }
        stream.end();

        TestIsland walked = groupsIsland(c.bodies);
        hkpContactGroupLinker byStream(walked.data());
        byStream.addStream(stream.bytes());
        const GroupsLinked expected = groupsResult(walked, byStream.finish());

        TestIsland written = groupsIsland(c.bodies);
        hkpContactGroupLinker byHeader(written.data());
        for (const auto& [a, b] : c.headers)
            byHeader.addHeader(a, b);
        const GroupsLinked actual = groupsResult(written, byHeader.finish());

        EXPECT_EQ(expected.any, actual.any);
        EXPECT_EQ(expected.groupAndDriven, actual.groupAndDriven);
    }
}

// A header of a caller that writes its own names two record numbers as ints; one that is no record of the island,
// below it as well as past it, links nothing, as a record number past the island never did. The island lies behind
// another body's record here (a moving body no contact joins), which a number below the island would reach.
TEST_F(ContactGroupsTest, HeadersNamingNoRecordOfTheIslandLinkNothing) {
    const std::pair<int, int> outside[] = {{-1, 1}, {1, -1}, {1, 3}, {3, 1}, {1, 1 << 20}};
    for (const auto& [a, b] : outside) {
        SCOPED_TRACE(::testing::Message() << "header " << a << ", " << b);
        TestIsland buffer = groupsIsland({GroupsBody::Jointed, GroupsBody::Jointed, GroupsBody::Leaning,
                                          GroupsBody::Leaning});
        // Record 2 of the buffer is the island's record 0.
        hkpVelocityAccumulator* island = buffer.data() + 2;
        island[0].type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
        const std::pair<int, int> before(buffer[1].contactGroup, buffer[1].drivenTogether);
        hkpContactGroupLinker linker(island);
        linker.addHeader(1, 2);
        linker.addHeader(a, b);
        EXPECT_TRUE(linker.finish());
        EXPECT_EQ(1, island[1].contactGroup);
        EXPECT_EQ(1, island[2].contactGroup);
        EXPECT_EQ(0, island[1].drivenTogether);
        EXPECT_EQ(before, std::make_pair(int(buffer[1].contactGroup), int(buffer[1].drivenTogether)))
            << "the record before the island";
    }
}

namespace {

struct GroupsJudgeCase {
    const char* name;
    hkVector4 startVelocity;  // both bodies' velocity as the solve began (m/s)
    int gainStep;             // the solver step from which both bodies have gained gainVelocity; -1: never
    hkVector4 gainVelocity;   // (m/s)
    bool driven[4];           // per solver step
};

} // namespace

// Two boxes sliding together across gravity as the solve begins are driven in every solver step, whatever their gains;
// boxes that began at rest are judged by what they gain. A solve that follows a sliding one starts afresh.
TEST_F(ContactGroupsTest, GroupsAreJudgedInEveryStepByTheirStartAndTheirGains) {
    const hkpSolverInfo info = makeTestSolverInfo();
    const hkVector4 sliding(1.0f, 0.0f, 0.0f);
    const GroupsJudgeCase cases[] = {
        {"sliding together from the start", sliding, -1, groupsNone, {true, true, true, true}},
        {"at rest", groupsNone, -1, groupsNone, {false, false, false, false}},
        {"pushed from step 2", groupsNone, 2, hkVector4(0.5f, 0.0f, 0.0f), {false, false, true, true}},
        {"sliding up and down only", hkVector4(0.0f, 1.0f, 0.0f), -1, groupsNone, {false, false, false, false}},
    };
    TestIsland island = groupsIsland({GroupsBody::Leaning, GroupsBody::Leaning});
    for (bool afterSlidingSolve : {false, true}) {
        for (const GroupsJudgeCase& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(afterSlidingSolve ? "after a sliding solve" : "first solve");
            if (afterSlidingSolve) {
                hkpContactGroupLinker previous(island.data());
                previous.addHeader(1, 2);
                ASSERT_TRUE(previous.finish());
                for (int i = 1; i <= 2; ++i)
                    island[i].getStartLinearVelocity() = sliding;
                for (int step = 0; step < info.numSteps; ++step)
                    hkpJudgeContactGroups(info, step, island.data());
                ASSERT_NE(0, island[2].drivenTogether);
            }
            hkpContactGroupLinker linker(island.data());
            linker.addHeader(1, 2);
            ASSERT_TRUE(linker.finish());
            for (int i = 1; i <= 2; ++i) {
                island[i].getStartLinearVelocity() = c.startVelocity;
                island[i].getSumLinearVelocity().setZero4();
                island[i].linearVelocity = c.startVelocity;
            }
            for (int step = 0; step < info.numSteps; ++step) {
                if (step == c.gainStep)
                    for (int i = 1; i <= 2; ++i)
                        island[i].linearVelocity.add4(c.gainVelocity);
                hkpJudgeContactGroups(info, step, island.data());
                for (int i = 1; i <= 2; ++i)
                    EXPECT_EQ(c.driven[step], island[i].drivenTogether != 0) << "step " << step << ", record " << i;
            }
        }
    }
}
