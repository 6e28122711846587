// Moves report their pairs in an order the world's results hang on (the pair lists become agents in that order). A
// reference that keeps only (value, node) keys states the order: each box's axes x, y, z in turn; on each axis the
// growing moves first (minimum down, maximum up), then the shrinking ones (maximum down, minimum up); an endpoint
// passes, nearest first, every endpoint whose key lies between its old and new key, and passing the other kind's
// endpoint of a box that overlaps it on the other two axes starts (growing) or ends (shrinking) their pair. Markers
// span all of y and z and keep a list instead of pairs. The sweep must report the same sequences and end in the
// same state after crowds moving together, ties, borders, far jumps and boxes listed twice in one update.
#include "support/BroadPhaseTestUtil.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr hkUint32 MOVE_ORDER_BELOW_ALL = 0;
constexpr hkUint32 MOVE_ORDER_ABOVE_ALL = 0xFFFFFFFFu;

struct MoveOrderReference {
    struct Node {
        hkUint32 key[3][2];
        bool marker;
        int markerIndex;
        hkpBroadPhaseHandle* handle;
    };
    struct Report {
        const void* a;
        const void* b;
        bool operator==(const Report&) const = default;
    };

    explicit MoveOrderReference(const hkp3AxisSweep& sweep) {
        nodes.resize(size_t(sweep.nodes.getSize()));
        for (int i = 1; i < sweep.nodes.getSize(); ++i) {
            Node& n = nodes[size_t(i)];
            n.marker = sweep.nodes[i].isMarker();
            n.markerIndex = n.marker ? sweep.nodes[i].markerIndex() : -1;
            n.handle = n.marker ? nullptr : sweep.nodes[i].handle();
            for (int k = 0; k < 3; ++k)
                for (int side = 0; side < 2; ++side)
                    n.key[k][side] = n.marker && k > 0 ? (side ? MOVE_ORDER_ABOVE_ALL : MOVE_ORDER_BELOW_ALL)
                                                       : keyOf(hkp3AxisSweep::valueOf(
                                                                   sweep.axes[k][sweep.nodes[i].position(k, side)]),
                                                               i);
        }
        for (int m = 0; m < sweep.numMarkers; ++m)
            markerLists.emplace_back(sweep.markers[m].overlaps.begin(), sweep.markers[m].overlaps.end());
    }

    static hkUint32 keyOf(hkUint32 value, int node) { return value << 16 | hkUint32(node); }

    void update(int n, const hkUint16 lo[3], const hkUint16 hi[3]) {
        for (int k = 0; k < 3; ++k) {
            const hkUint32 oldLo = nodes[size_t(n)].key[k][0] >> 16, oldHi = nodes[size_t(n)].key[k][1] >> 16;
            if (lo[k] < oldLo)
                move(n, k, 0, lo[k], true);
            if (hi[k] > oldHi)
                move(n, k, 1, hi[k], true);
            if (hi[k] < oldHi)
                move(n, k, 1, hi[k], false);
            if (lo[k] > oldLo)
                move(n, k, 0, lo[k], false);
        }
    }

    void move(int n, int k, int side, hkUint32 value, bool growing) {
        Node& mover = nodes[size_t(n)];
        const hkUint32 from = mover.key[k][side], to = keyOf(value, n);
        struct Passed {
            hkUint32 key;
            int node, side;
        };
        std::vector<Passed> passed;
        for (int o = 1; o < int(nodes.size()); ++o) {
            if (o == n || (nodes[size_t(o)].marker && k > 0))
                continue;
            for (int s = 0; s < 2; ++s) {
                const hkUint32 key = nodes[size_t(o)].key[k][s];
                if ((key > std::min(from, to)) && (key < std::max(from, to)))
                    passed.push_back({key, o, s});
            }
        }
        std::sort(passed.begin(), passed.end(), [down = to < from](const Passed& a, const Passed& b) {
            return down ? a.key > b.key : a.key < b.key;
        });
        for (const Passed& p : passed) {
            if (p.side == side || !overlapBesides(mover, nodes[size_t(p.node)], k))
                continue;
            const Node& other = nodes[size_t(p.node)];
            if (other.marker) {
                // A list loses an entry as an hkArray does: the last entry takes its place.
                std::vector<hkUint16>& list = markerLists[size_t(other.markerIndex)];
                if (growing) {
                    list.push_back(hkUint16(n));
                } else if (auto found = std::find(list.begin(), list.end(), hkUint16(n)); found != list.end()) {
                    *found = list.back();
                    list.pop_back();
                }
            } else {
                (growing ? added : removed).push_back({mover.handle, other.handle});
            }
        }
        mover.key[k][side] = to;
    }

