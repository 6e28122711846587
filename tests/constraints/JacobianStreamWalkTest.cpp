#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpJacobianStreamWalk.h"
#include "scenes/SolverContactScene.h"
#include "support/BaseTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

const hkVector4 streamWalkUp(0.0f, 1.0f, 0.0f);
const hkVector4 streamWalkNone(0.0f, 0.0f, 0.0f);

// A row that pushes body A up by 1 per pass against a body at rest.
hkpJacobianLinearRow streamWalkPush() {
    return makeTestLinearRow(streamWalkUp, 1.0f, streamWalkNone, 1.0f, streamWalkNone);
}

bool streamWalkSameBits(const std::vector<hkpVelocityAccumulator>& a, const std::vector<hkpVelocityAccumulator>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

} // namespace

class JacobianStreamWalkTest : public BaseTestContext {
protected:
    void walk(JacobianStreamBuilder& stream, hkpStreamWalkMode mode = hkpStreamWalkMode::RUN_LOOPS) {
        hkpWalkJacobianStream(info, {0, 1.0f}, stream.bytes(), island.data(), temps.data(), mode);
    }

    hkpSolverInfo info = makeTestSolverInfo();
    TestIsland island{3};
    std::vector<hkReal> temps = std::vector<hkReal>(16, 0.0f);
};

TEST_F(JacobianStreamWalkTest, EmptyStreamLeavesEverythingAsItWas) {
    island[1].linearVelocity.set(0.0f, -2.0f, 0.0f);
    temps[0] = 3.0f;
    const auto records = island.records;
    JacobianStreamBuilder stream;
    stream.end();
    // The rest of the buffer holds an acting row the walk must not reach.
    stream.header(1, 0);
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
    walk(stream);
    EXPECT_TRUE(streamWalkSameBits(records, island.records));
    EXPECT_EQ(3.0f, temps[0]);
    EXPECT_EQ(0.0f, temps[1]);
}

TEST_F(JacobianStreamWalkTest, FirstRecordIsAHeaderWhateverItsType) {
    JacobianStreamBuilder stream;
    // A continue record whose words at 4 and 6 read as the indices 2 and 0.
    stream.raw16(hkpJacobianRecord::JACOBIAN_CONTINUE, 2, 0);
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
    stream.end();
    walk(stream);
    EXPECT_EQ(1.0f, island[2].linearVelocity(1));
    EXPECT_EQ(0.0f, island[1].linearVelocity(1));
    EXPECT_EQ(1.0f, temps[0]);
}

TEST_F(JacobianStreamWalkTest, JumpsAreFollowedForwardsAndBackwards) {
    JacobianStreamBuilder stream;
    stream.header(1, 0);
    stream.jump(16); // the next record: as a continue
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
    const int forward = stream.offset();
    stream.jump(400 - forward);
    // Reached last, through the backward jump; it then ends the walk.
    const int backTarget = stream.offset();
    stream.header(2, 0);
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
    stream.end();
    stream.seek(400);
    stream.header(3, 0);
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
    stream.jump(backTarget - stream.offset());
    walk(stream);
    for (int body = 1; body <= 3; ++body)
        EXPECT_EQ(1.0f, island[body].linearVelocity(1)) << body;
    // Temporaries in walk order: body 1, body 3, body 2.
    EXPECT_EQ(1.0f, temps[0]);
    EXPECT_EQ(1.0f, temps[1]);
    EXPECT_EQ(1.0f, temps[2]);
    EXPECT_EQ(0.0f, temps[3]);
}

TEST_F(JacobianStreamWalkTest, ModifierRecordsTakeNoTemporaries) {
    JacobianStreamBuilder stream;
    stream.header(1, 2);
    hkpJacobianMassChanger masses{{1, 1, 1, 1}, {1, 1, 1, 1}};
    stream.add(hkpJacobianRecord::JACOBIAN_MASS_CHANGER, masses);
    stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, hkpJacobianMovingSurface{});
    stream.add(hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER, hkpJacobianCenterOfMassChanger{});
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
    stream.end();
    walk(stream);
    EXPECT_EQ(1.0f, temps[0]);
    EXPECT_EQ(0.0f, temps[1]);
}

