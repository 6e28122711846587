/*
 * Checks a tree of local frames, each placed by a transform relative to its parent: the search for
 * frames near a point, positions relative to the root, group references and content statistics.
 * Small hand-built trees cover the edge cases, then a random tree is compared with positions
 * computed in double. Searches start at the root and report to a collector, while positions are
 * worked out from a frame up through its parents. Trees are freed by releasing their root, and
 * comparing pool memory before and after shows whether a frame or group was left behind.
 */
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"
#include "support/BaseTestContext.h"
#include "support/RecordingStatisticsCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Entries at the same index in both vectors belong together, in the order reported. The frames are
// plain pointers without a reference, so they must not be followed after the tree is released.
class RecordingFrameCollector : public hkLocalFrameCollector {
public:
    void addFrame(const hkLocalFrame* frame, hkReal distance) override {
        frames.push_back(frame);
        distances.push_back(distance);
    }
    std::vector<const hkLocalFrame*> frames;
    std::vector<hkReal> distances;
};

hkTransform localFrameTranslation(float x, float y, float z) {
    hkTransform t = hkTransform::getIdentity();
    t.getTranslation().set(x, y, z, 0.0f);
    return t;
}

// A quarter turn about z: x goes to y.
hkTransform localFrameQuarterTurn(float x, float y, float z) {
    hkTransform t = localFrameTranslation(x, y, z);
    // Indices are row, then column. Column 0 becomes (0, 1, 0) and column 1 becomes (-1, 0, 0), so
    // x turns to y and y to -x, while the z column keeps its identity value.
    t.getRotation()(0, 0) = 0.0f;
    t.getRotation()(1, 0) = 1.0f;
    t.getRotation()(0, 1) = -1.0f;
    t.getRotation()(1, 1) = 0.0f;
    return t;
}

// The child takes over the creation reference.
hkSimpleLocalFrame* addLocalFrameChild(hkSimpleLocalFrame* parent, const hkTransform& transform) {
    auto* child = new hkSimpleLocalFrame();
    child->transform = transform;
    // Both directions must be linked: the parent link leads up to the root for positions, and the
    // children array leads down for searches and destruction.
    child->setParentFrame(parent);
    parent->children.pushBack(child);
    return child;
}

class LocalFrameTest : public BaseTestContext {
protected:
    // Freed blocks wait in the thread memory's lists until handed back.
    int liveBytes() {
        m_threadMemory->releaseCachedMemory();
        return poolBytesInUse();
    }
};