    static bool overlapBesides(const Node& a, const Node& b, int axis) {
        for (int j = 0; j < 3; ++j)
            if (j != axis && !(b.key[j][1] > a.key[j][0] && a.key[j][1] > b.key[j][0]))
                return false;
        return true;
    }

    std::vector<Node> nodes;
    std::vector<std::vector<hkUint16>> markerLists;
    std::vector<Report> added, removed;
};

class AxisSweepMoveOrderTest : public BaseTestContext, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }

    void add(const hkAabb& box) {
        handles.push_back(std::make_unique<hkpTypedBroadPhaseHandle>(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY));
        hkArray<hkpBroadPhasePair> pairs;
        sweep->addObject(handles.back().get(), box, pairs);
    }

    // Moves `objects` to `boxes` in the sweep and in the reference, and compares what both report and hold.
    ::testing::AssertionResult moveAndCompare(const std::vector<hkpBroadPhaseHandle*>& objects,
                                              const std::vector<hkAabb>& boxes, bool quantized) {
        MoveOrderReference reference(*sweep);
        hkArray<hkpBroadPhasePair> added, removed;
        if (quantized) {
            std::vector<hkAabbUint32> boxes32(boxes.size());
            for (size_t i = 0; i < boxes.size(); ++i)
                sweep->quantize32(boxes[i], boxes32[i]);
            for (size_t i = 0; i < boxes.size(); ++i) {
                hkUint16 lo[3], hi[3];
                hkp3AxisSweep::reduceTo16(boxes32[i], lo, hi);
                reference.update(int(objects[i]->id), lo, hi);
            }
            sweep->updateAabbsQuantized(objects.data(), boxes32.data(), int(objects.size()), added, removed);
        } else {
            for (size_t i = 0; i < boxes.size(); ++i) {
                hkUint16 lo[3], hi[3];
                sweep->quantize(boxes[i], lo, hi);
                reference.update(int(objects[i]->id), lo, hi);
            }
            sweep->updateAabbs(objects.data(), boxes.data(), int(objects.size()), added, removed);
        }
        const auto same = [](const hkArray<hkpBroadPhasePair>& got,
                             const std::vector<MoveOrderReference::Report>& expected) {
            if (got.getSize() != int(expected.size()))
                return false;
            for (int i = 0; i < got.getSize(); ++i)
                if (!(MoveOrderReference::Report{got[i].a, got[i].b} == expected[size_t(i)]))
                    return false;
            return true;
        };
        if (!same(added, reference.added))
            return ::testing::AssertionFailure()
                   << added.getSize() << " new pairs reported, the reference " << reference.added.size();
        if (!same(removed, reference.removed))
            return ::testing::AssertionFailure()
                   << removed.getSize() << " lost pairs reported, the reference " << reference.removed.size();
        for (int m = 0; m < sweep->numMarkers; ++m)
            if (!std::equal(sweep->markers[m].overlaps.begin(), sweep->markers[m].overlaps.end(),
                            reference.markerLists[size_t(m)].begin(), reference.markerLists[size_t(m)].end()))
                return ::testing::AssertionFailure() << "marker " << m << " lists other objects";
        for (int i = 1; i < sweep->nodes.getSize(); ++i)
            for (int k = 0; k < 3 && !reference.nodes[size_t(i)].marker; ++k)
                for (int side = 0; side < 2; ++side)
                    if (MoveOrderReference::keyOf(
                            hkp3AxisSweep::valueOf(sweep->axes[k][sweep->nodes[i].position(k, side)]), i) !=
                        reference.nodes[size_t(i)].key[k][side])
                        return ::testing::AssertionFailure() << "node " << i << " holds another box";
        return sweepInvariantsHold(*sweep);
    }

    std::vector<hkpBroadPhaseHandle*> all() {
        std::vector<hkpBroadPhaseHandle*> out;
        for (auto& h : handles)
            out.push_back(h.get());
        return out;
    }

    std::mt19937 rng{79};
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::vector<std::unique_ptr<hkpTypedBroadPhaseHandle>> handles;
};

