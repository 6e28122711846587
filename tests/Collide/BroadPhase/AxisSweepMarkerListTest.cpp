// Markers' overlap lists through every operation that moves or renumbers nodes. An object whose minimum equals a
// marker's value and whose node index falls below the marker's sorts before the marker; removing it must still take
// it out of the marker's list, or the list keeps an index that a later node reuses or that lies past the node array.
#include "support/BroadPhaseTestUtil.h"
#include "support/GrantedThenRefusedMemory.h"

#include <functional>
#include <random>
#include <string>

namespace {

using Pairs = hkArray<hkpBroadPhasePair>;
using Handle = hkpTypedBroadPhaseHandle;

// Three markers, at 16384, 32768 and 49152 on x.
constexpr int markerListMarkers = 4;
constexpr hkUint16 markerListAt = 32768;

// A distance of that many quanta on the test world's axes, a quarter quantum over so that it does not round down.
float markerListQuanta(int quanta) {
    return (float(quanta) + (quanta < 0 ? -0.25f : 0.25f)) * 200.0f / 65532.0f;
}

class AxisSweepMarkerListTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(markerListMarkers);
    }
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }

    // A box given by its 16-bit values on x (minimum even, maximum odd), the same small slab on y and z for all.
    static hkAabbUint32 markerListBox(hkUint16 lo, hkUint16 hi) {
        hkAabbUint32 box{};
        box.min[0] = hkUint32(lo) << 15;
        box.max[0] = hkUint32(hi - 1) << 15;
        for (int k = 1; k < 3; ++k) {
            box.min[k] = hkUint32(1000) << 15;
            box.max[k] = hkUint32(2000) << 15;
        }
        return box;
    }

    Handle* add(const hkAabbUint32& box) {
        handles.push_back(std::make_unique<Handle>(Handle::BROAD_PHASE_ENTITY));
        Pairs pairs;
        sweep->addObjectQuantized(handles.back().get(), box, pairs);
        return handles.back().get();
    }
    Handle* add(hkUint16 lo, hkUint16 hi) { return add(markerListBox(lo, hi)); }

    // Removing an object must report exactly the overlaps it had.
    ::testing::AssertionResult removeReportsItsOverlaps(Handle* h) {
        std::set<HandlePairKey> expected;
        for (const auto& key : bruteForcePairs(*sweep))
            if (key.first == h || key.second == h)
                expected.insert(key);
        Pairs lost;
        sweep->removeObject(h, lost);
        std::set<HandlePairKey> reported;
        for (const auto& p : lost)
            reported.insert(pairKey(p.a, p.b));
        if (reported != expected)
            return ::testing::AssertionFailure()
                   << "removal reported " << reported.size() << " pairs, " << expected.size() << " overlapped";
        return ::testing::AssertionSuccess();
    }

    // Each marker lists exactly the objects whose stored x values span the marker's value, and each object's
    // overlap query answers the brute force over the stored boxes.
    ::testing::AssertionResult listsAndQueriesFollowTheBoxes() const {
        const auto& nodes = sweep->nodes;
        for (int m = 0; m < sweep->numMarkers; ++m) {
            const int value = (m + 1) << (16 - sweep->markerShift);
            std::multiset<int> listed, spanning;
            for (hkUint16 entry : sweep->markers[m].overlaps) {
                if (entry >= nodes.getSize() || nodes[entry].isMarker() || entry == 0)
                    return ::testing::AssertionFailure() << "marker " << m << " lists node " << entry << " of "
                                                         << nodes.getSize() << ", not an object";
                listed.insert(entry);
            }
            for (int i = 1; i < nodes.getSize(); ++i) {
                if (nodes[i].isMarker())
                    continue;
                const QuantBox b = storedBox(*sweep, i);
                if (b.lo[0] <= value && b.hi[0] > value)
                    spanning.insert(i);
            }
            if (listed != spanning)
                return ::testing::AssertionFailure()
                       << "marker " << m << " lists " << listed.size() << " objects, " << spanning.size() << " span it";
        }
        const auto overlaps = bruteForcePairs(*sweep);
        for (int i = 1; i < nodes.getSize(); ++i) {
            if (nodes[i].isMarker())
                continue;
            Pairs found;
            sweep->queryObjectOverlaps(nodes[i].handle(), found);
            std::set<HandlePairKey> reported, expected;
            for (const auto& p : found)
                reported.insert(pairKey(p.a, p.b));
            for (const auto& key : overlaps)
                if (key.first == nodes[i].handle() || key.second == nodes[i].handle())
                    expected.insert(key);
            if (reported != expected)
                return ::testing::AssertionFailure() << "node " << i << " query finds " << reported.size()
                                                     << " overlaps, " << expected.size() << " exist";
        }
        return sweepInvariantsHold(*sweep);
    }

    // Takes every object out one at a time, checking each step.
    void removeAllCheckingEachStep(const std::string& name) {
        for (auto& h : handles) {
            if (h->id == 0)
                continue;
            ASSERT_TRUE(removeReportsItsOverlaps(h.get())) << name;
            ASSERT_TRUE(listsAndQueriesFollowTheBoxes()) << name << ", " << sweep->getNumObjects() << " left";
        }
    }

    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::vector<std::unique_ptr<Handle>> handles;
};