// Stepped over by their own size until they have a solver: the records after them keep their temporaries.
TEST_F(JacobianStreamWalkTest, ChainRecordsAreSteppedOverByTheirSize) {
    struct Case {
        int type;
        int countOffset;
        int sizeOffset;
        int perLink;
    };
    for (const Case c : {Case{29, 2, 4, 1}, Case{30, 2, 4, 3}, Case{31, 4, 16, 6}}) {
        for (const hkUint16 links : {hkUint16(0), hkUint16(2)}) {
            std::fill(temps.begin(), temps.end(), 0.0f);
            island = TestIsland(3);
            JacobianStreamBuilder stream;
            stream.header(1, 0);
            hkUint8* chain = stream.cursor();
            // An all-zero chain of the size its links take: it applies nothing.
            const hkUint32 bytes = hkUint32(hkpGetChainRecordSize(c.type, links));
            std::memset(chain, 0, bytes);
            chain[0] = hkUint8(c.type);
            std::memcpy(chain + c.countOffset, &links, 2);
            std::memcpy(chain + c.sizeOffset, &bytes, 4);
            stream.seek(stream.offset() + int(bytes));
            stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
            stream.end();
            walk(stream);
            EXPECT_EQ(1.0f, temps[c.perLink * links]) << c.type << " with " << links << " links";
        }
    }
}

TEST_F(JacobianStreamWalkTest, AlternateContactTypesSolveAsTheirTwins) {
    // The type byte is the lowest byte of the first float (the direction's x, 0 here before tagging): both bodies move
    // along x at a speed so large against it that the twins' different tags cannot show in the velocities.
    hkpJacobianContactPointPair pair{};
    pair.row[0] =
        makeTestLinearRow(streamWalkUp, 0.5f, hkVector4(0.1f, 0.2f, 0.3f), 0.8f, hkVector4(0.2f, 0.1f, 0.f), 0.7f);
    pair.row[1] = makeTestLinearRow(hkVector4(0.6f, 0.8f, 0.0f), 0.3f, hkVector4(0.3f, 0.f, 0.1f), 0.9f,
                                    hkVector4(0.f, 0.2f, 0.2f), 0.6f);
    pair.m01 = -0.2f;
    const hkpJacobianLinearRow limited =
        makeTestLinearRow(hkVector4(0.f, 0.6f, 0.8f), 2.0f, hkVector4(0.3f, 0.1f, 0.f), 0.5f, streamWalkNone, 0.25f);
    struct Case {
        int type;
        int twin;
    };
    for (const Case c : {Case{16, 17}, Case{18, 19}, Case{20, 21}}) {
        std::vector<hkpVelocityAccumulator> results[2];
        std::vector<hkReal> temporaries[2];
        for (int k = 0; k < 2; ++k) {
            TestIsland twinIsland(2);
            twinIsland[1].linearVelocity.set(1024.0f, -1.0f, 0.2f);
            twinIsland[2].linearVelocity.set(1024.0f, 0.0f, 0.0f);
            twinIsland[2].angularVelocity.set(0.5f, 0.1f, -0.4f);
            std::vector<hkReal> t(8, 0.0f);
            JacobianStreamBuilder stream;
            stream.header(1, 2);
            const int type = k == 0 ? c.type : c.twin;
            for (int repeat = 0; repeat < 2; ++repeat) {
                if (c.type == 20)
                    stream.add(type, pair);
                else
                    stream.add(type, limited);
            }
            stream.end();
            for (int pass = 0; pass < 3; ++pass)
                hkpWalkJacobianStream(info, {0, 1.0f}, stream.bytes(), twinIsland.data(), t.data());
            results[k] = twinIsland.records;
            temporaries[k] = t;
        }
        EXPECT_TRUE(streamWalkSameBits(results[0], results[1])) << c.twin;
        EXPECT_EQ(0, std::memcmp(temporaries[0].data(), temporaries[1].data(), 8 * sizeof(hkReal))) << c.twin;
        EXPECT_NE(0.0f, temporaries[0][0] + temporaries[0][1]) << "the records acted";
    }
}

