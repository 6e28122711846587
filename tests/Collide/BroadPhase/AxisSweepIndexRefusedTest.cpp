// The sweep's query index is rebuilt by the first query after objects were added. When its storage is refused there,
// the index stays unbuilt instead of holding some objects or writing past its arrays: queries and casts still find
// every object the stored boxes give by brute force, one Warning names the rebuild, and with memory back the next
// query builds the index again.
#include "support/BroadPhaseTestUtil.h"
#include "support/GrantedThenRefusedMemory.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

class AxisSweepIndexRefusedTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        // The queries' scratch comes from here, so that only the index meets the refusals.
        m_stackArea.resize(1 << 16);
        useStackArea();
    }
    void TearDown() override {
        sweep.reset();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    // Objects i of a lattice of small boxes and a few long bars (wider than a grid cell).
    void add(int first, int last) {
        for (int i = first; i < last; ++i) {
            objects.emplace_back(nullptr, nullptr, 1);
            hkArray<hkpBroadPhasePair> pairs;
            const hkReal x = -80.0f + 17.0f * hkReal(i % 9), y = -70.0f + 23.0f * hkReal(i / 9 % 7),
                         z = -60.0f + 11.0f * hkReal(i % 5);
            const hkAabb box =
                i % 13 == 0 ? makeBox(-95, y, z, 95, y + 2, z + 2) : makeBox(x, y, z, x + 6, y + 5, z + 4);
            sweep->addObject(&objects.back().broadPhaseHandle, box, pairs);
        }
    }

    // What the queries and a ray find, each against the brute force over the stored boxes.
    void expectQueriesFindWhatTheBoxesHold() {
        const hkAabb boxes[] = {makeBox(-99, -99, -99, 99, 99, 99), makeBox(-30, -30, -30, 10, 10, 10),
                                makeBox(40, -70, -60, 41, -69, -59), makeBox(-90, 50, 0, -70, 70, 30)};
        // Collected outside the thread memory, which may be refusing.
        for (const hkAabb& box : boxes) {
            RecordingCastCollector found;
            sweep->queryAabbToCollector(box, &found);
            EXPECT_EQ(found.hits, bruteForceQuery(*sweep, box));
        }
        // A ray along a row of the lattice, through the middle of its boxes: it reports at least those.
        const hkVector4 from(-99.0f, -67.5f, -57.5f), to(99.0f, -67.5f, -57.5f);
        hkpBroadPhase::hkpCastRayInput input;
        input.from = from;
        input.to = &to;
        RecordingCastCollector ray;
        sweep->castRay(input, &ray, 0);
        std::sort(ray.hits.begin(), ray.hits.end());
        std::vector<const hkpBroadPhaseHandle*> crossed =
            bruteForceQuery(*sweep, makeBox(-99, -67.5f, -57.5f, 99, -67.5f, -57.5f));
        std::sort(crossed.begin(), crossed.end());
        EXPECT_TRUE(std::includes(ray.hits.begin(), ray.hits.end(), crossed.begin(), crossed.end()))
            << ray.hits.size() << " reached, " << crossed.size() << " on the line";
    }

    // The calling thread's memory of the moment takes its scratch from the test's stack area.
    void useStackArea() {
        hkThreadMemory::getInstance().setStackArea(m_stackArea.data(), int(m_stackArea.size() * sizeof(hkVector4)));
    }

    int rebuildWarnings() const {
        return int(std::count_if(reports().begin(), reports().end(), [](const RecordingError::Report& r) {
            return r.kind == hkError::MESSAGE_WARNING &&
                   r.text.find("hkp3AxisSweepIndex::rebuild") != std::string::npos;
        }));
    }

    std::vector<hkVector4> m_stackArea;
    std::deque<hkpCollidable> objects;
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
};

TEST_F(AxisSweepIndexRefusedTest, AQueryWhoseIndexCannotBeBuiltStillFindsEveryObject) {
    bool sawUnbuiltIndex = false;
    for (int grants = 0;; ++grants) {
        SCOPED_TRACE(grants);
        ASSERT_LT(grants, 1000);
        sweep = makeTestSweep(0);
        objects.clear();
        // A small index built, then objects added that outgrow it, with memory refused from some request on.
        add(0, 4);
        expectQueriesFindWhatTheBoxesHold();
        const int warningsBefore = rebuildWarnings();
        bool refused;
        {
            GrantedThenRefusedMemory memory(grants);
            useStackArea();
            add(4, 70);
            expectQueriesFindWhatTheBoxesHold();
            expectQueriesFindWhatTheBoxesHold();
            refused = memory.refused();
        }
        const int warnings = rebuildWarnings() - warningsBefore;
        EXPECT_LE(warnings, 1) << "a refused rebuild is reported once, not at every query";
        sawUnbuiltIndex = sawUnbuiltIndex || warnings == 1;
        EXPECT_TRUE(sweepInvariantsHold(*sweep));
        // Memory back: the next query builds the index again, over every object in the sweep.
        expectQueriesFindWhatTheBoxesHold();
        EXPECT_EQ(warningsBefore + warnings, rebuildWarnings());
        if (!refused || HasFailure())
            break;
    }
    EXPECT_TRUE(sawUnbuiltIndex) << "no grant count left the index unbuilt";
}

} // namespace