TEST_F(LocalFrameTest, EdgeCases) {
    struct Case {
        const char* name;
        // A plain function pointer, so a case cannot capture anything and has to build and release
        // its own tree.
        void (*run)();
    };
    const Case cases[] = {
        {"a frame at its parent's origin, the point exactly m away, is reported with distance m",
         [] {
             auto* root = new hkSimpleLocalFrame();
             hkSimpleLocalFrame* child = addLocalFrameChild(root, hkTransform::getIdentity());
             RecordingFrameCollector collector;
             hkVector4 point;
             point.set(0.0f, 3.0f, 4.0f, 0.0f);
             root->getNearbyFrames(point, 5.0f, collector);
             // Must stop the case on a mismatch, because the next line reads the second distance.
             // The root then stays unreleased, so the memory check after the case fails as well.
             ASSERT_EQ(collector.frames, (std::vector<const hkLocalFrame*>{root, child}));
             // The square root of 9 + 16 is exactly 5 in float, so the limit itself counts as
             // near.
             EXPECT_EQ(collector.distances[1], 5.0f);
             root->removeReference();
         }},
        {"a tree of depth three reports parents before children, siblings in order",
         [] {
             auto* root = new hkSimpleLocalFrame();
             hkSimpleLocalFrame* a = addLocalFrameChild(root, localFrameTranslation(1, 0, 0));
             // This frame sits at (2, 0, 0) in the root and turns its own children: the offset (1,
             // 0, 0) becomes (0, 1, 0), and (0, 9, 0) becomes (-9, 0, 0).
             hkSimpleLocalFrame* a1 = addLocalFrameChild(a, localFrameQuarterTurn(1, 0, 0));
             hkSimpleLocalFrame* a11 = addLocalFrameChild(a1, localFrameTranslation(1, 0, 0)); // root (2, 1, 0)
             hkSimpleLocalFrame* far = addLocalFrameChild(a1, localFrameTranslation(0, 9, 0)); // root (-7, 0, 0)
             hkSimpleLocalFrame* b = addLocalFrameChild(root, localFrameTranslation(0, 1, 0));
             RecordingFrameCollector collector;
             hkVector4 point;
             point.set(1.0f, 0.5f, 0.0f, 0.0f);
             // From (1, 0.5, 0) frame a is 0.5 away; root, a1, a11 and b are each about 1.12 away,
             // inside the limit of 1.5. The frame far is about 8 away and drops out.
             root->getNearbyFrames(point, 1.5f, collector);
             EXPECT_EQ(collector.frames, (std::vector<const hkLocalFrame*>{root, a, a1, a11, b}));
             (void)far;
             root->removeReference();
         }},
        {"the position two levels down applies the parent's transform, then the grandparent's",
         [] {
             auto* root = new hkSimpleLocalFrame();
             root->transform = localFrameTranslation(10, 0, 0);
             // A quarter turn combined with an offset along z: a wrong order of turning and moving
             // would give another position.
             hkSimpleLocalFrame* parent = addLocalFrameChild(root, localFrameQuarterTurn(0, 0, 1));
             hkSimpleLocalFrame* frame = addLocalFrameChild(parent, localFrameTranslation(2, 0, 0));
             hkVector4 position;
             frame->getPositionInRoot(position);
             // (2, 0, 0) turned to (0, 2, 0), lifted to (0, 2, 1), then moved to (10, 2, 1).
             EXPECT_EQ(position(0), 10.0f);
             EXPECT_EQ(position(1), 2.0f);
             EXPECT_EQ(position(2), 1.0f);
             EXPECT_EQ(position(3), 0.0f);
             root->removeReference();
         }},
        {"a null child (a loaded file may hold one) is passed over by the search and by destruction",
         [] {
             auto* root = new hkSimpleLocalFrame();
             hkSimpleLocalFrame* a = addLocalFrameChild(root, hkTransform::getIdentity());
             root->children.pushBack(nullptr);
             // Added after the null entry, so it is reported only if the search goes on past the
             // gap.
             hkSimpleLocalFrame* b = addLocalFrameChild(root, localFrameTranslation(1, 0, 0));
             RecordingFrameCollector collector;
             root->getNearbyFrames(hkVector4(0.0f, 0.0f, 0.0f, 0.0f), 2.0f, collector);
             EXPECT_EQ(collector.frames, (std::vector<const hkLocalFrame*>{root, a, b}));
             RecordingStatisticsCollector statistics;
             // The result is not examined; the call has to get through the children array with its
             // null entry.
             root->calcContentStatistics(&statistics, &hkSimpleLocalFrameClass);
             root->removeReference();
         }},
        {"setting the group a frame already has keeps the group alive",
         [] {
             auto* group = new hkLocalFrameGroup("wheels");
             auto* frame = new hkSimpleLocalFrame();
             frame->setFrameGroup(group);
             // The group starts with one reference and the frame adds another, so this leaves the
             // frame as the sole holder.
             group->removeReference();
             ASSERT_EQ(group->getReferenceCount(), 1);
             // The frame holds the last reference here. Releasing the old group before referencing
             // the new one would destroy the very group being set.
             frame->setFrameGroup(group);
             EXPECT_EQ(group->getReferenceCount(), 1);
             EXPECT_STREQ(frame->getFrameGroup()->name, "wheels");
             // Drops the last reference and so frees the group; the memory check after the case
             // would notice if it did not.
             frame->setFrameGroup(nullptr);
             EXPECT_EQ(frame->getFrameGroup(), nullptr);
             frame->removeReference();
         }},
    };
    // Taken once before the loop, so each case has to return to the same level and a leak is
    // reported with the name of the case that caused it.
    const int bytesBefore = liveBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(liveBytes(), bytesBefore);
    }
}