// No writer produces these types: the walk reports an Error and ends there instead of reading on.
TEST_F(JacobianStreamWalkTest, ImpossibleTypeEndsThePass) {
    for (const hkUint8 type : {hkUint8(4), hkUint8(28), hkUint8(32), hkUint8(127), hkUint8(0x80), hkUint8(0xFF)}) {
        s_debugBreaks = 0;
        m_error.reports.clear();
        TestIsland fresh(3);
        std::fill(temps.begin(), temps.end(), 0.0f);
        JacobianStreamBuilder stream;
        stream.header(1, 0);
        stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
        // An impossible record followed by what would read as rows for the other bodies.
        stream.add(type, makeTestLinearRow(hkVector4(0.0f, 0.0f, 0.0f), 0, streamWalkNone, 0, streamWalkNone));
        stream.header(2, 0);
        stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
        stream.end();
        hkpWalkJacobianStream(info, {0, 1.0f}, stream.bytes(), fresh.data(), temps.data());
        EXPECT_EQ(1, s_debugBreaks) << int(type);
        ASSERT_EQ(1u, reports().size()) << int(type);
        EXPECT_EQ(hkUint32(HK_SOLVER_UNREADABLE_STREAM_ERROR), reports()[0].id) << int(type);
        EXPECT_EQ(1.0f, fresh[1].linearVelocity(1)) << int(type);
        EXPECT_EQ(0.0f, fresh[2].linearVelocity(1)) << int(type);
        EXPECT_EQ(0.0f, temps[1]) << int(type);
    }
}

// Jumps and chain sizes no writer produces would loop forever (and, with rows in the loop, write temporaries past
// their array) or misalign every record after them: the pass reports an Error and ends at the bad record.
TEST_F(JacobianStreamWalkTest, UnreadableJumpOrChainSizeEndsThePass) {
    struct Case {
        const char* what;
        int type;     // 2: a jump, else a chain record with 2 links
        int distance; // the jump's offset or the chain's byte size
    };
    const Case cases[] = {
        {"jump to itself", 2, 0},
        {"jump into the middle of a record", 2, 24},
        {"second jump backwards", 2, -48},
        {"chain of size 0", hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN, 0},
        {"ball-and-socket chain of size 40", hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN, 40},
        {"powered chain of size 0", hkpJacobianRecord::JACOBIAN_POWERED_CHAIN, 0},
    };
    for (const Case& c : cases) {
        s_debugBreaks = 0;
        m_error.reports.clear();
        TestIsland fresh(3);
        std::fill(temps.begin(), temps.end(), 0.0f);
        JacobianStreamBuilder stream;
        stream.header(1, 0);
        stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
        if (c.type == hkpJacobianRecord::JACOBIAN_JUMP) {
            // The backward case jumps to the row once as written, and meets this jump again.
            stream.jump(c.distance);
        } else {
            hkUint8* chain = stream.cursor();
            std::memset(chain, 0, 64);
            chain[0] = hkUint8(c.type);
            const hkUint16 links = 2;
            const hkUint32 bytes = hkUint32(c.distance);
            const bool powered = c.type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN;
            std::memcpy(chain + (powered ? 4 : 2), &links, 2);
            std::memcpy(chain + (powered ? 16 : 4), &bytes, 4);
            stream.seek(stream.offset() + 64);
        }
        stream.header(2, 0);
        stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, streamWalkPush());
        stream.end();
        hkpWalkJacobianStream(info, {0, 1.0f}, stream.bytes(), fresh.data(), temps.data());
        EXPECT_EQ(1.0f, fresh[1].linearVelocity(1)) << c.what;
        EXPECT_EQ(0.0f, fresh[2].linearVelocity(1)) << c.what;
        ASSERT_EQ(1u, reports().size()) << c.what;
        EXPECT_EQ(hkError::MESSAGE_ERROR, reports()[0].kind) << c.what;
        EXPECT_EQ(hkUint32(HK_SOLVER_UNREADABLE_STREAM_ERROR), reports()[0].id) << c.what;
        EXPECT_EQ(1, s_debugBreaks) << c.what;
    }
}