// Chains of thin links side by side fall and swing together, so that every link passes the same endpoints of the
// links of the other chains, many of them equal; neighbouring chains are close enough to meet as they swing.
TEST_P(AxisSweepMoveOrderTest, ChainsFallingTogetherReportAsTheReference) {
    sweep = makeTestSweep(GetParam());
    constexpr int chains = 12, links = 10;
    for (int c = 0; c < chains; ++c)
        for (int i = 0; i < links; ++i)
            add(makeBox(-40.0f + 4.0f * i, 0.0f, 0.4f * c, -36.0f + 4.0f * i, 0.3f, 0.4f * c + 0.3f));
    std::uniform_real_distribution<float> wobble(-0.2f, 0.2f);
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<hkpBroadPhaseHandle*> objects = all();
        std::vector<hkAabb> boxes;
        for (int c = 0; c < chains; ++c)
            for (int i = 0; i < links; ++i) {
                const float fall = 0.05f * frame * frame * (i + 1) / links;
                const float swing = 3.0f * std::sin(0.2f * frame + 0.1f * i) + (c % 3 == 0 ? wobble(rng) : 0.0f);
                const float x = -40.0f + 4.0f * i - swing;
                boxes.push_back(makeBox(x, -fall, 0.4f * c + swing * 0.05f, x + 4.0f, 0.3f - fall,
                                        0.4f * c + 0.3f + swing * 0.05f));
            }
        if (frame % 4 == 1) {
            std::reverse(objects.begin(), objects.end());
            std::reverse(boxes.begin(), boxes.end());
        }
        ASSERT_TRUE(moveAndCompare(objects, boxes, frame % 2 == 0));
    }
}

// Boxes jitter, jump across the world, pile onto its borders, share values and are listed twice in one update.
TEST_P(AxisSweepMoveOrderTest, ScatteredMovesReportAsTheReference) {
    sweep = makeTestSweep(GetParam());
    std::uniform_real_distribution<float> centre(-90.0f, 90.0f), size(0.5f, 15.0f), small(-1.0f, 1.0f);
    for (int i = 0; i < 150; ++i) {
        const float x = centre(rng), y = centre(rng), z = centre(rng);
        add(makeBox(x, y, z, x + size(rng), y + size(rng), z + size(rng)));
    }
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<hkpBroadPhaseHandle*> objects = all();
        std::shuffle(objects.begin(), objects.end(), rng);
        objects.resize(objects.size() / 3);
        std::vector<hkAabb> boxes;
        for (hkpBroadPhaseHandle* h : objects) {
            hkAabb box;
            sweep->getAabb(h, box);
            switch (rng() % 6) {
            case 0: { // far
                const float x = centre(rng), y = centre(rng), z = centre(rng);
                box = makeBox(x, y, z, x + size(rng), y + size(rng), z + size(rng));
                break;
            }
            case 1: // onto or past a border
                box.min(int(rng() % 3)) = (rng() % 2) ? 150.0f : -150.0f;
                box.max(int(rng() % 3)) = (rng() % 2) ? 140.0f : -140.0f;
                break;
            case 2: // the box of another object, so that all six values tie
                sweep->getAabb(objects[rng() % objects.size()], box);
                break;
            default:
                for (int k = 0; k < 3; ++k) {
                    const float d = small(rng);
                    box.min(k) += d;
                    box.max(k) += d * ((rng() % 4) ? 1.0f : -0.5f);
                }
            }
            boxes.push_back(box);
        }
        if (round % 5 == 0 && !objects.empty()) {
            objects.push_back(objects.front());
            hkAabb back;
            sweep->getAabb(objects.front(), back);
            boxes.push_back(back);
        }
        ASSERT_TRUE(moveAndCompare(objects, boxes, round % 2 == 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, AxisSweepMoveOrderTest, ::testing::Values(0, 7));

} // namespace