TEST_F(LocalFrameTest, StatisticsReportTheChildrenArrayTheChildrenAndTheGroup) {
    auto* root = new hkSimpleLocalFrame();
    addLocalFrameChild(root, hkTransform::getIdentity());
    addLocalFrameChild(root, hkTransform::getIdentity());
    auto* group = new hkLocalFrameGroup("g");
    root->setFrameGroup(group);
    group->removeReference();
    RecordingStatisticsCollector collector;
    // The children are reported between push and pop, after the storage of their array; the group
    // comes afterwards, at the level of the frame itself.
    root->calcContentStatistics(&collector, &hkSimpleLocalFrameClass);
    // Two child pointers of 8 bytes in storage the array owns.
    EXPECT_EQ(collector.m_lines, (std::vector<std::string>{"push children", "chunk 3 array 16 16", "ref children",
                                                           "ref children", "pop", "ref group"}));
    root->removeReference();
}

// Frame positions composed in double from the float transforms.
struct LocalFrameReference {
    double rotation[3][3];
    double translation[3];
};

TEST_F(LocalFrameTest, NearbyFramesOfARandomTreeMatchADoubleReference) {
    // A fixed seed gives the same tree and the same queries on each run, so a failure can be
    // repeated.
    std::mt19937 random(133);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::normal_distribution<double> gaussian;
    const int bytesBefore = liveBytes();
    auto* group = new hkLocalFrameGroup("all");

    constexpr int NUM_FRAMES = 200;
    constexpr int MAX_DEPTH = 6;
    std::vector<hkSimpleLocalFrame*> frames;
    std::vector<int> parents, depths;
    std::vector<LocalFrameReference> reference;
    for (int i = 0; i < NUM_FRAMES; ++i) {
        // Four normally distributed numbers scaled to length one make a unit quaternion with no
        // preferred direction, which is then written out as a rotation matrix.
        double q[4];
        double norm = 0;
        for (double& c : q) {
            c = gaussian(random);
            norm += c * c;
        }
        for (double& c : q)
            c /= std::sqrt(norm);
        // The scalar part comes first in q.
        const double w = q[0], x = q[1], y = q[2], z = q[3];
        const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
        hkTransform t = localFrameTranslation(unit(random), unit(random), unit(random));
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                t.getRotation()(row, column) = static_cast<float>(r[row][column]);

        int parent = -1;
        if (i > 0) {
            // Parents come from the frames already made, so a parent has a lower index than its
            // children. Frames at depth 6 are drawn again; the root at depth 0 is always among the
            // candidates, so a fitting parent exists.
            do
                parent = std::uniform_int_distribution<int>(0, i - 1)(random);
            while (depths[parent] >= MAX_DEPTH);
        }
        hkSimpleLocalFrame* frame = parent < 0 ? new hkSimpleLocalFrame() : addLocalFrameChild(frames[parent], t);
        // Needed for the root, which did not go through addLocalFrameChild; for a child it stores
        // the same transform again.
        frame->transform = t;
        frame->setFrameGroup(group);
        frames.push_back(frame);
        parents.push_back(parent);
        depths.push_back(parent < 0 ? 0 : depths[parent] + 1);

        // The empty braces zero the matrix, which the sums below need because they add to it.
        LocalFrameReference ref{};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // The root's own transform counts too: its position is its translation, not the
                // origin.
                if (parent < 0) {
                    ref.rotation[row][column] = t.getRotation()(row, column);
                    continue;
                }
                // Rotation is the parent's matrix times the frame's own. The translation below is
                // the parent's position plus the parent's matrix times the frame's offset. The
                // values are read back from the float transform, so both sides start from the same
                // numbers.
                for (int k = 0; k < 3; ++k)
                    ref.rotation[row][column] += reference[parent].rotation[row][k] * t.getRotation()(k, column);
            }
            ref.translation[row] = parent < 0 ? t.getTranslation()(row) : reference[parent].translation[row];
            if (parent >= 0)
                for (int k = 0; k < 3; ++k)
                    ref.translation[row] += reference[parent].rotation[row][k] * t.getTranslation()(k);
        }
        reference.push_back(ref);
    }
    // One reference from creation and one from each of the 200 frames: 201.
    EXPECT_EQ(group->getReferenceCount(), 1 + NUM_FRAMES);

    // Depth-first order: parents first, children in array order.
    std::vector<int> preorder;
    // Children were appended in order of their index, so scanning j upwards visits them in array
    // order.
    std::function<void(int)> visit = [&](int i) {
        preorder.push_back(i);
        for (int j = 0; j < NUM_FRAMES; ++j)
            if (parents[j] == i)
                visit(j);
    };
    visit(0);

    for (int i = 0; i < NUM_FRAMES; ++i) {
        hkVector4 position;
        frames[i]->getPositionInRoot(position);
        hkTransform toRoot;
        frames[i]->getTransformToRoot(toRoot);
        for (int k = 0; k < 3; ++k) {
            // The two float results must agree more closely with each other, to 1e-5, than with
            // the double reference, to 1e-4, because rounding builds up over the levels.
            EXPECT_NEAR(position(k), toRoot.getTranslation()(k), 1e-5) << i;
            EXPECT_NEAR(position(k), reference[i].translation[k], 1e-4) << i;
        }
    }

    for (int query = 0; query < 60; ++query) {
        hkVector4 point;
        point.set(4 * unit(random), 4 * unit(random), 4 * unit(random), 0.0f);
        // Cycles through 0.5, 2.5 and 4.5, so both small and large parts of the tree are reported.
        const float maxDistance = 0.5f + 2.0f * (query % 3);
        std::vector<const hkLocalFrame*> expected;
        std::vector<double> expectedDistances;
        // Walking in depth-first order makes the expected list comparable with the report entry by
        // entry.
        for (int i : preorder) {
            double d2 = 0;
            for (int k = 0; k < 3; ++k)
                d2 += (point(k) - reference[i].translation[k]) * (point(k) - reference[i].translation[k]);
            const double d = std::sqrt(d2);
            // Frames on the sphere's skin may fall either way in float.
            if (std::fabs(d - maxDistance) < 1e-3)
                continue;
            if (d <= maxDistance) {
                expected.push_back(frames[i]);
                expectedDistances.push_back(d);
            }
        }
        RecordingFrameCollector collector;
        frames[0]->getNearbyFrames(point, maxDistance, collector);
        std::vector<const hkLocalFrame*> reported;
        std::vector<double> reportedDistances;
        for (std::size_t r = 0; r < collector.frames.size(); ++r) {
            // Drops reported frames that are not expected, such as those left out above for lying
            // on the skin, and keeps the order of the rest.
            if (std::find(expected.begin(), expected.end(), collector.frames[r]) != expected.end()) {
                reported.push_back(collector.frames[r]);
                reportedDistances.push_back(collector.distances[r]);
            }
        }
        EXPECT_EQ(reported, expected) << query;
        // The filter above would also hide frames reported wrongly, so the number it may drop is
        // limited to two per query.
        EXPECT_LE(collector.frames.size() - reported.size(), 2u) << query;
        // Bounded by both sizes, because a failed comparison above does not end the test and the
        // lists may differ in length.
        for (std::size_t r = 0; r < reported.size() && r < expected.size(); ++r)
            EXPECT_NEAR(reportedDistances[r], expectedDistances[r], 1e-4);
    }

    // Releasing the root destroys all 200 frames, each giving up its reference to the group: 201
    // falls to 1.
    frames[0]->removeReference();
    EXPECT_EQ(group->getReferenceCount(), 1);
    group->removeReference();
    // The first measurement was taken before the group was made, so the group has to be released
    // before this one.
    EXPECT_EQ(liveBytes(), bytesBefore);
}

} // namespace