namespace {

// Runs of two and three records of every row and modifier type, under headers for changing body pairs, with a jump
// into a second block halfway; the second record of each run stands under a header for another pair, so that a run
// goes on past a header as well as without one. Payloads are arbitrary floats of moderate size.
// Returns the number of temporaries it takes.
int streamWalkMixedStream(JacobianStreamBuilder& stream) {
    std::mt19937 random(11);
    std::uniform_real_distribution<hkReal> value(-1.0f, 1.0f);
    int run = 0;
    int numTemps = 0;
    for (int type = hkpJacobianRecord::JACOBIAN_LINEAR; type <= hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER;
         ++type) {
        if (type == 15) {
            const int jumpAt = stream.offset();
            stream.jump(512);
            stream.seek(jumpAt + 512);
        }
        stream.header(1 + run % 4, run % 3 == 2 ? 0 : 1 + (run + 1) % 4);
        for (int k = 0; k < 2 + run % 2; ++k) {
            if (k == 1)
                stream.header(1 + (run + 2) % 4, 1 + (run + 3) % 4);
            hkReal payload[36];
            for (hkReal& f : payload)
                f = value(random);
            if (type == hkpJacobianRecord::JACOBIAN_MASS_CHANGER)
                for (hkReal& f : payload)
                    f = std::fabs(f);
            if (type == hkpJacobianRecord::JACOBIAN_MOVING_SURFACE) {
                const hkInt32 selector = k % 2;
                std::memcpy(&payload[4], &selector, 4);
            }
            std::memcpy(stream.cursor(), payload, hkpJacobianRecord::s_sizes[type]);
            hkpTagJacobianRecord(stream.cursor(), hkUint8(type));
            stream.seek(stream.offset() + hkpJacobianRecord::s_sizes[type]);
            numTemps += hkpJacobianRecord::s_numSolverTemps[type];
        }
        ++run;
    }
    stream.end();
    return numTemps;
}

// The contact scene's stream (without its jump) with the single point of every other contact left out, so that
// such a contact's pair runs straight into its friction, and the friction before it into the header and pair.
// Returns the number of temporaries it takes.
int streamWalkPairsIntoFriction(SolverContactScene& scene) {
    JacobianStreamBuilder all = scene.stream;
    JacobianStreamBuilder& out = scene.stream;
    out.seek(0);
    int contact = -1;
    int numTemps = 0;
    for (const hkUint8* p = all.bytes(); *p != hkpJacobianRecord::JACOBIAN_END;) {
        const int type = *p;
        const int size = hkpJacobianRecord::s_sizes[type];
        const bool header = type == hkpJacobianRecord::JACOBIAN_HEADER;
        contact += header ? 1 : 0;
        if (type != hkpJacobianRecord::JACOBIAN_CONTACT_POINT || contact % 2 != 0) {
            std::memcpy(out.cursor(), p, size);
            out.seek(out.offset() + size);
            numTemps += header ? 0 : hkpJacobianRecord::s_numSolverTemps[type];
        }
        p += size;
    }
    out.end();
    return numTemps;
}

} // namespace