struct MarkerListCase {
    const char* name;
    std::function<void()> steps;
};

// Each case ends with objects below a marker's node index that tie with it, or with shifted and clamped objects.
TEST_F(AxisSweepMarkerListTest, ListsFollowTheBoxesThroughRenumberingAndRemoval) {
    const MarkerListCase cases[] = {
        // The defragment puts the markers above the object left of them; removing that object moves the tying one
        // below the marker.
        {"single removals renumber a tying object below the marker",
         [this] {
             Handle* left = add(100, 201);
             sweep->defragment();
             add(markerListAt, markerListAt + 233);
             Pairs lost;
             sweep->removeObject(left, lost);
         }},
        // Two tying objects below the marker overlap each other: the pair between them must be found too.
        {"two tying objects below the marker",
         [this] {
             Handle* a = add(100, 201);
             Handle* b = add(300, 401);
             sweep->defragment();
             add(markerListAt, markerListAt + 233);
             add(markerListAt, markerListAt + 99);
             Pairs lost;
             sweep->removeObject(a, lost);
             sweep->removeObject(b, lost);
         }},
        // A batch removal moves the markers themselves into the freed slots.
        {"batch removal moves the markers down",
         [this] {
             hkArray<hkpBroadPhaseHandle*> batch;
             for (int i = 0; i < 6; ++i)
                 batch.pushBack(add(hkUint16(100 + 200 * i), hkUint16(181 + 200 * i)));
             sweep->defragment();
             add(markerListAt, markerListAt + 233);
             add(markerListAt - 500, markerListAt + 11);
             Pairs lost;
             sweep->removeObjectBatch(batch, lost);
         }},
        // Objects shifted onto a marker's value and onto the top border, then renumbered by x.
        {"shift onto the marker and the border, then defragment",
         [this] {
             for (int i = 0; i < 8; ++i)
                 add(hkUint16(markerListAt - 4000 + 500 * i), hkUint16(markerListAt - 3000 + 500 * i + 1));
             add(60000, 60101);
             add(64000, 64501);
             hkVector4 effective;
             Pairs found;
             // The objects 4500 quanta up, then the world box 500 up: the minimum at 28768 lands on the marker.
             sweep->shiftObjects(hkVector4(markerListQuanta(4500), 0.0f, 0.0f), effective, found);
             sweep->shiftBox(hkVector4(markerListQuanta(500), 0.0f, 0.0f), effective, found);
             sweep->defragment();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sweep = makeTestSweep(markerListMarkers);
        handles.clear();
        c.steps();
        ASSERT_TRUE(listsAndQueriesFollowTheBoxes()) << c.name;
        removeAllCheckingEachStep(c.name);
        EXPECT_EQ(sweep->getNumObjects(), sweep->numMarkers) << c.name;
    }
}

// Random operations on a coarse grid of x values, so that many minima tie with the markers: moves, single and batch
// removals, shifts, defragments and additions, checked after each.
TEST_F(AxisSweepMarkerListTest, RandomOperationsOnMarkerValuesKeepTheListsExact) {
    sweep = makeTestSweep(7);
    handles.clear();
    std::mt19937 rng(79);
    std::uniform_int_distribution<int> cell(0, 31), width(1, 5000), op(0, 9);
    auto randomBox = [&] {
        const int lo = cell(rng) * 2048;
        return markerListBox(hkUint16(lo), hkUint16(std::min(lo + width(rng), 0xFFFC) | 1));
    };
    for (int i = 0; i < 60; ++i)
        add(randomBox());
    ASSERT_TRUE(listsAndQueriesFollowTheBoxes());
    for (int step = 0; step < 400; ++step) {
        std::vector<Handle*> in;
        for (auto& h : handles)
            if (h->id != 0)
                in.push_back(h.get());
        const int kind = in.empty() ? 0 : op(rng);
        if (kind <= 1) {
            add(randomBox());
        } else if (kind <= 4) {
            ASSERT_TRUE(removeReportsItsOverlaps(in[rng() % in.size()])) << step;
        } else if (kind == 5) {
            hkArray<hkpBroadPhaseHandle*> batch;
            for (size_t i = rng() % 3; i < in.size(); i += 4)
                batch.pushBack(in[i]);
            Pairs lost;
            sweep->removeObjectBatch(batch, lost);
        } else if (kind == 6) {
            sweep->defragment();
        } else if (kind == 7) {
            hkVector4 effective;
            Pairs found;
            const int quanta = (int(rng() % 16) - 8) * 2048;
            sweep->shiftObjects(hkVector4(markerListQuanta(quanta), 0.0f, 0.0f), effective, found);
        } else {
            Handle* h = in[rng() % in.size()];
            const hkAabbUint32 box = randomBox();
            Pairs added, removed;
            hkpBroadPhaseHandle* object = h;
            sweep->updateAabbsQuantized(&object, &box, 1, added, removed);
        }
        ASSERT_TRUE(listsAndQueriesFollowTheBoxes()) << "step " << step << " kind " << kind;
    }
    removeAllCheckingEachStep("random");
}

// A list entry past the node array (a fault elsewhere) must not flip bits or read a table past its end: each reader
// reports it through the assert path and passes it over.
TEST_F(AxisSweepMarkerListTest, AnEntryPastTheNodesIsReportedAndPassedOver) {
    const std::pair<const char*, std::function<void()>> readers[] = {
        {"overlap query",
         [this] {
             Pairs found;
             sweep->queryObjectOverlaps(handles.back().get(), found);
         }},
        {"single addition", [this] { add(markerListAt + 100, markerListAt + 301); }},
        {"batch addition",
         [this] {
             handles.push_back(std::make_unique<Handle>(Handle::BROAD_PHASE_ENTITY));
             hkArray<hkpBroadPhaseHandle*> batch;
             batch.pushBack(handles.back().get());
             hkArray<hkAabb> boxes;
             boxes.pushBack(makeBox(5.0f, -60.0f, -60.0f, 6.0f, -30.0f, -30.0f));
             Pairs pairs;
             sweep->addObjectBatch(batch, boxes, pairs);
         }},
        {"batch removal",
         [this] {
             hkArray<hkpBroadPhaseHandle*> batch;
             batch.pushBack(handles.front().get());
             Pairs lost;
             sweep->removeObjectBatch(batch, lost);
         }},
        {"defragment", [this] { sweep->defragment(); }},
    };
    for (const auto& [name, read] : readers) {
        sweep = makeTestSweep(markerListMarkers);
        handles.clear();
        add(markerListAt - 100, markerListAt + 101);
        add(markerListAt + 50, markerListAt + 501);
        const int listed = sweep->markers[1].overlaps.getSize();
        sweep->markers[1].overlaps.pushBack(16000);
        m_error.reports.clear();
        read();
        bool reported = false;
        for (const auto& r : reports())
            reported |= r.kind == hkError::MESSAGE_ASSERT && r.id == 0x3A5E0F18u;
        EXPECT_TRUE(reported) << name;
        if (std::string(name) == "defragment") {
            EXPECT_EQ(sweep->markers[1].overlaps.getSize(), listed) << "the entry stays after the " << name;
        }
    }
}

// An object that enters a marker's list while the list's storage is refused (added over the marker, moved over it,
// added in a batch) must not drop out of later scans: an object added just past the marker still reports its pair
// with it, and the lists and overlap queries answer the stored boxes again once memory is back.
TEST_F(AxisSweepMarkerListTest, AnEntryRefusedToAMarkerLosesNoPair) {
    const hkAabbUint32 over = markerListBox(markerListAt - 40, markerListAt + 41);
    // What the entry needs is made before memory is refused; only the entry itself meets the refusals.
    hkArray<hkpBroadPhaseHandle*> batch;
    hkArray<hkAabb> batchBoxes;
    batchBoxes.pushBack(makeBox(-0.5f, -96.0f, -96.0f, 0.5f, -94.5f, -94.5f));
    struct Entry {
        const char* name;
        std::function<Handle*()> prepare;
        std::function<void(Handle*)> enter;
    };
    const Entry entries[] = {
        {"single addition",
         [this] {
             handles.push_back(std::make_unique<Handle>(Handle::BROAD_PHASE_ENTITY));
             return handles.back().get();
         },
         [&](Handle* h) {
             Pairs pairs;
             sweep->addObjectQuantized(h, over, pairs);
         }},
        {"move", [this] { return add(markerListAt - 3000, markerListAt - 2001); },
         [&](Handle* h) {
             hkpBroadPhaseHandle* moved = h;
             Pairs added, lost;
             sweep->updateAabbsQuantized(&moved, &over, 1, added, lost);
         }},
        {"batch addition",
         [&] {
             handles.push_back(std::make_unique<Handle>(Handle::BROAD_PHASE_ENTITY));
             batch.clear();
             batch.pushBack(handles.back().get());
             return handles.back().get();
         },
         [&](Handle*) {
             Pairs pairs;
             sweep->addObjectBatch(batch, batchBoxes, pairs);
         }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        bool sawIncompleteList = false;
        for (int grants = 0;; ++grants) {
            SCOPED_TRACE(grants);
            ASSERT_LT(grants, 200);
            sweep = makeTestSweep(markerListMarkers);
            handles.clear();
            // Marker 1's list full to its capacity, so that the next entry must grow it.
            hkArray<hkUint16>& listed = sweep->markers[1].overlaps;
            for (int i = 0; listed.getSize() < 4 || listed.getSize() < listed.getCapacity(); ++i)
                add(hkUint16(markerListAt - 200 - 2 * i), hkUint16(markerListAt + 201 + 2 * i));
            Handle* entered = entry.prepare();
            bool refused;
            {
                GrantedThenRefusedMemory memory(grants);
                entry.enter(entered);
                refused = memory.refused();
            }
            sawIncompleteList = sawIncompleteList || !sweep->markers[1].listComplete;
            if (entered->id != 0) {
                // Just past the marker, inside the entered object: its scan starts at marker 1.
                handles.push_back(std::make_unique<Handle>(Handle::BROAD_PHASE_ENTITY));
                Handle* later = handles.back().get();
                Pairs pairs;
                sweep->addObjectQuantized(later, markerListBox(markerListAt + 20, markerListAt + 31), pairs);
                bool pairedWithEntered = false;
                for (const auto& p : pairs)
                    pairedWithEntered |= pairKey(p.a, p.b) == pairKey(later, entered);
                const bool overlapping = bruteForcePairs(*sweep).count(pairKey(later, entered)) == 1;
                EXPECT_EQ(overlapping, pairedWithEntered);
                EXPECT_TRUE(listsAndQueriesFollowTheBoxes());
                EXPECT_TRUE(removeReportsItsOverlaps(entered));
            }
            if (!refused || HasFailure())
                break;
        }
        EXPECT_TRUE(sawIncompleteList) << "no grant count refused the marker's entry";
    }
}

} // namespace