TEST(JacobianStreamWalkModesTest, RunLoopsAndOneRecordDispatchGiveTheSameBits) {
    // Every row type; the contact scene whose pairs run into single points and frictions into headers; and the same
    // with pairs running into their friction, and on into the next contact's pair.
    for (const int streamKind : {0, 1, 2}) {
        SolverContactScene runs(12, 40, streamKind == 1);
        SolverContactScene single(12, 40, streamKind == 1);
        int numTemps = 40 * 7;
        if (streamKind == 0) {
            for (SolverContactScene* scene : {&runs, &single}) {
                scene->stream = JacobianStreamBuilder(8192);
                numTemps = streamWalkMixedStream(scene->stream);
                scene->temps.assign(numTemps + 8, 0.0f);
            }
        }
        if (streamKind == 2)
            for (SolverContactScene* scene : {&runs, &single})
                numTemps = streamWalkPairsIntoFriction(*scene);
        for (int pass = 0; pass < 4; ++pass) {
            const hkpSolverIterationState state{pass / 2, pass % 2 ? 0.0f : 1.0f};
            hkpWalkJacobianStream(runs.info, state, runs.stream.bytes(), runs.island.data(), runs.temps.data(),
                                  hkpStreamWalkMode::RUN_LOOPS);
            hkpWalkJacobianStream(single.info, state, single.stream.bytes(), single.island.data(), single.temps.data(),
                                  hkpStreamWalkMode::ONE_RECORD_AT_TIME);
        }
        EXPECT_TRUE(streamWalkSameBits(runs.island.records, single.island.records)) << streamKind;
        EXPECT_EQ(0, std::memcmp(runs.temps.data(), single.temps.data(), runs.temps.size() * sizeof(hkReal)));
        // Both blocks were solved, to the last temporary.
        EXPECT_GT(std::count_if(runs.temps.begin(), runs.temps.begin() + numTemps / 2, [](hkReal t) { return t != 0; }),
                  numTemps / 8);
        EXPECT_NE(0.0f, runs.temps[numTemps - 1]);
        EXPECT_EQ(0.0f, runs.temps[numTemps]);
    }
}

// Record 3 of the island as a keyframed body: no inverse masses, turning about z and moving along x.
void streamWalkMakeKeyframed(hkpVelocityAccumulator& record) {
    record.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
    record.invMasses.setZero4();
    record.linearVelocity.set(0.5f, 0.0f, 0.0f);
    record.angularVelocity.set(0.0f, 0.0f, 2.0f);
    record.getSumLinearVelocity() = record.linearVelocity;
    record.getSumAngularVelocity() = record.angularVelocity;
}

// A modifier's shift records (a moving surface, a centre-of-mass changer) stand around the rows they move, and its
// child (other than a contact) brings its own header between them. Read again behind that header, the shifted
// body's record must still carry the shift, whether that body moves, is the fixed world or is keyframed; a fixed or
// keyframed record itself ends as it began.
TEST_F(JacobianStreamWalkTest, AMovingSurfaceLastsBehindTheChildsOwnHeader) {
    struct Case {
        const char* name;
        int shifted;
        bool centreOfMass;
    };
    const Case cases[] = {{"surface on a moving body", 2, false},
                          {"surface on the fixed world", 0, false},
                          {"surface on a keyframed body", 3, false},
                          {"centre-of-mass shift of a keyframed body", 3, true}};
    for (const Case& k : cases) {
        std::vector<hkpVelocityAccumulator> ends[2];
        for (const bool childHeader : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (childHeader ? ", child header" : ""));
            island = TestIsland(3);
            streamWalkMakeKeyframed(island[3]);
            const hkpVelocityAccumulator start = island[k.shifted];
            std::fill(temps.begin(), temps.end(), 0.0f);
            JacobianStreamBuilder stream;
            stream.header(1, k.shifted);
            // Opened and closed by exact negation, as the builders write them: B's linear velocity y + 2 between.
            hkpJacobianMovingSurface on{};
            on.velocity[1] = 2.0f;
            on.bodySelector = 1;
            hkpJacobianMovingSurface off = on;
            off.velocity[1] = -2.0f;
            hkpJacobianCenterOfMassChanger turnOn{}; // B's angular z (2) into linear y
            turnOn.matrixB[9] = 1.0f;
            hkpJacobianCenterOfMassChanger turnOff{};
            turnOff.matrixB[9] = -1.0f;
            if (k.centreOfMass)
                stream.add(hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER, turnOn);
            else
                stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, on);
            if (childHeader)
                stream.header(1, k.shifted);
            stream.add(hkpJacobianRecord::JACOBIAN_LINEAR,
                       makeTestLinearRow(streamWalkUp, 0.0f, streamWalkNone, 1.0f, streamWalkNone));
            if (k.centreOfMass)
                stream.add(hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER, turnOff);
            else
                stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, off);
            stream.end();
            walk(stream);
            ends[childHeader] = island.records;
            EXPECT_EQ(2.0f, island[1].linearVelocity(1)) << "the row saw the shift";
            if (k.shifted != 2) {
                EXPECT_EQ(0, std::memcmp(&start, &island[k.shifted], sizeof(start))) << "fixed or keyframed record";
            }
        }
        EXPECT_EQ(0, std::memcmp(&ends[0][1], &ends[1][1], sizeof(hkpVelocityAccumulator)))
            << "body 1: " << ends[0][1].linearVelocity(1) << " with one header, " << ends[1][1].linearVelocity(1)
            << " with the child's";
    }
}

// A body whose velocity failed (NaN) leans on the fixed world or a keyframed body, with or without a moving surface
// on it, and a sound body leans on the same record in the next constraint. 0 times NaN is NaN: the fixed or
// keyframed record must not take the failed body's impulse, nor pass it on; the sound body ends as if it were alone.
TEST_F(JacobianStreamWalkTest, AFailedBodyLeavesTheRecordItLeansOnAsItWas) {
    for (const int leanedOn : {0, 3}) {
        for (const bool surface : {false, true}) {
            SCOPED_TRACE(testing::Message() << "record " << leanedOn << (surface ? ", moving surface" : ""));
            const auto prepare = [&] {
                island = TestIsland(3);
                streamWalkMakeKeyframed(island[3]);
                island[1].linearVelocity.set(0.0f, std::numeric_limits<hkReal>::quiet_NaN(), 0.0f);
                island[2].linearVelocity.set(0.0f, -1.0f, 0.0f);
                std::fill(temps.begin(), temps.end(), 0.0f);
            };
            const hkpJacobianLinearRow rest = makeTestLinearRow(streamWalkUp, 0.0f, streamWalkNone, 1.0f, streamWalkNone);

            prepare();
            JacobianStreamBuilder alone;
            alone.header(2, leanedOn);
            alone.add(hkpJacobianRecord::JACOBIAN_LINEAR, rest);
            alone.end();
            walk(alone);
            const hkpVelocityAccumulator expected = island[2];

            prepare();
            const hkpVelocityAccumulator start = island[leanedOn];
            hkpJacobianMovingSurface on{};
            on.velocity[1] = 2.0f;
            on.bodySelector = 1;
            hkpJacobianMovingSurface off = on;
            off.velocity[1] = -2.0f;
            JacobianStreamBuilder stream;
            stream.header(1, leanedOn);
            if (surface)
                stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, on);
            stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, rest);
            if (surface)
                stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, off);
            stream.header(2, leanedOn);
            stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, rest);
            stream.end();
            walk(stream);
            EXPECT_TRUE(std::isnan(island[1].linearVelocity(1)));
            EXPECT_EQ(0, std::memcmp(&start, &island[leanedOn], sizeof(start))) << "the record leaned on";
            EXPECT_EQ(0, std::memcmp(&expected, &island[2], sizeof(expected)))
                << "sound body: " << island[2].linearVelocity(1) << ", alone " << expected.linearVelocity(1);
        }
    }
}
